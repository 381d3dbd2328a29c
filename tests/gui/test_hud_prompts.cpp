// test_hud_prompts.cpp - The world interaction prompts in a started engine on the capture
// backend: ClickDetectors found through their Model and hovered, ProximityPrompts chosen by
// reach and sight, their keys, holds and script holds, the events scripts see, the hold ring,
// and handlers that destroy what the prompts hold.
#include "hosts_fixture.h"
#include "hud.h"

#include "api_interface.h"
#include "frontend.h"

#include <cmath>
#include <string>

namespace {

class HudPrompts : public GuiHosts {
protected:
  static void SetUpTestSuite() {
    GuiHosts::SetUpTestSuite();
    gfx_clock_set(100); // frames do not wait
    gui_init();         // installs the prompts' command handler
  }
  void SetUp() override {
    GuiHosts::SetUp();
    hud_reset();
    release_input();
    g_engine.character.alive = 1;
    place_character(0, 0, 0);
    ASSERT_EQ(run("shared.log = {} shared.conns = {}\n"
                  "function shared.watch(inst, tag, events)\n"
                  "  for _, ev in ipairs(events) do\n"
                  "    shared.conns[#shared.conns + 1] = inst[ev]:Connect(function(...)\n"
                  "      local s = tag .. ' ' .. ev\n"
                  "      for i = 1, select('#', ...) do s = s .. ' ' .. tostring((select(i, ...))) end\n"
                  "      table.insert(shared.log, s)\n"
                  "    end)\n"
                  "  end\n"
                  "end"),
              "");
  }
  void TearDown() override {
    // The Prompts service outlives the test: its watchers must not log into the next one.
    EXPECT_EQ(run("for _, c in ipairs(shared.conns) do c:Disconnect() end"), "");
    release_input();
    hud_reset();
    GuiHosts::TearDown();
  }

  static void place_character(float x, float y, float z) {
    float *p = engine_char_pos();
    p[0] = x, p[1] = y, p[2] = z;
  }
  static void release_input() {
    for (int k : {KEY_E, KEY_A, KEY_ENTER})
      gfx_input_key(k, false);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    gfx_input_poll();
    gfx_input_poll();
  }
  // A prompt named name under a new part at (x, y, z) of size s, with its events logged as
  // "<name> <event> <arguments>".
  Instance *prompt_at(const char *name, float x, float y, float z, float s = 2) {
    Instance *p = part(root, x, y, z, s, s, s);
    Instance *pr = make("ProximityPrompt", p, name);
    watch(pr, name, "'PromptShown', 'PromptHidden', 'Triggered', 'TriggerEnded', 'PromptButtonHoldBegan', "
                    "'PromptButtonHoldEnded'");
    return pr;
  }
  // Logs the events (a script list of names) of inst under tag.
  void watch(Instance *inst, const char *tag, const std::string &events) {
    ASSERT_EQ(run("local function find(p, n) for _, c in ipairs(p:GetDescendants()) do if c.Name == n then return c end end end\n"
                  "shared.watch(find(world.HostsTest, '" + std::string(inst->name) + "'), '" + tag + "', {" + events + "})"),
              "");
  }
  static std::string log_is(const std::string &expected) {
    return run("local got = table.concat(shared.log, ',') shared.log = {}\n"
               "assert(got == '" + expected + "', got)");
  }

  // One frame of the prompts: queued input takes effect first.
  int prompts(float dt, int clicked = 0, Vector2 pointer = {0, 0}, int keysBlocked = 0) {
    gfx_input_poll();
    BeginDrawing();
    int r = hud_prompts(camera, dt, keysBlocked, pointer, clicked);
    EndDrawing();
    return r;
  }
  int clicks(Vector3 at, int left = 0, int right = 0, int blocked = 0) {
    Vector3 from = camera.position;
    Ray ray{from, Vector3{at.x - from.x, at.y - from.y, at.z - from.z}};
    return hud_click_detectors(ray, blocked, left, right);
  }
  static void key(int k, bool down) { gfx_input_key(k, down); }

  Camera3D camera{{0, 5, 20}, {0, 0, 0}, {0, 1, 0}, 45, CAMERA_PERSPECTIVE};
};

// ---- ClickDetectors ----

TEST_F(HudPrompts, AClickDetectorIsFoundThroughItsModelHoveredAndClicked) {
  Instance *model = make("Model", nullptr, "Crate");
  part(model, 0, 0, 0, 2, 2, 2);
  part(model, 3, 0, 0, 2, 2, 2);
  Instance *cd = make("ClickDetector", model, "CD");
  watch(cd, "CD", "'MouseHoverEnter', 'MouseHoverLeave', 'MouseClick', 'RightMouseClick'");
  // In front of the crate, a part no ray may stop at: fully transparent, and one that is not
  // queryable; neither hides the crate.
  Instance *glass = part(root, 0, 0, 5, 4, 4, 0.5f);
  glass->transparency = 1;
  Instance *ghost = part(root, 3, 0, 5, 4, 4, 0.5f);
  ghost->can_query = 0;

  EXPECT_EQ(clicks({3, 0, 0}), 0); // the Model's second part
  EXPECT_EQ(gfx_mouse_cursor(), MOUSE_CURSOR_POINTING_HAND);
  EXPECT_EQ(clicks({0, 0, 0}), 0); // the same detector through the other part: no new enter
  EXPECT_EQ(clicks({0, 0, 0}, 1, 1), 1);
  EXPECT_EQ(clicks({3, 0, 0}, 0, 1), 1);
  EXPECT_EQ(log_is("CD MouseHoverEnter Player1,CD MouseClick Player1,CD RightMouseClick Player1"), "");
  EXPECT_EQ(clicks({0, 40, 0}, 1), 0); // the sky
  EXPECT_EQ(gfx_mouse_cursor(), MOUSE_CURSOR_DEFAULT);
  EXPECT_EQ(log_is("CD MouseHoverLeave Player1"), "");

  // Out of reach, dead, or the GUI took the mouse: no hover at all.
  slot(cd, "MaxActivationDistance")->v[0] = 0.5;
  EXPECT_EQ(clicks({0, 0, 0}, 1), 0);
  slot(cd, "MaxActivationDistance")->v[0] = 32;
  g_engine.character.alive = 0;
  EXPECT_EQ(clicks({0, 0, 0}, 1), 0);
  g_engine.character.alive = 1;
  EXPECT_EQ(clicks({0, 0, 0}, 1, 0, 1), 0);
  EXPECT_EQ(gfx_mouse_cursor(), MOUSE_CURSOR_DEFAULT);
  EXPECT_EQ(log_is(""), "");
}

TEST_F(HudPrompts, AHoverHandlerThatDestroysTheDetectorLeavesNothingFreedInUse) {
  Instance *model = make("Model", nullptr, "Crate");
  part(model, 0, 0, 0, 2, 2, 2);
  make("ClickDetector", model, "CD");
  // Nothing of the script's keeps the detector (no watcher on it): the collection frees it
  // unless the prompts hold it.
  ASSERT_EQ(run("world.HostsTest.Crate.CD.MouseHoverEnter:Connect(function()\n"
                "  table.insert(shared.log, 'enter') world.HostsTest.Crate:Destroy() collectgarbage() collectgarbage() end)"),
            "");
  EXPECT_EQ(clicks({0, 0, 0}, 1), 0); // destroyed before the click could reach it
  EXPECT_EQ(clicks({0, 0, 0}, 1), 0);  // the part went with its Model: nothing hit
  EXPECT_EQ(gfx_mouse_cursor(), MOUSE_CURSOR_DEFAULT);
  EXPECT_EQ(log_is("enter"), ""); // a destroyed detector gets no leave
}

// A handler that destroys an instance the click code still points at and collects garbage at
// once (twice: the first collection finalises an unreachable instance, the second frees its
// record). The destroying runs in an inner function so that no register of the handler keeps
// the victim; nothing else of the script's refers to it. The victim is another instance than
// the one whose event runs: the firing keeps that one reachable until its handlers return.
TEST_F(HudPrompts, ALeaveHandlerThatFreesTheNextDetectorLeavesNothingFreedInUse) {
  Instance *first = make("Model", nullptr, "First");
  part(first, 0, 0, 0, 2, 2, 2);
  make("ClickDetector", first, "CD1");
  Instance *second = make("Model", nullptr, "Second");
  part(second, 4, 0, 0, 2, 2, 2);
  make("ClickDetector", second, "CD2");
  ASSERT_EQ(run("local function gone(name) world.HostsTest[name]:Destroy() end\n"
                "world.HostsTest.First.CD1.MouseHoverLeave:Connect(function()\n"
                "  table.insert(shared.log, 'leave') gone('Second') collectgarbage('collect') collectgarbage('collect') end)\n"
                "world.HostsTest.Second.CD2.MouseHoverEnter:Connect(function() table.insert(shared.log, 'enter2') end)"),
            "");
  EXPECT_EQ(clicks({0, 0, 0}), 0);
  // Moving onto the second detector first lets go of the first, whose leave handler frees the
  // second before it is hovered: it gets no enter and no click.
  EXPECT_EQ(clicks({4, 0, 0}, 1), 0);
  EXPECT_EQ(clicks({4, 0, 0}, 1), 0); // the part went with its Model: nothing hit
  EXPECT_EQ(gfx_mouse_cursor(), MOUSE_CURSOR_DEFAULT);
  EXPECT_EQ(log_is("leave"), "");
}

// ---- ProximityPrompts: choosing, showing, hiding ----

TEST_F(HudPrompts, TheNearestPromptIsShownWithANilInputTypeAndHiddenWhenItLeavesReach) {
  prompt_at("Far", 0, 0, -8);
  Instance *a = prompt_at("A", 0, 0, -5);
  prompt_at("B", 5, 0, 0); // as near as A, found after it
  ASSERT_EQ(run("local s = game:GetService('Prompts')\n"
                "shared.watch(s, 'S', {'PromptShown', 'PromptHidden'})"),
            "");
  EXPECT_EQ(prompts(0.016f), 0);
  EXPECT_EQ(log_is("A PromptShown nil,S PromptShown A nil"), "");
  EXPECT_EQ(prompts(0.016f), 0);
  EXPECT_EQ(log_is(""), ""); // shown once
  slot(a, "Enabled")->v[0] = 0;
  EXPECT_EQ(prompts(0.016f), 0);
  EXPECT_EQ(log_is("A PromptHidden,S PromptHidden A,B PromptShown nil,S PromptShown B nil"), "");
  place_character(0, 0, 30); // out of every prompt's reach
  EXPECT_EQ(prompts(0.016f), 0);
  EXPECT_EQ(log_is("B PromptHidden,S PromptHidden B"), "");
}

TEST_F(HudPrompts, LineOfSightIsBlockedByWallsButNotByThePromptsOwnParent) {
  // The character's eyes at (0, 1.5, 0), the prompt's part at (0, 0, -8): the sight line runs
  // about 8.1 studs and a wall at z = -4 crosses it; a 4-stud parent would stop it 6 studs out.
  struct Row {
    const char *what;
    int wall;         // 0 none, 1 a wall of its own, 2 the wall inside the prompt's part
    int sight;        // RequiresLineOfSight
    float wallAlpha;  // the wall's Transparency
    int wallCollides; // its CanCollide
    bool shown;
  } rows[] = {
      {"no wall, big parent", 0, 1, 0, 1, true},
      {"wall", 1, 1, 0, 1, false},
      {"wall, sight not required", 1, 0, 0, 1, true},
      {"wall inside the prompt's part", 2, 1, 0, 1, true},
      {"wall at 0.95 transparency", 1, 1, 0.95f, 1, true},
      {"wall that does not collide", 1, 1, 0, 0, true},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    hud_reset();
    Instance *holder = make("Folder", nullptr, "Row");
    Instance *owner = part(holder, 0, 0, -8, 4, 4, 4);
    Instance *pr = make("ProximityPrompt", owner, "P");
    slot(pr, "RequiresLineOfSight")->v[0] = r.sight;
    if (r.wall) {
      Instance *w = part(r.wall == 2 ? owner : holder, 0, 1, -4, 10, 10, 1);
      w->transparency = r.wallAlpha;
      w->can_collide = r.wallCollides;
    }
    ASSERT_EQ(run("shared.watch(world.HostsTest.Row:FindFirstChild('P', true), 'P', {'PromptShown'})"), "");
    prompts(0.016f);
    EXPECT_EQ(log_is(r.shown ? "P PromptShown nil" : ""), "");
    inst_destroy(engine_state(), holder);
  }
}

TEST_F(HudPrompts, AShownHandlerThatDestroysThePromptLeavesNothingFreedInUse) {
  make("ProximityPrompt", part(root, 0, 0, -3, 2, 2, 2), "A"); // not watched: nothing else keeps it
  prompt_at("B", 0, 0, -6);
  ASSERT_EQ(run("world.HostsTest:FindFirstChild('A', true).PromptShown:Connect(function()\n"
                "  table.insert(shared.log, 'A PromptShown')\n"
                "  world.HostsTest:FindFirstChild('A', true).Parent:Destroy() collectgarbage() collectgarbage() end)"),
            "");
  key(KEY_E, true);
  EXPECT_EQ(prompts(0.016f), 0); // shown, then gone before its key is read
  EXPECT_EQ(prompts(0.016f), 0); // A's entry is dropped without events; B is shown
  key(KEY_E, false);
  prompts(0.016f);
  EXPECT_EQ(log_is("A PromptShown,B PromptShown nil"), "");
}

// The first prompt's hidden handler destroys the second, which becomes the nearest in the same
// frame, and collects garbage twice (as above): the prompt code still points at the second.
TEST_F(HudPrompts, AHiddenHandlerThatDestroysThePromptLeavesNothingFreedInUse) {
  Instance *a = prompt_at("A", 0, 0, -3);
  Instance *holder = part(root, -5, 0, -5, 2, 2, 2); // nearer than C, and in sight
  snprintf(holder->name, sizeof holder->name, "Holder");
  make("ProximityPrompt", holder, "B"); // not watched: nothing else keeps it
  prompt_at("C", 5, 0, -6); // beside A, in its sight
  ASSERT_EQ(run("local function gone() world.HostsTest.Holder:Destroy() end\n"
                "world.HostsTest:FindFirstChild('A', true).PromptHidden:Connect(function()\n"
                "  gone() collectgarbage('collect') collectgarbage('collect') end)"),
            "");
  prompts(0.016f);
  EXPECT_EQ(log_is("A PromptShown nil"), "");
  slot(a, "Enabled")->v[0] = 0;
  EXPECT_EQ(prompts(0.016f), 0); // A hidden; B chosen, then gone before it is shown or read
  prompts(0.016f);               // B's entry is dropped without events; C is shown
  EXPECT_EQ(log_is("A PromptHidden,C PromptShown nil"), "");
}

// ---- Keys and holds ----

TEST_F(HudPrompts, HoldsFireTheirEventsByHoldDuration) {
  struct Row {
    const char *what;
    double holdDuration;
    int heldFrames; // frames of 0.25 s with the key down after the press
    const char *events;
  } rows[] = {
      {"a press without hold", 0, 0, "P Triggered Player1,P TriggerEnded Player1"},
      {"released at 0.5 s of 1", 1, 2,
       "P PromptButtonHoldBegan Player1,P PromptButtonHoldEnded Player1,P TriggerEnded Player1"},
      {"held the full second", 1, 4,
       "P PromptButtonHoldBegan Player1,P Triggered Player1,P TriggerEnded Player1"},
      {"held past the second", 1, 6,
       "P PromptButtonHoldBegan Player1,P Triggered Player1,P TriggerEnded Player1"},
  };
  Instance *pr = prompt_at("P", 0, 0, -5);
  prompts(0.016f);
  ASSERT_EQ(log_is("P PromptShown nil"), "");
  for (const Row &r : rows) {
    SCOPED_TRACE(r.what);
    slot(pr, "HoldDuration")->v[0] = r.holdDuration;
    key(KEY_E, true);
    EXPECT_EQ(prompts(0.25f), 1);
    for (int i = 0; i < r.heldFrames; i++) EXPECT_EQ(prompts(0.25f), 0);
    key(KEY_E, false);
    EXPECT_EQ(prompts(0.25f), 0);
    EXPECT_EQ(log_is(r.events), "");
  }
}

TEST_F(HudPrompts, ThePromptsServiceHearsTheTriggerAndHoldEventsWithThePlayer) {
  Instance *pr = prompt_at("P", 0, 0, -5);
  slot(pr, "HoldDuration")->v[0] = 0.5;
  ASSERT_EQ(run("shared.watch(game:GetService('Prompts'), 'S', {'PromptTriggered', 'PromptTriggerEnded', "
                "'PromptButtonHoldBegan', 'PromptButtonHoldEnded'})"),
            "");
  prompts(0.016f);
  ASSERT_EQ(log_is("P PromptShown nil"), "");
  key(KEY_E, true);
  prompts(0.25f);
  prompts(0.25f);
  prompts(0.25f);
  key(KEY_E, false);
  prompts(0.25f);
  EXPECT_EQ(log_is("P PromptButtonHoldBegan Player1,S PromptButtonHoldBegan P Player1,P Triggered Player1,"
                   "S PromptTriggered P Player1,P TriggerEnded Player1,S PromptTriggerEnded P Player1"),
            "");
}

TEST_F(HudPrompts, LeavingReachWhileHoldingEndsTheHoldWithoutTriggerEnded) {
  Instance *pr = prompt_at("P", 0, 0, -5);
  slot(pr, "HoldDuration")->v[0] = 1;
  prompts(0.016f);
  key(KEY_E, true);
  prompts(0.25f);
  prompts(0.25f);
  place_character(0, 0, 40);
  prompts(0.25f);
  key(KEY_E, false);
  prompts(0.25f);
  EXPECT_EQ(log_is("P PromptShown nil,P PromptButtonHoldBegan Player1,P PromptButtonHoldEnded Player1,P PromptHidden"),
            "");
}

TEST_F(HudPrompts, KeyboardKeyCodesMapToTheWindowKeys) {
  // KeyCode values as scripts give them and the window layer's keys they are read as.
  const int table[][2] = {{97, KEY_A},     {122, KEY_Z},          {48, KEY_ZERO},          {57, KEY_NINE},
                          {13, KEY_ENTER}, {32, KEY_SPACE},       {9, KEY_TAB},            {273, KEY_UP},
                          {274, KEY_DOWN}, {275, KEY_RIGHT},      {276, KEY_LEFT},         {304, KEY_LEFT_SHIFT},
                          {306, KEY_LEFT_CONTROL},                {308, KEY_LEFT_ALT}};
  Instance *pr = prompt_at("P", 0, 0, -5);
  prompts(0.016f);
  ASSERT_EQ(log_is("P PromptShown nil"), "");
  for (const auto &row : table) {
    SCOPED_TRACE(row[0]);
    slot(pr, "KeyboardKeyCode")->v[0] = row[0];
    key(row[1], true);
    EXPECT_EQ(prompts(0.016f), 1);
    key(row[1], false);
    EXPECT_EQ(prompts(0.016f), 0);
    EXPECT_EQ(log_is("P Triggered Player1,P TriggerEnded Player1"), "");
  }
  // A code without a key (Escape) reads no key; keys going elsewhere read none either.
  slot(pr, "KeyboardKeyCode")->v[0] = 27;
  key(KEY_ESCAPE, true);
  EXPECT_EQ(prompts(0.016f), 0);
  key(KEY_ESCAPE, false);
  prompts(0.016f);
  slot(pr, "KeyboardKeyCode")->v[0] = 97;
  key(KEY_A, true);
  EXPECT_EQ(prompts(0.016f, 0, {0, 0}, 1), 0);
  key(KEY_A, false);
  prompts(0.016f, 0, {0, 0}, 1);
  EXPECT_EQ(log_is(""), "");
}

TEST_F(HudPrompts, AClickOnTheBoxActivatesAClickablePrompt) {
  Instance *pr = prompt_at("P", 0, 0, -5);
  prompts(0.016f);
  ASSERT_EQ(log_is("P PromptShown nil"), "");
  Vector2 at = GetWorldToScreen(Vector3{0, 0, -5}, camera);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
  EXPECT_EQ(prompts(0.016f, 1, {at.x, at.y}), 1);
  gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
  EXPECT_EQ(prompts(0.016f), 0);
  EXPECT_EQ(prompts(0.016f, 1, {at.x + 300, at.y}), 0); // outside the box
  slot(pr, "ClickablePrompt")->v[0] = 0;
  EXPECT_EQ(prompts(0.016f, 1, {at.x, at.y}), 0);
  EXPECT_EQ(log_is("P Triggered Player1,P TriggerEnded Player1"), "");
}

TEST_F(HudPrompts, ScriptsBeginAndEndHoldsThroughPromptCommands) {
  Instance *pr = prompt_at("P", 0, 0, -5);
  ASSERT_EQ(run("shared.watch(game:GetService('Prompts'), 'S', {'PromptTriggered', 'PromptButtonHoldBegan'})"), "");
  auto command = [&](const char *method) {
    ASSERT_EQ(run(std::string("world.HostsTest:FindFirstChild('P', true):") + method + "()"), "");
    frontend_commands();
    engine_cmds_done(); // as the engine's next step would
  };
  command("InputHoldBegin");
  command("InputHoldEnd");
  command("InputHoldEnd"); // not holding: nothing
  EXPECT_EQ(log_is("P Triggered Player1,S PromptTriggered P Player1,P TriggerEnded Player1"), "");
  slot(pr, "HoldDuration")->v[0] = 1;
  command("InputHoldBegin");
  EXPECT_EQ(log_is("P PromptButtonHoldBegan Player1"), "");
  // Shown without its key down, the prompt's next frame ends the script's hold.
  prompts(0.25f);
  EXPECT_EQ(log_is("P PromptShown nil,P PromptButtonHoldEnded Player1,P TriggerEnded Player1"), "");
}

// ---- Drawing ----

TEST_F(HudPrompts, TheHoldRingSweepsClockwiseFromTheTopAsTheHoldGrows) {
  Instance *pr = prompt_at("P", 0, 0, -5);
  slot(pr, "HoldDuration")->v[0] = 1;
  // Without texts the box is 92 pixels wide: its key square's centre stands 16 pixels left of
  // the prompt's screen point, at the same height (box top 28 above, square centre 28 below it).
  ASSERT_EQ(run("world.HostsTest:FindFirstChild('P', true).ActionText = ''"), "");
  prompts(0.016f);
  key(KEY_E, true);
  prompts(0.25f); // the press: hold 0
  prompts(0.25f); // drawn at 0, then held 0.25 s
  gfx_capture_begin(true);
  prompts(0.25f); // drawn a quarter of the way round
  gfx_capture_end();
  const Vector2 at = GetWorldToScreen(Vector3{0, 0, -5}, camera);
  const float cx = at.x - 16, cy = at.y;
  auto is_gold = [](Color c) { return c.r == 255 && c.g == 214 && c.b == 110 && c.a == 255; };
  int gold = 0;
  float maxX = -1e9f, minY = 1e9f;
  for (const GfxDrawCall &d : gfx_capture().draws)
    for (size_t i = 0; i < d.colors.size(); i++) {
      if (!is_gold(d.colors[i])) continue;
      gold++;
      const float x = d.positions[i].x - cx, y = d.positions[i].y - cy;
      const float r = std::sqrt(x * x + y * y);
      EXPECT_GE(r, 22 - 0.01f);
      EXPECT_LE(r, 26 + 0.01f);
      EXPECT_GE(x, -0.01f); // from the top clockwise to the right, no further
      EXPECT_LE(y, 0.01f);
      maxX = std::fmax(maxX, x), minY = std::fmin(minY, y);
    }
  EXPECT_EQ(gold, 32 * 4); // 32 segments, one quad each
  EXPECT_NEAR(maxX, 26, 0.01f);
  EXPECT_NEAR(minY, -26, 0.01f);
  key(KEY_E, false);
  prompts(0.25f);
  gfx_capture_begin(true);
  prompts(0.016f);
  gfx_capture_end();
  for (const GfxDrawCall &d : gfx_capture().draws)
    for (const Color &c : d.colors) EXPECT_FALSE(is_gold(c)); // no ring once the hold ended
}

} // namespace
