// Value types in scripts: Vector3, Color3, BrickColor, EnumItem, the Enum table and the helpers
// for the prelude's table value types.
#include <gtest/gtest.h>

#include <string>

#include "catalog.h"
#include "enginetest.h"
#include "state.h"
#include "values.h"

namespace {

using ValuesTest = EngineTest;

// One row of a script table: the chunk to run and the whole text it must give. Rows that only
// store, such as v.X = 1, return nothing and are there for the error they must raise.
struct Case {
  const char *code;
  const char *expected; // tostring of the result, or "error: " and the message
};

// The fixture is passed in because val is its member. Rows are checked with EXPECT, so one wrong
// row doesn't hide the ones after it; the chunk is printed because failures in different tables
// report the same source line here.
void check_cases(ValuesTest *t, const Case *cases, size_t n) {
  for (size_t i = 0; i < n; i++) EXPECT_EQ(t->val(cases[i].code), cases[i].expected) << cases[i].code;
}

// Operand order matters for division: 2 / (1, 2, 4) divides the number by each component and gives
// 2, 1, 0.5. The error text names the Vector3 first even when the number stands on the left. The
// -0 row pins unary minus as a true negation, since 0 - 0 would print 0.
TEST_F(ValuesTest, Vector3Arithmetic) {
  const Case cases[] = {
      {"return Vector3.new(1, 2, 3) * 2", "2, 4, 6"},
      {"return 2 * Vector3.new(1, 2, 3)", "2, 4, 6"},
      {"return 2 / Vector3.new(1, 2, 4)", "2, 1, 0.5"},
      {"return Vector3.new(2, 4, 8) / 2", "1, 2, 4"},
      {"return Vector3.new(1, 2, 3) + Vector3.new(1, 1, 1)", "2, 3, 4"},
      {"return Vector3.new(1, 2, 3) - Vector3.new(1, 1, 1)", "0, 1, 2"},
      {"return Vector3.new(1, 2, 3) * Vector3.new(2, 3, 4)", "2, 6, 12"},
      {"return Vector3.new(2, 6, 12) / Vector3.new(2, 3, 4)", "1, 2, 3"},
      {"return -Vector3.new(1, -2, 0)", "-1, 2, -0"},
      {"return Vector3.new()", "0, 0, 0"},
      {"return Vector3.new(0.1, 0, 1e7)", "0.1, 0, 1e+07"},
      {"return Vector3.new(1, 2, 3) + 1", "error: can't add a Vector3 and a number"},
      {"return 1 - Vector3.new(1, 2, 3)", "error: can't subtract a Vector3 and a number"},
      {"return Vector3.new(1, 2, 3) * 'x'", "error: can't multiply a Vector3 and a string"},
      {"return Vector3.new(1, 2, 3) == Vector3.new(1, 2, 3)", "true"},
      {"return Vector3.new(1, 2, 3) == Vector3.new(1, 2, 4)", "false"},
  };
  check_cases(this, cases, std::size(cases));
}

// Unit of the zero vector must be zero, not the NaN that 0 / 0 gives. Components read in either
// case: 1 + 2 * 10 + 3 * 100 = 321. Results that are plain numbers print as Lua floats (5.0),
// while components inside a vector's text print without the .0.
TEST_F(ValuesTest, Vector3Members) {
  const Case cases[] = {
      {"return Vector3.new(3, 4, 0).Magnitude", "5.0"},
      {"return Vector3.new(0, 0, 0).Unit", "0, 0, 0"},
      {"return Vector3.new(0, 3, 4).Unit", "0, 0.6, 0.8"},
      {"local v = Vector3.new(1, 2, 3) return v.X + v.y * 10 + v.Z * 100", "321.0"},
      {"return Vector3.new(1, 2, 3):Dot(Vector3.new(4, 5, 6))", "32.0"},
      {"return Vector3.new(1, 0, 0):Cross(Vector3.new(0, 1, 0))", "0, 0, 1"},
      {"return Vector3.new(0, 0, 0):Lerp(Vector3.new(10, 20, 30), 0.5)", "5, 10, 15"},
      {"return Vector3.new(1, 2, 3).W", "error: W is not a valid member of Vector3"},
      {"local v = Vector3.new() v.X = 1", "error: Vector3 values can't be changed; make a new one with Vector3.new"},
      {"return getmetatable(Vector3.new())", "The metatable is locked"},
      {"return Vector3.zero == Vector3.zero and rawequal(Vector3.one, Vector3.one)", "true"},
      {"return tostring(Vector3.xAxis) .. ' ' .. tostring(Vector3.yAxis) .. ' ' .. tostring(Vector3.zAxis)",
       "1, 0, 0 0, 1, 0 0, 0, 1"},
  };
  check_cases(this, cases, std::size(cases));
}

TEST_F(ValuesTest, ComponentsAreSinglePrecision) {
  // 0.1 as f32 widened: 0.100000001490116...
  EXPECT_EQ(num("return Vector3.new(0.1, 0, 0).X"), (double)0.1f);
  // The comparison is exact, so the expected value takes the same path: 128 / 255 divided in
  // double, then rounded to float, then widened. Leaving out the float cast would make the two
  // differ in the last digits.
  EXPECT_EQ(num("return Color3.fromRGB(255, 128, 0).G"), (double)(float)(128.0 / 255));
  // sqrt(9 + 16) is exactly 5, so rounding can't disturb this one.
  EXPECT_EQ(num("return Vector3.new(3, 4, 0).Magnitude"), 5.0);
}

// Components are clamped to 0..1: new(2, -1, 0.5) gives 1, 0, 0.5, and fromRGB(510, 0, 255) gives
// 510 / 255 = 2, held to 1. The member row adds 0.25 + 0.5 * 10 + 1 * 100 = 105.25.
TEST_F(ValuesTest, Color3) {
  const Case cases[] = {
      {"return Color3.new(2, -1, 0.5)", "1, 0, 0.5"},
      {"return Color3.new()", "0, 0, 0"},
      {"return Color3.fromRGB(510, 0, 255)", "1, 0, 1"},
      {"local c = Color3.new(0.25, 0.5, 1) return c.R + c.g * 10 + c.B * 100", "105.25"},
      {"return Color3.new(1, 0, 0) == Color3.fromRGB(255, 0, 0)", "true"},
      {"return Color3.new(1, 0, 0).X", "error: X is not a valid member of Color3"},
      {"local c = Color3.new() c.R = 1",
       "error: Color3 values can't be changed; make a new one with Color3.new or Color3.fromRGB"},
      {"return getmetatable(Color3.new())", "The metatable is locked"},
  };
  check_cases(this, cases, std::size(cases));
}

// The constructor goes by its argument: a number or a name must match a row, names by exact case,
// or it raises an error; no argument or a plain table falls back to Medium stone grey instead. A
// Color3 or three components also give a named colour.
TEST_F(ValuesTest, BrickColor) {
  const Case cases[] = {
      {"return BrickColor.new('Bright red').Number", "21"},
      {"return BrickColor.new(1004).Name", "Really red"},
      {"return BrickColor.new(999)", "error: 999 is not a BrickColor number"},
      {"return BrickColor.new('bright red')", "error: \"bright red\" is not a BrickColor name"},
      {"return BrickColor.new()", "Medium stone grey"},
      {"return BrickColor.new({})", "Medium stone grey"},
      {"return BrickColor.new('Deep orange').Number", "1005"}, // the first of two rows
      {"return BrickColor.new(Color3.new(1, 0, 0))", "Really red"},
      {"return BrickColor.new(1, 1, 1)", "Institutional white"},
      {"return BrickColor.new(21.9).Name", "Bright red"}, // its integer value
      {"return BrickColor.new(1004).Color", "1, 0, 0"},
      {"return BrickColor.new(21).R", "error: R is not a valid member of BrickColor"},
      {"return BrickColor.new(21) == BrickColor.new('Bright red')", "true"},
      {"return BrickColor.new(21) == BrickColor.new(1004)", "false"},
      {"return getmetatable(BrickColor.new())", "The metatable is locked"},
  };
  check_cases(this, cases, std::size(cases));
  // Unlike a Color3 component, this one is not rounded to float: 196 / 255 has no exact binary
  // form, so a value that had passed through f32 would fail the exact comparison.
  EXPECT_EQ(num("return BrickColor.new(21).r"), 196.0 / 255); // Bright red is (196, 40, 28)
  // random: one of the 88 rows.
  EXPECT_EQ(val("local n = BrickColor.random().Number return BrickColor.new(n).Number == n"), "true");
}

// Items compare by type and value, not by name: Blacklist equals Exclude yet keeps its own Name,
// while Exclude and Block differ although both are 0. GetEnumItems leaves aliases out, hence 2
// items for RaycastFilterType.
TEST_F(ValuesTest, EnumItemsAndTheEnumTable) {
  const Case cases[] = {
      {"return Enum.Material.Plastic.Value", "256"},
      {"return Enum.KeyCode.E", "Enum.KeyCode.E"},
      {"return Enum.PartType.Ball.Name .. ' ' .. Enum.PartType.Ball.EnumType", "Ball PartType"},
      {"return Enum.RaycastFilterType.Blacklist == Enum.RaycastFilterType.Exclude", "true"},
      {"return Enum.RaycastFilterType.Blacklist.Name", "Blacklist"},
      {"return Enum.RaycastFilterType.Exclude == Enum.PartType.Block", "false"}, // both value 0
      {"return #Enum.HumanoidRigType:GetEnumItems()", "2"},
      {"return #Enum.RaycastFilterType:GetEnumItems()", "2"},
      {"local t = Enum.RaycastFilterType:GetEnumItems() return t[1].Name .. t[2].Name", "ExcludeInclude"},
      {"return Enum.Nope", "error: Nope is not a valid Enum"},
      {"return Enum.Material.Lava", "error: Lava is not a valid EnumItem of Material"},
      {"return Enum.PartType.Ball.Number", "error: Number is not a valid member of EnumItem"},
      {"return getmetatable(Enum.PartType.Ball)", "The metatable is locked"},
  };
  check_cases(this, cases, std::size(cases));
}

// The standard rawset skips __newindex, so a metatable alone can't produce the error in the rawset
// rows. The nil from next shows that a traversal finds no entries to get hold of. The last sum is
// 256 for Plastic plus 3 PartType items.
TEST_F(ValuesTest, EnumAndItsTypesAreReadOnly) {
  // Enum is the engine's own table: a store that reached it would change it for the runtime too.
  const Case cases[] = {
      {"Enum.Material = nil", "error: Enum can't be changed"},
      {"Enum.Shiny = {}", "error: Enum can't be changed"},
      {"rawset(Enum, 'Material', 1)", "error: Enum can't be changed"},
      {"Enum.Material.Plastic = nil", "error: Enum.Material can't be changed"},
      {"Enum.Material.GetEnumItems = print", "error: Enum.Material can't be changed"},
      {"rawset(Enum.PartType, 'Ball', 1)", "error: Enum.PartType can't be changed"},
      {"setmetatable(Enum, nil)", "error: cannot change a protected metatable"},
      {"return getmetatable(Enum) .. ' / ' .. getmetatable(Enum.Material)", "The metatable is locked / The metatable is locked"},
      {"return tostring(next(Enum)) .. ' ' .. tostring(next(Enum.Material))", "nil nil"},
      // and everything reads as before
      {"return Enum.Material.Plastic.Value + #Enum.PartType:GetEnumItems()", "259"},
      {"return Enum.Material.Nope", "error: Nope is not a valid EnumItem of Material"},
  };
  check_cases(this, cases, std::size(cases));
  int v = -1;
  ASSERT_EQ(run("return 'Ball'", 1), "");
  // The C++ lookup must still find Ball as 1 after the refused stores above, not only the script's
  // view of Enum.
  EXPECT_EQ(enum_value(L, -1, "PartType", &v), 1);
  EXPECT_EQ(v, 1);
  lua_pop(L, 1);
}

// io.stdout is a userdata too, so a metamethod that only tested for userdata would take it for a
// vector; the check has to be for the exact type.
TEST_F(ValuesTest, MetamethodsReachedThroughTheDebugLibraryCheckTheirValue) {
  // Each metamethod is handed something of another kind; none may read it as its own.
  const char *const cases[][2] = {
      {"debug.getmetatable(Vector3.new()).__index(io.stdout, 'X')", "Vector3 expected"},
      {"debug.getmetatable(Vector3.new()).__unm(Color3.new())", "Vector3 expected"},
      {"debug.getmetatable(Color3.new()).__tostring(Vector3.new())", "Color3 expected"},
      {"debug.getmetatable(BrickColor.new()).__index(Enum.PartType.Ball, 'Name')", "BrickColor expected"},
      {"debug.getmetatable(Enum.PartType.Ball).__tostring(BrickColor.new())", "EnumItem expected"},
  };
  for (const auto &c : cases) {
    // run gives the error message, or an empty string on success, so a call that wrongly went
    // through fails the search below.
    std::string e = run(std::string("return ") + c[0]);
    EXPECT_NE(e.find(c[1]), std::string::npos) << c[0] << " -> " << e;
  }
}

// Numbers are cut to an integer (2.7 becomes 2) and must then be a value of the type, so 7 is
// refused. Names are case-sensitive. A refusal is a 0 result, not a Lua error.
TEST_F(ValuesTest, EnumValueAcceptsItemsNamesAndValuesOfItsTypeOnly) {
  struct EvCase {
    const char *push; // code returning the value
    int ok, value;
  };
  const EvCase cases[] = {
      {"return Enum.PartType.Cylinder", 1, 2}, {"return 'Ball'", 1, 1},
      {"return 2", 1, 2},                      {"return 2.7", 1, 2},
      {"return 7", 0, 0},                      {"return 'ball'", 0, 0},
      {"return Enum.NormalId.Top", 0, 0}, // an item of another type
      {"return true", 0, 0},
  };
  for (const EvCase &c : cases) {
    // The second argument is the number of results to leave on the stack; stopping here on an
    // error keeps the lookup from reading a slot that holds no result.
    ASSERT_EQ(run(c.push, 1), "");
    // Reset for each row, so a value left from the previous row can't pass.
    int v = -1;
    EXPECT_EQ(enum_value(L, -1, "PartType", &v), c.ok) << c.push;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.push;
    }
    // Each row takes its result off again, which keeps the stack level through the loop.
    lua_pop(L, 1);
  }
  // Aliases are names of their type too.
  ASSERT_EQ(run("return 'Whitelist'", 1), "");
  int v = -1;
  EXPECT_EQ(enum_value(L, -1, "RaycastFilterType", &v), 1);
  EXPECT_EQ(v, 1);
  lua_pop(L, 1);
}

TEST_F(ValuesTest, TableTypesUseThePreludesMetatables) {
  // Pushing values and setting globals can raise a Lua error, and outside a protected call that
  // would abort the whole test program; here it comes back as a status.
  ASSERT_EQ(statetest_protected(L, [&] {
              const double d[4] = {0.5, 10, 0.25, 20};
              push_dt(L, "UDim2", d, 4);
              lua_setglobal(L, "u");
              const float f[3] = {1.5f, 2.5f, 0};
              // The count, not the array's size, says how many numbers are taken: 1.5 and 2.5,
              // whose sum is checked below.
              push_dtf(L, "Vector2", f, 2);
              lua_setglobal(L, "v2");
              // With a null source the six numbers are zeros.
              push_dtf(L, "Ray", nullptr, 6);
              lua_setglobal(L, "r");
            }),
            LUA_OK);
  // Index 0 of a prelude value yields its type's metatable; the rawget shows that this isn't an
  // entry stored in the value itself.
  EXPECT_EQ(val("return getmetatable(u) == P.make('UDim2')[0] and rawget(u, 0) == nil"), "true");
  // Whole numbers are stored as floats too, so 10 reads back as 10.0.
  EXPECT_EQ(val("return u[1] .. ' ' .. u[2] .. ' ' .. u[3] .. ' ' .. u[4] .. ' ' .. #u"), "0.5 10.0 0.25 20.0 4");
  EXPECT_EQ(val("return v2[1] + v2[2]"), "4.0");
  EXPECT_EQ(val("return #r .. ' ' .. r[6]"), "6 0.0");
  // The results sit in order from -4 (u) to -1 (the UDim).
  ASSERT_EQ(run("return u, v2, {1, 2}, P.make('UDim', 1, 'x', 3)", 4), "");
  EXPECT_EQ(is_dt(L, -4, "UDim2"), 1);
  EXPECT_EQ(is_dt(L, -4, "UDim"), 0);
  EXPECT_EQ(is_dt(L, -3, "Vector2"), 1);
  EXPECT_EQ(is_dt(L, -2, "Vector2"), 0); // a plain table
  // The -1 marks show which slots dt_read wrote: with a maximum of 2, the third number is left
  // unread and out[2] stays -1.
  double out[4] = {-1, -1, -1, -1};
  EXPECT_EQ(dt_read(L, -1, out, 2), 2); // at most max
  EXPECT_EQ(out[0], 1.0);
  EXPECT_EQ(out[1], 0.0); // not a number: 0
  EXPECT_EQ(out[2], -1.0);
  lua_pop(L, 4);
  // Without a types table, values are plain tables and nothing is of a type.
  g_engine.ref.types = -2;
  // This part stays last: the test doesn't restore the types reference, and the checks above need
  // the metatables found through it.
  ASSERT_EQ(statetest_protected(L, [&] {
              const double d[2] = {1, 2};
              push_dt(L, "UDim", d, 2);
              // lua_getmetatable pushes nothing when there is no metatable, so the value is still
              // at -1 and one pop clears it.
              EXPECT_FALSE(lua_getmetatable(L, -1));
              EXPECT_EQ(is_dt(L, -1, "UDim"), 0);
              lua_pop(L, 1);
            }),
            LUA_OK);
}

} // namespace
