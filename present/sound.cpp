// sound.cpp - Sound playback: streams per Sound, commands, the frame update with roll-off, pan,
// groups, read-only properties and events, and the play-out of removed Sounds.
#include "sound.h"

#include "console.h"
#include "frontend.h"
#include "instance.h"
#include "props.h"
#include "scripthost.h"
#include "soundfx.h"
#include "startup.h"
#include "vfs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

SoundPlayback *snds = nullptr;
int32_t nsnds = 0, capsnds = 0;
int32_t audioOk = 0;

namespace {

int opened = 0;                     // this module opened the device, so it closes it
const char *testGamedir = nullptr;  // fxs_test_set_gamedir

// Property ids, interned on first use.
int id_sound_id = -1, id_volume, id_speed, id_looped, id_playing, id_play_on_remove, id_group, id_mode,
    id_min, id_max, id_time_position, id_time_length, id_is_playing, id_is_paused, id_is_loaded,
    id_loudness;

void intern_ids() {
  if (id_sound_id >= 0) return;
  id_sound_id = prop_intern("SoundId");
  id_volume = prop_intern("Volume");
  id_speed = prop_intern("PlaybackSpeed");
  id_looped = prop_intern("Looped");
  id_playing = prop_intern("Playing");
  id_play_on_remove = prop_intern("PlayOnRemove");
  id_group = prop_intern("SoundGroup");
  id_mode = prop_intern("RollOffMode");
  id_min = prop_intern("RollOffMinDistance");
  id_max = prop_intern("RollOffMaxDistance");
  id_time_position = prop_intern("TimePosition");
  id_time_length = prop_intern("TimeLength");
  id_is_playing = prop_intern("IsPlaying");
  id_is_paused = prop_intern("IsPaused");
  id_is_loaded = prop_intern("IsLoaded");
  id_loudness = prop_intern("PlaybackLoudness");
}

// ---- Events after the walk ----

// An event or a property report waiting for the end of the walk. The Sound is held meanwhile,
// so a handler that destroys it (or drops the last reference to it) leaves the record alive for
// the reports still queued.
struct Pending {
  Instance *inst;
  const char *event;  // Loaded, Ended, DidLoop; null for a property report
  const char *key;    // the property reported
  char id[300];       // the sound id the event carries
};
std::vector<Pending> pending;

void queue(Instance *inst, const char *event, const char *key, const char *id) {
  if (!inst_hold(inst, 1)) return;  // out of memory: the report is lost, nothing else is
  Pending p{inst, event, key, {}};
  if (id) snprintf(p.id, sizeof p.id, "%s", id);
  try {
    pending.push_back(p);
  } catch (const std::bad_alloc &) {
    inst_hold(inst, 0);
  }
}

// Delivers what the walk queued, in order. A handler may queue nothing here (it runs scripts,
// not this module), but it may destroy Sounds: a destroyed Sound gets no more reports.
void deliver() {
  for (size_t i = 0; i < pending.size(); i++) {
    Pending &p = pending[i];
    if (!p.inst->destroyed) {
      if (!p.event) engine_notify(p.inst, p.key);
      else if (strcmp(p.event, "DidLoop") == 0) engine_fire(p.inst, p.event, {pre_string(p.id), pre_number(1)});
      else engine_fire(p.inst, p.event, {pre_string(p.id)});
    }
    inst_hold(p.inst, 0);
  }
  pending.clear();
}

// ---- Properties ----

void set_num(Instance *inst, int id, double value) {
  if (PropSlot *s = prop_edit(inst, id)) s->v[0] = value;
}

// Writes a bool property only when it differs (an absent property: nothing), then reports it.
void set_bool(Instance *inst, int id, const char *key, int value) {
  PropSlot *s = prop_edit(inst, id);
  if (!s || (s->v[0] != 0) == (value != 0)) return;
  s->v[0] = value ? 1 : 0;
  queue(inst, nullptr, key, nullptr);
}

// ---- Entries ----

// The entry of a Sound that is not playing out, else a new zeroed one; null when the table
// cannot grow.
SoundPlayback *find_snd(Instance *sound) {
  for (int i = 0; i < nsnds; i++)
    if (snds[i].serial == sound->serial && !snds[i].removed) return &snds[i];
  if (nsnds == capsnds) {
    int cap = capsnds ? capsnds * 2 : 16;
    void *grown = realloc(snds, sizeof(SoundPlayback) * static_cast<size_t>(cap));
    if (!grown) return nullptr;
    snds = static_cast<SoundPlayback *>(grown);
    capsnds = cap;
  }
  SoundPlayback *e = &snds[nsnds++];
  memset(e, 0, sizeof *e);
  e->serial = sound->serial;
  e->effect_slot = -1;
  e->volume = 1;
  e->pan = 0.5f;
  e->pitch = 1;
  return e;
}

void unload(SoundPlayback *e) {
  free_slot(e);
  if (e->loaded) {
    StopMusicStream(e->music);
    UnloadMusicStream(e->music);
  }
  e->loaded = e->playing = e->paused = 0;
  e->music = Music{};
}

// Removes entry i: the last entry takes its place.
void drop(int i) {
  unload(&snds[i]);
  snds[i] = snds[nsnds - 1];
  nsnds--;
}

void warn_sound(const char *format, const char *id) {
  char text[512];
  snprintf(text, sizeof text, format, id);
  con_add(CON_WARN, text);
}

const char *gamedir() { return testGamedir ? testGamedir : engine_gamedir(); }

// Opens the stream for id: from the pack when it holds the file, else from disk. The messages
// are the two a game maker sees; each is given once per id, since a failed id is not retried.
bool open_stream(SoundPlayback *e, const char *id) {
  char path[1400];
  int w = snprintf(path, sizeof path, "%s/%s", gamedir(), id);
  // A name with ".." could leave the game folder; a cut path would name another file.
  if (strstr(id, "..") || w < 0 || static_cast<size_t>(w) >= sizeof path || !vfs_exists(path)) {
    warn_sound("Sound \"%s\" not found (put .wav, .ogg or .mp3 files in your game folder)", id);
    return false;
  }
  size_t len = 0;
  const unsigned char *bytes = vfs_peek(path, &len);
  if (bytes && len > 0 && len <= 0x7fffffff)
    e->music = LoadMusicStreamFromMemory(GetFileExtension(path), bytes, static_cast<int>(len));
  else
    e->music = LoadMusicStream(path);
  if (!IsMusicValid(e->music)) {
    if (e->music.stream.buffer || e->music.ctxData) UnloadMusicStream(e->music);
    e->music = Music{};
    warn_sound("Sound \"%s\" could not be read", id);
    return false;
  }
  return true;
}

// 1 when the entry holds a valid stream for the Sound's current SoundId, loading it when needed.
int ensure_loaded(SoundPlayback *e, Instance *sound) {
  const char *id = P_str(sound, id_sound_id);
  if (!id) id = "";
  if (!audioOk) return 0;
  if (strncmp(id, e->sound_id, sizeof e->sound_id) != 0) {
    unload(e);
    snprintf(e->sound_id, sizeof e->sound_id, "%s", id);
    e->failed = e->loaded_fired = 0;
  } else {
    return e->loaded ? 1 : 0;
  }
  if (!id[0]) return 0;
  if (!open_stream(e, e->sound_id)) {
    e->failed = 1;
    return 0;
  }
  e->music.looping = false;  // looping is done here, so that DidLoop fires
  e->loaded = 1;
  set_num(sound, id_time_length, GetMusicTimeLength(e->music));
  set_bool(sound, id_is_loaded, "IsLoaded", 1);
  if (!e->loaded_fired) {
    e->loaded_fired = 1;
    queue(sound, "Loaded", nullptr, e->sound_id);
  }
  return 1;
}

// Plays from the Sound's TimePosition: the stream starts where it stands, then seeks.
void start(SoundPlayback *e, Instance *sound) {
  double t = P_num(sound, id_time_position);
  PlayMusicStream(e->music);
  if (t > 0.01) SeekMusicStream(e->music, static_cast<float>(t));
  e->playing = 1;
  e->paused = 0;
  e->position = static_cast<float>(t);
}

// Resumes a paused stream where it stands; any other starts from TimePosition.
void resume(SoundPlayback *e, Instance *sound) {
  if (!e->paused) {
    start(e, sound);
    return;
  }
  ResumeMusicStream(e->music);
  e->playing = 1;
  e->paused = 0;
}

// ---- The frame update's arithmetic ----

// Volume before distance: 1.5 x Volume up to 10, silent below 0, and with a SoundGroup 2 x its
// Volume on top by the same rule. A value that is not a number counts as 0: one NaN sample
// would spoil the whole mix.
float base_volume(Instance *sound) {
  double v = P_num(sound, id_volume);
  double out = std::isfinite(v) && v >= 0 ? 1.5 * std::fmin(v, 10) : 0;
  if (Instance *g = P_inst(sound, id_group)) {
    double gv = P_num(g, id_volume);
    out = std::isfinite(gv) && gv >= 0 ? out * 2 * std::fmin(gv, 10) : 0;
  }
  return static_cast<float>(out);
}

// The roll-off factor at distance d (a number from 0 to 1).
double roll_off(Instance *sound, double d) {
  double mn = P_num(sound, id_min), mx = P_num(sound, id_max);
  if (!(mn >= 0.01)) mn = 0.01;  // also NaN
  if (!(mx >= mn)) mx = mn;
  if (!(d < mx)) return 0;  // also a distance that is not a number
  if (d <= mn) return 1;
  double x = 1 - (d - mn) / (mx - mn);
  // The mode is compared as a number: an enum value is never converted to an integer here.
  double mode = std::trunc(P_num(sound, id_mode));
  if (mode == 1) return x;
  if (mode == 2) return x * x;
  if (mode == 3) return x * (mn / d);
  return mn / d;
}

Vector3 sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 normalised(Vector3 v) {
  float l = std::sqrt(dot(v, v));
  return l > 0 ? Vector3{v.x / l, v.y / l, v.z / l} : v;
}

// Volume and pan for a Sound anchored at p: pan 0.5 is the centre, 0.1 straight to the
// camera's right at any distance over half a stud.
void place(Instance *sound, Camera3D cam, const float p[3], float *v, float *pan) {
  Vector3 to = sub({p[0], p[1], p[2]}, cam.position);
  double d = std::sqrt(static_cast<double>(dot(to, to)));
  *v = static_cast<float>(*v * roll_off(sound, d));
  *pan = 0.5f;
  if (d > 0.5) {
    Vector3 f = normalised(sub(cam.target, cam.position));
    Vector3 u = cam.up;
    Vector3 r = normalised({f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x});
    Vector3 dir = {static_cast<float>(to.x / d), static_cast<float>(to.y / d), static_cast<float>(to.z / d)};
    *pan = 0.5f - 0.4f * dot(dir, r);
  }
  if (!std::isfinite(*pan)) *pan = 0.5f;
}

// The stream ran out by itself: loop it or end it. Returns 0 when it ended.
int at_end(SoundPlayback *e, Instance *sound) {
  set_num(sound, id_time_position, 0);
  e->position = 0;
  if (P_bool(sound, id_looped)) {
    PlayMusicStream(e->music);
    UpdateMusicStream(e->music);
    queue(sound, "DidLoop", nullptr, e->sound_id);
    return 1;
  }
  e->playing = 0;
  set_bool(sound, id_playing, "Playing", 0);
  set_bool(sound, id_is_playing, "IsPlaying", 0);
  queue(sound, "Ended", nullptr, e->sound_id);
  return 0;
}

// One listed Sound's frame.
void update_one(Instance *sound, Camera3D cam) {
  SoundPlayback *e = find_snd(sound);
  if (!e) return;
  int want = P_bool(sound, id_playing);
  e->seen = 1;
  e->sound = sound;
  e->play_on_remove = P_bool(sound, id_play_on_remove);
  if (!ensure_loaded(e, sound)) return;

  if (want && !e->playing) {
    resume(e, sound);
  } else if (!want && e->playing) {
    PauseMusicStream(e->music);
    e->playing = 0;
    e->paused = 1;
  }

  // A script that moved TimePosition by more than the drift of a frame asks for a seek.
  double m = P_num(sound, id_time_position);
  if (std::fabs(m - e->position) > 0.08) {
    double len = GetMusicTimeLength(e->music);
    SeekMusicStream(e->music, static_cast<float>(std::fmin(std::fmax(m, 0), len)));
    e->position = static_cast<float>(m);
  }

  fxs_effects(sound, e);

  float v = base_volume(sound), pan = 0.5f, p[3];
  if (fx_world_point(sound->parent, p, nullptr)) place(sound, cam, p, &v, &pan);
  if (!std::isfinite(v)) v = 0;
  double speed = P_num(sound, id_speed);
  float pitch = std::isfinite(speed) ? static_cast<float>(std::fmin(std::fmax(speed, 0.05), 10)) : 1.0f;
  e->volume = v;
  e->pan = pan;
  e->pitch = pitch;
  SetMusicVolume(e->music, v);
  SetMusicPan(e->music, pan);
  SetMusicPitch(e->music, pitch);

  if (e->playing) {
    UpdateMusicStream(e->music);
    if (!IsMusicStreamPlaying(e->music) && !at_end(e, sound)) return;
    e->position = GetMusicTimePlayed(e->music);
    set_num(sound, id_time_position, e->position);
  }
  set_bool(sound, id_is_playing, "IsPlaying", e->playing);
  set_bool(sound, id_is_paused, "IsPaused", e->paused);
  set_num(sound, id_loudness, e->playing ? v * 300.0 : 0.0);
}

// The entries whose Sounds were not listed this frame.
void sweep() {
  for (int i = 0; i < nsnds;) {
    SoundPlayback *e = &snds[i];
    if (e->seen) {
      i++;
    } else if (!e->removed && e->play_on_remove && e->loaded) {
      // The removed Sound plays out from its start with its last volume, pan and speed.
      e->removed = 1;
      e->sound = nullptr;
      free_slot(e);
      StopMusicStream(e->music);
      PlayMusicStream(e->music);
      e->playing = 1;
      e->paused = 0;
      i++;
    } else if (!e->removed) {
      drop(i);
    } else {
      if (e->loaded) UpdateMusicStream(e->music);
      if (!e->loaded || !IsMusicStreamPlaying(e->music)) drop(i);
      else i++;
    }
  }
}

} // namespace

int fxs_init() {
  if (audioOk) return audioOk;
  if (!IsAudioDeviceReady()) {
    SetTraceLogLevel(LOG_WARNING);
    InitAudioDevice();
    SetTraceLogLevel(LOG_INFO);
    opened = IsAudioDeviceReady() ? 1 : 0;
  }
  audioOk = IsAudioDeviceReady() ? 1 : 0;
  return audioOk;
}

void fxs_command(Instance *sound, const char *text) {
  if (!audioOk || !sound || !text) return;
  intern_ids();
  SoundPlayback *e = find_snd(sound);
  if (!e) return;
  e->sound = sound;
  if (strcmp(text, "play") == 0) {
    if (ensure_loaded(e, sound)) {
      StopMusicStream(e->music);
      start(e, sound);
      set_bool(sound, id_playing, "Playing", 1);
    }
  } else if (!e->loaded) {
    // Only "play" loads.
  } else if (strcmp(text, "stop") == 0) {
    StopMusicStream(e->music);
    e->playing = e->paused = 0;
    e->position = 0;
    set_bool(sound, id_playing, "Playing", 0);
  } else if (strcmp(text, "pause") == 0) {
    PauseMusicStream(e->music);
    e->playing = 0;
    e->paused = 1;
    set_bool(sound, id_playing, "Playing", 0);
  } else if (strcmp(text, "resume") == 0) {
    resume(e, sound);
    set_bool(sound, id_playing, "Playing", 1);
  }
  deliver();
}

void fxs_update(Camera3D camera) {
  if (!audioOk) return;
  intern_ids();
  for (int i = 0; i < nsnds; i++) snds[i].seen = 0;
  for (int i = 0; i < g_fx.sounds.count; i++) update_one(g_fx.sounds.items[i], camera);
  sweep();
  deliver();
}

void fxs_shutdown() {
  for (int i = 0; i < nsnds; i++) unload(&snds[i]);
  free(snds);
  snds = nullptr;
  nsnds = capsnds = 0;
  if (opened && IsAudioDeviceReady()) CloseAudioDevice();
  opened = 0;
  audioOk = 0;
}

void fxs_test_set_gamedir(const char *dir) { testGamedir = dir; }
