// link.cpp - The studio's side of the test link to vekengine: Play and the two-player test, the
// breakpoints and debugger commands it writes, and the paused state, console records, live
// numbers and profiler report it reads back from studio_link/.
#include "link.h"

#include "editor.h"

#include "console.h"
#include "files.h"
#include "instance.h"
#include "process.h"
#include "state.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

StudioLink g_link;

namespace {

constexpr const char *kDir = "studio_link";
constexpr double kPausedEvery = 0.1;   // seconds between two looks at paused.txt and output.txt
constexpr size_t kReadMax = 64u << 20; // a link file larger than this is not the engine's
constexpr const char *kNoEngine = "Couldn't start vekengine (build it with ./run.sh).";

std::string link_file(const char *name) { return std::string(kDir) + "/" + name; }

bool load(const std::string &path, std::string *text) { return link_load(path.c_str(), kReadMax, text); }

// Writes the link file through a temporary file and a rename, so that the engine never reads it
// half written. Answers 1, or 0 (nothing changed).
int write_link(const char *name, const std::string &text) {
  plat_mkdir(kDir);
  return plat_write_file(link_file(name).c_str(), text.data(), text.size());
}

// Copies text into a fixed field, cut to size - 1 bytes on a whole UTF-8 character.
void put(char *out, size_t size, const char *text, size_t len) {
  size_t n = std::min(len, size - 1);
  if (n < len)
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
  memcpy(out, text, n);
  out[n] = 0;
}
void put(char *out, size_t size, const std::string &text) { put(out, size, text.data(), text.size()); }

// The lines of a text, each handed over without its line feed (and a final carriage return).
template <class Each> void each_line(const char *text, size_t n, Each each) {
  size_t at = 0;
  while (at < n) {
    const char *start = text + at;
    const char *lf = (const char *)memchr(start, '\n', n - at);
    size_t len = lf ? (size_t)(lf - start) : n - at;
    at += len + 1;
    size_t used = len;
    if (used > 0 && start[used - 1] == '\r') used--;
    each(std::string(start, used));
  }
}

// A line split at TABs into at most max fields; tabs after the last stay in it.
int split_tabs(const std::string &line, std::string *fields, int max) {
  int n = 0;
  size_t at = 0;
  while (n < max - 1) {
    size_t tab = line.find('\t', at);
    if (tab == std::string::npos) break;
    fields[n++] = line.substr(at, tab - at);
    at = tab + 1;
  }
  fields[n++] = line.substr(at);
  return n;
}

void clear_pause() {
  if (g_studio.debugPaused) editor_set_exec(nullptr, 0);
  g_studio.debugPaused = 0;
}

// The last run's outputs, so that nothing of it is read as the new run's.
void remove_outputs() {
  for (const char *name : {"paused.txt", "stats.txt", "profile.txt", "output.txt"}) remove(link_file(name).c_str());
  g_link.outputAt = 0;
  g_link.pausedTaken = PlatFileStamp{-1, 0, 0, 0};
}

// The checks and the saving both test starts share. Answers 0 when the test cannot start.
int test_prepare() {
  if (!g_studio.gamedir[0] || !g_engine.game) {
    con_add(CON_INFO, "Open or create a game first.");
    return 0;
  }
  if (plat_running()) {
    con_add(CON_INFO, "The game is already running.");
    return 0;
  }
  save_game();
  send_breakpoints(1);
  plat_mkdir(kDir);
  remove_outputs();
  clear_pause();
  g_link.feedPending = 1;
  return 1;
}

} // namespace

bool link_load(const char *path, size_t max, std::string *text) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  text->clear();
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0 && text->size() <= max) text->append(block, n);
  bool ok = !ferror(f) && text->size() <= max;
  fclose(f);
  return ok;
}

// ---- Numbers ----

double link_num(const char *text) {
  char *end = nullptr;
  double v = strtod(text, &end);
  if (end == text || std::isnan(v)) return 0;
  return v;
}

int32_t link_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return (int32_t)v;
}

int64_t link_int64(const char *text) {
  double v = link_num(text);
  if (v >= 9223372036854775807.0) return INT64_MAX;
  if (v <= -9223372036854775808.0) return INT64_MIN;
  // Whole decimal text keeps every digit; a fraction or exponent goes through the double.
  char *end = nullptr;
  long long whole = strtoll(text, &end, 10);
  if (end != text && (*end == 0 || *end == ' ' || *end == '\r' || *end == '\n' || *end == '\t')) return whole;
  return (int64_t)v;
}

// ---- Names ----

std::string link_engine_path() {
  const char *env = getenv("VEK_ENGINE");
  if (env && env[0]) return env;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "vekengine";
  self[n] = 0;
  std::string path(self);
  size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/vekengine";
}

void inst_fullname(const Instance *inst, char *buf) { fullname_escaped(inst, buf, LINK_NAME_MAX); }

namespace {
// Rebuilds the script list of the open game (empty without one).
void rebuild_scripts() {
  g_problems.nScriptList = 0;
  if (g_engine.game) collect_scripts_in(g_engine.game);
}
std::string script_path(const Instance *script) { return std::string(g_studio.gamedir) + "/" + script->source; }
} // namespace

Instance *script_by_fullname(const char *name) {
  rebuild_scripts();
  char full[LINK_NAME_MAX];
  for (int i = 0; i < g_problems.nScriptList; i++) {
    inst_fullname(g_scriptList[i], full);
    if (strcmp(full, name) == 0) return g_scriptList[i];
  }
  return nullptr;
}

// ---- Starting and stopping ----

void play() {
  if (!test_prepare()) return;
  if (!plat_play(link_engine_path().c_str(), g_studio.gamedir)) {
    g_link.feedPending = 0;
    con_add(CON_ERROR, kNoEngine);
    return;
  }
  con_add(CON_INFO, "Playing... (Stop or close the game window to come back)");
}

void play_two() {
  if (!test_prepare()) return;
  remove(link_file("host.txt").c_str());
  if (!plat_play_two(link_engine_path().c_str(), g_studio.gamedir)) {
    g_link.feedPending = 0;
    con_add(CON_ERROR, kNoEngine);
    return;
  }
  con_add(CON_INFO, "Playing with 2 players... Output shows Player1's messages (Player2's: F9 in its window).");
}

void stop_test() {
  if (!plat_running()) return;
  plat_stop();
  clear_pause();
  con_add(CON_INFO, "Stopped.");
}

// ---- What the studio writes ----

void send_breakpoints(int force) {
  int serial = editor_bp_serial();
  if (!force && serial == g_link.bpSerialSent) return;
  g_link.bpSerialSent = serial;
  rebuild_scripts();
  std::string text;
  char full[LINK_NAME_MAX];
  for (int b = 0; b < editor_bp_count(); b++) {
    int line = 0;
    const char *path = editor_bp(b, &line);
    if (!path) continue;
    for (int i = 0; i < g_problems.nScriptList; i++) {
      if (script_path(g_scriptList[i]) != path) continue;
      inst_fullname(g_scriptList[i], full);
      char entry[LINK_NAME_MAX + 24];
      snprintf(entry, sizeof entry, "%s\t%d\n", full, line);
      text += entry;
    }
  }
  write_link("breakpoints.txt", text);
}

void debug_cmd(const char *command) {
  if (!g_studio.debugPaused) return;
  if (g_link.dbgSeq < 0) {
    // Numbers keep rising across studio runs: the engine takes only a number above its last.
    std::string old;
    g_link.dbgSeq = load(link_file("debug_cmd.txt"), &old) ? std::max(0, link_int(link_num(old.c_str()))) : 0;
  }
  if (g_link.dbgSeq == INT32_MAX) return;
  char line[64];
  snprintf(line, sizeof line, "%d %s\n", g_link.dbgSeq + 1, command);
  if (!write_link("debug_cmd.txt", line)) return;
  g_link.dbgSeq++;
  clear_pause();
}

void show_frame(int index) {
  if (index < 0 || index >= g_link.nFrames) return;
  g_link.dFrameSel = index;
  const DebugFrame &f = g_link.dFrames[index];
  Instance *script = script_by_fullname(f.script);
  if (!script) return;
  open_script_at(script, std::max(f.line, 1));
  editor_set_exec(script_path(script).c_str(), f.line);
}

// ---- What the studio reads ----

void link_parse_paused(const char *text, size_t n) {
  StudioLink &k = g_link;
  k.nFrames = k.nDVars = k.nDFields = 0;
  k.dFrameSel = 0;
  k.pausedAt[0] = 0;
  k.pausedLine = 0;
  std::string f[8];
  each_line(text, n, [&](const std::string &line) {
    int nf = split_tabs(line, f, 8);
    if (f[0] == "where" && nf >= 3) {
      put(k.pausedAt, sizeof k.pausedAt, f[1]);
      k.pausedLine = link_int(link_num(f[2].c_str()));
    } else if (f[0] == "frame" && nf >= 5) {
      if (k.nFrames >= LINK_FRAMES_MAX) return;
      DebugFrame &d = k.dFrames[k.nFrames++];
      put(d.script, sizeof d.script, f[2]);
      d.line = link_int(link_num(f[3].c_str()));
      put(d.func, sizeof d.func, f[4]);
    } else if (f[0] == "var" && nf >= 6) {
      if (k.nDVars >= LINK_VARS_MAX) return;
      DebugVar &v = k.dVars[k.nDVars++];
      v.frame = k.nFrames - 1;
      v.firstField = k.nDFields;
      v.nFields = 0;
      v.expanded = 0;
      put(v.scope, sizeof v.scope, f[2]);
      put(v.name, sizeof v.name, f[3]);
      put(v.type, sizeof v.type, f[4]);
      put(v.value, sizeof v.value, f[5]);
    } else if (f[0] == "field" && nf >= 4) {
      if (k.nDFields >= LINK_FIELDS_MAX || k.nDVars == 0) return;
      DebugField &d = k.dFields[k.nDFields++];
      put(d.key, sizeof d.key, f[2]);
      put(d.value, sizeof d.value, f[3]);
      k.dVars[k.nDVars - 1].nFields++;
    }
  });
}

void read_paused() {
  StudioLink &k = g_link;
  double now = GetTime();
  if (now < k.pausedCheckAt) return;
  k.pausedCheckAt = now + kPausedEvery;
  if (!plat_running()) {
    clear_pause();
    if (k.feedPending) link_feed_output(); // the ended run's last records
    k.feedPending = 0;
    return;
  }
  link_feed_output();
  send_breakpoints(0);
  std::string path = link_file("paused.txt");
  PlatFileStamp stamp;
  if (!plat_file_stamp(path.c_str(), &stamp)) {
    clear_pause();
    k.pausedTaken = PlatFileStamp{-1, 0, 0, 0};
    return;
  }
  if (plat_stamp_same(stamp, k.pausedTaken)) return;
  std::string text;
  if (!load(path, &text) || text.find("\nEND") == std::string::npos) return;
  // The stamp as read before loading: a rewrite during the load is looked at again.
  k.pausedTaken = stamp;
  link_parse_paused(text.data(), text.size());
  g_studio.debugPaused = 1;
  g_studio.showOutput = 1;
  g_studio.bottomTab = TAB_DEBUGGER;
  show_frame(0);
  std::string msg = std::string("Stopped at ") + k.pausedAt + " line " + std::to_string(k.pausedLine) +
                    ". Continue: F5, step: F10 / F11.";
  con_add(CON_INFO, msg.c_str());
}

void link_parse_stats(const char *text, size_t n) {
  LiveStats &l = g_link.live;
  float old_time = l.time;
  int fps_read = 0;
  each_line(text, n, [&](const std::string &line) {
    char key[32];
    double v = 0;
    if (sscanf(line.c_str(), "%31s %lf", key, &v) != 2) return;
    if (std::isnan(v)) v = 0;
    float fv = (float)std::clamp(v, -3.0e38, 3.0e38);
    if (!strcmp(key, "fps")) l.fps = fps_read = link_int(v);
    else if (!strcmp(key, "frame")) l.frame = fv;
    else if (!strcmp(key, "step")) l.step = fv;
    else if (!strcmp(key, "draw")) l.draw = fv;
    else if (!strcmp(key, "lua")) l.lua = link_int(v);
    else if (!strcmp(key, "instances")) l.instances = link_int(v);
    else if (!strcmp(key, "parts")) l.parts = link_int(v);
    else if (!strcmp(key, "scripts")) l.scripts = link_int(v);
    else if (!strcmp(key, "time")) l.time = fv;
  });
  l.valid = 1;
  if (old_time > l.time) g_link.nFpsHist = 0; // a new test began
  if (fps_read > 0) {
    if (g_link.nFpsHist == LINK_FPS_HIST) {
      memmove(g_link.fpsHist, g_link.fpsHist + 1, sizeof(float) * (LINK_FPS_HIST - 1));
      g_link.nFpsHist--;
    }
    g_link.fpsHist[g_link.nFpsHist++] = (float)fps_read;
  }
}

void read_live_stats() {
  std::string text;
  if (!load(link_file("stats.txt"), &text) || text.find("END") == std::string::npos) return;
  link_parse_stats(text.data(), text.size());
}

void link_parse_profile(const char *text, size_t n) {
  StudioLink &k = g_link;
  k.nProfLine = 0;
  each_line(text, n, [&](const std::string &line) {
    const char *s = line.c_str();
    if (!strncmp(s, "scripts ", 8)) k.profScriptMs = (float)std::clamp(link_num(s + 8), -3.0e38, 3.0e38);
    else if (!strncmp(s, "physics ", 8)) k.profPhysMs = (float)std::clamp(link_num(s + 8), -3.0e38, 3.0e38);
    else if (!strncmp(s, "samples ", 8)) k.profSamples = link_int64(s + 8);
    else if (!strncmp(s, "hit ", 4) && k.nProfLine < LINK_HITS_MAX) {
      // "hit COUNT LINE NAME": the name is the rest after the blanks that follow the line.
      const char *p = s + 4;
      char *end = nullptr;
      double count = strtod(p, &end);
      if (end == p) return;
      p = end;
      double ln = strtod(p, &end);
      if (end == p) return;
      p = end;
      while (*p == ' ') p++;
      ProfileHit &h = k.profLine[k.nProfLine++];
      h.count = link_int(count);
      h.line = link_int(ln);
      put(h.script, sizeof h.script, p, strlen(p));
    }
  });
  // Grouped by name in file order, then sorted by total, largest first (stable).
  k.nProfScript = 0;
  for (int i = 0; i < k.nProfLine; i++) {
    const ProfileHit &h = k.profLine[i];
    int j = 0;
    while (j < k.nProfScript && strcmp(k.profScript[j].script, h.script)) j++;
    if (j == k.nProfScript) {
      if (k.nProfScript == LINK_PROF_SCRIPTS_MAX) continue;
      ProfileScript &ps = k.profScript[k.nProfScript++];
      memcpy(ps.script, h.script, sizeof ps.script);
      ps.total = 0, ps.line = h.line, ps.lineCount = h.count;
    }
    int64_t sum = (int64_t)k.profScript[j].total + h.count;
    k.profScript[j].total = (int32_t)std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX);
  }
  for (int i = 1; i < k.nProfScript; i++) {
    ProfileScript e = k.profScript[i];
    int j = i;
    for (; j > 0 && k.profScript[j - 1].total < e.total; j--) k.profScript[j] = k.profScript[j - 1];
    k.profScript[j] = e;
  }
  k.profOk = 1;
}

void link_read_profile() {
  std::string text;
  if (!load(link_file("profile.txt"), &text) || text.find("END") == std::string::npos) return;
  link_parse_profile(text.data(), text.size());
}

void link_feed_output() {
  StudioLink &k = g_link;
  FILE *f = fopen(link_file("output.txt").c_str(), "rb");
  if (!f) return;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && st.st_size < k.outputAt) k.outputAt = 0; // a new run's file
  if (fstat(fileno(f), &st) != 0 || st.st_size == k.outputAt) {
    fclose(f);
    return;
  }
  std::string text;
  if (fseeko(f, k.outputAt, SEEK_SET) == 0) {
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0 && text.size() <= kReadMax) text.append(block, n);
  }
  fclose(f);
  // Whole records only: what follows the last 0x1E is still being written.
  size_t at = 0, end;
  while ((end = text.find('\x1e', at)) != std::string::npos) {
    std::string rec = text.substr(at, end - at);
    at = end + 1;
    size_t tab = rec.find('\t');
    if (tab == std::string::npos) continue;
    int level = link_int(link_num(rec.c_str()));
    if (level < CON_PRINT || level > CON_INFO) level = CON_PRINT;
    con_add(level, rec.c_str() + tab + 1);
  }
  k.outputAt += (int64_t)at;
}

void link_reset() {
  // Rebuilt in place: the record is too large for a temporary on the stack.
  g_link.~StudioLink();
  new (&g_link) StudioLink();
  g_placeStats = PlaceStats{};
}
