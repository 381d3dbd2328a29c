// audio_decode.cpp - clip decoders over bytes in memory: our own WAV reader, Ogg Vorbis, MP3.
#include "audio_internal.h"

#include <sys/types.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include <mpg123.h>

#define STB_VORBIS_HEADER_ONLY
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb/stb_vorbis.h>

// ---- Logging ----

static void (*g_aud_sink)(int, const char *) = nullptr;

void aud_set_log_sink(void (*sink)(int level, const char *text)) { g_aud_sink = sink; }

// The message is built in a fixed buffer, where vsnprintf cuts it to 511 characters and still
// terminates it. The sink receives a pointer to that stack buffer, so a sink that keeps the text
// must copy it.
void aud_log(int level, const char *fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (g_aud_sink) {
        g_aud_sink(level, text);
    } else if (level >= AUD_LOG_WARNING) {
        fprintf(stderr, "%s: %s\n", level >= AUD_LOG_ERROR ? "ERROR" : "WARNING", text);
    }
}

// ---- Formats ----

int aud_format_of(const char *s) {
    if (!s) return AUD_FMT_NONE;
    const char *dot = strrchr(s, '.');
    const char *slash = strrchr(s, '/');
    // A dot before the last slash belongs to a folder name: "my.wav/clip" has no extension and
    // gives AUD_FMT_NONE.
    if (!dot || (slash && slash > dot)) return AUD_FMT_NONE;
    struct Ext { const char *ext; int fmt; };
    // The entries hold the dot because the comparison starts at it, and case is ignored, so
    // "a/b.MP3" matches ".mp3".
    static constexpr Ext exts[] = {{".wav", AUD_FMT_WAV}, {".ogg", AUD_FMT_OGG}, {".mp3", AUD_FMT_MP3}};
    for (const Ext &e : exts)
        if (strcasecmp(dot, e.ext) == 0) return e.fmt;
    return AUD_FMT_NONE;
}

// Clips outside these rates are taken for damaged headers.
static constexpr unsigned kMinRate = 1000, kMaxRate = 384000;

// Both bounds are inclusive, and the comparison is signed so that a negative rate from a decoder
// is refused instead of turning into a huge unsigned one.
static bool rate_ok(long rate) { return rate >= (long)kMinRate && rate <= (long)kMaxRate; }

// ---- WAV ----

enum { WAV_PCM = 1, WAV_FLOAT = 3, WAV_EXTENSIBLE = 0xFFFE };

// Filled by wav_parse, then moved along by wav_read and aud_seek. Both keep pos at or below
// frames, which the subtraction in wav_read depends on.
struct WavState {
    size_t dataOffset = 0;   // first byte of the first frame
    uint64_t frames = 0;
    uint64_t pos = 0;        // next frame to read
    unsigned channels = 0, bits = 0, blockAlign = 0;
    bool isFloat = false;
};

// Little-endian reads made byte by byte, so they work at any alignment and on any host byte order.
// The caller must have checked that the bytes are there.
static uint32_t rd16(const unsigned char *p) { return p[0] | (p[1] << 8); }
// The top byte is made unsigned before its shift, because a value of 0x80 or more shifted by 24
// does not fit a signed int.
static uint32_t rd32(const unsigned char *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }

// Walks the RIFF chunks against the real size of the data: a chunk that claims more bytes than remain is
// a truncated file and is refused rather than read short.
static bool wav_parse(const unsigned char *p, size_t n, WavState *w, AudInfo *info) {
    // The 12-byte minimum also keeps n - pos in the loop below from wrapping, since pos starts at
    // 12. The size stored in the RIFF header is not consulted.
    if (n < 12 || memcmp(p, "RIFF", 4) != 0 || memcmp(p + 8, "WAVE", 4) != 0) {
        aud_log(AUD_LOG_WARNING, "WAVE: not a RIFF WAVE file");
        return false;
    }
    bool haveFmt = false, haveData = false;
    unsigned tag = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0, dataSize = 0;
    size_t pos = 12;
    // The two chunks may come in either order, and the walk stops once both are found, so damage
    // after the second goes unnoticed. Fewer than 8 bytes cannot hold a chunk header and are
    // ignored.
    while (!(haveFmt && haveData) && n - pos >= 8) {
        const unsigned char *h = p + pos;
        uint32_t size = rd32(h + 4);
        size_t avail = n - pos - 8;
        if (size > avail) {
            aud_log(AUD_LOG_WARNING, "WAVE: the \"%.4s\" chunk runs past the end of the file (truncated file)",
                    (const char *)h);
            return false;
        }
        const unsigned char *body = h + 8;
        if (memcmp(h, "fmt ", 4) == 0 && !haveFmt) {
            // The fields read below reach body + 15, so 16 bytes is the least that may be read.
            if (size < 16) {
                aud_log(AUD_LOG_WARNING, "WAVE: format chunk too short");
                return false;
            }
            tag = rd16(body);
            channels = rd16(body + 2);
            rate = rd32(body + 4);
            blockAlign = rd16(body + 12);
            bits = rd16(body + 14);
            if (tag == WAV_EXTENSIBLE) {
                // The sub-format's first two bytes are the plain format tag.
                if (size < 40 || rd16(body + 16) < 22) {
                    aud_log(AUD_LOG_WARNING, "WAVE: extensible format chunk too short");
                    return false;
                }
                // Offset 24 is past the 16 plain bytes, the extension's own length (2), the valid
                // bits (2) and the channel mask (4). From here on an extensible PCM clip is
                // treated exactly like a plain one.
                tag = rd16(body + 24);
            }
            haveFmt = true;
        } else if (memcmp(h, "data", 4) == 0 && !haveData) {
            // The whole chunk was checked above to lie inside the file, so every frame counted
            // from dataSize can later be read without another bounds check.
            w->dataOffset = (size_t)(body - p);
            dataSize = size;
            haveData = true;
        }
        // size <= avail, so this stays within n + 1.
        pos += 8 + (size_t)size + (size & 1);
        // An odd-sized chunk is followed by a pad byte that may be absent at the end of the file.
        // Then pos is n + 1, and n - pos in the loop test would wrap to a huge number.
        if (pos > n) pos = n;
    }
    if (!haveFmt || !haveData) {
        aud_log(AUD_LOG_WARNING, "WAVE: no %s chunk", haveFmt ? "data" : "format");
        return false;
    }
    // These are the layouts wav_sample can unpack; a format added here needs a case there, because
    // its default branch takes the sample to be 32 bits wide.
    bool pcmOk = tag == WAV_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    bool floatOk = tag == WAV_FLOAT && bits == 32;
    if (!pcmOk && !floatOk) {
        aud_log(AUD_LOG_WARNING, "WAVE: unsupported sample format (tag %u, %u bits)", tag, bits);
        return false;
    }
    if (channels < 1 || channels > 2) {
        aud_log(AUD_LOG_WARNING, "WAVE: %u channels (only mono and stereo are played)", channels);
        return false;
    }
    // A stereo 24-bit clip must say 2 * 24 / 8 = 6. The equality keeps wav_read's sample steps in
    // line with its frame starts, and makes blockAlign nonzero for the division below.
    if (blockAlign != channels * bits / 8 || !rate_ok(rate)) {
        aud_log(AUD_LOG_WARNING, "WAVE: inconsistent format chunk");
        return false;
    }
    // A partial last frame is dropped: 10 data bytes at 4 bytes a frame make 2 frames.
    w->frames = dataSize / blockAlign;
    if (w->frames == 0) {
        aud_log(AUD_LOG_WARNING, "WAVE: no audio frames");
        return false;
    }
    w->channels = channels;
    w->bits = bits;
    w->blockAlign = blockAlign;
    w->isFloat = floatOk;
    info->rate = rate;
    info->channels = channels;
    info->frames = w->frames;
    info->sourceBits = bits;
    return true;
}

// Scales one stored sample so that the lowest integer value becomes -1 and the highest falls just
// short of 1.
static float wav_sample(const WavState &w, const unsigned char *s) {
    switch (w.bits) {
    // 8-bit WAV samples are unsigned with silence at 128: 0 gives -1.0 and 255 gives 127/128.
    case 8: return ((int)s[0] - 128) / 128.0f;
    case 16: return (int16_t)rd16(s) / 32768.0f;
    case 24: {
        // The three bytes go into the top of a 32-bit word and are shifted back down so that the
        // sign is carried along: FF FF FF becomes 0xFFFFFF00 and then -1.
        int32_t v = (int32_t)((uint32_t)s[0] << 8 | (uint32_t)s[1] << 16 | (uint32_t)s[2] << 24) >> 8;
        return v / 8388608.0f;
    }
    default:
        if (w.isFloat) {
            float f;
            memcpy(&f, s, 4);
            // A NaN or infinity in the file becomes silence rather than reaching the mix. Finite
            // values beyond -1 to 1 are passed on unclipped.
            return std::isfinite(f) ? f : 0.0f;
        }
        return (float)((int32_t)rd32(s) / 2147483648.0);
    }
}

// Converts straight from the clip's bytes, starting at dataOffset + pos * blockAlign. The file
// already interleaves its channels, so samples are written in the order they are read. At the end
// of the clip it returns 0.
static size_t wav_read(WavState &w, const unsigned char *bytes, float *out, size_t frames) {
    uint64_t left = w.frames - w.pos;
    if (frames > left) frames = (size_t)left;
    const unsigned char *p = bytes + w.dataOffset + w.pos * w.blockAlign;
    unsigned step = w.bits / 8;
    for (size_t i = 0; i < frames; i++)
        for (unsigned c = 0; c < w.channels; c++, p += step) *out++ = wav_sample(w, p);
    w.pos += frames;
    return frames;
}

// ---- Ogg Vorbis ----

struct OggState {
    // The decoder object itself sits inside arena, so it must be closed before the arena is freed;
    // aud_close does so before its delete.
    stb_vorbis *v = nullptr;
    std::unique_ptr<char, decltype(&free)> arena{nullptr, free};  // all of the decoder's memory
};

// Reassembles the first two packets of the stream that the first page belongs to (identification and
// comment headers). False when the pages end first or are malformed.
static bool ogg_first_packets(const std::vector<unsigned char> &b, std::vector<unsigned char> pkts[2]) {
    size_t pos = 0;
    int have = 0;
    uint32_t serial = 0;
    bool first = true;
    while (have < 2) {
        // A page starts with 27 fixed bytes, the last of which counts the segment lengths that
        // follow. The subtraction cannot wrap, because pos only moves to page ends already checked
        // against the size.
        if (b.size() - pos < 27 || memcmp(&b[pos], "OggS", 4) != 0) return false;
        size_t nseg = b[pos + 26];
        if (b.size() - pos - 27 < nseg) return false;
        const unsigned char *lacing = &b[pos + 27];
        size_t body = pos + 27 + nseg, total = 0;
        for (size_t i = 0; i < nseg; i++) total += lacing[i];
        if (b.size() - body < total) return false;
        uint32_t pageSerial = rd32(&b[pos + 14]);
        // The first page's serial number picks the stream to follow. Pages of other streams mixed
        // in between are stepped over by their size.
        if (first) serial = pageSerial;
        first = false;
        if (pageSerial == serial) {
            size_t at = body;
            for (size_t i = 0; i < nseg && have < 2; i++) {
                pkts[have].insert(pkts[have].end(), &b[at], &b[at] + lacing[i]);
                at += lacing[i];
                // A length of 255 means the packet goes on, even into the next page, and a shorter
                // one ends it. A 300-byte packet is stored as 255 and 45, one of exactly 255 bytes
                // as 255 and 0.
                if (lacing[i] < 255) have++;
            }
        }
        // Each page moves pos by at least 27 bytes, so the loop ends even on data that never
        // completes two packets.
        pos = body + total;
    }
    return true;
}

// The Vorbis comment header, checked before the decoder sees it: the decoder sizes its copies of the
// vendor text and of each comment from 32-bit lengths in the stream without checking them against the
// packet, and writes past its memory when a length is near 2^31.
static bool ogg_comments_sane(const std::vector<unsigned char> &bytes) {
    std::vector<unsigned char> pkts[2];
    if (!ogg_first_packets(bytes, pkts)) return false;
    const std::vector<unsigned char> &c = pkts[1];
    // The shortest packet accepted has the type byte, the six letters and the vendor text's 4-byte
    // length, 11 bytes in all.
    if (c.size() < 7 + 4 || c[0] != 3 || memcmp(&c[1], "vorbis", 6) != 0) return false;
    size_t pos = 7;
    auto take = [&](uint32_t *v) {
        if (c.size() - pos < 4) return false;
        *v = rd32(&c[pos]);
        pos += 4;
        return true;
    };
    uint32_t len = 0, count = 0;
    // Each length is compared with what remains before it is added, so pos stays within the packet
    // and the next subtraction cannot wrap.
    if (!take(&len) || len > c.size() - pos) return false;
    pos += len;
    // Each comment takes at least its own 4-byte length, so 100 remaining bytes can hold no more
    // than 25 comments.
    if (!take(&count) || count > (c.size() - pos) / 4) return false;
    for (uint32_t i = 0; i < count; i++) {
        if (!take(&len) || len > c.size() - pos) return false;
        pos += len;
    }
    return true;
}

// The decoder works inside an arena of ours rather than on the heap: some of its error paths return
// without freeing their working memory, and an arena is freed whole whatever happened inside.
static bool ogg_open(const std::vector<unsigned char> &bytes, OggState *o, AudInfo *info) {
    int err = 0;
    if (!ogg_comments_sane(bytes)) {
        aud_log(AUD_LOG_WARNING, "OGG: damaged stream headers");
        return false;
    }
    // The arena starts at 256 KiB and doubles up to 8 MiB, six tries at most. Each try frees the
    // last arena and opens the stream afresh; only the decoder's out-of-memory error leads to
    // another.
    for (size_t size = 256 << 10; size <= (8u << 20); size *= 2) {
        // Left uninitialised: the decoder writes what it reads, as it does with the heap.
        o->arena.reset((char *)malloc(size));
        if (!o->arena) break;
        stb_vorbis_alloc alloc{o->arena.get(), (int)size};
        // The decoder reads from bytes in place, so the vector must outlive it unchanged.
        // aud_open's size limit keeps the cast to int in range.
        o->v = stb_vorbis_open_memory(bytes.data(), (int)bytes.size(), &err, &alloc);
        if (o->v || err != VORBIS_outofmem) break;
    }
    if (!o->v) {
        o->arena.reset();
        aud_log(AUD_LOG_WARNING, "OGG: not an Ogg Vorbis stream (decoder error %d)", err);
        return false;
    }
    stb_vorbis_info vi = stb_vorbis_get_info(o->v);
    unsigned frames = stb_vorbis_stream_length_in_samples(o->v);
    // A length of 0 also stands for one the decoder could not find out. Returning false here
    // leaves the decoder open, and aud_open then closes it through aud_close.
    if (vi.channels < 1 || !rate_ok(vi.sample_rate) || frames == 0) {
        aud_log(AUD_LOG_WARNING, "OGG: damaged stream headers");
        return false;
    }
    // A stream with more channels is played from its first two.
    info->channels = vi.channels >= 2 ? 2 : 1;
    info->rate = vi.sample_rate;
    info->frames = frames;
    return true;
}

static size_t ogg_read(OggState &o, unsigned channels, float *out, size_t frames) {
    size_t done = 0;
    while (done < frames) {
        size_t want = frames - done;
        // Keeps the float count passed below well inside an int: 65536 stereo frames are 131072
        // floats.
        if (want > 65536) want = 65536;
        int got = stb_vorbis_get_samples_float_interleaved(o.v, (int)channels, out + done * channels,
                                                           (int)(want * channels));
        // The decoder takes its limit in floats but answers in frames per channel, so got is added
        // to done as it is.
        if (got <= 0) break;
        done += (size_t)got;
    }
    return done;
}

// ---- MP3 ----

struct Mp3State {
    // mpg123 keeps this struct's address as its reader handle, so the struct must not move while
    // mh is open. data is borrowed from the AudDecoder's bytes.
    mpg123_handle *mh = nullptr;
    const unsigned char *data = nullptr;
    size_t size = 0, pos = 0;
    long rate = 0;
    int channels = 0;
};

static mpg123_ssize_t mp3_read_cb(void *h, void *buf, size_t len) {
    Mp3State *m = (Mp3State *)h;
    size_t left = m->size - m->pos;
    // A short count near the end, and then 0, is how mpg123 learns that the data is over.
    if (len > left) len = left;
    memcpy(buf, m->data + m->pos, len);
    m->pos += len;
    return (mpg123_ssize_t)len;
}

static off_t mp3_seek_cb(void *h, off_t off, int whence) {
    Mp3State *m = (Mp3State *)h;
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? (off_t)m->pos : (off_t)m->size;
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
    // Tested before adding, so the position never leaves the data. With 100 bytes and pos at 40,
    // SEEK_CUR takes offsets from -40 to 60; landing exactly on the end is allowed.
    if (off < -base || off > (off_t)m->size - base) return -1;
    m->pos = (size_t)(base + off);
    return (off_t)m->pos;
}

static bool mp3_open(const std::vector<unsigned char> &bytes, Mp3State *m, AudInfo *info) {
    static std::once_flag once;
    // Clips may be opened from several threads, and the library's set-up must run once before the
    // first mpg123_new.
    std::call_once(once, [] { mpg123_init(); });
    int err = MPG123_OK;
    m->mh = mpg123_new(nullptr, &err);
    if (!m->mh) {
        aud_log(AUD_LOG_WARNING, "MP3: decoder could not start: %s", mpg123_plain_strerror(err));
        return false;
    }
    m->data = bytes.data();
    m->size = bytes.size();
    // Stops mpg123 from printing its own messages; failures are reported through aud_log instead.
    mpg123_param(m->mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    // Float output at whatever rate and channel count the stream has.
    mpg123_format_none(m->mh);
    const long *rates = nullptr;
    size_t nrates = 0;
    mpg123_rates(&rates, &nrates);
    for (size_t i = 0; i < nrates; i++)
        mpg123_format(m->mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    int enc = 0;
    // The callbacks must be in place before the handle is opened, since m is what they will be
    // given. Asking for the format makes mpg123 look for the first frame, which is where data of
    // another kind fails.
    if (mpg123_replace_reader_handle(m->mh, mp3_read_cb, mp3_seek_cb, nullptr) != MPG123_OK ||
        mpg123_open_handle(m->mh, m) != MPG123_OK ||
        mpg123_getformat(m->mh, &m->rate, &m->channels, &enc) != MPG123_OK) {
        aud_log(AUD_LOG_WARNING, "MP3: not an MPEG audio stream");
        return false;
    }
    if (enc != MPG123_ENC_FLOAT_32 || m->channels < 1 || m->channels > 2 || !rate_ok(m->rate)) {
        aud_log(AUD_LOG_WARNING, "MP3: unsupported stream format");
        return false;
    }
    // Keep the first frame's format: a stream that changes it later ends there.
    mpg123_format_none(m->mh);
    mpg123_format(m->mh, m->rate, m->channels, MPG123_ENC_FLOAT_32);
    // Scanning counts the real frames instead of trusting a header's estimate.
    off_t len = mpg123_scan(m->mh) == MPG123_OK ? mpg123_length(m->mh) : -1;
    // Catches a failed scan, a length mpg123 cannot tell and a stream without samples.
    if (len <= 0) {
        aud_log(AUD_LOG_WARNING, "MP3: no audio frames");
        return false;
    }
    info->rate = (unsigned)m->rate;
    info->channels = (unsigned)m->channels;
    info->frames = (uint64_t)len;
    return true;
}

static size_t mp3_read(Mp3State &m, float *out, size_t frames) {
    size_t frameBytes = (size_t)m.channels * sizeof(float);
    unsigned char *dst = (unsigned char *)out;
    size_t want = frames * frameBytes, have = 0;
    while (have < want) {
        size_t done = 0;
        int rc = mpg123_read(m.mh, dst + have, want - have, &done);
        // Counted before rc is examined, because a call that reports the end or a new format may
        // have delivered bytes too.
        have += done;
        // The report alone does not end the clip. If rate, channels and encoding are still those
        // mp3_open stored, reading goes on; otherwise it stops, because out is laid out for the
        // first format.
        if (rc == MPG123_NEW_FORMAT) {
            long rate;
            int ch, enc;
            if (mpg123_getformat(m.mh, &rate, &ch, &enc) != MPG123_OK || rate != m.rate || ch != m.channels ||
                enc != MPG123_ENC_FLOAT_32)
                break;
            continue;
        }
        // A call that succeeds without delivering anything would otherwise repeat forever.
        if (rc != MPG123_OK || done == 0) break;
    }
    // Whole frames only: a partial frame at a damaged end is dropped.
    return have / frameBytes;
}

// ---- The decoder ----

struct AudDecoder {
    // Selects which of the three states below is in use. The others keep their null defaults,
    // which tells aud_close what there is to close.
    int format = AUD_FMT_NONE;
    // Moved in before a decoder opens and left alone afterwards, because the Ogg and MP3 decoders
    // hold pointers into it.
    std::vector<unsigned char> bytes;
    AudInfo info;
    WavState wav;
    OggState ogg;
    Mp3State mp3;
};

void aud_close(AudDecoder *d) {
    if (!d) return;
    // Each handle is tested on its own, so a decoder that failed halfway through aud_open can be
    // closed here as well.
    if (d->ogg.v) stb_vorbis_close(d->ogg.v);
    if (d->mp3.mh) {
        mpg123_close(d->mp3.mh);
        mpg123_delete(d->mp3.mh);
    }
    delete d;
}

// The caller's bytes are taken even when opening fails, and *info is written only on success.
AudDecoder *aud_open(int format, std::vector<unsigned char> &&bytes, AudInfo *info) {
    AudDecoder *d = new AudDecoder;
    d->format = format;
    d->bytes = std::move(bytes);
    bool ok = false;
    if (d->bytes.empty() || d->bytes.size() > 0x7fffffff) {
        aud_log(AUD_LOG_WARNING, "AUDIO: clip data is empty or too large");
    } else if (format == AUD_FMT_WAV) {
        ok = wav_parse(d->bytes.data(), d->bytes.size(), &d->wav, &d->info);
    } else if (format == AUD_FMT_OGG) {
        ok = ogg_open(d->bytes, &d->ogg, &d->info);
    } else if (format == AUD_FMT_MP3) {
        ok = mp3_open(d->bytes, &d->mp3, &d->info);
    } else {
        aud_log(AUD_LOG_WARNING, "AUDIO: file format not supported (WAV, OGG and MP3 are)");
    }
    if (!ok) {
        aud_close(d);
        return nullptr;
    }
    *info = d->info;
    return d;
}

// Continues from where the last read or seek left off. out needs room for frames times the channel
// count in AudInfo.
size_t aud_read(AudDecoder *d, float *out, size_t frames) {
    switch (d->format) {
    case AUD_FMT_WAV: return wav_read(d->wav, d->bytes.data(), out, frames);
    case AUD_FMT_OGG: return ogg_read(d->ogg, d->info.channels, out, frames);
    case AUD_FMT_MP3: return mp3_read(d->mp3, out, frames);
    }
    return 0;
}

bool aud_seek(AudDecoder *d, uint64_t frame) {
    switch (d->format) {
    case AUD_FMT_WAV:
        // A frame past the end is moved to the end and still counts as success; the next read then
        // returns 0.
        d->wav.pos = frame < d->wav.frames ? frame : d->wav.frames;
        return true;
    case AUD_FMT_OGG:
        if (frame == 0) return stb_vorbis_seek_start(d->ogg.v) != 0;
        // The decoder takes a 32-bit sample number, so a larger frame is refused before the cast
        // could wrap it: 2^32 would become 0.
        return frame <= 0xffffffffu && stb_vorbis_seek(d->ogg.v, (unsigned)frame) != 0;
    case AUD_FMT_MP3:
        return mpg123_seek(d->mp3.mh, (off_t)frame, SEEK_SET) >= 0;
    }
    return false;
}
