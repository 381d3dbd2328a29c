// Instance records: creation defaults, the tree, pinning, destruction, cloning, finders, full
// names, attributes, and what the collector frees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "catalog.h"
#include "enginetest.h"
#include "instance.h"
#include "props.h"
#include "state.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's count of heap bytes in use (its header ships only with clang).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#define VEK_HAVE_ASAN_BYTES 1
#endif

namespace {

using InstanceTest = EngineTest;

// Creates an instance protected and pins it, so the test may hold its pointer; NULL on failure.
Instance *make(lua_State *L, const char *cls, const char *name = nullptr, Instance *parent = nullptr) {
  Instance *out = nullptr;
  int st = statetest_protected(L, [&] {
    out = inst_create(L, cls, name);
    inst_pin(L, out, 1);
    if (parent) set_parent_raw(L, out, parent);
    lua_pop(L, 1);
  });
  return st == LUA_OK ? out : nullptr;
}

TEST_F(InstanceTest, CreationDefaultsByClass) {
  struct Case {
    const char *cls;
    int kind, is_part, shape_kind;
    float size[3];
    int rgb[3]; // 0-255, stored as channel / 255
    int anchored, can_collide;
  };
  // From the creation rules: part classes by exact name, Part for any other part class;
  // other classes have no part fields (all zero) and CanCollide 0.
  const Case cases[] = {
      {"Part", 2, 1, 0, {4, 1, 2}, {163, 162, 165}, 0, 1},
      {"SpawnLocation", 2, 1, 1, {12, 1, 12}, {163, 162, 165}, 1, 1},
      {"WedgePart", 2, 1, 2, {4, 1, 2}, {163, 162, 165}, 0, 1},
      {"TrussPart", 2, 1, 4, {2, 10, 2}, {163, 162, 165}, 1, 1},
      {"MeshPart", 2, 1, 5, {2, 2, 2}, {163, 162, 165}, 0, 1},
      {"VehicleSeat", 2, 1, 7, {2, 1, 2}, {163, 162, 165}, 0, 1},
      {"Sprite", 2, 1, 8, {4, 4, 1}, {255, 255, 255}, 1, 1},
      {"Folder", 4, 0, 0, {0, 0, 0}, {0, 0, 0}, 0, 0},
      {"Model", 3, 0, 0, {0, 0, 0}, {0, 0, 0}, 0, 0},
      {"DataModel", 0, 0, 0, {0, 0, 0}, {0, 0, 0}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cls);
    Instance *i = make(L, c.cls);
    ASSERT_NE(i, nullptr);
    EXPECT_STREQ(i->name, c.cls);
    EXPECT_EQ(i->kind, c.kind);
    EXPECT_EQ(i->is_part, c.is_part);
    EXPECT_EQ(i->shape_kind, c.shape_kind);
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(i->size[k], c.size[k]);
      EXPECT_EQ(i->color[k], c.rgb[k] / 255.0f);
      EXPECT_EQ(i->position[k], 0.0f);
    }
    EXPECT_EQ(i->anchored, c.anchored);
    EXPECT_EQ(i->can_collide, c.can_collide);
    EXPECT_EQ(i->archivable, 1);
    EXPECT_EQ(i->cast_shadow, 1);
    EXPECT_EQ(i->can_touch, 1);
    EXPECT_EQ(i->can_query, 1);
    EXPECT_EQ(i->keep_ref, -2);
    EXPECT_EQ(i->sig_touched, -2);
    EXPECT_EQ(i->sig_chatted, -2);
  }
  Instance *h = make(L, "Humanoid");
  EXPECT_EQ(h->walk_speed, 16.0f);
  EXPECT_EQ(h->jump_power, 50.0f);
  EXPECT_EQ(h->health, 100.0f);
  EXPECT_EQ(h->max_health, 100.0f);
  // A class with descriptors gets its slots: a Part's Material starts as Plastic (256).
  Instance *p = make(L, "Part");
  EXPECT_EQ(P_num(p, prop_id("Material")), 256.0);
}

TEST_F(InstanceTest, SerialsCountUpAndNamesAreCut) {
  Instance *a = make(L, "Folder");
  Instance *b = make(L, "Folder");
  EXPECT_GE(a->serial, 1);
  EXPECT_EQ(b->serial, a->serial + 1);
  std::string longname(150, 'n');
  Instance *c = make(L, "Folder", longname.c_str());
  EXPECT_EQ(std::string(c->name), std::string(99, 'n'));
}

TEST_F(InstanceTest, SerialsAreNotReusedByALaterState) {
  int before = make(L, "Folder")->serial;
  lua_close(L);
  enginetest_reset_globals();
  L = failalloc_newstate(&fa, seed);
  ASSERT_NE(L, nullptr);
  ASSERT_EQ(enginetest_setup(L), "");
  EXPECT_EQ(make(L, "Folder")->serial, before + 1);
}

TEST_F(InstanceTest, ClassNamesOutsideTheRegistryOutliveTheCallersText) {
  char buf[32];
  strcpy(buf, "Lighting2");
  Instance *a = make(L, buf);
  strcpy(buf, "Overwritten");
  EXPECT_STREQ(a->class_name, "Lighting2");
  EXPECT_STREQ(a->name, "Lighting2");
  strcpy(buf, "Lighting2");
  Instance *b = make(L, buf);
  EXPECT_EQ(a->class_name, b->class_name); // one stored text per name
  // Registry classes point at the registry row's own text.
  EXPECT_EQ(make(L, "Part")->class_name, class_info("Part")->name);
}

TEST_F(InstanceTest, ParentingKeepsOrderAndTheSameParentMovesToTheEnd) {
  Instance *m = make(L, "Model");
  Instance *a = make(L, "Part", "a", m);
  Instance *b = make(L, "Part", "b", m);
  Instance *c = make(L, "Part", "c", m);
  ASSERT_EQ(m->child_count, 3);
  EXPECT_NE(a->keep_ref, -2);
  ASSERT_EQ(statetest_protected(L, [&] { set_parent_raw(L, a, m); }), LUA_OK);
  ASSERT_EQ(m->child_count, 3);
  EXPECT_EQ(m->children[0], b);
  EXPECT_EQ(m->children[1], c);
  EXPECT_EQ(m->children[2], a);
  ASSERT_EQ(statetest_protected(L, [&] { set_parent_raw(L, b, nullptr); }), LUA_OK);
  EXPECT_EQ(b->parent, nullptr);
  EXPECT_EQ(b->keep_ref, -2);
  EXPECT_EQ(m->child_count, 2);
  // Capacity: 4 from empty, then doubling.
  Instance *f = make(L, "Folder");
  for (int i = 0; i < 9; i++) make(L, "Folder", nullptr, f);
  EXPECT_EQ(f->child_count, 9);
  EXPECT_EQ(f->child_cap, 16);
}

TEST_F(InstanceTest, FailedGrowthLeavesTheChildUnparentedAndCollectable) {
  Instance *old = make(L, "Folder");
  Instance *full = make(L, "Folder");
  for (int i = 0; i < 4; i++) make(L, "Folder", nullptr, full); // capacity 4, full
  Instance *c = make(L, "Part", "c", old);
  long live = inst_live_count();
  fa.fail_next();
  int st = statetest_protected(L, [&] { set_parent_raw(L, c, full); });
  ASSERT_NE(st, LUA_OK);
  EXPECT_NE(std::string(lua_tostring(L, -1)).find("out of memory"), std::string::npos);
  lua_pop(L, 1);
  EXPECT_EQ(c->parent, nullptr);
  EXPECT_EQ(old->child_count, 0);
  EXPECT_EQ(full->child_count, 4);
  EXPECT_EQ(c->keep_ref, -2); // nothing holds it any more
  engine_pin(c, 0);
  full_gc();
  EXPECT_LT(inst_live_count(), live);
}

TEST_F(InstanceTest, DestroyGoesLastChildFirstDepthFirstAndOnlyOnce) {
  ok(R"(
    m = Instance.new("Model"); m.Name = "m"
    for i = 1, 3 do local c = Instance.new("Folder", m); c.Name = "c" .. i; N.markSignals(c) end
    local g = Instance.new("Folder", m:FindFirstChild("c2")); g.Name = "g"; N.markSignals(g)
    N.markSignals(m)
    P.clear()
    m:Destroy()
  )");
  // Each watched instance reports Destroying, then its signals are dropped: c3, then c2's
  // child g before c2, then c1, then the model itself.
  EXPECT_EQ(val("return P.joined()"),
            "fireNamed c3 Destroying; destroySignals c3; fireNamed g Destroying; destroySignals g; "
            "fireNamed c2 Destroying; destroySignals c2; fireNamed c1 Destroying; destroySignals c1; "
            "fireNamed m Destroying; destroySignals m");
  ok("P.clear() m:Destroy()");
  EXPECT_EQ(val("return #P.log"), "0");
  // A destroyed instance keeps its Name and class and has a locked Parent.
  EXPECT_EQ(val("return m.Name .. ' ' .. m.ClassName .. ' ' .. #m:GetChildren()"), "m Model 0");
  EXPECT_EQ(run("m.Parent = Instance.new('Folder')"), "The Parent property of m is locked");
}

TEST_F(InstanceTest, DestroyReleasesEngineSignalsAndCallsDestroySignalsByKind) {
  ok(R"(
    p = Instance.new("Part"); p.Name = "p"
    local t = p.Touched; local c = p.ChildAdded
    s = Instance.new("StringValue"); s.Name = "s"
    f = Instance.new("Folder"); f.Name = "f"
    P.clear()
    p:Destroy(); s:Destroy(); f:Destroy()
  )");
  Instance *p = inst("return p");
  EXPECT_EQ(p->sig_touched, -2);
  EXPECT_EQ(p->sig_child_added, -2);
  EXPECT_EQ(p->destroyed, 1);
  EXPECT_EQ(p->internal, 1);
  // Touched was made first (s1), ChildAdded second (s2); released in the fixed order Touched,
  // ..., ChildAdded. A StringValue (kind 8) gets destroySignals though unwatched; a Folder
  // makes no prelude call.
  std::string log = val("return P.joined()");
  EXPECT_NE(log.find("destroySignal s"), std::string::npos) << log;
  size_t t = log.find("destroySignal"), second = log.find("destroySignal", t + 1);
  ASSERT_NE(second, std::string::npos) << log;
  EXPECT_LT(std::stoi(log.substr(t + 15)), std::stoi(log.substr(second + 15))) << log;
  EXPECT_NE(log.find("destroySignals s"), std::string::npos) << log;
  EXPECT_EQ(log.find("destroySignals f"), std::string::npos) << log;
  EXPECT_EQ(log.find("destroySignals p"), std::string::npos) << log;
}

TEST_F(InstanceTest, DeepTreesCloneFindAndDestroyWithoutNativeRecursion) {
#ifdef VEK_GC_STRESS
  const int depth = 300; // every allocation runs a full collection of the whole chain here
#else
  const int depth = 20000; // would overflow the native stack if any of these walks recursed
#endif
  const std::string d = std::to_string(depth);
  ok(R"(
    root = Instance.new("Folder"); root.Name = "root"
    local p = root
    for i = 1, )" + d + R"( do local c = Instance.new("Folder", p); c.Name = "n" .. i; p = c end
    deepest = p
  )");
  EXPECT_EQ(val("return root:FindFirstChild('n" + d + "', true) == deepest"), "true");
  EXPECT_EQ(val("return #root:GetDescendants()"), d);
  EXPECT_EQ(val("local c = root:Clone(); return #c:GetDescendants()"), d);
  EXPECT_EQ(val("return deepest:IsDescendantOf(root)"), "true");
  std::string full = val("return deepest:GetFullName()");
  EXPECT_LE(full.size(), 511u); // cut, never overflowing
  EXPECT_EQ(full.substr(full.size() - d.size() - 2), ".n" + d);
  ok("root:Destroy()");
  EXPECT_EQ(val("return deepest.Parent"), "nil");
}

TEST_F(InstanceTest, CloneCopiesFieldsButNotSpinSignalsOrUnarchivableChildren) {
  ok(R"(
    p = Instance.new("Part"); p.Name = "Wheel"
    p.Position = Vector3.new(1, 2, 3); p.AssemblyAngularVelocity = Vector3.new(0, 5, 0)
    p.AssemblyLinearVelocity = Vector3.new(0, -1, 0); p.Transparency = 0.5
    p.Material = "Neon"
    local keep = Instance.new("Folder", p); keep.Name = "keep"
    local drop = Instance.new("Folder", p); drop.Name = "drop"; drop.Archivable = false
    local t = p.Touched
    N.markSignals(p)
    sv = Instance.new("StringValue"); sv.Value = "hello"
    c = p:Clone()
    csv = sv:Clone()
  )");
  Instance *p = inst("return p"), *c = inst("return c");
  ASSERT_TRUE(p && c);
  EXPECT_NE(c->serial, p->serial);
  EXPECT_STREQ(c->name, "Wheel");
  EXPECT_EQ(c->position[1], 2.0f);
  EXPECT_EQ(c->linear_velocity[1], -1.0f);
  EXPECT_EQ(c->angular_velocity[1], 0.0f);
  EXPECT_EQ(c->transparency, 0.5f);
  EXPECT_EQ(c->sig_touched, -2);
  EXPECT_EQ(c->watch_changed, 0);
  EXPECT_EQ(c->parent, nullptr);
  EXPECT_EQ(val("return c.Material.Name"), "Neon");
  EXPECT_EQ(val("return #c:GetChildren() .. ' ' .. c:GetChildren()[1].Name"), "1 keep");
  EXPECT_EQ(val("return csv.Value"), "hello");
  EXPECT_NE(inst("return csv")->str_value, inst("return sv")->str_value);
  // Archivable false answers nil; classes outside the registry can't be cloned.
  EXPECT_EQ(val("p.Archivable = false return p:Clone()"), "nil");
}

TEST_F(InstanceTest, CloneCopiesUserValuesShallowly) {
  ok(R"(
    target = Instance.new("Part"); target.Name = "target"
    ov = Instance.new("ObjectValue"); ov.Value = target
  )");
  Instance *ov = inst("return ov");
  studio_set_attr(ov, "Color", "red");
  ok("copy = ov:Clone()");
  Instance *copy = inst("return copy");
  char buf[16];
  EXPECT_EQ(studio_get_attr(copy, "Color", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "red");
  // The copy's refs table is its own but points at the same target.
  studio_set_attr(copy, "Color", "blue");
  EXPECT_EQ(studio_get_attr(ov, "Color", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "red");
  EXPECT_EQ(val("return copy.Value == target"), "true");
  ok("target = nil ov = nil");
  full_gc();
  EXPECT_EQ(val("return copy.Value.Name"), "target"); // kept alive by the copy's refs
}

TEST_F(InstanceTest, FindersAndIsA) {
  ok(R"(
    a = Instance.new("Model"); a.Name = "a"
    local x = Instance.new("Folder", a); x.Name = "x"
    local deep = Instance.new("Part", x); deep.Name = "t"
    local y = Instance.new("SpawnLocation", a); y.Name = "y"
    local shallow = Instance.new("Part", y); shallow.Name = "t"; shallow.Transparency = 1
  )");
  Instance *a = inst("return a");
  // Each level is scanned across before its children's subtrees: both "t" parts sit two
  // levels down, the one under x comes first in child order.
  EXPECT_EQ(find_child(a, "t", 0), nullptr);
  Instance *t = find_child(a, "t", 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->transparency, 0.0f);
  EXPECT_EQ(inst_find_class(a, "SpawnLocation"), inst_find_child(a, "y"));
  EXPECT_EQ(inst_find_isa(a, "Part"), inst_find_child(a, "y")); // SpawnLocation is a Part
  EXPECT_EQ(inst_find_isa(a, "Model"), nullptr);
  EXPECT_EQ(inst_find_child(nullptr, "x"), nullptr);
  Instance *sl = inst_find_child(a, "y");
  for (const char *cls : {"SpawnLocation", "Part", "BasePart", "PVInstance", "Instance"})
    EXPECT_EQ(inst_isa(sl, cls), 1) << cls;
  EXPECT_EQ(inst_isa(sl, "Model"), 0);
  EXPECT_EQ(inst_isa(nullptr, "Instance"), 0);
}

TEST_F(InstanceTest, FullNameStartsBelowTheGameRoot) {
  make_game();
  ok(R"(
    local car = Instance.new("Model", world); car.Name = "Car"
    wheel = Instance.new("Part", car); wheel.Name = "Wheel"
    loose = Instance.new("Part"); loose.Name = "Loose"
  )");
  char buf[64];
  fullname(inst("return wheel"), buf, sizeof buf);
  EXPECT_STREQ(buf, "World.Car.Wheel");
  fullname(inst("return loose"), buf, sizeof buf);
  EXPECT_STREQ(buf, "Loose");
  fullname(inst("return wheel"), buf, 6);
  EXPECT_STREQ(buf, "World");
  EXPECT_EQ(val("return N.fullName(wheel)"), "World.Car.Wheel");
}

TEST_F(InstanceTest, AttributesThroughTheStudioCalls) {
  Instance *f = make(L, "Folder");
  char buf[8];
  EXPECT_EQ(studio_get_attr(f, "Missing", buf, sizeof buf), 0);
  studio_set_attr(f, "Label", "a long text");
  EXPECT_EQ(studio_get_attr(f, "Label", buf, sizeof buf), 1);
  EXPECT_STREQ(buf, "a long "); // cut to the buffer
  // A numeric attribute is not text.
  ASSERT_EQ(statetest_protected(L, [&] {
              push_uv_field(L, f, "attrs");
              lua_pushinteger(L, 5);
              lua_setfield(L, -2, "Count");
              lua_pop(L, 1);
            }),
            LUA_OK);
  EXPECT_EQ(studio_get_attr(f, "Count", buf, sizeof buf), 0);
  studio_set_attr(f, "Label", nullptr);
  EXPECT_EQ(studio_get_attr(f, "Label", buf, sizeof buf), 0);
  EXPECT_EQ(studio_get_attr(nullptr, "Label", buf, sizeof buf), 0);
  lua_State *saved = g_engine.L;
  g_engine.L = nullptr;
  EXPECT_EQ(studio_get_attr(f, "Label", buf, sizeof buf), 0);
  studio_set_attr(f, "Label", "x"); // no state: nothing happens
  g_engine.L = saved;
  EXPECT_EQ(studio_get_attr(f, "Label", buf, sizeof buf), 0);
}

TEST_F(InstanceTest, CollectorFreesUnparentedUnreferencedInstancesOnly) {
  full_gc();
  long base = inst_live_count();
  ok(R"(
    keep = Instance.new("Model")
    for i = 1, 10 do Instance.new("Part", keep) end  -- kept by their parent
    for i = 1, 10 do Instance.new("Part") end        -- garbage
  )");
  full_gc();
  EXPECT_EQ(inst_live_count(), base + 11);
  // Pinning keeps an unparented instance alive; unpinning lets it go.
  Instance *pinned = make(L, "Folder"); // pinned by make
  full_gc();
  EXPECT_EQ(inst_live_count(), base + 12);
  engine_pin(pinned, 0);
  full_gc();
  EXPECT_EQ(inst_live_count(), base + 11);
  // Dropping the model frees it; its children lose their parent and follow in a later cycle.
  ok("keep = nil");
  full_gc();
  full_gc();
  EXPECT_EQ(inst_live_count(), base);
}

TEST_F(InstanceTest, ChildrenOfACollectedParentAreUnlinkedFirst) {
  ok(R"(
    local m = Instance.new("Model"); m.Name = "gone"
    child = Instance.new("Part", m); child.Name = "child"
  )");
  full_gc();
  // The model was only reachable through nothing: its finaliser cut the link, so the child
  // reads as unparented instead of pointing at freed memory.
  EXPECT_EQ(val("return child.Parent"), "nil");
  EXPECT_EQ(inst("return child")->keep_ref, -2);
  EXPECT_EQ(val("return child:GetFullName()"), "child");
}

TEST_F(InstanceTest, ClosingTheStateFinalisesABigTreeInAnyOrder) {
  // Signals, texts, user values, slots and references everywhere; the fixture's allocator must
  // get every byte back when the state closes (and ASan sees no use of freed memory).
  ok(R"(
    root = Instance.new("Folder")
    local function grow(p, depth)
      for i = 1, 4 do
        local c = Instance.new(i % 2 == 0 and "Part" or "StringValue", p)
        if c.ClassName == "Part" then local t = c.Touched end
        if c.ClassName == "StringValue" then c.Value = string.rep("x", i * 10) end
        local o = Instance.new("ObjectValue", c); o.Value = root
        if depth > 0 then grow(c, depth - 1) end
      end
    end
    grow(root, 4)
    loose = Instance.new("Model")
    Instance.new("Part", loose)
  )");
  EXPECT_GT(inst_live_count(), 1000);
}

// Heap use after a full collection: the state's bytes, and under ASan the process's heap.
size_t heap_bytes(StateTest *t) {
  size_t n = t->fa.in_use;
#ifdef VEK_HAVE_ASAN_BYTES
  n += __sanitizer_get_current_allocated_bytes();
#endif
  return n;
}

TEST_F(InstanceTest, CreateParentDestroyCyclesKeepTheHeapFlat) {
#ifdef VEK_GC_STRESS
  const int cycles = 2000; // every allocation runs a full collection here
#else
  const int cycles = 100000;
#endif
  ok(R"(
    holder = Instance.new("Model")
    function cycle(n)
      for i = 1, n do
        local p = Instance.new("Part", holder)
        p.Name = "p"; local t = p.Touched
        local f = Instance.new("StringValue", p); f.Value = "v"
        p:Destroy()
        if i % 100 == 0 then P.clear() end -- the test prelude's call log
      end
    end
  )");
  // Batches of 1000 with a full collection after each, as frames would give the collector
  // its turns: what a batch leaves behind is then bounded, and so are the high-water marks of
  // the instance map and the registry. Any leak shows as growth from the first tenth on.
  auto run_batches = [&](int n) {
    for (int done = 0; done < n; done += 1000) {
      ok("cycle(" + std::to_string(n - done < 1000 ? n - done : 1000) + ")");
      full_gc();
    }
  };
  run_batches(cycles / 10);
  size_t after_first = heap_bytes(this);
  long live_first = inst_live_count();
  run_batches(cycles - cycles / 10);
  size_t after_all = heap_bytes(this);
  EXPECT_EQ(inst_live_count(), live_first);
  // A leak of even one 16-byte block per cycle would add 1.4 MB over the last 90,000 cycles;
  // 256 KiB allows for tables that size themselves to what a batch left behind (the string
  // table holds each batch's unique log texts of the test prelude until the collection).
#ifdef VEK_GC_STRESS
  const size_t slack = 16 * 1024; // 1,800 cycles: a 16-byte leak adds 28 KiB
#else
  const size_t slack = 256 * 1024;
#endif
  EXPECT_LT(after_all, after_first + slack) << after_first << " -> " << after_all;
}

} // namespace
