// api_humanoid.cpp - Humanoids for scripts (moving, state, motion, remote NPCs) and the poses the presentation reads.
#include "api_humanoid.h"

#include <cmath>
#include <cstring>

#include "api.h"
#include "instance.h"
#include "lauxlib.h"
#include "prelude.h"
#include "sim.h"
#include "state.h"
#include "values.h"

// Lets scripts steer and read humanoids, and lets the presentation read poses that scripts supply.
// The movement natives branch on whether the humanoid is the local character: its fields in
// g_engine.character are used directly, while other humanoids go through the sim_npc_ functions.
// Poses travel by another path: l_setPoses stores a script table under a registry reference, and
// engine_pose and engine_skin_track look entries up in it through one protected call. That
// reference belongs to a single Lua state, so it is dropped when a state opens and at reset.
int ref_poses = -2;

namespace {

bool is_local(const Instance *humanoid) { return g_engine.character.humanoid && humanoid == g_engine.character.humanoid; }

} // namespace

int l_humanoidMoveTo(lua_State *L) {
  Instance *h = inst_check(L, 1);
  float target[3];
  v3_check(target, L, 2);
  Instance *part = lua_isnoneornil(L, 3) ? nullptr : inst_check(L, 3);
  if (!is_local(h)) {
    sim_npc_move_to(h, target, part);
    return 0;
  }
  // The character code reads the part every frame: keep its record alive while it is the goal.
  if (api_anchors_live()) {
    if (part)
      lua_pushvalue(L, 3);
    else
      lua_pushnil(L);
    api_anchor_set(L, "moveto", 0);
  }
  g_engine.character.move_to_active = 1;
  memcpy(g_engine.character.move_to_target, target, sizeof target);
  g_engine.character.move_to_part = part;
  // The goal is also kept as an offset along the world axes from the part's present position. A
  // target at x 10 with the part at x 8 stores 2.
  if (part)
    for (int a = 0; a < 3; a++) g_engine.character.move_to_offset[a] = target[a] - part->position[a];
  g_engine.character.move_to_timeout = 8;
  return 0;
}

int l_humanoidMove(lua_State *L) {
  Instance *h = inst_check(L, 1);
  float dir[3];
  v3_check(dir, L, 2);
  if (is_local(h)) {
    memcpy(g_engine.character.move_dir, dir, sizeof dir);
    g_engine.character.move_relative = lua_toboolean(L, 3);
  } else {
    sim_npc_move(h, dir);
  }
  return 0;
}

int l_humanoidState(lua_State *L) {
  Instance *h = inst_check(L, 1);
  const char *state;
  // Written as a negated comparison so that a NaN health counts as dead along with zero and below.
  // This test comes first: a dead humanoid in a seat is still reported as Dead.
  if (!(h->health > 0)) {
    state = "Dead";
  } else if (is_local(h)) {
    state = g_engine.character.seat ? "Seated"
            : g_engine.character.climbing ? "Climbing"
            : g_engine.character.grounded ? "Running"
            : g_engine.character.vel[1] > 0 ? "Jumping"
                                : "Freefall";
  } else {
    float vel[3] = {0, 0, 0};
    int grounded = 1;
    // A humanoid without motion data is reported as Running, the same as one standing on the
    // ground.
    if (!sim_npc_motion(h, vel, &grounded) || grounded) state = "Running";
    else state = vel[1] > 0 ? "Jumping" : "Freefall";
  }
  lua_pushstring(L, state);
  return 1;
}

int l_humanoidMotion(lua_State *L) {
  Instance *h = inst_check(L, 1);
  float vel[3] = {0, 0, 0};
  int grounded = 1;
  if (is_local(h)) {
    memcpy(vel, g_engine.character.vel, sizeof vel);
    grounded = g_engine.character.grounded;
  } else if (!sim_npc_motion(h, vel, &grounded)) {
    vel[0] = vel[1] = vel[2] = 0;
    grounded = 1;
  }
  // The vertical part is left out of the speed: a velocity of (3, -20, 4) gives speed 5 and
  // vertical speed -20.
  lua_pushnumber(L, std::sqrt((double)vel[0] * vel[0] + (double)vel[2] * vel[2]));
  lua_pushnumber(L, vel[1]);
  lua_pushboolean(L, grounded);
  return 3;
}

int l_npcRemote(lua_State *L) {
  Instance *h = inst_check(L, 1);
  float v[3];
  v3_check(v, L, 2);
  float number = (float)luaL_checknumber(L, 3);
  sim_npc_remote(h, v, number, lua_toboolean(L, 4));
  return 0;
}

int l_setPoses(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  // Extra arguments are dropped so that the table is on top, where luaL_ref takes it.
  lua_settop(L, 1);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  // The old reference is given back only if it came from the current state; in another registry
  // the same number could belong to something else.
  if (ref_poses != -2 && api_anchor_state() == g_engine.L) luaL_unref(L, LUA_REGISTRYINDEX, ref_poses);
  ref_poses = ref;
  return 0;
}

// ---- Poses for the presentation (protected bodies) ----

namespace {

struct PoseAsk {
  Instance *inst;
  const char *limb; // NULL: the "__skin" entry
  float out[4];
  const char *name;
  int found;
};

char skin_name_[64];

int pose_body(lua_State *L) {
  PoseAsk *ask = static_cast<PoseAsk *>(lua_touserdata(L, 1));
  if (lua_rawgeti(L, LUA_REGISTRYINDEX, ref_poses) != LUA_TTABLE) return 0;
  inst_push(L, ask->inst);
  if (lua_isnil(L, -1) || lua_rawget(L, -2) != LUA_TTABLE) return 0;
  lua_pushstring(L, ask->limb ? ask->limb : "__skin");
  if (lua_rawget(L, -2) != LUA_TTABLE) return 0;
  int entry = lua_gettop(L);
  for (int i = 0; i < 4; i++) {
    lua_rawgeti(L, entry, i + 1);
    // Missing entries and text become 0, even text that looks like a number. In a "__skin" entry
    // slot 1 is the name, so time and weight end up in out[1] and out[2].
    ask->out[i] = lua_type(L, -1) == LUA_TNUMBER ? (float)lua_tonumber(L, -1) : 0;
    lua_pop(L, 1);
  }
  if (!ask->limb) {
    skin_name_[0] = '\0';
    lua_rawgeti(L, entry, 1);
    if (lua_type(L, -1) == LUA_TSTRING) {
      size_t len;
      const char *s = lua_tolstring(L, -1, &len);
      api_copy_cut(skin_name_, sizeof skin_name_, s, len);
    }
    ask->name = skin_name_;
  }
  ask->found = 1;
  return 0;
}

bool ask_pose(PoseAsk *ask) {
  if (!g_engine.L || !ask->inst || ref_poses == -2 || api_anchor_state() != g_engine.L) return false;
  int top = lua_gettop(g_engine.L);
  lua_pushcfunction(g_engine.L, pose_body);
  lua_pushlightuserdata(g_engine.L, ask);
  int st = lua_pcall(g_engine.L, 1, 0, 0);
  lua_settop(g_engine.L, top);
  return st == LUA_OK && ask->found;
}

} // namespace

int engine_pose(Instance *inst, const char *limb, float out[4]) {
  if (!limb) return 0;
  PoseAsk ask = {inst, limb, {0, 0, 0, 0}, nullptr, 0};
  if (!ask_pose(&ask)) return 0;
  memcpy(out, ask.out, sizeof ask.out);
  return 1;
}

int engine_skin_track(Instance *inst, const char **name, float *time, float *weight) {
  PoseAsk ask = {inst, nullptr, {0, 0, 0, 0}, nullptr, 0};
  if (!ask_pose(&ask)) return 0;
  *name = ask.name;
  *time = ask.out[1];
  *weight = ask.out[2];
  return 1;
}

void api_open_humanoid() { ref_poses = -2; }

void api_reset_humanoid() {
  ref_poses = -2;
  g_engine.character.move_to_active = 0;
  g_engine.character.move_to_part = nullptr;
}
