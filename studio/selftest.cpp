// selftest.cpp - vekstudio --selftest: the studio drives its own commands over a small test game
// and logs what held to selftest.txt, so that a machine without a person (CI under a virtual X
// server) can tell whether the editor works end to end.
#include "selftest.h"

#include "anim.h"       // add_state_machine
#include "assetfiles.h" // g_assets, find_copies
#include "link.h"       // g_link, link_read_profile
#include "studio.h"
#include "view.h"

#include "bridge.h"     // studio_destroy
#include "files.h"      // plat_mkdir, plat_write_file, plat_exists
#include "instance.h"
#include "process.h"    // plat_running
#include "startup.h"    // engine_service
#include "state.h"      // g_engine

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

SelfTestState g_selftest;

namespace {

constexpr const char *kLogFile = "selftest.txt";
constexpr const char *kLastFile = "studio_last.txt";
constexpr int kWaitOpened = 30;   // frames for the opened game to settle
constexpr int kWaitTab = 45;      // frames for a tab to show before its screenshot
constexpr double kPlayAtMost = 8; // seconds Play gets before its checks are judged anyway
constexpr double kPlayAtLeast = 4; // seconds before a report counts: its first half second holds too few samples
constexpr int kCopiesLooked = 8;  // copies of the prefab looked at after the update

// The test game. Every part unrotated, opaque, anchored and colliding unless noted; the Guard's
// root part is invisible and loose, as a character's is.
constexpr const char *kWorldJson =
    R"({"format": "vek-world", "version": 1,
 "World": [
   {"ClassName": "Part", "Name": "Baseplate", "Position": [0, -8, 0], "Size": [256, 16, 256], "Orientation": [0, 0, 0],
    "Color": [99, 95, 98], "Transparency": 0, "Anchored": true, "CanCollide": true},
   {"ClassName": "SpawnLocation", "Name": "SpawnLocation", "Position": [0, 0.5, 0], "Size": [6, 1, 6],
    "Orientation": [0, 0, 0], "Color": [40, 127, 71], "Transparency": 0, "Anchored": true, "CanCollide": true},
   {"ClassName": "Part", "Name": "Lava", "Position": [30, 0.5, 0], "Size": [10, 1, 10], "Orientation": [0, 0, 0],
    "Color": [255, 90, 20], "Transparency": 0, "Anchored": true, "CanCollide": true},
   {"ClassName": "Folder", "Name": "Stage", "Children": [
     {"ClassName": "Part", "Name": "Stone1", "Position": [0, 4, 13], "Size": [6, 1, 6], "Orientation": [0, 0, 0],
      "Color": [163, 162, 165], "Transparency": 0, "Anchored": true, "CanCollide": true},
     {"ClassName": "Part", "Name": "Stone2", "Position": [4, 4, 23], "Size": [6, 1, 6], "Orientation": [0, 0, 0],
      "Color": [163, 162, 165], "Transparency": 0, "Anchored": true, "CanCollide": true},
     {"ClassName": "Part", "Name": "Stone3", "Position": [-3, 4, 33], "Size": [6, 1, 6], "Orientation": [0, 0, 0],
      "Color": [163, 162, 165], "Transparency": 0, "Anchored": true, "CanCollide": true}]},
   {"ClassName": "Model", "Name": "Guard", "Children": [
     {"ClassName": "Part", "Name": "HumanoidRootPart", "Position": [-20, 3, 0], "Size": [2, 2, 1],
      "Orientation": [0, 0, 0], "Color": [163, 162, 165], "Transparency": 1, "Anchored": false, "CanCollide": true},
     {"ClassName": "Humanoid", "Name": "Humanoid"}]}],
 "ServerScripts": [
   {"ClassName": "Script", "Name": "Busy", "File": "scripts/Busy.vek"},
   {"ClassName": "Script", "Name": "Light", "File": "scripts/Light.vek"}]}
)";

// The busy script's loop is on lines 4 to 6: the profiler must name one of them.
constexpr const char *kBusyScript = "-- the self-test's busy script, which the profiler should find\n"
                                    "game:GetService(\"Loop\").Heartbeat:Connect(function()\n"
                                    "  local sum = 0\n"
                                    "  for i = 1, 60000 do\n"
                                    "    sum = sum + math.sin(i)\n"
                                    "  end\n"
                                    "end)\n";
constexpr const char *kLightScript = "game:GetService(\"Loop\").Heartbeat:Connect(function()\n"
                                     "  local sum = 0\n"
                                     "  for i = 1, 200 do sum = sum + i end\n"
                                     "end)\n";

// Writes one piece of the log, flushed; a failed write marks the log as not written.
void st_log(const char *text) {
  SelfTestState &t = g_selftest;
  if (!t.stLog) return;
  const size_t n = strlen(text);
  if (fwrite(text, 1, n, t.stLog) != n || fflush(t.stLog) != 0) t.stLogOk = 0;
}

void st_section(const char *title) {
  std::string line = std::string("\n") + title + "\n";
  st_log(line.c_str());
}

// A step that begins with a screenshot of what the last one left on screen, and a new section.
void st_shot_and_section(const char *shot, const char *title) {
  snprintf(g_studio.stShot, sizeof g_studio.stShot, "%s", shot);
  st_section(title);
}

// The bottom panel on a tab, and the next step after that many frames.
void st_show_then(int tab, int step, int wait) {
  g_studio.showOutput = 1;
  g_studio.bottomTab = tab;
  g_selftest.stStep = step;
  g_selftest.stWait = wait;
}

bool read_whole(const std::string &path, std::string *text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

std::string game_file(const char *rel) { return std::string(SELFTEST_GAME) + "/" + rel; }

bool write_game_file(const char *rel, const char *text) {
  return plat_write_file(game_file(rel).c_str(), text, strlen(text)) != 0;
}

// The child of parent that is number n among those not destroyed, or null.
Instance *st_child(Instance *parent, int n) {
  if (!parent) return nullptr;
  for (int i = 0; i < parent->child_count; i++) {
    Instance *c = parent->children[i];
    if (c->destroyed) continue;
    if (n-- == 0) return c;
  }
  return nullptr;
}

int live_children(Instance *parent) {
  int n = 0;
  while (st_child(parent, n)) n++;
  return n;
}

bool near(float a, float b) { return std::fabs(a - b) <= 0.01f; }

// A script's code as its file holds it, for a path inside the open game only.
bool script_code(const Instance *script, std::string *code) {
  return script && script->source[0] && game_rel_path_ok(script->source) &&
         read_whole(std::string(g_studio.gamedir) + "/" + script->source, code);
}

// ---- Step 0: the log and the test game ----

void step_setup() {
  SelfTestState &t = g_selftest;
  t.stLog = fopen(kLogFile, "wb");
  t.stLogOk = t.stLog != nullptr;
  st_log("Vek Studio self-test\n====================\n");
  read_last_game(t.stLastGame, sizeof t.stLastGame);
  t.lastFileExisted = read_whole(kLastFile, &t.lastFileText);

  // What an earlier run added: its prefab and the files of its pasted scripts.
  plat_mkdir(SELFTEST_GAME);
  plat_mkdir(game_file("scripts").c_str());
  remove(game_file("prefabs/Stage.prefab").c_str());
  for (int i = 2; i <= 9; i++) {
    char rel[64];
    snprintf(rel, sizeof rel, "scripts/Busy%d.vek", i);
    remove(game_file(rel).c_str());
  }
  write_game_file("World.json", kWorldJson);
  write_game_file("scripts/Busy.vek", kBusyScript);
  write_game_file("scripts/Light.vek", kLightScript);
  open_game(SELFTEST_GAME);
  t.stStep = 1;
  t.stWait = kWaitOpened;
}

// ---- Step 1: copy, paste, cut, undo, redo; prefabs ----

void check_copy_paste(Instance *world) {
  Instance *stage = st_find(world, "Stage", 0);
  select_inst(stage);
  copy_sel();
  paste(0);
  st_check(st_count(world, "Stage") == 2, "Ctrl+C, Ctrl+V on a folder makes a second one");
  Instance *copy = st_find(world, "Stage", 1);
  st_check(copy && live_children(copy) == 3, "the copy has the same 3 parts inside");
  Instance *orig = st_find(world, "Stage", 0), *a = st_child(orig, 0), *b = st_child(copy, 0);
  st_check(a && b && a->is_part && b->is_part && b->position[1] > a->position[1],
           "the copy sits on top of the original, not inside it");
}

void check_script_paste() {
  Instance *scripts = engine_service("ServerScripts");
  select_inst(st_find(scripts, "Busy", 0));
  copy_sel();
  paste(0);
  st_check(st_count(scripts, "Busy") == 2, "a copied script pastes");
  Instance *copy = st_find(scripts, "Busy", 1);
  const char *path = copy && copy->source[0] ? copy->source : "-";
  char text[300];
  snprintf(text, sizeof text, "the pasted script has its own file (%s)", path);
  st_check(copy && strcmp(copy->source, "scripts/Busy.vek") != 0, text);
  std::string mine, theirs;
  const bool both = copy && script_code(copy, &mine) && script_code(st_find(scripts, "Busy", 0), &theirs);
  st_check(both && mine == theirs, "and the same code in it");
}

void check_cut_undo(Instance *world) {
  Instance *lava = st_find(world, "Lava", 0);
  const bool had = lava != nullptr;
  const float x = had ? lava->position[0] : 0, y = had ? lava->position[1] : 0;
  if (had) {
    select_inst(lava);
    cut_sel();
  }
  // Without a Lava to cut each of its checks is a failure, never a pass by absence.
  world = g_engine.workspace;
  st_check(had && st_count(world, "Lava") == 0, "Ctrl+X takes it away");
  select_inst(nullptr);
  if (had) paste(0);
  world = g_engine.workspace;
  lava = st_find(world, "Lava", 0);
  st_check(had && lava, "Ctrl+V puts it back");
  st_check(had && lava && near(lava->position[0], x) && near(lava->position[1], y),
           "in the same place it was cut from");
  undo();
  st_check(had && st_count(g_engine.workspace, "Lava") == 0, "Undo takes the paste back");
  redo();
  st_check(had && st_count(g_engine.workspace, "Lava") == 1, "Redo brings it again");
}

// After the update: the copies looked at (at most 8, the linked folder left out) and what they
// must hold. Each copy was moved away first, so "stayed" means the update kept the move.
void check_updated_copies(Instance *stage) {
  Instance *copies[kCopiesLooked];
  const int n = stage ? find_copies(g_engine.game, "Stage", stage, copies, 0, kCopiesLooked) : 0;
  char text[120];
  snprintf(text, sizeof text, "Update Prefab finds both copies (%d)", n);
  st_check(n == 2, text);
  int two = 0, red = 0, stayed = 0;
  for (int i = 0; i < n; i++) {
    if (live_children(copies[i]) != 2) continue;
    two++;
    Instance *first = st_child(copies[i], 0);
    if (first->color[1] <= 0.01f) red++;
    const bool right = near(first->position[0], 100);
    const bool left = near(first->position[0], -100) && near(first->position[1], 24);
    if (right || left) stayed++;
  }
  st_check(n > 0 && two == n, "the copies lost Stone3 too");
  st_check(two > 0 && red == two, "and their Stone1 is red now");
  st_check(stayed == 2, "and they stayed where they were");
}

void check_prefabs() {
  Instance *world = g_engine.workspace;
  Instance *stage = st_find(world, "Stage", 0);
  if (!stage) {
    st_check(0, "the Stage folder is there");
    return;
  }
  select_inst(stage);
  make_prefab();
  st_check(plat_exists(game_file("prefabs/Stage.prefab").c_str()), "Make Prefab saves prefabs/Stage.prefab");
  char link[100] = "";
  st_check(studio_get_attr(stage, "Prefab", link, sizeof link) && strcmp(link, "Stage") == 0,
           "the folder is now linked to it");
  Instance *one = spawn_prefab("Stage", world), *two = spawn_prefab("Stage", world);
  st_check(one && two, "copies of it can be placed");
  if (one && two) {
    const float right[3] = {100, 0, 0}, left[3] = {-100, 20, 0};
    shift_parts(one, right);
    shift_parts(two, left);
    Instance *stone1 = st_child(stage, 0), *stone3 = st_child(stage, 2);
    if (stone1) stone1->color[0] = 1, stone1->color[1] = 0, stone1->color[2] = 0;
    if (stone3) {
      forget(stone3);
      studio_destroy(stone3);
    }
    select_inst(st_child(stage, 1));
    update_prefab();
    check_updated_copies(stage);
  } else {
    check_updated_copies(nullptr);
  }
}

void step_clipboard_and_prefabs() {
  st_section("Cut / copy / paste");
  Instance *world = g_engine.workspace;
  const bool stage = st_find(world, "Stage", 0) != nullptr;
  st_check(stage, "the test game opened (it has a Stage folder)");
  if (stage) {
    check_copy_paste(world);
    check_script_paste();
    check_cut_undo(g_engine.workspace);
  }
  st_section("Prefabs");
  check_prefabs();

  // The Assets tab with the prefab in it, for the first picture.
  list_assets();
  g_assets.assetFilter = 3; // Prefabs
  select_inst(nullptr);
  st_show_then(TAB_ASSETS, 2, kWaitTab);
}

// ---- Step 2: a state machine ----

void step_states() {
  st_shot_and_section("selftest_1_prefabs.png", "Animation state machines (States tab)");
  Instance *guard = st_find(g_engine.workspace, "Guard", 0);
  if (!guard) {
    st_check(0, "the Guard character is there");
  } else {
    Instance *m = add_state_machine(guard);
    st_check(m && m->parent == guard && strcmp(m->class_name, "AnimationStateMachine") == 0,
             "Add one puts a state machine in the character");
    Instance *idle = st_find(m, "Idle", 0);
    st_check(idle && st_find(m, "Walk", 0) && st_find(m, "Jump", 0), "with Idle, Walk and Jump states");
    st_check(idle && st_find(idle, "ToWalk", 0), "and transitions between them");
  }
  st_show_then(TAB_STATES, 3, kWaitTab);
}

// ---- Steps 3 and 4: Play with the profiler ----

void step_play() {
  st_shot_and_section("selftest_2_states.png", "Profiler");
  save_game();
  select_inst(nullptr);
  // Only a report read after this Play counts: whatever an earlier test left in the link's
  // record is forgotten, and Play removes the engine's old files.
  g_link.profOk = 0;
  g_link.nProfLine = g_link.nProfScript = 0;
  g_link.profReadAt = 0;
  play();
  st_show_then(TAB_PROFILER, 4, 0);
  g_selftest.stPlayAt = GetTime();
}

// A report names a script, not only the engine's own entries ("(native)" and the like).
bool report_names_a_script() {
  for (int i = 0; i < g_link.nProfScript; i++)
    if (g_link.profScript[i].script[0] != '(') return true;
  return false;
}

void step_judge_play() {
  SelfTestState &t = g_selftest;
  const double now = GetTime(), since = now - t.stPlayAt;
  const bool running = plat_running();
  // The Profiler tab reads the report too; both keep to its half-second pace.
  if (running && now >= g_link.profReadAt) {
    g_link.profReadAt = now + 0.5;
    link_read_profile();
  }
  const bool ready = since > kPlayAtLeast && g_link.profOk && report_names_a_script() && running;
  if (since < kPlayAtMost && !ready) return;
  st_check(running, "Play starts the game");
  st_check(g_link.profOk, "the profiler gets numbers from the running game");
  const bool any = g_link.profOk && g_link.nProfScript > 0;
  const char *busiest = any ? g_link.profScript[0].script : "none";
  const int line = any ? g_link.profScript[0].line : 0;
  char text[300];
  snprintf(text, sizeof text, "it names the busy script as the busiest (%s)", busiest);
  st_check(strcmp(busiest, "ServerScripts.Busy") == 0, text);
  snprintf(text, sizeof text, "and its busy line, the loop (line %d)", line);
  st_check(line >= 4 && line <= 6, text);
  snprintf(g_studio.stShot, sizeof g_studio.stShot, "%s", "selftest_3_profiler.png");
  t.stStep = 5;
  t.stWait = 2;
}

// ---- Step 5: the summary, the user's last game back, quit ----

void step_finish() {
  SelfTestState &t = g_selftest;
  if (plat_running()) stop_test();
  char line[120];
  snprintf(line, sizeof line, "\nSELFTEST: %d passed, %d failed\n", t.stPass, t.stFail);
  st_log(line);
  st_log("(pictures: selftest_1_prefabs.png, selftest_2_states.png, selftest_3_profiler.png)\n");
  if (t.stLog && fclose(t.stLog) != 0) t.stLogOk = 0;
  t.stLog = nullptr;
  g_studio.dirty = 0;
  // Opening the test game named it in studio_last.txt: the user's file goes back as it was,
  // also when it named a game that is gone or did not exist at all.
  if (t.lastFileExisted) plat_write_file(kLastFile, t.lastFileText.data(), t.lastFileText.size());
  else remove(kLastFile);
  g_studio.quitRequested = 1;
  t.stStep = 6;
}

} // namespace

void st_check(int ok, const char *text) {
  SelfTestState &t = g_selftest;
  if (ok) t.stPass++;
  else t.stFail++;
  char line[512];
  snprintf(line, sizeof line, "%s  %s\n", ok ? "ok  " : "FAIL", text);
  st_log(line);
}

Instance *st_find(Instance *parent, const char *name, int n) {
  if (!parent) return nullptr;
  for (int i = 0; i < parent->child_count; i++) {
    Instance *c = parent->children[i];
    if (c->destroyed || strcmp(c->name, name) != 0) continue;
    if (n-- == 0) return c;
  }
  return nullptr;
}

int st_count(Instance *parent, const char *name) {
  int n = 0;
  while (st_find(parent, name, n)) n++;
  return n;
}

void selftest_frame() {
  SelfTestState &t = g_selftest;
  if (t.stWait > 0) {
    t.stWait--;
    return;
  }
  switch (t.stStep) {
  case 0: step_setup(); break;
  case 1: step_clipboard_and_prefabs(); break;
  case 2: step_states(); break;
  case 3: step_play(); break;
  case 4: step_judge_play(); break;
  case 5: step_finish(); break;
  default: break;
  }
}

int selftest_status() {
  if (!g_studio.selftest) return 0;
  const SelfTestState &t = g_selftest;
  return t.stStep == 6 && t.stFail == 0 && t.stLogOk ? 0 : 1;
}
