// hud_prompts.cpp - The world interaction prompts: ClickDetectors under the mouse and the
// ProximityPrompt the character stands nearest to, with their hover, hold and trigger events,
// and the holds that scripts begin and end themselves.
#include "hud.h"

#include "assets.h"
#include "catalog.h"
#include "frame.h"
#include "geom.h"
#include "instance.h"
#include "prelude.h"
#include "props.h"
#include "scripthost.h"
#include "startup.h"
#include "state.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// How far the mouse ray looks for a part to click.
constexpr float kClickReach = 2000.0f;
// At most this many ProximityPrompts take part each frame.
constexpr int kMaxPrompts = 64;

// One ProximityPrompt seen under World. The prompt is held (a counted hold) while its entry
// lives, so a handler that destroys it leaves the pointer readable: test destroyed before use.
struct PromptState {
  Instance *prompt;
  int32_t serial;
  int32_t shown;
  float hold;      // seconds the key has been held
  int32_t holding;
  int32_t seen;    // met under World this frame
};

struct PromptsState {
  // The ClickDetector under the pointer, held while remembered.
  int32_t hoverCD;
  Instance *hoverCDinst;
  PromptState prompts[kMaxPrompts];
  int32_t nprompts;
  // The script state the holds above were taken in: a new game's state must not be asked to
  // let go of another state's instances.
  lua_State *held_in;
};

PromptsState hp = {};

// Takes or lets go of one hold on inst for this module (a no-op answer 1 without a script
// state). A hold is let go only in the state that took it.
int hud_keep(Instance *inst, int on) {
  if (on) {
    hp.held_in = g_engine.L;
    return inst_hold(inst, 1);
  }
  if (g_engine.L && g_engine.L == hp.held_in) inst_hold(inst, 0);
  return 1;
}

PreludeArg player_arg() { return pre_inst(g_engine.player); }

// The argument of PromptShown: the item of value 0 of ProximityPromptInputType, nil when the
// enum catalog has none.
PreludeArg input_type_arg() { return pre_enum("ProximityPromptInputType", 0); }

double pnum(const Instance *inst, const char *name, int *id) {
  if (*id < 0) *id = prop_intern(name);
  return P_num(inst, *id);
}

// The world position of what a prompt is attached to: a part's Position, an Attachment's world
// position inside its part, a Model's PrimaryPart (else first child part); 0 for anything else.
int prompt_pos(const Instance *object, float out[3]) {
  static int idPosition = -1, idPrimary = -1;
  if (!object) return 0;
  if (object->is_part) {
    memcpy(out, object->position, sizeof(float) * 3);
    return 1;
  }
  if (!strcmp(object->class_name, "Attachment")) {
    const Instance *part = object->parent;
    if (!part || !part->is_part) return 0;
    if (idPosition < 0) idPosition = prop_intern("Position");
    const PropSlot *s = prop_get(object, idPosition);
    float local[3] = {0, 0, 0};
    if (s)
      for (int i = 0; i < 3; i++) local[i] = static_cast<float>(s->v[i]);
    Mat3 R;
    geom_rot_matrix(part->orientation, &R);
    geom_to_world(out, &R, part->position, local);
    return 1;
  }
  if (inst_isa(object, "Model")) {
    if (idPrimary < 0) idPrimary = prop_intern("PrimaryPart");
    const Instance *primary = P_inst(object, idPrimary);
    if (primary && !primary->destroyed && primary->is_part) {
      memcpy(out, primary->position, sizeof(float) * 3);
      return 1;
    }
    for (int32_t i = 0; i < object->child_count; i++)
      if (object->children[i]->is_part) {
        memcpy(out, object->children[i]->position, sizeof(float) * 3);
        return 1;
      }
  }
  return 0;
}

float dist3(const float a[3], const float b[3]) {
  float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Forgets the remembered ClickDetector: it gets MouseHoverLeave unless it was destroyed.
void forget_hover() {
  Instance *old = hp.hoverCDinst;
  if (!old) return;
  hp.hoverCDinst = nullptr;
  hp.hoverCD = 0;
  if (!old->destroyed) engine_fire(old, "MouseHoverLeave", {player_arg()});
  hud_keep(old, 0);
}

// The entry of prompt, a new zeroed one (holding the prompt) or null when 64 are tracked or the
// prompt could not be held.
PromptState *prompt_state(Instance *prompt) {
  for (int32_t i = 0; i < hp.nprompts; i++)
    if (hp.prompts[i].serial == prompt->serial) return &hp.prompts[i];
  if (hp.nprompts >= kMaxPrompts || !hud_keep(prompt, 1)) return nullptr;
  PromptState *e = &hp.prompts[hp.nprompts++];
  *e = PromptState{};
  e->prompt = prompt;
  e->serial = prompt->serial;
  return e;
}

PromptState *entry_of(int32_t serial) {
  for (int32_t i = 0; i < hp.nprompts; i++)
    if (hp.prompts[i].serial == serial) return &hp.prompts[i];
  return nullptr;
}

// The ProximityPrompts under World, depth first in child order, at most 64. Runs before any
// event of the frame fires, so the list holds live instances.
int collect_prompts(Instance *out[kMaxPrompts]) {
  static std::vector<Instance *> stack;
  int n = 0;
  stack.clear();
  Instance *world = g_engine.workspace;
  for (int32_t i = world->child_count - 1; i >= 0; i--) stack.push_back(world->children[i]);
  while (!stack.empty() && n < kMaxPrompts) {
    Instance *inst = stack.back();
    stack.pop_back();
    if (!strcmp(inst->class_name, "ProximityPrompt")) out[n++] = inst;
    for (int32_t i = inst->child_count - 1; i >= 0; i--) stack.push_back(inst->children[i]);
  }
  return n;
}

int is_within(const Instance *inst, const Instance *ancestor) {
  for (; inst; inst = inst->parent)
    if (inst == ancestor) return 1;
  return 0;
}

// A solid part (CanCollide, Transparency below 0.95) that may stand on a line of sight, with its
// bounding sphere.
struct SightPart {
  GeomBound bound;
  const Instance *part;
};

// The frame's solid parts, gathered once for every line of sight of a frame: the sight tests
// run before any event of the frame fires, so nothing changes the world between them.
struct SightParts {
  std::vector<SightPart> list;
  int gathered;
};

void gather_sight_parts(SightParts *sp) {
  sp->list.clear();
  sp->gathered = 1;
  Instance **parts = nullptr;
  int n = engine_collect_parts(&parts);
  for (int i = 0; i < n; i++) {
    const Instance *p = parts[i];
    if (!p->can_collide || !(p->transparency < 0.95f)) continue;
    SightPart e;
    geom_part_bound(p, &e.bound);
    e.part = p;
    sp->list.push_back(e);
  }
}

// 1 when a solid part other than the prompt's parent and its descendants stands on the line
// from the character's eyes to the prompt's position.
int sight_blocked(SightParts *sp, const Instance *owner, const float from[3], const float to[3]) {
  float d[3] = {to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(len > 0.01f)) return 0;
  for (float &c : d) c /= len;
  if (!sp->gathered) gather_sight_parts(sp);
  const float reach = len - 0.6f;
  for (const SightPart &e : sp->list) {
    // The sphere first: it turns away nearly every part at the cost of a few products.
    if (!geom_ray_bound(&e.bound, from, d, reach) || is_within(e.part, owner)) continue;
    float t, normal[3];
    if (geom_ray_part(e.part, from, d, reach, &t, normal)) return 1;
  }
  return 0;
}

// The window layer's key for a KeyboardKeyCode value, 0 for none.
int window_key(double code) {
  if (!(code >= 0 && code <= 1024)) return 0;
  int c = static_cast<int>(code);
  if (c >= 'a' && c <= 'z') return c - 'a' + KEY_A;
  if (c >= '0' && c <= '9') return c;
  switch (c) {
  case 13: return KEY_ENTER;
  case 32: return KEY_SPACE;
  case 9: return KEY_TAB;
  case 273: return KEY_UP;
  case 274: return KEY_DOWN;
  case 275: return KEY_RIGHT;
  case 276: return KEY_LEFT;
  case 304: return KEY_LEFT_SHIFT;
  case 306: return KEY_LEFT_CONTROL;
  case 308: return KEY_LEFT_ALT;
  default: return 0;
  }
}

Color rgb(unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255) { return Color{r, g, b, a}; }

float finite_or_zero(double v) { return std::isfinite(v) ? static_cast<float>(v) : 0.0f; }

// Fires own (with the local Player) on the prompt, unless a handler destroyed it, and then
// onService (with the prompt and the local Player) on the Prompts service.
void fire_pair(Instance *prompt, const char *own, const char *onService) {
  if (!prompt->destroyed) engine_fire(prompt, own, {player_arg()});
  engine_fire(engine_service("Prompts"), onService, {pre_inst(prompt), player_arg()});
}

// Ends the hold of entry e (neither its key nor the left button is down any more).
void end_hold(PromptState *e, double holdDuration) {
  Instance *prompt = e->prompt;
  int unfinished = holdDuration > 0 && e->hold < holdDuration;
  e->hold = 0;
  e->holding = 0;
  if (unfinished) fire_pair(prompt, "PromptButtonHoldEnded", "PromptButtonHoldEnded");
  fire_pair(prompt, "TriggerEnded", "PromptTriggerEnded");
}

// The prompt's box and its drawing; answers the box.
Rectangle draw_prompt(Instance *prompt, const float pos[3], Camera3D camera, const PromptState *e) {
  static int idAction = -1, idObject = -1, idOffset = -1, idStyle = -1, idHold = -1, idKey = -1;
  if (idAction < 0) {
    idAction = prop_intern("ActionText"), idObject = prop_intern("ObjectText");
    idOffset = prop_intern("UIOffset"), idStyle = prop_intern("Style");
    idHold = prop_intern("HoldDuration"), idKey = prop_intern("KeyboardKeyCode");
  }
  const char *action = P_str(prompt, idAction);
  const char *object = P_str(prompt, idObject);
  Font bold = asset_font(4, 19), regular = asset_font(3, 15);
  float w = std::fmax(MeasureTextEx(bold, action, 19, 0).x, MeasureTextEx(regular, object, 15, 0).x) + 92;
  Vector2 at = GetWorldToScreen(Vector3{pos[0], pos[1], pos[2]}, camera);
  float ox = 0, oy = 0;
  if (const PropSlot *s = prop_get(prompt, idOffset)) ox = finite_or_zero(s->v[0]), oy = finite_or_zero(s->v[1]);
  Rectangle box{at.x - w / 2 + ox, at.y - 28 + oy, w, 60};
  if (P_num(prompt, idStyle) == 1) return box; // Custom: the game draws its own
  DrawRectangleRounded(box, 0.18f, 6, rgb(20, 20, 24, 191));
  Rectangle key{box.x + 10, box.y + 8, 40, 40};
  DrawRectangleRounded(key, 0.2f, 6, rgb(245, 245, 245));
  double holdDuration = P_num(prompt, idHold);
  if (e->holding && holdDuration > 0) {
    float part = static_cast<float>(std::fmin(e->hold / holdDuration, 1.0));
    DrawRing(Vector2{key.x + 20, key.y + 20}, 22, 26, -90, -90 + 360 * part, 32, rgb(255, 214, 110));
  }
  double code = P_num(prompt, idKey);
  const EnumItemRow *item = code >= -2147483648.0 && code <= 2147483647.0 ? enum_find("KeyCode", static_cast<int>(code)) : nullptr;
  const char *label = item ? item->name : "?";
  Font keyFont = asset_font(4, 20);
  float lw = MeasureTextEx(keyFont, label, 20, 0).x;
  DrawTextEx(keyFont, label, Vector2{key.x + (40 - lw) / 2, key.y + 9}, 20, 0, rgb(30, 30, 30));
  if (object[0]) {
    DrawTextEx(regular, object, Vector2{box.x + 60, box.y + 6}, 15, 0, rgb(200, 200, 200));
    DrawTextEx(bold, action, Vector2{box.x + 60, box.y + 24}, 19, 0, rgb(245, 245, 245));
  } else {
    DrawTextEx(bold, action, Vector2{box.x + 60, box.y + 16}, 19, 0, rgb(245, 245, 245));
  }
  return box;
}

} // namespace

int hud_click_detectors(Ray ray, int blocked, int leftClicked, int rightClicked) {
  static int idReach = -1;
  Instance *world = g_engine.workspace;
  Instance *detector = nullptr;
  float hit[3] = {0, 0, 0};
  float dlen = std::sqrt(ray.direction.x * ray.direction.x + ray.direction.y * ray.direction.y +
                         ray.direction.z * ray.direction.z);
  if (!blocked && world && dlen > 0 && std::isfinite(dlen)) {
    const float o[3] = {ray.position.x, ray.position.y, ray.position.z};
    const float d[3] = {ray.direction.x / dlen, ray.direction.y / dlen, ray.direction.z / dlen};
    Instance **parts = nullptr;
    int n = engine_collect_parts(&parts);
    float best = kClickReach;
    Instance *hitPart = nullptr;
    for (int i = 0; i < n; i++) {
      Instance *p = parts[i];
      if (!p->can_query || !(p->transparency < 1)) continue;
      // The sphere first: it turns away nearly every part without turning the ray into the
      // part's frame.
      GeomBound bound;
      geom_part_bound(p, &bound);
      float t, normal[3];
      if (geom_ray_bound(&bound, o, d, best) && geom_ray_part(p, o, d, best, &t, normal)) best = t, hitPart = p;
    }
    if (hitPart) {
      for (int k = 0; k < 3; k++) hit[k] = o[k] + d[k] * best;
      for (Instance *x = hitPart; x && x != world; x = x->parent)
        if ((detector = inst_find_class(x, "ClickDetector"))) break;
    }
  }
  if (detector && g_engine.character.alive &&
      dist3(hit, engine_char_pos()) <= pnum(detector, "MaxActivationDistance", &idReach)) {
    if (detector != hp.hoverCDinst || detector->serial != hp.hoverCD) {
      // Held before the old one's leave handler runs: it may destroy this one and collect.
      if (!hud_keep(detector, 1)) return 0;
      forget_hover();
      if (detector->destroyed) {
        hud_keep(detector, 0);
        SetMouseCursor(MOUSE_CURSOR_DEFAULT);
        return 0;
      }
      hp.hoverCDinst = detector;
      hp.hoverCD = detector->serial;
      engine_fire(detector, "MouseHoverEnter", {player_arg()});
    }
    SetMouseCursor(MOUSE_CURSOR_POINTING_HAND);
    if (detector->destroyed) return 0;
    if (leftClicked) {
      engine_fire(detector, "MouseClick", {player_arg()});
      return 1;
    }
    if (rightClicked) {
      engine_fire(detector, "RightMouseClick", {player_arg()});
      return 1;
    }
    return 0;
  }
  forget_hover();
  SetMouseCursor(MOUSE_CURSOR_DEFAULT);
  return 0;
}

int hud_prompts(Camera3D camera, float dt, int keysBlocked, Vector2 pointer, int clicked) {
  static int idEnabled = -1, idReach = -1, idSight = -1, idKey = -1, idHold = -1, idClickable = -1;
  if (idEnabled < 0) {
    idEnabled = prop_intern("Enabled"), idReach = prop_intern("MaxActivationDistance");
    idSight = prop_intern("RequiresLineOfSight"), idKey = prop_intern("KeyboardKeyCode");
    idHold = prop_intern("HoldDuration"), idClickable = prop_intern("ClickablePrompt");
  }
  if (!g_engine.workspace) return 0;
  if (!std::isfinite(dt) || dt < 0) dt = 0;

  Instance *found[kMaxPrompts];
  int nfound = collect_prompts(found);
  for (int32_t i = 0; i < hp.nprompts; i++) hp.prompts[i].seen = 0;
  const int alive = g_engine.character.alive;
  float charPos[3];
  memcpy(charPos, engine_char_pos(), sizeof charPos);
  const float eyes[3] = {charPos[0], charPos[1] + 1.5f, charPos[2]};
  int32_t chosen = 0;
  float chosenDist = 0;
  static SightParts sight;
  sight.gathered = 0;
  for (int i = 0; i < nfound; i++) {
    Instance *prompt = found[i];
    PromptState *e = prompt_state(prompt);
    if (!e) continue;
    e->seen = 1;
    float pos[3];
    if (!P_bool(prompt, idEnabled) || !alive || !prompt_pos(prompt->parent, pos)) continue;
    float d = dist3(pos, charPos);
    if (!(d <= P_num(prompt, idReach))) continue;
    if (chosen && !(d < chosenDist)) continue;
    if (P_bool(prompt, idSight) && sight_blocked(&sight, prompt->parent, eyes, pos)) continue;
    chosen = prompt->serial;
    chosenDist = d;
  }

  // Shown and hidden, before the entries of prompts that left World are dropped. Handlers run
  // here: every entry's prompt is held, so a destroyed one is skipped, never freed.
  for (int32_t i = 0; i < hp.nprompts; i++) {
    PromptState *e = &hp.prompts[i];
    Instance *prompt = e->prompt;
    if (!e->seen) {
      e->shown = 0;
    } else if (e->serial == chosen && !e->shown) {
      e->shown = 1;
      if (prompt->destroyed) continue;
      engine_fire(prompt, "PromptShown", {input_type_arg()});
      engine_fire(engine_service("Prompts"), "PromptShown", {pre_inst(prompt), input_type_arg()});
    } else if (e->serial != chosen && e->shown) {
      e->shown = 0;
      if (e->holding) {
        e->holding = 0;
        e->hold = 0;
        if (!prompt->destroyed) engine_fire(prompt, "PromptButtonHoldEnded", {player_arg()});
      }
      if (prompt->destroyed) continue;
      engine_fire(prompt, "PromptHidden");
      engine_fire(engine_service("Prompts"), "PromptHidden", {pre_inst(prompt)});
    }
  }
  for (int32_t i = 0; i < hp.nprompts;) {
    if (hp.prompts[i].seen) {
      i++;
      continue;
    }
    hud_keep(hp.prompts[i].prompt, 0);
    hp.prompts[i] = hp.prompts[--hp.nprompts];
  }

  PromptState *e = chosen ? entry_of(chosen) : nullptr;
  float pos[3];
  if (!e || e->prompt->destroyed || !prompt_pos(e->prompt->parent, pos)) return 0;
  Instance *prompt = e->prompt;
  int key = window_key(P_num(prompt, idKey));
  int keyDown = 0, keyPressed = 0, keyReleased = 0;
  if (!keysBlocked && key) keyDown = IsKeyDown(key), keyPressed = IsKeyPressed(key), keyReleased = IsKeyReleased(key);
  const int buttonDown = IsMouseButtonDown(MOUSE_BUTTON_LEFT);

  Rectangle box = draw_prompt(prompt, pos, camera, e);
  const double holdDuration = P_num(prompt, idHold);
  const int byClick = P_bool(prompt, idClickable) && clicked && CheckCollisionPointRec(pointer, box);
  if (byClick || keyPressed) {
    e->hold = 0;
    e->holding = 1;
    if (holdDuration > 0)
      fire_pair(prompt, "PromptButtonHoldBegan", "PromptButtonHoldBegan");
    else
      fire_pair(prompt, "Triggered", "PromptTriggered");
    if (!(byClick ? buttonDown : keyDown)) end_hold(e, holdDuration);
    return 1;
  }
  if (!e->holding) return 0;
  if ((keyDown || buttonDown) && !keyReleased) {
    if (holdDuration > 0 && e->hold < holdDuration) {
      e->hold += dt;
      if (e->hold >= holdDuration) fire_pair(prompt, "Triggered", "PromptTriggered");
    }
    return 0;
  }
  end_hold(e, holdDuration);
  return 0;
}

void hud_prompt_command(Instance *prompt, const char *text) {
  static int idHold = -1;
  if (!prompt || prompt->destroyed || !text) return;
  PromptState *e = prompt_state(prompt);
  if (!e) return;
  if (!strcmp(text, "begin")) {
    e->holding = 1;
    e->hold = 0;
    if (pnum(prompt, "HoldDuration", &idHold) > 0)
      engine_fire(prompt, "PromptButtonHoldBegan", {player_arg()});
    else
      fire_pair(prompt, "Triggered", "PromptTriggered");
    return;
  }
  if (!e->holding) return;
  e->holding = 0;
  e->hold = 0;
  engine_fire(prompt, "TriggerEnded", {player_arg()});
}

void hud_reset() {
  if (hp.hoverCDinst) hud_keep(hp.hoverCDinst, 0);
  for (int32_t i = 0; i < hp.nprompts; i++) hud_keep(hp.prompts[i].prompt, 0);
  hp = PromptsState{};
  hud_notices_reset();
  hud_dialogs_reset();
}
