// frame.cpp - One engine frame: the prelude's step, the simulation and the event queues.
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "catalog.h"
#include "console.h"
#include "engine.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "api_interface.h"
#include "perms.h"
#include "prelude.h"
#include "profiler.h"
#include "props.h"
#include "scripthost.h"
#include "script_face.h"
#include "sim.h"
#include "values.h"

namespace {

struct TouchPair {
  Instance *part, *other;
};

struct EventArg {
  char kind; // 'n', 'b', 'i' or 'k'
  double number;
  Instance *inst;
  const char *enum_type;
};

struct EngineEvent {
  Instance *target;
  char name[28];
  int argc;
  EventArg args[2];
};

struct ChangeEntry {
  Instance *inst;
  char name[28];
};

constexpr int MAX_TOUCH = 256, MAX_DIED = 8, MAX_EVENTS = 64, MAX_CHANGED = 32;

EngineInput input_;
TouchPair pending_touch[MAX_TOUCH];
int npending_touch = 0;
Instance *pending_died[MAX_DIED];
int npending_died = 0;
EngineEvent pend_ev[MAX_EVENTS];
int npend_ev = 0;
ChangeEntry pend_chg[MAX_CHANGED];
int npend_chg = 0;
int seat_request = 0;
Instance *seat_wanted = nullptr;
Instance **fallen_ = nullptr;
int nfallen_ = 0;
Instance **parts_ = nullptr;
int nparts_ = 0, capparts_ = 0;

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
  prelude_invoke(L, PRE_FIRE_NAMED, {pre_inst(humanoid), pre_string("Seated"), pre_bool(sitting), pre_inst(seat)});
}

void apply_seat_request(lua_State *L) {
  Instance *wanted = seat_wanted;
  seat_request = 0;
  seat_wanted = nullptr;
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
  apply_seat_request(L);
  return 0;
}

// The after-physics pass. Everything it uses is anchored first so that nothing can be collected
// while callbacks run; each callback runs under its own protected call.
int after_physics(lua_State *L) {
  lua_settop(L, 0);
  lua_newtable(L); // 1: anchors
  for (int i = 0; i < nfallen_; i++) anchor(L, 1, fallen_[i]);
  lua_newtable(L); // 2: the batch
  int n = 0;
  for (int i = 0; i < npending_touch; i++) {
    push_signal_ref(L, pending_touch[i].part->sig_touched);
    lua_rawseti(L, 2, ++n);
    inst_push(L, pending_touch[i].other);
    lua_rawseti(L, 2, ++n);
  }
  for (int i = 0; i < npending_died; i++) {
    push_signal_ref(L, pending_died[i]->sig_died);
    lua_rawseti(L, 2, ++n);
    lua_pushboolean(L, 0);
    lua_rawseti(L, 2, ++n);
  }
  for (int i = 0; i < npend_ev; i++) {
    anchor(L, 1, pend_ev[i].target);
    for (int a = 0; a < pend_ev[i].argc; a++)
      if (pend_ev[i].args[a].kind == 'i') anchor(L, 1, pend_ev[i].args[a].inst);
  }
  for (int i = 0; i < npend_chg; i++) anchor(L, 1, pend_chg[i].inst);

  npending_touch = npending_died = 0;
  for (int i = 0; i < nfallen_; i++) {
    Instance *p = fallen_[i];
    if (!p->destroyed && p->parent != g_game) engine_protected(L, destroy_body, p);
  }
  nfallen_ = 0;
  fallen_ = nullptr;

  lua_pushvalue(L, 2);
  call_logged(L, "fireBatch", 1);

  if (seat_request) engine_protected(L, seat_body, nullptr);
  seat_request = 0;
  seat_wanted = nullptr;

  // Callbacks below may queue new events; they start a fresh queue.
  EngineEvent events[MAX_EVENTS];
  ChangeEntry changes[MAX_CHANGED];
  int nev = npend_ev, nchg = npend_chg;
  memcpy(events, pend_ev, sizeof(EngineEvent) * nev);
  memcpy(changes, pend_chg, sizeof(ChangeEntry) * nchg);
  npend_ev = npend_chg = 0;

  for (int i = 0; i < nev; i++) {
    const EngineEvent &e = events[i];
    if (e.target->destroyed) continue;
    inst_push(L, e.target);
    lua_pushstring(L, e.name);
    for (int a = 0; a < e.argc; a++) {
      const EventArg &arg = e.args[a];
      switch (arg.kind) {
      case 'n': lua_pushnumber(L, arg.number); break;
      case 'b': lua_pushboolean(L, arg.number != 0); break;
      case 'i': inst_push(L, arg.inst); break;
      case 'k': enum_push(L, arg.enum_type, (int)arg.number); break;
      default: lua_pushnil(L); break;
      }
    }
    call_logged(L, "fireNamed", 2 + e.argc);
  }
  for (int i = 0; i < nchg; i++) {
    const ChangeEntry &c = changes[i];
    if (c.inst->destroyed || !c.inst->watch_changed) continue;
    inst_push(L, c.inst);
    lua_pushstring(L, c.name);
    call_logged(L, "changed", 2);
  }
  return 0;
}

void clear_queues() {
  npending_touch = npending_died = npend_ev = npend_chg = 0;
  nfallen_ = 0;
  fallen_ = nullptr;
  seat_request = 0;
  seat_wanted = nullptr;
}

} // namespace

void engine_setinput(const EngineInput *input) {
  if (input) input_ = *input;
}

void engine_step(double dt_in) {
  if (!L_ || !g_game) return;
  engine_cmds_done();
  float dt = (float)dt_in;
  if (dt > 0.1f) dt = 0.1f;
  g_time += dt;
  double t0 = g_prof_on ? prof_clock() : 0;
  lua_pushcfunction(L_, step_scripts);
  lua_pushnumber(L_, dt);
  if (lua_pcall(L_, 1, 0, 0) != LUA_OK) {
    const char *msg = lua_tostring(L_, -1);
    con_add(CON_ERROR, msg ? msg : "(error object is not a string)");
    lua_pop(L_, 1);
  }
  double t1 = g_prof_on ? prof_clock() : 0;
  physics_step(dt, input_);
  perms_save_flush(0);
  if (g_prof_on) engine_prof_frame(t1 - t0, prof_clock() - t1);
}

void engine_fire_touched(Instance *part, Instance *other) {
  if (!part || part->sig_touched == -2 || npending_touch >= MAX_TOUCH) return;
  pending_touch[npending_touch++] = {part, other};
}

void engine_fire_died(Instance *humanoid) {
  if (!humanoid || humanoid->sig_died == -2 || npending_died >= MAX_DIED) return;
  pending_died[npending_died++] = humanoid;
}

void engine_queue_event(Instance *inst, const char *name, const char *format, ...) {
  if (!inst || npend_ev >= MAX_EVENTS) return;
  EngineEvent &e = pend_ev[npend_ev++];
  e.target = inst;
  copy_cut(e.name, sizeof e.name, name ? name : "");
  e.argc = 0;
  va_list ap;
  va_start(ap, format);
  for (const char *f = format ? format : ""; *f && e.argc < 2; f++) {
    EventArg &a = e.args[e.argc];
    a = EventArg{*f, 0, nullptr, nullptr};
    switch (*f) {
    case 'n': a.number = va_arg(ap, double); break;
    case 'b': a.number = va_arg(ap, int); break;
    case 'i': a.inst = va_arg(ap, Instance *); break;
    case 'k':
      a.enum_type = va_arg(ap, const char *);
      a.number = va_arg(ap, int);
      break;
    default: continue; // not an argument kind: takes no value
    }
    e.argc++;
  }
  va_end(ap);
}

void engine_queue_changed(Instance *inst, const char *name) {
  if (!inst || !inst->watch_changed || npend_chg >= MAX_CHANGED) return;
  ChangeEntry &c = pend_chg[npend_chg++];
  c.inst = inst;
  copy_cut(c.name, sizeof c.name, name ? name : "");
}

void engine_request_seat(Instance *seat) {
  seat_request = 1;
  seat_wanted = seat;
}

void engine_after_physics(Instance **fallen, int count) {
  bool queued = npending_touch || npending_died || npend_ev || npend_chg || seat_request;
  if (!L_ || (!queued && count == 0)) {
    clear_queues();
    return;
  }
  fallen_ = fallen;
  nfallen_ = count;
  // Each pass is one protected call; whatever happens, the queues are empty afterwards.
  engine_protected(L_, [](lua_State *L) { return after_physics(L); }, nullptr);
  clear_queues();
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

void engine_frame_reset() {
  clear_queues();
  free(parts_);
  parts_ = nullptr;
  nparts_ = capparts_ = 0;
}
