// test_gui_input.cpp - The game GUI's input: scenario scripts log the events the pointer, the
// buttons, the wheel and the keyboard fire on what they built (on the screen and on SurfaceGuis
// in the world), the scripts' GetGuiObjectsAtPosition, and the studio's picking, rectangle and
// selection outline on the capture backend.
#include "play_host.h"

#include "api_interface.h"
#include "drawcapture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Put before every scenario: S is a ScreenGui in the player's GUI, Log a StringValue there;
// new(class, name, parent, props) makes an object; watch(o) appends "Name.Event args;" to the
// log for every GUI event o fires.
const char *kPrefix =
    "local P = game:GetService('Players').LocalPlayer.PlayerGui "
    "local S = P:FindFirstChild('S') local Log = P:FindFirstChild('Log') "
    "local function U(a, b, c, d) return UDim2.new(a, b, c, d) end "
    "local function new(cls, name, parent, props) local o = Instance.new(cls) o.Name = name "
    "  for k, v in pairs(props or {}) do o[k] = v end o.Parent = parent return o end "
    "local kEvents = {'MouseEnter', 'MouseMoved', 'MouseLeave', 'MouseButton1Down', 'MouseButton1Up', "
    "  'MouseButton1Click', 'Activated', 'MouseButton2Down', 'MouseButton2Up', 'MouseButton2Click', "
    "  'MouseWheelForward', 'MouseWheelBackward', 'Focused', 'FocusLost'} "
    "local function watch(o) for _, e in ipairs(kEvents) do "
    "  local ok, sig = pcall(function() return o[e] end) "
    "  if ok and sig then sig:Connect(function(...) local s = o.Name .. '.' .. e "
    "    for _, a in ipairs({...}) do s = s .. ' ' .. (type(a) == 'number' and string.format('%g', a) or tostring(a)) end "
    "    Log.Value = Log.Value .. s .. ';' end) end end end ";

class GuiInput : public ::testing::Test {
protected:
  static PlayHost host;
  static void SetUpTestSuite() { ASSERT_EQ(host.start("vek_gui_input_test_"), 1); }
  static void TearDownTestSuite() { host.stop(); }
  void SetUp() override {
    ASSERT_EQ(PlayHost::run("local P = game:GetService('Players').LocalPlayer.PlayerGui "
                            "local s = Instance.new('ScreenGui') s.Name = 'S' s.Parent = P "
                            "local l = Instance.new('StringValue') l.Name = 'Log' l.Parent = P"),
              "");
    // The pointer starts away from everything, with no button down.
    host.move(399, 299);
  }
  void TearDown() override {
    EXPECT_EQ(PlayHost::run("local P = game:GetService('Players').LocalPlayer.PlayerGui "
                            "for _, n in ipairs({'S', 'Log'}) do local o = P:FindFirstChild(n) if o then o:Destroy() end end "
                            "local w = world:FindFirstChild('Scene') if w then w:Destroy() end"),
              "");
    host.frame();
    lua_gc(engine_state(), LUA_GCCOLLECT, 0);
  }
  static std::string scenario(const std::string &code) { return PlayHost::run(kPrefix + code); }
  static std::string log() {
    Instance *l = inst_find_child(engine_player_gui(), "Log");
    return l && l->str_value ? l->str_value : "";
  }
  static void clear_log() { ASSERT_EQ(PlayHost::run("game:GetService('Players').LocalPlayer.PlayerGui.Log.Value = ''"), ""); }
};
PlayHost GuiInput::host;

// One input step of a scenario: a pointer move, a button going down or up, or a wheel turn;
// each is followed by a frame.
struct Step {
  char what; // 'm' move, 'd' down, 'u' up, 'w' wheel, 'f' a frame without input
  float a = 0, b = 0; // the move's x and y; the button (0 left, 1 right); the wheel's turn
};

void play(PlayHost &host, const std::vector<Step> &steps) {
  for (const Step &s : steps) {
    if (s.what == 'm') host.move(s.a, s.b);
    else if (s.what == 'd') host.button((int)s.a, true);
    else if (s.what == 'u') host.button((int)s.a, false);
    else if (s.what == 'w') host.wheel(s.a);
    else host.frame();
  }
}

// Pointer cases on the screen: what a scenario builds, what the pointer does, what is logged.
struct PointerCase {
  const char *what, *build;
  std::vector<Step> steps;
  const char *want;
};

// A is a TextButton at (10, 10) of 100 x 50, B one at (200, 10); the event point is the
// pointer's screen position.
const char *kButtons = "local A = new('TextButton', 'A', S, {Position = U(0, 10, 0, 10), Size = U(0, 100, 0, 50)}) "
                       "local B = new('TextButton', 'B', S, {Position = U(0, 200, 0, 10), Size = U(0, 100, 0, 50)}) "
                       "watch(A) watch(B) ";

TEST_F(GuiInput, PointerScenarios) {
  const std::vector<PointerCase> cases = {
      {"a click: Down, Up, then Click and Activated", kButtons,
       {{'m', 50, 30}, {'d', 0}, {'u', 0}},
       "A.MouseEnter 50 30;A.MouseButton1Down 50 30;A.MouseButton1Up 50 30;A.MouseButton1Click;A.Activated;"},
      {"pressed, dragged off and released elsewhere: no Up, no Click", kButtons,
       {{'m', 50, 30}, {'d', 0}, {'m', 150, 200}, {'u', 0}, {'m', 50, 30}, {'u', 0}},
       "A.MouseEnter 50 30;A.MouseButton1Down 50 30;A.MouseLeave 150 200;A.MouseEnter 50 30;"},
      {"pressed on one button, released on another: Up there, no Click", kButtons,
       {{'m', 50, 30}, {'d', 0}, {'m', 250, 30}, {'u', 0}},
       "A.MouseEnter 50 30;A.MouseButton1Down 50 30;B.MouseEnter 250 30;A.MouseLeave 250 30;"
       "B.MouseButton1Up 250 30;"},
      {"a still pointer moves nothing; a moved one does", kButtons,
       {{'m', 50, 30}, {'f'}, {'f'}, {'m', 51, 30}},
       "A.MouseEnter 50 30;A.MouseMoved 51 30;"},
      {"the right button clicks without Activated", kButtons,
       {{'m', 50, 30}, {'d', 1}, {'u', 1}},
       "A.MouseEnter 50 30;A.MouseButton2Down 50 30;A.MouseButton2Up 50 30;A.MouseButton2Click;"},
      {"a Frame that is not Active over a button: both entered, the button is the target",
       "local B = new('TextButton', 'B', S, {Position = U(0, 10, 0, 10), Size = U(0, 100, 0, 50)}) "
       "local F = new('Frame', 'F', S, {Position = U(0, 10, 0, 10), Size = U(0, 100, 0, 50), ZIndex = 2}) "
       "watch(B) watch(F)",
       {{'m', 50, 30}, {'d', 0}, {'u', 0}},
       "F.MouseEnter 50 30;B.MouseEnter 50 30;B.MouseButton1Down 50 30;B.MouseButton1Up 50 30;"
       "B.MouseButton1Click;B.Activated;"},
      {"an Active Frame over a button takes the press; a Frame is no button: no Click",
       "local B = new('TextButton', 'B', S, {Position = U(0, 10, 0, 10), Size = U(0, 100, 0, 50)}) "
       "local F = new('Frame', 'F', S, {Position = U(0, 10, 0, 10), Size = U(0, 100, 0, 50), ZIndex = 2, "
       "  Active = true}) watch(B) watch(F)",
       {{'m', 50, 30}, {'d', 0}, {'u', 0}},
       "F.MouseEnter 50 30;B.MouseEnter 50 30;F.MouseButton1Down 50 30;F.MouseButton1Up 50 30;"},
      {"the wheel over a ScrollingFrame at its top keeps it there; backwards scrolls 60",
       "local SF = new('ScrollingFrame', 'SF', S, {Position = U(0, 10, 0, 10), Size = U(0, 200, 0, 100), "
       "  CanvasSize = U(0, 0, 0, 1000)}) watch(SF) "
       "SF:GetPropertyChangedSignal('CanvasPosition'):Connect(function() "
       "  Log.Value = Log.Value .. 'Y=' .. string.format('%g', SF.CanvasPosition.Y) .. ';' end)",
       {{'m', 50, 30}, {'w', 1}, {'w', -1}},
       "SF.MouseEnter 50 30;SF.MouseWheelForward 50 30;Y=60;SF.MouseWheelBackward 50 30;"},
  };
  for (const PointerCase &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(scenario(std::string("for _, c in ipairs(S:GetChildren()) do c:Destroy() end ") + c.build), "");
    host.move(399, 299);
    clear_log();
    play(host, c.steps);
    EXPECT_EQ(log(), c.want);
    // Away again, so the next case starts from nothing under the pointer and no press.
    host.move(399, 299);
    EXPECT_EQ(g_gui.pressSerial, 0);
    EXPECT_EQ(g_gui.press2Serial, 0);
  }
}

// What gui_input answers: 1 while an interactive object is under the pointer or a wheel
// scrolled, 0 over a Frame that is not Active and over nothing.
TEST_F(GuiInput, TookTheMouse) {
  ASSERT_EQ(scenario("new('Frame', 'F', S, {Size = U(0, 100, 0, 100)}) "
                     "new('TextButton', 'B', S, {Position = U(0, 200, 0, 0), Size = U(0, 100, 0, 100)})"),
            "");
  EXPECT_EQ(host.move(50, 50), 0);
  EXPECT_EQ(g_gui.hoverSerial, 0);
  EXPECT_EQ(host.move(250, 50), 1);
  EXPECT_EQ(g_gui.hoverSerial, inst_find_child(inst_find_child(engine_player_gui(), "S"), "B")->serial);
  EXPECT_EQ(host.move(350, 250), 0);
}

// TextBox focus: a click focuses an editable box, a click on another moves the focus, a click
// on nothing releases it with enterPressed false; a box that is not editable takes no focus.
TEST_F(GuiInput, FocusMovesAndReleases) {
  ASSERT_EQ(scenario("local T1 = new('TextBox', 'T1', S, {Position = U(0, 10, 0, 10), Size = U(0, 100, 0, 30)}) "
                     "local T2 = new('TextBox', 'T2', S, {Position = U(0, 10, 0, 100), Size = U(0, 100, 0, 30)}) "
                     "local T3 = new('TextBox', 'T3', S, {Position = U(0, 10, 0, 200), Size = U(0, 100, 0, 30), "
                     "  TextEditable = false}) "
                     "for _, t in ipairs({T1, T2, T3}) do "
                     "  t.Focused:Connect(function() Log.Value = Log.Value .. t.Name .. '.Focused;' end) "
                     "  t.FocusLost:Connect(function(e) Log.Value = Log.Value .. t.Name .. '.FocusLost ' .. "
                     "    tostring(e) .. ';' end) end"),
            "");
  Instance *s = inst_find_child(engine_player_gui(), "S");
  host.move(20, 20), host.button(0, true), host.button(0, false);
  EXPECT_EQ(g_textfocus, inst_find_child(s, "T1"));
  EXPECT_EQ(gui_wants_keyboard(), 1);
  host.move(20, 110), host.button(0, true), host.button(0, false);
  EXPECT_EQ(g_textfocus, inst_find_child(s, "T2"));
  host.button(0, true), host.button(0, false); // on the focused box: nothing changes
  host.move(20, 210), host.button(0, true), host.button(0, false);
  EXPECT_EQ(g_textfocus, nullptr);
  host.move(20, 110), host.button(0, true), host.button(0, false);
  host.move(300, 280), host.button(0, true), host.button(0, false);
  EXPECT_EQ(g_textfocus, nullptr);
  EXPECT_EQ(gui_wants_keyboard(), 0);
  EXPECT_EQ(log(), "T1.Focused;T1.FocusLost false;T2.Focused;T2.FocusLost false;T2.Focused;T2.FocusLost false;");
}

// Typing reaches the focused box's Text; Escape releases it keeping the text, Enter with
// enterPressed true; the next focus starts a fresh edit (caret at the end).
TEST_F(GuiInput, TypingEscapeAndEnter) {
  ASSERT_EQ(scenario("local T = new('TextBox', 'T', S, {Size = U(0, 200, 0, 30), Text = 'ab', ClearTextOnFocus = false}) "
                     "T.FocusLost:Connect(function(e) Log.Value = Log.Value .. 'lost ' .. tostring(e) .. "
                     "  ' ' .. T.Text .. ';' end)"),
            "");
  Instance *t = inst_find_child(inst_find_child(engine_player_gui(), "S"), "T");
  host.move(100, 15), host.button(0, true), host.button(0, false);
  ASSERT_EQ(g_textfocus, t);
  host.type("c");
  EXPECT_STREQ(P_str(t, prop_intern("Text")), "abc");
  host.key(KEY_ESCAPE);
  EXPECT_EQ(g_textfocus, nullptr);
  EXPECT_EQ(g_gui.tbEditFor, 0);
  host.button(0, true), host.button(0, false);
  host.type("d");
  host.key(KEY_ENTER);
  EXPECT_STREQ(P_str(t, prop_intern("Text")), "abcd");
  EXPECT_EQ(log(), "lost false abc;lost true abcd;");
}

// A key typed into a box of 5,000 bytes keeps the whole text (the edit buffer is sized to it).
TEST_F(GuiInput, LongTextKeepsItsEnd) {
  ASSERT_EQ(scenario("new('TextBox', 'T', S, {Size = U(0, 200, 0, 30), Text = string.rep('x', 4999) .. 'y', ClearTextOnFocus = false})"),
            "");
  Instance *t = inst_find_child(inst_find_child(engine_player_gui(), "S"), "T");
  host.move(100, 15), host.button(0, true), host.button(0, false);
  ASSERT_EQ(g_textfocus, t);
  host.type("z");
  const std::string text = P_str(t, prop_intern("Text"));
  EXPECT_EQ(text.size(), 5001u);
  EXPECT_EQ(text.substr(4998), "xyz");
  host.key(KEY_ESCAPE);
}

// A handler that destroys the objects under the pointer and collects: the rest of the frame's
// events (the button's Up and Click, the other objects' enter) must meet destroyed records,
// never freed memory (the sanitizer build checks), and fire nothing on them.
TEST_F(GuiInput, HandlersThatDestroyMidFrame) {
  ASSERT_EQ(scenario("local B = new('TextButton', 'B', S, {Size = U(0, 100, 0, 50)}) "
                     "local F = new('Frame', 'F', S, {Size = U(0, 100, 0, 50), ZIndex = 2}) "
                     "F.MouseEnter:Connect(function() Log.Value = Log.Value .. 'F;' "
                     "  S:ClearAllChildren() collectgarbage('collect') collectgarbage('collect') end) "
                     "B.MouseEnter:Connect(function() Log.Value = Log.Value .. 'B;' end)"),
            "");
  // A frame away first: the objects' first layout reports their sizes, which would hold them
  // already; the next layout changes nothing, so only the input's own holds keep them.
  host.frame();
  host.move(50, 25);
  lua_gc(engine_state(), LUA_GCCOLLECT, 0);
  EXPECT_EQ(log(), "F;");
  // The button went down in the same place: nothing is under the pointer any more.
  EXPECT_EQ(host.button(0, true), 0);
  host.button(0, false);
}

// SurfaceGuis in the world: the event point is in canvas pixels; an opaque part between hides
// the surface, a part of Transparency 0.95 does not; any screen object under the pointer hides
// every surface.
TEST_F(GuiInput, SurfaceGuisInTheWorld) {
  // A part of 4 x 2 studs at the origin shows its Front face (towards -Z) to the camera; at 50
  // pixels per stud its canvas is 200 x 100, and the middle of the window looks at its middle:
  // (100, 50).
  ASSERT_EQ(scenario("local M = new('Model', 'Scene', world) "
                     "local part = new('Part', 'Board', M, {Size = Vector3.new(4, 2, 1), Position = Vector3.new(0, 0, 0), Anchored = true}) "
                     "local sg = new('SurfaceGui', 'SG', part) "
                     "local b = new('TextButton', 'SB', sg, {Size = U(1, 0, 1, 0)}) watch(b)"),
            "");
  EXPECT_EQ(host.move(200, 150), 1);
  EXPECT_EQ(log(), "SB.MouseEnter 100 50;");
  struct Cover {
    const char *what, *build;
    bool sees;
  };
  const Cover covers[] = {
      {"an opaque part between", "new('Part', 'Wall', world.Scene, {Size = Vector3.new(2, 2, 0.2), "
                                 "  Position = Vector3.new(0, 0, -3), Anchored = true})", false},
      {"a part of Transparency 0.95 between", "new('Part', 'Wall', world.Scene, {Size = Vector3.new(2, 2, 0.2), "
                                              "  Position = Vector3.new(0, 0, -3), Anchored = true, Transparency = 0.95})",
       true},
      {"a screen Frame that is not Active", "new('Frame', 'Wall', S, {Size = U(1, 0, 1, 0)})", false},
  };
  for (const Cover &c : covers) {
    SCOPED_TRACE(c.what);
    host.move(399, 299);
    clear_log();
    ASSERT_EQ(scenario(c.build), "");
    host.move(200, 150);
    EXPECT_EQ(log(), c.sees ? "SB.MouseEnter 100 50;" : "");
    ASSERT_EQ(PlayHost::run("local w = world.Scene:FindFirstChild('Wall') or "
                            "game:GetService('Players').LocalPlayer.PlayerGui.S:FindFirstChild('Wall') w:Destroy()"),
              "");
  }
}

// GetGuiObjectsAtPosition from a script: every screen object under the point, topmost first.
TEST_F(GuiInput, ScriptsAskWhatIsUnderAPoint) {
  ASSERT_EQ(scenario("new('Frame', 'Low', S, {Size = U(0, 100, 0, 100)}) "
                     "new('Frame', 'High', S, {Size = U(0, 50, 0, 50), ZIndex = 3}) "
                     "new('Frame', 'Away', S, {Position = U(0, 200, 0, 0), Size = U(0, 50, 0, 50)})"),
            "");
  host.frame();
  ASSERT_EQ(PlayHost::run("local P = game:GetService('Players').LocalPlayer.PlayerGui local s = '' "
                          "for _, o in ipairs(P:GetGuiObjectsAtPosition(25, 25)) do s = s .. o.Name .. ';' end "
                          "s = s .. '|' for _, o in ipairs(P:GetGuiObjectsAtPosition(75, 75)) do s = s .. o.Name .. ';' end "
                          "s = s .. '|' .. #P:GetGuiObjectsAtPosition(300, 250) P.Log.Value = s"),
            "");
  EXPECT_EQ(log(), "High;Low;|Low;|0");
}

// The studio's picking: the topmost object of any kind, its rectangle, and the outline: a
// 2-pixel frame one pixel outside the rectangle and four 6 x 6 corner squares.
TEST_F(GuiInput, StudioPickingAndOutline) {
  ASSERT_EQ(scenario("new('Frame', 'Low', S, {Position = U(0, 10, 0, 20), Size = U(0, 100, 0, 60)}) "
                     "new('Frame', 'High', S, {Position = U(0, 10, 0, 20), Size = U(0, 30, 0, 30), ZIndex = 2}) "
                     "new('Frame', 'Hidden', S, {Visible = false})"),
            "");
  host.frame();
  Instance *s = inst_find_child(engine_player_gui(), "S");
  Instance *low = inst_find_child(s, "Low"), *high = inst_find_child(s, "High");
  EXPECT_EQ(gui_pick(Vector2{15, 25}), high);
  EXPECT_EQ(gui_pick(Vector2{100, 70}), low);
  EXPECT_EQ(gui_pick(Vector2{300, 200}), nullptr);
  Rectangle r{};
  ASSERT_EQ(gui_rect_of(low, &r), 1);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 20);
  EXPECT_EQ(r.width, 100);
  EXPECT_EQ(r.height, 60);
  EXPECT_EQ(gui_rect_of(inst_find_child(s, "Hidden"), &r), 0);

  const Color red = {255, 0, 0, 255};
  const auto draws = capture_draws([&] { gui_draw_outline(low, red); });
  // Every vertex drawn lies within the outline's reach: the grown rectangle (9, 19) to
  // (111, 81), the corner squares from the integer part of corner - 3 to 6 pixels on.
  float minX = 1e9f, minY = 1e9f, maxX = -1e9f, maxY = -1e9f;
  std::set<std::pair<int, int>> squares;
  int vertices = 0;
  for (const GfxDrawCall &d : draws)
    for (size_t i = 0; i < d.positions.size(); i++) {
      const Vector3 p = d.positions[i];
      minX = std::min(minX, p.x), minY = std::min(minY, p.y), maxX = std::max(maxX, p.x), maxY = std::max(maxY, p.y);
      EXPECT_EQ(d.colors[i].r, 255);
      EXPECT_EQ(d.colors[i].g, 0);
      vertices++;
    }
  EXPECT_GT(vertices, 0);
  EXPECT_FLOAT_EQ(minX, 7);   // the top-left square: 10 - 3
  EXPECT_FLOAT_EQ(minY, 17);  // 20 - 3
  EXPECT_FLOAT_EQ(maxX, 113); // the right squares: 110 - 3 + 6
  EXPECT_FLOAT_EQ(maxY, 83);  // 80 - 3 + 6
  // Nothing for an object without a screen node.
  EXPECT_TRUE(capture_draws([&] { gui_draw_outline(inst_find_child(s, "Hidden"), red); }).empty());
}

} // namespace
