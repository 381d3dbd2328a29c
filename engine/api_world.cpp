// api_world.cpp - World queries for scripts: rays, boxes, bounds, joints and descendants.
#include "api_world.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "api.h"
#include "frame.h"
#include "geom.h"
#include "instance.h"
#include "lauxlib.h"
#include "prelude.h"
#include "props.h"
#include "sim.h"
#include "state.h"
#include "values.h"

namespace {

// The filter list of raycast and partsInBox: a part matches when it or one of its ancestors is
// listed; mode 1 keeps only matches, any other mode only the rest.
struct Filter {
  bool has_list = false;
  bool keep_matches = false;
  std::unordered_set<const Instance *> listed;

  bool keeps(const Instance *part) const {
    if (!has_list) return !keep_matches;
    bool match = false;
    for (const Instance *p = part; p && !match; p = p->parent) match = listed.count(p) != 0;
    return match == keep_matches;
  }
};

Filter read_filter(lua_State *L, int list, int mode) {
  Filter f;
  f.keep_matches = luaL_optinteger(L, mode, 0) == 1;
  if (lua_type(L, list) == LUA_TTABLE) {
    f.has_list = true;
    lua_Unsigned n = lua_rawlen(L, list);
    for (lua_Unsigned i = 1; i <= n; i++) {
      lua_rawgeti(L, list, (lua_Integer)i);
      if (Instance *inst = inst_test(L, -1)) f.listed.insert(inst);
      lua_pop(L, 1);
    }
  }
  return f;
}

// Pushes the instances as an array table; one result.
int push_list(lua_State *L, const std::vector<Instance *> &found) {
  lua_createtable(L, (int)found.size(), 0);
  for (size_t i = 0; i < found.size(); i++) {
    inst_push(L, found[i]);
    lua_rawseti(L, -2, (lua_Integer)i + 1);
  }
  return 1;
}

} // namespace

int l_raycast(lua_State *L) {
  float origin[3], direction[3];
  v3_check(origin, L, 1);
  v3_check(direction, L, 2);
  Filter filter = read_filter(L, 3, 4);
  int solid_only = lua_toboolean(L, 5);
  double len = std::sqrt((double)direction[0] * direction[0] + (double)direction[1] * direction[1] +
                         (double)direction[2] * direction[2]);
  if (!(len >= 1e-9)) return 0;
  float dir[3] = {(float)(direction[0] / len), (float)(direction[1] / len), (float)(direction[2] / len)};
  float reach = (float)len;

  Instance **parts = nullptr;
  int n = engine_collect_parts(&parts);
  Instance *hit = nullptr;
  float best = 1e30f, normal[3] = {0, 0, 0};
  for (int i = 0; i < n; i++) {
    Instance *p = parts[i];
    if (!p->can_query || (solid_only && !p->can_collide)) continue;
    float t, nrm[3];
    if (!geom_ray_part(p, origin, dir, reach, &t, nrm) || !(t < best) || !filter.keeps(p)) continue;
    hit = p;
    best = t;
    memcpy(normal, nrm, sizeof normal);
  }
  // The local character answers as a box around its root, wherever its parts are.
  if (g_engine.character.alive && g_engine.character.model && g_engine.character.root) {
    Instance proxy = *g_engine.character.root;
    proxy.position[1] -= 0.5f;
    proxy.size[0] = 2;
    proxy.size[1] = 5;
    proxy.size[2] = 1;
    proxy.orientation[0] = proxy.orientation[2] = 0;
    proxy.orientation[1] = g_engine.character.yaw * GEOM_RAD2DEG;
    proxy.shape = 0;
    proxy.shape_kind = 0;
    float t, nrm[3];
    if (geom_ray_part(&proxy, origin, dir, reach, &t, nrm) && t < best && filter.keeps(g_engine.character.root)) {
      hit = g_engine.character.root;
      best = t;
      memcpy(normal, nrm, sizeof normal);
    }
  }
  if (!hit) return 0;
  inst_push(L, hit);
  v3_push3(L, origin[0] + dir[0] * best, origin[1] + dir[1] * best, origin[2] + dir[2] * best);
  v3_push(L, normal);
  lua_pushnumber(L, best);
  return 4;
}

int l_partsInBox(lua_State *L) {
  float centre[3], size[3];
  v3_check(centre, L, 1);
  v3_check(size, L, 2);
  Filter filter = read_filter(L, 3, 4);
  double radius = luaL_optnumber(L, 5, 0);
  float qlo[3], qhi[3];
  for (int a = 0; a < 3; a++) {
    qlo[a] = centre[a] - size[a] / 2;
    qhi[a] = centre[a] + size[a] / 2;
  }
  Instance **parts = nullptr;
  int n = engine_collect_parts(&parts);
  // The matches first, then the table: pushing instances never runs script code, but keeping
  // the walk free of the script state is cheaper to reason about.
  std::vector<Instance *> found;
  for (int i = 0; i < n; i++) {
    Instance *p = parts[i];
    if (!p->can_query) continue;
    float lo[3], hi[3];
    part_aabb(p, lo, hi);
    bool overlap = true;
    double dist2 = 0;
    for (int a = 0; a < 3; a++) {
      if (!(lo[a] <= qhi[a] && hi[a] >= qlo[a])) overlap = false;
      double d = lo[a] > centre[a] ? lo[a] - centre[a] : hi[a] < centre[a] ? centre[a] - hi[a] : 0;
      dist2 += d * d;
    }
    if (!overlap) continue;
    if (radius > 0 && std::sqrt(dist2) > radius) continue;
    if (!filter.keeps(p)) continue;
    found.push_back(p);
  }
  return push_list(L, found);
}

int l_partBounds(lua_State *L) {
  Instance *inst = inst_check(L, 1);
  float lo[3], hi[3];
  if (inst->is_part) {
    part_aabb(inst, lo, hi);
  } else {
    memcpy(lo, inst->position, sizeof lo);
    memcpy(hi, inst->position, sizeof hi);
  }
  v3_push(L, lo);
  v3_push(L, hi);
  return 2;
}

int l_angularImpulse(lua_State *L) {
  Instance *inst = inst_check(L, 1);
  float impulse[3];
  v3_check(impulse, L, 2);
  if (!inst->is_part) return 0;
  float m = inst->size[0] * inst->size[1] * inst->size[2] * 0.7f;
  if (!(m >= 0.01f)) m = 0.01f;
  for (int a = 0; a < 3; a++) inst->angular_velocity[a] += impulse[a] / m;
  inst_phys_changed(inst);
  return 0;
}

namespace {

// Walks everything below World (each child examined before its own subtree) and calls visit
// for every joint or weld attached to part, with its other end (NULL when that end is empty).
template <typename Visit> void each_joint(const Instance *part, Visit visit) {
  static int id0 = -1, id1 = -1;
  int p0 = api_prop_id(&id0, "Part0"), p1 = api_prop_id(&id1, "Part1");
  if (!g_engine.workspace) return;
  inst_walk_below(g_engine.workspace, [&](Instance *c) {
    Instance *a = P_inst(c, p0), *b = P_inst(c, p1);
    if ((a == part || b == part) && (inst_isa(c, "JointInstance") || inst_isa(c, "WeldConstraint")))
      visit(c, a == part ? b : a);
    return 1;
  });
}

} // namespace

int l_joints(lua_State *L) {
  Instance *part = inst_check(L, 1);
  std::vector<Instance *> found;
  each_joint(part, [&](Instance *joint, Instance *) { found.push_back(joint); });
  return push_list(L, found);
}

int l_connectedParts(lua_State *L) {
  Instance *part = inst_check(L, 1);
  std::vector<Instance *> found;
  each_joint(part, [&](Instance *, Instance *other) {
    if (other) found.push_back(other);
  });
  return push_list(L, found);
}

int l_descendantsOfClass(lua_State *L) {
  Instance *root = inst_check(L, 1);
  const char *cls = luaL_checkstring(L, 2);
  std::vector<Instance *> found;
  // A destroyed instance and everything below it are left out.
  inst_walk_below(root, [&](Instance *c) {
    if (c->destroyed) return 0;
    if (!strcmp(c->class_name, cls)) found.push_back(c);
    return 1;
  });
  return push_list(L, found);
}

int l_classInWorld(lua_State *L) {
  Instance *root = inst_check(L, 1);
  // One walk answers for every class asked: the prelude asks for all it starts on arrival at once.
  constexpr int kMaxClasses = 4;
  const char *cls[kMaxClasses];
  const int ncls = std::max(lua_gettop(L) - 1, 1); // a missing class name is an error
  luaL_argcheck(L, ncls <= kMaxClasses, kMaxClasses + 2, "too many class names");
  for (int i = 0; i < ncls; i++) cls[i] = luaL_checkstring(L, i + 2);
  // Called for every reparent: an instance outside World, or a subtree without the classes,
  // answers without making a table, and a lone instance without walking.
  const Instance *a = root->parent;
  while (a && a != g_engine.workspace) a = a->parent;
  if (!a || root->destroyed) return 0;
  std::vector<Instance *> found[kMaxClasses];
  bool any = false;
  auto match = [&](Instance *c) {
    for (int i = 0; i < ncls; i++)
      if (!strcmp(c->class_name, cls[i])) {
        found[i].push_back(c);
        any = true;
        return;
      }
  };
  match(root);
  if (root->child_count)
    inst_walk_below(root, [&](Instance *c) {
      if (c->destroyed) return 0;
      match(c);
      return 1;
    });
  if (!any) return 0;
  for (int i = 0; i < ncls; i++)
    if (found[i].empty()) lua_pushnil(L);
    else push_list(L, found[i]);
  return ncls;
}
