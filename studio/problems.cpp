// problems.cpp - The Problems list: the syntax errors of the game's script files (each file
// compiled again only when it changed on disk) and the errors and warnings the engine program
// reported while testing (studio_link/problems.txt), checked once a second.
#include "link.h"

#include "bridge.h"
#include "instance.h"
#include "state.h"

#include "filewatch.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kCacheMax = 1024;
constexpr int kMaxProblems = 300;
constexpr const char *kLinkProblems = "studio_link/problems.txt";
constexpr size_t kProblemsFileMax = 16u << 20;

// One compiled script file: the stamp it had when compiled (size -2: not yet compiled) and its
// first error line (-1: it compiles).
struct SyntaxCacheEntry {
  PlatFileStamp stamp = {-2, 0, 0, 0};
  uint64_t seen = 0; // the game folder's change count when the stamp was last read
  int32_t line = -1;
  char message[300] = "";
};

struct ProblemState {
  // The cache lives as long as the studio runs and is keyed by the file's full path.
  std::vector<SyntaxCacheEntry> synCache;
  std::unordered_map<std::string, int> synIndex;
  StudioProblem testProblems[kMaxProblems];
  int nTestProblems = 0;
  PlatFileStamp linkStamp = {-2, 0, 0, 0}; // problems.txt when last read; size -2: never looked
  PlatWatch watch;                         // the open game's folder
} g_prob;

ProblemList &P = g_problems;

void copy_message(char *out, size_t size, const char *text, size_t len) {
  size_t n = len < size - 1 ? len : size - 1;
  if (n < len)
    while (n > 0 && ((unsigned char)text[n] & 0xC0) == 0x80) n--;
  for (size_t i = 0; i < n; i++) out[i] = text[i] == '\t' || text[i] == '\n' ? ' ' : text[i];
  out[n] = 0;
}

// The compile result of one script file, from the cache when the file is unchanged. Null when
// the file is missing, cannot be read, or the cache is full.
const SyntaxCacheEntry *syntax_of(const Instance *script, uint64_t count) {
  std::string path = std::string(g_studio.gamedir) + "/" + script->source;
  if (path.size() > 699) path.resize(699);
  auto it = g_prob.synIndex.find(path);
  // Nothing in the game folder changed since this file was last looked at.
  if (count && it != g_prob.synIndex.end() && g_prob.synCache[it->second].seen == count)
    return &g_prob.synCache[it->second];
  PlatFileStamp stamp;
  if (!plat_file_stamp(path.c_str(), &stamp)) return nullptr;
  int at;
  if (it != g_prob.synIndex.end()) {
    at = it->second;
  } else {
    if ((int)g_prob.synCache.size() >= kCacheMax) return nullptr;
    at = (int)g_prob.synCache.size();
    g_prob.synCache.emplace_back();
    g_prob.synIndex.emplace(path, at);
  }
  SyntaxCacheEntry &e = g_prob.synCache[at];
  e.seen = count;
  if (!plat_stamp_same(stamp, e.stamp)) {
    e.stamp = stamp;
    e.line = -1;
    e.message[0] = 0;
    std::string text;
    // A file that failed to load is tried again once its stamp changes.
    if (!link_load(path.c_str(), kProblemsFileMax, &text)) return &e;
    e.line = engine_check_code(text.c_str(), e.message, sizeof e.message);
  }
  return &e;
}

// Parses the complete records of problems.txt into the test problems.
void parse_link_problems(const std::string &text) {
  int &n = g_prob.nTestProblems;
  char full[LINK_NAME_MAX];
  std::vector<std::string> names(P.nScriptList);
  for (int i = 0; i < P.nScriptList; i++) {
    inst_fullname(g_scriptList[i], full);
    names[i] = full;
  }
  size_t at = 0, end;
  while (n < kMaxProblems && (end = text.find('\x1e', at)) != std::string::npos) {
    std::string rec = text.substr(at, end - at);
    at = end + 1;
    size_t tab = rec.find('\t');
    if (tab == std::string::npos) continue;
    int level = link_int(link_num(rec.c_str()));
    std::string msg = rec.substr(tab + 1);
    size_t trace = msg.find("\nstack traceback");
    if (trace != std::string::npos) msg.resize(trace);
    Instance *script = nullptr;
    int line = 0;
    for (int i = 0; i < P.nScriptList && !script; i++) {
      const std::string &nm = names[i];
      if (msg.size() < nm.size() + 2 || msg.compare(0, nm.size(), nm) != 0 || msg[nm.size()] != ':' ||
          msg[nm.size() + 1] < '0' || msg[nm.size() + 1] > '9')
        continue;
      size_t p = nm.size() + 1;
      size_t q = p;
      while (q < msg.size() && msg[q] >= '0' && msg[q] <= '9') q++;
      line = link_int(link_num(msg.substr(p, q - p).c_str()));
      if (q < msg.size() && msg[q] == ':') q++;
      while (q < msg.size() && msg[q] == ' ') q++;
      msg = msg.substr(q);
      script = g_scriptList[i];
    }
    StudioProblem p = {};
    p.script = script;
    p.serial = script ? script->serial : 0;
    p.line = line;
    p.kind = level == 1 ? 1 : 2;
    p.count = 1;
    p.testing = 1;
    copy_message(p.message, sizeof p.message, msg.data(), msg.size());
    int same = -1;
    for (int i = 0; i < n && same < 0; i++) {
      const StudioProblem &q = g_prob.testProblems[i];
      if (q.serial == p.serial && q.line == p.line && !strcmp(q.message, p.message)) same = i;
    }
    if (same >= 0) g_prob.testProblems[same].count++;
    else g_prob.testProblems[n++] = p;
  }
}

// Looks at problems.txt: read again only when its stamp changed.
void check_link_problems() {
  PlatFileStamp stamp;
  if (!plat_file_stamp(kLinkProblems, &stamp)) {
    if (g_prob.linkStamp.size != 0) {
      g_prob.linkStamp = PlatFileStamp{0, 0, 0, 0};
      g_prob.nTestProblems = 0;
    }
    return;
  }
  if (plat_stamp_same(stamp, g_prob.linkStamp)) return;
  g_prob.linkStamp = stamp;
  g_prob.nTestProblems = 0;
  std::string text;
  if (stamp.size <= 0 || !link_load(kLinkProblems, kProblemsFileMax, &text)) return;
  parse_link_problems(text);
}

// The script of creation serial s in the script list, or null.
Instance *listed(int32_t s) {
  if (!s) return nullptr;
  for (int i = 0; i < P.nScriptList; i++)
    if (g_scriptList[i]->serial == s) return g_scriptList[i];
  return nullptr;
}

} // namespace

Instance *problem_script(const StudioProblem &p) { return listed(p.serial); }

uint64_t game_files_count() {
  PlatWatch &w = g_prob.watch;
  if (!g_studio.gamedir[0]) {
    plat_watch_close(&w);
    return 0;
  }
  // Opened on the first look at a game: what was read before that is looked at again.
  if (w.root != g_studio.gamedir) plat_watch_open(&w, g_studio.gamedir);
  return plat_watch_poll(&w);
}

void check_problems() {
  g_studio.problemsCheckedAt = GetTime() + 1.0;
  P.nScriptList = 0;
  P.nProblems = 0;
  if (!g_engine.game || !g_studio.gamedir[0]) return;
  collect_scripts_in(g_engine.game);
  const uint64_t count = game_files_count();
  const int syntax_end = [&] {
    for (int i = 0; i < P.nScriptList && P.nProblems < kMaxProblems; i++) {
      Instance *s = g_scriptList[i];
      const SyntaxCacheEntry *e = syntax_of(s, count);
      if (!e || e->line < 0) continue;
      StudioProblem &p = P.problems[P.nProblems++];
      p = StudioProblem{};
      p.script = s, p.serial = s->serial, p.line = e->line, p.kind = 2, p.count = 1, p.testing = 0;
      memcpy(p.message, e->message, sizeof p.message);
    }
    return P.nProblems;
  }();
  check_link_problems();
  // Test problems are kept between checks: their scripts are found again by serial, so one
  // deleted since shows as a problem of the game.
  std::unordered_map<int32_t, Instance *> by_serial;
  if (g_prob.nTestProblems > 0)
    for (int i = 0; i < P.nScriptList; i++) by_serial.emplace(g_scriptList[i]->serial, g_scriptList[i]);
  for (int i = 0; i < g_prob.nTestProblems && P.nProblems < kMaxProblems; i++) {
    StudioProblem p = g_prob.testProblems[i];
    auto it = p.serial ? by_serial.find(p.serial) : by_serial.end();
    p.script = it == by_serial.end() ? nullptr : it->second;
    if (!p.script) p.serial = 0;
    bool covered = false;
    for (int j = 0; j < syntax_end && !covered; j++)
      covered = P.problems[j].serial == p.serial && p.serial && P.problems[j].line == p.line;
    if (!covered) P.problems[P.nProblems++] = p;
  }
}

void problems_reset() {
  P.nProblems = 0;
  g_prob.nTestProblems = 0;
  g_prob.linkStamp = PlatFileStamp{-2, 0, 0, 0};
  g_studio.problemsCheckedAt = 0;
  g_placeStats.nextAt = 0; // the Stats tab counts the newly opened game at once
}
