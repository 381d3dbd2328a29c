// test_prefab.cpp - Prefabs: the file names made from instance names, the file's bytes, the link
// of a copy, updating every other copy in place, and Prefab attributes from world files that
// are not prefab names.
#include "view_host.h"

#include "assetfiles.h"

#include <sys/resource.h>

#include <csignal>
#include <cmath>

namespace {

namespace fs = std::filesystem;

struct Prefabs : ViewTest {
  void SetUp() override {
    ViewTest::SetUp();
    std::error_code ec;
    fs::remove_all(host.game + "/prefabs", ec);
    snprintf(g_studio.gamedir, sizeof g_studio.gamedir, "%s", host.game.c_str());
  }
  void TearDown() override { g_studio.gamedir[0] = 0; }
  // A Model named name holding one 2 x 2 x 2 part at pos.
  static Instance *tower(const char *name, Vector3 pos) {
    Instance *m = ViewHost::make("Model", name, world());
    ViewHost::part("Block", pos, {2, 2, 2}, m);
    return m;
  }
  static std::string link(Instance *p) {
    char buf[100];
    return studio_get_attr(p, "Prefab", buf, sizeof buf) ? buf : "";
  }
  // A new copy of the prefab under World, moved by d.
  static Instance *copy_of(const char *name, Vector3 d = {0, 0, 0}) {
    Instance *c = spawn_prefab(name, world());
    EXPECT_NE(c, nullptr);
    const float by[3] = {d.x, d.y, d.z};
    if (c) shift_parts(c, by);
    return c;
  }
  static Instance *block(Instance *copy) { return copy ? inst_find_child(copy, "Block") : nullptr; }
};

// Every character other than letters, digits, "-" and "_" becomes "_"; a name already taken
// gets 2 appended to the filtered name; the selection is linked to its prefab.
TEST_F(Prefabs, NamesAreFilteredAndNeverReused) {
  Instance *a = tower("Big Tower/2", {0, 1, 0});
  select_inst(a);
  make_prefab();
  EXPECT_TRUE(host.file("prefabs/Big_Tower_2.prefab"));
  EXPECT_EQ(link(a), "Big_Tower_2");
  EXPECT_TRUE(host.noted(CON_INFO, "Made the prefab Big_Tower_2 (prefabs/Big_Tower_2.prefab). Drag it from Assets > "
                                   "Prefabs to place copies."));
  Instance *b = tower("Big Tower/2", {5, 1, 0});
  select_inst(b);
  make_prefab();
  EXPECT_TRUE(host.file("prefabs/Big_Tower_22.prefab"));
  EXPECT_EQ(link(b), "Big_Tower_22");

  host.notes.clear();
  make_prefab();
  EXPECT_TRUE(host.noted(CON_INFO, "Big Tower/2 is already a copy of the prefab Big_Tower_22."));
  EXPECT_FALSE(host.file("prefabs/Big_Tower_23.prefab"));

  select_inst(nullptr);
  make_prefab();
  EXPECT_TRUE(host.noted(CON_INFO, "Select a model, folder or part to make a prefab of it."));
}

// The file is the clipboard form of the one instance, byte for byte as the committed fixture.
TEST_F(Prefabs, FileIsTheClipboardFormOfTheInstance) {
  Instance *m = ViewHost::make("Model", "Gate", world());
  Instance *p = ViewHost::part("Post", {1, 2, 3}, {1, 4, 1}, m);
  p->color[0] = 1, p->color[1] = 0, p->color[2] = 0;
  select_inst(m);
  make_prefab();
  EXPECT_EQ(host.text("prefabs/Gate.prefab"), scratch_read(std::string(VEK_STUDIO_TEST_DIR) + "/assets/Gate.prefab"));
}

// Updating replaces every other copy and says how many: "ies" for 3 and 0, "y" for 1.
TEST_F(Prefabs, UpdateCountsTheOtherCopies) {
  struct Case {
    int others;
    const char *said;
  };
  const Case cases[] = {{3, "Saved the prefab Tower and updated 3 other copies."},
                        {1, "Saved the prefab Tower and updated 1 other copy."},
                        {0, "Saved the prefab Tower and updated 0 other copies."}};
  for (const Case &c : cases) {
    host.clear_world();
    std::error_code ec;
    fs::remove_all(host.game + "/prefabs", ec);
    Instance *src = tower("Tower", {0, 1, 0});
    select_inst(src);
    make_prefab();
    for (int i = 0; i < c.others; i++) copy_of("Tower", {10.0f * (i + 1), 0, 0});
    host.notes.clear();
    update_prefab();
    EXPECT_TRUE(host.noted(CON_INFO, c.said)) << c.others;
  }
}

// An update carries the source's edits to the other copies, each keeping its place: a copy
// moved 10 studs right of where it was placed stays 10 studs right. A part deep inside a copy
// updates from the copy's root.
TEST_F(Prefabs, UpdateKeepsEachCopysPlace) {
  Instance *src = tower("Tower", {0, 1, 0});
  select_inst(src);
  make_prefab();
  Instance *moved = copy_of("Tower", {10, 0, 0});
  Instance *inner = ViewHost::make("Folder", "Inner", src);
  Instance *deep = ViewHost::part("Flag", {0, 4, 0}, {1, 1, 1}, inner);
  block(src)->color[2] = 1;
  select_inst(deep);
  update_prefab();
  EXPECT_TRUE(moved->destroyed) << "the old copy is replaced";
  Instance *fresh = nullptr;
  for (int i = 0; i < world()->child_count; i++)
    if (world()->children[i] != src && link(world()->children[i]) == "Tower") fresh = world()->children[i];
  ASSERT_NE(fresh, nullptr);
  ASSERT_NE(block(fresh), nullptr);
  EXPECT_FLOAT_EQ(block(fresh)->position[0], 10);
  EXPECT_FLOAT_EQ(block(fresh)->position[1], 1);
  EXPECT_FLOAT_EQ(block(fresh)->color[2], 1);
  Instance *flag = find_child(fresh, "Flag", 1);
  ASSERT_NE(flag, nullptr);
  EXPECT_FLOAT_EQ(flag->position[0], 10);
  EXPECT_FLOAT_EQ(flag->position[1], 4);

  select_inst(ViewHost::part("Loose", {0, 0, 9}));
  host.notes.clear();
  update_prefab();
  EXPECT_TRUE(host.noted(CON_INFO, "This isn't a copy of a prefab. Use Make Prefab first."));
}

// A copy of the prefab inside another copy of it is that copy's content; inside a copy of
// another prefab it is a copy of its own; the copy being saved is skipped whole.
TEST_F(Prefabs, FindCopiesStopsAtACopy) {
  Instance *a = ViewHost::make("Model", "A", world());
  Instance *b = ViewHost::make("Model", "B", a);
  Instance *c = ViewHost::make("Model", "C", world());
  Instance *d = ViewHost::make("Model", "D", c);
  Instance *e = ViewHost::make("Folder", "E", world());
  Instance *f = ViewHost::make("Model", "F", e);
  for (Instance *p : {a, b, c, d, f}) studio_set_attr(p, "Prefab", "T");
  studio_set_attr(e, "Prefab", "Other");
  Instance *out[8];
  ASSERT_EQ(find_copies(g_engine.game, "T", c, out, 0, 8), 2);
  EXPECT_EQ(out[0], a) << "B lies inside A, and C is skipped with D";
  EXPECT_EQ(out[1], f) << "F lies inside a copy of another prefab, so it counts";
  EXPECT_EQ(find_copies(e, "T", nullptr, out, 0, 8), 1);
  EXPECT_EQ(out[0], f);
}

// A Prefab attribute comes from the world file: one that is no prefab name never becomes a
// path. Spawning and updating refuse it at level 2 and touch no file.
TEST_F(Prefabs, AttributeThatIsNoNameIsRefused) {
  const std::string outside = host.root + "/x.prefab";
  Instance *m = tower("Sneaky", {0, 1, 0});
  studio_set_attr(m, "Prefab", "../../x");
  select_inst(m);
  update_prefab();
  EXPECT_TRUE(host.noted(CON_ERROR, "The prefab name \"../../x\""));
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(host.game + "/x.prefab"));
  scratch_write(outside, R"({"format": "vek-world", "version": 1, "Items": []})");
  host.notes.clear();
  EXPECT_EQ(spawn_prefab("../../x", world()), nullptr);
  EXPECT_TRUE(host.noted(CON_ERROR, "The prefab name \"../../x\""));
  const std::string longest(99, 'n');
  const std::pair<const char *, int> names[] = {{"Tower_2-b", 1}, {"", 0},       {"a/b", 0},          {"..", 0},
                                                {"a b", 0},       {"\xC3\xA9", 0}, {longest.c_str(), 1}};
  for (const auto &n : names) EXPECT_EQ(prefab_name_ok(n.first), n.second) << n.first;
  EXPECT_EQ(prefab_name_ok(std::string(100, 'n').c_str()), 0);
  fs::remove(outside);
}

// A write that fails part-way leaves the prefab file that every copy links to as it was, and
// replaces no copy.
TEST_F(Prefabs, FailedUpdateLeavesTheFileWhole) {
  Instance *src = tower("Tower", {0, 1, 0});
  select_inst(src);
  make_prefab();
  Instance *other = copy_of("Tower", {10, 0, 0});
  const std::string before = host.text("prefabs/Tower.prefab");
  ASSERT_GT(before.size(), 64u);
  for (int i = 0; i < 6; i++) ViewHost::part("More", {0, (float)i, 0}, {1, 1, 1}, src);
  // Files may grow to 64 bytes, so the new text cannot be written whole.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  update_prefab();
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_TRUE(host.noted(CON_ERROR, "Couldn't save the prefab file."));
  EXPECT_EQ(host.text("prefabs/Tower.prefab"), before);
  EXPECT_FALSE(other->destroyed);
}

} // namespace
