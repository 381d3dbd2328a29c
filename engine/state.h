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
// fields. The character's position lives in one place, its root part's record: whoever moves
// the character (the controller, a script writing the root's Position or CFrame, a server
// correction, a spawn) moves the root part. Only a character that no longer stands at its root
// part (dead: the ragdoll carries the root part away; or without a root part) is reported at
// death_pos; engine_char_pos answers the one or the other. vel is the controller's velocity:
// it writes it to the root as it moves the character, and a script writing the root's Velocity
// writes both. It is not the root's own, because the two part on purpose between steps: a
// script that anchors the root part stills the root's velocity while the controller carries
// its fall on; the play plane, a spawn and a server correction still this one alone.
struct CharacterState {
  Instance *model;    // the character Model, NULL when none
  Instance *root;     // its root part
  Instance *humanoid; // its Humanoid
  // Where the character stood when it stopped standing at its root part (engine_char_leave);
  // a script that puts the dead character's root part somewhere moves it there.
  float death_pos[3];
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

// Where the local character stands: its root part's position while it lives and has one,
// death_pos otherwise. Writing through the pointer moves the character. Can't fail.
float *engine_char_pos();

// The character is about to stop standing at its root part (it dies, or its root part is let
// go of): keeps where it stands in death_pos for the readers that go on asking. Can't fail.
void engine_char_leave();
