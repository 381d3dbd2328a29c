// test_states.cpp - The States tab: the offer of a default machine and what it makes, where a new
// state goes, arrows (two-way pairs side by side, none to a missing state), dragging a box to the
// graph's edge, making a transition by clicking two states, "Set as start", every edit undone by
// one undo, and GraphPosition values that are not ordinary numbers.
#include "anim_host.h"

#include "library/host.h"
#include "writer.h"

#include <cmath>
#include <cstdlib>

namespace {

struct StatesTest : ::testing::Test {
  static void SetUpTestSuite() { AnimHost::start(); }
  static void TearDownTestSuite() { AnimHost::stop(); }
  void SetUp() override {
    AnimHost::reset();
    g_studio.bottomTab = TAB_STATES;
  }
  static std::vector<GfxDrawCall> frame() { return AnimHost::frame(draw_states); }
  static void click(float x, float y) { AnimHost::click(x, y, draw_states); }
  static std::string world() {
    char *w = engine_world_json();
    std::string s = w ? w : "";
    free(w);
    return s;
  }
  // A character (a Model with a Humanoid) under World.
  static Instance *character() {
    Instance *m = ViewHost::make("Model", "Hero", g_engine.workspace);
    ViewHost::make("Humanoid", "Humanoid", m);
    return m;
  }
  static Instance *state(Instance *machine, const char *name, float x, float y) {
    Instance *s = ViewHost::make("AnimationState", name, machine);
    PropSlot *gp = prop_edit(s, prop_id("GraphPosition"));
    gp->v[0] = x, gp->v[1] = y;
    return s;
  }
  static Vector2 graph_pos(const Instance *s) {
    const PropSlot *gp = prop_get(s, prop_id("GraphPosition"));
    return {(float)gp->v[0], (float)gp->v[1]};
  }
  // The screen centre of a state box: the graph area starts at (8, 32), a box at GraphPosition
  // + (8, 0) in it, 150 x 46.
  static Vector2 box_centre(const Instance *s) {
    const Vector2 p = graph_pos(s);
    return {8 + 8 + p.x + 75, 32 + p.y + 23};
  }
  // The header's buttons: "Add state" after the title, "Add transition" and "Set as start" after it.
  static float add_state_x(Instance *machine) {
    char title[160];
    snprintf(title, sizeof title, "%s's states", machine->parent->name);
    return 10 + ui_text_w(title, 15) + 14;
  }
  static StateGraph &graph(Instance *machine) {
    static StateGraph g;
    state_graph(machine, AnimHost::panel, &g);
    return g;
  }
};

// A Humanoid selected: the offer; its button makes the default machine, selected, with three
// boxes and five arrows, the Idle and Walk ones running side by side 7 pixels off the line
// between the boxes' centres; one undo takes it all away.
TEST_F(StatesTest, TheDefaultMachineFromTheOffer) {
  Instance *hero = character();
  select_inst(inst_find_child(hero, "Humanoid"));
  const std::string before = world();
  std::vector<GfxDrawCall> draws = frame();
  const char *note = "Hero has no animation state machine yet.";
  EXPECT_EQ(glyphs(draws, UI_DIM, {10, 8, 600, 24}), inked(note));
  click(100, 48);
  Instance *m = g_sel.sel;
  ASSERT_NE(m, nullptr);
  EXPECT_STREQ(m->class_name, "AnimationStateMachine");
  EXPECT_EQ(m->parent, hero);
  EXPECT_TRUE(AnimHost::host.noted(CON_INFO, "Added a state machine. Give each state an animation (AnimationId) in "
                                             "Properties."));
  StateGraph &g = graph(m);
  ASSERT_EQ(g.n, 3);
  EXPECT_EQ(g.nArrows, 5);
  EXPECT_EQ(g.hasAny, 0);
  const char *order[] = {"ToWalk", "ToJump", "ToIdle", "ToJump", "ToIdle"}; // by source state: Idle, Walk, Jump
  for (int i = 0; i < g.nArrows && i < 5; i++) EXPECT_STREQ(g.arrows[i].transition->name, order[i]) << i;
  // Idle (20, 10) and Walk (320, 10): the centres' line is y = 32 + 10 + 23 = 65.
  EXPECT_FLOAT_EQ(g.arrows[0].a.y, 65 + 7); // Idle -> Walk, to its right-hand side
  EXPECT_FLOAT_EQ(g.arrows[0].b.y, 65 + 7);
  EXPECT_FLOAT_EQ(g.arrows[2].a.y, 65 - 7); // Walk -> Idle
  EXPECT_FLOAT_EQ(g.arrows[0].a.x, 16 + 20 + 150);
  EXPECT_FLOAT_EQ(g.arrows[0].b.x, 16 + 320);
  // Walk -> Jump is one-way: on the line between the centres.
  const Vector2 jump = box_centre(inst_find_child(m, "Jump")), walk = box_centre(inst_find_child(m, "Walk"));
  const StateArrow &wj = g.arrows[3];
  const float cross = (wj.b.x - walk.x) * (jump.y - walk.y) - (wj.b.y - walk.y) * (jump.x - walk.x);
  EXPECT_NEAR(cross, 0, 1e-2);
  frame();
  undo();
  EXPECT_EQ(world(), before);
}

// "Add state" on a machine of five: "State" in the second row, second column (210, 80); the next
// is "State2" at (400, 80). Undone, the world is as before.
TEST_F(StatesTest, AddStatePlacesFourToARow) {
  Instance *m = ViewHost::make("AnimationStateMachine", "AnimationStateMachine", character());
  for (const char *n : {"A", "B", "C", "D", "E"}) state(m, n, 0, 0);
  select_inst(m);
  frame();
  const std::string before = world();
  click(add_state_x(m) + 40, 17);
  ASSERT_NE(g_sel.sel, nullptr);
  EXPECT_STREQ(g_sel.sel->name, "State");
  EXPECT_EQ(graph_pos(g_sel.sel).x, 210);
  EXPECT_EQ(graph_pos(g_sel.sel).y, 80);
  select_inst(m);
  click(add_state_x(m) + 40, 17);
  EXPECT_STREQ(g_sel.sel->name, "State2");
  EXPECT_EQ(graph_pos(g_sel.sel).x, 400);
  undo();
  undo();
  EXPECT_EQ(world(), before);
}

// Arrows only to states that exist (the last of a shared Name), and from "Any state".
TEST_F(StatesTest, ArrowsOnlyToStatesThatExist) {
  Instance *m = ViewHost::make("AnimationStateMachine", "AnimationStateMachine", character());
  Instance *a = state(m, "A", 20, 10);
  state(m, "B", 320, 10);
  Instance *b2 = state(m, "B", 320, 150);
  Instance *t = ViewHost::make("AnimationTransition", "ToNowhere", a);
  prop_set_string(t, prop_slot(t, prop_id("To")), "Nowhere");
  StateGraph &g = graph(m);
  EXPECT_EQ(g.nArrows, 0);
  prop_set_string(t, prop_slot(t, prop_id("To")), "B");
  Instance *any = ViewHost::make("AnimationTransition", "ToA", m);
  prop_set_string(any, prop_slot(any, prop_id("To")), "A");
  graph(m);
  ASSERT_EQ(g.nArrows, 2);
  EXPECT_EQ(g.hasAny, 1);
  // A -> B ends at the second B's box edge; "Any state" stands at the area's top right.
  const Vector2 end = box_edge(g.boxes[2], box_centre(a));
  EXPECT_FLOAT_EQ(g.arrows[0].b.x, end.x);
  EXPECT_FLOAT_EQ(g.arrows[0].b.y, end.y);
  EXPECT_EQ(g.arrows[1].transition, any);
  EXPECT_FLOAT_EQ(g.any.x, 8 + (900 - 16) - 150 - 10);
  (void)b2;
}

// A box dragged past the right edge stops there, on the 10-pixel grid; one undo puts it back.
TEST_F(StatesTest, ADraggedBoxStopsAtTheEdgeOnTheGrid) {
  Instance *m = ViewHost::make("AnimationStateMachine", "AnimationStateMachine", character());
  Instance *s = state(m, "Idle", 20, 10);
  select_inst(m);
  frame();
  const std::string before = world();
  const Vector2 c = box_centre(s);
  AnimHost::drag(c.x, c.y, 2000, c.y + 33, draw_states);
  EXPECT_EQ(g_sel.sel, s);
  // The area is 884 wide: x at most 884 - 150 = 734, to the nearest 10; y 10 + 33 to 40.
  EXPECT_EQ(graph_pos(s).x, 730);
  EXPECT_EQ(graph_pos(s).y, 40);
  EXPECT_EQ(anim_ref_get(&g_states.smDrag), nullptr) << "released";
  undo();
  EXPECT_EQ(world(), before);
}

// "Add transition", then the same state: nothing, still waiting; then Walk: "ToWalk" under Idle,
// selected, reported. "Set as start" sets StartState. Each is one undo step.
TEST_F(StatesTest, TransitionsByClickingTwoStates) {
  Instance *m = ViewHost::make("AnimationStateMachine", "AnimationStateMachine", character());
  Instance *idle = state(m, "Idle", 20, 10), *walk = state(m, "Walk", 320, 10);
  select_inst(idle);
  frame();
  const std::string before = world();
  const float bx = add_state_x(m) + 90;
  click(bx + 50, 17);
  EXPECT_EQ(g_states.smLinking, 1);
  const Vector2 ci = box_centre(idle), cw = box_centre(walk);
  click(ci.x, ci.y);
  EXPECT_EQ(g_states.smLinking, 1);
  EXPECT_EQ(idle->child_count, 0);
  click(cw.x, cw.y);
  EXPECT_EQ(g_states.smLinking, 0);
  ASSERT_EQ(idle->child_count, 1);
  Instance *t = idle->children[0];
  EXPECT_STREQ(t->name, "ToWalk");
  EXPECT_STREQ(P_str(t, prop_id("To")), "Walk");
  EXPECT_EQ(g_sel.sel, t);
  EXPECT_TRUE(AnimHost::host.noted(CON_INFO, "Idle -> Walk. Set its Condition in Properties."));
  // Its label selects it again after another selection.
  select_inst(m);
  StateGraph &g = graph(m);
  ASSERT_EQ(g.nArrows, 1);
  click(g.arrows[0].label.x + 4, g.arrows[0].label.y + 9);
  EXPECT_EQ(g_sel.sel, t);
  // Back to the state that made it, then "Set as start" on Walk.
  while (g_undo.nUndo > 0) undo();
  EXPECT_EQ(world(), before);
  walk = inst_find_child(inst_find_child(inst_find_child(g_engine.workspace, "Hero"), "AnimationStateMachine"), "Walk");
  ASSERT_NE(walk, nullptr);
  select_inst(walk);
  frame();
  click(bx + 118 + 45, 17);
  EXPECT_STREQ(P_str(walk->parent, prop_id("StartState")), "Walk");
  undo();
  EXPECT_EQ(world(), before);
}

// A world undo replaces the tree: the graph's pending transition and drag are dropped, and the
// next click starts nothing from a state of the old tree.
TEST_F(StatesTest, UndoDropsTheLinkAndTheDrag) {
  Instance *m = ViewHost::make("AnimationStateMachine", "AnimationStateMachine", character());
  Instance *idle = state(m, "Idle", 20, 10);
  state(m, "Walk", 320, 10);
  select_inst(idle);
  frame();
  click(add_state_x(m) + 90 + 50, 17);
  ASSERT_EQ(g_states.smLinking, 1);
  anim_ref_set(&g_states.smDrag, idle);
  undo_push();
  undo();
  EXPECT_EQ(g_states.smLinking, 0);
  EXPECT_EQ(anim_ref_get(&g_states.smLinkFrom), nullptr);
  EXPECT_EQ(anim_ref_get(&g_states.smDrag), nullptr);
}

// GraphPosition values from a world are used as pixels only when they are ordinary numbers.
TEST_F(StatesTest, GraphPositionsSaturate) {
  struct Case {
    double v;
    float px;
  } cases[] = {{NAN, 0}, {INFINITY, 0}, {1e30, 100000}, {-1e30, -100000}, {42.5, 42.5f}};
  for (const Case &c : cases) EXPECT_EQ(state_px(c.v), c.px) << c.v;
  Instance *m = ViewHost::make("AnimationStateMachine", "AnimationStateMachine", character());
  state(m, "Far", 1e30f, NAN);
  state(m, "Near", 20, 10);
  Instance *t = ViewHost::make("AnimationTransition", "ToNear", inst_find_child(m, "Far"));
  prop_set_string(t, prop_slot(t, prop_id("To")), "Near");
  select_inst(m);
  frame();
  StateGraph &g = graph(m);
  EXPECT_FLOAT_EQ(g.boxes[0].x, 16 + 100000);
  EXPECT_FLOAT_EQ(g.boxes[0].y, 32);
  ASSERT_EQ(g.nArrows, 1);
  EXPECT_TRUE(std::isfinite(g.arrows[0].a.x) && std::isfinite(g.arrows[0].label.x));
}

TEST_F(StatesTest, BoxEdge) {
  const Rectangle box = {0, 0, 150, 46}; // centre (75, 23)
  struct Case {
    Vector2 to, want;
  } cases[] = {
      {{375, 23}, {150, 23}}, // straight right: the right edge
      {{75, 123}, {75, 46}},  // straight down
      {{175, 123}, {98, 46}}, // diagonal: the bottom is nearer (23 down of 100)
      {{75, 23}, {75, 23}},   // the centre itself
  };
  for (const Case &c : cases) {
    const Vector2 e = box_edge(box, c.to);
    EXPECT_FLOAT_EQ(e.x, c.want.x) << c.to.x << "," << c.to.y;
    EXPECT_FLOAT_EQ(e.y, c.want.y) << c.to.x << "," << c.to.y;
  }
}

} // namespace
