// The instance script face: member reads and writes with their precedence and messages,
// property conversions, Changed reporting, Instance.new, the methods and the natives.
#include <gtest/gtest.h>

#include <string>

#include "body.h"
#include "enginetest.h"
#include "frame.h"
#include "props.h"
#include "sim.h"
#include "state.h"

namespace {

// Leaves two things for a test body: a global p, which is a Part named Brick under world, and an
// empty prelude log. P.clear() comes last so that whatever the setup itself logs cannot show up in
// the exact P.joined() strings compared later.
struct FaceTest : EngineTest {
  void SetUp() override {
    EngineTest::SetUp();
    make_game();
    ok(R"(
      p = Instance.new("Part", world); p.Name = "Brick"
      P.clear()
    )");
  }
};

// Both members are borrowed pointers, so the text behind them has to live until check_cases
// returns. The comparison is still by content, because val's result is compared as a string.
struct Case {
  const char *code;
  const char *expected; // tostring of the result, or "error: " and the message
};

// The cases run in table order in one Lua state, so globals and property writes made by one case
// are seen by those after it; reordering a table can change its results. A mismatch does not stop
// the loop, and the message carries the code of the failing case.
void check_cases(FaceTest *t, const Case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) EXPECT_EQ(t->val(cases[i].code), cases[i].expected) << cases[i].code;
}

TEST_F(FaceTest, MissingMemberAsksThePreludeThenTheChildrenThenFails) {
  EXPECT_EQ(val("return p.Wheel"), "error: Wheel is not a valid member of Part \"Brick\"");
  // The log is read back to show that the prelude was asked before the lookup gave up: the setup
  // emptied it, so this one entry stems from the failed read just above.
  EXPECT_EQ(val("return P.joined()"), "member Brick Wheel");
  ok("local w = Instance.new('Folder', p); w.Name = 'Wheel'");
  EXPECT_EQ(val("return p.Wheel.ClassName"), "Folder");
  ok("P.members.Wheel = 'from prelude'");
  EXPECT_EQ(val("return p.Wheel"), "from prelude"); // the prelude's answer comes first
  // An integer key is not taken as an index into the children: p has a child by now, yet p[1]
  // fails with the key turned into text for the message.
  EXPECT_EQ(val("return p[1]"), "error: 1 is not a valid member of Part \"Brick\"");
}

TEST_F(FaceTest, AMissingPreludeFunctionFailsAsACallOfNil) {
  ok("P.member = nil");
  // run hands back the bare error text, and Lua may add details about the called value to it, so
  // only the fixed part of the message is searched for.
  std::string e = run("return p.Wheel");
  EXPECT_NE(e.find("attempt to call a nil value"), std::string::npos) << e;
  // -2 is the value of Lua's LUA_NOREF, a reference that no registry slot holds, so looking it up
  // gives nil in place of the prelude table.
  g_engine.ref.prelude = -2; // no prelude at all: the same
  e = run("return p.Wheel");
  EXPECT_NE(e.find("attempt to call a nil value"), std::string::npos) << e;
}

TEST_F(FaceTest, FixedFieldsAndPropertiesWinOverChildren) {
  ok(R"(
    local c = Instance.new("Folder", p); c.Name = "Position"
    local m = Instance.new("Folder", p); m.Name = "Material"
    local d = Instance.new("Folder", p); d.Name = "Destroy"
  )");
  EXPECT_EQ(val("return p.Position"), "0, 0, 0");
  // A child whose name is hidden by a field can still be reached by name through FindFirstChild,
  // so this also shows that the child exists and that the read above passed it over.
  EXPECT_EQ(val("return p:FindFirstChild('Position').ClassName"), "Folder");
  EXPECT_EQ(val("return p.Material"), "Enum.Material.Plastic");
  EXPECT_EQ(val("return type(p.Destroy)"), "function");
  // Part fields belong to parts only: a Frame's Size and Position are its UDim2 properties,
  // a Folder has no Position at all.
  ok("fr = Instance.new('Frame')");
  EXPECT_EQ(val("return getmetatable(fr.Size) == P.make('UDim2')[0] and fr.Size[2]"), "100.0");
  EXPECT_EQ(val("return Instance.new('Folder').Position"), "error: Position is not a valid member of Folder \"Folder\"");
}

// Builds the expected text of a colour given in bytes: the channels are divided in single
// precision and printed with six significant digits. For 163 that is 163 / 255 = 0.639216.
std::string tostring_rgb(int r, int g, int b) {
  char buf[96];
  snprintf(buf, sizeof buf, "%.6g, %.6g, %.6g", (double)(r / 255.0f), (double)(g / 255.0f), (double)(b / 255.0f));
  return buf;
}

TEST_F(FaceTest, PartFieldReads) {
  // Kept in a named local because the table below stores its c_str(); a temporary string would be
  // gone before check_cases reads the pointer.
  const std::string grey = tostring_rgb(163, 162, 165);
  const Case cases[] = {
      {"return p.Size", "4, 1, 2"},
      {"return p.Color", grey.c_str()},
      {"return p.BrickColor", "Medium stone grey"},
      {"return p.Shape", "Enum.PartType.Block"},
      {"return p.Anchored", "false"},
      {"return p.CanCollide", "true"},
      {"return p.Transparency", "0.0"},
      {"return p.Archivable", "true"},
      {"return p.Velocity == p.AssemblyLinearVelocity", "true"},
      {"return p.RotVelocity", "0, 0, 0"},
      {"return p.ClassName .. ' ' .. p.Name .. ' ' .. p.Parent.Name", "Part Brick World"},
      {"return tostring(p)", "Brick"},
      {"return getmetatable(p)", "The metatable is locked"},
      {"return p == world:FindFirstChild('Brick')", "true"},
  };
  check_cases(this, cases, std::size(cases));
  // 4 x 1 x 2 studs at 0.7 a cubic stud; Massless reads 0.
  EXPECT_EQ(num("return p.Mass"), 8 * 0.7);
  EXPECT_EQ(num("p.Massless = true return p.AssemblyMass"), 0.0);
  // CFrame comes from the prelude's types table.
  EXPECT_EQ(val("p.Position = Vector3.new(1, 2, 3) local cf = p.CFrame return cf[1] + cf[2] + cf[3]"), "6.0");
}

TEST_F(FaceTest, VectorFieldReadsMakeANewValueEachTime) {
  // Two reads of one field are equal by value but never the same userdata, so they are two
  // table keys; a written value reads back unchanged (each component exact in single
  // precision).
  const char *members[] = {"Position", "Size", "Orientation", "Velocity", "AssemblyLinearVelocity",
                           "RotVelocity", "AssemblyAngularVelocity"};
  for (const char *m : members) {
    std::string code = std::string("local a, b = p.") + m + ", p." + m + R"(
      local n = 0
      for _ in pairs({[a] = 1, [b] = 2}) do n = n + 1 end
      return tostring(rawequal(a, b)) .. ' ' .. tostring(a == b) .. ' ' .. n)";
    // The three parts are raw identity, equality by value and the number of table keys. Had both
    // reads returned one shared userdata, the second key would overwrite the first and the result
    // would be "true true 1".
    EXPECT_EQ(val(code), "false true 2") << m;
  }
  EXPECT_EQ(val("p.Position = Vector3.new(1.5, -2, 3) p.Size = Vector3.new(0.25, 8, 1) "
                "return tostring(p.Position) .. ' / ' .. tostring(p.Size)"),
            "1.5, -2, 3 / 0.25, 8, 1");
}

TEST_F(FaceTest, WriteErrors) {
  // The circular cases need b to sit inside a, and the locked and destroyed cases need an instance
  // that has already been through Destroy. These are globals because the cases are run as separate
  // chunks, which could not see locals.
  ok(R"(
    a = Instance.new("Folder", world); a.Name = "a"
    b = Instance.new("Folder", a); b.Name = "b"
    dead = Instance.new("Folder"); dead.Name = "dead"; dead:Destroy()
    fr = Instance.new("Frame"); sv = Instance.new("StringValue")
  )");
  // A case here must fail without side effects, since later messages still quote p as Brick and a
  // as the parent of b. The type checks are stricter than Lua's own coercions: the string '0.5' is
  // refused for a number, and 1 is refused for a bool.
  const Case cases[] = {
      {"p.Name = {}", "error: Unable to assign property Name. string expected, got table"},
      {"world.Name = 'x'", "error: can't rename World"},
      {"game.Name = 'x'", "error: can't rename Game"},
      {"p.Parent = 5", "error: Unable to assign property Parent. Instance expected, got number"},
      {"a.Parent = b", "error: Attempt to set parent of a to b would result in circular reference"},
      {"a.Parent = a", "error: Attempt to set parent of a to a would result in circular reference"},
      {"p.Parent = dead", "error: can't parent Brick to a destroyed instance"},
      {"p.Parent = game", "error: can't parent Brick to game"},
      {"dead.Parent = nil", "error: The Parent property of dead is locked"},
      {"p.Transparency = '0.5'", "error: Unable to assign property Transparency. number expected, got string"},
      {"p.Anchored = 1", "error: Unable to assign property Anchored. bool expected, got number"},
      {"p.Position = Color3.new()", "error: Unable to assign property Position. Vector3 expected, got userdata"},
      {"p.Color = Vector3.new()", "error: Unable to assign property Color. Color3 expected, got userdata"},
      {"p.BrickColor = 'Bright red'", "error: Unable to assign property BrickColor. BrickColor expected, got string"},
      {"p.Shape = 7", "error: Unable to assign property Shape. Enum.PartType expected, got number"},
      {"p.CFrame = {}", "error: Unable to assign property CFrame. CFrame expected, got table"},
      {"p.Foo = 1", "error: Foo is not a valid member of Part \"Brick\""},
      {"p.Material = 'Lava'", "error: Unable to assign property Material. Enum.Material expected, got string"},
      {"fr.AbsoluteSize = P.make('Vector2', 1, 2)", "error: Unable to assign property AbsoluteSize. Property is read only"},
      {"fr.Size = 5", "error: Unable to assign property Size. UDim2 expected, got number"},
      {"fr.ZIndex = '3'", "error: Unable to assign property ZIndex. number expected, got string"},
      {"fr.Visible = nil", "error: Unable to assign property Visible. bool expected, got nil"},
      {"sv.Value = {}", "error: Unable to assign property Value. string expected, got table"},
      {"world.Gravity = 'down'", "error: Unable to assign property Gravity. number expected, got string"},
  };
  check_cases(this, cases, std::size(cases));
  // The failed writes changed nothing.
  EXPECT_EQ(val("return p.Name .. ' ' .. p.Parent.Name .. ' ' .. a.Parent.Name .. ' ' .. p.Transparency"),
            "Brick World World 0.0");
}

TEST_F(FaceTest, PartFieldWrites) {
  // The order matters: both velocities are written before Anchored, so the checks can tell what
  // anchoring clears. Size has one axis at 0, one at 0.01 and one at 10, so two of them are raised
  // to the minimum and one passes unchanged.
  ok(R"(
    p.Size = Vector3.new(0, 10, 0.01)
    p.AssemblyLinearVelocity = Vector3.new(1, 2, 3)
    p.AssemblyAngularVelocity = Vector3.new(4, 5, 6)
    p.Anchored = true
    p.Transparency = 0.1
    p.Reflectance = 7
    p.Shape = "Ball"
    p.BrickColor = BrickColor.new("Really red")
  )");
  // The raw pointer stays usable through the test because the global p keeps the instance from
  // being collected. Reading the fields in C++ shows what was stored, apart from how the script
  // side reads it back.
  Instance *b = inst("return p");
  EXPECT_EQ(b->size[0], 0.05f); // each axis at least 0.05
  EXPECT_EQ(b->size[1], 10.0f);
  EXPECT_EQ(b->size[2], 0.05f);
  EXPECT_EQ(b->linear_velocity[1], 0.0f); // Anchored zeroes the linear velocity only
  EXPECT_EQ(b->angular_velocity[1], 5.0f);
  EXPECT_EQ(b->reflectance, 1.0f); // clamped to 0..1
  EXPECT_EQ(b->shape, 1);
  EXPECT_EQ(b->color[0], 1.0f);
  // The stored value is a float, so the script sees 0.1 rounded to single precision and widened
  // again; comparing with a plain double 0.1 would fail.
  EXPECT_EQ(num("return p.Transparency"), (double)0.1f); // 0.100000001490116
  ok("p.Shape = Enum.PartType.Cylinder");
  EXPECT_EQ(b->shape, 2);
  ok("p.Velocity = Vector3.new(0, 9, 0) p.RotVelocity = Vector3.new(1, 0, 0)");
  // The part is still anchored here, yet the new velocity is kept: anchoring zeroes the linear
  // velocity at the moment it is written and does not block later writes. It also shows that the
  // older member names write the same fields as the Assembly ones.
  EXPECT_EQ(b->linear_velocity[1], 9.0f);
  EXPECT_EQ(b->angular_velocity[0], 1.0f);
  // CFrame goes through the prelude's types table: Position and Orientation come back.
  ok("p.CFrame = P.make('CFrame', 5, 6, 7, 1, 0, 0, 0, 1, 0, 0, 0, 1)");
  EXPECT_EQ(b->position[0], 5.0f);
  EXPECT_EQ(b->position[2], 7.0f);
  EXPECT_EQ(b->orientation[1], 0.0f);
}

// The physics step takes a part at rest to hold what it held unless its record was written
// through a path that lists it: each script write below must reach the very next steps.
TEST_F(FaceTest, AWriteToAPartAtRestReachesTheNextStep) {
  // The thresholds are measured from the resting height of 1.5, which is half the plate (0.5) plus
  // half the part (1). A speed of 30 for one step of 1/60 s lifts the part by about 0.5 before
  // gravity takes its share, hence 1.8; a speed of 9 moves it 0.15, hence 0.1. The last case moves
  // a plate 2 wide to x = 3, so it spans 2 to 4 and no longer lies under the part, which spans -1
  // to 1.
  const struct {
    const char *write;
    int steps;
    const char *check; // true after the steps
  } cases[] = {
      {"p.Velocity = Vector3.new(0, 30, 0)", 1, "p.Position.Y > 1.8"},
      {"p.AssemblyLinearVelocity = Vector3.new(9, 0, 0)", 1, "p.Position.X > 0.1"},
      {"p.RotVelocity = Vector3.new(0, 5, 0)", 1, "p.Orientation.Y ~= 0"},
      {"p.Position = Vector3.new(0, 6, 0)", 1, "p.Position.Y > 5.5 and p.Position.Y < 6"},
      {"p.CFrame = P.make('CFrame', 0, 9, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1)", 1, "p.Position.Y > 8.5 and p.Position.Y < 9"},
      {"p.CanCollide = false", 10, "p.Position.Y < 1.4"},
      {"plate.Anchored = false", 10, "plate.Position.Y < -0.1"},
      {"plate.Size = Vector3.new(2, 1, 2) plate.Position = Vector3.new(3, 0, 0)", 10, "p.Position.Y < 1.4"},
  };
  ok(R"(
    plate = Instance.new("Part", world); plate.Name = "Plate"
    plate.Anchored = true; plate.Size = Vector3.new(8, 1, 8)
  )");
  // The same two parts serve for the whole table, so the reset has to undo what any earlier write
  // changed, including the plate's size, place and anchoring. Setting Anchored on the plate also
  // clears the linear velocity it gained while falling.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.write);
    ok(R"(
      plate.Anchored = true; plate.Size = Vector3.new(8, 1, 8); plate.Position = Vector3.new(0, 0, 0)
      p.CanCollide = true; p.Size = Vector3.new(2, 2, 2); p.Position = Vector3.new(0, 1.5, 0)
      p.Orientation = Vector3.new(0, 0, 0)
      p.Velocity = Vector3.new(0, 0, 0); p.RotVelocity = Vector3.new(0, 0, 0)
    )");
    // Half a second of steps lets the part come to rest on the plate, where it is set down exactly
    // touching: 1.5 is the sum of the two half heights.
    for (int f = 0; f < 30; f++) physics_step(1.0f / 60, EngineInput{});
    Instance *b = inst("return p");
    // Fatal on purpose: if the part were still moving, the next step would process it anyway and
    // the check after the write would prove nothing. No step may run between this test and the
    // write.
    ASSERT_TRUE(part_box_filed(b->frame_index)) << "the part is not at rest";
    ok(c.write);
    for (int f = 0; f < c.steps; f++) physics_step(1.0f / 60, EngineInput{});
    EXPECT_EQ(val(std::string("return ") + c.check), "true")
        << val("return tostring(p.Position) .. ' ' .. tostring(plate.Position)");
  }
}

TEST_F(FaceTest, TheCharactersRootPartFollowsTheCharacter) {
  Instance *root = inst("return p");
  // From here on p stands in for the player's body, so writes to its position and velocity must
  // also show in the engine's character state, which the next checks read directly.
  g_engine.character.root = root;
  ok("p.Position = Vector3.new(1, 2, 3) p.Velocity = Vector3.new(0, 4, 0)");
  EXPECT_EQ(engine_char_pos()[1], 2.0f);
  EXPECT_EQ(g_engine.character.vel[1], 4.0f);
  EXPECT_EQ(run("p.Size = Vector3.new(1, 1, 1)"), "can't resize the character");
  // The rejected resize left the part's size as it was; 4 is the X size that a new Part starts
  // with.
  EXPECT_EQ(root->size[0], 4.0f);
}

TEST_F(FaceTest, HumanoidWorldAndValueObjects) {
  // Health is written before MaxHealth on purpose. The limit in force at that moment is 100, so
  // 150 is cut to 100, and raising MaxHealth to 200 afterwards does not bring the lost part back.
  // In the other order Health would stay at 150.
  ok(R"(
    h = Instance.new("Humanoid")
    h.Health = 150
    h.MaxHealth = 200
    h.WalkSpeed = 0.1
    iv = Instance.new("IntValue"); iv.Value = 2.5
    nv = Instance.new("NumberValue"); nv.Value = 0.1
    bv = Instance.new("BoolValue"); bv.Value = true
    vv = Instance.new("Vector3Value"); vv.Value = Vector3.new(1, 2, 3)
    cv = Instance.new("Color3Value"); cv.Value = Color3.new(1, 0, 0)
    sv = Instance.new("StringValue"); sv.Value = 42
    world.Gravity = 50
  )");
  EXPECT_EQ(num("return h.Health"), 100.0); // at most MaxHealth at the time of writing
  EXPECT_EQ(num("return h.MaxHealth"), 200.0);
  EXPECT_EQ(num("return h.WalkSpeed"), (double)0.1f);
  EXPECT_EQ(val("return iv.Value"), "3"); // floor(2.5 + 0.5), read as an integer
  EXPECT_EQ(val("return math.type(iv.Value)"), "integer");
  EXPECT_EQ(num("return nv.Value"), (double)0.1f);
  EXPECT_EQ(val("return bv.Value"), "true");
  EXPECT_EQ(val("return vv.Value"), "1, 2, 3");
  EXPECT_EQ(val("return cv.Value"), "1, 0, 0");
  // The number 42 was assigned to a string property: numbers are turned into text there, whereas a
  // table is refused.
  EXPECT_EQ(val("return sv.Value"), "42");
  EXPECT_EQ(val("return Instance.new('StringValue').Value"), "");
  EXPECT_EQ(num("return world.Gravity"), 50.0);
  // The world's Gravity has no separate copy to keep in step: the script write lands in the
  // engine's own setting. The next check shows that the member belongs to the world and not to
  // other containers.
  EXPECT_EQ(g_engine.gravity, 50.0f);
  EXPECT_EQ(val("return Instance.new('Folder').Gravity"), "error: Gravity is not a valid member of Folder \"Folder\"");
  EXPECT_EQ(val("return p.Health"), "error: Health is not a valid member of Part \"Brick\"");
}

TEST_F(FaceTest, ContainersAndTheLocalPlayer) {
  // Creating instances from C++ can raise a Lua error, which needs a protected call around it.
  // Each lua_setglobal takes the new instance off the top of the stack and names it for the
  // scripts below. ASSERT stops the test if the setup fails, since the later checks would read
  // missing globals.
  ASSERT_EQ(statetest_protected(L, [&] {
              Instance *loop = inst_create(L, "Loop", nullptr);
              set_parent_raw(L, loop, g_engine.game);
              lua_setglobal(L, "loop");
              Instance *players = inst_create(L, "Players", nullptr);
              set_parent_raw(L, players, g_engine.game);
              lua_setglobal(L, "players");
              g_engine.player = inst_create(L, "Player", "Player1");
              set_parent_raw(L, g_engine.player, players);
              lua_setglobal(L, "player");
              g_engine.character.model = inst_create(L, "Model", "Player1");
              inst_pin(L, g_engine.character.model, 1);
              lua_setglobal(L, "char");
            }),
            LUA_OK);
  EXPECT_EQ(val("return loop.Heartbeat == loop.Heartbeat"), "true"); // made once
  EXPECT_EQ(val("return players.LocalPlayer.Name"), "Player1");
  EXPECT_EQ(val("return player.Character == char"), "true");
  EXPECT_EQ(val("return type(player.Chatted) .. type(player.CharacterAdded)"), "tabletable");
  EXPECT_EQ(val("return char:Clone()"), "error: Model can't be cloned");
  EXPECT_EQ(val("return world.Heartbeat"), "error: Heartbeat is not a valid member of World \"World\"");
  // The player instance is still set in the engine, so the nil below comes from the dedicated flag
  // alone.
  g_engine.dedicated = 1;
  EXPECT_EQ(val("return players.LocalPlayer"), "nil");
  ok("char:Destroy()");
  EXPECT_EQ(val("return player.Character"), "nil");
}

TEST_F(FaceTest, ParentWritesReportReparentingAndFireChildAdded) {
  // Asking for m.ChildAdded creates the signal, and only then can a fire be logged for it. The log
  // is cleared afterwards so that the creation is not part of the expected text.
  ok(R"(
    m = Instance.new("Model", world); m.Name = "m"
    local sig = m.ChildAdded
    P.clear()
    p.Parent = m
  )");
  // Two things are fixed here: the signal fires before the prelude hears of the reparenting, and
  // the last word of the reparented entry is the old parent, not the new one.
  EXPECT_EQ(val("return P.joined()"), "fire s1 Brick; reparented Brick World");
  ok("q = Instance.new('Part', m); q.Name = 'q' P.clear() p.Parent = m");
  // Same parent: no reparented, but the part moves to the end of the list.
  EXPECT_EQ(val("return P.joined()"), "fire s1 Brick");
  // m held Brick and then q. Writing the same parent again took Brick out and appended it, so the
  // order is now q, Brick.
  EXPECT_EQ(val("return m:GetChildren()[1].Name .. m:GetChildren()[2].Name"), "qBrick");
  ok("P.clear() p.Parent = nil");
  EXPECT_EQ(val("return P.joined()"), "reparented Brick m");
  // Instance.new with a parent makes no ChildAdded and no reparented call.
  ok("P.clear() Instance.new('Part', m)");
  EXPECT_EQ(val("return P.joined()"), "");
}

TEST_F(FaceTest, ChangedIsReportedOnlyOnceASignalWasAskedFor) {
  ok("p.Name = 'A' local t = p.Touched p.Name = 'B'");
  // The two renames leave no trace in the log: the first came before any signal was asked for, and
  // the second came after a signal that does not concern property changes.
  EXPECT_EQ(val("return P.joined()"), "newSignal s1"); // Touched does not turn reporting on
  ok("P.clear() local c = p.Changed p.Name = 'Brick' p.Transparency = 1 p.Material = 'Wood'");
  // The getSignal entry still says B, while the entry for the rename already says Brick: the
  // change is reported after the new value has been stored.
  EXPECT_EQ(val("return P.joined()"),
            "getSignal B Changed; changed Brick Name; changed Brick Transparency; changed Brick Material");
  ok(R"(
    q = Instance.new("Part"); q.Name = "q"
    seen = 0
    q:GetPropertyChangedSignal("Size"):Connect(function() seen += 1 end)
    P.clear()
    q.Size = Vector3.new(1, 1, 1)
    q.Parent = world
  )");
  // The parent write appears as reparented and not as changed, although q is being watched. Its
  // old parent is nil because q was created without one. The count of 1 shows that the handler ran
  // for Size and not again for the parent.
  EXPECT_EQ(val("return P.joined() .. ' / ' .. seen"), "changed q Size; reparented q nil / 1");
  ok("r = Instance.new('Folder') N.markSignals(r) P.clear() r.Name = 'r'");
  EXPECT_EQ(val("return P.joined()"), "changed r Name");
}

TEST_F(FaceTest, PreludeMembersAreWrittenThroughSetMember) {
  // Tint is neither a field nor a property of a Part, so the write is offered to the prelude,
  // which is told here to accept the name. Without that the write would fail as p.Foo does in
  // WriteErrors.
  ok("P.accept.Tint = true p.Tint = 3");
  EXPECT_EQ(val("return P.stored.Tint .. ' ' .. P.last()"), "3 setMember Brick Tint 3");
  ok("local c = p.Changed P.clear() p.Tint = 4");
  // Changed is reported after setMember has taken the value, and only because p.Changed was read
  // first; the write above logged setMember as its last entry.
  EXPECT_EQ(val("return P.joined()"), "setMember Brick Tint 4; changed Brick Tint");
  EXPECT_EQ(val("return type(p.WaitForChild)"), "function");
  ok("Instance.new('Folder', p).Name = 'kid'");
  EXPECT_EQ(val("P.clear() local k = p:WaitForChild('kid') return k.Name .. ' / ' .. P.last()"),
            "kid / waitForChild Brick kid");
}

TEST_F(FaceTest, InstanceNew) {
  ok("dead = Instance.new('Folder') dead:Destroy()");
  // The class is checked as creatable and not merely as known: DataModel exists, being the class
  // of game, but is refused with the same message as an unknown name. A nil parent given
  // explicitly is the same as none, while another type is an argument error.
  const Case cases[] = {
      {"return Instance.new('Part').Name", "Part"},
      {"return Instance.new('Nope')", "error: Unable to create an Instance of type \"Nope\""},
      {"return Instance.new('DataModel')", "error: Unable to create an Instance of type \"DataModel\""},
      {"return Instance.new('Part', game)", "error: can't parent a new Part to game"},
      {"return Instance.new('Part', dead)", "error: can't parent to a destroyed instance"},
      {"return Instance.new('Part', 5)", "error: bad argument #2 to 'new' (vek.Instance expected, got number)"},
      {"return Instance.new('Part', world).Parent.Name", "World"},
      {"return Instance.new('Part', nil).Parent", "nil"},
  };
  check_cases(this, cases, std::size(cases));
}

TEST_F(FaceTest, Methods) {
  // The tree is World > m > f1, f2, f3, with spawn inside f2. The grandchild separates direct
  // lookups from recursive ones, and its class, a kind of Part, separates exact class matches from
  // inherited ones.
  ok(R"(
    m = Instance.new("Model", world); m.Name = "m"
    for i = 1, 3 do Instance.new("Folder", m).Name = "f" .. i end
    Instance.new("SpawnLocation", m:FindFirstChild("f2")).Name = "spawn"
  )");
  // GetDescendants goes depth first, with a parent before its children: f1, f2, spawn, f3. That
  // gives a count of 4 with f2 second and spawn third; going level by level would put f3 third. An
  // instance does not count as its own descendant, and the full name leaves out game.
  const Case cases[] = {
      {"return world:Destroy()", "error: World can't be destroyed"},
      {"return game:Destroy()", "error: Game can't be destroyed"},
      {"return game:ClearAllChildren()", "error: game can't be cleared"},
      {"return game:GetService('World') == world", "true"},
      {"return world:GetService('World')", "error: GetService is not a valid member of World"},
      {"return game:GetService('Nope')", "error: 'Nope' is not a valid Service name"},
      {"return m:FindFirstChild('spawn')", "nil"},
      {"return m:FindFirstChild('spawn', 1).ClassName", "SpawnLocation"},
      {"return m.f2:FindFirstChildOfClass('Part')", "nil"},
      {"return m.f2:FindFirstChildWhichIsA('Part').Name", "spawn"},
      {"return m.f2.spawn:IsA('BasePart') and not m:IsA('BasePart')", "true"},
      {"return m.f2.spawn:IsDescendantOf(m) and not m:IsDescendantOf(m)", "true"},
      {"return m.f2.spawn:GetFullName()", "World.m.f2.spawn"},
      {"local d = m:GetDescendants() return #d .. d[2].Name .. d[3].Name", "4f2spawn"},
      {"return game:Clone()", "error: DataModel can't be cloned"},
      {"return m:GetChildren()[3].Name", "f3"},
  };
  check_cases(this, cases, std::size(cases));
  // f1 is stored in a global first so that it survives being cleared from m and its Parent can
  // still be read.
  ok("f1 = m.f1 P.clear() N.markSignals(f1) m:ClearAllChildren()");
  EXPECT_EQ(val("return #m:GetChildren() .. ' ' .. tostring(f1.Parent)"), "0 nil");
}

TEST_F(FaceTest, Natives) {
  // Serials grow with creation, so a new Folder has a higher one than p. The superclass chain ends
  // at Instance, where the answer is nil. The property rows carry name, type and enum along with
  // the ro and save flags; Occupant is read only and not saved.
  const Case cases[] = {
      {"return N.isPart(p) and not N.isPart(world)", "true"},
      {"return N.serial(Instance.new('Folder')) > N.serial(p)", "true"},
      {"return N.canCreate('Part') and not N.canCreate('DataModel')", "true"},
      {"return N.superclass('LocalScript') .. ' ' .. tostring(N.superclass('Instance'))", "Script nil"},
      {"return #N.propList('Folder')", "0"},
      {"local l = N.propList('Seat') return #l .. ' ' .. l[1].name .. ' ' .. l[1].type .. ' ' .. l[1].enum",
       "3 Material enum Material"},
      {"local o = N.propList('Seat')[3] return o.name .. ' ' .. tostring(o.ro) .. ' ' .. tostring(o.save)",
       "Occupant true false"},
      {"return N.fullName(p)", "World.Brick"},
      {"N.setRaw(p, 'Nope', 1)", "error: Part has no property Nope"},
      {"N.setRaw(world, 'Nope', 1)", "error: World has no property Nope"},
  };
  check_cases(this, cases, std::size(cases));
  // setRaw writes read-only properties and reports Changed when watched.
  ok("seat = Instance.new('Seat') N.markSignals(seat) P.clear() N.setRaw(seat, 'Occupant', p)");
  EXPECT_EQ(val("return seat.Occupant.Name .. ' / ' .. P.joined()"), "Brick / changed Seat Occupant");
  // The same property that setRaw has just written stays closed to an ordinary assignment, so the
  // read-only rule sits in the member write and not in the storage.
  EXPECT_EQ(val("seat.Occupant = nil"), "error: Unable to assign property Occupant. Property is read only");
}

TEST_F(FaceTest, MemberAccessChecksItsInstance) {
  // The metamethods reached through the debug library with another kind of userdata.
  std::string e = run("return debug.getmetatable(p).__index(Vector3.new(), 'Name')");
  // getmetatable(p) gives only the locked text, so the debug library is the way to call __index
  // with a foreign first argument. The function must check what it was handed before it reads the
  // memory as an instance.
  EXPECT_NE(e.find("vek.Instance expected"), std::string::npos) << e;
  // io.stdout is a userdata of Lua's own io library, so a check for userdata alone would let it
  // through; the exact type has to match.
  e = run("debug.getmetatable(p).__newindex(io.stdout, 'Name', 'x')");
  EXPECT_NE(e.find("vek.Instance expected"), std::string::npos) << e;
}

TEST_F(FaceTest, PropertyConversions) {
  ok(R"(
    fr = Instance.new("TextLabel")
    pe = Instance.new("ParticleEmitter")
    bv = Instance.new("BrickColorValue")
    rv = Instance.new("RayValue")
    cf = Instance.new("CFrameValue")
  )");
  // A plain value given to a sequence becomes two keys, at times 0 and 1. A number key takes three
  // slots, so 0.5 gives 6 numbers with slot 4 as the second time; a colour key takes four, so red
  // gives 8 with slot 5 as the second time. Rounding halves goes upward: -2.5 + 0.5 floors to -2.
  // A Ray given seven numbers keeps six. The last case reads what the one before it stored.
  const Case cases[] = {
      // number: single precision; int: floor(x + 0.5)
      {"fr.Rotation = 0.1 return fr.Rotation == 0.10000000149011612", "true"},
      {"fr.ZIndex = 2.5 return fr.ZIndex", "3"},
      {"fr.ZIndex = -2.5 return fr.ZIndex", "-2"},
      {"fr.Text = 12 return fr.Text", "12"},
      {"fr.Visible = false return fr.Visible", "false"},
      {"fr.BackgroundColor3 = Color3.new(1, 0, 0) return fr.BackgroundColor3", "1, 0, 0"},
      // Vector2 and UDim2 keep double precision
      {"fr.AnchorPoint = P.make('Vector2', 0.1, 0.5) return fr.AnchorPoint[1] == 0.1", "true"},
      {"fr.Size = P.make('UDim2', 0.5, 10, 0.25, 20) local s = fr.Size return s[1] .. ' ' .. s[4]", "0.5 20.0"},
      {"fr.Size = P.make('UDim', 1, 2)", "error: Unable to assign property Size. UDim2 expected, got table"},
      {"fr.Font = 'Arial' return fr.Font", "Enum.Font.Arial"},
      {"fr.Font = 2 return fr.Font", "Enum.Font.ArialBold"},
      {"fr.Font = Enum.Font.Code return fr.Font.Value", "10"},
      {"fr.Font = Enum.PartType.Ball", "error: Unable to assign property Font. Enum.Font expected, got userdata"},
      {"pe.Lifetime = 3 local r = pe.Lifetime return r[1] .. ' ' .. r[2]", "3.0 3.0"},
      {"pe.Lifetime = P.make('NumberRange', 1, 2) return pe.Lifetime[2]", "2.0"},
      {"pe.Transparency = 0.5 local s = pe.Transparency return #s .. ' ' .. s[2] .. ' ' .. s[4] .. ' ' .. s[5]",
       "6 0.5 1.0 0.5"},
      {"pe.Transparency = P.make('NumberSequence', 0, 1, 0) return #pe.Transparency", "3"},
      {"pe.Color = Color3.new(1, 0, 0) local s = pe.Color return #s .. ' ' .. s[2] .. s[3] .. s[5] .. s[6]",
       "8 1.00.01.01.0"},
      {"pe.Color = 5", "error: Unable to assign property Color. ColorSequence expected, got number"},
      {"bv.Value = 'Bright red' return bv.Value.Number", "21"},
      {"bv.Value = Color3.new(1, 0, 0) return bv.Value", "Really red"},
      {"bv.Value = BrickColor.new(24) return bv.Value", "Bright yellow"},
      {"bv.Value = 'nope'", "error: Unable to assign property Value. BrickColor expected, got string"},
      {"rv.Value = P.make('Ray', 1, 2, 3, 4, 5, 6, 7) local r = rv.Value return #r .. ' ' .. r[6]", "6 6.0"},
      {"cf.Value = P.make('CFrame', 1, 2, 3) return #cf.Value", "3"},
      {"return #cf.Value", "3"},
  };
  check_cases(this, cases, std::size(cases));
  // A fresh instance is needed because cf now holds the three numbers stored by the cases above.
  // Twelve is 3 for the position and 9 for the rotation.
  EXPECT_EQ(val("return #Instance.new('CFrameValue').Value"), "12"); // position and identity
}

TEST_F(FaceTest, InstancePropertiesKeepTheirTargetsAlive) {
  ok(R"(
    ov = Instance.new("ObjectValue")
    ov.Value = Instance.new("Part")
    ov.Value.Name = "held"
  )");
  // No script variable refers to the Part, so only the property of ov can have kept it alive
  // through this collection.
  full_gc();
  EXPECT_EQ(val("return ov.Value.Name"), "held");
  Instance *held = inst("return ov.Value");
  EXPECT_EQ(P_inst(inst("return ov"), prop_id("Value")), held);
  // The count is taken while the Part is still held, so after the property is cleared and a
  // collection has run it must be lower by exactly one. The raw pointer held must not be used from
  // then on.
  long live = inst_live_count();
  ok("ov.Value = nil");
  full_gc();
  EXPECT_EQ(val("return ov.Value"), "nil");
  EXPECT_EQ(inst_live_count(), live - 1);
  EXPECT_EQ(val("ov.Value = 5"), "error: Unable to assign property Value. Instance expected, got number");
}

} // namespace
