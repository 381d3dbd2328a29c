// test_props.cpp - Property ids, per-class property lists and the typed slots of instances:
// defaults by type, equality with the default, copies, text and float replacement, and the
// answers for absent properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console.h"
#include "instance.h"
#include "props.h"

namespace {

// Names interned by tests must live for the process.
std::deque<std::string> &kept_names() {
  static std::deque<std::string> names;
  return names;
}

const char *keep(const std::string &s) { return kept_names().emplace_back(s).c_str(); }

// An instance record as inst_create leaves it before the engine fills its fields: zeroed, with
// its class name and its slots. No script state is involved.
struct TestInst {
  std::unique_ptr<Instance> inst;
  explicit TestInst(const char *cls) : inst(new Instance()) {
    inst->class_name = cls;
    props_alloc(inst.get());
  }
  ~TestInst() { props_free(inst.get()); }
  Instance *get() const { return inst.get(); }
};

int id(const char *name) { return prop_intern(name); }

int slot_of(const Instance *inst, const char *name) { return prop_slot(inst, id(name)); }

std::vector<float> floats_of(const Instance *inst, const char *name) {
  const PropSlot *s = prop_get(inst, id(name));
  if (!s || !s->array) return {};
  return std::vector<float>(s->array, s->array + s->count);
}

uint32_t fnv1a(const char *s) {
  uint32_t h = 2166136261u;
  for (; *s; s++) h = (h ^ static_cast<unsigned char>(*s)) * 16777619u;
  return h;
}

} // namespace

TEST(PropIds, InternLookUpAndNames) {
  int size = id("Size");
  EXPECT_GE(size, 0);
  EXPECT_EQ(id("Size"), size);
  EXPECT_EQ(prop_id("Size"), size);
  EXPECT_STREQ(prop_name(size), "Size");
  // The catalog's 484 names are interned before any other, so they hold ids 0 to 483.
  EXPECT_LT(size, 484);
  EXPECT_GE(prop_count_ids(), 484);

  EXPECT_EQ(prop_id("NeverInternedAnywhere"), -1);
  int fresh = id(keep("PropIdsTestFresh"));
  EXPECT_GE(fresh, 484);
  EXPECT_EQ(prop_id("NeverInternedAnywhere"), -1) << "still unknown after other names were added";
  EXPECT_EQ(prop_id("PropIdsTestFresh"), fresh) << "found by text, not by pointer";

  EXPECT_EQ(prop_intern(nullptr), -1);
  EXPECT_EQ(prop_id(nullptr), -1);
  EXPECT_STREQ(prop_name(-1), "");
  EXPECT_STREQ(prop_name(prop_count_ids()), "");
  EXPECT_STREQ(prop_name(PROP_MAX_IDS), "");
}

// Two new names whose hashes share a bucket (the low 11 bits of FNV-1a) get different ids,
// and each is found again through the probe.
TEST(PropIds, CollidingNamesGetTheirOwnIds) {
  std::vector<std::string> by_bucket[2048];
  const char *a = nullptr, *b = nullptr;
  for (int i = 0; i < 10000 && !a; i++) {
    std::string s = "collide" + std::to_string(i);
    if (prop_id(s.c_str()) >= 0) continue;
    auto &bucket = by_bucket[fnv1a(s.c_str()) & 2047];
    if (!bucket.empty()) {
      a = keep(bucket[0]);
      b = keep(s);
    }
    bucket.push_back(s);
  }
  ASSERT_TRUE(a && b);
  int ia = id(a), ib = id(b);
  ASSERT_GE(ia, 0);
  ASSERT_GE(ib, 0);
  EXPECT_NE(ia, ib);
  EXPECT_EQ(prop_id(a), ia);
  EXPECT_EQ(prop_id(b), ib);
  EXPECT_STREQ(prop_name(ia), a);
  EXPECT_STREQ(prop_name(ib), b);
}

// Once 1024 names hold ids, a new name must not share another property's id: it is refused
// with -1, the refusal is logged once as an error, and earlier names keep working. Runs in a
// child process because it fills the process-wide table.
TEST(PropIdsDeathTest, FullTableRefusesNewNamesAndLogsOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto body = [] {
    int text = id("Text");
    while (prop_count_ids() < PROP_MAX_IDS) {
      int got = id(keep("filler" + std::to_string(prop_count_ids())));
      if (got < 0) _exit(2);
    }
    int before = con_count();
    const char *first = keep("OneNameTooMany");
    if (prop_intern(first) != -1) _exit(3);
    if (prop_intern(first) != -1) _exit(4); // stays refused
    if (prop_id(first) != -1) _exit(5);
    if (con_count() != before + 1) _exit(6);
    int level = -1;
    std::string line = con_line(con_count() - 1, &level, nullptr);
    if (level != CON_ERROR || line.find("OneNameTooMany") == std::string::npos) _exit(7);
    if (prop_intern(keep("AnotherNameTooMany")) != -1) _exit(8);
    if (con_count() != before + 1) _exit(9); // logged once only
    if (id("Text") != text || prop_id("filler600") != 600) _exit(10);
    // Every reader treats the refused id as absent.
    TestInst label("TextLabel");
    if (prop_get(label.get(), -1) || prop_slot(label.get(), -1) != -1) _exit(11);
    if (strcmp(P_str(label.get(), -1), "") != 0 || P_num(label.get(), -1) != 0) _exit(12);
    if (strcmp(P_str(label.get(), text), "Label") != 0) _exit(13);
    _exit(0);
  };
  EXPECT_EXIT(body(), testing::ExitedWithCode(0), "");
}

TEST(ClassProps, ListsFollowTheTraitsRows) {
  props_init();
  props_init(); // later calls change nothing
  const ClassProps *tb = props_for("TextButton");
  ASSERT_NE(tb, nullptr);
  EXPECT_STREQ(tb->class_name, "TextButton");
  ASSERT_EQ(tb->count, 38); // 17 of gui_object, Size, Text, 16 of text_common, 3 of button
  const char *order[] = {"BackgroundColor3", "AbsoluteRotation", "Size", "Text", "TextColor3",
                         "TextBounds", "AutoButtonColor", "Selected"};
  const int at[] = {0, 16, 17, 18, 19, 34, 35, 37};
  for (int i = 0; i < 8; i++) EXPECT_STREQ(tb->descs[at[i]]->name, order[i]);
  EXPECT_STREQ(tb->descs[18]->def_text, "Button");
  for (int i = 0; i < tb->count; i++) EXPECT_EQ(tb->index[prop_id(tb->descs[i]->name)], i);
  EXPECT_EQ(props_for("TextButton"), tb);

  struct Case {
    const char *cls;
    int count; // -1: no list
  };
  // Counts added up from each row's lists.
  const Case cases[] = {
      {"PlayerSetup", 62}, {"Player", 8},  {"Frame", 18},      {"SurfaceLight", 7},
      {"Part", 1},         {"VehicleSeat", 11}, {"StyleDerive", 1}, {"World", 5},
      {"Folder", -1},      {"Script", -1}, {"Backpack", -1},   {"DataModel", -1},
      {"textbutton", -1},
  };
  for (const Case &c : cases) {
    const ClassProps *cp = props_for(c.cls);
    if (c.count < 0) {
      EXPECT_EQ(cp, nullptr) << c.cls;
    } else {
      ASSERT_NE(cp, nullptr) << c.cls;
      EXPECT_EQ(cp->count, c.count) << c.cls;
    }
  }
  EXPECT_EQ(props_for(nullptr), nullptr);

  // No class declares a name twice, so every class has one slot per descriptor of its lists,
  // and the index map points at exactly those slots.
  for (const TraitsRow *t = traits_list(); t->class_name; t++) {
    int descs = 0;
    for (int l = 0; l < 6 && t->lists[l]; l++)
      for (const PropDesc *d = t->lists[l]; d->name; d++) descs++;
    const ClassProps *cp = props_for(t->class_name);
    ASSERT_NE(cp, nullptr) << t->class_name;
    EXPECT_EQ(cp->count, descs) << t->class_name;
    int mapped = 0;
    for (int i = 0; i < PROP_MAX_IDS; i++)
      if (cp->index[i] >= 0) {
        mapped++;
        EXPECT_STREQ(cp->descs[cp->index[i]]->name, prop_name(i));
      }
    EXPECT_EQ(mapped, descs) << t->class_name;
  }
}

TEST(PropSlots, DefaultsByType) {
  TestInst button("TextButton");
  Instance *b = button.get();
  ASSERT_NE(b->prop_slots, nullptr);
  EXPECT_EQ(b->prop_list, props_for("TextButton"));
  EXPECT_STREQ(P_str(b, id("Text")), "Button");
  EXPECT_EQ(P_num(b, id("TextSize")), 14);
  EXPECT_EQ(P_num(b, id("MaxVisibleGraphemes")), -1);
  EXPECT_EQ(P_num(b, id("Font")), 3); // SourceSans
  EXPECT_EQ(P_bool(b, id("Visible")), 1);
  EXPECT_EQ(P_bool(b, id("Modal")), 0);
  const PropSlot *border = prop_get(b, id("BorderColor3")); // (27, 42, 53) scaled to 0..1
  ASSERT_NE(border, nullptr);
  EXPECT_DOUBLE_EQ(border->v[0], 27 / 255.0);
  EXPECT_DOUBLE_EQ(border->v[1], 42 / 255.0);
  EXPECT_DOUBLE_EQ(border->v[2], 53 / 255.0);
  const PropSlot *size = prop_get(b, id("Size"));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->v[0], 0);
  EXPECT_EQ(size->v[1], 200);
  EXPECT_EQ(size->v[2], 0);
  EXPECT_EQ(size->v[3], 50);
  EXPECT_EQ(P_inst(b, id("Text")), nullptr);

  // ColorSequence (255, 255, 255): two keys of time, red, green, blue.
  TestInst gradient("UIGradient");
  EXPECT_EQ(floats_of(gradient.get(), "Color"), (std::vector<float>{0, 1, 1, 1, 1, 1, 1, 1}));
  // NumberSequence: two keys of time, value, envelope; zero default and (0.5, 0.5).
  EXPECT_EQ(floats_of(gradient.get(), "Transparency"), (std::vector<float>{0, 0, 0, 1, 0, 0}));
  TestInst beam("Beam");
  EXPECT_EQ(floats_of(beam.get(), "Transparency"), (std::vector<float>{0, 0.5f, 0, 1, 0.5f, 0}));
  // CFrame: the origin and the identity rotation; Ray: six zeros.
  TestInst camera("Camera");
  EXPECT_EQ(floats_of(camera.get(), "CFrame"),
            (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(P_num(camera.get(), id("FieldOfView")), 70);
  EXPECT_EQ(P_num(camera.get(), id("CameraType")), 5); // Custom
  TestInst ray("RayValue");
  EXPECT_EQ(floats_of(ray.get(), "Value"), (std::vector<float>(6, 0.0f)));
  TestInst spawn("SpawnLocation");
  EXPECT_EQ(P_num(spawn.get(), id("TeamColor")), 194);
  TestInst emitter("ParticleEmitter");
  const PropSlot *life = prop_get(emitter.get(), id("Lifetime"));
  ASSERT_NE(life, nullptr);
  EXPECT_EQ(life->v[0], 5);
  EXPECT_EQ(life->v[1], 10);
  TestInst player("Player");
  EXPECT_STREQ(P_str(player.get(), id("DisplayName")), "Player1");
  EXPECT_EQ(P_num(player.get(), id("UserId")), 1);
}

TEST(PropSlots, AbsentPropertiesAndInstancesWithoutSlots) {
  TestInst folder("Folder");
  EXPECT_EQ(folder.get()->prop_list, nullptr);
  EXPECT_EQ(folder.get()->prop_slots, nullptr);
  EXPECT_EQ(P_num(folder.get(), id("Size")), 0);
  ASSERT_NE(P_str(folder.get(), id("Text")), nullptr);
  EXPECT_STREQ(P_str(folder.get(), id("Text")), "");

  TestInst label("TextLabel");
  Instance *l = label.get();
  struct Case {
    const Instance *inst;
    int id;
  };
  const Case absent[] = {
      {l, id("Anchored")}, {l, -1}, {l, PROP_MAX_IDS}, {l, 1 << 20}, {nullptr, id("Text")},
      {folder.get(), id("Text")},
  };
  for (const Case &c : absent) {
    EXPECT_EQ(prop_slot(c.inst, c.id), -1) << c.id;
    EXPECT_EQ(prop_get(c.inst, c.id), nullptr) << c.id;
    EXPECT_EQ(P_num(c.inst, c.id), 0);
    EXPECT_EQ(P_bool(c.inst, c.id), 0);
    EXPECT_STREQ(P_str(c.inst, c.id), "");
    EXPECT_EQ(P_inst(c.inst, c.id), nullptr);
  }
  // Setters and resets ignore bad slot indexes and instances without slots.
  const float f[2] = {1, 2};
  for (int bad : {-1, l->prop_list->count, 100000}) {
    prop_set_string(l, bad, "x");
    prop_set_floats(l, bad, f, 2);
    prop_set_default(l, bad);
    EXPECT_EQ(prop_is_default(l, bad), 0);
  }
  prop_set_string(folder.get(), 0, "x");
  prop_set_floats(folder.get(), 0, f, 2);
  prop_set_default(folder.get(), 0);
  prop_set_string(nullptr, 0, "x");
  EXPECT_STREQ(P_str(l, id("Text")), "Label");
}

TEST(PropSlots, IsDefault) {
  TestInst box("TextBox");
  Instance *b = box.get();
  int bg = slot_of(b, "BackgroundColor3"); // default (255, 255, 255)
  int text = slot_of(b, "Text");           // default empty
  int size = slot_of(b, "TextSize");       // default 14
  int pos = slot_of(b, "Position");  // UDim2, all zero
  ASSERT_GE(bg, 0);
  ASSERT_GE(text, 0);
  for (int i = 0; i < b->prop_list->count; i++) EXPECT_EQ(prop_is_default(b, i), 1) << i;

  PropSlot *c = &b->prop_slots[bg];
  // Colours compare as whole 0..255 channels: 0.999 * 255 + 0.5 truncates to 255, 0.99 to 252.
  c->v[1] = 0.999;
  EXPECT_EQ(prop_is_default(b, bg), 1);
  c->v[1] = 0.99;
  EXPECT_EQ(prop_is_default(b, bg), 0);
  c->v[1] = 1e300; // far out of range is simply not the default
  EXPECT_EQ(prop_is_default(b, bg), 0);
  prop_set_default(b, bg);
  EXPECT_EQ(prop_is_default(b, bg), 1);

  prop_set_string(b, text, "typed");
  EXPECT_EQ(prop_is_default(b, text), 0);
  prop_set_string(b, text, nullptr); // reads as empty, like the default
  ASSERT_NE(b->prop_slots[text].text, nullptr);
  EXPECT_STREQ(P_str(b, id("Text")), "");
  EXPECT_EQ(prop_is_default(b, text), 1);

  // Other types compare all four numbers bit for bit: -0 is not 0.
  b->prop_slots[size].v[0] = 14.5;
  EXPECT_EQ(prop_is_default(b, size), 0);
  b->prop_slots[size].v[0] = 14;
  EXPECT_EQ(prop_is_default(b, size), 1);
  b->prop_slots[pos].v[3] = -0.0;
  EXPECT_EQ(prop_is_default(b, pos), 0);

  TestInst camera("Camera");
  Instance *k = camera.get();
  int cf = slot_of(k, "CFrame"), subject = slot_of(k, "CameraSubject");
  const float moved[12] = {0, 5, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float identity[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  prop_set_floats(k, cf, moved, 12);
  EXPECT_EQ(prop_is_default(k, cf), 0);
  prop_set_floats(k, cf, identity, 12);
  EXPECT_EQ(prop_is_default(k, cf), 1);
  prop_set_floats(k, cf, identity, 6); // same bytes but fewer of them
  EXPECT_EQ(prop_is_default(k, cf), 0);
  k->prop_slots[subject].ref = k;
  EXPECT_EQ(prop_is_default(k, subject), 0);
  k->prop_slots[subject].ref = nullptr;
  EXPECT_EQ(prop_is_default(k, subject), 1);
}

TEST(PropSlots, SetFloatsKeepsTheOldArrayOnBadInput) {
  TestInst camera("Camera");
  Instance *k = camera.get();
  int cf = slot_of(k, "CFrame");
  const float moved[12] = {1, 2, 3, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  prop_set_floats(k, cf, moved, 12);
  prop_set_floats(k, cf, nullptr, 12);
  prop_set_floats(k, cf, moved, 0);
  prop_set_floats(k, cf, moved, -3);
  EXPECT_EQ(floats_of(k, "CFrame"), std::vector<float>(moved, moved + 12));
}

TEST(PropSlots, CopyIsDeepAndOnlyBetweenTheSameClass) {
  TestInst src("Beam"), dst("Beam"), other("Trail");
  Instance *s = src.get(), *d = dst.get();
  int tex = slot_of(s, "Texture"), tr = slot_of(s, "Transparency"), seg = slot_of(s, "Segments");
  int att = slot_of(s, "Attachment0");
  prop_set_string(s, tex, "rbx/beam.png");
  const float keys[9] = {0, 0.1f, 0, 0.5f, 0.7f, 0, 1, 0.2f, 0};
  prop_set_floats(s, tr, keys, 9);
  s->prop_slots[seg].v[0] = 3;
  s->prop_slots[att].ref = s;

  props_copy(d, s);
  EXPECT_STREQ(P_str(d, id("Texture")), "rbx/beam.png");
  EXPECT_NE(d->prop_slots[tex].text, s->prop_slots[tex].text);
  EXPECT_EQ(floats_of(d, "Transparency"), std::vector<float>(keys, keys + 9));
  EXPECT_NE(d->prop_slots[tr].array, s->prop_slots[tr].array);
  EXPECT_EQ(P_num(d, id("Segments")), 3);
  EXPECT_EQ(P_inst(d, id("Attachment0")), s);
  // Changing the source afterwards leaves the copy alone.
  prop_set_string(s, tex, "other.png");
  prop_set_default(s, tr);
  EXPECT_STREQ(P_str(d, id("Texture")), "rbx/beam.png");
  EXPECT_EQ(floats_of(d, "Transparency").size(), 9u);

  // A copy onto itself changes nothing (and reads no freed text).
  props_copy(s, s);
  EXPECT_STREQ(P_str(s, id("Texture")), "other.png");

  // Different class lists, or no slots on either side: nothing happens.
  TestInst folder("Folder");
  props_copy(other.get(), s);
  EXPECT_STREQ(P_str(other.get(), id("Texture")), "");
  props_copy(d, folder.get());
  props_copy(folder.get(), d);
  props_copy(nullptr, d);
  props_copy(d, nullptr);
  EXPECT_STREQ(P_str(d, id("Texture")), "rbx/beam.png");
}

TEST(PropSlots, FreeLeavesNoSlotsAndCanRepeat) {
  auto inst = std::make_unique<Instance>();
  inst->class_name = "Sound";
  props_alloc(inst.get());
  ASSERT_NE(inst->prop_slots, nullptr);
  prop_set_string(inst.get(), slot_of(inst.get(), "SoundId"), "a.ogg");
  props_free(inst.get());
  EXPECT_EQ(inst->prop_slots, nullptr);
  EXPECT_EQ(prop_get(inst.get(), id("SoundId")), nullptr);
  EXPECT_STREQ(P_str(inst.get(), id("SoundId")), "");
  props_free(inst.get());
  props_free(nullptr);
  // Allocating again gives fresh defaults.
  props_alloc(inst.get());
  EXPECT_EQ(P_num(inst.get(), id("Volume")), 0.5);
  EXPECT_STREQ(P_str(inst.get(), id("SoundId")), "");
  props_free(inst.get());
}

TEST(PropSlots, SetDefaultOnAScratchSlot) {
  // set_default frees what the slot held before filling it.
  const ClassProps *cp = props_for("Beam");
  ASSERT_NE(cp, nullptr);
  PropSlot slot = {};
  for (int i = 0; i < cp->count; i++) set_default(&slot, cp->descs[i]);
  // The last descriptor of Beam is Enabled = true.
  EXPECT_EQ(slot.v[0], 1);
  EXPECT_EQ(slot.text, nullptr);
  EXPECT_EQ(slot.array, nullptr);
  EXPECT_EQ(slot.count, 0);
}
