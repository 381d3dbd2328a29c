/* raylib_audio.h - the audio part of Vek's raylib-compatible layer: device, waves, sounds, music, streams. */
#ifndef VEK_RAYLIB_AUDIO_H
#define VEK_RAYLIB_AUDIO_H

/* Stands alone: raylib.h includes it near its end, and audio code may include it directly. */
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifndef RLAPI
#define RLAPI
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Types ---- */

/* Wave: audio data held in memory. sampleSize is 8 or 16 (integer samples) or 32 (float samples);
   frames are interleaved, channels samples each. */
typedef struct Wave {
    unsigned int frameCount;    /* total frames (samples divided by channels) */
    unsigned int sampleRate;    /* frames per second */
    unsigned int sampleSize;    /* bits per sample: 8, 16 or 32 */
    unsigned int channels;      /* 1 mono, 2 stereo */
    void *data;                 /* the samples */
} Wave;

/* Opaque internals of a stream: its mixer voice and its processor chain. */
typedef struct rAudioBuffer rAudioBuffer;
typedef struct rAudioProcessor rAudioProcessor;

/* AudioStream: a voice fed with raw frames (custom streams and music). */
typedef struct AudioStream {
    rAudioBuffer *buffer;       /* the mixer voice; null when the stream is not valid */
    rAudioProcessor *processor; /* reserved: the processors hang off the voice */

    unsigned int sampleRate;    /* frames per second */
    unsigned int sampleSize;    /* bits per sample: 8, 16 or 32 */
    unsigned int channels;      /* 1 mono, 2 stereo */
} AudioStream;

/* Sound: a whole clip decoded into memory. */
typedef struct Sound {
    AudioStream stream;
    unsigned int frameCount;
} Sound;

/* Music: a clip decoded a piece at a time (UpdateMusicStream). */
typedef struct Music {
    AudioStream stream;
    unsigned int frameCount;    /* total frames of the clip */
    bool looping;               /* start again at the end instead of stopping */

    int ctxType;                /* the decoder in use (1 WAV, 2 OGG, 4 MP3) */
    void *ctxData;              /* the decoder's state */
} Music;

/* Processor and stream callback: bufferData holds frames interleaved 32-bit float samples. */
typedef void (*AudioCallback)(void *bufferData, unsigned int frames);

/* ---- Audio device management ---- */

RLAPI void InitAudioDevice(void);                                  /* Open the device (48000 Hz, stereo, float) */
RLAPI void CloseAudioDevice(void);                                 /* Close the device */
RLAPI bool IsAudioDeviceReady(void);                               /* The device is open and running */
RLAPI void SetMasterVolume(float volume);                          /* Volume of the whole mix (1.0 is full) */
RLAPI float GetMasterVolume(void);                                 /* Volume of the whole mix */

/* ---- Wave and Sound loading ---- */

RLAPI Wave LoadWave(const char *fileName);                         /* WAV, OGG or MP3 file; zeroed Wave on failure */
RLAPI Wave LoadWaveFromMemory(const char *fileType, const unsigned char *fileData, int dataSize); /* fileType ".wav" etc. */
RLAPI bool IsWaveValid(Wave wave);                                 /* Has data, frames, rate, sample size, channels */
RLAPI Sound LoadSound(const char *fileName);                       /* Zeroed Sound on failure */
RLAPI Sound LoadSoundFromWave(Wave wave);                          /* The wave's data is copied */
RLAPI bool IsSoundValid(Sound sound);
RLAPI void UnloadWave(Wave wave);
RLAPI void UnloadSound(Sound sound);

/* ---- Wave and Sound management ---- */

RLAPI void PlaySound(Sound sound);                                 /* Play from the start */
RLAPI void StopSound(Sound sound);
RLAPI void PauseSound(Sound sound);
RLAPI void ResumeSound(Sound sound);
RLAPI bool IsSoundPlaying(Sound sound);                            /* Playing and not paused */
RLAPI void SetSoundVolume(Sound sound, float volume);              /* 1.0 is the clip's own level */
RLAPI void SetSoundPitch(Sound sound, float pitch);                /* 1.0 is the clip's own speed; <= 0 ignored */
RLAPI void SetSoundPan(Sound sound, float pan);                    /* 0.5 is centre; 1.0 left only, 0.0 right only */
RLAPI Wave WaveCopy(Wave wave);
RLAPI void WaveCrop(Wave *wave, int initFrame, int finalFrame);    /* Keep frames [initFrame, finalFrame) */
RLAPI float *LoadWaveSamples(Wave wave);                           /* Samples as floats in [-1, 1], interleaved */
RLAPI void UnloadWaveSamples(float *samples);

/* ---- Music management ---- */

RLAPI Music LoadMusicStream(const char *fileName);                 /* Zeroed Music on failure */
RLAPI Music LoadMusicStreamFromMemory(const char *fileType, const unsigned char *data, int dataSize); /* data is copied */
RLAPI bool IsMusicValid(Music music);
RLAPI void UnloadMusicStream(Music music);
RLAPI void PlayMusicStream(Music music);                           /* Play from the current position */
RLAPI bool IsMusicStreamPlaying(Music music);                      /* Playing and not paused */
RLAPI void UpdateMusicStream(Music music);                         /* Decode ahead; stop or loop at the end */
RLAPI void StopMusicStream(Music music);                           /* Stop and go back to the start */
RLAPI void PauseMusicStream(Music music);
RLAPI void ResumeMusicStream(Music music);
RLAPI void SeekMusicStream(Music music, float position);           /* Position in seconds */
RLAPI void SetMusicVolume(Music music, float volume);
RLAPI void SetMusicPitch(Music music, float pitch);
RLAPI void SetMusicPan(Music music, float pan);                    /* 0.5 is centre; 1.0 left only, 0.0 right only */
RLAPI float GetMusicTimeLength(Music music);                       /* Seconds */
RLAPI float GetMusicTimePlayed(Music music);                       /* Seconds from the start of the clip */

/* ---- AudioStream management ---- */

RLAPI AudioStream LoadAudioStream(unsigned int sampleRate, unsigned int sampleSize, unsigned int channels);
RLAPI bool IsAudioStreamValid(AudioStream stream);
RLAPI void UnloadAudioStream(AudioStream stream);
RLAPI void UpdateAudioStream(AudioStream stream, const void *data, int frameCount); /* Queue frames */
RLAPI bool IsAudioStreamProcessed(AudioStream stream);             /* Room for another buffer of frames */
RLAPI void PlayAudioStream(AudioStream stream);
RLAPI void PauseAudioStream(AudioStream stream);
RLAPI void ResumeAudioStream(AudioStream stream);
RLAPI bool IsAudioStreamPlaying(AudioStream stream);
RLAPI void StopAudioStream(AudioStream stream);                    /* Stop and drop the queued frames */
RLAPI void SetAudioStreamVolume(AudioStream stream, float volume);
RLAPI void SetAudioStreamPitch(AudioStream stream, float pitch);
RLAPI void SetAudioStreamPan(AudioStream stream, float pan);
RLAPI void SetAudioStreamBufferSizeDefault(int size);              /* Frames per buffer of new streams (0: default) */

/* Processors run on the audio thread with the stream's frames as 48000 Hz stereo floats, before volume
   and pan. They must not call audio functions. Once Detach returns, the processor is not running and
   will not run again for that stream. */
RLAPI void AttachAudioStreamProcessor(AudioStream stream, AudioCallback processor);
RLAPI void DetachAudioStreamProcessor(AudioStream stream, AudioCallback processor);
RLAPI void AttachAudioMixedProcessor(AudioCallback processor);     /* Runs on the whole mix */
RLAPI void DetachAudioMixedProcessor(AudioCallback processor);

#ifdef __cplusplus
}
#endif

#endif
