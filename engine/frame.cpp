// frame.cpp - One engine frame: the scripts' step, the simulation, and the after-physics events
// the step returned.
#include <cstdlib>
#include <cstring>

#include "api_interface.h"
#include "avatar.h"
#include "catalog.h"
#include "console.h"
#include "frame.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "perms.h"
#include "prelude.h"
#include "profiler.h"
#include "props.h"
#include "script_face.h"
#include "scripthost.h"
#include "sim.h"
#include "state.h"
#include "values.h"

namespace {

EngineInput input_;
Instance **parts_ = nullptr;
int nparts_ = 0, capparts_ = 0;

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
  prelude_invoke(L, PRE_FIRE_NAMED, {pre_inst(humanoid), pre_string("Seated"), pre_bool(sitting), pre_inst(seat)});
}

void apply_seat_request(lua_State *L, Instance *wanted) {
  Instance *hum = g_engine.character.humanoid;
  if (!hum || wanted == g_engine.character.seat) return;
  if (Instance *old = g_engine.character.seat) {
    g_engine.character.seat = nullptr;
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
    g_engine.character.seat = wanted;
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

int destroy_body(lua_State *L) {
  inst_destroy(L, static_cast<Instance *>(lua_touserdata(L, 1)));
  return 0;
}

int seat_body(lua_State *L) {
  apply_seat_request(L, static_cast<Instance *>(lua_touserdata(L, 1)));
  return 0;
}

// The arguments fireNamed gets for a humanoid event (the humanoid, the event's name, then its
// values) in args; answers their count.
int event_args(const SimEvent &e, PreludeArg args[4]) {
  static constexpr const char *NAMES[] = {"StateChanged", "Jumping",        "FreeFalling",
                                          "Climbing",     "MoveToFinished", "Running"};
  args[0] = pre_inst(e.humanoid);
  args[1] = pre_string(NAMES[e.kind]);
  switch (e.kind) {
  case SIM_EV_STATE_CHANGED:
    args[2] = pre_enum("HumanoidStateType", e.from);
    args[3] = pre_enum("HumanoidStateType", e.to);
    return 4;
  case SIM_EV_CLIMBING:
  case SIM_EV_RUNNING: args[2] = pre_number(e.value); return 3;
  default: args[2] = pre_bool(e.value != 0); return 3; // the flag events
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
    if (!p->destroyed && p->parent != g_engine.game) engine_protected(L, destroy_body, p);
  }

  PreludeArg batch = pre_stack(2);
  prelude_invoke_logged(L, PRE_FIRE_BATCH, &batch, 1, 0);

  if (ev.seat_request) engine_protected(L, seat_body, ev.seat_wanted);

  for (int i = 0; i < ev.nevents; i++) {
    const SimEvent &e = ev.events[i];
    if (e.humanoid->destroyed) continue;
    PreludeArg args[4];
    int nargs = event_args(e, args);
    prelude_invoke_logged(L, PRE_FIRE_NAMED, args, nargs, 0);
  }
  for (int i = 0; i < ev.nchanges; i++) {
    const SimChange &c = ev.changes[i];
    if (c.inst->destroyed || !c.inst->watch_changed) continue;
    PreludeArg args[2] = {pre_inst(c.inst), pre_string(c.prop)};
    prelude_invoke_logged(L, PRE_CHANGED, args, 2, 0);
  }
  return 0;
}

// The scripts' step: the prelude's step and what is due, under one protected call.
void run_scripts(float dt) {
  lua_pushcfunction(g_engine.L, step_scripts);
  lua_pushnumber(g_engine.L, dt);
  if (lua_pcall(g_engine.L, 1, 0, 0) != LUA_OK) {
    const char *msg = lua_tostring(g_engine.L, -1);
    con_add(CON_ERROR, msg ? msg : "(error object is not a string)");
    lua_pop(g_engine.L, 1);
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
  if (!g_engine.L || !g_engine.game) return;
  engine_cmds_done();
  float dt = (float)dt_in;
  if (dt > 0.1f) dt = 0.1f;
  g_engine.time += dt;
  double t0 = g_engine.prof_on ? prof_clock() : 0;
  run_scripts(dt);
  double t1 = g_engine.prof_on ? prof_clock() : 0;
  engine_respawn_due(dt);
  const SimEvents *events = physics_step(dt, input_);
  engine_after_physics(events);
  perms_save_flush(0);
  if (g_engine.prof_on) engine_prof_frame(t1 - t0, prof_clock() - t1);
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
  if (!g_engine.L || !any) return;
  // The pass is one protected call: a failure outside the callbacks' own calls is logged.
  engine_protected(g_engine.L, after_physics, const_cast<SimEvents *>(ev));
}

int engine_collect_parts(Instance ***parts) {
  nparts_ = 0;
  if (g_engine.workspace) {
    // Depth first, parent before children; the list grows by doubling from 64.
    Instance *stack_root = g_engine.workspace;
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
      if (c->is_part && c != g_engine.character.root) {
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

void engine_frame_reset() {
  free(parts_);
  parts_ = nullptr;
  nparts_ = capparts_ = 0;
}
