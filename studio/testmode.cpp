// testmode.cpp - The studio's test mode: a file of scripted input by frame, screenshots, console
// dumps and the quit, on a held clock of 1/60 s a frame, so that every run repeats exactly.
#include "studio.h"

#include "editor.h"
#include "link.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console.h"
#include "gfx_script.h"
#include "gfx_test.h"
#include "process.h"

namespace {

// The studio's own commands of the input file, after a frame is drawn. The test run's commands
// stand in for the keys and buttons that start, step and stop a test; "wait" holds the frame (in
// real time, the engine program's) until the test is paused or has ended.
enum { CMD_SHOT, CMD_DUMP, CMD_QUIT, CMD_PLAY, CMD_PLAY_TWO, CMD_STOP, CMD_DEBUG, CMD_BREAKPOINT, CMD_WAIT };
constexpr GfxScriptCommand kCommands[] = {{"shot", "FILE"},        {"dump", "FILE"},         {"quit", nullptr},
                                          {"play", nullptr},       {"play_two", nullptr},    {"stop", nullptr},
                                          {"debug", "COMMAND"},    {"breakpoint", "FILE LINE"}, {"wait", "paused|ended"}};
constexpr int kCommandCount = sizeof kCommands / sizeof kCommands[0];
// How long "wait" holds at most: a fault ends the run instead of hanging it.
constexpr double kWaitLimit = 60;

// The frame time of a test run: the display's 60 frames a second.
constexpr double kTestFrame = 1.0 / 60.0;

struct StudioTest {
  int on = 0;
  std::vector<GfxScriptEvent> events; // in frame order
  size_t next = 0;                    // the first event not yet queued
};
StudioTest g_test;

// A PNG of the window as drawn so far (the frame is complete but not yet shown).
void test_shot(const char *path) {
  if (!gfx_has_gl()) {
    fprintf(stderr, "vekstudio: shot %s not taken: the capture backend has no pixels\n", path);
    return;
  }
  Image shot = LoadImageFromScreen();
  bool ok = IsImageValid(shot) && ExportImage(shot, path);
  UnloadImage(shot);
  if (!ok) fprintf(stderr, "vekstudio: can't write %s\n", path);
}

// The console's lines, oldest first, one "LEVEL TEXT" a line.
void test_dump(const char *path) {
  FILE *f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "vekstudio: can't write %s\n", path);
    return;
  }
  for (int i = 0; i < con_count(); i++) {
    int level = 0;
    const char *text = con_line(i, &level, nullptr);
    fprintf(f, "%d %s\n", level, text ? text : "");
  }
  fclose(f);
}

// "wait paused": until a pause is taken in; "wait ended": until the engine program has ended.
void test_wait(const std::string &what) {
  const bool paused = what == "paused";
  if (!paused && what != "ended") {
    fprintf(stderr, "vekstudio: wait %s: not paused or ended\n", what.c_str());
    return;
  }
  for (double waited = 0; waited < kWaitLimit; waited += 0.02) {
    g_link.pausedCheckAt = 0;
    read_paused();
    if (paused ? g_studio.debugPaused != 0 : !plat_running()) return;
    usleep(20000);
  }
  fprintf(stderr, "vekstudio: wait %s: gave up after %.0f s\n", what.c_str(), kWaitLimit);
}

// "breakpoint FILE LINE": the script editor's breakpoint toggled.
void test_breakpoint(const std::string &value) {
  size_t blank = value.rfind(' ');
  long line = 0;
  if (blank == std::string::npos || !gfx_script_long(value.c_str() + blank + 1, 1, 100000000, &line)) {
    fprintf(stderr, "vekstudio: breakpoint %s: no line\n", value.c_str());
    return;
  }
  editor_bp_toggle(value.substr(0, blank).c_str(), (int)line);
}

void test_command(const GfxScriptEvent &ev) {
  switch (ev.code) {
  case CMD_SHOT: test_shot(ev.text.c_str()); break;
  case CMD_DUMP: test_dump(ev.text.c_str()); break;
  case CMD_PLAY: play(); break;
  case CMD_PLAY_TWO: play_two(); break;
  case CMD_STOP: stop_test(); break;
  case CMD_DEBUG: debug_cmd(ev.text.c_str()); break;
  case CMD_BREAKPOINT: test_breakpoint(ev.text); break;
  case CMD_WAIT: test_wait(ev.text); break;
  default: break;
  }
}

} // namespace

int studio_test_setup(std::string *err) {
  g_test = StudioTest{};
  const char *script = getenv("VEK_STUDIO_SCRIPT");
  if (!script) return 1;
  if (!gfx_script_read(script, "VEK_STUDIO_SCRIPT", kCommands, kCommandCount, &g_test.events, err)) return 0;
  g_test.on = 1;
  // The clock is held from before the window opens, so the first frame's time counts from 0.
  gfx_clock_set(0);
  return 1;
}

namespace {
// Queues the input events up to frame, for the next input poll.
void test_queue(int frame) {
  for (; g_test.next < g_test.events.size() && g_test.events[g_test.next].frame <= frame; g_test.next++)
    gfx_script_queue(g_test.events[g_test.next]);
}
} // namespace

void studio_test_begin() {
  if (!g_test.on) return;
  test_queue(1);
  gfx_input_poll();
}

void studio_test_frame_drawn(int frame) {
  if (!g_test.on) return;
  for (const GfxScriptEvent &ev : g_test.events) {
    if (ev.frame != frame || ev.kind != GFX_SCRIPT_COMMAND) continue;
    test_command(ev);
  }
  // The next frame's input takes effect at the poll EndDrawing runs.
  test_queue(frame + 1);
}

void studio_test_frame_shown(int frame) {
  if (!g_test.on) return;
  gfx_clock_advance(kTestFrame);
  for (const GfxScriptEvent &ev : g_test.events)
    if (ev.frame == frame && ev.kind == GFX_SCRIPT_COMMAND && ev.code == CMD_QUIT) g_studio.quitRequested = 1;
}

void studio_test_finish() {
  if (g_test.on) gfx_clock_release();
  g_test = StudioTest{};
}
