// fuzz_audio.cpp - libFuzzer target: the WAV, Ogg Vorbis and MP3 loaders and the music streamer on arbitrary bytes.
//
// The input's first bytes choose the decoder ("RIFF" WAV, "OggS" Ogg Vorbis, anything else MP3), so the
// seed files work as they are. A load must give either a zeroed result or a consistent one, and a Music
// that loads must play through the mixer to its end. Decoding dominates the time of a run, so an input
// goes through either the whole-clip loader or the streamer (by its length's lowest bit), not both.
#include "raylib_audio.h"
#include "audio_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

static void check(bool ok) {
  if (!ok) abort();
}

// The whole-clip loader: a Wave is zeroed or consistent, and a Sound made from it plays.
static void fuzz_wave(const char *type, const uint8_t *data, size_t size) {
  Wave w = LoadWaveFromMemory(type, data, (int)size);
  if (!IsWaveValid(w)) {
    check(w.data == nullptr && w.frameCount == 0);
    return;
  }
  check(w.channels == 1 || w.channels == 2);
  check(w.sampleSize == 16 || w.sampleSize == 32);
  float *s = LoadWaveSamples(w);
  check(s != nullptr);
  volatile float sum = 0;
  for (size_t i = 0; i < (size_t)w.frameCount * w.channels; i++) sum = sum + s[i];
  UnloadWaveSamples(s);
  Sound snd = LoadSoundFromWave(w);
  check(IsSoundValid(snd));
  SetSoundPitch(snd, 3.0f);
  PlaySound(snd);
  float out[2 * 2048];
  aud_mix(out, 2048);
  UnloadSound(snd);
  UnloadWave(w);
}

// The streamer: a Music plays (fast, with a seek on the way) until it ends or the passes run out.
static void fuzz_music(const char *type, const uint8_t *data, size_t size) {
  Music m = LoadMusicStreamFromMemory(type, data, (int)size);
  if (!IsMusicValid(m)) {
    check(m.ctxData == nullptr && m.stream.buffer == nullptr);
    return;
  }
  m.looping = false;
  SetMusicPitch(m, 4.0f);
  PlayMusicStream(m);
  float out[2 * 4096];
  for (int i = 0; i < 48 && IsMusicStreamPlaying(m); i++) {
    UpdateMusicStream(m);
    aud_mix(out, 4096);
    if (i == 3) SeekMusicStream(m, GetMusicTimeLength(m) * 0.5f);
  }
  float t = GetMusicTimePlayed(m);
  check(t >= 0 && t <= GetMusicTimeLength(m) + 0.001f);
  UnloadMusicStream(m);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > 1 << 20) return 0;
  const char *type = size >= 4 && memcmp(data, "RIFF", 4) == 0   ? ".wav"
                     : size >= 4 && memcmp(data, "OggS", 4) == 0 ? ".ogg"
                                                                 : ".mp3";
  static bool quiet = [] {
    aud_set_log_sink([](int, const char *) {});
    return true;
  }();
  (void)quiet;
  if (size & 1) fuzz_wave(type, data, size);
  else fuzz_music(type, data, size);
  return 0;
}
