// sound.h - Sound playback: each Sound's file streamed through the audio device, started, paused,
// sought and looped as its properties and script commands ask, quieter with distance from the
// camera, panned, scaled by its SoundGroup, with its read-only properties and events kept current.
//
// The life of one Sound: the front end lists it each frame (g_fx.sounds); fxs_update finds or
// makes its entry in snds by serial, loads its SoundId once from the mounted pack or the game
// folder (a missing or unreadable file warns once per id), follows Playing, TimePosition and the
// commands "play", "stop", "pause", "resume", sets volume, pan and speed, feeds the stream, and
// reports Loaded, Ended and DidLoop after the walk. When the Sound leaves the tree its entry
// stops at once, or, with PlayOnRemove, plays out from the start and is dropped at its end.
// Everything here runs on the game thread; only the sound effects (soundfx.h) run on the audio
// device's thread.
#pragma once

#include "raylib.h"

#include <cstdint>

struct Instance;

// One Sound's stream: an entry of snds, found by the Sound's serial.
struct SoundPlayback {
  int32_t serial;         // the Sound instance's serial; the entry's key
  Instance *sound;        // the Sound, refreshed each frame; null once it left and plays out
  int32_t seen;           // 1 when the Sound was in this frame's sound list
  char sound_id[300];     // the SoundId the stream was loaded from
  Music music;            // the stream
  int32_t loaded;         // the stream is valid
  int32_t failed;         // loading this id failed; not retried until the id changes
  int32_t playing;        // started and not paused or stopped
  int32_t paused;         // paused
  int32_t removed;        // the Sound left the tree and the entry plays out
  int32_t play_on_remove; // the Sound's PlayOnRemove, copied each frame
  int32_t loaded_fired;   // Loaded was fired for this id
  float position;         // seconds, last set or read
  int32_t effect_slot;    // the sound-effect slot on the stream, -1 when none
  float volume, pan, pitch; // what was last handed to the stream; a play-out keeps them
};

// The entries: nsnds in use of capsnds (16 at the first growth, doubling after). Kept from the
// first Sound to fxs_shutdown; entries never outlive the audio device.
extern SoundPlayback *snds;
extern int32_t nsnds, capsnds;

// 1 while the audio device is open and ready.
extern int32_t audioOk;

// Opens the audio device once (the layer's log lowered to warnings meanwhile) and returns
// audioOk. Nothing when already open. Can't fail otherwise: without a device, every other call
// here does nothing.
int fxs_init();

// The frame update of every Sound in g_fx.sounds and of the entries whose Sounds left, with the
// camera as the listener. Events and property reports go out after the walk over the Sounds, so
// a handler that destroys Sounds never leaves the walk on freed ones. Nothing without a device.
void fxs_update(Camera3D camera);

// A script's command for a Sound: "play" (loading first), "stop", "pause", "resume"; other texts
// and commands for an unloaded Sound do nothing. Playing follows the command, as if the script
// had set it, so the next frame update keeps the state the command chose.
void fxs_command(Instance *sound, const char *text);

// Releases every effect slot, stops and unloads every stream, frees the table and closes the
// audio device when this module opened it. audioOk is 0 afterwards.
void fxs_shutdown();

// ---- Test seams ----

// Loads sound files from dir instead of the engine's game folder (null restores it); a test of a
// packed game uses a folder name that exists only inside the pack.
void fxs_test_set_gamedir(const char *dir);
