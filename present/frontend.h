// frontend.h - The effects front end: the per-frame scan of the tree into the effect lists, the
// frame entry points that drive lighting, sky, effects, sounds and post-processing, the dispatch
// of script commands, the chat bubbles, and the small routines every effect shares.
//
// Contents: the effect lists (InstList, EffectLists g_fx) and the studio flag; the frame entry
// points in the order a frame calls them (frontend_init once, then frontend_begin, frontend_sky,
// frontend_world, frontend_post, frontend_commands, frontend_bubbles, and frontend_shutdown
// once); the shared effect routines (anchor points, sequence sampling, random draws, face
// normals, the soft sprite). Everything here runs on the game thread.
#pragma once

#include "raylib.h"

#include <cstdint>

struct Instance;
struct PropSlot;
struct EngineCommand;

// ---- The effect lists ----

// A growable list of instance pointers. Starts empty with no array; the first addition
// allocates 32 entries and every later growth doubles. The front end resets counts each frame
// and keeps the arrays, so steady frames allocate nothing.
struct InstList {
  Instance **items;
  int32_t count;
  int32_t cap;
};

// This frame's effect instances, rebuilt from the tree by frontend_begin. The pointers are raw
// and valid for the current frame only; nothing is pinned.
struct EffectLists {
  InstList lights;       // PointLight, SpotLight, SurfaceLight
  InstList emitters;     // ParticleEmitter, Fire, Smoke, Sparkles
  InstList beams;        // Beam
  InstList trails;       // Trail
  InstList highlights;   // Highlight
  InstList decals;       // Decal, Texture
  InstList sounds;       // Sound
  InstList posts;        // enabled post effects whose parent is the Environment or a Camera
  InstList spare;        // nothing; reset each frame, freed at shutdown
  InstList constraints;  // RopeConstraint, RodConstraint, SpringConstraint
  InstList attachments;  // Attachments whose Visible is true
  Instance *sky;         // the first Sky met, or null
  Instance *atmosphere;  // the first Atmosphere met, or null
  Instance *clouds;      // the first Clouds met, or null
};

extern EffectLists g_fx;

// 1 when the presentation runs inside the studio's edit view: no audio, no post-processing, no
// player GUI, non-player characters held still. The studio sets it once before frontend_init.
extern int32_t g_fx_studio;

// How deep below a root the scan looks: instances at depths 0 to FX_SCAN_DEPTH are classified.
enum { FX_SCAN_DEPTH = 64 };

// ---- Frame entry points ----

// Once, after the window and graphics context exist: the default lighting into g_wl, the
// skinned-animation length hook for scripts and, outside the studio, the audio side.
void frontend_init();

// Before any 3D drawing of the frame: rebuilds g_fx from World, the Environment, the Audio
// service and (outside the studio) the local PlayerGui, filters posts, updates the environment
// lighting with the camera and the frame time, draws the sun's shadow maps and, outside the
// studio, opens the post-processing target. Missing roots are skipped; the rest of the frame still runs.
void frontend_begin(Camera3D camera);

// Inside 3D mode before the world: the sky, unless the game is 2D.
void frontend_sky(Camera3D camera);

// Inside 3D mode after the world: updates and draws the visual effects with dt seconds, the
// clouds unless the game is 2D, and, outside the studio, the sounds.
void frontend_world(Camera3D camera, float dt);

// After the 3D scene: closes the post-processing target when frontend_begin opened it.
void frontend_post(Camera3D camera);

// Once per engine frame, after the step that queued them: hands this frame's script commands to
// their handlers in the order queued. The records stay the engine's.
void frontend_commands();

// The world prompts' handler of a script's prompt command (a hold begun or ended by a script).
// The GUI installs it when it starts (gui_init), since the world prompts live above the
// presentation; while it is null, prompt commands are dropped.
extern void (*g_fx_prompt_command)(Instance *prompt, const char *text);

// Where frontend_commands sends one command: an effect command reaches the effects even when its
// target was destroyed (so an explosion still shows); a sound or prompt command for a destroyed
// target, and any unknown kind, is dropped.
enum FxRoute { FX_ROUTE_DROP = 0, FX_ROUTE_SOUND, FX_ROUTE_EFFECT, FX_ROUTE_PROMPT };
FxRoute frontend_route(const EngineCommand *cmd);

// In 2D after the scene: the local player's bubble above the live character and the script
// bubbles above their instances, each for 8 seconds, fading over the last one.
void frontend_bubbles(Camera3D camera);

// The text a bubble shows, into out: whole up to 40 bytes; a longer text shows its first 37
// bytes, cut back to the start of a UTF-8 character so none is split, followed by "...".
// Returns out. Can't fail.
const char *frontend_bubble_text(const char *text, char out[64]);

// Once before the window closes: shuts the sounds, effects, environment and world shader down,
// frees every list and leaves g_wl holding the default lighting. The random source and the
// studio flag are kept. Also frees the world pass's kept lists and terrain caches.
void frontend_shutdown();

// ---- Shared effect routines ----

// Appends inst, growing the array (32 entries first, then doubling); returns the new count, or
// the old count when the array cannot grow (the instance is left out for this frame).
int list_add(InstList *list, Instance *inst);

// The part an effect belongs to: its parent when that is a part, else, when the parent is an
// Attachment, the Attachment's parent when that is a part; null otherwise.
Instance *fx_part_of(const Instance *inst);

// The world point of an effect's anchor: 1 and pos (and rot, row-major 3x3, when not null) for
// a part, or for an Attachment under a part (whose WorldPosition is then overwritten with the
// point); 0 for anything else, pos and rot untouched.
int fx_world_point(Instance *anchor, float pos[3], float rot[9]);

// A NumberSequence property value sampled at time t (keys of time, value, envelope; linear
// between keys, held past the ends); 0 when the value is missing or has no key.
float fx_seq_num(const PropSlot *seq, float t);

// A ColorSequence property value sampled at t into out (keys of time, r, g, b); white when the
// value is missing or has no key.
void fx_seq_color(const PropSlot *seq, float t, float out[3]);

// The effects' random source: a float in [0, 1). Starts from FX_RAND_SEED and is never
// reseeded while the program runs.
enum : uint32_t { FX_RAND_SEED = 12345 };
float fx_rand();

// A draw between a NumberRange property value's minimum and maximum; 0 when it is missing.
float fx_range(const PropSlot *range);

// The unit normal of a NormalId face: Right +X, Top +Y, Back +Z, Left -X, Bottom -Y, and Front
// (and any other value) -Z.
void fx_face_normal(int normal_id, float out[3]);

// The shared soft disc sprite (64 x 64, white, alpha falling off smoothly to the rim), made on
// first use and kept until fx_soft_release.
Texture2D fx_soft();

// Unloads the soft sprite; the next fx_soft makes it again. Called by the environment's
// shutdown.
void fx_soft_release();

// ---- Test seams ----

// Puts the random source in the given state (FX_RAND_SEED is its state at start).
void fx_test_rand_seed(uint32_t state);
