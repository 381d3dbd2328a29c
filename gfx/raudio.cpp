// raudio.cpp - the audio device, the mixer and the raylib-compatible audio functions, on SDL2's audio subsystem.
//
// One mixer of our own runs on SDL's audio thread at 48000 Hz stereo float. Every Sound, Music and
// AudioStream is a voice (rAudioBuffer) on the mixer's list. A voice holds its frames as floats at its own
// rate and channel count: a Sound the whole clip, a stream a ring that the main thread fills
// (UpdateAudioStream, UpdateMusicStream). The mixer resamples each voice (rate and pitch, linear
// interpolation), runs the voice's processors, applies volume and pan and sums.
//
// One mutex (g_mix.lock) guards the voice list, every voice's playback state and processor chain, the
// mixed processors and the master volume. The mixer holds it for a whole pass, processors included, so a
// function that removes a processor or frees a voice under the lock knows the audio thread is not inside
// it and will not reach it again. Music decoders are touched by the main thread only.
#include "raylib_audio.h"
#include "audio_internal.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr int kChunk = 512;            // frames mixed per pass; processors see at most this many at once
constexpr int kDeviceFrames = 512;     // frames per device callback asked of SDL
constexpr size_t kMusicChunk = 4096;   // frames decoded per step of UpdateMusicStream

enum { VOICE_SOUND, VOICE_STREAM };

}  // namespace

struct rAudioProcessor {
    AudioCallback process;
    rAudioProcessor *next;
};

struct rAudioBuffer {
    int kind = VOICE_SOUND;
    unsigned rate = 0, channels = 0;
    std::vector<float> data;   // Sound: the clip; stream: the ring
    size_t capFrames = 0;      // frames data holds
    size_t subFrames = 0;      // stream: frames of one update (IsAudioStreamProcessed)

    // Under g_mix.lock from here on.
    size_t readPos = 0;        // Sound: the next frame; stream: the ring's oldest queued frame
    size_t fill = 0;           // stream: frames queued
    bool playing = false, paused = false;
    float volume = 1.0f, pitch = 1.0f, pan = 0.5f;
    // Resampler: output lies between source frames a and b, frac of the way.
    float a[2] = {0, 0}, b[2] = {0, 0};
    bool haveA = false, haveB = false;
    double frac = 0;
    uint64_t played = 0;       // source frames played since the start or the last seek
    rAudioProcessor *procs = nullptr;
    rAudioBuffer *prev = nullptr, *next = nullptr;
};

namespace {

struct AudMixer {
    std::mutex lock;
    rAudioBuffer *voices = nullptr;
    rAudioProcessor *mixed = nullptr;
    float master = 1.0f;
    // Main thread only.
    SDL_AudioDeviceID dev = 0;
    bool ready = false;
    int defaultSubFrames = 0;
};

AudMixer g_mix;

// The state of a Music behind Music.ctxData; main thread only.
struct AudMusic {
    AudDecoder *dec = nullptr;
    AudInfo info;
    bool decoderDone = false;  // the decoder has delivered its last frame
    bool loopFailed = false;   // going back to the start for a loop gave no frames: the clip ends instead
    std::vector<float> scratch;
};

// ---- Voices ----

// Level of one channel for its share of the pan: a quarter sine, so 1 at a share of 1, 0 at 0, and
// 0.7071 (-3 dB) on both channels at the centre. The left channel's share is pan, the right's 1 - pan.
float pan_gain(float share) { return sinf(share * (float)M_PI * 0.5f); }

// Puts a new voice on the mixer's list. data holds capFrames frames (a Sound's clip, a stream's empty ring).
rAudioBuffer *voice_new(int kind, unsigned rate, unsigned channels, std::vector<float> &&data, size_t capFrames) {
    rAudioBuffer *v = new rAudioBuffer;
    v->kind = kind;
    v->rate = rate;
    v->channels = channels;
    v->capFrames = capFrames;
    v->data = std::move(data);
    std::lock_guard<std::mutex> g(g_mix.lock);
    v->next = g_mix.voices;
    if (g_mix.voices) g_mix.voices->prev = v;
    g_mix.voices = v;
    return v;
}

void voice_free(rAudioBuffer *v) {
    if (!v) return;
    {
        std::lock_guard<std::mutex> g(g_mix.lock);
        if (v->prev) v->prev->next = v->next;
        else g_mix.voices = v->next;
        if (v->next) v->next->prev = v->prev;
    }
    // Off the list: the mixer cannot reach it any more.
    for (rAudioProcessor *p = v->procs; p;) {
        rAudioProcessor *n = p->next;
        delete p;
        p = n;
    }
    delete v;
}

// Forgets the frames in flight and the resampler's state. Caller holds the lock.
void voice_rewind_locked(rAudioBuffer *v) {
    v->readPos = 0;
    v->fill = 0;
    v->haveA = v->haveB = false;
    v->frac = 0;
    v->played = 0;
}

// The next source frame as stereo; false when none is there (end of a Sound, an empty ring).
bool voice_next(rAudioBuffer *v, float out[2]) {
    size_t idx;
    if (v->kind == VOICE_SOUND) {
        if (v->readPos >= v->capFrames) return false;
        idx = v->readPos++;
    } else {
        if (v->fill == 0) return false;
        idx = v->readPos;
        v->readPos = (v->readPos + 1) % v->capFrames;
        v->fill--;
    }
    const float *p = &v->data[idx * v->channels];
    out[0] = p[0];
    out[1] = v->channels == 2 ? p[1] : p[0];
    return true;
}

// Renders up to n device frames of v into out (stereo); returns the frames rendered, fewer than n when
// the source ran out. Each output frame advances step = rate x pitch / 48000 source frames; output lies
// between source frames a and b.
int voice_render(rAudioBuffer *v, float *out, int n) {
    const double step = (double)v->rate * v->pitch / AUD_DEVICE_RATE;  // exact for whole-number products
    int i = 0;
    while (i < n) {
        if (!v->haveA) {
            if (!voice_next(v, v->a)) break;
            v->haveA = true;
            v->frac = 0;
            v->haveB = voice_next(v, v->b);
        } else if (!v->haveB) {
            v->haveB = voice_next(v, v->b);
        }
        float t = (float)v->frac;
        for (int c = 0; c < 2; c++) out[2 * i + c] = v->haveB ? v->a[c] + (v->b[c] - v->a[c]) * t : v->a[c];
        i++;
        v->frac += step;
        while (v->frac >= 1.0) {
            v->frac -= 1.0;
            v->played++;
            if (!v->haveB) v->haveB = voice_next(v, v->b);
            if (!v->haveB) {
                v->haveA = false;
                break;
            }
            v->a[0] = v->b[0];
            v->a[1] = v->b[1];
            v->haveB = voice_next(v, v->b);
        }
    }
    return i;
}

void sdl_callback(void *, Uint8 *stream, int len) {
    aud_mix((float *)stream, len / (int)(sizeof(float) * AUD_DEVICE_CHANNELS));
}

// ---- Sample formats ----

bool sample_size_ok(unsigned bits) { return bits == 8 || bits == 16 || bits == 32; }

float sample_to_float(const void *data, unsigned bits, size_t i) {
    if (bits == 8) return (((const unsigned char *)data)[i] - 128) / 128.0f;
    if (bits == 16) return ((const int16_t *)data)[i] / 32768.0f;
    return ((const float *)data)[i];
}

int16_t float_to_s16(float f) {
    float s = std::round(f * 32768.0f);
    if (!(s > -32768.0f)) return -32768;  // also NaN
    if (s > 32767.0f) return 32767;
    return (int16_t)s;
}

bool read_file(const char *path, std::vector<unsigned char> *out) {
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (!f) {
        aud_log(AUD_LOG_WARNING, "FILEIO: [%s] could not be opened", path ? path : "(null)");
        return false;
    }
    bool ok = true;
    unsigned char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) {
        if (out->size() + n > (size_t)INT_MAX) {
            aud_log(AUD_LOG_WARNING, "FILEIO: [%s] is too large", path);
            ok = false;
            break;
        }
        out->insert(out->end(), buf, buf + n);
    }
    if (ferror(f)) {
        aud_log(AUD_LOG_WARNING, "FILEIO: [%s] could not be read", path);
        ok = false;
    }
    fclose(f);
    return ok;
}

// Decodes a whole clip into a Wave: 16-bit samples for Ogg Vorbis and for WAV files of up to 16 bits,
// 32-bit floats otherwise. Zeroed Wave on failure.
Wave wave_decode(int format, std::vector<unsigned char> &&bytes) {
    Wave w{};
    AudInfo info;
    AudDecoder *d = aud_open(format, std::move(bytes), &info);
    if (!d) return w;
    std::vector<float> pcm;
    try {
        // The stated length only sizes the first reservation; the decoder decides where the clip ends.
        pcm.reserve((size_t)std::min<uint64_t>(info.frames, 1u << 22) * info.channels);
        float chunk[4096 * 2];
        size_t per = 4096;
        size_t got;
        while ((got = aud_read(d, chunk, per)) > 0) {
            if ((pcm.size() / info.channels) + got > UINT_MAX) break;
            pcm.insert(pcm.end(), chunk, chunk + got * info.channels);
            if (got < per) break;
        }
    } catch (const std::bad_alloc &) {
        aud_log(AUD_LOG_WARNING, "WAVE: out of memory decoding the clip");
        pcm.clear();
    }
    aud_close(d);
    size_t frames = pcm.size() / info.channels;
    if (frames == 0) {
        aud_log(AUD_LOG_WARNING, "WAVE: the clip holds no decodable audio");
        return w;
    }
    bool to16 = format == AUD_FMT_OGG || (format == AUD_FMT_WAV && info.sourceBits <= 16);
    size_t count = frames * info.channels;
    void *data = malloc(count * (to16 ? 2 : 4));
    if (!data) {
        aud_log(AUD_LOG_WARNING, "WAVE: out of memory");
        return w;
    }
    if (to16) {
        for (size_t i = 0; i < count; i++) ((int16_t *)data)[i] = float_to_s16(pcm[i]);
    } else {
        memcpy(data, pcm.data(), count * sizeof(float));
    }
    w.frameCount = (unsigned)frames;
    w.sampleRate = info.rate;
    w.sampleSize = to16 ? 16 : 32;
    w.channels = info.channels;
    w.data = data;
    return w;
}

AudMusic *music_state(const Music &m) { return m.stream.buffer ? (AudMusic *)m.ctxData : nullptr; }

// Stops a Music and moves its decoder back to the start.
void music_stop(const Music &m) {
    AudMusic *s = music_state(m);
    if (!s) return;
    {
        std::lock_guard<std::mutex> g(g_mix.lock);
        m.stream.buffer->playing = false;
        m.stream.buffer->paused = false;
        voice_rewind_locked(m.stream.buffer);
    }
    s->decoderDone = !aud_seek(s->dec, 0);
    s->loopFailed = false;
}

}  // namespace

// ---- Mixer ----

void aud_mix(float *out, int frames) {
    std::lock_guard<std::mutex> g(g_mix.lock);
    float voice[kChunk * 2];
    while (frames > 0) {
        int n = std::min(frames, kChunk);
        std::fill(out, out + 2 * n, 0.0f);
        for (rAudioBuffer *v = g_mix.voices; v; v = v->next) {
            if (!v->playing || v->paused) continue;
            int got = voice_render(v, voice, n);
            if (got > 0) {
                for (rAudioProcessor *p = v->procs; p; p = p->next) p->process(voice, (unsigned)got);
                float gl = v->volume * pan_gain(v->pan), gr = v->volume * pan_gain(1.0f - v->pan);
                for (int i = 0; i < got; i++) {
                    out[2 * i] += voice[2 * i] * gl;
                    out[2 * i + 1] += voice[2 * i + 1] * gr;
                }
            }
            // A Sound stops at its end, ready to play again from the start. Streams wait for frames.
            if (v->kind == VOICE_SOUND && !v->haveA && v->readPos >= v->capFrames) {
                v->playing = false;
                voice_rewind_locked(v);
            }
        }
        for (rAudioProcessor *p = g_mix.mixed; p; p = p->next) p->process(out, (unsigned)n);
        if (g_mix.master != 1.0f)
            for (int i = 0; i < 2 * n; i++) out[i] *= g_mix.master;
        out += 2 * n;
        frames -= n;
    }
}

// ---- Device ----

void InitAudioDevice(void) {
    if (g_mix.ready) {
        aud_log(AUD_LOG_WARNING, "AUDIO: device already open");
        return;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        aud_log(AUD_LOG_WARNING, "AUDIO: audio system could not start: %s", SDL_GetError());
        return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = AUD_DEVICE_RATE;
    want.format = AUDIO_F32SYS;
    want.channels = AUD_DEVICE_CHANNELS;
    want.samples = kDeviceFrames;
    want.callback = sdl_callback;
    // No changes allowed: SDL converts to whatever the hardware takes, so the mixer always runs at 48000 Hz
    // stereo float, which the stream processors count on.
    g_mix.dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_mix.dev == 0) {
        aud_log(AUD_LOG_WARNING, "AUDIO: device could not be opened: %s", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    g_mix.ready = true;
    SDL_PauseAudioDevice(g_mix.dev, 0);
    aud_log(AUD_LOG_INFO, "AUDIO: device open (%s, %d Hz, %d channels, 32-bit float)",
            SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "?", AUD_DEVICE_RATE, AUD_DEVICE_CHANNELS);
}

void CloseAudioDevice(void) {
    if (!g_mix.ready) {
        aud_log(AUD_LOG_WARNING, "AUDIO: device could not be closed, it is not open");
        return;
    }
    // Joins the audio thread; g_mix.lock must not be held here.
    SDL_CloseAudioDevice(g_mix.dev);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_mix.dev = 0;
    g_mix.ready = false;
    aud_log(AUD_LOG_INFO, "AUDIO: device closed");
}

bool IsAudioDeviceReady(void) { return g_mix.ready; }

void SetMasterVolume(float volume) {
    std::lock_guard<std::mutex> g(g_mix.lock);
    g_mix.master = volume;
}

float GetMasterVolume(void) {
    std::lock_guard<std::mutex> g(g_mix.lock);
    return g_mix.master;
}

// ---- Waves ----

Wave LoadWave(const char *fileName) {
    std::vector<unsigned char> bytes;
    try {
        if (!read_file(fileName, &bytes)) return Wave{};
    } catch (const std::bad_alloc &) {
        aud_log(AUD_LOG_WARNING, "FILEIO: [%s] does not fit in memory", fileName);
        return Wave{};
    }
    int format = aud_format_of(fileName);
    if (format == AUD_FMT_NONE) {
        aud_log(AUD_LOG_WARNING, "WAVE: [%s] is not a WAV, OGG or MP3 file", fileName);
        return Wave{};
    }
    return wave_decode(format, std::move(bytes));
}

Wave LoadWaveFromMemory(const char *fileType, const unsigned char *fileData, int dataSize) {
    int format = aud_format_of(fileType);
    if (format == AUD_FMT_NONE) {
        aud_log(AUD_LOG_WARNING, "WAVE: data format not supported (WAV, OGG and MP3 are)");
        return Wave{};
    }
    if (!fileData || dataSize <= 0) {
        aud_log(AUD_LOG_WARNING, "WAVE: no data given");
        return Wave{};
    }
    try {
        return wave_decode(format, std::vector<unsigned char>(fileData, fileData + dataSize));
    } catch (const std::bad_alloc &) {
        aud_log(AUD_LOG_WARNING, "WAVE: out of memory");
        return Wave{};
    }
}

bool IsWaveValid(Wave wave) {
    return wave.data && wave.frameCount > 0 && wave.sampleRate > 0 && wave.sampleSize > 0 && wave.channels > 0;
}

void UnloadWave(Wave wave) { free(wave.data); }

Wave WaveCopy(Wave wave) {
    Wave w{};
    if (!IsWaveValid(wave)) return w;
    size_t bytes = (size_t)wave.frameCount * wave.channels * (wave.sampleSize / 8);
    w.data = malloc(bytes);
    if (!w.data) return Wave{};
    memcpy(w.data, wave.data, bytes);
    w.frameCount = wave.frameCount;
    w.sampleRate = wave.sampleRate;
    w.sampleSize = wave.sampleSize;
    w.channels = wave.channels;
    return w;
}

void WaveCrop(Wave *wave, int initFrame, int finalFrame) {
    if (!wave || !IsWaveValid(*wave) || initFrame < 0 || initFrame >= finalFrame ||
        (unsigned)finalFrame > wave->frameCount) {
        aud_log(AUD_LOG_WARNING, "WAVE: crop range out of bounds");
        return;
    }
    size_t frameBytes = (size_t)wave->channels * (wave->sampleSize / 8);
    size_t frames = (size_t)(finalFrame - initFrame);
    void *data = malloc(frames * frameBytes);
    if (!data) return;
    memcpy(data, (unsigned char *)wave->data + (size_t)initFrame * frameBytes, frames * frameBytes);
    free(wave->data);
    wave->data = data;
    wave->frameCount = (unsigned)frames;
}

float *LoadWaveSamples(Wave wave) {
    if (!IsWaveValid(wave) || !sample_size_ok(wave.sampleSize)) return nullptr;
    size_t count = (size_t)wave.frameCount * wave.channels;
    float *s = (float *)malloc(count * sizeof(float));
    if (!s) return nullptr;
    for (size_t i = 0; i < count; i++) s[i] = sample_to_float(wave.data, wave.sampleSize, i);
    return s;
}

void UnloadWaveSamples(float *samples) { free(samples); }

// ---- Sounds ----

Sound LoadSound(const char *fileName) {
    Wave w = LoadWave(fileName);
    Sound s = LoadSoundFromWave(w);
    UnloadWave(w);
    return s;
}

Sound LoadSoundFromWave(Wave wave) {
    Sound s{};
    if (!IsWaveValid(wave)) return s;
    if (!sample_size_ok(wave.sampleSize) || wave.channels > 2) {
        aud_log(AUD_LOG_WARNING, "SOUND: wave format not supported (8, 16 or 32 bits, mono or stereo)");
        return s;
    }
    rAudioBuffer *v;
    try {
        std::vector<float> pcm((size_t)wave.frameCount * wave.channels);
        for (size_t i = 0; i < pcm.size(); i++) pcm[i] = sample_to_float(wave.data, wave.sampleSize, i);
        v = voice_new(VOICE_SOUND, wave.sampleRate, wave.channels, std::move(pcm), wave.frameCount);
    } catch (const std::bad_alloc &) {
        aud_log(AUD_LOG_WARNING, "SOUND: out of memory");
        return s;
    }
    s.stream.buffer = v;
    s.stream.sampleRate = wave.sampleRate;
    s.stream.sampleSize = 32;
    s.stream.channels = wave.channels;
    s.frameCount = wave.frameCount;
    return s;
}

bool IsSoundValid(Sound sound) {
    return sound.stream.buffer && sound.frameCount > 0 && sound.stream.sampleRate > 0 &&
           sound.stream.sampleSize > 0 && sound.stream.channels > 0;
}

void UnloadSound(Sound sound) { voice_free(sound.stream.buffer); }

void PlaySound(Sound sound) {
    rAudioBuffer *v = sound.stream.buffer;
    if (!v) return;
    std::lock_guard<std::mutex> g(g_mix.lock);
    voice_rewind_locked(v);
    v->playing = true;
    v->paused = false;
}

void StopSound(Sound sound) { StopAudioStream(sound.stream); }
void PauseSound(Sound sound) { PauseAudioStream(sound.stream); }
void ResumeSound(Sound sound) { ResumeAudioStream(sound.stream); }
bool IsSoundPlaying(Sound sound) { return IsAudioStreamPlaying(sound.stream); }
void SetSoundVolume(Sound sound, float volume) { SetAudioStreamVolume(sound.stream, volume); }
void SetSoundPitch(Sound sound, float pitch) { SetAudioStreamPitch(sound.stream, pitch); }
void SetSoundPan(Sound sound, float pan) { SetAudioStreamPan(sound.stream, pan); }

// ---- Audio streams ----

AudioStream LoadAudioStream(unsigned int sampleRate, unsigned int sampleSize, unsigned int channels) {
    AudioStream s{};
    if (sampleRate == 0 || sampleRate > 384000 || !sample_size_ok(sampleSize) || channels < 1 || channels > 2) {
        aud_log(AUD_LOG_WARNING, "STREAM: format not supported (%u Hz, %u bits, %u channels)", sampleRate,
                sampleSize, channels);
        return s;
    }
    size_t sub = g_mix.defaultSubFrames > 0 ? (size_t)g_mix.defaultSubFrames
                                            : std::max<size_t>(kDeviceFrames, sampleRate / 30);
    try {
        s.buffer = voice_new(VOICE_STREAM, sampleRate, channels, std::vector<float>(2 * sub * channels), 2 * sub);
    } catch (const std::bad_alloc &) {
        aud_log(AUD_LOG_WARNING, "STREAM: out of memory");
        return s;
    }
    s.buffer->subFrames = sub;
    s.sampleRate = sampleRate;
    s.sampleSize = sampleSize;
    s.channels = channels;
    return s;
}

bool IsAudioStreamValid(AudioStream stream) {
    return stream.buffer && stream.sampleRate > 0 && stream.sampleSize > 0 && stream.channels > 0;
}

void UnloadAudioStream(AudioStream stream) { voice_free(stream.buffer); }

void UpdateAudioStream(AudioStream stream, const void *data, int frameCount) {
    rAudioBuffer *v = stream.buffer;
    if (!v || v->kind != VOICE_STREAM || !data || frameCount <= 0) return;
    std::lock_guard<std::mutex> g(g_mix.lock);
    if ((size_t)frameCount > v->capFrames - v->fill) {
        aud_log(AUD_LOG_WARNING, "STREAM: no room for %d frames, they are dropped", frameCount);
        return;
    }
    size_t pos = (v->readPos + v->fill) % v->capFrames;
    for (int f = 0; f < frameCount; f++) {
        for (unsigned c = 0; c < v->channels; c++)
            v->data[pos * v->channels + c] = sample_to_float(data, stream.sampleSize, (size_t)f * v->channels + c);
        pos = (pos + 1) % v->capFrames;
    }
    v->fill += (size_t)frameCount;
}

bool IsAudioStreamProcessed(AudioStream stream) {
    rAudioBuffer *v = stream.buffer;
    if (!v || v->kind != VOICE_STREAM) return false;
    std::lock_guard<std::mutex> g(g_mix.lock);
    return v->capFrames - v->fill >= v->subFrames;
}

void PlayAudioStream(AudioStream stream) {
    rAudioBuffer *v = stream.buffer;
    if (!v) return;
    std::lock_guard<std::mutex> g(g_mix.lock);
    v->playing = true;
    v->paused = false;
}

void PauseAudioStream(AudioStream stream) {
    rAudioBuffer *v = stream.buffer;
    if (!v) return;
    std::lock_guard<std::mutex> g(g_mix.lock);
    v->paused = true;
}

void ResumeAudioStream(AudioStream stream) {
    rAudioBuffer *v = stream.buffer;
    if (!v) return;
    std::lock_guard<std::mutex> g(g_mix.lock);
    v->paused = false;
}

bool IsAudioStreamPlaying(AudioStream stream) {
    rAudioBuffer *v = stream.buffer;
    if (!v) return false;
    std::lock_guard<std::mutex> g(g_mix.lock);
    return v->playing && !v->paused;
}

void StopAudioStream(AudioStream stream) {
    rAudioBuffer *v = stream.buffer;
    if (!v) return;
    std::lock_guard<std::mutex> g(g_mix.lock);
    v->playing = false;
    v->paused = false;
    voice_rewind_locked(v);
}

void SetAudioStreamVolume(AudioStream stream, float volume) {
    rAudioBuffer *v = stream.buffer;
    if (!v) return;
    std::lock_guard<std::mutex> g(g_mix.lock);
    v->volume = volume;
}

void SetAudioStreamPitch(AudioStream stream, float pitch) {
    rAudioBuffer *v = stream.buffer;
    if (!v || !(pitch > 0.0f) || !std::isfinite(pitch)) return;
    std::lock_guard<std::mutex> g(g_mix.lock);
    v->pitch = pitch;
}

void SetAudioStreamPan(AudioStream stream, float pan) {
    rAudioBuffer *v = stream.buffer;
    if (!v) return;
    if (!(pan >= 0.0f)) pan = 0.0f;  // also NaN
    if (pan > 1.0f) pan = 1.0f;
    std::lock_guard<std::mutex> g(g_mix.lock);
    v->pan = pan;
}

void SetAudioStreamBufferSizeDefault(int size) { g_mix.defaultSubFrames = size > 0 ? size : 0; }

// ---- Processors ----

void AttachAudioStreamProcessor(AudioStream stream, AudioCallback processor) {
    rAudioBuffer *v = stream.buffer;
    if (!v || !processor) return;
    rAudioProcessor *node = new rAudioProcessor{processor, nullptr};
    std::lock_guard<std::mutex> g(g_mix.lock);
    rAudioProcessor **tail = &v->procs;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

namespace {

// Unlinks every node running processor from chain and frees them once the mixer is out of the chain.
void processor_detach(rAudioProcessor **chain, AudioCallback processor) {
    rAudioProcessor *gone = nullptr;
    {
        std::lock_guard<std::mutex> g(g_mix.lock);
        for (rAudioProcessor **pp = chain; *pp;) {
            rAudioProcessor *p = *pp;
            if (p->process == processor) {
                *pp = p->next;
                p->next = gone;
                gone = p;
            } else {
                pp = &p->next;
            }
        }
    }
    while (gone) {
        rAudioProcessor *n = gone->next;
        delete gone;
        gone = n;
    }
}

}  // namespace

void DetachAudioStreamProcessor(AudioStream stream, AudioCallback processor) {
    if (stream.buffer) processor_detach(&stream.buffer->procs, processor);
}

void AttachAudioMixedProcessor(AudioCallback processor) {
    if (!processor) return;
    rAudioProcessor *node = new rAudioProcessor{processor, nullptr};
    std::lock_guard<std::mutex> g(g_mix.lock);
    rAudioProcessor **tail = &g_mix.mixed;
    while (*tail) tail = &(*tail)->next;
    *tail = node;
}

void DetachAudioMixedProcessor(AudioCallback processor) { processor_detach(&g_mix.mixed, processor); }

// ---- Music ----

Music LoadMusicStreamFromMemory(const char *fileType, const unsigned char *data, int dataSize) {
    Music m{};
    int format = aud_format_of(fileType);
    if (format == AUD_FMT_NONE) {
        aud_log(AUD_LOG_WARNING, "STREAM: data format not supported (WAV, OGG and MP3 are)");
        return m;
    }
    if (!data || dataSize <= 0) {
        aud_log(AUD_LOG_WARNING, "STREAM: no data given");
        return m;
    }
    AudMusic *s = nullptr;
    try {
        // The bytes are copied: the caller may free its copy as soon as this returns.
        s = new AudMusic;
        s->dec = aud_open(format, std::vector<unsigned char>(data, data + dataSize), &s->info);
        if (!s->dec) {
            delete s;
            return m;
        }
        s->scratch.resize(kMusicChunk * s->info.channels);
        // A clip whose headers parse but whose first frames do not decode is refused here, not when played.
        if (aud_read(s->dec, s->scratch.data(), 1) != 1 || !aud_seek(s->dec, 0)) {
            aud_log(AUD_LOG_WARNING, "STREAM: the clip's audio could not be decoded");
            aud_close(s->dec);
            delete s;
            return m;
        }
        // About a quarter second of frames queued ahead, enough between two frames of a slow game loop
        // even at high pitch.
        size_t cap = std::max<size_t>(kMusicChunk, s->info.rate / 4);
        m.stream.buffer = voice_new(VOICE_STREAM, s->info.rate, s->info.channels,
                                   std::vector<float>(cap * s->info.channels), cap);
        m.stream.buffer->subFrames = cap / 2;
    } catch (const std::bad_alloc &) {
        aud_log(AUD_LOG_WARNING, "STREAM: out of memory");
        if (s) aud_close(s->dec);
        delete s;
        return Music{};
    }
    m.stream.sampleRate = s->info.rate;
    m.stream.sampleSize = 32;
    m.stream.channels = s->info.channels;
    m.frameCount = (unsigned)std::min<uint64_t>(s->info.frames, UINT_MAX);
    m.looping = true;
    m.ctxType = format;
    m.ctxData = s;
    return m;
}

Music LoadMusicStream(const char *fileName) {
    std::vector<unsigned char> bytes;
    try {
        if (!read_file(fileName, &bytes)) return Music{};
    } catch (const std::bad_alloc &) {
        aud_log(AUD_LOG_WARNING, "FILEIO: [%s] does not fit in memory", fileName);
        return Music{};
    }
    if (aud_format_of(fileName) == AUD_FMT_NONE) {
        aud_log(AUD_LOG_WARNING, "STREAM: [%s] is not a WAV, OGG or MP3 file", fileName);
        return Music{};
    }
    if (bytes.empty() || bytes.size() > (size_t)INT_MAX) {
        aud_log(AUD_LOG_WARNING, "STREAM: [%s] is empty", fileName);
        return Music{};
    }
    const char *dot = strrchr(fileName, '.');
    return LoadMusicStreamFromMemory(dot, bytes.data(), (int)bytes.size());
}

bool IsMusicValid(Music music) {
    return music.ctxData && music.frameCount > 0 && music.stream.sampleRate > 0 && music.stream.sampleSize > 0 &&
           music.stream.channels > 0;
}

void UnloadMusicStream(Music music) {
    AudMusic *s = music_state(music);
    voice_free(music.stream.buffer);
    if (s) {
        aud_close(s->dec);
        delete s;
    }
}

void PlayMusicStream(Music music) { PlayAudioStream(music.stream); }

bool IsMusicStreamPlaying(Music music) { return IsAudioStreamPlaying(music.stream); }

void UpdateMusicStream(Music music) {
    AudMusic *s = music_state(music);
    rAudioBuffer *v = music.stream.buffer;
    if (!s) return;
    size_t room;
    {
        std::lock_guard<std::mutex> g(g_mix.lock);
        if (!v->playing) return;
        room = v->capFrames - v->fill;
    }
    // Only the main thread adds frames, so the room can only grow while the decoder runs unlocked.
    bool rewound = false;
    while (room > 0) {
        if (s->decoderDone) {
            if (!music.looping || rewound) break;
            // Looping continues straight from the clip's last frame into its first.
            s->decoderDone = !aud_seek(s->dec, 0);
            s->loopFailed = s->decoderDone;
            rewound = true;
            continue;
        }
        size_t want = std::min(room, kMusicChunk);
        size_t got = aud_read(s->dec, s->scratch.data(), want);
        if (got < want) s->decoderDone = true;
        if (got > 0) rewound = false;
        else if (rewound) s->loopFailed = true;
        std::lock_guard<std::mutex> g(g_mix.lock);
        size_t pos = (v->readPos + v->fill) % v->capFrames;
        for (size_t f = 0; f < got; f++) {
            memcpy(&v->data[pos * v->channels], &s->scratch[f * v->channels], v->channels * sizeof(float));
            pos = (pos + 1) % v->capFrames;
        }
        v->fill += got;
        room -= got;
    }
    // The end: everything decoded has been played.
    if (s->decoderDone && (!music.looping || s->loopFailed)) {
        bool drained;
        {
            std::lock_guard<std::mutex> g(g_mix.lock);
            drained = v->fill == 0 && !v->haveA;
        }
        if (drained) music_stop(music);
    }
}

void StopMusicStream(Music music) { music_stop(music); }

void PauseMusicStream(Music music) { PauseAudioStream(music.stream); }

void ResumeMusicStream(Music music) { ResumeAudioStream(music.stream); }

void SeekMusicStream(Music music, float position) {
    AudMusic *s = music_state(music);
    if (!s) return;
    double at = std::isfinite(position) && position > 0 ? (double)position * music.stream.sampleRate : 0.0;
    uint64_t frame = (uint64_t)std::min(at, (double)music.frameCount);
    {
        std::lock_guard<std::mutex> g(g_mix.lock);
        rAudioBuffer *v = music.stream.buffer;
        voice_rewind_locked(v);
        v->played = frame;
    }
    s->decoderDone = frame >= music.frameCount || !aud_seek(s->dec, frame);
    s->loopFailed = false;
    if (s->decoderDone && frame < music.frameCount)
        aud_log(AUD_LOG_WARNING, "STREAM: could not seek to %.3f s", (double)position);
}

void SetMusicVolume(Music music, float volume) { SetAudioStreamVolume(music.stream, volume); }
void SetMusicPitch(Music music, float pitch) { SetAudioStreamPitch(music.stream, pitch); }
void SetMusicPan(Music music, float pan) { SetAudioStreamPan(music.stream, pan); }

float GetMusicTimeLength(Music music) {
    if (!music_state(music) || music.stream.sampleRate == 0) return 0.0f;
    return (float)((double)music.frameCount / music.stream.sampleRate);
}

float GetMusicTimePlayed(Music music) {
    if (!music_state(music) || music.stream.sampleRate == 0 || music.frameCount == 0) return 0.0f;
    uint64_t played;
    {
        std::lock_guard<std::mutex> g(g_mix.lock);
        played = music.stream.buffer->played;
    }
    // Looping plays on past the end; the position is within the clip.
    played = music.looping ? played % music.frameCount : std::min<uint64_t>(played, music.frameCount);
    return (float)((double)played / music.stream.sampleRate);
}
