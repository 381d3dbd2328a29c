// link.cpp - The engine's side of the studio link files: the live numbers and the profile, the
// console's records, hosting from the studio and the two-player test's joiner.
//
// Under --studio the program and the studio share studio_link/ in the working directory. This
// file writes stats.txt and profile.txt every half second, appends every console line to
// output.txt (warnings and errors to problems.txt too), and for a host reads host_mode.txt and
// host_access.txt and keeps host.txt up to date. The debugger's files (breakpoints.txt,
// debug_cmd.txt, paused.txt) are debug_link.cpp's.
#include "link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console.h"
#include "identity.h"
#include "instance.h"
#include "listing.h"
#include "lua.h"
#include "mp.h"
#include "names.h"
#include "onlinejob.h"
#include "profiler.h"
#include "program.h"
#include "social.h"
#include "state.h"

std::string g_link_dir = "studio_link";

namespace {

constexpr double kPeriod = 0.5;          // seconds between two writes of stats.txt and profile.txt
constexpr double kJoinWait = 30;         // seconds the joiner waits for host.txt
constexpr size_t kAccessMax = 4096;      // host_access.txt is a few hundred bytes; more is not the studio's
constexpr const char *kWifiOnly = "You chose Wi-Fi only.";
constexpr const char *kTooMany = "The game wrote too many messages: the rest are only in its own console (F9).";
constexpr long kNoteRoom = 200; // bytes kept free under a log's cap for that note

// The studio's field sizes in host.txt (its buffers less the terminating zero).
constexpr size_t kCodeMax = 39, kAddressMax = 79, kOnlineMax = 15, kWhyMax = 199;

// The identity of a file's contents as stat sees it: a rewrite changes one of them.
struct FileStamp {
  int64_t mtime_ns = -1, size = -1;
  uint64_t ino = 0;
  bool operator==(const FileStamp &o) const = default;
};

// A link file that grows by whole records, up to a cap.
struct LinkLog {
  const char *name;
  long cap;
  int note_level; // the level of the note that ends a full log
  int fd = -1;
  long size = 0;
  int full = 0;
};

struct LinkState {
  int on = 0;           // --studio: the link runs
  int hosting = 0;      // link_host_start hosted the game
  int local = 0;        // the two-player test's host: lists nothing, takes no rules
  int way = 0;          // host_mode.txt's way
  int who = 0;          // who may join, as last applied
  double started = 0, period_start = 0, next_write = 0;
  long frames = 0;
  double sum_frame = 0, sum_step = 0, sum_draw = 0;
  FileStamp access_stamp;
  std::string host_written; // host.txt as last written
  LinkLog output{"output.txt", LINK_OUTPUT_CAP, CON_INFO};
  LinkLog problems{"problems.txt", LINK_PROBLEMS_CAP, CON_WARN};
} g_link;

double monotonic_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + ts.tv_nsec * 1e-9;
}

double now_seconds() { return g_link_clock(); }

FileStamp stamp_of(const std::string &path) {
  FileStamp s;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return s;
  s.mtime_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
  s.size = st.st_size;
  s.ino = st.st_ino;
  return s;
}

// The whole link file, at most max bytes; false when missing, unreadable or longer.
bool read_small(const char *name, size_t max, std::string *text) {
  FILE *f = fopen(link_path(name).c_str(), "rb");
  if (!f) return false;
  text->assign(max + 1, '\0');
  size_t n = fread(&(*text)[0], 1, max + 1, f);
  bool ok = !ferror(f) && n <= max;
  fclose(f);
  text->resize(n);
  return ok;
}

// Writes through a temporary file beside the link file and renames it into place.
template <class Fill> int write_through(const char *name, Fill fill) {
  std::string path = link_path(name), tmp = path + ".tmp";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return 0;
  fill(f);
  bool ok = !ferror(f);
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    remove(tmp.c_str());
    return 0;
  }
  return 1;
}

// Appends one record; past the cap, one last note says that the rest is left out. A game that
// reports an error every frame would otherwise grow the file without end, and the studio reads
// the whole file again at every change.
void log_append(LinkLog *log, const std::string &record) {
  if (log->full) return;
  if (log->fd < 0) {
    log->fd = open(link_path(log->name).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log->fd < 0) return;
    struct stat st;
    log->size = fstat(log->fd, &st) == 0 ? (long)st.st_size : 0;
  }
  const std::string *out = &record;
  std::string note;
  if (log->size + (long)record.size() + kNoteRoom > log->cap) {
    note = link_record(log->note_level, kTooMany);
    out = &note;
    log->full = 1;
  }
  ssize_t n = write(log->fd, out->data(), out->size());
  if (n > 0) log->size += (long)n;
}

void log_close(LinkLog *log) {
  if (log->fd >= 0) close(log->fd);
  log->fd = -1;
  log->size = 0;
  log->full = 0;
}

// Digits only, at most 9 of them; -1 otherwise.
long small_number(const std::string &s) {
  if (s.empty() || s.size() > 9) return -1;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// Applies who may join to the running host and its listing, and sends out those no longer
// allowed.
void apply_access(const LinkAccess &a) {
  g_link.who = a.who;
  mp_set_access(a.who, a.names);
  mp_set_max(a.max);
  online_host_set_max(mp_max());
  online_host_private(a.who == 1);
  online_host_friends(a.who == 3);
  if (a.who == 3) online_friends_refresh();
  mp_recheck();
}

// Re-reads host_access.txt when it changed since the last look.
void access_check() {
  FileStamp now = stamp_of(link_path("host_access.txt"));
  if (now == g_link.access_stamp) return;
  g_link.access_stamp = now;
  std::string text;
  LinkAccess a;
  if (now.size < 0 || !read_small("host_access.txt", kAccessMax, &text)) return;
  if (!link_parse_access(text.data(), text.size(), &a)) {
    con_add(CON_INFO, "studio_link/host_access.txt isn't as the studio writes it: who can join stays as it was.");
    return;
  }
  apply_access(a);
}

// host.txt's values as they stand now.
LinkHost host_now() {
  LinkHost h;
  h.code = mp_code();
  h.address = mp_address();
  h.state = -1;
  h.tunnel = 0;
  if (g_link.local) return h;
  if (g_link.way == 0) {
    h.why = kWifiOnly;
    return h;
  }
  const char *code = "", *message = "";
  h.state = online_host_state(&code, &message);
  if (h.state == 1) h.online = code ? code : "";
  h.why = message ? message : "";
  h.tunnel = online_host_tunnel();
  return h;
}

void host_write() {
  std::string text = link_host_text(host_now());
  if (text == g_link.host_written) return;
  if (link_write_file("host.txt", text)) g_link.host_written = text;
}

// Counts what the Stats view shows of the running game.
void count_game(LinkStats *s) {
  s->instances = s->parts = s->scripts = 0;
  s->lua_kb = g_engine.L ? lua_gc(g_engine.L, LUA_GCCOUNT, 0) : 0;
  if (!g_engine.game) return;
  inst_walk_from(g_engine.game, [&](Instance *i) {
    s->instances++;
    if (i->is_part) s->parts++;
    if (i->kind >= 5 && i->kind <= 7) s->scripts++; // Script, LocalScript, ModuleScript
  });
}

void console_hook(int level, const char *text) { link_console(level, text); }

} // namespace

double (*g_link_clock)() = monotonic_seconds;

// ---- The formats ----

std::string link_path(const char *name) { return g_link_dir + "/" + name; }

int link_write_file(const char *name, const std::string &text) {
  return write_through(name, [&](FILE *f) { fwrite(text.data(), 1, text.size(), f); });
}

void link_field(std::string *out, const char *text, size_t max, int flat) {
  size_t n = strnlen(text, max + 1);
  if (n > max) {
    n = max;
    // Back to the first byte of the sequence that would be split.
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
  }
  for (size_t i = 0; i < n; i++) {
    char c = text[i];
    if (c == 0x1E || (flat && (c == '\t' || c == '\r' || c == '\n'))) c = ' ';
    out->push_back(c);
  }
}

std::string link_stats_text(const LinkStats &s) {
  char buf[400];
  snprintf(buf, sizeof buf,
           "fps %.1f\nframe %.3f\nstep %.3f\ndraw %.3f\nlua %ld\ninstances %ld\nparts %ld\nscripts %ld\ntime %.2f\nEND\n",
           s.fps, s.frame, s.step, s.draw, s.lua_kb, s.instances, s.parts, s.scripts, s.time);
  return buf;
}

std::string link_record(int level, const char *text) {
  std::string r = std::to_string(level);
  r.push_back('\t');
  // The studio keeps 299 characters of a problem after the script's full name (399 at most) and
  // its line: 1024 bytes hold that whole, with room for the traceback's first line.
  link_field(&r, text ? text : "", LINK_RECORD_MAX, 0);
  r.push_back('\x1e');
  return r;
}

int link_parse_access(const char *text, size_t n, LinkAccess *out) {
  if (!text || n > kAccessMax || memchr(text, 0, n)) return 0;
  std::string lines[3];
  size_t at = 0;
  for (int i = 0; i < 3; i++) {
    if (at >= n) return 0; // a line is missing
    const char *nl = (const char *)memchr(text + at, '\n', n - at);
    size_t end = nl ? (size_t)(nl - text) : n;
    lines[i].assign(text + at, end - at);
    if (!lines[i].empty() && lines[i].back() == '\r') lines[i].pop_back();
    at = nl ? end + 1 : n;
  }
  if (at < n) return 0; // more than three lines
  long who = small_number(lines[0]), max = small_number(lines[2]);
  if (who < 0 || who > 3 || max < 2 || max > 16) return 0;
  const std::string &names = lines[1];
  if (names.size() >= sizeof out->names) return 0;
  // Names are separated by commas or blanks; each must be a username that could exist.
  size_t i = 0;
  while (i < names.size()) {
    size_t j = names.find_first_of(", \t;", i);
    if (j == std::string::npos) j = names.size();
    if (j > i) {
      std::string name = names.substr(i, j - i);
      if (!vek_name_ok(name.c_str(), 0)) return 0;
    }
    i = j + 1;
  }
  out->who = (int32_t)who;
  snprintf(out->names, sizeof out->names, "%s", names.c_str());
  out->max = (int32_t)max;
  return 1;
}

int link_parse_mode(const char *text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t') text++;
  if (text[0] >= '0' && text[0] <= '2' && (text[1] == '\0' || text[1] == '\n' || text[1] == '\r')) return text[0] - '0';
  return 0;
}

std::string link_host_text(const LinkHost &h) {
  std::string t;
  link_field(&t, h.code.c_str(), kCodeMax, 1);
  t.push_back('\n');
  link_field(&t, h.address.c_str(), kAddressMax, 1);
  t += "\n" + std::to_string(h.state) + "\n";
  link_field(&t, h.online.c_str(), kOnlineMax, 1);
  t.push_back('\n');
  link_field(&t, h.why.c_str(), kWhyMax, 1);
  t += "\n" + std::to_string(h.tunnel ? 1 : 0) + "\n";
  return t;
}

int link_host_address(const char *text, std::string *address) {
  const char *nl = text ? strchr(text, '\n') : nullptr;
  if (!nl) return 0;
  const char *start = nl + 1, *end = strchr(start, '\n');
  if (!end) return 0; // the line is not complete
  std::string a(start, (size_t)(end - start));
  if (!a.empty() && a.back() == '\r') a.pop_back();
  if (a.empty()) return 0;
  *address = a;
  return 1;
}

// ---- The program's calls ----

// The link's first moment: the first console line or link_start, whichever comes first (a
// script's error while the game opens comes before the program starts the link).
static void link_begin() {
  if (g_link.on || !g_app.opt.studio) return;
  mkdir(g_link_dir.c_str(), 0755);
  // Files of an earlier run would read as this run's (a false stop, old problems, old numbers).
  for (const char *name : {"stats.txt", "profile.txt", "problems.txt", "output.txt", "paused.txt"})
    remove(link_path(name).c_str());
  if (!g_app.opt.host.empty()) remove(link_path("host.txt").c_str());
  g_link.on = 1;
  g_link.started = g_link.period_start = now_seconds();
  g_link.next_write = g_link.started + kPeriod;
}

void link_start() {
  if (!g_app.opt.studio) return;
  link_begin();
  g_engine.prof_on = 1;
  // The program's own console hook hands every line to link_console; without one, this is it.
  if (!g_con_hook) g_con_hook = console_hook;
}

void link_frame(float ms_frame, float ms_step, float ms_draw) {
  if (!g_link.on) return;
  g_link.frames++;
  g_link.sum_frame += ms_frame;
  g_link.sum_step += ms_step;
  g_link.sum_draw += ms_draw;
  double now = now_seconds();
  if (now < g_link.next_write) return;
  double span = now - g_link.period_start;
  long n = g_link.frames;
  LinkStats s;
  s.fps = span > 0 ? n / span : 0;
  s.frame = g_link.sum_frame / n;
  s.step = g_link.sum_step / n;
  s.draw = g_link.sum_draw / n;
  s.time = now - g_link.started;
  count_game(&s);
  link_write_file("stats.txt", link_stats_text(s));
  write_through("profile.txt", [](FILE *f) { engine_prof_write(f); });
  g_link.frames = 0;
  g_link.sum_frame = g_link.sum_step = g_link.sum_draw = 0;
  g_link.period_start = now;
  g_link.next_write = now + kPeriod;
  if (g_link.hosting) {
    if (!g_link.local) {
      access_check();
      if (g_link.who == 3) {
        char names[8192];
        if (online_friends_names(names, sizeof names)) mp_set_friends(names);
      }
    }
    host_write();
  }
}

void link_console(int level, const char *text) {
  link_begin();
  if (!g_link.on) return;
  std::string record = link_record(level, text);
  log_append(&g_link.output, record);
  if (level == CON_WARN || level == CON_ERROR) log_append(&g_link.problems, record);
}

void link_stop() {
  if (!g_link.on) return;
  if (g_con_hook == console_hook) g_con_hook = nullptr;
  if (g_link.hosting && !g_link.local && g_link.way != 0) online_host_end();
  log_close(&g_link.output);
  log_close(&g_link.problems);
  g_link = LinkState{};
}

int link_join_local(std::string *err) {
  const std::string &name = g_app.opt.join_local;
  std::string text, address;
  // The host writes host.txt once it is hosting; the studio removed the last one before it
  // started the two of us.
  for (double until = now_seconds() + kJoinWait;;) {
    if (read_small("host.txt", 4096, &text) && link_host_address(text.c_str(), &address)) break;
    if (now_seconds() >= until) {
      *err = "The two-player test's host didn't start: no studio_link/host.txt after 30 seconds.";
      return 0;
    }
    usleep(50 * 1000);
  }
  mp_set_local_test(1);
  mp_set_device(online_device());
  char why[300];
  if (!mp_join_game(address.c_str(), name.c_str(), vek_user_file("mp_join.pack"), nullptr, why, sizeof why)) {
    *err = std::string("Couldn't join the two-player test: ") + why;
    return 0;
  }
  return 1;
}

int link_host_start(std::string *err) {
  const std::string &name = g_app.opt.host;
  if (name.empty()) {
    *err = "nothing to host: --host names no one";
    return 0;
  }
  g_link.local = g_app.opt.local_test ? 1 : 0;
  g_link.way = 0;
  LinkAccess access = {0, "", 16};
  if (!g_link.local) {
    std::string text;
    g_link.way = link_parse_mode(read_small("host_mode.txt", 64, &text) ? text.c_str() : nullptr);
    g_link.access_stamp = stamp_of(link_path("host_access.txt"));
    LinkAccess read;
    if (read_small("host_access.txt", kAccessMax, &text) && link_parse_access(text.data(), text.size(), &read))
      access = read;
  }
  mp_set_local_test(g_link.local);
  mp_set_device(online_device());
  const char *game = g_app.opt.game.empty() ? "game" : g_app.opt.game.c_str();
  char why[300];
  if (!mp_host(game, g_app.opt.runtime.c_str(), name.c_str(), why, sizeof why)) {
    *err = why;
    return 0;
  }
  g_link.hosting = 1;
  if (!g_link.local) apply_access(access);
  if (!g_link.local && g_link.way != 0) {
    int port = 0;
    if (const char *colon = strrchr(mp_address(), ':')) port = atoi(colon + 1);
    online_host_begin(port, name.c_str(), mp_game_name(), mp_max(), g_link.way);
  }
  mkdir(g_link_dir.c_str(), 0755);
  host_write();
  return 1;
}
