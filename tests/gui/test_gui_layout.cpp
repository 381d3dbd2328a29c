// test_gui_layout.cpp - GUI layout in a started engine: placement, sizes, modifiers, lists,
// grids, scrolling frames, the sibling orders, the write-backs and their change events, and
// layout that survives change handlers destroying what it walks.
//
// Every tree is built by script code through the runtime prelude (Instance.new, UDim2.new,
// Changed:Connect), so that change events really fire, and laid out over a 400 x 300 rectangle
// as a ScreenGui's children are. Expected rectangles are worked out by hand from the layout
// rules beside each row.
#include "gfx_test.h"
#include "gui.h"
#include "present_engine.h"
#include "prelude.h"
#include "scratchgame.h"
#include "scripthost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr Rectangle kScreen = {0, 0, 400, 300};

// Lua helpers put before every script: G is the ScreenGui under Screens; new(class, name,
// parent, props) makes an object; U is UDim2.new; log(o) records "Name.Property;" in G.Log's
// Value for every change event of o.
const char *kPrefix =
    "local G = game:GetService('Screens'):FindFirstChild('G') "
    "local function U(a, b, c, d) return UDim2.new(a, b, c, d) end "
    "local function new(cls, name, parent, props) local o = Instance.new(cls) o.Name = name "
    "  for k, v in pairs(props or {}) do o[k] = v end o.Parent = parent return o end "
    "local function log(o) local n = o.Name o.Changed:Connect(function(p) "
    "  G.Log.Value = G.Log.Value .. n .. '.' .. p .. ';' end) end ";

// Put before a case's script: empties G but for its Log.
const std::string kFresh = "for _, c in ipairs(G:GetChildren()) do if c.Name ~= 'Log' then c:Destroy() end end ";

// An expected node: the object's name and rectangle; a width of -1 means "no node".
struct Want {
  const char *name;
  float x, y, w, h;
};

// A tree built by script and the nodes it should give.
struct PlaceCase {
  const char *what, *script;
  std::vector<Want> want;
};

// A running engine on an empty game with a capture-only window (fonts for text measuring),
// a ScreenGui G under Screens and a StringValue G.Log for the change events.
struct GuiLayout : ::testing::Test, ScratchGame {
  lua_State *L = nullptr;
  Instance *gui = nullptr;

  void SetUp() override {
    make("vek_gui_layout_test_");
    ASSERT_EQ(present_start_engine(game.c_str(), false), 1);
    L = engine_state();
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(400, 300, "gui layout");
    layout_begin();
    g_gui.studioMode = 0;
    ASSERT_EQ(run("local s = Instance.new('ScreenGui') s.Name = 'G' s.Parent = game:GetService('Screens') "
                  "local l = Instance.new('StringValue') l.Name = 'Log' l.Parent = s"),
              "");
    gui = inst_find_child(engine_service("Screens"), "G");
    ASSERT_NE(gui, nullptr);
  }
  void TearDown() override {
    layout_begin(); // lets go of the holds while their script state lives
    g_gui.studioMode = 0;
    CloseWindow();
    engine_shutdown();
    remove();
  }

  // Runs text after kPrefix as a studio command; "" or the error.
  std::string run(const std::string &text) {
    prelude_push_entry(L, PRE_COMMAND);
    std::string code = std::string(kPrefix) + text;
    lua_pushstring(L, code.c_str());
    if (lua_pcall(L, 1, 0, 0) == LUA_OK) return "";
    std::string msg = lua_tostring(L, -1);
    lua_pop(L, 1);
    return msg;
  }
  // One frame's layout of G over the screen rectangle, as the screen container does it.
  void lay() {
    layout_begin();
    layout_children(gui, kScreen, 1.0f, kScreen, 1, 0, 1000);
  }
  Instance *find(const char *name) { return find_child(gui, name, 1); }
  // The node of the object named name, or null.
  const GuiNode *node(const char *name) {
    for (int i = 0; i < g_gui.nnodes; i++)
      if (std::string(g_gui.nodes[i].instance->name) == name) return &g_gui.nodes[i];
    return nullptr;
  }
  Vector2 vec2(const char *name, const char *prop) {
    PropSlot *s = present_slot(find(name), prop);
    return s ? Vector2{(float)s->v[0], (float)s->v[1]} : Vector2{NAN, NAN};
  }
  // Builds each case's tree afresh, lays it out and checks the wanted nodes and write-backs.
  void check(const PlaceCase *cases, size_t count);
  std::string events() {
    Instance *log = inst_find_child(gui, "Log");
    std::string s = log && log->str_value ? log->str_value : "";
    if (log && log->str_value) log->str_value[0] = 0;
    return s;
  }
};


void GuiLayout::check(const PlaceCase *cases, size_t count) {
  for (size_t i = 0; i < count; i++) {
    const PlaceCase &c = cases[i];
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run(kFresh + c.script),
              "");
    lay();
    for (const Want &w : c.want) {
      SCOPED_TRACE(w.name);
      const GuiNode *n = node(w.name);
      if (w.w < 0) {
        EXPECT_EQ(n, nullptr);
        continue;
      }
      ASSERT_NE(n, nullptr);
      EXPECT_FLOAT_EQ(n->rect.x, w.x);
      EXPECT_FLOAT_EQ(n->rect.y, w.y);
      EXPECT_FLOAT_EQ(n->rect.width, w.w);
      EXPECT_FLOAT_EQ(n->rect.height, w.h);
      Vector2 p = vec2(w.name, "AbsolutePosition"), s = vec2(w.name, "AbsoluteSize");
      EXPECT_FLOAT_EQ(p.x, w.x);
      EXPECT_FLOAT_EQ(p.y, w.y);
      EXPECT_FLOAT_EQ(s.x, w.w);
      EXPECT_FLOAT_EQ(s.y, w.h);
    }
  }
}

TEST_F(GuiLayout, PlacesObjectsFromSizePositionAndModifiers) {
  const PlaceCase cases[] = {
      {"size and anchor: x = 200 - 0.5 x 210, y = 150 - 0.5 x 20",
       "new('Frame', 'F', G, {Size = U(0.5, 10, 0, 20), AnchorPoint = Vector2.new(0.5, 0.5), "
       "Position = U(0.5, 0, 0.5, 0)})",
       {{"F", 95, 140, 210, 20}}},
      {"aspect 2, fit within 100 x 100: the height gives way",
       "local f = new('Frame', 'F', G, {Size = U(0, 100, 0, 100)}) "
       "new('UIAspectRatioConstraint', 'A', f, {AspectRatio = 2})",
       {{"F", 0, 0, 100, 50}}},
      {"aspect 2, scale with parent by height: the width follows",
       "local f = new('Frame', 'F', G, {Size = U(0, 100, 0, 100)}) new('UIAspectRatioConstraint', 'A', f, "
       "{AspectRatio = 2, AspectType = Enum.AspectType.ScaleWithParentSize, DominantAxis = Enum.DominantAxis.Height})",
       {{"F", 0, 0, 200, 100}}},
      {"aspect 0 changes nothing",
       "local f = new('Frame', 'F', G, {Size = U(0, 100, 0, 80)}) new('UIAspectRatioConstraint', 'A', f, {AspectRatio = 0})",
       {{"F", 0, 0, 100, 80}}},
      {"UIScale 2 doubles the frame and every offset inside, not the frame's own position",
       "local f = new('Frame', 'F', G, {Position = U(0, 10, 0, 10), Size = U(0, 50, 0, 40)}) "
       "new('UIScale', 'S', f, {Scale = 2}) new('Frame', 'C', f, {Position = U(0, 5, 0, 5), Size = U(0.5, 10, 0, 10)})",
       {{"F", 10, 10, 100, 80}, {"C", 20, 20, 70, 20}}},
      {"a UIScale straight under the ScreenGui does nothing",
       "new('UIScale', 'S', G, {Scale = 2}) new('Frame', 'F', G, {Position = U(0, 5, 0, 5), Size = U(0, 10, 0, 10)})",
       {{"F", 5, 5, 10, 10}}},
      {"a UIPadding there does: 10 % of 400 left, 8 right, 6 top, 50 % of 300 bottom",
       "new('UIPadding', 'P', G, {PaddingLeft = UDim.new(0.1, 0), PaddingRight = UDim.new(0, 8), "
       "PaddingTop = UDim.new(0, 6), PaddingBottom = UDim.new(0.5, 0)}) new('Frame', 'F', G, {Size = U(1, 0, 1, 0)})",
       {{"F", 40, 6, 352, 144}}},
      {"only the first UIScale counts",
       "local f = new('Frame', 'F', G, {Size = U(0, 10, 0, 10)}) new('UIScale', 'S1', f, {Scale = 3}) "
       "new('UIScale', 'S2', f, {Scale = 5})",
       {{"F", 0, 0, 30, 30}}},
      {"invisible objects get no node, nor does anything inside them",
       "local f = new('Frame', 'F', G, {Visible = false}) new('Frame', 'C', f)",
       {{"F", 0, 0, -1, 0}, {"C", 0, 0, -1, 0}}},
      {"children sit in the parent's rectangle",
       "local f = new('Frame', 'F', G, {Position = U(0, 100, 0, 50), Size = U(0, 200, 0, 100)}) "
       "new('Frame', 'C', f, {Position = U(1, -20, 0.5, 0), Size = U(0.1, 0, 0.1, 0), AnchorPoint = Vector2.new(1, 0)})",
       {{"F", 100, 50, 200, 100}, {"C", 100 + 200 - 20 - 20, 50 + 50, 20, 10}}},
  };
  check(cases, std::size(cases));
}

// Lists and grids place their siblings in cells; the expected cells follow the list's cursor
// (size + padding per child) and the grid's steps (cell + gap), worked out beside each row.
TEST_F(GuiLayout, ListsAndGridsPlaceTheirChildrenInCells) {
  // A frame F (0, 0, 200, 300) with a layout and children A, B, C.
  const std::string frame = "local f = new('Frame', 'F', G, {Size = U(0, 200, 0, 300)}) ";
  const std::string three = "new('Frame', 'A', f, {Size = U(0, 50, 0, 20), LayoutOrder = 3}) "
                            "new('Frame', 'B', f, {Size = U(0, 30, 0, 20), LayoutOrder = 1}) "
                            "new('Frame', 'C', f, {Size = U(0, 40, 0, 20), LayoutOrder = 2}) ";
  const std::string four = "for i = 1, 4 do new('Frame', 'K' .. i, f, {LayoutOrder = i}) end ";
  const std::string grid320 = "local f = new('Frame', 'F', G, {Size = U(0, 320, 0, 300)}) ";
  const std::string s[] = {
      frame + three + "new('UIListLayout', 'L', f, {Padding = UDim.new(0, 5)})",
      frame + three + "new('UIListLayout', 'L', f, {Padding = UDim.new(0, 5)}) f.B.Visible = false",
      frame + three + "new('UIListLayout', 'L', f, {Padding = UDim.new(0, 10), FillDirection = 'Horizontal', "
                      "HorizontalAlignment = 'Center', VerticalAlignment = 'Center'})",
      frame + three + "new('UIListLayout', 'L', f, {SortOrder = 'Name', HorizontalAlignment = 'Right', "
                      "VerticalAlignment = 'Bottom'})",
      frame + three + "new('UIPadding', 'P', f, {PaddingLeft = UDim.new(0, 7), PaddingTop = UDim.new(0, 9)}) "
                      "new('UIListLayout', 'L', f)",
      grid320 + four + "new('UIGridLayout', 'L', f)",
      grid320 + four + "new('UIGridLayout', 'L', f, {FillDirectionMaxCells = 2})",
      grid320 + four + "new('UIGridLayout', 'L', f, {StartCorner = 'BottomRight'})",
      "local f = new('Frame', 'F', G, {Size = U(0, 320, 0, 220)}) " + four +
          "new('UIGridLayout', 'L', f, {FillDirection = 'Vertical'})",
      grid320 + four + "new('UIGridLayout', 'L', f) f.K2.Visible = false",
  };
  const PlaceCase cases[] = {
      // Layout order B, C, A; each 20 high plus 5.
      {"vertical list", s[0].c_str(), {{"B", 0, 0, 30, 20}, {"C", 0, 25, 40, 20}, {"A", 0, 50, 50, 20}}},
      {"an invisible child takes no room", s[1].c_str(), {{"B", 0, 0, -1, 0}, {"C", 0, 0, 40, 20}, {"A", 0, 25, 50, 20}}},
      // Widths 30 + 10 + 40 + 10 + 50 = 140, centred in 200: from 30; heights centred in 300.
      {"horizontal list, centred", s[2].c_str(),
       {{"B", 30, 140, 30, 20}, {"C", 70, 140, 40, 20}, {"A", 120, 140, 50, 20}}},
      // By name A, B, C; total 60 at the bottom of 300: from 240; right-aligned in 200.
      {"sorted by name, bottom right", s[3].c_str(),
       {{"A", 150, 240, 50, 20}, {"B", 170, 260, 30, 20}, {"C", 160, 280, 40, 20}}},
      {"padding moves the cells", s[4].c_str(), {{"B", 7, 9, 30, 20}, {"C", 7, 29, 40, 20}, {"A", 7, 49, 50, 20}}},
      // floor((320 + 5) / 105) = 3 cells a line.
      {"grid, 3 a line", s[5].c_str(),
       {{"K1", 0, 0, 100, 100}, {"K2", 105, 0, 100, 100}, {"K3", 210, 0, 100, 100}, {"K4", 0, 105, 100, 100}}},
      {"grid, at most 2 a line", s[6].c_str(),
       {{"K1", 0, 0, 100, 100}, {"K2", 105, 0, 100, 100}, {"K3", 0, 105, 100, 100}, {"K4", 105, 105, 100, 100}}},
      // Content 310 x 205; the first cell is the bottom-right one, filling leftward.
      {"grid from the bottom right", s[7].c_str(),
       {{"K1", 210, 105, 100, 100}, {"K2", 105, 105, 100, 100}, {"K3", 0, 105, 100, 100}, {"K4", 210, 0, 100, 100}}},
      // floor((220 + 5) / 105) = 2 cells a column.
      {"grid filling columns", s[8].c_str(),
       {{"K1", 0, 0, 100, 100}, {"K2", 0, 105, 100, 100}, {"K3", 105, 0, 100, 100}, {"K4", 105, 105, 100, 100}}},
      {"an invisible grid child takes no cell", s[9].c_str(),
       {{"K1", 0, 0, 100, 100}, {"K2", 0, 0, -1, 0}, {"K3", 105, 0, 100, 100}, {"K4", 210, 0, 100, 100}}},
  };
  check(cases, std::size(cases));
}

// Siblings are laid out (and so drawn) in ZIndex order, equal ZIndex in child order; under a
// list the places follow the layout order while ZIndex still decides the running order.
TEST_F(GuiLayout, SiblingsRunInZIndexOrder) {
  struct Case {
    const char *what, *script;
    std::vector<const char *> order;
  } cases[] = {
      {"ZIndex 2 then 1: the second first; equal ZIndex keeps the children's order",
       "new('Frame', 'A', G, {ZIndex = 2}) new('Frame', 'B', G, {ZIndex = 1}) new('Frame', 'C', G, {ZIndex = 1})",
       {"B", "C", "A"}},
      {"a parent comes before its children, each followed by its subtree",
       "local a = new('Frame', 'A', G, {ZIndex = 2}) new('Frame', 'A1', a) local b = new('Frame', 'B', G) "
       "new('Frame', 'B1', b, {ZIndex = 3}) new('Frame', 'B2', b)",
       {"B", "B2", "B1", "A", "A1"}},
      {"under a list, ZIndex decides the running order",
       "new('UIListLayout', 'L', G) new('Frame', 'A', G, {ZIndex = 2, LayoutOrder = 1}) "
       "new('Frame', 'B', G, {ZIndex = 1, LayoutOrder = 2}) new('Frame', 'C', G, {ZIndex = 2, LayoutOrder = 0})",
       {"B", "C", "A"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run(kFresh + c.script),
              "");
    lay();
    ASSERT_EQ(g_gui.nnodes, (int)c.order.size());
    for (int i = 0; i < g_gui.nnodes; i++) {
      EXPECT_STREQ(g_gui.nodes[i].instance->name, c.order[i]) << i;
      EXPECT_EQ(g_gui.nodes[i].order, i);
    }
  }
  // Under the list the places still follow LayoutOrder: C, A, B, 100 high each.
  EXPECT_FLOAT_EQ(node("C")->rect.y, 0);
  EXPECT_FLOAT_EQ(node("A")->rect.y, 100);
  EXPECT_FLOAT_EQ(node("B")->rect.y, 200);
}

// A NaN sort key (stored by native code) is unordered with every number: it counts as greater
// and sorts after them all, ties by child index, so the sort stays a total order.
TEST_F(GuiLayout, NaNSortKeysGoLast) {
  ASSERT_EQ(run("new('Frame', 'A', G, {ZIndex = 5}) new('Frame', 'B', G, {ZIndex = 9}) new('Frame', 'C', G) "
                "new('Frame', 'D', G, {ZIndex = -3})"),
            "");
  present_set_num(find("A"), "ZIndex", NAN);
  present_set_num(find("C"), "ZIndex", NAN);
  lay();
  const char *want[] = {"D", "B", "A", "C"};
  ASSERT_EQ(g_gui.nnodes, 4);
  for (int i = 0; i < 4; i++) EXPECT_STREQ(g_gui.nodes[i].instance->name, want[i]) << i;
  EXPECT_EQ(node("A")->z_index, 0); // NaN saturates to 0 on the node
}

// The write-back stores moves of 0.01 or more and tells scripts, except inside the studio;
// AbsoluteRotation is stored every time without an event; layouts report their content.
TEST_F(GuiLayout, WriteBacksTellScriptsOfRealMovesOutsideTheStudio) {
  ASSERT_EQ(run("local f = new('Frame', 'F', G, {Position = U(0, 10, 0, 10), Size = U(0, 50, 0, 20), Rotation = 30}) "
                "log(f) local l = new('UIListLayout', 'L', f) log(l) new('Frame', 'C', f, {Size = U(0, 5, 0, 6)})"),
            "");
  events();
  struct Case {
    const char *what, *script;
    int studio;
    const char *events;
    float x;
  } cases[] = {
      {"first layout: position, size and content", "", 0, "F.AbsolutePosition;F.AbsoluteSize;L.AbsoluteContentSize;", 10},
      {"nothing moved", "", 0, "", 10},
      {"a move under 0.01 is not stored", "G.F.Position = U(0, 10.009, 0, 10)", 0, "", 10},
      {"a move of 0.02 is", "G.F.Position = U(0, 10.02, 0, 10)", 0, "F.AbsolutePosition;", 10.02f},
      {"in the studio it is stored, silently", "G.F.Position = U(0, 30, 0, 10) G.F.Size = U(0, 9, 0, 9) G.F.C.Size = U(0, 1, 0, 1)",
       1, "", 30},
      {"and back in play nothing is left to tell", "", 0, "", 30},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run(c.script), "");
    events();
    g_gui.studioMode = c.studio;
    lay();
    g_gui.studioMode = 0;
    EXPECT_EQ(events(), c.events);
    EXPECT_FLOAT_EQ(vec2("F", "AbsolutePosition").x, c.x);
    EXPECT_DOUBLE_EQ(present_slot(find("F"), "AbsoluteRotation")->v[0], 30);
  }
  EXPECT_FLOAT_EQ(vec2("L", "AbsoluteContentSize").y, 1);
}

// A ScrollingFrame: its window leaves room for the vertical bar, its canvas comes from
// CanvasSize (or its content), CanvasPosition is kept inside it without an event, and the
// children scroll and are clipped to the window.
TEST_F(GuiLayout, ScrollingFramesKeepTheirCanvasPositionInside) {
  struct Case {
    const char *what, *script;
    float window_w, canvas_w, canvas_h, pos_y;
  } cases[] = {
      // Canvas 2 x 200 = 400 high; window 100 - 12 = 88 wide; CanvasPosition at most 400 - 200.
      {"Y 500 comes back to 200", "S.CanvasPosition = Vector2.new(0, 500)", 88, 88, 400, 200},
      {"negative and NaN positions become 0", "S.CanvasPosition = Vector2.new(-5, 0/0)", 88, 88, 400, 0},
      {"inside it stays", "S.CanvasPosition = Vector2.new(0, 150)", 88, 88, 400, 150},
      {"a horizontal bar takes no room", "S.ScrollingDirection = Enum.ScrollingDirection.X", 100, 100, 400, 0},
      // Children 0..650 high by their offsets; the canvas grows to hold them.
      {"automatic canvas from the children's offsets",
       "S.AutomaticCanvasSize = Enum.AutomaticSize.Y new('Frame', 'D', S, {Position = U(0.5, 0, 0, 600), "
       "Size = U(0, 10, 0, 50)}) S.CanvasPosition = Vector2.new(0, 1000)",
       88, 88, 650, 450},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run(kFresh + "local S = new('ScrollingFrame', 'S', G, {Position = U(0, 20, 0, 30), Size = U(0, 100, 0, 200), "
                  "CanvasSize = U(0, 0, 2, 0), ScrollBarThickness = 12}) log(S) "
                  "new('Frame', 'C', S, {Size = U(1, 0, 0, 10)}) " +
                  std::string(c.script)),
              "");
    events(); // the script's own settings
    lay();
    EXPECT_EQ(events().find("CanvasPosition"), std::string::npos);
    Vector2 window = vec2("S", "AbsoluteWindowSize"), pos = vec2("S", "CanvasPosition");
    EXPECT_FLOAT_EQ(window.x, c.window_w);
    EXPECT_FLOAT_EQ(window.y, 200);
    EXPECT_FLOAT_EQ(pos.x, 0);
    EXPECT_FLOAT_EQ(pos.y, c.pos_y);
    const GuiNode *s = node("S"), *child = node("C");
    ASSERT_NE(s, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_FLOAT_EQ(s->scroll_canvas.x, c.canvas_w);
    EXPECT_FLOAT_EQ(s->scroll_canvas.y, c.canvas_h);
    EXPECT_EQ(s->interactive, 1);
    // The child spans the canvas width and moves up by the canvas position; it is clipped to
    // the window.
    EXPECT_FLOAT_EQ(child->rect.x, 20);
    EXPECT_FLOAT_EQ(child->rect.y, 30 - c.pos_y);
    EXPECT_FLOAT_EQ(child->rect.width, c.canvas_w);
    EXPECT_EQ(child->clip_on, 1);
    EXPECT_FLOAT_EQ(child->clip.x, 20);
    EXPECT_FLOAT_EQ(child->clip.y, 30);
    EXPECT_FLOAT_EQ(child->clip.width, c.window_w);
    EXPECT_FLOAT_EQ(child->clip.height, 200);
  }
}

// With AutomaticCanvasSize and a list, the canvas takes the list's content size of the
// previous frame (the children are laid out after the canvas).
TEST_F(GuiLayout, AutomaticCanvasFollowsTheListOfThePreviousFrame) {
  ASSERT_EQ(run("local S = new('ScrollingFrame', 'S', G, {Size = U(0, 100, 0, 200), CanvasSize = U(0, 0, 0, 0), "
                "AutomaticCanvasSize = Enum.AutomaticSize.XY}) new('UIListLayout', 'L', S) "
                "for i = 1, 5 do new('Frame', 'K' .. i, S, {Size = U(0, 150, 0, 100)}) end"),
            "");
  lay();
  EXPECT_FLOAT_EQ(node("S")->scroll_canvas.y, 200); // no content size yet: the window
  EXPECT_FLOAT_EQ(vec2("L", "AbsoluteContentSize").y, 500);
  lay();
  EXPECT_FLOAT_EQ(node("S")->scroll_canvas.x, 150);
  EXPECT_FLOAT_EQ(node("S")->scroll_canvas.y, 500);
}

// AutomaticSize grows a text object to its measured text: + 4 across, + 2 down (scale 1).
TEST_F(GuiLayout, AutomaticSizeFitsTheText) {
  struct Case {
    const char *what, *automatic;
    bool grow_x, grow_y;
  } cases[] = {
      {"XY", "XY", true, true},
      {"X only", "X", true, false},
      {"Y only", "Y", false, true},
      {"None", "None", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run(kFresh + "new('TextLabel', 'T', G, {Size = U(0, 0, 0, 0), Text = 'Hello there', TextSize = 20, "
                              "AutomaticSize = Enum.AutomaticSize." +
                  c.automatic + "})"),
              "");
    lay();
    TextStyle style;
    text_style(find("T"), &style, 1.0f, 1.0f, 0);
    Vector2 text = text_box(&style, {0, 0, 100000, 100000}, 0, 0);
    ASSERT_GT(text.x, 0);
    const GuiNode *n = node("T");
    ASSERT_NE(n, nullptr);
    EXPECT_FLOAT_EQ(n->rect.width, c.grow_x ? text.x + 4 : 0);
    EXPECT_FLOAT_EQ(n->rect.height, c.grow_y ? text.y + 2 : 0);
  }
}

// Outside values never reach an integer or a loop bound unchecked: huge and NaN sizes,
// ZIndex, grid limits and bar thickness lay out without trouble.
TEST_F(GuiLayout, HugeAndNaNValuesLayOutSafely) {
  ASSERT_EQ(run("local f = new('Frame', 'F', G, {Size = U(0, 1e300, 0, 0/0), ZIndex = 2^40}) "
                "new('UIGridLayout', 'L', f, {CellSize = U(0, 0/0, 0, 1e-30), FillDirectionMaxCells = 2^31 - 1}) "
                "for i = 1, 3 do new('Frame', 'K' .. i, f) end "
                "local s = new('ScrollingFrame', 'S', G, {ScrollBarThickness = 2^31 - 1, CanvasSize = U(1e300, 0, 0/0, 0)}) "
                "new('Frame', 'C', s)"),
            "");
  lay();
  EXPECT_EQ(g_gui.nnodes, 6);
  EXPECT_NE(node("K3"), nullptr);
  EXPECT_NE(node("C"), nullptr);
  EXPECT_GT(node("F")->z_index, 1000000);
}

// Each node carries its clip (ClipsDescendants and ScrollingFrames clip their subtree to their
// rectangle, within the clip handed in), its contents' scale, ZIndex, the container's canvas,
// global-z flag and layer, and whether it takes the pointer.
TEST_F(GuiLayout, NodesCarryClipScaleAndFlags) {
  ASSERT_EQ(run("local f = new('Frame', 'F', G, {Position = U(0, 370, 0, 270), Size = U(0, 100, 0, 100), "
                "ClipsDescendants = true, ZIndex = 7}) new('UIScale', 'S', f, {Scale = 0.5}) "
                "local c = new('Frame', 'C', f) new('TextButton', 'Btn', c) "
                "new('TextBox', 'Box', G) new('ImageButton', 'Img', G) new('Frame', 'On', G, {Active = true})"),
            "");
  layout_begin();
  g_gui.curCanvas = 3;
  layout_children(gui, kScreen, 1.0f, kScreen, 1, 1, 5);
  g_gui.curCanvas = 0;
  struct Case {
    const char *name;
    Rectangle clip;
    float scale;
    int z, interactive;
  } cases[] = {
      {"F", kScreen, 0.5f, 7, 0},             // its own clip is the screen; it scales its contents
      {"C", {370, 270, 30, 30}, 0.5f, 1, 0},  // F's box (50 x 50) cut by the screen
      {"Btn", {370, 270, 30, 30}, 0.5f, 1, 1}, // the clip is inherited further down
      {"Box", kScreen, 1, 1, 1},
      {"Img", kScreen, 1, 1, 1},
      {"On", kScreen, 1, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const GuiNode *n = node(c.name);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->clip_on, 1);
    EXPECT_FLOAT_EQ(n->clip.x, c.clip.x);
    EXPECT_FLOAT_EQ(n->clip.y, c.clip.y);
    EXPECT_FLOAT_EQ(n->clip.width, c.clip.width);
    EXPECT_FLOAT_EQ(n->clip.height, c.clip.height);
    EXPECT_FLOAT_EQ(n->scale, c.scale);
    EXPECT_EQ(n->z_index, c.z);
    EXPECT_EQ(n->interactive, c.interactive);
    EXPECT_EQ(n->canvas, 3);
    EXPECT_EQ(n->global_z, 1);
    EXPECT_EQ(n->layer, 5);
    EXPECT_FLOAT_EQ(n->opacity, 1);
  }
  // F's UIScale halves F itself and the offsets inside it: C's 100 becomes 50.
  EXPECT_FLOAT_EQ(node("F")->rect.width, 50);
  EXPECT_FLOAT_EQ(node("C")->rect.width, 50);
}

// More than 512 GUI children under one parent: the first 512 are laid out.
TEST_F(GuiLayout, AtMost512ChildrenAParent) {
  ASSERT_EQ(run("for i = 1, 600 do new('Frame', 'K' .. i, G) end"), "");
  lay();
  EXPECT_EQ(g_gui.nnodes, 512);
  EXPECT_NE(node("K512"), nullptr);
  EXPECT_EQ(node("K513"), nullptr);
}

// A script nesting 2,000 Frames: layout goes 64 levels deep and carries on with the rest.
TEST_F(GuiLayout, DeepNestingStopsAt64Levels) {
  ASSERT_EQ(run("local p = G for i = 1, 2000 do p = new('Frame', 'D' .. i, p) end new('Frame', 'After', G)"), "");
  lay();
  EXPECT_EQ(g_gui.nnodes, 65);
  EXPECT_NE(node("D64"), nullptr);
  EXPECT_EQ(node("D65"), nullptr);
  EXPECT_NE(node("After"), nullptr);
}

// Change handlers run at once inside the write-back. Handlers here destroy their own object,
// a sibling not laid out yet, their parent or the container, and collect garbage at once (twice:
// the first collection finalises an unreachable object, the second frees its record): layout
// skips what was destroyed, and every node's instance stays readable (held) until the next
// frame starts.
TEST_F(GuiLayout, HandlersThatDestroyObjectsLeaveLayoutSound) {
  struct Case {
    const char *what, *victim, *watched, *prop;
    std::vector<const char *> nodes; // in order; destroyed ones marked by a leading '-'
  } cases[] = {
      {"its own object", "A", "A", "AbsolutePosition", {"P", "-A", "B", "B1", "Q", "Q1"}},
      {"a sibling not laid out yet", "B", "A", "AbsolutePosition", {"P", "A", "A1", "Q", "Q1"}},
      {"the parent and everything in it", "P", "A", "AbsoluteSize", {"-P", "-A", "Q", "Q1"}},
      {"the list's parent from the list's content size", "Q", "L", "AbsoluteContentSize", {"P", "A", "A1", "B", "B1", "-Q"}},
      {"the container itself", "G", "A", "AbsolutePosition", {"-P", "-A"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(run(kFresh + "local p = new('Frame', 'P', G) local a = new('Frame', 'A', p, {Position = U(0, 10, 0, 10)}) "
                  "new('Frame', 'A1', a) local b = new('Frame', 'B', p) new('Frame', 'B1', b) "
                  "local q = new('Frame', 'Q', G, {ZIndex = 2}) new('UIListLayout', 'L', q) new('Frame', 'Q1', q) "
                  "local n = 0 for _, d in ipairs(G:GetDescendants()) do "
                  "  if d:IsA('GuiObject') then n += 1 d.BackgroundColor3 = Color3.fromRGB(n * 10, 0, 0) end end "
                  "local root = G.Parent "
                  "G:FindFirstChild('" + std::string(c.watched) + "', true):GetPropertyChangedSignal('" + c.prop +
                  "'):Connect(function() local v = root:FindFirstChild('" + c.victim +
                  "', true) v:Destroy() v = nil collectgarbage('collect') collectgarbage('collect') end)"),
              "");
    lay();
    std::vector<std::string> got;
    for (int i = 0; i < g_gui.nnodes; i++) {
      const Instance *inst = g_gui.nodes[i].instance;
      got.push_back((inst->destroyed ? "-" : "") + std::string(inst->name));
    }
    EXPECT_EQ(got, std::vector<std::string>(c.nodes.begin(), c.nodes.end()));
    // Drawing (flat boxes without the box shader, each in its object's own red) leaves the
    // destroyed objects out.
    std::set<int> live, drawn;
    for (int i = 0; i < g_gui.nnodes; i++) {
      Instance *inst = g_gui.nodes[i].instance;
      if (!inst->destroyed) live.insert((int)std::lround(present_slot(inst, "BackgroundColor3")->v[0] * 255));
    }
    gfx_capture_begin(true);
    BeginDrawing();
    gui_draw();
    EndDrawing();
    gfx_capture_end();
    for (const GfxDrawCall &d : gfx_capture().draws)
      for (const Color &col : d.colors) drawn.insert(col.r);
    EXPECT_EQ(drawn, live);
    // The next frame lets go of the holds; the destroyed objects can then be collected.
    layout_begin();
    ASSERT_EQ(run("collectgarbage('collect')"), "");
  }
}

} // namespace
