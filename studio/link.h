// link.h - The test link to the engine program: the records the studio reads from studio_link/
// (the paused state, the live numbers, the profiler report) and the calls of the views that show
// them (Debugger, Profiler, Stats, Problems).
//
// The life of one test: play (or play_two) saves the game, removes the last run's outputs,
// writes breakpoints.txt and starts vekengine. Each frame read_paused looks (at most every
// 0.1 s) at the engine's files: new console records of output.txt go to the console, a complete
// new paused.txt becomes the paused state. A debugger command (debug_cmd) is one rising number
// and a word in debug_cmd.txt. The files the engine writes are read whole and taken only with
// their completion marker; the files the studio writes are written beside and renamed into place,
// so neither side ever reads the other's half-written file.
//
// Script full names: the Names from below the game root joined by ".", every byte below 32 and
// 127 written "\xNN" (lower-case hex), as the engine's profiler report writes them.
#pragma once

#include "studio.h"

#include "filestamp.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct Instance;

// ---- The paused state (paused.txt) ----

enum { LINK_FRAMES_MAX = 40, LINK_VARS_MAX = 400, LINK_FIELDS_MAX = 4000, LINK_HITS_MAX = 200,
       LINK_PROF_SCRIPTS_MAX = 64, LINK_FPS_HIST = 120, LINK_NAME_MAX = 400 };

struct DebugFrame {
  char script[200]; // full name
  char func[100];
  int32_t line;
};
struct DebugVar {
  int32_t frame;      // the call-stack entry it belongs to; -1 before any frame line
  int32_t firstField; // into dFields
  int32_t nFields;
  int32_t expanded;   // toggled by the Debugger view
  char scope[12], name[100], type[16], value[220];
};
struct DebugField {
  char key[120], value[220];
};

// ---- The live numbers (stats.txt) and the profiler report (profile.txt) ----

struct LiveStats {
  int32_t valid;       // 1 once any complete stats.txt was read
  int32_t fps, lua, instances, parts, scripts;
  float frame, step, draw, time;
};
struct ProfileHit {
  char script[160];
  int32_t line, count;
};
struct ProfileScript {
  char script[160];
  int32_t total, line, lineCount; // all hits of the script; its busiest line and that line's count
};

struct StudioLink {
  // The pause
  int32_t nFrames = 0, nDVars = 0, nDFields = 0, dFrameSel = 0;
  char pausedAt[200] = "";
  int32_t pausedLine = 0;
  DebugFrame dFrames[LINK_FRAMES_MAX];
  DebugVar dVars[LINK_VARS_MAX];
  DebugField dFields[LINK_FIELDS_MAX];
  // The paused.txt last taken in (size -1: none): a file with this stamp is never taken again,
  // so the stop that a command just ended cannot come back while the engine removes its file.
  PlatFileStamp pausedTaken = {-1, 0, 0, 0};
  double pausedCheckAt = 0;
  int32_t dbgSeq = -1;       // the last command's number; -1 until known
  int32_t bpSerialSent = -1; // the editor's breakpoint serial as last written
  // The console feed of output.txt: the offset after the last whole record shown.
  int64_t outputAt = 0;
  int32_t feedPending = 0;   // a test ran since the last feed, so its last records are still due
  // The live numbers
  LiveStats live = {};
  float fpsHist[LINK_FPS_HIST];
  int32_t nFpsHist = 0;
  // The profiler report
  double profReadAt = 0;
  float profScriptMs = 0, profPhysMs = 0;
  int64_t profSamples = 0;
  int32_t profOk = 0;
  ProfileHit profLine[LINK_HITS_MAX];
  int32_t nProfLine = 0;
  ProfileScript profScript[LINK_PROF_SCRIPTS_MAX];
  int32_t nProfScript = 0;
};
extern StudioLink g_link;

// ---- The link (link.cpp) ----

// The whole file at path into *text, at most max bytes. False when it is missing, cannot be read
// or is larger (what was read is then not to be used).
bool link_load(const char *path, size_t max, std::string *text);

// The engine program's path: VEK_ENGINE when set, else vekengine in the studio executable's
// folder. Can't fail (a program that is not there fails to start).
std::string link_engine_path();
// Writes breakpoints.txt (one "full name TAB line LF" per breakpoint of the editor and script of
// the game using its file) unless the breakpoints are unchanged since the last write and force
// is 0. A file that cannot be written is silently left.
void send_breakpoints(int force);
// Selects call-stack entry index and opens its script at its line; nothing for an index out of
// range.
void show_frame(int index);
// The game's first script whose full name is name, or null (also without a game).
Instance *script_by_fullname(const char *name);
// The full name of inst (escaped as above) into buf of LINK_NAME_MAX bytes, cut on a whole
// character or escape. Can't fail.
void inst_fullname(const Instance *inst, char *buf);
// Reads profile.txt when it is complete: the hits, the scripts grouped and sorted. Nothing when
// it is missing or half written.
void link_read_profile();
// Takes the new whole records of output.txt to the console; a file shorter than what was shown
// is a new run's and read from its start. Can't fail.
void link_feed_output();
// Parses the texts of the files, apart from the reading (tests and the benchmark): paused.txt
// into the paused state, stats.txt into live and the history, profile.txt into the report.
void link_parse_paused(const char *text, size_t n);
void link_parse_stats(const char *text, size_t n);
void link_parse_profile(const char *text, size_t n);
// A number of a link file: decimal text to a double; NaN or no number gives 0, and the integer
// forms saturate at their type's ends.
double link_num(const char *text);
int32_t link_int(double v);
int64_t link_int64(const char *text);
// The paused state, the live numbers, the report and the feed forgotten (a new studio run).
void link_reset();

// ---- Problems (problems.cpp) ----

// The problem's script when it is still a script of the open game (by its creation serial, in
// the script list as last rebuilt), else null. Never touches a freed instance.
Instance *problem_script(const StudioProblem &p);
// A number that stays the same while nothing in the open game's folder changes (a watch on its
// folders) and moves when anything may have: per-file caches skip their stamp looks while it
// stays. 0 when the folder can't be watched, or no game is open: look at every file.
uint64_t game_files_count();

// ---- The views (debugview.cpp, profview.cpp, statsview.cpp) ----

// A step button at (*x, y): the standard small button when enabled (1 on a click), otherwise a
// dark box with a dim label (0). *x moves on by its width plus 6.
int debug_button(float *x, float y, const char *label, int enabled);
// Counts the open game (at most every 2 s; script lines of changed files only).
void update_place_stats();
struct PlaceStats {
  int32_t parts, models, scripts, lines, lights, sounds, instances;
  int32_t assets;      // entries of the asset list
  int64_t assetBytes;  // their sizes summed
  double nextAt;
};
extern PlaceStats g_placeStats;
// Lines of a script text: line feeds, plus one when it is not empty and does not end with one.
int count_lines(const char *text, size_t n);
