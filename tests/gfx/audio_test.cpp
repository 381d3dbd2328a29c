// audio_test.cpp - the audio layer: WAV/OGG/MP3 decoding and refusal of damaged files, the mixer's pan,
// volume and pitch, music streaming, stream processors under a racing audio thread, SDL's disk output.
#include "raylib_audio.h"
#include "audio_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" size_t audio_c_layout(int which);

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kData = VEK_AUDIO_FIXTURES;

void put16(Bytes &b, unsigned v) {
    b.push_back(v & 0xff);
    b.push_back((v >> 8) & 0xff);
}
void put32(Bytes &b, uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}
void put_id(Bytes &b, const char *id) { b.insert(b.end(), id, id + 4); }

struct WavSpec {
    unsigned tag = 1, channels = 1, rate = 48000, bits = 16;
    bool extensible = false;
    bool listFirst = false;  // an odd-sized LIST chunk (with its pad byte) before "fmt "
};

// A RIFF WAVE file around raw sample bytes.
Bytes make_wav(const WavSpec &s, const Bytes &samples) {
    Bytes b;
    put_id(b, "RIFF");
    put32(b, 0);  // patched below
    put_id(b, "WAVE");
    if (s.listFirst) {
        put_id(b, "LIST");
        put32(b, 3);
        b.insert(b.end(), {'a', 'b', 'c', 0});
    }
    put_id(b, "fmt ");
    put32(b, s.extensible ? 40 : 16);
    put16(b, s.extensible ? 0xFFFE : s.tag);
    put16(b, s.channels);
    put32(b, s.rate);
    put32(b, s.rate * s.channels * s.bits / 8);
    put16(b, s.channels * s.bits / 8);
    put16(b, s.bits);
    if (s.extensible) {
        put16(b, 22);
        put16(b, s.bits);
        put32(b, 0);
        put16(b, s.tag);  // the sub-format GUID's first two bytes
        b.insert(b.end(), {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71});
    }
    put_id(b, "data");
    put32(b, (uint32_t)samples.size());
    b.insert(b.end(), samples.begin(), samples.end());
    uint32_t riff = (uint32_t)b.size() - 8;
    memcpy(&b[4], &riff, 4);
    return b;
}

Bytes s16_bytes(const std::vector<int> &v) {
    Bytes b;
    for (int x : v) put16(b, (unsigned)(x & 0xffff));
    return b;
}

Bytes read_fixture(const std::string &name) {
    std::ifstream f(kData + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

bool wave_is_zero(const Wave &w) {
    return w.frameCount == 0 && w.sampleRate == 0 && w.sampleSize == 0 && w.channels == 0 && w.data == nullptr;
}

bool music_is_zero(const Music &m) {
    return m.stream.buffer == nullptr && m.stream.processor == nullptr && m.stream.sampleRate == 0 &&
           m.stream.sampleSize == 0 && m.stream.channels == 0 && m.frameCount == 0 && !m.looping &&
           m.ctxType == 0 && m.ctxData == nullptr;
}

Music music_from(const char *type, const Bytes &b) { return LoadMusicStreamFromMemory(type, b.data(), (int)b.size()); }
Wave wave_from(const char *type, const Bytes &b) { return LoadWaveFromMemory(type, b.data(), (int)b.size()); }

// Sign changes of one channel: a sine of f Hz over t seconds changes sign about 2 f t times.
int sign_changes(const float *s, size_t frames, unsigned channels, unsigned ch) {
    int n = 0;
    for (size_t i = 1; i < frames; i++)
        if ((s[(i - 1) * channels + ch] < 0) != (s[i * channels + ch] < 0)) n++;
    return n;
}

std::vector<float> mix(int frames) {
    std::vector<float> out((size_t)frames * 2);
    aud_mix(out.data(), frames);
    return out;
}

TEST(AudioHeader, CAndCppAgreeOnTheLayout) {
    EXPECT_EQ(audio_c_layout(0), sizeof(Wave));
    EXPECT_EQ(audio_c_layout(1), sizeof(AudioStream));
    EXPECT_EQ(audio_c_layout(2), sizeof(Sound));
    EXPECT_EQ(audio_c_layout(3), sizeof(Music));
    EXPECT_EQ(audio_c_layout(4), offsetof(Music, looping));
    EXPECT_EQ(audio_c_layout(5), offsetof(Music, ctxData));
}

// ---- WAV reading ----

TEST(AudioWav, ReadsEverySampleFormat) {
    // Each row stores two frames; expected floats by the format's scale: 8-bit (x - 128) / 128,
    // 16-bit x / 32768, 24-bit x / 2^23, 32-bit x / 2^31, float as stored.
    float quarter = 0.25f;
    uint32_t qbits;
    memcpy(&qbits, &quarter, 4);
    struct Row {
        WavSpec spec;
        Bytes samples;
        std::vector<float> want;
        unsigned sampleSize;  // the Wave keeps 16 bits up to 16-bit sources, float beyond
    } rows[] = {
        {{1, 1, 48000, 8}, {0x40, 0xC0}, {-0.5f, 0.5f}, 16},
        {{1, 1, 22050, 16}, s16_bytes({16384, -32768}), {0.5f, -1.0f}, 16},
        {{1, 2, 44100, 16}, s16_bytes({8192, -8192, 0, 32767}), {0.25f, -0.25f, 0.0f, 32767 / 32768.0f}, 16},
        {{1, 1, 48000, 24}, {0x00, 0x00, 0xC0, 0x00, 0x00, 0x20}, {-0.5f, 0.25f}, 32},
        {{1, 1, 48000, 32}, {0, 0, 0, 0x40, 0, 0, 0, 0xE0}, {0.5f, -0.25f}, 32},
        {{3, 1, 48000, 32}, {(unsigned char)qbits, (unsigned char)(qbits >> 8), (unsigned char)(qbits >> 16),
                              (unsigned char)(qbits >> 24), 0, 0, 0, 0},
         {0.25f, 0.0f}, 32},
        {{1, 2, 48000, 16, true, true}, s16_bytes({16384, 0, 0, -16384}), {0.5f, 0, 0, -0.5f}, 16},
        {{3, 1, 48000, 32, true}, {0, 0, 0, 0, (unsigned char)qbits, (unsigned char)(qbits >> 8),
                                   (unsigned char)(qbits >> 16), (unsigned char)(qbits >> 24)},
         {0.0f, 0.25f}, 32},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("bits " + std::to_string(r.spec.bits) + " tag " + std::to_string(r.spec.tag) + " channels " +
                     std::to_string(r.spec.channels));
        Wave w = wave_from(".wav", make_wav(r.spec, r.samples));
        ASSERT_TRUE(IsWaveValid(w));
        EXPECT_EQ(w.frameCount, 2u);
        EXPECT_EQ(w.channels, r.spec.channels);
        EXPECT_EQ(w.sampleRate, r.spec.rate);
        EXPECT_EQ(w.sampleSize, r.sampleSize);
        float *s = LoadWaveSamples(w);
        ASSERT_NE(s, nullptr);
        for (size_t i = 0; i < r.want.size(); i++) EXPECT_NEAR(s[i], r.want[i], 1e-6) << "sample " << i;
        UnloadWaveSamples(s);
        UnloadWave(w);
    }
}

TEST(AudioWav, DamagedFilesLoadAsZeroedWaveAndMusic) {
    Bytes good = make_wav({}, s16_bytes({1000, 2000, 3000, 4000}));  // data starts at byte 44
    auto with = [&](size_t at, std::initializer_list<unsigned char> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + at);
        return b;
    };
    struct Row {
        const char *what;
        Bytes bytes;
    } rows[] = {
        {"cut inside the data chunk", Bytes(good.begin(), good.end() - 3)},
        {"cut inside the format chunk", Bytes(good.begin(), good.begin() + 30)},
        {"only the RIFF header", Bytes(good.begin(), good.begin() + 12)},
        {"empty", Bytes()},
        {"not RIFF", with(0, {'R', 'I', 'F', 'X'})},
        {"data size 0xFFFFFFFF", with(40, {0xff, 0xff, 0xff, 0xff})},
        {"format chunk size 0xFFFFFFF0", with(16, {0xf0, 0xff, 0xff, 0xff})},
        {"format chunk of 8 bytes", [&] {
             Bytes b = with(16, {8, 0, 0, 0});
             b.resize(44 - 8);  // drop the last 8 format bytes and the data chunk
             return b;
         }()},
        {"three channels", with(22, {3, 0})},
        {"no channels", with(22, {0, 0})},
        {"12-bit samples", with(34, {12, 0})},
        {"block size not channels x bytes", with(32, {4, 0})},
        {"compressed format tag", with(20, {2, 0})},
        {"sample rate 0", with(24, {0, 0, 0, 0})},
        {"no data chunk", Bytes(good.begin(), good.begin() + 36)},
        {"data chunk without a whole frame", [&] {
             Bytes b = with(40, {1, 0, 0, 0});
             b.resize(45);
             return b;
         }()},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        Wave w = wave_from(".wav", r.bytes);
        EXPECT_TRUE(wave_is_zero(w));
        EXPECT_FALSE(IsWaveValid(w));
        Music m = music_from(".wav", r.bytes);
        EXPECT_TRUE(music_is_zero(m));
        EXPECT_FALSE(IsMusicValid(m));
        Sound s = LoadSoundFromWave(w);
        EXPECT_FALSE(IsSoundValid(s));
    }
    // The untouched file loads, so the rows above fail for their damage alone.
    Wave w = wave_from(".wav", good);
    EXPECT_EQ(w.frameCount, 4u);
    UnloadWave(w);
}

TEST(AudioWav, UnknownTypesAndMissingFilesAreRefused) {
    Bytes good = make_wav({}, s16_bytes({1, 2}));
    EXPECT_TRUE(wave_is_zero(wave_from(".flac", good)));
    EXPECT_TRUE(wave_is_zero(wave_from("wav", good)));  // a file type starts with its dot
    EXPECT_TRUE(wave_is_zero(LoadWaveFromMemory(".wav", nullptr, 10)));
    EXPECT_TRUE(music_is_zero(LoadMusicStreamFromMemory(".wav", good.data(), 0)));
    EXPECT_TRUE(wave_is_zero(LoadWave((kData + "/no-such-file.wav").c_str())));
    EXPECT_TRUE(music_is_zero(LoadMusicStream((kData + "/no-such-file.ogg").c_str())));
    // Upper-case extensions count.
    Wave w = wave_from(".WAV", good);
    EXPECT_TRUE(IsWaveValid(w));
    UnloadWave(w);
}

// ---- Ogg Vorbis and MP3 ----

TEST(AudioDecode, OggAndMp3FixturesDecodeToTheirTones) {
    // The fixtures hold 0.5 s of 44100 Hz stereo: 440 Hz on the left, 880 Hz on the right, so about
    // 2 x 440 x 0.5 = 440 sign changes on the left and 880 on the right.
    for (const char *name : {"tone_l440_r880.ogg", "tone_l440_r880.mp3"}) {
        SCOPED_TRACE(name);
        Wave w = LoadWave((kData + "/" + name).c_str());
        ASSERT_TRUE(IsWaveValid(w));
        EXPECT_EQ(w.sampleRate, 44100u);
        EXPECT_EQ(w.channels, 2u);
        // Vorbis keeps the exact length; MP3 keeps it through the encoder's gapless header.
        EXPECT_EQ(w.frameCount, 22050u);
        float *s = LoadWaveSamples(w);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(sign_changes(s, w.frameCount, 2, 0), 440, 4);
        EXPECT_NEAR(sign_changes(s, w.frameCount, 2, 1), 880, 4);
        float peak = 0;
        for (size_t i = 0; i < (size_t)w.frameCount * 2; i++) peak = std::max(peak, std::fabs(s[i]));
        EXPECT_NEAR(peak, 0.5f, 0.05f);  // written at half amplitude; lossy coding moves peaks a little
        UnloadWaveSamples(s);
        UnloadWave(w);

        Music m = LoadMusicStream((kData + "/" + name).c_str());
        ASSERT_TRUE(IsMusicValid(m));
        EXPECT_EQ(m.ctxType, strstr(name, ".ogg") ? AUD_FMT_OGG : AUD_FMT_MP3);
        EXPECT_NEAR(GetMusicTimeLength(m), 0.5f, 1e-6);
        UnloadMusicStream(m);
    }
}

TEST(AudioDecode, DamagedOggAndMp3FailCleanly) {
    Bytes ogg = read_fixture("tone_l440_r880.ogg");
    Bytes mp3 = read_fixture("tone_l440_r880.mp3");
    ASSERT_GT(ogg.size(), 1000u);
    ASSERT_GT(mp3.size(), 1000u);
    // Vorbis identification header: page header (27 bytes) + 1 lacing byte, then packet type 1 and "vorbis".
    ASSERT_EQ(memcmp(&ogg[29], "vorbis", 6), 0);
    Bytes oggBadMagic = ogg;
    oggBadMagic[30] = 'X';
    Bytes oggCut(ogg.begin(), ogg.begin() + 58);  // the first page alone: no setup header follows
    Bytes zeros(4096, 0);
    Bytes noise(4096);
    uint32_t x = 12345;
    for (auto &c : noise) c = (unsigned char)((x = x * 1103515245 + 12345) >> 24);
    // An ID3 tag that claims more bytes than the file holds, then nothing.
    Bytes id3 = {'I', 'D', '3', 4, 0, 0, 0x7f, 0x7f, 0x7f, 0x7f};
    id3.resize(64, 0);
    // The comment header (packet type 3, "vorbis", then the vendor text's 32-bit length) with a length
    // near 2^31: the decoder would size its copy from it and write far past its memory.
    static const unsigned char kComment[] = {3, 'v', 'o', 'r', 'b', 'i', 's'};
    auto comment = std::search(ogg.begin(), ogg.end(), std::begin(kComment), std::end(kComment));
    ASSERT_NE(comment, ogg.end());
    size_t vendorLen = (size_t)(comment - ogg.begin()) + 7;
    Bytes oggHugeVendor = ogg;
    for (int i = 0; i < 4; i++) oggHugeVendor[vendorLen + i] = i == 3 ? 0x7f : 0xff;
    uint32_t vlen;
    memcpy(&vlen, &ogg[vendorLen], 4);
    Bytes oggHugeComment = ogg;  // the first comment's length, after the vendor text and the count
    for (int i = 0; i < 4; i++) oggHugeComment[vendorLen + 8 + vlen + i] = i == 3 ? 0x7f : 0xff;
    struct Row {
        const char *what, *type;
        Bytes bytes;
    } rows[] = {
        {"ogg whose vendor text claims 2^31 - 1 bytes", ".ogg", oggHugeVendor},
        {"ogg whose first comment claims 2^31 - 1 bytes", ".ogg", oggHugeComment},
        {"ogg with a broken identification header", ".ogg", oggBadMagic},
        {"ogg cut after its first page", ".ogg", oggCut},
        {"ogg of zeros", ".ogg", zeros},
        {"ogg of noise", ".ogg", noise},
        {"mp3 of zeros", ".mp3", zeros},
        // The encoder's first frame (313 bytes at 96 kbit/s and 44100 Hz) carries only the gapless header.
        {"mp3 cut inside its first frame", ".mp3", Bytes(mp3.begin(), mp3.begin() + 200)},
        {"mp3 of an ID3 tag alone", ".mp3", id3},
        {"mp3 data read as ogg", ".ogg", mp3},
        {"ogg data read as mp3", ".mp3", ogg},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(wave_is_zero(wave_from(r.type, r.bytes)));
        EXPECT_TRUE(music_is_zero(music_from(r.type, r.bytes)));
    }
}

TEST(AudioDecode, DamageInsideTheAudioNeverReadsOutOfBounds) {
    // Bytes overwritten in the middle of the coded audio: decoders may resync or stop early, so the result
    // may load; what must hold is that whatever loads is consistent and plays to its end (the sanitizer
    // build checks every access on the way).
    for (const char *name : {"tone_l440_r880.ogg", "tone_l440_r880.mp3"}) {
        Bytes b = read_fixture(name);
        const char *type = strrchr(name, '.');
        for (size_t at = b.size() / 3; at < b.size(); at += b.size() / 5) {
            SCOPED_TRACE(std::string(name) + " damaged at " + std::to_string(at));
            Bytes d = b;
            for (size_t i = at; i < std::min(d.size(), at + 200); i++) d[i] ^= 0x5A;
            Wave w = wave_from(type, d);
            EXPECT_EQ(IsWaveValid(w), !wave_is_zero(w));
            UnloadWave(w);
            Music m = music_from(type, d);
            if (IsMusicValid(m)) {
                m.looping = false;
                PlayMusicStream(m);
                for (int i = 0; i < 200 && IsMusicStreamPlaying(m); i++) {
                    UpdateMusicStream(m);
                    mix(1024);
                }
                EXPECT_FALSE(IsMusicStreamPlaying(m));  // 200 x 1024 frames is far more than the clip
            }
            UnloadMusicStream(m);
        }
    }
}

// ---- The mixer ----

// A mono 48000 Hz Sound of n frames of one 16-bit value.
Sound dc_sound(int value, int frames, unsigned rate = 48000) {
    Wave w = wave_from(".wav", make_wav({1, 1, rate, 16}, s16_bytes(std::vector<int>(frames, value))));
    Sound s = LoadSoundFromWave(w);
    UnloadWave(w);
    return s;
}

TEST(AudioMixer, PanAndVolumeSetEachChannelsLevel) {
    // Source 16384 / 32768 = 0.5. Left level = volume x sin(pi/2 x pan), right = volume x sin(pi/2 x (1 - pan)):
    // pan 0.5 gives 0.7071 on both; pan below 0.5 favours the right channel.
    const double h = std::sqrt(0.5);
    struct Row {
        float pan, volume;
        double left, right;
    } rows[] = {
        {0.5f, 1.0f, 0.5 * h, 0.5 * h},
        {0.0f, 1.0f, 0.0, 0.5},
        {1.0f, 1.0f, 0.5, 0.0},
        {0.25f, 2.0f, std::sin(M_PI / 8), std::sin(3 * M_PI / 8)},
        {0.75f, 0.5f, 0.25 * std::sin(3 * M_PI / 8), 0.25 * std::sin(M_PI / 8)},
        {-3.0f, 1.0f, 0.0, 0.5},  // pan is held to [0, 1]
        {7.0f, 1.0f, 0.5, 0.0},
        {0.5f, 0.0f, 0.0, 0.0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("pan " + std::to_string(r.pan) + " volume " + std::to_string(r.volume));
        Sound s = dc_sound(16384, 64);
        SetSoundPan(s, r.pan);
        SetSoundVolume(s, r.volume);
        PlaySound(s);
        std::vector<float> out = mix(32);
        for (int i = 0; i < 32; i++) {
            ASSERT_NEAR(out[2 * i], r.left, 1e-5);
            ASSERT_NEAR(out[2 * i + 1], r.right, 1e-5);
        }
        UnloadSound(s);
    }
}

TEST(AudioMixer, StereoSourcesKeepTheirChannelsAndMasterVolumeScalesAll) {
    Wave w = wave_from(".wav", make_wav({1, 2, 48000, 16}, s16_bytes({16384, -8192, 16384, -8192})));
    Sound s = LoadSoundFromWave(w);
    UnloadWave(w);
    SetMasterVolume(0.5f);
    EXPECT_EQ(GetMasterVolume(), 0.5f);
    PlaySound(s);
    std::vector<float> out = mix(2);
    // Left 0.5 and right -0.25, each x 0.7071 at the centre, x 0.5 master.
    EXPECT_NEAR(out[0], 0.5 * std::sqrt(0.5) * 0.5, 1e-6);
    EXPECT_NEAR(out[1], -0.25 * std::sqrt(0.5) * 0.5, 1e-6);
    SetMasterVolume(1.0f);
    UnloadSound(s);
}

TEST(AudioMixer, PitchAndSampleRateResampleLinearly) {
    // Source frame k holds (k + 1) x 64 / 32768 = (k + 1) / 512, k = 0..99. With pan 1 the left channel
    // carries the source at level sin(pi/2) = 1. A source frame lasts 48000 / (rate x pitch) output frames,
    // values in between are interpolated, and the last frame holds until its time is up.
    const int n = 100;
    std::vector<int> ramp;
    for (int k = 0; k < n; k++) ramp.push_back((k + 1) * 64);
    struct Row {
        unsigned rate;
        float pitch;
        double step;  // source frames per output frame
    } rows[] = {
        {48000, 1.0f, 1.0}, {48000, 2.0f, 2.0}, {48000, 0.5f, 0.5}, {24000, 1.0f, 0.5},
        {96000, 0.5f, 1.0}, {48000, 0.0f, 1.0},  // pitch 0 is ignored
        {48000, -2.0f, 1.0},                    // and so is a negative one
        {32000, 1.5f, 1.0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE("rate " + std::to_string(r.rate) + " pitch " + std::to_string(r.pitch));
        Wave w = wave_from(".wav", make_wav({1, 1, r.rate, 16}, s16_bytes(ramp)));
        Sound s = LoadSoundFromWave(w);
        UnloadWave(w);
        SetSoundPan(s, 1.0f);
        SetSoundPitch(s, r.pitch);
        PlaySound(s);
        std::vector<float> out = mix(4 * n);
        // Output i sits at source position p = i x step: frames floor(p) and floor(p) + 1 mixed by the fraction.
        int expectFrames = (int)std::ceil(n / r.step);
        for (int i = 0; i < expectFrames; i++) {
            double p = i * r.step;
            int k = (int)p;
            double f = p - k;
            double want = k + 1 < n ? ((k + 1) + f) / 512.0 : n / 512.0;
            ASSERT_NEAR(out[2 * i], want, 1e-5) << "output frame " << i;
            ASSERT_EQ(out[2 * i + 1], 0.0f);
        }
        for (int i = expectFrames; i < 4 * n; i++) ASSERT_EQ(out[2 * i], 0.0f) << "after the end, frame " << i;
        EXPECT_FALSE(IsSoundPlaying(s));
        // Played again, it starts from its first frame.
        PlaySound(s);
        EXPECT_NEAR(mix(1)[0], 1 / 512.0, 1e-6);
        UnloadSound(s);
    }
}

TEST(AudioMixer, PauseHoldsThePlaceAndStopRewinds) {
    std::vector<int> ramp;
    for (int k = 0; k < 64; k++) ramp.push_back((k + 1) * 64);
    Wave w = wave_from(".wav", make_wav({}, s16_bytes(ramp)));
    Sound s = LoadSoundFromWave(w);
    UnloadWave(w);
    SetSoundPan(s, 1.0f);
    PlaySound(s);
    mix(10);  // frames 0..9 played
    PauseSound(s);
    EXPECT_FALSE(IsSoundPlaying(s));
    EXPECT_EQ(mix(5)[0], 0.0f);
    ResumeSound(s);
    EXPECT_TRUE(IsSoundPlaying(s));
    EXPECT_NEAR(mix(1)[0], 11 / 512.0, 1e-6);  // frame 10
    StopSound(s);
    EXPECT_FALSE(IsSoundPlaying(s));
    ResumeSound(s);  // a stopped sound does not resume
    EXPECT_EQ(mix(1)[0], 0.0f);
    PlaySound(s);
    EXPECT_NEAR(mix(1)[0], 1 / 512.0, 1e-6);
    UnloadSound(s);
}

// ---- Processors ----

std::atomic<unsigned> g_seenFrames{0};
void proc_double(void *buf, unsigned frames) {
    float *f = (float *)buf;
    for (unsigned i = 0; i < 2 * frames; i++) f[i] *= 2.0f;
    g_seenFrames += frames;
}
void proc_negate_right(void *buf, unsigned frames) {
    float *f = (float *)buf;
    for (unsigned i = 0; i < frames; i++) f[2 * i + 1] = -f[2 * i + 1];
}
float g_mixedFirst = 0;
void proc_mixed_record(void *buf, unsigned frames) { g_mixedFirst = ((float *)buf)[0]; }

TEST(AudioProcessors, RunBeforeVolumeAndPanInOrderUntilDetached) {
    Sound s = dc_sound(16384, 4000);  // 0.5
    SetSoundVolume(s, 0.5f);
    SetSoundPan(s, 0.0f);  // right only
    PlaySound(s);
    g_seenFrames = 0;
    AttachAudioStreamProcessor(s.stream, proc_double);
    AttachAudioStreamProcessor(s.stream, proc_negate_right);
    AttachAudioMixedProcessor(proc_mixed_record);
    std::vector<float> out = mix(1000);
    // The processors see the source at full level (0.5 on both channels), double it, negate the right;
    // volume 0.5 and pan 0 (right level 1, left 0) follow: right = -1.0 x 0.5.
    EXPECT_EQ(g_seenFrames.load(), 1000u);
    EXPECT_NEAR(out[0], 0.0f, 1e-6);
    EXPECT_NEAR(out[1], -0.5f, 1e-6);
    EXPECT_NEAR(out[1999], -0.5f, 1e-6);
    EXPECT_NEAR(g_mixedFirst, 0.0f, 1e-6);  // the mixed processor sees the mix: left is silent
    DetachAudioStreamProcessor(s.stream, proc_double);
    out = mix(10);
    EXPECT_NEAR(out[1], -0.25f, 1e-6);
    DetachAudioStreamProcessor(s.stream, proc_negate_right);
    DetachAudioMixedProcessor(proc_mixed_record);
    out = mix(10);
    EXPECT_NEAR(out[1], 0.25f, 1e-6);
    EXPECT_EQ(g_seenFrames.load(), 1000u);
    UnloadSound(s);
}

// The stress test's processor works on a block that the main thread frees and replaces after detaching.
std::atomic<float *> g_block{nullptr};
constexpr int kBlock = 4096;
void proc_uses_block(void *buf, unsigned frames) {
    float *b = g_block.load();
    float *f = (float *)buf;
    // Touch the whole block, slowly enough to widen any window between detaching and freeing.
    for (int i = 0; i < kBlock; i++) b[i] = b[i] * 0.5f + f[(i % frames) * 2];
    f[0] += b[kBlock - 1] * 0.0f;
}
void proc_other(void *buf, unsigned frames) { ((float *)buf)[0] *= 1.0f; }

TEST(AudioProcessors, DetachWhileTheAudioThreadRunsNeverTouchesFreedState) {
    // A thread mixes without pause, as the device's thread does. The main thread attaches a processor,
    // detaches it, frees the block it works on and gives it a new one, many times, with another processor
    // coming and going beside it. Freed memory touched after Detach returns is caught by the sanitizer build.
    Sound s = dc_sound(8000, 48000);
    PlaySound(s);
    std::atomic<bool> stop{false};
    std::atomic<long> passes{0};
    std::thread mixer([&] {
        float out[256 * 2];
        while (!stop) {
            aud_mix(out, 256);
            passes++;
            // Keep the sound going.
            if (!IsSoundPlaying(s)) PlaySound(s);
        }
    });
    for (int round = 0; round < 400; round++) {
        g_block = (float *)calloc(kBlock, sizeof(float));
        AttachAudioStreamProcessor(s.stream, proc_uses_block);
        if (round % 3 == 0) AttachAudioStreamProcessor(s.stream, proc_other);
        long before = passes.load();
        while (passes.load() < before + 2) std::this_thread::yield();
        if (round % 2 == 0) DetachAudioStreamProcessor(s.stream, proc_other);
        DetachAudioStreamProcessor(s.stream, proc_uses_block);
        float *old = g_block.exchange(nullptr);
        free(old);
    }
    stop = true;
    mixer.join();
    EXPECT_GE(passes.load(), 800);
    DetachAudioStreamProcessor(s.stream, proc_other);
    UnloadSound(s);
}

// ---- Music ----

// A mono 48000 Hz WAV whose frame k holds (k % 4000 + 1) x 8 / 32768: a value that names its frame.
Bytes ramp_wav(int frames) {
    std::vector<int> v;
    for (int k = 0; k < frames; k++) v.push_back((k % 4000 + 1) * 8);
    return make_wav({}, s16_bytes(v));
}
float ramp_value(int k) { return (k % 4000 + 1) * 8 / 32768.0f; }

// Feeds and mixes a Music until it stops or budget frames are mixed; returns the left channel.
std::vector<float> play_music(Music m, int budget) {
    std::vector<float> left;
    while (IsMusicStreamPlaying(m) && (int)left.size() < budget) {
        UpdateMusicStream(m);
        std::vector<float> out = mix(256);
        for (int i = 0; i < 256; i++) left.push_back(out[2 * i]);
    }
    return left;
}

TEST(AudioMusic, PlaysToTheEndThenStopsAndRewinds) {
    Music m = music_from(".wav", ramp_wav(4800));
    ASSERT_TRUE(IsMusicValid(m));
    EXPECT_TRUE(m.looping);  // on by default
    EXPECT_EQ(m.frameCount, 4800u);
    EXPECT_NEAR(GetMusicTimeLength(m), 0.1f, 1e-6);  // 4800 / 48000
    m.looping = false;
    SetMusicPan(m, 1.0f);
    PlayMusicStream(m);
    std::vector<float> left = play_music(m, 48000);
    EXPECT_FALSE(IsMusicStreamPlaying(m));
    ASSERT_GE(left.size(), 4800u);
    for (int k = 0; k < 4800; k++) ASSERT_NEAR(left[k], ramp_value(k), 1e-6) << "frame " << k;
    for (size_t k = 4800; k < left.size(); k++) ASSERT_EQ(left[k], 0.0f);
    EXPECT_EQ(GetMusicTimePlayed(m), 0.0f);  // stopped at the end: back at the start
    PlayMusicStream(m);
    UpdateMusicStream(m);
    EXPECT_NEAR(mix(1)[0], ramp_value(0), 1e-6);
    UnloadMusicStream(m);
}

TEST(AudioMusic, SeekPauseAndTimePlayed) {
    Music m = music_from(".wav", ramp_wav(48000));
    m.looping = false;
    SetMusicPan(m, 1.0f);
    PlayMusicStream(m);
    UpdateMusicStream(m);
    mix(4800);
    EXPECT_NEAR(GetMusicTimePlayed(m), 0.1f, 1e-6);  // 4800 frames at 48000 Hz
    SeekMusicStream(m, 0.5f);  // frame 24000
    EXPECT_NEAR(GetMusicTimePlayed(m), 0.5f, 1e-6);
    UpdateMusicStream(m);
    std::vector<float> out = mix(480);
    EXPECT_NEAR(out[0], ramp_value(24000), 1e-6);
    EXPECT_NEAR(out[2 * 479], ramp_value(24479), 1e-6);
    EXPECT_NEAR(GetMusicTimePlayed(m), 0.51f, 1e-6);
    PauseMusicStream(m);
    EXPECT_FALSE(IsMusicStreamPlaying(m));
    EXPECT_EQ(mix(10)[0], 0.0f);
    ResumeMusicStream(m);
    EXPECT_NEAR(mix(1)[0], ramp_value(24480), 1e-6);
    SeekMusicStream(m, 99.0f);  // beyond the end: held at the end, so the clip ends
    EXPECT_NEAR(GetMusicTimePlayed(m), 1.0f, 1e-6);
    play_music(m, 48000);
    EXPECT_FALSE(IsMusicStreamPlaying(m));
    StopMusicStream(m);
    EXPECT_EQ(GetMusicTimePlayed(m), 0.0f);
    UnloadMusicStream(m);
}

TEST(AudioMusic, LoopingRunsStraightOnFromTheEndIntoTheStart) {
    Music m = music_from(".wav", ramp_wav(3000));
    SetMusicPan(m, 1.0f);
    PlayMusicStream(m);
    std::vector<float> left = play_music(m, 9216);
    ASSERT_TRUE(IsMusicStreamPlaying(m));
    for (int i = 0; i < 9000; i++) ASSERT_NEAR(left[i], ramp_value(i % 3000), 1e-6) << "frame " << i;
    // 36 passes of 256 = 9216 frames played: 9216 - 3 x 3000 = 216 frames into the clip.
    EXPECT_NEAR(GetMusicTimePlayed(m), 216 / 48000.0f, 1e-6);
    UnloadMusicStream(m);
}

TEST(AudioMusic, CompressedMusicStreamsPlayWholeAtTheDeviceRate) {
    // 22050 frames at 44100 Hz last 0.5 s: 24000 frames at 48000 Hz, give or take the last fraction.
    for (const char *name : {"tone_l440_r880.ogg", "tone_l440_r880.mp3"}) {
        SCOPED_TRACE(name);
        Music m = LoadMusicStream((kData + "/" + name).c_str());
        ASSERT_TRUE(IsMusicValid(m));
        m.looping = false;
        SetMusicPan(m, 1.0f);
        PlayMusicStream(m);
        std::vector<float> left = play_music(m, 96000);
        EXPECT_FALSE(IsMusicStreamPlaying(m));
        size_t last = 0;
        for (size_t i = 0; i < left.size(); i++)
            if (left[i] != 0.0f) last = i;
        EXPECT_NEAR((double)last, 24000, 4);
        // Still the 440 Hz left channel: about 2 x 440 x 0.5 sign changes.
        EXPECT_NEAR(sign_changes(left.data(), last, 1, 0), 440, 4);
        UnloadMusicStream(m);
    }
}

// ---- Raw streams ----

TEST(AudioStreams, QueueTakesWholeBuffersWhileThereIsRoom) {
    SetAudioStreamBufferSizeDefault(100);
    AudioStream st = LoadAudioStream(48000, 16, 1);
    SetAudioStreamBufferSizeDefault(0);
    ASSERT_TRUE(IsAudioStreamValid(st));
    EXPECT_FALSE(IsAudioStreamValid(LoadAudioStream(48000, 24, 1)));
    EXPECT_FALSE(IsAudioStreamValid(LoadAudioStream(48000, 16, 3)));
    std::vector<int16_t> frames(100, 16384);
    // Two buffers of 100 frames fit; then there is no room until the mixer plays some.
    EXPECT_TRUE(IsAudioStreamProcessed(st));
    UpdateAudioStream(st, frames.data(), 100);
    EXPECT_TRUE(IsAudioStreamProcessed(st));
    UpdateAudioStream(st, frames.data(), 100);
    EXPECT_FALSE(IsAudioStreamProcessed(st));
    SetAudioStreamPan(st, 1.0f);
    PlayAudioStream(st);
    std::vector<float> out = mix(150);
    EXPECT_NEAR(out[0], 0.5f, 1e-6);
    EXPECT_NEAR(out[2 * 149], 0.5f, 1e-6);
    EXPECT_TRUE(IsAudioStreamProcessed(st));
    // Starved, a stream plays silence and stays playing.
    out = mix(100);
    EXPECT_NEAR(out[2 * 49], 0.5f, 1e-6);
    EXPECT_EQ(out[2 * 50], 0.0f);
    EXPECT_TRUE(IsAudioStreamPlaying(st));
    UnloadAudioStream(st);
}

// ---- Through SDL to the disk driver ----

std::atomic<unsigned> g_diskProcFrames{0};
void proc_halve_left(void *buf, unsigned frames) {
    float *f = (float *)buf;
    for (unsigned i = 0; i < frames; i++) f[2 * i] *= 0.5f;
    g_diskProcFrames += frames;
}

TEST(AudioDevice, ToneReachesSdlsDiskOutputWithItsChannelBalance) {
    std::string path = ::testing::TempDir() + "vek_audio_disk_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    InitAudioDevice();
    ASSERT_TRUE(IsAudioDeviceReady());
    // 0.25 s of a 1 kHz sine at half amplitude, mono, 48000 Hz: 48 frames a cycle, so frame 12 of each
    // cycle is a peak of exactly 16384 / 32768 = 0.5.
    std::vector<int> tone;
    for (int k = 0; k < 12000; k++) tone.push_back((int)std::lround(16384 * std::sin(2 * M_PI * k / 48.0)));
    Wave w = wave_from(".wav", make_wav({}, s16_bytes(tone)));
    Sound s = LoadSoundFromWave(w);
    UnloadWave(w);
    g_diskProcFrames = 0;
    AttachAudioStreamProcessor(s.stream, proc_halve_left);
    SetSoundPan(s, 0.25f);
    SetSoundVolume(s, 0.8f);
    PlaySound(s);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (IsSoundPlaying(s) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(IsSoundPlaying(s));
    CloseAudioDevice();
    EXPECT_FALSE(IsAudioDeviceReady());
    EXPECT_EQ(g_diskProcFrames.load(), 12000u);
    UnloadSound(s);

    std::ifstream f(path, std::ios::binary);
    std::vector<char> raw((std::istreambuf_iterator<char>(f)), {});
    std::remove(path.c_str());
    size_t frames = raw.size() / 8;
    ASSERT_GE(frames, 12000u);
    const float *out = (const float *)raw.data();
    float peakL = 0, peakR = 0;
    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; i++) {
        peakL = std::max(peakL, std::fabs(out[2 * i]));
        peakR = std::max(peakR, std::fabs(out[2 * i + 1]));
        if (out[2 * i + 1] != 0.0f) {
            first = std::min(first, i);
            last = i;
        }
    }
    // Left: 0.5 x 0.5 (processor) x 0.8 x sin(pi/8); right: 0.5 x 0.8 x sin(3 pi/8).
    EXPECT_NEAR(peakL, 0.5 * 0.5 * 0.8 * std::sin(M_PI / 8), 1e-4);
    EXPECT_NEAR(peakR, 0.5 * 0.8 * std::sin(3 * M_PI / 8), 1e-4);
    // The tone's 12000 frames arrive in one piece (its first and last frames are zero crossings).
    EXPECT_NEAR((double)(last - first), 12000, 2);
}

}  // namespace
