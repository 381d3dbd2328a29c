// globals.cpp - Definitions of the engine's shared globals.
#include "engine.h"

// Holds the process-wide state that engine code shares, with start values that stand before any
// script state or game is set up.
lua_State *L_ = nullptr;
double g_time = 0;
Instance *g_game = nullptr;
Instance *g_workspace = nullptr;
Instance *g_player = nullptr;
float g_gravity = 196.2f;
int g_dedicated = 0;
CharacterState g_char = {};
int g_editmode = 0;
// Static storage is zero-filled, so these texts start empty, and the pointers without initialisers
// below start null.
char g_player_name[40];
char g_player_display[40];
char g_kick_msg[256];
Instance *g_last_spawn = nullptr;
int g_prof_on = 0;
int (*g_debug_line)(lua_State *L, int line) = nullptr;

Instance *svc_players, *svc_lighting, *svc_replicated, *svc_scripts, *svc_storage, *svc_startergui,
    *svc_starterpack, *svc_starterplayer, *svc_teams, *svc_sound, *svc_textchat, *svc_run, *svc_uis,
    *svc_pps, *svc_playerscripts, *svc_charscripts;
Instance *g_playergui, *g_backpack, *g_camera;

// -2 is Lua's LUA_NOREF: prelude_push then pushes nil, and engine_set_prelude has no earlier
// reference to release. A start value of 0 would pass both checks as a made reference.
int ref_prelude = -2;
int ref_instmap = -2;
int ref_pinned = -2;
int ref_types = -2;
