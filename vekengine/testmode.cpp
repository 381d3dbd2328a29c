// testmode.cpp - The test mode: frames to run, a held clock, scripted input, screenshots and a
// log of what the program saw, all set by environment variables so that runs repeat exactly.
#include "program.h"

#include "gfx_test.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum TestKind { TEST_KEY, TEST_CHAR, TEST_MOVE, TEST_BUTTON, TEST_WHEEL, TEST_CLOSE };

struct TestEvent {
  long frame;
  TestKind kind;
  int code;     // key, button or codepoint
  int down;
  float x, y;   // move: the pointer; wheel: y the wheel
  std::string text; // char: the text typed
};

struct TestShot {
  long frame;
  std::string path;
};

struct TestImpl {
  std::vector<TestEvent> events; // in frame order (the file's order within a frame)
  size_t next = 0;
  std::vector<TestShot> shots;
  FILE *log = nullptr;
};

TestImpl *impl() { return static_cast<TestImpl *>(g_app.test.impl); }

// Key names as the graphics layer's KEY_ constants spell them, without the prefix.
struct KeyName {
  const char *name;
  int key;
};
constexpr KeyName kKeys[] = {
    {"SPACE", KEY_SPACE}, {"ENTER", KEY_ENTER}, {"ESCAPE", KEY_ESCAPE}, {"BACKSPACE", KEY_BACKSPACE},
    {"TAB", KEY_TAB}, {"DELETE", KEY_DELETE}, {"LEFT", KEY_LEFT}, {"RIGHT", KEY_RIGHT}, {"UP", KEY_UP},
    {"DOWN", KEY_DOWN}, {"HOME", KEY_HOME}, {"END", KEY_END}, {"PAGE_UP", KEY_PAGE_UP}, {"PAGE_DOWN", KEY_PAGE_DOWN},
    {"LEFT_SHIFT", KEY_LEFT_SHIFT}, {"RIGHT_SHIFT", KEY_RIGHT_SHIFT}, {"LEFT_CONTROL", KEY_LEFT_CONTROL},
    {"RIGHT_CONTROL", KEY_RIGHT_CONTROL}, {"LEFT_ALT", KEY_LEFT_ALT}, {"RIGHT_ALT", KEY_RIGHT_ALT},
    {"SLASH", KEY_SLASH}, {"PERIOD", KEY_PERIOD}, {"COMMA", KEY_COMMA}, {"MINUS", KEY_MINUS}, {"EQUAL", KEY_EQUAL},
    {"GRAVE", KEY_GRAVE}, {"SEMICOLON", KEY_SEMICOLON}, {"APOSTROPHE", KEY_APOSTROPHE},
    {"LEFT_BRACKET", KEY_LEFT_BRACKET}, {"RIGHT_BRACKET", KEY_RIGHT_BRACKET}, {"BACKSLASH", KEY_BACKSLASH},
    {"INSERT", KEY_INSERT},
};

// The key a name gives (A to Z, 0 to 9, F1 to F12, or a name of kKeys); 0 when none.
int test_key(const std::string &name) {
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return KEY_A + (name[0] - 'A');
  if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return KEY_ZERO + (name[0] - '0');
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int n = atoi(name.c_str() + 1);
    if (n >= 1 && n <= 12 && std::to_string(n) == name.substr(1)) return KEY_F1 + n - 1;
  }
  for (const KeyName &k : kKeys)
    if (name == k.name) return k.key;
  return 0;
}

// A whole number of the whole text within lo..hi.
bool test_long(const char *s, long lo, long hi, long *out) {
  if (!s || !*s) return false;
  errno = 0;
  char *end = nullptr;
  long v = strtol(s, &end, 10);
  if (errno || *end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// A finite number of the whole text within -lim..lim.
bool test_num(const char *s, double lim, double *out) {
  if (!s || !*s) return false;
  char *end = nullptr;
  double v = strtod(s, &end);
  if (*end || !std::isfinite(v) || std::fabs(v) > lim) return false;
  *out = v;
  return true;
}

// The text split at blanks, at most max words; the last word keeps the rest of the line.
std::vector<std::string> test_words(const std::string &line, size_t max) {
  std::vector<std::string> out;
  size_t at = 0;
  while (out.size() < max) {
    at = line.find_first_not_of(" \t", at);
    if (at == std::string::npos) break;
    size_t end = out.size() + 1 == max ? line.find_last_not_of(" \t\r") + 1 : line.find_first_of(" \t\r", at);
    if (end == std::string::npos) end = line.size();
    out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

// One line of the input file into *ev; false with *err saying why.
bool test_event(const std::string &line, TestEvent *ev, std::string *err) {
  std::vector<std::string> w = test_words(line, 2);
  if (w.size() < 2 || !test_long(w[0].c_str(), 1, 100000000, &ev->frame)) {
    *err = "wants a frame number from 1 and an event";
    return false;
  }
  std::string rest = w[1];
  std::vector<std::string> a = test_words(rest, 4);
  const std::string &kind = a[0];
  double x, y;
  long n;
  if (kind == "key" && a.size() == 3 && (a[2] == "down" || a[2] == "up") && (ev->code = test_key(a[1]))) {
    ev->kind = TEST_KEY;
    ev->down = a[2] == "down";
  } else if (kind == "char" && rest.size() > 5) {
    ev->kind = TEST_CHAR;
    ev->text = rest.substr(5);
  } else if (kind == "move" && a.size() == 3 && test_num(a[1].c_str(), 100000, &x) && test_num(a[2].c_str(), 100000, &y)) {
    ev->kind = TEST_MOVE;
    ev->x = (float)x, ev->y = (float)y;
  } else if (kind == "button" && a.size() == 3 && test_long(a[1].c_str(), 0, 2, &n) && (a[2] == "down" || a[2] == "up")) {
    ev->kind = TEST_BUTTON;
    ev->code = (int)n;
    ev->down = a[2] == "down";
  } else if (kind == "wheel" && a.size() == 2 && test_num(a[1].c_str(), 1000, &y)) {
    ev->kind = TEST_WHEEL;
    ev->y = (float)y;
  } else if (kind == "close" && a.size() == 1) {
    ev->kind = TEST_CLOSE;
  } else {
    *err = "is not an event (key NAME down|up, char TEXT, move X Y, button N down|up, wheel DY, close)";
    return false;
  }
  return true;
}

bool test_read_input(const char *path, TestImpl *t, std::string *err) {
  FILE *f = fopen(path, "rb");
  if (!f) {
    *err = std::string("VEK_ENGINE_INPUT: can't read ") + path;
    return false;
  }
  char buf[1024];
  int number = 0;
  bool ok = true;
  while (ok && fgets(buf, sizeof buf, f)) {
    number++;
    std::string line = buf;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    TestEvent ev{};
    std::string why;
    if (!test_event(line, &ev, &why)) {
      *err = std::string("VEK_ENGINE_INPUT: ") + path + " line " + std::to_string(number) + " " + why;
      ok = false;
    } else if (!t->events.empty() && ev.frame < t->events.back().frame) {
      *err = std::string("VEK_ENGINE_INPUT: ") + path + " line " + std::to_string(number) +
             " goes back to an earlier frame";
      ok = false;
    } else {
      t->events.push_back(ev);
    }
  }
  fclose(f);
  return ok;
}

bool test_read_shots(const char *list, TestImpl *t, std::string *err) {
  std::string s = list;
  size_t at = 0;
  while (at <= s.size()) {
    size_t comma = s.find(',', at);
    std::string item = s.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    size_t colon = item.find(':');
    long frame = 0;
    if (colon == std::string::npos || colon + 1 >= item.size() ||
        !test_long(item.substr(0, colon).c_str(), 1, 100000000, &frame)) {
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
  if (frames && !test_long(frames, 0, 100000000, &test.frames)) {
    *err = std::string("VEK_ENGINE_FRAMES wants a whole number of frames from 0, not \"") + frames + "\"";
    return 0;
  }
  double step = 0;
  if (dt && (!test_num(dt, 1, &step) || !(step > 0))) {
    *err = std::string("VEK_ENGINE_DT wants seconds more than 0 and at most 1, not \"") + dt + "\"";
    return 0;
  }
  test.dt = step;
  if (input && !test_read_input(input, t, err)) return 0;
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
    const TestEvent &ev = t->events[t->next];
    switch (ev.kind) {
    case TEST_KEY: gfx_input_key(ev.code, ev.down); break;
    case TEST_CHAR:
      // The text's UTF-8 characters, one codepoint each.
      for (int at = 0; at < (int)ev.text.size();) {
        int len = 0;
        int cp = GetCodepointNext(ev.text.c_str() + at, &len);
        gfx_input_char(cp);
        at += len > 0 ? len : 1;
      }
      break;
    case TEST_MOVE: gfx_input_mouse_move(ev.x, ev.y); break;
    case TEST_BUTTON: gfx_input_mouse_button(ev.code, ev.down); break;
    case TEST_WHEEL: gfx_input_wheel(0, ev.y); break;
    case TEST_CLOSE:
      // As the window's close button: the frame before it is the last.
      app_test_log("window closed");
      g_app.running = 0;
      break;
    }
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
