// debug_link.h - The debugger's pause through the studio link: the record of debug_link.cpp and
// the pieces its tests and benchmark drive without a window.
//
// The life of one stop: debugger.vek finds a breakpoint (or a finished step), fills its state
// table and calls the engine's debug hook, debug_link_hook. The hook writes paused.txt and then
// pauses the whole program inside the game's line: between looks at debug_cmd.txt and
// breakpoints.txt it calls g_debug.idle, which keeps the window alive under a "Paused" banner.
// A command numbered above the last one taken ends the pause: paused.txt is removed at once, the
// state table's step is set and the game's line runs on.
#pragma once

#include "raylib.h"

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>

struct lua_State;

// The studio's field sizes in paused.txt (its buffers less the terminating byte).
enum {
  DEBUG_SCRIPT_MAX = 199,
  DEBUG_FUNC_MAX = 99,
  DEBUG_SCOPE_MAX = 11,
  DEBUG_NAME_MAX = 99,
  DEBUG_TYPE_MAX = 15,
  DEBUG_VALUE_MAX = 219,
  DEBUG_KEY_MAX = 119,
  // What the studio holds of one stop; lines past these are dropped by it anyway.
  DEBUG_FRAMES_MAX = 40,
  DEBUG_VARS_MAX = 400,
  DEBUG_FIELDS_MAX = 4000,
};

// The commands of debug_cmd.txt, and what the hook answers for each.
enum DebugCmd { DEBUG_CMD_NONE = -1, DEBUG_CMD_CONTINUE, DEBUG_CMD_OVER, DEBUG_CMD_INTO, DEBUG_CMD_OUT };

struct AppDebug {
  std::string dir = "studio_link"; // the link folder (of the working directory)
  // Called between looks at the files while paused; answers 0 when the program must stop (the
  // window closed). nullptr: debug_link_idle_window.
  int (*idle)() = nullptr;
  int32_t on;         // the hook is installed (--studio)
  int32_t paused;     // inside a pause
  int32_t detached;   // the program is stopping: the game runs on and never stops again
  long last_cmd;      // the number of the last command taken (or found at start)
  // breakpoints.txt as last applied, and the file's identity when it was read
  std::string bp_text;
  struct timespec bp_mtime;
  off_t bp_size;
  ino_t bp_ino;
  int32_t bp_seen;
  // the last frame, kept on the screen while paused; how often it was drawn in this pause, when
  // last, and whether the window changed size since
  Texture2D shot;
  int32_t draws, redraw;
  double drawn_at;
};

extern AppDebug g_debug;

// Appends s[0..len) to *out as one paused.txt field: TAB, CR, LF and NUL become blanks (game
// text cannot add fields, lines or an early "END"), and the text is cut to at most max bytes,
// never inside a UTF-8 sequence. Can't fail.
void debug_link_field(std::string *out, const char *s, size_t len, size_t max);
// The text of paused.txt for the debugger's state table at index state of L: the where line,
// then each frame with its variables and their fields, then "END". Leaves L's stack as it was.
std::string debug_link_paused_text(lua_State *L, int state);
// Writes text to dir/name through a temporary file and a rename. Answers 1, or 0 when the file
// could not be written (the old file, if any, stays).
int debug_link_write_file(const std::string &dir, const char *name, const std::string &text);
// Reads dir/debug_cmd.txt: answers the command when its number is above g_debug.last_cmd (and
// stores *number), else DEBUG_CMD_NONE (missing, old, half-written or unknown).
int debug_link_read_cmd(long *number);
// Parses breakpoints.txt ("script full name TAB line" lines) into the debugger's lines table at
// index lines of L, replacing what it held. Malformed lines are skipped. Answers the count.
int debug_link_set_breakpoints(lua_State *L, int lines, const std::string &text);
// Re-reads breakpoints.txt when it changed (force: always) and applies it to the registered
// lines table through L. Answers 1 when the breakpoints were replaced.
int debug_link_check_breakpoints(lua_State *L, int force);
// The engine's debug hook (g_engine.debug_line): line 0 registers (the breakpoints are applied);
// any other line is a stop, which pauses until a command is taken. Answers 1 to step as the
// state table's step says, 0 to run on.
int debug_link_hook(lua_State *L, int line);
// The window's idle while paused: draws the last frame under the "Paused" banner (which polls
// the window's events) and sleeps a while. Answers 0 once the window asks to close.
int debug_link_idle_window();
