// soundfx.cpp - Sound effects: the 16 effect slots, their hand-over to the audio thread, and the
// reverb, echo, equalizer and chorus that run there.
#include "soundfx.h"

#include "instance.h"
#include "props.h"
#include "raylib.h"
#include "sound.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

EffectSlot slots[FXS_SLOTS];
int32_t slotUsed[FXS_SLOTS];

namespace {

constexpr double kRate = 48000;  // the mixer's rate, which every effect's timing assumes
constexpr double kTwoPi = 6.283185307179586;

// ---- The processors, one per slot ----

// The layer's processor callback carries no user pointer, so slot k has a function of its own.
// The count is read once per buffer; the effects beyond it are left alone.
template <int K> void proc(void *buffer, unsigned frames) {
  EffectSlot &s = slots[K];
  int n = s.count.load(std::memory_order_acquire);
  if (n > FXS_EFFECTS) n = FXS_EFFECTS;
  for (int j = 0; j < n; j++) run_effect(&s.fx[j], static_cast<float *>(buffer), frames);
}

constexpr AudioCallback procs[FXS_SLOTS] = {proc<0>, proc<1>, proc<2>,  proc<3>,  proc<4>,  proc<5>,
                                            proc<6>, proc<7>, proc<8>,  proc<9>,  proc<10>, proc<11>,
                                            proc<12>, proc<13>, proc<14>, proc<15>};

// ---- Parameters ----

// Each type's properties in parameter order, with the catalog defaults that stand in for a
// value that is not a finite number.
struct Param {
  const char *name;
  float fallback;
};
struct TypeParams {
  int count;
  Param p[5];
};
constexpr TypeParams type_params[] = {
    {0, {}},
    {5, {{"DecayTime", 1.5f}, {"Density", 1}, {"Diffusion", 1}, {"DryLevel", -6}, {"WetLevel", 0}}},
    {4, {{"Delay", 1}, {"DryLevel", 0}, {"Feedback", 0.5f}, {"WetLevel", 0}}},
    {3, {{"LowGain", 0}, {"MidGain", 0}, {"HighGain", 0}}},
    {3, {{"Depth", 0.15f}, {"Mix", 0.5f}, {"Rate", 0.5f}}},
};
int param_ids[5][5];
int id_enabled = -1, id_priority = -1;

void intern_ids() {
  if (id_enabled >= 0) return;
  id_enabled = prop_intern("Enabled");
  id_priority = prop_intern("Priority");
  for (int t = 1; t < 5; t++)
    for (int i = 0; i < type_params[t].count; i++) param_ids[t][i] = prop_intern(type_params[t].p[i].name);
}

int type_of(const char *cls) {
  if (strcmp(cls, "ReverbSoundEffect") == 0) return SFX_REVERB;
  if (strcmp(cls, "EchoSoundEffect") == 0) return SFX_ECHO;
  if (strcmp(cls, "EqualizerSoundEffect") == 0) return SFX_EQUALIZER;
  return SFX_CHORUS;
}

// ---- Gathering ----

struct Found {
  Instance *inst;
  double priority;  // a finite number; anything else counts as 0
};

// Appends inst's enabled sound effects, in child order, while fewer than four are found.
void collect_fx(const Instance *inst, Found *out, int *count) {
  if (!inst) return;
  for (int i = 0; i < inst->child_count && *count < FXS_EFFECTS; i++) {
    Instance *c = inst->children[i];
    if (!c->class_name || !strstr(c->class_name, "SoundEffect") || !P_bool(c, id_enabled)) continue;
    double pr = P_num(c, id_priority);
    out[(*count)++] = {c, std::isfinite(pr) ? pr : 0};
  }
}

// Higher Priority first. The priorities are compared, never subtracted: far-apart values would
// overflow a difference.
int by_priority(const void *a, const void *b) {
  double pa = static_cast<const Found *>(a)->priority, pb = static_cast<const Found *>(b)->priority;
  return pa > pb ? -1 : pa < pb ? 1 : 0;
}

// Makes state the given type: reset, then a zeroed line for echo and chorus. Only while the
// slot's processor is detached.
void set_type(SoundEffectState *st, int type) {
  sfx_state_reset(st);
  st->type = type;
  int frames = type == SFX_ECHO ? SFX_ECHO_FRAMES : type == SFX_CHORUS ? SFX_CHORUS_FRAMES : 0;
  if (frames) {
    st->line = static_cast<float *>(calloc(static_cast<size_t>(frames) * 2, sizeof(float)));
    st->line_frames = st->line ? frames : 0;
  }
}

// ---- Effects ----

float db(float x) { return std::pow(10.0f, x / 20.0f); }

float clampf(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;  // also NaN
  return v > hi ? hi : v;
}

void echo(SoundEffectState *st, float *buf, unsigned frames) {
  const int n = st->line_frames;
  if (!st->line || n < 2) return;
  // The delay is chosen in floating point and kept inside the line before it becomes an index.
  double d = kRate * st->p[0].load(std::memory_order_relaxed);
  int delay = !(d >= 1) ? 1 : d >= n - 1 ? n - 1 : static_cast<int>(d);
  float fb = clampf(st->p[2].load(std::memory_order_relaxed), 0, 0.95f);
  float dry = db(st->p[1].load(std::memory_order_relaxed)), wet = db(st->p[3].load(std::memory_order_relaxed));
  int pos = st->dsp.line_position;
  if (pos < 0 || pos >= n) pos = 0;
  float *line = st->line;
  for (unsigned i = 0; i < frames; i++) {
    int r = (pos - delay + n) % n;
    for (int c = 0; c < 2; c++) {
      float e = line[2 * r + c], x = buf[2 * i + c];
      line[2 * pos + c] = e * fb + x;
      buf[2 * i + c] = x * dry + e * wet;
    }
    pos = (pos + 1) % n;
  }
  st->dsp.line_position = pos;
}

void chorus(SoundEffectState *st, float *buf, unsigned frames) {
  const int n = st->line_frames;
  if (!st->line || n < 2) return;
  float depth = clampf(st->p[0].load(std::memory_order_relaxed), 0, 1);
  float mix = clampf(st->p[1].load(std::memory_order_relaxed), 0, 1);
  float rate = clampf(st->p[2].load(std::memory_order_relaxed), 0, 20);
  float phase = st->dsp.phase;
  if (!(phase >= 0 && phase <= kTwoPi)) phase = 0;
  int pos = st->dsp.line_position;
  if (pos < 0 || pos >= n) pos = 0;
  float *line = st->line;
  for (unsigned i = 0; i < frames; i++) {
    // 12 to 36 ms, well inside the line's 60 ms with the right channel's 37 frames on top.
    int delay = static_cast<int>(((std::sin(phase) + 1) * depth * 0.012f + 0.012f) * kRate);
    phase += static_cast<float>(rate * kTwoPi / kRate);
    if (phase > kTwoPi) phase -= static_cast<float>(kTwoPi);
    int read[2] = {(pos - delay + 2 * n) % n, (pos - delay - 37 + 2 * n) % n};
    for (int c = 0; c < 2; c++) {
      float x = buf[2 * i + c];
      line[2 * pos + c] = x;
      buf[2 * i + c] = x * (1 - mix * 0.5f) + line[2 * read[c] + c] * mix * 0.5f;
    }
    pos = (pos + 1) % n;
  }
  st->dsp.phase = phase;
  st->dsp.line_position = pos;
}

constexpr float eq_freq[3] = {400, 1500, 4000};

// The band's biquad for gain g (dB): low shelf, peaking, high shelf, divided through by a0.
void eq_coefficients(SoundEffectDsp::Band *b, int band, float g) {
  double A = std::pow(10.0, g / 40.0), w = kTwoPi * eq_freq[band] / kRate, c = std::cos(w), s = std::sin(w);
  double b0, b1, b2, a0, a1, a2;
  if (band == 1) {
    double al = s / 1.8;
    b0 = 1 + al * A, b1 = -2 * c, b2 = 1 - al * A, a0 = 1 + al / A, a1 = -2 * c, a2 = 1 - al / A;
  } else {
    double al = s / 2 * std::sqrt(2.0), k = 2 * std::sqrt(A) * al;
    if (band == 0) {
      b0 = A * ((A + 1) - (A - 1) * c + k), b1 = 2 * A * ((A - 1) - (A + 1) * c), b2 = A * ((A + 1) - (A - 1) * c - k);
      a0 = (A + 1) + (A - 1) * c + k, a1 = -2 * ((A - 1) + (A + 1) * c), a2 = (A + 1) + (A - 1) * c - k;
    } else {
      b0 = A * ((A + 1) + (A - 1) * c + k), b1 = -2 * A * ((A - 1) + (A + 1) * c), b2 = A * ((A + 1) + (A - 1) * c - k);
      a0 = (A + 1) - (A - 1) * c + k, a1 = 2 * ((A - 1) - (A + 1) * c), a2 = (A + 1) - (A - 1) * c - k;
    }
  }
  b->b0 = static_cast<float>(b0 / a0), b->b1 = static_cast<float>(b1 / a0), b->b2 = static_cast<float>(b2 / a0);
  b->a1 = static_cast<float>(a1 / a0), b->a2 = static_cast<float>(a2 / a0);
}

void equalizer(SoundEffectState *st, float *buf, unsigned frames) {
  SoundEffectDsp &d = st->dsp;
  for (int b = 0; b < 3; b++) {
    float g = st->p[b].load(std::memory_order_relaxed);
    if (g != d.band_gain[b] || d.bands[b].b0 == 0) {
      eq_coefficients(&d.bands[b], b, g);
      d.band_gain[b] = g;
    }
  }
  for (unsigned i = 0; i < frames; i++)
    for (int c = 0; c < 2; c++) {
      float x = buf[2 * i + c];
      for (SoundEffectDsp::Band &b : d.bands) {
        float y = b.b0 * x + b.z1[c];
        b.z1[c] = b.b1 * x - b.a1 * y + b.z2[c];
        b.z2[c] = b.b2 * x - b.a2 * y;
        x = y;
      }
      buf[2 * i + c] = x;
    }
}

void reverb(SoundEffectState *st, float *buf, unsigned frames) {
  SoundEffectDsp &d = st->dsp;
  if (d.comb_len[0] == 0) {
    const int32_t comb[4] = {1116, 1188, 1277, 1356}, allpass[2] = {556, 441};
    memcpy(d.comb_len, comb, sizeof comb);
    memcpy(d.allpass_len, allpass, sizeof allpass);
  }
  float diffusion = st->p[2].load(std::memory_order_relaxed);
  float damp = diffusion < 0 ? 0.35f : 0.1f + 0.25f * (1 - std::fmin(1.0f, diffusion));
  float decay = st->p[0].load(std::memory_order_relaxed);
  float T = !(decay >= 0.1f) ? 0.1f : std::fmin(decay, 20.0f);
  float dens = clampf(st->p[1].load(std::memory_order_relaxed), 0.2f, 1);
  float dry = db(st->p[3].load(std::memory_order_relaxed)), wet = 0.3f * db(st->p[4].load(std::memory_order_relaxed));
  const int comb_spread[2] = {0, 23}, allpass_spread[2] = {0, 13};
  float g[2][4];
  int comb_n[2][4], ap_n[2][2];
  for (int ch = 0; ch < 2; ch++) {
    for (int k = 0; k < 4; k++) {
      comb_n[ch][k] = d.comb_len[k] + comb_spread[ch];
      g[ch][k] = static_cast<float>(std::pow(10.0, -3.0 * comb_n[ch][k] / (T * kRate)));
    }
    for (int a = 0; a < 2; a++) ap_n[ch][a] = d.allpass_len[a] + allpass_spread[ch];
  }
  // Each line keeps its own position and wraps at its own length, so no line's delay ever jumps.
  for (unsigned i = 0; i < frames; i++)
    for (int ch = 0; ch < 2; ch++) {
      float x = buf[2 * i + ch], sum = 0;
      for (int k = 0; k < 4; k++) {
        int32_t &pos = d.comb_pos[ch][k];
        float y = d.comb[ch][k][pos];
        d.comb_mem[ch][k] = y * (1 - damp) + d.comb_mem[ch][k] * damp;
        d.comb[ch][k][pos] = g[ch][k] * d.comb_mem[ch][k] * dens + x * 0.25f;
        sum += y;
        pos = (pos + 1) % comb_n[ch][k];
      }
      float in = sum;
      for (int a = 0; a < 2; a++) {
        int32_t &pos = d.allpass_pos[ch][a];
        float v = d.allpass[ch][a][pos];
        d.allpass[ch][a][pos] = v * 0.5f + in;
        in = v - in;
        pos = (pos + 1) % ap_n[ch][a];
      }
      buf[2 * i + ch] = in * wet + x * dry;
    }
}

} // namespace

// ---- Slots ----

void sfx_state_reset(SoundEffectState *st) {
  free(st->line);
  st->line = nullptr;
  st->line_frames = 0;
  st->type = SFX_NONE;
  for (auto &p : st->p) p.store(0, std::memory_order_relaxed);
  memset(&st->dsp, 0, sizeof st->dsp);
}

void free_slot(SoundPlayback *e) {
  int k = e->effect_slot;
  if (k < 0 || k >= FXS_SLOTS) return;
  // Once the detach returns the mixer is out of the processor, so the lines can go.
  if (e->loaded) DetachAudioStreamProcessor(e->music.stream, procs[k]);
  slots[k].count.store(0, std::memory_order_relaxed);
  for (SoundEffectState &st : slots[k].fx) sfx_state_reset(&st);
  slotUsed[k] = 0;
  e->effect_slot = -1;
}

void fxs_effects(Instance *sound, SoundPlayback *e) {
  intern_ids();
  static int id_group = prop_intern("SoundGroup");
  Found found[FXS_EFFECTS];
  int n = 0;
  collect_fx(sound, found, &n);
  collect_fx(P_inst(sound, id_group), found, &n);
  if (n == 0) {
    free_slot(e);
    return;
  }
  if (e->effect_slot < 0) {
    int k = 0;
    while (k < FXS_SLOTS && slotUsed[k]) k++;
    if (k == FXS_SLOTS) return;  // all taken: dry this frame, another try next frame
    slotUsed[k] = 1;
    slots[k].count.store(0, std::memory_order_relaxed);
    for (SoundEffectState &st : slots[k].fx) sfx_state_reset(&st);
    e->effect_slot = k;
    AttachAudioStreamProcessor(e->music.stream, procs[k]);
  }
  if (n > 1) qsort(found, static_cast<size_t>(n), sizeof found[0], by_priority);
  int k = e->effect_slot;
  EffectSlot &slot = slots[k];

  // A type change frees or replaces a line and resets the state the audio thread works on: the
  // processor is off the stream meanwhile.
  int types[FXS_EFFECTS];
  bool change = false;
  for (int j = 0; j < n; j++) {
    types[j] = type_of(found[j].inst->class_name);
    change = change || slot.fx[j].type != types[j];
  }
  if (change) {
    DetachAudioStreamProcessor(e->music.stream, procs[k]);
    for (int j = 0; j < n; j++)
      if (slot.fx[j].type != types[j]) set_type(&slot.fx[j], types[j]);
  }
  for (int j = 0; j < n; j++) {
    const TypeParams &tp = type_params[types[j]];
    for (int i = 0; i < tp.count; i++) {
      double v = P_num(found[j].inst, param_ids[types[j]][i]);
      // Finite doubles beyond a float's range would still become infinities.
      float f = std::isfinite(v) && std::fabs(v) < 3e38 ? static_cast<float>(v) : tp.p[i].fallback;
      slot.fx[j].p[i].store(f, std::memory_order_relaxed);
    }
  }
  slot.count.store(n, std::memory_order_release);
  if (change) AttachAudioStreamProcessor(e->music.stream, procs[k]);
}

void run_effect(SoundEffectState *st, float *buf, unsigned frames) {
  switch (st->type) {
  case SFX_REVERB: reverb(st, buf, frames); break;
  case SFX_ECHO: echo(st, buf, frames); break;
  case SFX_EQUALIZER: equalizer(st, buf, frames); break;
  case SFX_CHORUS: chorus(st, buf, frames); break;
  default: break;
  }
}
