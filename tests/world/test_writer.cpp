// test_writer.cpp - The world file writer on a started engine with the repository's runtime:
// texts compared byte for byte with hand-written golden files, numbers whatever the locale,
// copy and paste with references, saving with a backup, refusals, a replace that fails, and a
// writer killed in the middle of its saves.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bridge.h"
#include "console.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "props.h"
#include "scratchgame.h"
#include "startup.h"
#include "state.h"
#include "writer.h"

namespace {

std::vector<std::pair<int, std::string>> msgs;
void keep_msg(int level, const char *text) { msgs.emplace_back(level, text); }

std::string golden(const char *name) { return scratch_read(std::string(VEK_WORLD_TEST_DIR) + "/golden/" + name); }

// The text and frees it; "" for NULL.
std::string take(char *text) {
  std::string s = text ? text : "";
  free(text);
  return s;
}

bool any_message(int level, const std::string &part) {
  for (const auto &m : msgs)
    if (m.first == level && m.second.find(part) != std::string::npos) return true;
  return false;
}

struct WriterTest : ::testing::Test, ScratchGame {
  void SetUp() override {
    make("vek_writer_test_");
    for (const auto &e : std::filesystem::directory_iterator(VEK_RUNTIME_DIR))
      if (e.path().extension() == ".vek")
        std::filesystem::copy_file(e.path(), runtime + "/" + e.path().filename().string());
    msgs.clear();
    g_con_hook = keep_msg;
  }
  void TearDown() override {
    engine_shutdown();
    g_con_hook = nullptr;
    remove();
  }
  std::string world_path() const { return game + "/World.json"; }

  // Opens the game in edit mode; with a text, that text is its World.json first. An empty world
  // (a file with no sections) keeps the default baseplate out.
  void open(const std::string &world = R"({"format": "vek-world", "version": 1})") {
    if (!world.empty()) scratch_write(world_path(), world);
    ASSERT_EQ(engine_init_edit(game.c_str(), runtime.c_str()), 1);
  }

  // Runs Lua code with G = the game root; "" or the error.
  std::string run(const char *code) {
    lua_State *L = engine_state();
    inst_push(L, g_engine.game);
    lua_setglobal(L, "G");
    std::string err;
    if (luaL_dostring(L, code) != LUA_OK) err = lua_tostring(L, -1);
    lua_settop(L, 0);
    return err;
  }

  Instance *part(const char *name, Instance *parent) {
    Instance *p = studio_new("Part", parent, name);
    EXPECT_NE(p, nullptr);
    return p;
  }

  void set_num(Instance *inst, const char *prop, double v) {
    PropSlot *s = prop_edit(inst, prop_id(prop));
    ASSERT_NE(s, nullptr) << prop;
    s->v[0] = v; // the double itself, as native code may store it
  }

  void set_ref(Instance *inst, const char *prop, Instance *target) {
    studio_set_ref(inst, prop_slot(inst, prop_id(prop)), target);
    ASSERT_EQ(P_inst(inst, prop_id(prop)), target);
  }

  // The world of golden/edges.json: a plain part, a part with a Name to escape and attributes and
  // tags, number edge cases, a reference into an unsaved model and one to a saved part.
  void build_edges() {
    Instance *plain = part("Plain", g_engine.workspace);
    Instance *odd = part("Odd", g_engine.workspace);
    strcpy(odd->name, "Q\"B\\T\t");
    Instance *tenth = studio_new("NumberValue", g_engine.workspace, "Tenth");
    tenth->num_value = 0.1;
    set_num(studio_new("Sound", g_engine.workspace, "Loud"), "Volume", 0.1);
    set_num(studio_new("Sound", g_engine.workspace, "Huge"), "Volume", 1e301);
    set_num(studio_new("Sound", g_engine.workspace, "Nan"), "Volume", NAN);
    Instance *hidden = studio_new("Model", g_engine.workspace, "Hidden");
    hidden->archivable = 0;
    Instance *inside = part("Inside", hidden);
    set_ref(studio_new("ObjectValue", g_engine.workspace, "ToHidden"), "Value", inside);
    set_ref(studio_new("ObjectValue", g_engine.workspace, "ToPlain"), "Value", plain);
    set_num(g_engine.workspace, "Mode2D", 1);
    // Attributes and tags through the runtime's own methods; keys come out in byte order.
    ASSERT_EQ(run("local p = G.World:GetChildren()[3] p:SetAttribute('b', 1) p:SetAttribute('B', 'x') "
                  "p:SetAttribute('a', true) p:AddTag('z') p:AddTag('Z')"),
              "");
    ASSERT_STREQ(g_engine.workspace->children[2]->name, odd->name); // the Camera is first
  }
};

// The golden texts were written by hand from the format's rules: a new Part is 4 x 1 x 2 at the
// origin, colour 163, 162, 165, unanchored; references are numbered in tree order from the game
// root, so the World's CurrentCamera (the Camera, never written) is 1, ToHidden's target 2 and
// ToPlain's target Plain 3; 0.1 is "0.10000000000000001" in a Value's "%.17g" and "0.1" in a
// property's "%.9g"; 1e301 is beyond 1e300 and written as 1e30, NaN as 0.
TEST_F(WriterTest, GoldenWorlds) {
  open();
  // Nothing saved anywhere: thirteen empty sections and no Services line.
  EXPECT_EQ(take(engine_world_json()), golden("empty.json"));
  build_edges();
  EXPECT_EQ(take(engine_world_json()), golden("edges.json"));
}

TEST_F(WriterTest, NumbersIgnoreTheLocale) {
  // A locale with a decimal comma, made for this test in a folder of its own.
  std::string locales = root + "/locales";
  std::filesystem::create_directory(locales);
  std::string cmd = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "localedef could not make de_DE.UTF-8";
  setenv("LOCPATH", locales.c_str(), 1);
  if (!setlocale(LC_ALL, "de_DE.UTF-8")) {
    unsetenv("LOCPATH");
    GTEST_SKIP() << "the de_DE.UTF-8 locale could not be set";
  }
  char probe[16];
  snprintf(probe, sizeof probe, "%.1f", 0.5);
  EXPECT_STREQ(probe, "0,5"); // the locale is in force for printf
  open();
  build_edges();
  Instance *p = inst_find_child(g_engine.workspace, "Plain");
  p->position[0] = 1.5f;
  g_engine.gravity = 9.75f;
  std::string text = take(engine_world_json());
  setlocale(LC_ALL, "C");
  unsetenv("LOCPATH");
  g_engine.gravity = 196.2f;
  std::string want = golden("edges.json");
  want.replace(want.find("196.2"), 5, "9.75");
  want.replace(want.find("\"Position\": [0, 0, 0]"), 21, "\"Position\": [1.5, 0, 0]");
  EXPECT_EQ(text, want);
}

TEST_F(WriterTest, CopyAndPasteKeepReferences) {
  open();
  Instance *a = part("A", g_engine.svc.replicated);
  Instance *b = part("B", g_engine.svc.replicated);
  a->position[0] = 1;
  b->position[0] = 2;
  a->anchored = b->anchored = 1;
  Instance *to_b = studio_new("ObjectValue", a, "ToB");
  Instance *to_a = studio_new("ObjectValue", b, "ToA");
  set_ref(to_b, "Value", b);
  set_ref(to_a, "Value", a);
  // Ids count across the whole game: the World's CurrentCamera takes 1, then ToB's target B is
  // met before ToA's target A.
  Instance *list[] = {a, nullptr, g_engine.camera, b};
  std::string text = take(studio_copy_json(list, 4));
  EXPECT_EQ(text, golden("copy.json"));
  // A part nothing refers to carries no Id.
  Instance *lone = part("Lone", g_engine.svc.replicated);
  std::string lone_text = take(studio_copy_json(&lone, 1));
  EXPECT_EQ(lone_text.find("\"Id\""), std::string::npos) << lone_text;

  // The paste links the copies to each other, not to the originals; a parent with children
  // already reports only the new ones, at most as many as asked.
  Instance *out[4] = {};
  ASSERT_EQ(studio_paste_json(text.c_str(), g_engine.workspace, out, 4), 2);
  EXPECT_STREQ(out[0]->name, "A");
  EXPECT_STREQ(out[1]->name, "B");
  EXPECT_EQ(P_inst(inst_find_child(out[0], "ToB"), prop_id("Value")), out[1]);
  EXPECT_EQ(P_inst(inst_find_child(out[1], "ToA"), prop_id("Value")), out[0]);
  EXPECT_EQ(out[0]->position[0], 1);
  Instance *one[1] = {};
  EXPECT_EQ(studio_paste_json(text.c_str(), g_engine.workspace, one, 1), 1);
  EXPECT_EQ(one[0], g_engine.workspace->children[g_engine.workspace->child_count - 2]);
  EXPECT_TRUE(msgs.empty()) << msgs[0].second;

  // Refusals: no text or parent, a deleted parent, the game root itself, a locked instance;
  // nothing is made.
  Instance *gone = studio_new("Folder", g_engine.workspace, "Gone");
  engine_pin(gone, 1); // a destroyed instance nothing holds may be collected
  studio_destroy(gone);
  int world_children = g_engine.workspace->child_count;
  struct Refusal {
    const char *text;
    Instance *parent;
    const char *message;
  } refusals[] = {
      {nullptr, g_engine.workspace, nullptr},
      {text.c_str(), nullptr, nullptr},
      {text.c_str(), gone, "was deleted"},
      {text.c_str(), g_engine.game, "the game itself"},
      {text.c_str(), g_engine.camera, "Can't paste into Camera: it belongs to the engine"},
  };
  for (const Refusal &r : refusals) {
    msgs.clear();
    EXPECT_EQ(studio_paste_json(r.text, r.parent, out, 4), 0);
    if (r.message) {
      EXPECT_TRUE(any_message(CON_ERROR, r.message)) << r.message;
    }
  }
  EXPECT_EQ(gone->child_count, 0);
  EXPECT_EQ(g_engine.camera->child_count, 0);
  EXPECT_EQ(g_engine.workspace->child_count, world_children);
  // A text the reader refuses pastes nothing.
  EXPECT_EQ(studio_paste_json("{not json", g_engine.workspace, out, 4), 0);
  EXPECT_EQ(g_engine.workspace->child_count, world_children);
}

TEST_F(WriterTest, SavingKeepsABackupOnlyOfAWorld) {
  open("");
  // Started without a file: the default world. Each case puts an old file in place first.
  struct Case {
    const char *old; // nullptr: no old file
    bool backup;
  } cases[] = {
      {nullptr, false},
      {"", false},
      {R"({"format": "vek-world", "version": 1})", false},
      {R"({"format": "vek-world", "version": 1, "World": [{"ClassName": "Part", "Name": "Old"}]})", true},
  };
  std::string backup = game + "/World.backup.json";
  for (const Case &c : cases) {
    std::filesystem::remove(world_path());
    std::filesystem::remove(backup);
    if (c.old) scratch_write(world_path(), c.old);
    ASSERT_EQ(engine_save_world(), 1);
    EXPECT_EQ(scratch_read(world_path()), take(engine_world_json()));
    EXPECT_EQ(std::filesystem::exists(backup), c.backup) << (c.old ? c.old : "(none)");
    if (c.backup) {
      EXPECT_EQ(scratch_read(backup), c.old);
    }
    EXPECT_FALSE(std::filesystem::exists(world_path() + ".tmp"));
  }
}

TEST_F(WriterTest, AFailedWriteLeavesTheOldWorld) {
  open("");
  const std::string old = R"({"format": "vek-world", "version": 1, "World": []})";
  scratch_write(world_path(), old);
  // The temporary file can't be made: a folder stands in its place.
  std::filesystem::create_directory(world_path() + ".tmp");
  EXPECT_EQ(engine_save_world(), 0);
  EXPECT_EQ(scratch_read(world_path()), old);
  EXPECT_TRUE(any_message(CON_ERROR, "World.json couldn't be saved"));
}

TEST_F(WriterTest, AWorldThatDidNotOpenIsNeverSaved) {
  const std::string broken = R"({"format": "vek-world", "version": 1, "World": [)";
  scratch_write(world_path(), broken);
  engine_init_edit(game.c_str(), runtime.c_str());
  msgs.clear();
  EXPECT_EQ(engine_save_world(), 0);
  EXPECT_EQ(scratch_read(world_path()), broken);
  EXPECT_FALSE(std::filesystem::exists(game + "/World.backup.json"));
  EXPECT_TRUE(any_message(CON_ERROR, "This game didn't open properly (see the error above), so it wasn't saved"));
}

TEST_F(WriterTest, AReplaceThatFailsPutsTheWorldBack) {
  // A world as loaded from a file: what it holds survives a reload unchanged.
  open(scratch_read(std::string(VEK_WORLD_TEST_DIR) + "/Rich/World.json"));
  const std::string before = take(engine_world_json());
  ASSERT_NE(before.find("\"Brick\""), std::string::npos);
  EXPECT_EQ(engine_load_world_json("{\"format\": \"vek-world\", \"version\": 7}"), 0);
  EXPECT_EQ(take(engine_world_json()), before);
  EXPECT_TRUE(any_message(CON_ERROR, "put back as it was"));
  // A replace that loads: the saved content is the new text's, the fixed tree stays.
  std::string items = golden("copy.json");
  items.replace(items.find("\"Items\""), 7, "\"World\"");
  EXPECT_EQ(engine_load_world_json(items.c_str()), 1);
  std::vector<std::string> names;
  for (int i = 0; i < g_engine.workspace->child_count; i++) names.emplace_back(g_engine.workspace->children[i]->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Camera", "A", "B"}));
  EXPECT_EQ(engine_load_world_json(nullptr), 0);
}

// Undo reloads a snapshot: a service property edited since comes back to the snapshot's value,
// also when the snapshot held the default (and so did not name the property at all).
TEST_F(WriterTest, AReplaceBringsServicePropertiesBack) {
  open();
  const int id = prop_id("Brightness");
  PropSlot *brightness = prop_edit(g_engine.svc.lighting, id);
  ASSERT_NE(brightness, nullptr);
  const double def = brightness->v[0];
  const std::string plain = take(engine_world_json());
  brightness->v[0] = def + 2;
  const std::string brighter = take(engine_world_json());
  brightness->v[0] = def + 5;
  ASSERT_EQ(engine_load_world_json(brighter.c_str()), 1);
  EXPECT_EQ(P_num(g_engine.svc.lighting, id), def + 2);
  ASSERT_EQ(engine_load_world_json(plain.c_str()), 1);
  EXPECT_EQ(P_num(g_engine.svc.lighting, id), def);
  EXPECT_EQ(P_inst(g_engine.workspace, prop_id("CurrentCamera")), g_engine.camera); // references stay
}

// A writer killed at any moment of its saves leaves World.json as one whole world: the one
// before or one of those it was writing.
TEST_F(WriterTest, KilledWhileSavingLeavesAWholeWorld) {
  open();
  // Enough parts that one save takes a while, and a value that tells the saves apart.
  for (int i = 0; i < 1000; i++) part("P", g_engine.workspace)->position[1] = (float)i;
  Instance *round = studio_new("NumberValue", g_engine.workspace, "Round");
  std::vector<std::string> texts; // texts[k]: the world after save k (0: the first file)
  for (int k = 0; k <= 20; k++) {
    round->num_value = k;
    texts.push_back(take(engine_world_json()));
  }
  scratch_write(world_path(), texts[0]);
  engine_shutdown();

  auto saver = [&]() {
    g_con_hook = nullptr;
    if (!engine_init_edit(game.c_str(), runtime.c_str())) _exit(2);
    Instance *r = inst_find_child(g_engine.workspace, "Round");
    if (!r) _exit(3);
    for (int k = 1; k <= 20; k++) {
      r->num_value = k;
      if (!engine_save_world()) _exit(4);
    }
    _exit(0);
  };
  // One undisturbed run measures how long the twenty saves take.
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) saver();
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  auto span = std::chrono::steady_clock::now() - t0;
  long span_us = (long)std::chrono::duration_cast<std::chrono::microseconds>(span).count();
  EXPECT_EQ(scratch_read(world_path()), texts[20]);

  std::mt19937 rng(1234);
  for (int round_no = 0; round_no < 12; round_no++) {
    scratch_write(world_path(), texts[0]);
    long delay = std::uniform_int_distribution<long>(0, span_us)(rng);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) saver();
    usleep((useconds_t)delay);
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string now = scratch_read(world_path());
    bool whole = false;
    for (const std::string &t : texts) whole = whole || now == t;
    EXPECT_TRUE(whole) << "after " << delay << " us: " << now.size() << " bytes";
  }
}

} // namespace
