// soundfx.h - Sound effects: a Sound's reverb, echo, equalizer and chorus turned into sample
// processing on the audio device's thread, through 16 effect slots.
//
// A Sound with enabled effects (its own children first, then its SoundGroup's; four at most)
// takes the lowest free slot; the slot's processor is attached to the Sound's stream and runs
// the slot's effects in Priority order, in place, on every buffer the mixer decodes (48000 Hz,
// interleaved stereo floats). The game thread copies the effects' parameters into the slot each
// frame and releases the slot when the Sound no longer needs it.
//
// Hand-over between the two threads: the audio thread reads the slot's count and parameters,
// which are atomics the game thread may store at any time; everything else of a slot (the
// effect types, the delay lines, the filter state) changes only while the slot's processor is
// detached from its stream. Detaching returns once the mixer has left the processor and
// attaching happens under the mixer's lock, so the audio thread never sees a line being freed
// or replaced, nor a state being reset.
#pragma once

#include <atomic>
#include <cstdint>

struct Instance;
struct SoundPlayback;

enum { FXS_SLOTS = 16, FXS_EFFECTS = 4 };

// Effect types.
enum { SFX_NONE = 0, SFX_REVERB = 1, SFX_ECHO = 2, SFX_EQUALIZER = 3, SFX_CHORUS = 4 };

// Line sizes in stereo frames: the echo's 2 s, the chorus's 60 ms.
enum { SFX_ECHO_FRAMES = 96000, SFX_CHORUS_FRAMES = 2880 };

// The processing state only the audio thread touches while the slot's processor is attached.
struct SoundEffectDsp {
  int32_t line_position;        // echo, chorus: write position in the line
  float comb[2][4][1700];       // reverb: per channel, four comb lines
  int32_t comb_pos[2][4];       // reverb: a position per comb line, wrapping at its own length
  int32_t comb_len[4];          // reverb: 1116, 1188, 1277, 1356 (set on first use)
  float comb_mem[2][4];         // reverb: the damping filter's state per channel and comb
  float allpass[2][2][700];     // reverb: per channel, two allpass lines
  int32_t allpass_pos[2][2];    // reverb: a position per allpass line
  int32_t allpass_len[2];       // reverb: 556, 441 (set with the comb lengths)
  struct Band {
    float b0, b1, b2, a1, a2;   // normalised biquad coefficients
    float z1[2], z2[2];         // per-channel state
  } bands[3];                   // equalizer: low shelf, peak, high shelf
  float band_gain[3];           // equalizer: the gains the coefficients were made for
  float phase;                  // chorus: oscillator phase in radians
};

// One effect of a slot; it is reset whenever its type changes.
struct SoundEffectState {
  int32_t type;                 // SFX_*; changes only while the processor is detached
  std::atomic<float> p[5];      // parameters by type: reverb DecayTime, Density, Diffusion,
                                // DryLevel, WetLevel; echo Delay, DryLevel, Feedback, WetLevel;
                                // equalizer LowGain, MidGain, HighGain; chorus Depth, Mix, Rate
  float *line;                  // echo and chorus: stereo interleaved delay line, or null
  int32_t line_frames;          // frames in line; 0 when it could not be made
  SoundEffectDsp dsp;
};

struct EffectSlot {
  std::atomic<int32_t> count;   // effects in use, 0 to 4
  SoundEffectState fx[FXS_EFFECTS];
};

extern EffectSlot slots[FXS_SLOTS];
extern int32_t slotUsed[FXS_SLOTS];

// The sound-effect step of a Sound's frame update, for a Sound whose stream is loaded: gathers
// its enabled effects, takes or keeps a slot (none free: the Sound plays dry this frame and tries
// again next frame), orders them by Priority and copies their parameters in (a parameter that
// is not a finite number takes its default). With no effect, the entry's slot is released.
void fxs_effects(Instance *sound, SoundPlayback *entry);

// Releases the entry's slot, when it holds one: detaches the processor from the stream, frees
// the delay lines, zeroes the slot and sets the entry's slot to -1. Can't fail.
void free_slot(SoundPlayback *entry);

// Processes frames stereo frames of buf in place with one effect (audio thread; no allocation,
// no engine calls). An echo or chorus without a line passes the audio through.
void run_effect(SoundEffectState *state, float *buf, unsigned frames);

// Puts a state back to empty: no type, no parameters, no line (freed), zeroed processing state.
// Only while no processor can run on it.
void sfx_state_reset(SoundEffectState *state);
