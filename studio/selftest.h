// selftest.h - vekstudio --selftest: a scripted run over a small test game of its own that drives
// copy and paste, cut, undo and redo, prefabs, an animation state machine and a profiled Play
// through the same calls the user's commands use, logs one line per check to selftest.txt, asks
// for three screenshots and quits.
//
// The run, one step per frame at most (selftest_frame, called by the frame's 3D view while
// g_studio.selftest is set), with waits of frames between them so that each screenshot shows its
// tab: 0 set-up (the log, the game written afresh and opened); 1 the clipboard, undo and prefabs;
// 2 the state machine; 3 save, Play and the Profiler tab; 4 waits for the profiler's report
// (at most 8 s) and judges it; 5 stops the test, writes the summary, puts studio_last.txt back
// and asks the studio to quit; 6 done.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct Instance;

struct SelfTestState {
  int32_t stStep = 0;          // 0 to 6 (6: finished)
  int32_t stWait = 0;          // frames still to wait before the next step runs
  FILE *stLog = nullptr;       // the open selftest.txt; null when it could not be made
  int32_t stLogOk = 0;         // the log was made and every line of it written
  int32_t stPass = 0, stFail = 0;
  double stPlayAt = 0;         // the clock when Play was started
  char stLastGame[600] = "";   // studio_last.txt's game at the start, put back at the end
  // studio_last.txt's bytes at the start, and whether it existed: a stale or absent file is
  // put back as it was too.
  std::string lastFileText;
  int32_t lastFileExisted = 0;
};
extern SelfTestState g_selftest;

// The test game's folder, in the working directory.
constexpr const char *SELFTEST_GAME = "selftest_game";

// Runs the step stStep unless frames are still to be waited. Can't fail: a failed check is
// logged and the next one runs.
void selftest_frame();
// Counts a pass or a failure and writes its line ("ok  " or "FAIL", two blanks, the text),
// flushed at once.
void st_check(int ok, const char *text);
// The child of parent with that Name that is number n (from 0) among those not destroyed, in
// child order; null when there is none or no parent.
Instance *st_find(Instance *parent, const char *name, int n);
// The children of parent with that Name that are not destroyed (0 without a parent).
int st_count(Instance *parent, const char *name);
// The program's exit status: 0 without a self-test; with one, 0 only when it finished with
// every check passed and selftest.txt written whole, else 1.
int selftest_status();
