// audio_internal.h - what the audio files share among themselves and with their tests: decoders, logging, the mixer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Log levels, numbered as the layer's TraceLog levels are.
enum { AUD_LOG_INFO = 3, AUD_LOG_WARNING = 4, AUD_LOG_ERROR = 5 };

// Writes one message. Without a sink, warnings and errors go to standard error and the rest is dropped.
void aud_log(int level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Routes every later message to sink (null restores the default). Not thread-safe: set it at start-up.
void aud_set_log_sink(void (*sink)(int level, const char *text));

// Clip formats, numbered as Music.ctxType is.
enum { AUD_FMT_NONE = 0, AUD_FMT_WAV = 1, AUD_FMT_OGG = 2, AUD_FMT_MP3 = 4 };

// The format named by a file type or file name's extension (".wav", ".OGG", "a/b.mp3"): AUD_FMT_NONE when
// it is none of ours.
int aud_format_of(const char *fileTypeOrName);

struct AudDecoder;

struct AudInfo {
    unsigned rate = 0;       // frames per second
    unsigned channels = 0;   // 1 or 2: the channels aud_read delivers
    uint64_t frames = 0;     // frames in the clip, as its headers state (the decoder may end sooner)
    unsigned sourceBits = 0; // bits per sample as stored (WAV); 0 for compressed formats
};

// Opens a decoder over bytes (taken over; it lives as long as the decoder). Returns null, after logging
// why, when the data is not a clip of that format with at least one frame. Never reads outside bytes.
AudDecoder *aud_open(int format, std::vector<unsigned char> &&bytes, AudInfo *info);
// Decodes up to frames frames as interleaved floats (channels from AudInfo) into out. Returns the frames
// written; fewer than asked only at the end of the clip or at damage that ends decoding.
size_t aud_read(AudDecoder *d, float *out, size_t frames);
// Moves to a frame counted from the start of the clip. False when the decoder cannot go there.
bool aud_seek(AudDecoder *d, uint64_t frame);
// Frees the decoder and its bytes. Null is fine.
void aud_close(AudDecoder *d);

// The mixer's output rate and channel count.
constexpr int AUD_DEVICE_RATE = 48000;
constexpr int AUD_DEVICE_CHANNELS = 2;

// Mixes frames frames of every playing voice into out (interleaved stereo floats), as the device's thread
// does. Tests call it directly while the device is closed.
void aud_mix(float *out, int frames);
