// state.h - The engine's state record: the script state, the clock, the game tree's fixed
// instances, the local player and its character, and the registry references the engine keeps.
//
// One record, one owner: the engine's life (startup.cpp) fills and empties it; the frame reads
// and advances it. Each field's comment says who else writes it.
#pragma once

#include <cstdint>

struct lua_State;
struct Instance;

// The local player's character as the simulation keeps it. The character controller owns the
// fields. pos and vel are the controller's record of the root part's position and velocity:
// between steps they equal the root's, because whoever moves the character (a script writing
// the root's Position, CFrame or Velocity, a server correction, a spawn) writes both; a native
// that moves the root alone (a model moved as a whole) is caught at the start of the next step,
// where the controller takes the root's position when the two differ, and the controller writes
// the record back to the root as it moves the character.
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
  int32_t move_to_active;  // 1 while a MoveTo runs
  float move_to_target[3];  // MoveTo goal in world space
  float move_to_offset[3];  // goal relative to move_to_part
  Instance *move_to_part;   // part the goal follows, or NULL
  float move_to_timeout;    // seconds left
  float move_dir[3];        // direction given by humanoidMove
  int32_t move_relative;    // that call's relative-to-camera flag (stored only)
  Instance *seat;
  int32_t climbing;
};

// Containers and services of the fixed tree (pinned; NULL while no game runs).
struct EngineServices {
  Instance *players, *lighting, *replicated, *scripts, *storage, *startergui, *starterpack, *starterplayer,
      *teams, *sound, *textchat, *run, *uis, *pps, *playerscripts, *charscripts;
};

// Registry references the engine keeps (-2 = none).
struct EngineRefs {
  int prelude = -2; // the prelude's table
  int instmap = -2; // weak map from record address to instance userdata
  int pinned = -2;  // table whose keys are pinned instances
  int types = -2;   // the prelude's types table
};

struct EngineState {
  lua_State *L = nullptr;        // the engine's script state; NULL when no engine runs
  double time = 0;               // game time in seconds
  Instance *game = nullptr;      // the game root (DataModel), NULL while no game is open
  Instance *workspace = nullptr; // its World container
  Instance *player = nullptr;    // the local Player
  float gravity = 196.2f;        // World's Gravity (196.2 at start)
  int dedicated = 0;             // set by the dedicated server: no local Player under Players, no character
  int editmode = 0;              // 1 while the engine runs in edit mode (the studio)
  CharacterState character = {}; // the local player's character
  char player_name[40] = {};     // the local player's Name; empty for "Player1"
  char player_display[40] = {};  // its DisplayName; empty for the Name
  char kick_msg[256] = {};       // why the local player was disconnected; empty while connected
  Instance *last_spawn = nullptr; // the SpawnLocation the local character last spawned at; NULL when none
  unsigned char avatar[34] = {};  // the local player's look (avatar.cpp)
  int avatar_set = 0;             // 1 once a look was loaded
  int spawned_once = 0;           // 1 after the first character of a run was made
  int prof_on = 0;                               // profiling is on
  int (*debug_line)(lua_State *L, int line) = nullptr; // the debugger's line hook; NULL when none
  // The presentation's hook: an animation's length in seconds for a character (or none).
  double (*skin_length)(Instance *inst, const char *name) = nullptr;
  EngineServices svc = {};
  Instance *playergui = nullptr, *backpack = nullptr, *camera = nullptr;
  EngineRefs ref;
};

extern EngineState g_engine;
