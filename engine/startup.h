// startup.h - The engine's life: opening a game in play or edit mode, what the running game
// answers about itself, and shutting it down (startup.cpp).
#pragma once

#include <cstddef>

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

// The game's script memory: the most bytes its script state may hold (objects, strings and the
// runtime's own). Past it an allocation fails with the memory error ("not enough memory"): the
// script that asked stops and the game goes on. Given in MiB, ENGINE_SCRIPT_MEMORY_MIN to
// ENGINE_SCRIPT_MEMORY_MAX; the default is ENGINE_SCRIPT_MEMORY_DEFAULT, or the environment's
// VEK_SCRIPT_MEMORY when that holds a valid number.
constexpr long ENGINE_SCRIPT_MEMORY_DEFAULT = 1024;
constexpr long ENGINE_SCRIPT_MEMORY_MIN = 16;
constexpr long ENGINE_SCRIPT_MEMORY_MAX = 1048576;
// Sets the limit for the games started from now on (and the running one); answers 0 and changes
// nothing when mib is out of range. Overrides VEK_SCRIPT_MEMORY.
int engine_set_script_memory(long mib);
// The limit in bytes the next game starts with.
size_t engine_script_memory();
