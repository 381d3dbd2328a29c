// fuzz_audio.cpp - libFuzzer target: the WAV, Ogg Vorbis and MP3 loaders and the music streamer on arbitrary bytes.
//
// The input's first bytes choose the decoder ("RIFF" WAV, "OggS" Ogg Vorbis, anything else MP3), so the
// seed files work as they are. A load must give either a zeroed result or a consistent one, and a Music
// that loads must play through the mixer to its end.
#include "raylib_audio.h"
#include "audio_internal.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

static void check(bool ok) {
  if (!ok) abort();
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

  Wave w = LoadWaveFromMemory(type, data, (int)size);
  if (IsWaveValid(w)) {
    check(w.channels == 1 || w.channels == 2);
    check(w.sampleSize == 16 || w.sampleSize == 32);
    float *s = LoadWaveSamples(w);
    check(s != nullptr);
    float sum = 0;
    for (size_t i = 0; i < (size_t)w.frameCount * w.channels; i++) sum += s[i];
    UnloadWaveSamples(s);
    Sound snd = LoadSoundFromWave(w);
    check(IsSoundValid(snd));
    SetSoundPitch(snd, 3.0f);
    PlaySound(snd);
    float out[2 * 2048];
    for (int i = 0; i < 64 && IsSoundPlaying(snd); i++) aud_mix(out, 2048);
    UnloadSound(snd);
    (void)sum;
  } else {
    check(w.data == nullptr && w.frameCount == 0);
  }
  UnloadWave(w);

  Music m = LoadMusicStreamFromMemory(type, data, (int)size);
  if (IsMusicValid(m)) {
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
  } else {
    check(m.ctxData == nullptr && m.stream.buffer == nullptr);
  }
  UnloadMusicStream(m);
  return 0;
}
