// test_hud_dialogs.cpp - NPC dialogs in a started engine on the capture backend: bubbles, opening
// by a scripted click, the rows offered, the goodbye row, DialogChoiceSelected, walking away,
// handlers that destroy what the conversation holds, and the dialog text cut.
#include "hud.h"

#include "hosts_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The hosts' engine in an 800 x 1400 window: tall enough that the 16th row (y = 630 + 38 x 15) lies inside it.
constexpr int kW = 800, kH = 1400;
// The panel: x = (800 - 420) / 2, r = 0.45 x 1400; row i spans y = r + 38 i .. + 32.
constexpr float kPanelX = 190, kR = 630;
// The camera looks along +z at the bubble anchor of a 2-stud part at the origin, (0, 2.5, 0),
// which lands on the window's centre.
const Camera3D kCam = {{0, 2.5f, -10}, {0, 2.5f, 0}, {0, 1, 0}, 45, CAMERA_PERSPECTIVE};
constexpr Vector2 kBubble = {kW / 2.0f, kH / 2.0f};

Vector2 row_point(int i) { return {kPanelX + 210, kR + 38.0f * i + 16}; }

class HudDialogs : public GuiHosts {
protected:
  static void SetUpTestSuite() {
    GuiHosts::SetUpTestSuite();
    SetWindowSize(kW, kH);
    ASSERT_EQ(GetScreenHeight(), kH);
  }
  void SetUp() override {
    GuiHosts::SetUp();
    model = make("Model", nullptr, "DlgTest");
    head = make("Part", model, "Head");
    for (int k = 0; k < 3; k++) head->position[k] = 0, head->size[k] = 2;
    dialog = make("Dialog", head, "Dialog");
    make("StringValue", model, "Log");
    g_engine.character.alive = 1;
    stand(0, 3);
  }
  void TearDown() override {
    dialog_close();
    hud_dialogs_reset();
    GuiHosts::TearDown();
  }

public:
  // Puts the character at (x, 0, z).
  static void stand(float x, float z) {
    float *p = engine_char_pos();
    p[0] = x, p[1] = 0, p[2] = z;
  }
  // Runs script text with D bound to the test's Dialog and log(s) appending s to the log.
  static std::string script(const std::string &code) {
    return run("local D = world.HostsTest.DlgTest.Head.Dialog local L = world.HostsTest.DlgTest.Log "
               "local function log(s) L.Value = L.Value .. s .. ';' end " + code);
  }
  std::string log() const {
    const Instance *l = inst_find_child(model, "Log");
    return l && l->str_value ? l->str_value : "";
  }
  // Logs InUse changes and picks on the Dialog.
  static void watch() {
    ASSERT_EQ(script("D:GetPropertyChangedSignal('InUse'):Connect(function() log('InUse ' .. tostring(D.InUse)) end) "
                     "D.DialogChoiceSelected:Connect(function(p, c) log('pick ' .. p.ClassName .. ' ' .. c.Name) end)"),
              "");
  }
  // One frame: the pointer at at, clicked or not, drawn into the capture record; answers
  // hud_dialogs's result.
  static int frame(Vector2 at, bool click = false) {
    gfx_input_mouse_move(at.x, at.y);
    if (click) gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    gfx_input_poll();
    gfx_capture_begin(true);
    BeginDrawing();
    int r = hud_dialogs(kCam, GetMousePosition(), IsMouseButtonPressed(MOUSE_BUTTON_LEFT));
    EndDrawing();
    gfx_capture_end();
    if (click) {
      gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
      gfx_input_poll();
    }
    return r;
  }
  // Vertices of the last frame in colour c.
  static int vertices_of(Color c) {
    int n = 0;
    for (const GfxDrawCall &d : gfx_capture().draws)
      for (const Color &v : d.colors) n += v.r == c.r && v.g == c.g && v.b == c.b && v.a == c.a;
    return n;
  }
  static int dark_vertices() { return vertices_of({30, 30, 30, 255}); }
  static int white_vertices() { return vertices_of(WHITE); }
  // Sets a string property the way the engine does (the old text is freed).
  static void set_text(Instance *inst, const char *prop, const std::string &text) {
    ASSERT_NE(present_slot(inst, prop), nullptr);
    prop_set_string(inst, prop_slot(inst, prop_intern(prop)), text.c_str());
  }
  Instance *choice(Instance *parent, const std::string &name) {
    Instance *c = present_make("DialogChoice", name.c_str(), parent);
    set_text(c, "UserDialog", name);
    set_text(c, "ResponseDialog", "said " + name);
    return c;
  }
  static double in_use(Instance *d) { return present_slot(d, "InUse")->v[0]; }

  Instance *model = nullptr, *head = nullptr, *dialog = nullptr;
};

// Opening sets InUse true; the panel stays up to ConversationDistance + 5 (25 + 5 = 30 studs
// across x and z, y not counted) and closes past it, setting InUse false.
TEST_F(HudDialogs, OpensAndClosesFiveStudsPastTheDistance) {
  watch();
  EXPECT_EQ(frame({10, 10}, true), 0);
  EXPECT_EQ(dialog_open(), nullptr);
  EXPECT_EQ(frame(kBubble, true), 1);
  EXPECT_EQ(dialog_open(), dialog);
  EXPECT_EQ(in_use(dialog), 1);
  EXPECT_EQ(log(), "InUse true;");
  stand(18, 24); // 30 studs flat (18-24-30), and y does not count
  engine_char_pos()[1] = 50;
  frame({10, 10});
  EXPECT_EQ(dialog_open(), dialog);
  stand(0, 30.5f);
  frame({10, 10});
  EXPECT_EQ(dialog_open(), nullptr);
  EXPECT_EQ(in_use(dialog), 0);
  EXPECT_EQ(log(), "InUse true;InUse false;");
}

// 20 answers offer the first 15 and then the goodbye row; a pick fires DialogChoiceSelected with
// the local Player and the choice and offers the choice's own answers; goodbye closes.
TEST_F(HudDialogs, RowsPicksAndGoodbye) {
  for (int i = 1; i <= 20; i++) choice(dialog, "C" + std::to_string(i));
  Instance *c15 = inst_find_child(dialog, "C15");
  choice(c15, "Deeper");
  watch();
  ASSERT_EQ(frame(kBubble, true), 1);
  EXPECT_EQ(frame(row_point(14), true), 1); // the 15th answer
  EXPECT_EQ(log(), "InUse true;pick Player C15;");
  // C15 offers "Deeper" then its goodbye; the 16th place of the first list is gone.
  EXPECT_EQ(frame(row_point(0), true), 1);
  EXPECT_EQ(log(), "InUse true;pick Player C15;pick Player Deeper;");
  EXPECT_EQ(frame(row_point(1), true), 0); // Deeper has no answers: row 1 is nothing
  EXPECT_EQ(frame(row_point(0), true), 1); // its goodbye
  EXPECT_EQ(dialog_open(), nullptr);
  EXPECT_EQ(log(), "InUse true;pick Player C15;pick Player Deeper;InUse false;");

  // Opened again: the 16th row is the goodbye row, not the 16th answer.
  ASSERT_EQ(frame(kBubble, true), 1);
  EXPECT_EQ(frame(row_point(15), true), 1);
  EXPECT_EQ(dialog_open(), nullptr);
  EXPECT_EQ(log(), "InUse true;pick Player C15;pick Player Deeper;InUse false;InUse true;InUse false;");
}

// The goodbye row's text: GoodbyeDialog, or "Goodbye!" when that is empty (the same glyphs as
// writing it out); with GoodbyeChoiceActive false there is no goodbye row.
TEST_F(HudDialogs, GoodbyeRow) {
  ASSERT_EQ(frame(kBubble, true), 1);
  frame({10, 10});
  int empty = dark_vertices();
  set_text(dialog, "GoodbyeDialog", "Goodbye!");
  frame({10, 10});
  EXPECT_EQ(dark_vertices(), empty);
  set_text(dialog, "GoodbyeDialog", "Bye");
  frame({10, 10});
  EXPECT_LT(dark_vertices(), empty);
  EXPECT_GT(dark_vertices(), 0);

  present_slot(dialog, "GoodbyeChoiceActive")->v[0] = 0;
  EXPECT_EQ(frame(row_point(0), true), 0); // no row to click: still open
  EXPECT_EQ(dialog_open(), dialog);
}

// No bubble (nothing white drawn, a click opens nothing) for a Dialog under a Model, behind the
// camera, out of range, or while the character is dead.
TEST_F(HudDialogs, NoBubble) {
  struct Case {
    const char *what;
    void (*arrange)(HudDialogs *t);
  } cases[] = {
      {"parent is a Model", [](HudDialogs *t) { set_parent_raw(engine_state(), t->dialog, t->model); }},
      {"behind the camera", [](HudDialogs *t) { t->head->position[2] = -20; }},
      {"out of range", [](HudDialogs *) { stand(0, 25.5f); }},
      {"character dead", [](HudDialogs *) { g_engine.character.alive = 0; }},
  };
  frame({10, 10});
  ASSERT_GT(white_vertices(), 0) << "the bubble in range";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(this);
    EXPECT_EQ(frame(kBubble, true), 0);
    EXPECT_EQ(white_vertices(), 0);
    EXPECT_EQ(dialog_open(), nullptr);
    // Back as SetUp left it.
    set_parent_raw(engine_state(), dialog, head);
    head->position[2] = 0;
    stand(0, 3);
    g_engine.character.alive = 1;
  }
}

// While a conversation is open, another Dialog's bubble is drawn but a click on it does
// nothing. Purpose and Tone pick the sign and its colour.
TEST_F(HudDialogs, SecondBubbleWhileOpen) {
  Instance *other = present_make("Part", "Other", model);
  for (int k = 0; k < 3; k++) other->position[k] = 0, other->size[k] = 2;
  other->position[2] = 1; // nearer the camera: its bubble is drawn over the same point
  Instance *d2 = present_make("Dialog", "D2", other);
  present_slot(d2, "Tone")->v[0] = 2; // Enemy
  ASSERT_EQ(frame(kBubble, true), 1);
  EXPECT_EQ(dialog_open(), dialog);
  EXPECT_EQ(frame(kBubble, true), 0);
  EXPECT_EQ(dialog_open(), dialog);
  EXPECT_EQ(in_use(d2), 0);
  EXPECT_GT(vertices_of({220, 80, 70, 255}), 0) << "the enemy's sign in red";
}

// Handlers that destroy what the conversation holds and collect: the choice read after
// DialogChoiceSelected, the Dialogs still to be drawn after an InUse handler, the open Dialog.
// Nothing freed is read (the sanitizer build checks) and the conversation ends cleanly.
TEST_F(HudDialogs, DestroyingHandlers) {
  Instance *c = choice(dialog, "C1");
  choice(c, "Below");
  Instance *later = present_make("Part", "Later", model);
  for (int k = 0; k < 3; k++) later->position[k] = 0, later->size[k] = 2;
  present_make("Dialog", "D2", later);
  ASSERT_EQ(script("D:GetPropertyChangedSignal('InUse'):Connect(function() "
                   "  if D.InUse then world.HostsTest.DlgTest.Later:Destroy() collectgarbage() collectgarbage() end end) "
                   "D.DialogChoiceSelected:Connect(function(p, c) log('pick ' .. c.Name) c:Destroy() "
                   "  collectgarbage() collectgarbage() end)"),
            "");
  ASSERT_EQ(frame(kBubble, true), 1);
  EXPECT_TRUE(later->destroyed);
  later = nullptr;
  c = nullptr;
  EXPECT_EQ(frame(row_point(0), true), 1);
  EXPECT_EQ(log(), "pick C1;");
  lua_gc(engine_state(), LUA_GCCOLLECT, 0);
  // The destroyed choice was not taken: the Dialog's own rows are offered (now only goodbye).
  frame({10, 10});
  EXPECT_EQ(dialog_open(), dialog);
  ASSERT_EQ(script("D.Parent:Destroy() collectgarbage() collectgarbage()"), "");
  frame({10, 10});
  EXPECT_EQ(dialog_open(), nullptr);
  lua_gc(engine_state(), LUA_GCCOLLECT, 0);
  frame({10, 10});
}

// The dialog text keeps at most 399 bytes, cut on a character boundary: a 2-byte character
// across byte 399 is left out whole rather than drawn as a broken byte.
TEST_F(HudDialogs, TextCutOnCharacterBoundary) {
  auto prompt_vertices = [&](const std::string &text) {
    dialog_close();
    set_text(dialog, "InitialPrompt", text);
    present_slot(dialog, "GoodbyeChoiceActive")->v[0] = 0; // only the prompt is dark text
    EXPECT_EQ(frame(kBubble, true), 1);
    frame({10, 10});
    return dark_vertices();
  };
  std::string a398(398, 'a');
  int plain = prompt_vertices(a398);
  EXPECT_GT(plain, 0);
  EXPECT_EQ(prompt_vertices(a398 + "\xC3\xA9"), plain); // bytes 399-400: cut before it
  EXPECT_EQ(prompt_vertices(std::string(397, 'a') + "\xC3\xA9"), plain); // fits: 398 glyphs
}

// The open Dialog destroyed and collected between frames (no handler keeps it): the next frame
// closes the conversation without writing to it.
TEST_F(HudDialogs, OpenDialogDestroyedAndCollected) {
  ASSERT_EQ(frame(kBubble, true), 1);
  ASSERT_EQ(run("world.HostsTest.DlgTest.Head:Destroy() collectgarbage() collectgarbage()"), "");
  dialog = head = nullptr;
  frame({10, 10});
  EXPECT_EQ(dialog_open(), nullptr);
}

} // namespace
