// testmode.cpp - The test mode: frames to run, a held clock, scripted input, screenshots and a
// log of what the program saw, all set by environment variables so that runs repeat exactly.
#include "program.h"

#include "gfx_script.h"
#include "gfx_test.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The engine program's own command of the input file: the window's close button.
constexpr GfxScriptCommand kCommands[] = {{"close", nullptr}};

struct TestShot {
  long frame;
  std::string path;
};

struct TestImpl {
  std::vector<GfxScriptEvent> events; // in frame order (the file's order within a frame)
  size_t next = 0;
  std::vector<TestShot> shots;
  FILE *log = nullptr;
};

TestImpl *impl() { return static_cast<TestImpl *>(g_app.test.impl); }

bool test_read_shots(const char *list, TestImpl *t, std::string *err) {
  std::string s = list;
  size_t at = 0;
  while (at <= s.size()) {
    size_t comma = s.find(',', at);
    std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    size_t colon = item.find(':');
    long frame = 0;
    if (colon == std::string::npos || colon + 1 >= item.size() ||
        !gfx_script_long(item.substr(0, colon).c_str(), 1, 100000000, &frame)) {
      *err = "VEK_ENGINE_SHOT wants FRAME:FILE[,FRAME:FILE...], not \"" + item + "\"";
      return false;
    }
    t->shots.push_back({frame, item.substr(colon + 1)});
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

} // namespace

int app_test_setup(std::string *err) {
  const char *frames = getenv("VEK_ENGINE_FRAMES"), *dt = getenv("VEK_ENGINE_DT"), *input = getenv("VEK_ENGINE_INPUT"),
             *shot = getenv("VEK_ENGINE_SHOT"), *log = getenv("VEK_ENGINE_LOG");
  AppTest &test = g_app.test;
  test = AppTest{};
  if (!frames && !dt && !input && !shot && !log) return 1;
  test.on = 1;
  auto *t = new TestImpl;
  test.impl = t;
  if (frames && !gfx_script_long(frames, 0, 100000000, &test.frames)) {
    *err = std::string("VEK_ENGINE_FRAMES wants a whole number of frames from 0, not \"") + frames + "\"";
    return 0;
  }
  double step = 0;
  if (dt && (!gfx_script_num(dt, 1, &step) || !(step > 0))) {
    *err = std::string("VEK_ENGINE_DT wants seconds more than 0 and at most 1, not \"") + dt + "\"";
    return 0;
  }
  test.dt = step;
  if (input && !gfx_script_read(input, "VEK_ENGINE_INPUT", kCommands, 1, &t->events, err)) return 0;
  if (shot && !test_read_shots(shot, t, err)) return 0;
  if (log) {
    t->log = fopen(log, "wb");
    if (!t->log) {
      *err = std::string("VEK_ENGINE_LOG: can't write ") + log;
      return 0;
    }
  }
  return 1;
}

void app_test_input(long frame) {
  TestImpl *t = impl();
  if (!t) return;
  for (; t->next < t->events.size() && t->events[t->next].frame <= frame; t->next++) {
    const GfxScriptEvent &ev = t->events[t->next];
    if (gfx_script_queue(ev)) continue;
    // close: as the window's close button, the frame before it is the last.
    app_test_log("window closed");
    g_app.running = 0;
  }
}

void app_test_after_draw(long frame) {
  TestImpl *t = impl();
  if (!t) return;
  for (const TestShot &s : t->shots) {
    if (s.frame != frame) continue;
    if (!gfx_has_gl()) {
      app_test_log("shot %s not taken: the capture backend has no pixels", s.path.c_str());
      continue;
    }
    Image shot = LoadImageFromScreen();
    bool ok = IsImageValid(shot) && ExportImage(shot, s.path.c_str());
    UnloadImage(shot);
    if (ok) app_test_log("shot %s", s.path.c_str());
    else {
      app_test_log("shot %s could not be written", s.path.c_str());
      fprintf(stderr, "vekengine: can't write %s\n", s.path.c_str());
    }
  }
}

void app_test_log(const char *fmt, ...) {
  TestImpl *t = impl();
  if (!t || !t->log) return;
  char line[1200];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  // Lines of the log are one event each: a line break inside the text would start a false one.
  for (char *c = line; *c; c++)
    if (*c == '\n' || *c == '\r') *c = ' ';
  fprintf(t->log, "%ld %s\n", g_app.frame, line);
  fflush(t->log);
}

void app_test_finish() {
  TestImpl *t = impl();
  if (!t) return;
  if (t->log) fclose(t->log);
  delete t;
  g_app.test.impl = nullptr;
}
