// debug_link.cpp - The debugger's pause and its link files: breakpoints.txt in, paused.txt out,
// debug_cmd.txt's numbered commands in.
#include "debug_link.h"

#include "gfx_test.h"
#include "lauxlib.h"
#include "lua.h"
#include "profiler.h"
#include "program.h"
#include "signals.h"
#include "state.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

AppDebug g_debug;

namespace {

// A breakpoints file is the studio's list of at most 256 breakpoints, each written once for
// every script that shares its file; anything far larger is not the studio's.
constexpr size_t kBpFileMax = 1 << 20;
constexpr int kBpMax = 8192;
constexpr int kBpNameMax = 399;
// How long the pause sleeps between looks at the files: the studio writes a command at most
// every 0.1 s, and a paused program should cost next to nothing.
constexpr useconds_t kIdleSleep = 100000;
constexpr double kRedrawEvery = 1.0;
// A file changed within this many seconds is read again even when its size and time look the
// same: the file system's clock may be coarser than two quick rewrites.
constexpr time_t kBpRecent = 2;

const char *const kCmdNames[] = {"continue", "over", "into", "out"};

double mono_now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

std::string link_path(const char *name) { return g_debug.dir + "/" + name; }

// The whole file (at most max bytes), or "" with 0 when it cannot be read.
int read_small(const std::string &path, size_t max, std::string *out) {
  out->clear();
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return 0;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && out->size() < max) out->append(buf, n);
  fclose(f);
  if (out->size() > max) out->resize(max);
  return 1;
}

// A string field of the table at index t (none when it is not a string).
const char *str_field(lua_State *L, int t, const char *name, size_t *len) {
  lua_getfield(L, t, name);
  const char *s = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, len) : nullptr;
  lua_pop(L, 1); // the string stays alive in the table
  if (!s) *len = 0;
  return s ? s : "";
}

long int_field(lua_State *L, int t, const char *name) {
  lua_getfield(L, t, name);
  int ok = 0;
  lua_Integer v = lua_tointegerx(L, -1, &ok);
  lua_pop(L, 1);
  return ok ? (long)v : 0;
}

void put_field(std::string *out, lua_State *L, int t, const char *name, size_t max) {
  size_t len;
  const char *s = str_field(L, t, name, &len);
  out->push_back('\t');
  debug_link_field(out, s, len, max);
}

void put_int(std::string *out, long v) {
  char buf[24];
  int n = snprintf(buf, sizeof buf, "\t%ld", v);
  out->append(buf, (size_t)n);
}

// Ends the pause for good: the program is stopping, so the game runs on without stopping
// again (its breakpoints are dropped) and the program's loop ends after this frame.
void detach(lua_State *L) {
  g_debug.detached = 1;
  g_app.running = 0;
  if (g_dbg_lines_ref >= 0) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, g_dbg_lines_ref);
    if (lua_istable(L, -1)) debug_link_set_breakpoints(L, lua_gettop(L), "");
    lua_pop(L, 1);
  }
}

// The last frame shown, kept while paused. The headless screen is a framebuffer of its own; a
// window's back buffer still holds the frame just swapped on the drivers Vek runs on, and where
// it does not the banner still shows over what is there.
void shot_take() {
  g_debug.shot = Texture2D{};
  if (!IsWindowReady()) return;
  Image img = LoadImageFromScreen();
  if (img.data) g_debug.shot = LoadTextureFromImage(img);
  UnloadImage(img);
}

void shot_drop() {
  if (g_debug.shot.id) UnloadTexture(g_debug.shot);
  g_debug.shot = Texture2D{};
}

} // namespace

void debug_link_field(std::string *out, const char *s, size_t len, size_t max) {
  if (len > max) {
    len = max;
    // Back off to the start of the UTF-8 sequence the cut would split.
    while (len > 0 && ((unsigned char)s[len] & 0xC0) == 0x80) len--;
  }
  size_t at = out->size();
  out->append(s, len);
  for (size_t i = at; i < out->size(); i++) {
    char c = (*out)[i];
    if (c == '\t' || c == '\r' || c == '\n' || c == '\0') (*out)[i] = ' ';
  }
}

std::string debug_link_paused_text(lua_State *L, int state) {
  state = lua_absindex(L, state);
  lua_checkstack(L, 8);
  std::string out;
  out.reserve(4096);
  out += "where";
  put_field(&out, L, state, "script", DEBUG_SCRIPT_MAX);
  put_int(&out, int_field(L, state, "line"));
  out.push_back('\n');
  int nvars = 0, nfields = 0;
  lua_getfield(L, state, "frames");
  int frames = lua_gettop(L);
  for (int f = 1; f <= DEBUG_FRAMES_MAX && lua_istable(L, frames); f++) {
    if (lua_rawgeti(L, frames, f) != LUA_TTABLE) {
      lua_pop(L, 1);
      break;
    }
    int frame = lua_gettop(L);
    out += "frame";
    put_int(&out, f - 1);
    put_field(&out, L, frame, "script", DEBUG_SCRIPT_MAX);
    put_int(&out, int_field(L, frame, "line"));
    put_field(&out, L, frame, "func", DEBUG_FUNC_MAX);
    out.push_back('\n');
    lua_getfield(L, frame, "vars");
    int vars = lua_gettop(L);
    for (int v = 1; nvars < DEBUG_VARS_MAX && lua_istable(L, vars) && lua_rawgeti(L, vars, v) == LUA_TTABLE; v++) {
      int var = lua_gettop(L);
      out += "var";
      put_int(&out, nvars++);
      put_field(&out, L, var, "scope", DEBUG_SCOPE_MAX);
      put_field(&out, L, var, "name", DEBUG_NAME_MAX);
      put_field(&out, L, var, "type", DEBUG_TYPE_MAX);
      put_field(&out, L, var, "value", DEBUG_VALUE_MAX);
      out.push_back('\n');
      lua_getfield(L, var, "fields");
      int fields = lua_gettop(L);
      for (int k = 1; nfields < DEBUG_FIELDS_MAX && lua_istable(L, fields); k += 2) {
        size_t klen, vlen;
        int kt = lua_rawgeti(L, fields, k), vt = lua_rawgeti(L, fields, k + 1);
        if (kt != LUA_TSTRING || vt != LUA_TSTRING) {
          lua_pop(L, 2);
          break;
        }
        const char *key = lua_tolstring(L, -2, &klen), *value = lua_tolstring(L, -1, &vlen);
        out += "field";
        put_int(&out, nvars - 1);
        out.push_back('\t');
        debug_link_field(&out, key, klen, DEBUG_KEY_MAX);
        out.push_back('\t');
        debug_link_field(&out, value, vlen, DEBUG_VALUE_MAX);
        out.push_back('\n');
        lua_pop(L, 2);
        nfields++;
      }
      lua_pop(L, 2); // fields, var
    }
    lua_settop(L, frame - 1); // vars' last rawgeti, vars, frame
  }
  lua_settop(L, frames - 1);
  out += "END\n";
  return out;
}

int debug_link_write_file(const std::string &dir, const char *name, const std::string &text) {
  std::string path = dir + "/" + name, tmp = path + ".tmp";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return 0;
  int ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = (fclose(f) == 0) && ok;
  if (ok && rename(tmp.c_str(), path.c_str()) == 0) return 1;
  remove(tmp.c_str());
  return 0;
}

int debug_link_read_cmd(long *number) {
  std::string text;
  if (!read_small(link_path("debug_cmd.txt"), 256, &text)) return DEBUG_CMD_NONE;
  char *end = nullptr;
  errno = 0;
  long n = strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || errno || *end != ' ' || n <= g_debug.last_cmd) return DEBUG_CMD_NONE;
  const char *word = end + 1;
  size_t len = strcspn(word, " \t\r\n");
  // A half-written file reads as a number with part of a word: it is not taken yet.
  for (int c = 0; c < 4; c++) {
    if (strlen(kCmdNames[c]) == len && strncmp(word, kCmdNames[c], len) == 0) {
      *number = n;
      return c;
    }
  }
  return DEBUG_CMD_NONE;
}

int debug_link_set_breakpoints(lua_State *L, int lines, const std::string &text) {
  lines = lua_absindex(L, lines);
  lua_checkstack(L, 6);
  // Empty the table; clearing a field during a traversal is allowed.
  lua_pushnil(L);
  while (lua_next(L, lines)) {
    lua_pop(L, 1);
    lua_pushvalue(L, -1);
    lua_pushnil(L);
    lua_rawset(L, lines);
  }
  int count = 0;
  size_t at = 0;
  while (at < text.size() && count < kBpMax) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    size_t tab = text.find('\t', at);
    if (tab != std::string::npos && tab < end && tab > at && tab - at <= kBpNameMax) {
      std::string num = text.substr(tab + 1, end - tab - 1);
      if (!num.empty() && num.back() == '\r') num.pop_back();
      char *stop = nullptr;
      errno = 0;
      long line = strtol(num.c_str(), &stop, 10);
      if (!num.empty() && *stop == '\0' && !errno && line >= 1 && line <= 100000000) {
        lua_pushlstring(L, text.data() + at, tab - at);
        if (lua_rawget(L, lines) != LUA_TTABLE) {
          lua_pop(L, 1);
          lua_newtable(L);
          lua_pushlstring(L, text.data() + at, tab - at);
          lua_pushvalue(L, -2);
          lua_rawset(L, lines);
        }
        lua_pushboolean(L, 1);
        lua_rawseti(L, -2, (lua_Integer)line);
        lua_pop(L, 1);
        count++;
      }
    }
    at = end + 1;
  }
  return count;
}

int debug_link_check_breakpoints(lua_State *L, int force) {
  if (g_dbg_lines_ref < 0) return 0;
  std::string path = link_path("breakpoints.txt");
  struct stat st;
  int exists = stat(path.c_str(), &st) == 0;
  if (!force && exists && g_debug.bp_seen && st.st_size == g_debug.bp_size && st.st_ino == g_debug.bp_ino &&
      st.st_mtim.tv_sec == g_debug.bp_mtime.tv_sec && st.st_mtim.tv_nsec == g_debug.bp_mtime.tv_nsec &&
      time(nullptr) - st.st_mtim.tv_sec > kBpRecent)
    return 0;
  if (!force && !exists && g_debug.bp_seen && g_debug.bp_size < 0) return 0;
  g_debug.bp_seen = 1;
  g_debug.bp_size = exists ? st.st_size : -1;
  if (exists) {
    g_debug.bp_ino = st.st_ino;
    g_debug.bp_mtime = st.st_mtim;
  }
  std::string text;
  if (exists) read_small(path, kBpFileMax, &text);
  if (!force && text == g_debug.bp_text) return 0;
  g_debug.bp_text = text;
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_dbg_lines_ref);
  if (lua_istable(L, -1)) debug_link_set_breakpoints(L, -1, text);
  lua_pop(L, 1);
  return 1;
}

int debug_link_hook(lua_State *L, int line) {
  if (g_debug.detached) return 0;
  if (line == 0) {
    debug_link_check_breakpoints(L, 1);
    return 0;
  }
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_dbg_state_ref);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return 0;
  }
  int state = lua_gettop(L);
  mkdir(g_debug.dir.c_str(), 0755);
  debug_link_write_file(g_debug.dir, "paused.txt", debug_link_paused_text(L, state));
  g_debug.paused = 1;
  g_debug.draws = g_debug.redraw = 0;
  shot_take();
  int cmd = DEBUG_CMD_NONE;
  long number = 0;
  for (;;) {
    debug_link_check_breakpoints(L, 0);
    cmd = debug_link_read_cmd(&number);
    if (cmd != DEBUG_CMD_NONE) break;
    // A stop signal or a closed window while paused: the program stops as it would running.
    if (plat_stop_requested() || !(g_debug.idle ? g_debug.idle() : debug_link_idle_window())) break;
  }
  // The studio takes any complete paused.txt of a new length as a stop: the one of this stop
  // goes the moment it is answered.
  remove(link_path("paused.txt").c_str());
  g_debug.paused = 0;
  shot_drop();
  if (cmd == DEBUG_CMD_NONE) {
    detach(L);
    lua_settop(L, state - 1);
    return 0;
  }
  g_debug.last_cmd = number;
  if (cmd != DEBUG_CMD_CONTINUE) {
    lua_pushstring(L, kCmdNames[cmd]);
    lua_setfield(L, state, "step");
  }
  lua_settop(L, state - 1);
  return cmd != DEBUG_CMD_CONTINUE;
}

int debug_link_idle_window() {
  if (IsWindowReady()) {
    // Drawing the kept frame is most of a paused program's cost: it is drawn into both buffers
    // as the pause begins, again after a resize and once a second (a window uncovered shows it
    // again); between, the window's events are only polled.
    double now = mono_now(); // the program's clock may be held in test mode
    if (g_debug.draws < 2 || g_debug.redraw || !(now - g_debug.drawn_at < kRedrawEvery)) {
      const char *banner = "Paused";
      int w = GetScreenWidth(), size = 28, bar = 48;
      BeginDrawing();
      ClearBackground(BLACK);
      if (g_debug.shot.id) {
        DrawTexturePro(g_debug.shot, Rectangle{0, 0, (float)g_debug.shot.width, (float)g_debug.shot.height},
                       Rectangle{0, 0, (float)w, (float)GetScreenHeight()}, Vector2{0, 0}, 0, WHITE);
      }
      DrawRectangle(0, 0, w, bar, Color{0, 0, 0, 170});
      DrawText(banner, (w - MeasureText(banner, size)) / 2, (bar - size) / 2, size, Color{255, 210, 80, 255});
      EndDrawing(); // polls the window's events
      g_debug.draws++;
      g_debug.drawn_at = now;
    } else {
      gfx_input_poll();
    }
    g_debug.redraw = IsWindowResized();
    if (WindowShouldClose()) return 0;
  }
  usleep(kIdleSleep);
  return 1;
}

void debug_link_start() {
  if (!g_app.opt.studio) return;
  g_debug.on = 1;
  g_debug.paused = g_debug.detached = 0;
  g_debug.bp_seen = 0;
  g_debug.bp_text.clear();
  // A stop of an earlier run must not read as this run's.
  remove(link_path("paused.txt").c_str());
  // The studio numbers its commands on from the number in the file it finds: that one, and
  // any lower, were answered before this run began.
  g_debug.last_cmd = 0;
  std::string text;
  if (read_small(link_path("debug_cmd.txt"), 256, &text)) g_debug.last_cmd = strtol(text.c_str(), nullptr, 10);
  if (g_debug.last_cmd < 0) g_debug.last_cmd = 0;
  g_engine.debug_line = debug_link_hook;
}

int debug_link_paused() { return g_debug.paused; }

void debug_link_frame() {
  if (!g_debug.on || g_debug.detached || !g_engine.L) return;
  debug_link_check_breakpoints(g_engine.L, 0);
}
