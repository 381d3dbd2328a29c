// frame.cpp - One engine frame: the scripts' step, the simulation, the after-physics events the
// step returned, chat and bubbles.
#include <cstdlib>
#include <cstring>

#include "catalog.h"
#include "console.h"
#include "engine.h"
#include "host.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "mp.h"
#include "api.h"
#include "profiler.h"
#include "props.h"
#include "scripthost.h"
#include "script_face.h"
#include "sim.h"
#include "values.h"

namespace {

EngineInput input_;
Instance **parts_ = nullptr;
int nparts_ = 0, capparts_ = 0;

char bubble_[201];
double bubble_when_ = -1e9;

struct Bubble {
  Instance *inst;
  char text[201];
  double when;
};
Bubble bubbles_[16];

void copy_cut(char *dst, size_t cap, const char *src) {
  size_t n = strlen(src);
  if (n > cap - 1) n = cap - 1;
  memcpy(dst, src, n);
  dst[n] = '\0';
}

void push_signal_ref(lua_State *L, int ref) {
  if (ref == -2)
    lua_pushnil(L);
  else
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
}

void anchor(lua_State *L, int table, Instance *inst) {
  if (!inst) return;
  inst_push(L, inst);
  lua_pushboolean(L, 1);
  lua_rawset(L, table);
}

void set_raw(lua_State *L, Instance *inst, const char *key) {
  // The value is on top of the stack; setRaw(inst, key, value) ignores read-only flags and
  // reports Changed.
  lua_pushcfunction(L, face_setRaw);
  inst_push(L, inst);
  lua_pushstring(L, key);
  lua_pushvalue(L, -4);
  lua_call(L, 3, 0);
  lua_pop(L, 1);
}

void fire_seated(lua_State *L, Instance *humanoid, bool sitting, Instance *seat) {
  inst_push(L, humanoid);
  lua_pushstring(L, "Seated");
  lua_pushboolean(L, sitting);
  inst_push(L, seat);
  prelude_call(L, "fireNamed", 4, 0);
}

void apply_seat_request(lua_State *L, Instance *wanted) {
  Instance *hum = g_char.humanoid;
  if (!hum || wanted == g_char.seat) return;
  if (Instance *old = g_char.seat) {
    g_char.seat = nullptr;
    if (!old->destroyed) {
      lua_pushnil(L);
      set_raw(L, old, "Occupant");
    }
    lua_pushnil(L);
    set_raw(L, hum, "SeatPart");
    lua_pushboolean(L, 0);
    set_raw(L, hum, "Sit");
    fire_seated(L, hum, false, nullptr);
    inst_pin(L, old, 0);
  }
  if (wanted && !wanted->destroyed) {
    g_char.seat = wanted;
    inst_pin(L, wanted, 1);
    inst_push(L, hum);
    set_raw(L, wanted, "Occupant");
    inst_push(L, wanted);
    set_raw(L, hum, "SeatPart");
    lua_pushboolean(L, 1);
    set_raw(L, hum, "Sit");
    fire_seated(L, hum, true, wanted);
  }
}

// Calls the prelude's function with the nargs values on top, under its own protected call: one
// failing callback is logged and the others of the pass still run.
void call_logged(lua_State *L, const char *name, int nargs) {
  prelude_push(L, name);
  lua_insert(L, -(nargs + 1));
  if (lua_pcall(L, nargs, 0, 0) != LUA_OK) {
    const char *msg = lua_tostring(L, -1);
    con_add(CON_ERROR, msg ? msg : "(error object is not a string)");
    lua_pop(L, 1);
  }
}

int destroy_body(lua_State *L) {
  inst_destroy(L, static_cast<Instance *>(lua_touserdata(L, 1)));
  return 0;
}

int seat_body(lua_State *L) {
  apply_seat_request(L, static_cast<Instance *>(lua_touserdata(L, 1)));
  return 0;
}

// The name and arguments fireNamed gets for a humanoid event; answers the argument count.
int push_event(lua_State *L, const SimEvent &e) {
  static constexpr const char *NAMES[] = {"StateChanged", "Jumping",        "FreeFalling",
                                          "Climbing",     "MoveToFinished", "Running"};
  lua_pushstring(L, NAMES[e.kind]);
  switch (e.kind) {
  case SIM_EV_STATE_CHANGED:
    enum_push(L, "HumanoidStateType", e.from);
    enum_push(L, "HumanoidStateType", e.to);
    return 2;
  case SIM_EV_CLIMBING:
  case SIM_EV_RUNNING: lua_pushnumber(L, e.value); return 1;
  default: lua_pushboolean(L, e.value != 0); return 1; // the flag events
  }
}

// The after-physics pass over the step's record. Everything it uses is anchored first so that
// nothing can be collected while callbacks run; each callback runs under its own protected call.
// Fallen parts go first, so no callback meets them; then the touches and deaths as one batch,
// the seat change, the humanoid events and the Changed notices, each in the order the step saw.
int after_physics(lua_State *L) {
  const SimEvents &ev = *static_cast<const SimEvents *>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  lua_newtable(L); // 1: anchors
  for (int i = 0; i < ev.nfallen; i++) anchor(L, 1, ev.fallen[i]);
  lua_newtable(L); // 2: the batch
  int n = 0;
  for (int i = 0; i < ev.ntouches; i++) {
    push_signal_ref(L, ev.touches[i].part->sig_touched);
    lua_rawseti(L, 2, ++n);
    inst_push(L, ev.touches[i].other);
    lua_rawseti(L, 2, ++n);
  }
  for (int i = 0; i < ev.ndied; i++) {
    push_signal_ref(L, ev.died[i]->sig_died);
    lua_rawseti(L, 2, ++n);
    lua_pushboolean(L, 0);
    lua_rawseti(L, 2, ++n);
  }
  for (int i = 0; i < ev.nevents; i++) anchor(L, 1, ev.events[i].humanoid);
  for (int i = 0; i < ev.nchanges; i++) anchor(L, 1, ev.changes[i].inst);

  for (int i = 0; i < ev.nfallen; i++) {
    Instance *p = ev.fallen[i];
    if (!p->destroyed && p->parent != g_game) engine_protected(L, destroy_body, p);
  }

  lua_pushvalue(L, 2);
  call_logged(L, "fireBatch", 1);

  if (ev.seat_request) engine_protected(L, seat_body, ev.seat_wanted);

  for (int i = 0; i < ev.nevents; i++) {
    const SimEvent &e = ev.events[i];
    if (e.humanoid->destroyed) continue;
    inst_push(L, e.humanoid);
    int nargs = push_event(L, e);
    call_logged(L, "fireNamed", 2 + nargs);
  }
  for (int i = 0; i < ev.nchanges; i++) {
    const SimChange &c = ev.changes[i];
    if (c.inst->destroyed || !c.inst->watch_changed) continue;
    inst_push(L, c.inst);
    lua_pushstring(L, c.prop);
    call_logged(L, "changed", 2);
  }
  return 0;
}

int chatcheck_body(lua_State *L) {
  const char *text = static_cast<const char *>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  lua_pushstring(L, text);
  prelude_call(L, "chatIntercept", 1, 1);
  return 1;
}

int chatted_body(lua_State *L) {
  const char *text = static_cast<const char *>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  if (!g_player || g_player->sig_chatted == -2) return 0;
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_player->sig_chatted);
  lua_pushstring(L, text);
  prelude_call(L, "fire", 2, 0);
  return 0;
}

// The scripts' step: the prelude's step and what is due, under one protected call.
void run_scripts(float dt) {
  lua_pushcfunction(L_, step_scripts);
  lua_pushnumber(L_, dt);
  if (lua_pcall(L_, 1, 0, 0) != LUA_OK) {
    const char *msg = lua_tostring(L_, -1);
    con_add(CON_ERROR, msg ? msg : "(error object is not a string)");
    lua_pop(L_, 1);
  }
}

} // namespace

void engine_setinput(const EngineInput *input) {
  if (input) input_ = *input;
}

// The frame, top to bottom: the commands of the last frame are done, the scripts run their
// step, the local character respawns when due, the world steps, the game hears what happened
// in the step, saved data goes to disk and the profiler takes the frame's times (the physics
// time includes the respawn and the after-physics callbacks, as it always has).
void engine_step(double dt_in) {
  if (!L_ || !g_game) return;
  engine_cmds_done();
  float dt = (float)dt_in;
  if (dt > 0.1f) dt = 0.1f;
  g_time += dt;
  double t0 = g_prof_on ? prof_clock() : 0;
  run_scripts(dt);
  double t1 = g_prof_on ? prof_clock() : 0;
  engine_respawn_due(dt);
  const SimEvents *events = physics_step(dt, input_);
  engine_after_physics(events);
  perms_save_flush(0);
  if (g_prof_on) engine_prof_frame(t1 - t0, prof_clock() - t1);
}

void engine_spawn_character() {
  sim_spawn_choose();
  engine_respawn_character();
  sim_spawn_place();
}

void engine_respawn_due(float dt) {
  // A script's request and a run-out respawn time may both come in one frame: two spawns.
  if (sim_respawn_requested()) engine_spawn_character();
  if (sim_respawn_countdown(dt)) engine_spawn_character();
}

void engine_after_physics(const SimEvents *ev) {
  bool any = ev->ntouches || ev->ndied || ev->nevents || ev->nchanges || ev->seat_request ||
             ev->nfallen;
  if (!L_ || !any) return;
  // The pass is one protected call: a failure outside the callbacks' own calls is logged.
  engine_protected(L_, after_physics, const_cast<SimEvents *>(ev));
}

int engine_collect_parts(Instance ***parts) {
  nparts_ = 0;
  if (g_workspace) {
    // Depth first, parent before children; the list grows by doubling from 64.
    Instance *stack_root = g_workspace;
    struct Frame {
      Instance *inst;
      int next;
    };
    static Frame *stack = nullptr;
    static int cap = 0;
    int depth = 0;
    auto push = [&](Instance *inst) {
      if (depth == cap) {
        int ncap = cap ? cap * 2 : 64;
        Frame *grown = static_cast<Frame *>(realloc(stack, sizeof(Frame) * ncap));
        if (!grown) return false;
        stack = grown;
        cap = ncap;
      }
      stack[depth++] = {inst, 0};
      return true;
    };
    push(stack_root);
    while (depth > 0) {
      Frame &f = stack[depth - 1];
      if (f.next >= f.inst->child_count) {
        depth--;
        continue;
      }
      Instance *c = f.inst->children[f.next++];
      if (c->is_part && c != g_char.root) {
        if (nparts_ == capparts_) {
          int ncap = capparts_ ? capparts_ * 2 : 64;
          Instance **grown = static_cast<Instance **>(realloc(parts_, sizeof(Instance *) * ncap));
          if (!grown) break;
          parts_ = grown;
          capparts_ = ncap;
        }
        parts_[nparts_++] = c;
      }
      if (c->child_count && !push(c)) break;
    }
  }
  if (parts) *parts = parts_;
  return nparts_;
}

void engine_player_chat(const char *text) {
  if (!text || !L_ || !g_player) return;
  char line[201];
  size_t n = 0;
  while (*text == ' ') text++;
  for (const unsigned char *p = (const unsigned char *)text; *p && n < 200; p++)
    if (*p >= 32 && *p != 127) line[n++] = (char)*p;
  while (n > 0 && line[n - 1] == ' ') n--;
  line[n] = '\0';
  if (!n) return;

  bool accepted = true;
  lua_pushcfunction(L_, chatcheck_body);
  lua_pushlightuserdata(L_, line);
  if (lua_pcall(L_, 1, 1, 0) != LUA_OK) {
    const char *msg = lua_tostring(L_, -1);
    con_add(CON_ERROR, msg ? msg : "(error object is not a string)");
  } else if (lua_isboolean(L_, -1) && !lua_toboolean(L_, -1)) {
    accepted = false;
  }
  lua_pop(L_, 1);

  if (accepted) {
    static int display_id = -1;
    if (display_id < 0) display_id = prop_intern("DisplayName");
    const char *who = P_str(g_player, display_id);
    chat_add_kind(who[0] ? who : g_player->name, line, 0);
    mp_chat(line);
    copy_cut(bubble_, sizeof bubble_, line);
    bubble_when_ = g_time;
  }
  engine_protected(L_, chatted_body, line);
}

double chat_bubble(const char **text) {
  if (text) *text = bubble_;
  return bubble_when_;
}

int l_bubble(lua_State *L) {
  Instance *inst = inst_check(L, 1);
  const char *text = luaL_checkstring(L, 2);
  Bubble *slot = nullptr;
  for (Bubble &b : bubbles_)
    if (b.inst == inst) slot = &b;
  if (!slot)
    for (Bubble &b : bubbles_)
      if (!b.inst) {
        slot = &b;
        inst_pin(L, inst, 1);
        break;
      }
  if (!slot) {
    slot = &bubbles_[0];
    for (Bubble &b : bubbles_)
      if (b.when < slot->when) slot = &b;
    inst_pin(L, slot->inst, 0);
    inst_pin(L, inst, 1);
  }
  slot->inst = inst;
  copy_cut(slot->text, sizeof slot->text, text);
  slot->when = g_time;
  return 0;
}

int engine_bubble_at(int index, float position[3], const char **text, float *age) {
  if (index < 0 || index >= 16) return 0;
  Bubble &b = bubbles_[index];
  if (!b.inst) return 0;
  if (!b.inst->destroyed && b.inst->parent && g_time - b.when <= 8) {
    if (position) memcpy(position, b.inst->position, sizeof b.inst->position);
    if (text) *text = b.text;
    if (age) *age = (float)(g_time - b.when);
    return 1;
  }
  if (L_) engine_pin(b.inst, 0);
  b.inst = nullptr;
  return 0;
}

void engine_bubbles_clear() {
  for (Bubble &b : bubbles_) {
    if (b.inst && L_) engine_pin(b.inst, 0);
    b = Bubble{};
  }
}

void engine_frame_reset() {
  free(parts_);
  parts_ = nullptr;
  nparts_ = capparts_ = 0;
}
