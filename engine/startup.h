// startup.h - The engine's life: opening a game in play or edit mode, what the running game
// answers about itself, and shutting it down (startup.cpp).
#pragma once

struct lua_State;
struct Instance;

// engine_init starts in play mode, engine_init_edit in edit mode; both answer 1 when the start
// completed and 0 when it failed (the reason is on the console).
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
