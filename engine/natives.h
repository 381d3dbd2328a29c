// natives.h - The one table of natives: every C function the prelude receives in its native table.
//
// The prelude's P.setup(native) gets one table holding values (game, world, Loop, runtimeDir and
// the type tables Instance, Vector3, Color3, BrickColor, Enum) and the natives listed here. Each
// native lives in the file of its area and is declared in that area's header; this table only
// names them. docs/api.md lists the same natives by area under "The native table".
#pragma once

#include "lua.h"

// The areas of the natives, in the order docs/api.md lists them.
enum NativeArea {
  NATIVE_CONSOLE,     // console lines and the clock
  NATIVE_GAME,        // the game's files and scripts
  NATIVE_TYPES,       // instances and types
  NATIVE_WORLD,       // world queries
  NATIVE_CAMERA,      // the camera
  NATIVE_HUMANOID,    // humanoids and poses
  NATIVE_CHARACTER,   // the player and the character
  NATIVE_INTERFACE,   // the interface
  NATIVE_COMMANDS,    // commands for the presentation
  NATIVE_TERRAIN,     // terrain
  NATIVE_PATH,        // path finding
  NATIVE_WEB,         // web requests and WebSockets
  NATIVE_MULTIPLAYER, // multiplayer
  NATIVE_SOCKETS,     // sockets
  NATIVE_PERMS,       // permissions and saved data
  NATIVE_DEBUG,       // the debugger and the profiler
  NATIVE_AREAS,       // how many areas there are
  NATIVE_ALL = -1,    // every area, for engine_set_natives
};

struct EngineNative {
  const char *name; // the field of the native table
  lua_CFunction fn;
  NativeArea area;
};

// The table itself: engine_native_count entries, no name twice (checked when the engine is built).
extern const EngineNative engine_natives[];
extern const int engine_native_count;

// The heading docs/api.md gives an area ("Console and clock" ...); "" for an unknown area.
const char *engine_native_area_title(int area);

// Sets the natives of one area (NATIVE_ALL: every native) into the table at index, in the
// table's order. Raises only memory errors.
void engine_set_natives(lua_State *L, int index, int area);
