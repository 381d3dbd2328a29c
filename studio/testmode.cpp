// testmode.cpp - The studio's test mode: a file of scripted input by frame, screenshots, console
// dumps and the quit, on a held clock of 1/60 s a frame, so that every run repeats exactly.
#include "studio.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console.h"
#include "gfx_script.h"
#include "gfx_test.h"

namespace {

// The studio's own commands of the input file, after a frame is drawn.
enum { CMD_SHOT, CMD_DUMP, CMD_QUIT };
constexpr GfxScriptCommand kCommands[] = {{"shot", "FILE"}, {"dump", "FILE"}, {"quit", nullptr}};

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

} // namespace

int studio_test_setup(std::string *err) {
  g_test = StudioTest{};
  const char *script = getenv("VEK_STUDIO_SCRIPT");
  if (!script) return 1;
  if (!gfx_script_read(script, "VEK_STUDIO_SCRIPT", kCommands, 3, &g_test.events, err)) return 0;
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
    if (ev.code == CMD_SHOT) test_shot(ev.text.c_str());
    if (ev.code == CMD_DUMP) test_dump(ev.text.c_str());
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
