// engine.h - The engine's shared globals and the calls every engine file may make.
#pragma once

#include <cstdint>
#include <cstdio>

struct lua_State;
struct Instance;
struct SimEvents;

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

// The frame's input, set by the program before each step.
struct EngineInput {
  float move_x, move_z; // -1..1
  float throttle, steer; // -1..1
  int32_t jump;          // 1: a jump is requested
};

extern lua_State *L_;          // the engine's script state; NULL when no engine runs
extern double g_time;          // game time in seconds
extern Instance *g_game;       // the game root (DataModel), NULL while no game is open
extern Instance *g_workspace;  // its World container
extern Instance *g_player;     // the local Player
extern float g_gravity;        // World's Gravity (196.2 at start)
extern int g_dedicated;        // set by the dedicated server: no local Player under Players, no character
extern CharacterState g_char;
extern int g_editmode;          // 1 while the engine runs in edit mode (the studio)
extern char g_player_name[40];    // the local player's Name; empty for "Player1"
extern char g_player_display[40]; // its DisplayName; empty for the Name
extern char g_kick_msg[256];      // why the local player was disconnected; empty while connected
extern Instance *g_last_spawn;    // the SpawnLocation the local character last spawned at; NULL when none
extern int g_prof_on;                            // profiling is on
extern int (*g_debug_line)(lua_State *L, int line); // the debugger's line hook; NULL when none

// Containers and services of the fixed tree (pinned; NULL while no game runs).
extern Instance *svc_players, *svc_lighting, *svc_replicated, *svc_scripts, *svc_storage,
    *svc_startergui, *svc_starterpack, *svc_starterplayer, *svc_teams, *svc_sound, *svc_textchat,
    *svc_run, *svc_uis, *svc_pps, *svc_playerscripts, *svc_charscripts;
extern Instance *g_playergui, *g_backpack, *g_camera;

// Registry references the engine keeps (-2 = none).
extern int ref_prelude; // the prelude's table
extern int ref_instmap; // weak map from record address to instance userdata
extern int ref_pinned;  // table whose keys are pinned instances
extern int ref_types;   // the prelude's types table

// Pins (on = 1) or releases an instance for native code that holds it across frames. Nothing
// for NULL or without a script state.
void engine_pin(Instance *inst, int on);

// Engine life (startup.cpp). engine_init starts in play mode, engine_init_edit in edit mode;
// both answer 1 when the start completed and 0 when it failed (the reason is on the console).
int engine_init(const char *game_dir, const char *runtime_dir);
int engine_init_edit(const char *game_dir, const char *runtime_dir);
int engine_open_failed(); // 1 while a start runs and after one failed: never save the world then
lua_State *engine_state();
const char *engine_gamedir();
const char *engine_gamename();
void engine_set_gamename(const char *name);
Instance *engine_player();
Instance *engine_camera();
Instance *engine_player_gui();
Instance *engine_service(const char *class_name);
int engine_is_2d();
void engine_shutdown(); // safe without a running engine

// The frame (frame.cpp).
void engine_setinput(const EngineInput *input);
void engine_step(double dt);
int engine_collect_parts(Instance ***parts);
// Spawns the local character: the simulation picks the spawn point, the engine (re)makes the
// model (scripts run, a failure is logged), the simulation places it.
void engine_spawn_character();
// Before a physics step of dt: respawns the local character when a script asked or its respawn
// time ran out (engine_spawn_character). Nothing on a dedicated server.
void engine_respawn_due(float dt);
// Fires what a physics step returned (sim.h): destroys the fallen parts, then fires the touches
// and deaths as one batch, applies the seat change and fires the humanoid events and Changed
// notices, each callback under its own protected call. Nothing without a script state.
void engine_after_physics(const SimEvents *events);
void engine_frame_reset();  // empties the queues and frees the part list (shutdown)

// The profiler (profiler.cpp).
void engine_prof_write(FILE *file);
void engine_prof_frame(double script_s, double phys_s);

// The local player's character (character.cpp). engine_make_character (re)makes the model,
// raising script errors; engine_respawn_character does the same in a protected call and logs a
// failure. engine_dress dresses model from a 34-byte look (nothing when an argument is missing
// or len is below 34).
void engine_make_character(lua_State *L);
void engine_respawn_character();
void engine_dress(lua_State *L, Instance *model, const unsigned char *data, int len);
extern unsigned char g_avatar[34]; // the local player's look
extern int g_avatar_set;           // 1 once a look was loaded
// Reads the player's profile (vek_profile.txt in the per-user folder) into name and display (40
// bytes each, emptied first) and hands a look it holds to mp_set_avatar. 1 when the user name
// passes the name rules; else the name is emptied and 0 (also without a profile).
int my_identity(char *name, char *display);
extern int g_spawned_once;         // 1 after the first character of a run was made
// Forgets that a local character was spawned, and the character and spawn state (shutdown).
void engine_spawned_reset();
// The presentation's hook: an animation's length in seconds for a character (or none).
extern double (*g_skin_length)(Instance *inst, const char *name);
