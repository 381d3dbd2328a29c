// engine.h - The engine's shared globals and the calls every engine file may make.
#pragma once

#include <cstdint>

struct lua_State;
struct Instance;

// The local player's character as the simulation keeps it. The character controller owns the
// fields; the script face reads model and root and writes pos and vel when a script moves the
// root part.
struct CharacterState {
  Instance *model;    // the character Model, NULL when none
  Instance *root;     // its root part
  Instance *humanoid; // its Humanoid
  float pos[3];
  float vel[3];
  float yaw;
  int32_t grounded;
  int32_t alive;
  float respawn_timer;
  float walk_phase, walk_blend;
  int32_t moving_to;
  float move_to[3];
  int32_t move_state;
  Instance *seat;
  int32_t climbing;
};

extern lua_State *L_;          // the engine's script state; NULL when no engine runs
extern double g_time;          // game time in seconds
extern Instance *g_game;       // the game root (DataModel), NULL while no game is open
extern Instance *g_workspace;  // its World container
extern Instance *g_player;     // the local Player
extern float g_gravity;        // World's Gravity (196.2 at start)
extern int g_dedicated;        // set by the dedicated server: no local Player under Players, no character
extern CharacterState g_char;

// Registry references the engine keeps (-2 = none).
extern int ref_prelude; // the prelude's table
extern int ref_instmap; // weak map from record address to instance userdata
extern int ref_pinned;  // table whose keys are pinned instances
extern int ref_types;   // the prelude's types table

// Calls the prelude's function `name` with the nargs arguments on top of the stack, unprotected,
// leaving nresults results. A missing function fails as a call of nil.
void prelude_call(lua_State *L, const char *name, int nargs, int nresults);

// Pins (on = 1) or releases an instance for native code that holds it across frames. Nothing
// for NULL or without a script state.
void engine_pin(Instance *inst, int on);
