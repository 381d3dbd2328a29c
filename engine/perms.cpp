// perms.cpp - Permissions remembered per game, saved data written safely, link and clipboard requests.
#include "perms.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "lauxlib.h"
#include "lua.h"
#include "netaddr.h"
#include "onlinejob.h"
#include "props.h"
#include "startup.h"
#include "state.h"
#include "writer.h"

namespace {

constexpr size_t PERM_SAVE_MAX = 1048576;
constexpr size_t PERM_CLIP_MAX = 10000;
constexpr int PERM_FILE_KEEP = 63;
constexpr char PERM_FILE[] = "vek_permissions.txt";

struct PermState {
  int want, ok, asked, mode;
  std::string owner, name, key;
  std::string save;   // the game's latest saved data while the file may not hold it yet
  bool save_dirty;    // save changed since it was last handed to the writer
  bool save_handed;   // a snapshot of save is with the writer, its result not yet taken
  double save_last = -10;
  std::string link;   // pending link, "" when none
  int link_answer = -1;
  std::string clip;
  bool clip_pending;
  std::string clip_last;  // what perms_clipboard_take handed out last
};
PermState perm;

// The saved-data writer: one thread that puts the frame's snapshots of the saved data on disk,
// so the frame never waits for the disk (a flush to disk takes from 2 to over 20 ms). The frame
// fills dir, path and text only while the writer is not busy; while busy they are the writer's.
struct PermWriter {
  std::mutex lock;
  std::condition_variable wake, idle;
  std::thread thread;
  std::string dir, path, text;
  bool busy = false;    // a snapshot waits for the writer or is being written
  bool done = false;    // a write ended and the frame has not taken its result
  bool failed = false;  // the result of the write that ended
  bool quit = false;
  ~PermWriter();
};
PermWriter writer;

// Appends text with every byte that is not an ASCII letter, digit or '-' made '_'.
void perm_sanitise(std::string &out, const char *text) {
  for (const char *p = text; *p; p++) {
    unsigned char c = (unsigned char)*p;
    bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out += keep ? (char)c : '_';
  }
}

// Reads the permission file's lines (each at most 199 bytes, cut at its line feed).
std::vector<std::string> perm_read_lines() {
  std::vector<std::string> lines;
  FILE *f = fopen(vek_user_file(PERM_FILE), "r");
  if (!f) return lines;
  char buf[200];
  while (fgets(buf, sizeof buf, f)) {
    size_t n = strlen(buf);
    bool whole = n > 0 && buf[n - 1] == '\n';
    if (whole) buf[--n] = '\0';
    if (n > 0 && buf[n - 1] == '\r') buf[--n] = '\0';
    lines.emplace_back(buf);
    if (!whole) {  // the rest of an over-long line is not a line of its own
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {}
    }
  }
  fclose(f);
  return lines;
}

// The first word of a line (at most 99 bytes), or "" when it has none.
std::string perm_first_word(const std::string &line, int *answered, int *allowed) {
  char word[100];
  int a = 0, b = 0;
  int n = sscanf(line.c_str(), "%99s %d %d", word, &a, &b);
  if (n < 1) return "";
  if (answered) *answered = n >= 2 ? a : 0;
  if (allowed) *allowed = n >= 3 ? b : 0;
  return word;
}

// Writes text to path through path.new and an atomic rename over the old file. False (and the
// old file untouched, the .new file removed) when any step fails.
bool perm_write_file(const char *path, const std::string &text) {
  std::string tmp = std::string(path) + ".new";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = (fflush(f) == 0) && ok;
  ok = (fsync(fileno(f)) == 0) && ok;
  ok = (fclose(f) == 0) && ok;
  if (ok && rename(tmp.c_str(), path) == 0) {
    write_sync_folder(path);
    return true;
  }
  remove(tmp.c_str());
  return false;
}

// The writer thread: writes each snapshot it is handed, then leaves the result for the frame.
// A snapshot handed before the quit is still written.
void perm_writer_run() {
  std::unique_lock<std::mutex> hold(writer.lock);
  for (;;) {
    writer.wake.wait(hold, [] { return writer.busy || writer.quit; });
    if (!writer.busy) return;
    hold.unlock();
    mkdir(writer.dir.c_str(), 0777);
    bool ok = perm_write_file(writer.path.c_str(), writer.text);
    hold.lock();
    writer.text.clear();
    writer.failed = !ok;
    writer.busy = false;
    writer.done = true;
    writer.idle.notify_all();
  }
}

// Starts the writer thread unless it runs. Stop signals stay with the frame's thread: the writer
// blocks every signal sent from outside, so a stop request never interrupts a thread that does
// not look for it; the faults a thread raises itself are left as they are.
void perm_writer_start() {
  if (writer.thread.joinable()) return;
  writer.quit = false;
  sigset_t all, old;
  sigfillset(&all);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) sigdelset(&all, fault);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  writer.thread = std::thread(perm_writer_run);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Ends the writer thread once its last snapshot is written.
void perm_writer_stop() {
  if (!writer.thread.joinable()) return;
  {
    std::lock_guard<std::mutex> hold(writer.lock);
    writer.quit = true;
  }
  writer.wake.notify_all();
  writer.thread.join();
}

PermWriter::~PermWriter() { perm_writer_stop(); }

// Takes the result of a write that ended (with wait, waits for the one in progress first). A
// failed write puts the text back to be written at the next flush, and warns.
void perm_save_collect(bool wait) {
  if (!perm.save_handed) return;
  bool failed;
  {
    std::unique_lock<std::mutex> hold(writer.lock);
    if (wait) writer.idle.wait(hold, [] { return !writer.busy; });
    if (!writer.done) return;
    writer.done = false;
    failed = writer.failed;
  }
  perm.save_handed = false;
  if (failed) {
    perm.save_dirty = true;
    con_add(CON_WARN, "Couldn't write the game's saved data; trying again.");
  } else if (!perm.save_dirty) {
    perm.save.clear();
  }
}

int perm_bit_arg(lua_State *L) { return (int)luaL_checkinteger(L, 1); }

int perm_refuse(lua_State *L, const char *msg) {
  lua_pushnil(L);
  lua_pushstring(L, msg);
  return 2;
}

} // namespace

int l_permState(lua_State *L) {
  int bit = perm_bit_arg(L);
  int r = 0;
  if (perm.ok & bit) r = 1;
  else if ((perm.want & bit) && (bit & PERM_ASKABLE) && !(perm.asked & bit)) r = -1;
  lua_pushinteger(L, r);
  return 1;
}

int l_permWanted(lua_State *L) {
  lua_pushboolean(L, (perm.want & perm_bit_arg(L)) != 0);
  return 1;
}

int l_saveWrite(lua_State *L) {
  size_t n;
  const char *s = luaL_checklstring(L, 1, &n);
  if (!perms_ok(PERM_SAVE)) return perm_refuse(L, "no");
  if (n > PERM_SAVE_MAX) return perm_refuse(L, "a game's saved data can be 1 MB at most");
  perm.save.assign(s, strlen(s));  // ends at the first zero byte
  perm.save_dirty = true;
  lua_pushboolean(L, 1);
  return 1;
}

int l_saveRead(lua_State *L) {
  if (!perms_ok(PERM_SAVE)) return 0;
  if (perm.save_dirty || perm.save_handed) {  // the file may not hold it yet
    lua_pushlstring(L, perm.save.data(), perm.save.size());
    return 1;
  }
  FILE *f = fopen(perms_save_path(), "rb");
  if (!f) return 0;
  std::string text;
  char buf[8192];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0 && text.size() <= PERM_SAVE_MAX) text.append(buf, got);
  bool bad = ferror(f) != 0;
  fclose(f);
  if (bad || text.empty() || text.size() > PERM_SAVE_MAX) return 0;
  lua_pushlstring(L, text.data(), text.size());
  return 1;
}

int l_linkOpen(lua_State *L) {
  size_t n;
  const char *url = luaL_checklstring(L, 1, &n);
  if (!perms_ok(PERM_LINKS)) return perm_refuse(L, "no");
  if (!netaddr_url_ok(url, n, 0)) return perm_refuse(L, "that isn't a web address (http:// or https://)");
  if (!perm.link.empty()) return perm_refuse(L, "busy");
  perm.link.assign(url, n);
  perm.link_answer = -1;
  lua_pushboolean(L, 1);
  return 1;
}

int l_linkPoll(lua_State *L) {
  if (perm.link.empty() || perm.link_answer < 0) return 0;
  lua_pushboolean(L, perm.link_answer == 1);
  perm.link.clear();
  perm.link_answer = -1;
  return 1;
}

int l_copyText(lua_State *L) {
  size_t n;
  const char *s = luaL_checklstring(L, 1, &n);
  if (!perms_ok(PERM_LINKS)) return perm_refuse(L, "no");
  if (n > PERM_CLIP_MAX) return perm_refuse(L, "10,000 letters at most");
  perm.clip.assign(s, strlen(s));
  perm.clip_pending = true;
  lua_pushboolean(L, 1);
  return 1;
}

void perms_setup(int mode, const char *owner, const char *name) {
  perm.mode = mode;
  perm.owner = owner ? owner : "";
  perm.name = name ? name : "";
  if (perm.owner.size() > 47) perm.owner.resize(47);
  if (perm.name.size() > 63) perm.name.resize(63);
}

void perms_load() {
  static int ids[6] = {-1};
  static const char *names[6] = {"AllowSaveData", "AllowInternet", "AllowLinks", "AllowHosting", "AllowDirect", "GameId"};
  if (ids[0] < 0)
    for (int i = 0; i < 6; i++) ids[i] = prop_intern(names[i]);
  Instance *setup = engine_service("PlayerSetup");
  perm.want = 0;
  std::string game_id;
  if (setup) {
    for (int i = 0; i < 5; i++)
      if (P_bool(setup, ids[i])) perm.want |= 1 << i;
    game_id = P_str(setup, ids[5]);
  }
  perm.key.clear();
  if (!perm.owner.empty()) {
    perm_sanitise(perm.key, perm.owner.c_str());
    perm.key += '-';
  }
  perm_sanitise(perm.key, !game_id.empty() ? game_id.c_str() : !perm.name.empty() ? perm.name.c_str() : engine_gamename());
  if (perm.key.size() > 95) perm.key.resize(95);

  perm.asked = 0;
  perm.ok = perm.want & PERM_SAVE;
  if (perm.mode == 0 || perm.mode == 3) {
    perm.ok = perm.want;
    perm.asked = PERM_ASKABLE;
  } else if (perm.mode == 1) {
    for (const std::string &line : perm_read_lines()) {
      int answered = 0, allowed = 0;
      if (perm_first_word(line, &answered, &allowed) != perm.key) continue;
      perm.asked = answered & PERM_ASKABLE;
      perm.ok = (perm.want & PERM_SAVE) | (answered & allowed & PERM_ASKABLE);
    }
  }
}

int perms_wanted() { return perm.want; }
int perms_allowed() { return perm.ok; }
int perms_to_ask() { return perm.want & ~perm.asked & PERM_ASKABLE; }
int perms_ok(int bit) { return (perm.ok & bit) != 0; }
const char *perms_key() { return perm.key.c_str(); }

void perms_answer(int bits) {
  perm.asked = perm.want & PERM_ASKABLE;
  perm.ok = (perm.ok & ~PERM_ASKABLE) | (bits & perm.want & PERM_ASKABLE);
  if (perm.mode != 1) return;
  std::string text;
  int kept = 0;
  for (const std::string &line : perm_read_lines()) {
    std::string word = perm_first_word(line, nullptr, nullptr);
    if (word.empty() || word == perm.key) continue;
    if (kept++ >= PERM_FILE_KEEP) break;
    text += line;
    text += '\n';
  }
  char mine[160];
  snprintf(mine, sizeof mine, "%s %d %d\n", perm.key.c_str(), perm.want & PERM_ASKABLE, perm.ok & PERM_ASKABLE);
  text += mine;
  if (!perm_write_file(vek_user_file(PERM_FILE), text)) con_add(CON_WARN, "Couldn't remember the game's permissions.");
}

const char *perms_save_path() {
  static std::string path;
  const char *dir = vek_user_file("vek_saves");
  path = std::string(dir) + "/" + (perm.mode == 0 ? "test_" : "") + perm.key + ".json";
  return path.c_str();
}

void perms_save_flush(int force) {
  perm_save_collect(force != 0);
  if (!perm.save_dirty || perm.save_handed) return;
  if (!force && g_engine.time - perm.save_last < 1.0) return;
  perm.save_last = g_engine.time;
  // The writer gets a copy: the game may write again while the disk takes the last text, and
  // a failed write keeps the text for the next flush, the old file staying whole.
  std::string dir = vek_user_file("vek_saves"), path = perms_save_path(), text = perm.save;
  perm_writer_start();
  {
    std::lock_guard<std::mutex> hold(writer.lock);
    writer.dir.swap(dir);
    writer.path.swap(path);
    writer.text.swap(text);
    writer.busy = true;
  }
  writer.wake.notify_one();
  perm.save_dirty = false;
  perm.save_handed = true;
  if (force) perm_save_collect(true);
}

void perms_save_wait() { perm_save_collect(true); }

const char *perms_link_wanted() { return perm.link_answer < 0 ? perm.link.c_str() : ""; }
void perms_link_answer(int yes) {
  if (!perm.link.empty()) perm.link_answer = yes ? 1 : 0;
}

const char *perms_clipboard_take() {
  if (!perm.clip_pending) return nullptr;
  perm.clip_last.swap(perm.clip);
  perm.clip.clear();
  perm.clip_pending = false;
  return perm.clip_last.c_str();
}

void perms_reset() {
  perm_save_collect(true);
  perm_writer_stop();
  perm.save.clear();
  perm.save_dirty = false;
  perm.save_handed = false;
  perm.save_last = -10;
  perm.link.clear();
  perm.link_answer = -1;
  perm.clip.clear();
  perm.clip_pending = false;
}
