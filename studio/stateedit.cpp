// stateedit.cpp - The States tab: a character's animation state machine drawn and edited as a
// graph of state boxes and transition arrows. The machine is ordinary instances of the game
// tree, so every edit is one world undo step and is saved with the world.
#include "anim.h"

#include "studio.h"
#include "view.h"

#include "bridge.h"
#include "console.h"
#include "instance.h"
#include "props.h"
#include "state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Draws the machine above the selection and edits it in place. state_graph lists the machine's
// children as boxes and arrows afresh each frame, so no second copy of the machine is kept: edits
// go to the instances and show at the next rebuild. Between frames g_states keeps only what is
// under way, the state a new transition starts from and the box being dragged. Header buttons,
// arrow labels and boxes share one press through g_studio.mouseTaken, in that order.
StateEditor g_states;

namespace {

constexpr float BOX_W = 150, BOX_H = 46;
constexpr Color HEAD_BLUE = {48, 140, 230, 255};
constexpr Color GRAPH_FILL = {30, 30, 34, 255};
constexpr Color ARROW_GREY = {150, 150, 160, 255};
constexpr Color LABEL_TEXT = {210, 210, 215, 255};
constexpr Color LABEL_SELECTED = {12, 80, 132, 255};
constexpr Color LABEL_FILL = {44, 44, 50, 255};
constexpr Color BOX_SELECTED = {52, 74, 104, 255};
constexpr Color BOX_FILL = {52, 52, 58, 255};
constexpr Color START_GREEN = {90, 190, 90, 255};
constexpr Color BOX_BORDER = {24, 24, 26, 255};
constexpr Color NO_ANIM = {220, 150, 90, 255};

bool is_class(const Instance *p, const char *cls) { return p && !p->destroyed && strcmp(p->class_name, cls) == 0; }

// An absent string reads as "", so the result can go straight to strcmp, strrchr and the text
// calls.
const char *str_prop(const Instance *p, const char *key) {
  const char *s = P_str(p, prop_id(key));
  return s ? s : "";
}

// Takes no undo step of its own: callers push the snapshot before the first change. Without a slot
// for the key nothing is written.
void set_str(Instance *p, const char *key, const char *text) {
  const int slot = prop_slot(p, prop_intern(key));
  if (slot >= 0) prop_set_string(p, slot, text);
}

// The box's place as GraphPosition gives it, in pixels from the graph area's origin.
Vector2 graph_pos(const Instance *state) {
  // state_px turns a stored nan or infinity into 0 and bounds the rest, so the box arithmetic
  // stays finite.
  const PropSlot *s = prop_get(state, prop_id("GraphPosition"));
  return s ? Vector2{state_px(s->v[0]), state_px(s->v[1])} : Vector2{0, 0};
}

// A drag calls this every frame, so the undo snapshot belongs to the caller.
void set_graph_pos(Instance *state, float x, float y) {
  PropSlot *s = prop_edit(state, prop_intern("GraphPosition"));
  if (s) s->v[0] = x, s->v[1] = y;
}

Instance *new_transition(Instance *from, const char *to, const char *condition) {
  char name[120];
  // A long target name is cut here to fit 119 bytes. That does not affect the arrow, which is
  // matched by the To property, set from the uncut text.
  snprintf(name, sizeof name, "To%s", to);
  Instance *t = new_in("AnimationTransition", from, name);
  if (!t) return nullptr;
  set_str(t, "To", to);
  set_str(t, "Condition", condition);
  return t;
}

// The machine the selection leads to: the first AnimationStateMachine from it up.
Instance *find_machine() {
  // A selected transition climbs through its state to the machine, so the graph stays shown while
  // its boxes and arrows are being selected.
  for (Instance *p = g_sel.sel; p; p = p->parent)
    if (is_class(p, "AnimationStateMachine")) return p;
  return nullptr;
}

Vector2 centre(Rectangle r) { return {r.x + r.width / 2, r.y + r.height / 2}; }

// The last state of that Name, -1 for none.
int state_named(const StateGraph &g, const char *name) {
  for (int i = g.n - 1; i >= 0; i--)
    if (strcmp(g.states[i]->name, name) == 0) return i;
  return -1;
}

bool has_transition_to(const Instance *from, const char *to) {
  for (int i = 0; i < from->child_count; i++) {
    const Instance *c = from->children[i];
    if (is_class(c, "AnimationTransition") && strcmp(str_prop(c, "To"), to) == 0) return true;
  }
  return false;
}

// The arrows of one source box's transitions.
void add_arrows(StateGraph *g, const Instance *src, Rectangle srcBox) {
  for (int i = 0; i < src->child_count && g->nArrows < STATE_ARROWS_MAX; i++) {
    Instance *t = src->children[i];
    if (!is_class(t, "AnimationTransition")) continue;
    const int to = state_named(*g, str_prop(t, "To"));
    // A To that names no listed state gives no arrow; the transition itself stays in the tree.
    if (to < 0) continue;
    const Rectangle dstBox = g->boxes[to];
    Vector2 a = box_edge(srcBox, centre(dstBox)), b = box_edge(dstBox, centre(srcBox));
    float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
    // Written as a negation so that a nan length is skipped too. A transition to its own state has
    // both ends at the box's centre, length 0, and is left out here as well. draw_arrow divides by
    // this length and relies on the test.
    if (!(len >= 0.001f)) continue;
    dx /= len, dy /= len;
    // The direction turned a quarter. An arrow running right (1, 0) gets the side (0, 1), down on
    // screen; its return arrow (-1, 0) gets (0, -1), up, so a pair ends up 14 pixels apart.
    const Vector2 side = {-dy, dx};
    // Only a state can be half of a pair. The machine's own transitions start at the "Any state"
    // box, which no arrow can lead back to.
    if (is_class(src, "AnimationState") && has_transition_to(g->states[to], src->name)) {
      // Both directions: each runs 7 pixels to its own side.
      a.x += side.x * 7, a.y += side.y * 7, b.x += side.x * 7, b.y += side.y * 7;
    }
    // The extra 8 pixels are the 4-pixel margins draw_arrow leaves on both sides of the text.
    const float w = ui_text_w(str_prop(t, "Condition"), 11) + 8;
    const Vector2 mid = {(a.x + b.x) / 2 + side.x * 10, (a.y + b.y) / 2 + side.y * 10};
    g->arrows[g->nArrows++] = {t, a, b, {mid.x - w / 2, mid.y - 9, w, 18}};
  }
}

void draw_arrow(const StateArrow &ar, bool *label_taken, Rectangle area) {
  const bool selected = g_sel.sel == ar.transition;
  const Color c = selected ? HEAD_BLUE : ARROW_GREY;
  DrawLineEx(ar.a, ar.b, 2, c);
  const float dx = ar.b.x - ar.a.x, dy = ar.b.y - ar.a.y, len = std::sqrt(dx * dx + dy * dy);
  const Vector2 d = {dx / len, dy / len}, side = {-d.y, d.x};
  const Vector2 base = {ar.b.x - d.x * 11, ar.b.y - d.y * 11};
  const Vector2 l = {base.x + side.x * 5, base.y + side.y * 5}, r = {base.x - side.x * 5, base.y - side.y * 5};
  // DrawTriangle expects its corners counter-clockwise; giving both orders shows the head without
  // depending on which one that is.
  DrawTriangle(ar.b, l, r, c);
  DrawTriangle(ar.b, r, l, c);
  DrawRectangleRec(ar.label, selected ? LABEL_SELECTED : LABEL_FILL);
  ui_text(str_prop(ar.transition, "Condition"), ar.label.x + 4, ar.label.y + 3, 11, LABEL_TEXT);
  // The scissor clips drawing only, so the test against area keeps a label outside the graph from
  // taking presses. Labels are tested while the arrows are drawn, before any box, so a label under
  // a box still wins the press.
  if (!*label_taken && !g_studio.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && hovered(ar.label) &&
      hovered(area)) {
    *label_taken = true;
    g_studio.mouseTaken = 1;
    select_inst(ar.transition);
  }
}

void draw_box(const StateGraph &g, int i) {
  const Instance *s = g.states[i];
  const Rectangle b = g.boxes[i];
  // StartState holds a Name, so the start box is found by comparing names, not instances.
  const bool selected = g_sel.sel == s, start = strcmp(s->name, g.start) == 0;
  DrawRectangleRec(b, selected ? BOX_SELECTED : BOX_FILL);
  DrawRectangleLinesEx(b, selected ? 2 : 1, start ? START_GREEN : BOX_BORDER);
  ui_text(s->name, b.x + 10, b.y + 6, 14, UI_TEXT);
  const char *id = str_prop(s, "AnimationId");
  // Only the part after the last slash is shown: "anims/walk.anim" becomes "walk.anim".
  const char *file = strrchr(id, '/');
  file = file ? file + 1 : id;
  if (id[0]) ui_text(file, b.x + 10, b.y + 26, 11, UI_DIM);
  else ui_text("(no animation)", b.x + 10, b.y + 26, 11, NO_ANIM);
  if (start) ui_text("start", b.x + b.width - 10 - ui_text_w("start", 11), b.y + 4, 11, START_GREEN);
}

// A press on a state box: makes the waited-for transition, or selects the box and drags it.
void press_box(const StateGraph &g, int i) {
  Instance *s = g.states[i];
  Instance *from = anim_ref_get(&g_states.smLinkFrom);
  g_studio.mouseTaken = 1;
  // A press on the source state itself makes no transition: it falls through to selecting and
  // dragging that box, and the linking stays on.
  if (g_states.smLinking && from && from != s && !from->destroyed) {
    undo_push();
    Instance *t = new_transition(from, s->name, "moving");
    if (t) {
      select_inst(t);
      char msg[260];
      snprintf(msg, sizeof msg, "%s -> %s. Set its Condition in Properties.", from->name, s->name);
      con_add(CON_INFO, msg);
    }
    // Linking ends after one target, even when the transition could not be created.
    g_states.smLinking = 0;
    anim_ref_set(&g_states.smLinkFrom, nullptr);
    return;
  }
  select_inst(s);
  // This one snapshot covers the whole drag; pushing it in drag_box would add an undo step every
  // frame.
  undo_push();
  anim_ref_set(&g_states.smDrag, s);
  const Vector2 m = GetMousePosition(), gp = graph_pos(s);
  g_states.smDragOff = {m.x - (g.area.x + gp.x), m.y - (g.area.y + gp.y)};
}

void drag_box(const StateGraph &g) {
  Instance *s = anim_ref_get(&g_states.smDrag);
  if (!s) return;
  // A drag lasts over many frames, in which the state may be deleted, so destroyed is tested
  // before each move.
  if (!IsMouseButtonDown(MOUSE_BUTTON_LEFT) || s->destroyed) {
    anim_ref_set(&g_states.smDrag, nullptr);
    return;
  }
  const Vector2 m = GetMousePosition();
  // The offset from the press is taken off again. With the area at x 8 and a box at GraphPosition
  // 20, a press at 50 stores 22; moving the mouse to 84 gives 84 - 22 - 8 = 54, which the 10-pixel
  // grid below makes 50.
  float x = m.x - g_states.smDragOff.x - g.area.x, y = m.y - g_states.smDragOff.y - g.area.y;
  // An area narrower than a box would give a negative upper bound, and std::clamp needs its bounds
  // in order; hence the inner max.
  x = std::clamp(x, 0.0f, std::max(0.0f, g.area.width - BOX_W));
  y = std::clamp(y, 0.0f, std::max(0.0f, g.area.height - BOX_H));
  set_graph_pos(s, std::round(x / 10) * 10, std::round(y / 10) * 10);
}

void add_state(Instance *machine, int n) {
  char name[16] = "State";
  // Transitions find their target by Name, so a new state looks for an unused one. name holds the
  // next candidate: with State and State2 taken, the loop stops at State3.
  for (int k = 2; k <= 99; k++) {
    bool used = false;
    for (int i = 0; i < machine->child_count; i++)
      used = used || (is_class(machine->children[i], "AnimationState") && strcmp(machine->children[i]->name, name) == 0);
    if (!used) break;
    snprintf(name, sizeof name, "State%d", k);
  }
  undo_push();
  Instance *s = new_in("AnimationState", machine, name);
  if (!s) return;
  // Four boxes to a row, n being the number of states before this one. The sixth (n = 5) goes to
  // column 1, row 1: (210, 80).
  set_graph_pos(s, (float)((n % 4) * 190 + 20), (float)((n / 4) * 70 + 10));
  select_inst(s);
}

// The header row: title, buttons and the hint that fits.
void draw_header(Rectangle r, Instance *machine, int n) {
  const float y = r.y + 6;
  char title[160];
  if (machine->parent) snprintf(title, sizeof title, "%s's states", machine->parent->name);
  else snprintf(title, sizeof title, "States");
  ui_text(title, r.x + 10, y + 3, 15, HEAD_BLUE);
  float x = r.x + 10 + ui_text_w(title, 15) + 14;
  if (small_button({x, y, 84, 22}, "Add state")) add_state(machine, n);
  x += 90;
  // Read after the Add state button, which selects the new state, so that state's buttons already
  // show in the same frame.
  Instance *sel = g_sel.sel;
  // The graph lists only the machine's direct children, so a state nested deeper gets no buttons.
  if (is_class(sel, "AnimationState") && sel->parent == machine) {
    const char *label = g_states.smLinking ? "Click a state..." : "Add transition";
    if (small_button({x, y, 112, 22}, label)) {
      // A second press on the button calls the waiting transition off.
      g_states.smLinking = !g_states.smLinking;
      anim_ref_set(&g_states.smLinkFrom, g_states.smLinking ? sel : nullptr);
    }
    x += 118;
    if (small_button({x, y, 90, 22}, "Set as start")) {
      undo_push();
      set_str(machine, "StartState", sel->name);
    }
    x += 96;
  } else {
    // Selecting anything but a state of this machine drops the waiting transition.
    g_states.smLinking = 0;
    anim_ref_set(&g_states.smLinkFrom, nullptr);
  }
  static const char *const hints[3] = {
      "Conditions: moving, stopped, fast, in air, on ground, jumping, falling, dead, finished, a parameter, with and / "
      "or / not",
      "Conditions: moving, stopped, in air, on ground, finished, a parameter... (and / or / not)",
      "moving, stopped, in air, finished...",
  };
  const float room = r.x + r.width - 10 - x;
  // The hints run from longest to shortest and the first that fits is drawn; a very narrow panel
  // shows none.
  for (const char *h : hints)
    if (ui_text_w(h, 11) <= room) {
      ui_text(h, x, y + 6, 11, UI_DIM);
      break;
    }
}

void draw_graph(Rectangle r, Instance *machine) {
  static StateGraph g; // large: kept out of the stack
  state_graph(machine, r, &g);
  // The boxes in g are already placed, so a move made here shows from the next frame on.
  drag_box(g);
  DrawRectangleRec(g.area, GRAPH_FILL);
  ui_begin_scissor(g.area);
  bool label_taken = false;
  for (int i = 0; i < g.nArrows; i++) draw_arrow(g.arrows[i], &label_taken, g.area);
  // This box stands for the machine itself. It is not among g.boxes, so the press loop below never
  // finds it.
  if (g.hasAny) {
    DrawRectangleRec(g.any, BOX_FILL);
    DrawRectangleLinesEx(g.any, 1, BOX_BORDER);
    ui_text("Any state", g.any.x + 10, g.any.y + 8, 14, UI_DIM);
  }
  for (int i = 0; i < g.n; i++) draw_box(g, i);
  EndScissorMode();
  // The topmost box (drawn last) takes the press.
  if (!g_studio.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && hovered(g.area))
    for (int i = g.n - 1; i >= 0; i--)
      if (hovered(g.boxes[i])) {
        press_box(g, i);
        break;
      }
}

} // namespace

void state_graph(Instance *machine, Rectangle r, StateGraph *g) {
  // The top 32 pixels are left to draw_header, whose buttons end at 28. A tiny panel still gives
  // an area of at least 1 x 1.
  g->area = {r.x + 8, r.y + 32, std::max(r.width - 16, 1.0f), std::max(r.height - 40, 1.0f)};
  g->start = str_prop(machine, "StartState");
  g->n = g->nArrows = 0;
  g->hasAny = 0;
  for (int i = 0; i < machine->child_count; i++) {
    Instance *c = machine->children[i];
    // Must stand before the continue below, which passes over transitions.
    g->hasAny = g->hasAny || is_class(c, "AnimationTransition");
    // States past STATE_BOXES_MAX get no box, and state_named does not find them, so arrows to
    // them are left out too.
    if (!is_class(c, "AnimationState") || g->n >= STATE_BOXES_MAX) continue;
    const Vector2 p = graph_pos(c);
    g->boxes[g->n] = {g->area.x + p.x + 8, g->area.y + p.y, BOX_W, BOX_H};
    g->states[g->n++] = c;
  }
  g->any = {g->area.x + g->area.width - BOX_W - 10, g->area.y + 10, BOX_W, 30};
  // Arrows lie under the boxes: they are listed, and drawn, first.
  for (int i = 0; i < g->n; i++) add_arrows(g, g->states[i], g->boxes[i]);
  // Listed last, so these arrows are the first to be left out once STATE_ARROWS_MAX is reached.
  if (g->hasAny) add_arrows(g, machine, g->any);
}

float state_px(double v) {
  // std::clamp would pass a nan through. The clamp itself runs in double because casting a value
  // outside float's range is undefined.
  if (!std::isfinite(v)) return 0;
  return (float)std::clamp(v, -100000.0, 100000.0);
}

// Scales the line from the centre to point until it meets the nearer side. For a 150 x 46 box and
// a point 100 right and 50 down of its centre, the factors are 75 / 100 = 0.75 and 23 / 50 = 0.46;
// the smaller one wins and gives 46 right, 23 down.
Vector2 box_edge(Rectangle box, Vector2 point) {
  const Vector2 c = centre(box);
  const float dx = point.x - c.x, dy = point.y - c.y;
  if (std::fabs(dx) < 0.001f && std::fabs(dy) < 0.001f) return c;
  float s = 1e30f;
  // An axis with almost no distance is skipped to avoid dividing by zero. The return above makes
  // sure at least one axis counts.
  if (std::fabs(dx) >= 0.001f) s = std::min(s, box.width / 2 / std::fabs(dx));
  if (std::fabs(dy) >= 0.001f) s = std::min(s, box.height / 2 / std::fabs(dy));
  return {c.x + dx * s, c.y + dy * s};
}

Instance *new_in(const char *cls, Instance *parent, const char *name) {
  Instance *p = studio_new(cls, parent, name);
  if (p) expand_add(parent);
  return p;
}

Instance *add_state_machine(Instance *character) {
  if (!character || character->destroyed) return nullptr;
  // Pushed once, before the first object, so a single undo removes the machine with all its states
  // and transitions.
  undo_push();
  Instance *m = new_in("AnimationStateMachine", character, "AnimationStateMachine");
  if (!m) return nullptr;
  Instance *idle = new_in("AnimationState", m, "Idle");
  Instance *walk = new_in("AnimationState", m, "Walk");
  Instance *jump = new_in("AnimationState", m, "Jump");
  // Positions and transitions are set only when all three states exist.
  if (idle && walk && jump) {
    set_graph_pos(idle, 20, 10);
    set_graph_pos(walk, 320, 10);
    // Idle and Walk together span x 20 to 470; Jump, 150 wide, is centred below them at 245.
    set_graph_pos(jump, 170, 80);
    new_transition(idle, "Walk", "moving");
    new_transition(walk, "Idle", "stopped");
    new_transition(idle, "Jump", "in air");
    new_transition(walk, "Jump", "in air");
    new_transition(jump, "Idle", "on ground");
  }
  expand_add(character);
  expand_add(m);
  select_inst(m);
  con_add(CON_INFO, "Added a state machine. Give each state an animation (AnimationId) in Properties.");
  return m;
}

void state_drop_refs() {
  g_states.smLinking = 0;
  anim_ref_set(&g_states.smLinkFrom, nullptr);
  anim_ref_set(&g_states.smDrag, nullptr);
}

void draw_states(Rectangle r) {
  Instance *machine = find_machine();
  if (!machine) {
    // drag_box runs only while a machine is shown, so a drag left pending here could resume on a
    // later visit.
    state_drop_refs();
    if (!g_studio.gamedir[0]) return tab_note(r.y, "Open a game first.");
    Instance *p = g_sel.sel;
    // A selected Humanoid stands for the character that holds it.
    if (p && !p->destroyed && is_class(p, "Humanoid")) p = p->parent;
    const bool character = p && !p->destroyed && (inst_find_class(p, "Humanoid") || inst_find_class(p, "AnimationController"));
    if (character && !p->internal && p->parent && p != g_engine.game) {
      char line[200];
      snprintf(line, sizeof line, "%s has no animation state machine yet.", p->name);
      tab_note(r.y, line);
      if (small_button({14, r.y + 36, 200, 24}, "Add one (Idle, Walk, Jump)")) add_state_machine(p);
      return;
    }
    return tab_note(r.y, "Select a character's AnimationStateMachine (or a character: a model with a Humanoid) to see "
                         "and edit its states here.");
  }
  int n = 0;
  for (int i = 0; i < machine->child_count; i++) n += is_class(machine->children[i], "AnimationState");
  ui_begin_scissor(r);
  // The header comes first: its buttons claim the press before the graph sees it, and a state
  // added here is already in this frame's graph. Its scissor ends before draw_graph begins
  // another, as raylib keeps one rectangle and no stack.
  draw_header(r, machine, n);
  EndScissorMode();
  draw_graph(r, machine);
}
