// api_query.cpp - Engine functions for scripts: world queries, camera, humanoids, interface and notices.
#include "api_query.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "api.h"
#include "catalog.h"
#include "console.h"
#include "engine.h"
#include "geom.h"
#include "host.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "props.h"
#include "scripthost.h"
#include "sim.h"
#include "values.h"
#include "vfs.h"

// Answers script queries about the world and the camera, moves humanoids, and passes interface
// requests on to the presentation. api_open_query registers the natives and makes one anchor table
// in the new Lua state; it keeps alive instances that native code holds as bare pointers.
// Commands, notices and poses are stored by script calls and read later through the engine_
// functions, and those that enter Lua do so in protected calls. Holds and poses work only between
// api_open_query and api_reset_query, and engine_cmds_done must follow the reading of a frame's
// commands.
int32_t g_viewW = 1280, g_viewH = 720;
int32_t g_coregui[5] = {1, 1, 1, 1, 1};
int32_t g_mouse_lock = 0;
int32_t g_mouse_icon = 1;
Instance *g_textfocus = nullptr;
int (*g_gui_at)(float x, float y, Instance **out, int cap) = nullptr;
int ref_poses = -2;

namespace {

constexpr double kPi = 3.14159265358979323846;

EngineCommand cmds_[ENGINE_MAX_CMDS];
int ncmds_ = 0;
EngineNotice notices_[ENGINE_MAX_NOTICES];
int nnotices_ = 0;

// The instances native code holds for this area live in one table of the script state: the
// queued commands' instances at 1..ncmds_, and the focused box and the MoveTo part by name.
// A table of our own rather than the shared pinned set, so that letting our holds go never
// releases a pin that someone else made.
int ref_anchor_ = -2;
lua_State *anchor_state_ = nullptr; // the state ref_anchor_ and ref_poses belong to

// Holds may be touched only when the engine's state is the one the anchor table was made in.
// Before opening and after a reset this is false, and callers go without the hold or refuse the
// request.
bool anchors_live() { return L_ && L_ == anchor_state_ && ref_anchor_ != -2; }

// Sets anchor[key] (an integer key when key is NULL) to the value on top of the stack, popping it.
void anchor_set(lua_State *L, const char *key, lua_Integer index) {
  // Both the non-table and the caller's value are popped, so the stack ends up the same as on
  // success.
  if (lua_rawgeti(L, LUA_REGISTRYINDEX, ref_anchor_) != LUA_TTABLE) {
    lua_pop(L, 2);
    return;
  }
  lua_insert(L, -2);
  if (key)
    lua_setfield(L, -2, key);
  else
    lua_rawseti(L, -2, index);
  lua_pop(L, 1);
}

void copy_cut(char *dst, size_t cap, const char *src, size_t len) {
  // cap must be at least 1, as one byte is kept for the terminator: with cap 16, a 20-byte text is
  // cut to 15 bytes.
  if (len > cap - 1) len = cap - 1;
  memcpy(dst, src, len);
  dst[len] = '\0';
}

// Looks a property id up once per cache: the caller's static starts at -1 and keeps the id from
// then on.
int prop_of(int *cache, const char *name) {
  if (*cache < 0) *cache = prop_intern(name);
  return *cache;
}

// ---- Filters ----

// The filter list of raycast and partsInBox: a part matches when it or one of its ancestors is
// listed; mode 1 keeps only matches, any other mode only the rest.
struct Filter {
  bool has_list = false;
  bool keep_matches = false;
  std::unordered_set<const Instance *> listed;

  bool keeps(const Instance *part) const {
    // Without a list nothing can match, so mode 1 keeps no part and other modes keep them all.
    if (!has_list) return !keep_matches;
    bool match = false;
    // Climbing the parents lets a listed model cover its parts: mode 1 then keeps a part inside
    // the model and mode 0 drops it.
    for (const Instance *p = part; p && !match; p = p->parent) match = listed.count(p) != 0;
    return match == keep_matches;
  }
};

// Here list and mode are stack positions, not values. A list that isn't a table counts as no list;
// an empty table is a list that matches nothing, which leads to the same answers. Entries that
// aren't instances are skipped.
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

// ---- World queries ----

int l_raycast(lua_State *L) {
  float origin[3], direction[3];
  v3_check(origin, L, 1);
  v3_check(direction, L, 2);
  Filter filter = read_filter(L, 3, 4);
  int solid_only = lua_toboolean(L, 5);
  double len = std::sqrt((double)direction[0] * direction[0] + (double)direction[1] * direction[1] +
                         (double)direction[2] * direction[2]);
  // A direction without length, or with a NaN in it, gives no results. The negated test is what
  // catches the NaN.
  if (!(len >= 1e-9)) return 0;
  // The direction's length is the ray's reach: (0, -10, 0) becomes the unit direction (0, -1, 0)
  // with a reach of 10.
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
    // The filter comes last because it climbs the part's parents. With the strict comparison, the
    // first of two parts at equal distance is kept.
    if (!geom_ray_part(p, origin, dir, reach, &t, nrm) || !(t < best) || !filter.keeps(p)) continue;
    hit = p;
    best = t;
    memcpy(normal, nrm, sizeof normal);
  }
  // The local character answers as a box around its root, wherever its parts are.
  if (g_char.alive && g_char.model && g_char.root) {
    // A changed copy stands in for the root, so the real record keeps its place and size. The box
    // is 2 by 5 by 1 and its middle lies half a unit below pos: with pos at a height of 10 it
    // spans 7 to 12.
    Instance proxy = *g_char.root;
    proxy.position[0] = g_char.pos[0];
    proxy.position[1] = g_char.pos[1] - 0.5f;
    proxy.position[2] = g_char.pos[2];
    proxy.size[0] = 2;
    proxy.size[1] = 5;
    proxy.size[2] = 1;
    proxy.orientation[0] = proxy.orientation[2] = 0;
    proxy.orientation[1] = g_char.yaw * GEOM_RAD2DEG;
    proxy.shape = 0;
    proxy.shape_kind = 0;
    float t, nrm[3];
    // The filter is asked about the real root, so listing the character's model works as it does
    // for parts. can_query and can_collide aren't looked at for this box.
    if (geom_ray_part(&proxy, origin, dir, reach, &t, nrm) && t < best && filter.keeps(g_char.root)) {
      hit = g_char.root;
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
    // size is the full extent, so half goes to either side: centre 10 with size 4 covers 8 to 12.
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
      // Boxes that just touch count as overlapping. The test uses the part's bounds along the
      // world axes, so a rotated part can match through a corner of its bounds that its body
      // doesn't reach.
      if (!(lo[a] <= qhi[a] && hi[a] >= qlo[a])) overlap = false;
      // Distance along this axis from the centre to the nearest point of the part's bounds, 0 when
      // the centre lies within them: centre 10 against bounds 12 to 15 gives 2.
      double d = lo[a] > centre[a] ? lo[a] - centre[a] : hi[a] < centre[a] ? centre[a] - hi[a] : 0;
      dist2 += d * d;
    }
    if (!overlap) continue;
    // A radius narrows the result further and never widens the box; 0 or less switches this test
    // off. Axis distances of 3, 4 and 0 make 5, so a radius of 4 drops the part.
    if (radius > 0 && std::sqrt(dist2) > radius) continue;
    if (!filter.keeps(p)) continue;
    found.push_back(p);
  }
  lua_createtable(L, (int)found.size(), 0);
  for (size_t i = 0; i < found.size(); i++) {
    inst_push(L, found[i]);
    lua_rawseti(L, -2, (lua_Integer)i + 1);
  }
  return 1;
}

int l_partBounds(lua_State *L) {
  Instance *inst = inst_check(L, 1);
  float lo[3], hi[3];
  if (inst->is_part) {
    part_aabb(inst, lo, hi);
  } else {
    // An instance that isn't a part gets bounds of no size at its position.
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
  // The divisor is the volume times 0.7, the same for all three axes whatever the shape. A 4 by 1
  // by 2 part has 5.6, so an impulse of 11.2 adds 2 to the angular velocity.
  float m = inst->size[0] * inst->size[1] * inst->size[2] * 0.7f;
  // Keeps the division from blowing up on a tiny part; the negated test also replaces a NaN.
  if (!(m >= 0.01f)) m = 0.01f;
  for (int a = 0; a < 3; a++) inst->angular_velocity[a] += impulse[a] / m;
  return 0;
}

// Walks everything below World (each child examined before its own subtree) and calls visit
// for every joint or weld attached to part, with its other end (NULL when that end is empty).
template <typename Visit> void each_joint(const Instance *part, Visit visit) {
  // In a template these statics exist once per visitor type, so each caller's version looks the
  // ids up for itself.
  static int id0 = -1, id1 = -1;
  int p0 = prop_of(&id0, "Part0"), p1 = prop_of(&id1, "Part1");
  if (!g_workspace) return;
  inst_walk_below(g_workspace, [&](Instance *c) {
    Instance *a = P_inst(c, p0), *b = P_inst(c, p1);
    // When part sits at both ends, the other end handed to visit is part itself.
    if ((a == part || b == part) && (inst_isa(c, "JointInstance") || inst_isa(c, "WeldConstraint")))
      visit(c, a == part ? b : a);
    return 1;
  });
}

int l_joints(lua_State *L) {
  Instance *part = inst_check(L, 1);
  std::vector<Instance *> found;
  each_joint(part, [&](Instance *joint, Instance *) { found.push_back(joint); });
  lua_createtable(L, (int)found.size(), 0);
  for (size_t i = 0; i < found.size(); i++) {
    inst_push(L, found[i]);
    lua_rawseti(L, -2, (lua_Integer)i + 1);
  }
  return 1;
}

int l_connectedParts(lua_State *L) {
  Instance *part = inst_check(L, 1);
  std::vector<Instance *> found;
  // A part joined twice is listed twice, as nothing removes duplicates; joints with an empty other
  // end add nothing.
  each_joint(part, [&](Instance *, Instance *other) {
    if (other) found.push_back(other);
  });
  lua_createtable(L, (int)found.size(), 0);
  for (size_t i = 0; i < found.size(); i++) {
    inst_push(L, found[i]);
    lua_rawseti(L, -2, (lua_Integer)i + 1);
  }
  return 1;
}

// A path a game may read: relative, inside the game folder, one plain text. Drive letters and
// other colon forms, parent steps, absolute paths and embedded zero bytes are refused.
bool game_path_ok(const char *path, size_t len) {
  // strlen stops at the first zero byte, so a differing length means one is embedded and the file
  // name would end early.
  if (len == 0 || strlen(path) != len) return false;
  if (path[0] == '/' || path[0] == '\\') return false;
  // Two dots are refused anywhere, so a name like a..b is turned down too.
  return !strstr(path, "..") && !strchr(path, ':');
}

int l_readGameFile(lua_State *L) {
  size_t len;
  const char *path = luaL_checklstring(L, 1, &len);
  const char *dir = engine_gamedir();
  // Without a game folder "%s/%s" would turn the path into an absolute one.
  if (!game_path_ok(path, len) || !dir || !dir[0]) return 0;
  char full[1400];
  int w = snprintf(full, sizeof full, "%s/%s", dir, path);
  if (w < 0 || w >= (int)sizeof full) return 0; // a cut path would name another file
  size_t size = 0;
  char *text = vfs_load(full, &size);
  if (!text) return 0;
  lua_pushlstring(L, text, size);
  free(text);
  return 1;
}

int l_runScripts(lua_State *L) {
  Instance *inst = inst_check(L, 1);
  if (!g_editmode) run_scripts_in(L, inst);
  return 0;
}

int l_isRunning(lua_State *L) {
  lua_pushboolean(L, !g_editmode);
  return 1;
}

int l_lastSpawn(lua_State *L) {
  // The spawn may have been collected since: only a record the instance map still knows is
  // looked at.
  inst_push(L, g_last_spawn);
  if (lua_isnil(L, -1) || !g_workspace) {
    lua_pushnil(L);
    return 1;
  }
  const Instance *p = g_last_spawn;
  while (p && p != g_workspace) p = p->parent;
  // Running off the top means the spawn is no longer below World. The nil goes above the instance
  // pushed earlier, and returning one result takes just the top value.
  if (!p) lua_pushnil(L);
  return 1;
}

int l_descendantsOfClass(lua_State *L) {
  Instance *root = inst_check(L, 1);
  const char *cls = luaL_checkstring(L, 2);
  std::vector<Instance *> found;
  // A destroyed instance and everything below it are left out.
  inst_walk_below(root, [&](Instance *c) {
    // Returning 0 keeps the walk out of this subtree, while 1 lets it go on.
    if (c->destroyed) return 0;
    // Compares the exact class name, so instances of derived classes don't match.
    if (!strcmp(c->class_name, cls)) found.push_back(c);
    return 1;
  });
  lua_createtable(L, (int)found.size(), 0);
  for (size_t i = 0; i < found.size(); i++) {
    inst_push(L, found[i]);
    lua_rawseti(L, -2, (lua_Integer)i + 1);
  }
  return 1;
}

// ---- Camera ----

struct CamFrame {
  float pos[3];
  float right[3], up[3], look[3];
  // Half the view height in pixels divided by the tangent of half the field of view: how many
  // pixels one unit covers at depth 1.
  float focal;
};

// A null camera gives a view from the origin down -Z with a field of 70. A camera without a CFrame
// of at least 12 numbers keeps that position and direction but still uses its own FieldOfView.
CamFrame cam_frame(const Instance *cam) {
  static int cf_id = -1, fov_id = -1;
  CamFrame f = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}, 0};
  double fov = 70;
  if (cam) {
    const PropSlot *slot = prop_get(cam, prop_of(&cf_id, "CFrame"));
    if (slot && slot->array && slot->count >= 12) {
      const float *m = slot->array;
      // The array holds the position, then the rotation row by row, and the axes are its columns:
      // right is m[3], m[6], m[9]. look is the third column negated, because the camera faces its
      // own -Z.
      for (int a = 0; a < 3; a++) {
        f.pos[a] = m[a];
        f.right[a] = m[3 + 3 * a];
        f.up[a] = m[4 + 3 * a];
        f.look[a] = -m[5 + 3 * a];
      }
    }
    fov = P_num(cam, prop_of(&fov_id, "FieldOfView"));
  }
  // Halving the angle and turning it into radians is one division by 360. A field above 120 counts
  // as 120, and one below 1 uses the tangent for 1. At 70 with a view 720 high, focal is 360 /
  // 0.7002, about 514.
  double t = fov >= 1 ? std::tan((fov < 120 ? fov : 120) * kPi / 360) : 0.008726868;
  f.focal = (float)(g_viewH * 0.5 / t);
  return f;
}

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Measures the offset from the camera along its three axes, then scales right and up by focal over
// depth. In a view 1280 wide with focal 514, a point 1 to the right at depth 10 lands at x 640 +
// 51.4. The result is 1 when the point is on screen, edges included.
int project(const Instance *cam, const float point[3], float *x, float *y, float *depth) {
  CamFrame f = cam_frame(cam);
  float d[3] = {point[0] - f.pos[0], point[1] - f.pos[1], point[2] - f.pos[2]};
  *depth = dot3(f.look, d);
  // At or behind the camera the division gives no usable position, so x and y get a far-off value
  // while depth stays as measured.
  if (!(*depth > 0.01f)) {
    *x = *y = -1000000.0f;
    return 0;
  }
  *x = dot3(f.right, d) * f.focal / *depth + 0.5f * g_viewW;
  *y = 0.5f * g_viewH - dot3(f.up, d) * f.focal / *depth;
  return *x >= 0 && *x <= g_viewW && *y >= 0 && *y <= g_viewH;
}

void pixel_ray(const Instance *cam, float x, float y, float origin[3], float direction[3]) {
  CamFrame f = cam_frame(cam);
  // Undoes project: the middle pixel gives 0 for a and b and so the plain look direction. b is
  // negated because screen y grows downwards.
  float a = (x - 0.5f * g_viewW) / f.focal, b = -(y - 0.5f * g_viewH) / f.focal;
  float d[3];
  for (int i = 0; i < 3; i++) d[i] = f.look[i] + a * f.right[i] + b * f.up[i];
  float len = std::sqrt(dot3(d, d));
  for (int i = 0; i < 3; i++) {
    origin[i] = f.pos[i];
    direction[i] = len > 0 ? d[i] / len : f.look[i];
  }
}

int l_worldToScreen(lua_State *L) {
  Instance *cam = inst_check(L, 1);
  float point[3], x, y, depth;
  v3_check(point, L, 2);
  int on = project(cam, point, &x, &y, &depth);
  lua_pushnumber(L, x);
  lua_pushnumber(L, y);
  lua_pushnumber(L, depth);
  lua_pushboolean(L, on);
  return 4;
}

int l_screenRay(lua_State *L) {
  Instance *cam = inst_check(L, 1);
  float x = (float)luaL_checknumber(L, 2), y = (float)luaL_checknumber(L, 3);
  float origin[3], direction[3];
  pixel_ray(cam, x, y, origin, direction);
  v3_push(L, origin);
  v3_push(L, direction);
  return 2;
}

int l_viewport(lua_State *L) {
  const double size[2] = {(double)g_viewW, (double)g_viewH};
  push_dt(L, "Vector2", size, 2);
  return 1;
}

// ---- Humanoids ----

bool is_local(const Instance *humanoid) { return g_char.humanoid && humanoid == g_char.humanoid; }

int l_humanoidMoveTo(lua_State *L) {
  Instance *h = inst_check(L, 1);
  float target[3];
  v3_check(target, L, 2);
  Instance *part = lua_isnoneornil(L, 3) ? nullptr : inst_check(L, 3);
  if (!is_local(h)) {
    engine_npc_move_to(h, target, part);
    return 0;
  }
  // The character code reads the part every frame: keep its record alive while it is the goal.
  if (anchors_live()) {
    // Storing nil for a goal without a part also lets go of the part an earlier call held.
    if (part)
      lua_pushvalue(L, 3);
    else
      lua_pushnil(L);
    anchor_set(L, "moveto", 0);
  }
  g_char.move_to_active = 1;
  memcpy(g_char.move_to_target, target, sizeof target);
  g_char.move_to_part = part;
  if (part)
    for (int a = 0; a < 3; a++) g_char.move_to_offset[a] = target[a] - part->position[a];
  g_char.move_to_timeout = 8;
  return 0;
}

int l_humanoidMove(lua_State *L) {
  Instance *h = inst_check(L, 1);
  float dir[3];
  v3_check(dir, L, 2);
  if (is_local(h)) {
    memcpy(g_char.move_dir, dir, sizeof dir);
    g_char.move_relative = lua_toboolean(L, 3);
  } else {
    engine_npc_move(h, dir);
  }
  return 0;
}

int l_humanoidState(lua_State *L) {
  Instance *h = inst_check(L, 1);
  const char *state;
  if (!(h->health > 0)) {
    state = "Dead";
  } else if (is_local(h)) {
    // The first match wins, so sitting beats climbing and climbing beats standing; vertical speed
    // decides only in the air.
    state = g_char.seat ? "Seated"
            : g_char.climbing ? "Climbing"
            : g_char.grounded ? "Running"
            : g_char.vel[1] > 0 ? "Jumping"
                                : "Freefall";
  } else {
    float vel[3] = {0, 0, 0};
    int grounded = 1;
    if (!engine_npc_motion(h, vel, &grounded) || grounded) state = "Running";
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
    memcpy(vel, g_char.vel, sizeof vel);
    grounded = g_char.grounded;
  } else if (!engine_npc_motion(h, vel, &grounded)) {
    vel[0] = vel[1] = vel[2] = 0;
    grounded = 1;
  }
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
  engine_npc_remote(h, v, number, lua_toboolean(L, 4));
  return 0;
}

int l_setPoses(lua_State *L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 1);
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  if (ref_poses != -2 && anchor_state_ == L_) luaL_unref(L, LUA_REGISTRYINDEX, ref_poses);
  ref_poses = ref;
  return 0;
}

// ---- Commands for the presentation ----

int queue_command(lua_State *L, int kind) {
  Instance *inst = inst_check(L, 1);
  size_t len;
  const char *command = luaL_checklstring(L, 2, &len);
  double value = kind == 1 ? luaL_optnumber(L, 3, 0) : 0;
  if (ncmds_ >= ENGINE_MAX_CMDS || !anchors_live()) return 0;
  lua_pushvalue(L, 1);
  anchor_set(L, nullptr, ncmds_ + 1);
  EngineCommand &c = cmds_[ncmds_++];
  c.instance = inst;
  c.kind = kind;
  copy_cut(c.command, sizeof c.command, command, len);
  c.value = value;
  return 0;
}

int l_soundCommand(lua_State *L) { return queue_command(L, 0); }
int l_effectCommand(lua_State *L) { return queue_command(L, 1); }
int l_promptCommand(lua_State *L) { return queue_command(L, 2); }

// ---- Focus, HUD, mouse, notices ----

void fire_named(lua_State *L, Instance *inst, const char *event, int nargs) {
  // The arguments are on top of the stack.
  prelude_push(L, "fireNamed");
  inst_push(L, inst);
  lua_pushstring(L, event);
  // The stack holds the arguments, then the function, inst and event. The rotation puts the
  // function first, as lua_call needs: with one argument, (arg, fn, inst, event) becomes (fn,
  // inst, event, arg).
  lua_rotate(L, -(nargs + 3), 3);
  lua_call(L, nargs + 2, 0);
}

int l_setFocus(lua_State *L) {
  Instance *box = lua_isnoneornil(L, 1) ? nullptr : inst_test(L, 1);
  int submitted = lua_toboolean(L, 2);
  // Focusing the focused box again fires no events and doesn't clear its text.
  if (box && box == g_textfocus) return 0;
  if (Instance *old = g_textfocus) {
    g_textfocus = nullptr;
    // Hold the old box on the stack while its events run, then let our hold go.
    inst_push(L, old);
    // An absolute position, so the box can be pushed again below and then dropped together with
    // anything left above it.
    int held = lua_gettop(L);
    if (anchors_live()) {
      lua_pushnil(L);
      anchor_set(L, "focus", 0);
    }
    lua_pushboolean(L, submitted);
    fire_named(L, old, "FocusLost", 1);
    if (svc_uis) {
      lua_pushvalue(L, held);
      fire_named(L, svc_uis, "TextBoxFocusReleased", 1);
    }
    lua_settop(L, held - 1);
  }
  if (box && inst_isa(box, "TextBox") && !box->destroyed) {
    g_textfocus = box;
    if (anchors_live()) {
      lua_pushvalue(L, 1);
      anchor_set(L, "focus", 0);
    }
    static int clear_id = -1, text_id = -1;
    if (P_bool(box, prop_of(&clear_id, "ClearTextOnFocus"))) {
      int slot = prop_slot(box, prop_of(&text_id, "Text"));
      if (slot >= 0) {
        prop_set_string(box, slot, "");
        engine_notify(box, "Text");
      }
    }
    fire_named(L, box, "Focused", 0);
    if (svc_uis) {
      lua_pushvalue(L, 1);
      fire_named(L, svc_uis, "TextBoxFocused", 1);
    }
  }
  return 0;
}

int l_getFocus(lua_State *L) {
  inst_push(L, g_textfocus);
  return 1;
}

int l_setCoreGui(lua_State *L) {
  lua_Integer index = luaL_checkinteger(L, 1);
  int on = lua_toboolean(L, 2);
  if (index >= 0 && index <= 3) g_coregui[index] = on;
  if (index == 4)
    for (int32_t &flag : g_coregui) flag = on;
  return 0;
}

int l_getCoreGui(lua_State *L) {
  lua_Integer index = luaL_checkinteger(L, 1);
  lua_pushboolean(L, index >= 0 && index <= 4 ? g_coregui[index] : 1);
  return 1;
}

int l_notify(lua_State *L) {
  size_t tlen, xlen;
  const char *title = luaL_checklstring(L, 1, &tlen);
  const char *text = luaL_checklstring(L, 2, &xlen);
  double seconds = luaL_optnumber(L, 3, 5);
  if (nnotices_ >= ENGINE_MAX_NOTICES) return 0;
  EngineNotice &n = notices_[nnotices_++];
  copy_cut(n.title, sizeof n.title, title, tlen);
  copy_cut(n.text, sizeof n.text, text, xlen);
  n.seconds = (float)seconds;
  return 0;
}

int l_chat(lua_State *L) {
  const char *name = luaL_checkstring(L, 1);
  const char *text = luaL_checkstring(L, 2);
  chat_add_kind(name, text, (int)luaL_optinteger(L, 3, 0));
  return 0;
}

int l_kick(lua_State *L) {
  size_t len;
  const char *text = luaL_checklstring(L, 1, &len);
  copy_cut(g_kick_msg, sizeof g_kick_msg, text, len);
  // Shows the stored copy, so the console has the same cut text as the kick message.
  con_add(CON_WARN, g_kick_msg);
  return 0;
}

int l_setMouseLock(lua_State *L) {
  g_mouse_lock = num_to_int((double)luaL_checkinteger(L, 1));
  return 0;
}

int l_setMouseIcon(lua_State *L) {
  g_mouse_icon = lua_toboolean(L, 1);
  return 0;
}

int l_keyName(lua_State *L) {
  const EnumItemRow *row = enum_find("KeyCode", num_to_int(luaL_checknumber(L, 1)));
  lua_pushstring(L, row ? row->name : "Unknown");
  return 1;
}

int l_guiAt(lua_State *L) {
  float x = (float)luaL_checknumber(L, 1), y = (float)luaL_checknumber(L, 2);
  Instance *found[ENGINE_MAX_GUI_AT];
  int n = g_gui_at ? g_gui_at(x, y, found, ENGINE_MAX_GUI_AT) : 0;
  if (n < 0) n = 0;
  if (n > ENGINE_MAX_GUI_AT) n = ENGINE_MAX_GUI_AT;
  lua_createtable(L, n, 0);
  lua_Integer k = 0;
  for (int i = 0; i < n; i++) {
    inst_push(L, found[i]);
    if (lua_isnil(L, -1))
      lua_pop(L, 1); // a record no longer alive
    else
      lua_rawseti(L, -2, ++k);
  }
  return 1;
}

// Maps the names scripts use to the natives; the null row ends the list for luaL_setfuncs.
constexpr luaL_Reg query_fns[] = {
    {"raycast", l_raycast},
    {"partsInBox", l_partsInBox},
    {"partBounds", l_partBounds},
    {"angularImpulse", l_angularImpulse},
    {"joints", l_joints},
    {"connectedParts", l_connectedParts},
    {"worldToScreen", l_worldToScreen},
    {"screenRay", l_screenRay},
    {"viewport", l_viewport},
    {"humanoidMoveTo", l_humanoidMoveTo},
    {"humanoidMove", l_humanoidMove},
    {"humanoidState", l_humanoidState},
    {"humanoidMotion", l_humanoidMotion},
    {"npcRemote", l_npcRemote},
    {"setPoses", l_setPoses},
    {"readGameFile", l_readGameFile},
    {"runScripts", l_runScripts},
    {"isRunning", l_isRunning},
    {"soundCommand", l_soundCommand},
    {"effectCommand", l_effectCommand},
    {"promptCommand", l_promptCommand},
    {"setFocus", l_setFocus},
    {"getFocus", l_getFocus},
    {"setCoreGui", l_setCoreGui},
    {"getCoreGui", l_getCoreGui},
    {"notify", l_notify},
    {"chat", l_chat},
    {"lastSpawn", l_lastSpawn},
    {"kick", l_kick},
    {"setMouseLock", l_setMouseLock},
    {"setMouseIcon", l_setMouseIcon},
    {"keyName", l_keyName},
    {"guiAt", l_guiAt},
    {"descendantsOfClass", l_descendantsOfClass},
    {nullptr, nullptr},
};

// ---- Poses for the presentation (protected bodies) ----

struct PoseAsk {
  Instance *inst;
  const char *limb; // NULL: the "__skin" entry
  float out[4];
  const char *name;
  int found;
};

// Holds the name after the pose call is over, when the Lua text itself may be collected; the next
// "__skin" entry read overwrites it.
char skin_name_[64];

int pose_body(lua_State *L) {
  PoseAsk *ask = static_cast<PoseAsk *>(lua_touserdata(L, 1));
  // The table is read with raw access, so no metamethod a script put on it runs here.
  if (lua_rawgeti(L, LUA_REGISTRYINDEX, ref_poses) != LUA_TTABLE) return 0;
  inst_push(L, ask->inst);
  if (lua_isnil(L, -1) || lua_rawget(L, -2) != LUA_TTABLE) return 0;
  lua_pushstring(L, ask->limb ? ask->limb : "__skin");
  if (lua_rawget(L, -2) != LUA_TTABLE) return 0;
  int entry = lua_gettop(L);
  for (int i = 0; i < 4; i++) {
    lua_rawgeti(L, entry, i + 1);
    ask->out[i] = lua_type(L, -1) == LUA_TNUMBER ? (float)lua_tonumber(L, -1) : 0;
    lua_pop(L, 1);
  }
  if (!ask->limb) {
    skin_name_[0] = '\0';
    lua_rawgeti(L, entry, 1);
    if (lua_type(L, -1) == LUA_TSTRING) {
      size_t len;
      const char *s = lua_tolstring(L, -1, &len);
      copy_cut(skin_name_, sizeof skin_name_, s, len);
    }
    ask->name = skin_name_;
  }
  ask->found = 1;
  return 0;
}

bool ask_pose(PoseAsk *ask) {
  if (!L_ || !ask->inst || ref_poses == -2 || anchor_state_ != L_) return false;
  int top = lua_gettop(L_);
  lua_pushcfunction(L_, pose_body);
  lua_pushlightuserdata(L_, ask);
  int st = lua_pcall(L_, 1, 0, 0);
  // Also clears the error value that a failed call leaves on the stack.
  lua_settop(L_, top);
  return st == LUA_OK && ask->found;
}

} // namespace

int engine_world_to_screen(Instance *camera, const float point[3], float *x, float *y, float *depth) {
  // No camera given means g_camera; if that is null too, cam_frame supplies its default view.
  return project(camera ? camera : g_camera, point, x, y, depth);
}

void engine_screen_ray(Instance *camera, float x, float y, float origin[3], float direction[3]) {
  pixel_ray(camera ? camera : g_camera, x, y, origin, direction);
}

int engine_take_cmds(const EngineCommand **list) {
  *list = cmds_;
  return ncmds_;
}

void engine_cmds_done() {
  if (!anchors_live()) {
    ncmds_ = 0;
    return;
  }
  int ok = engine_protected(
      L_,
      [](lua_State *L) {
        if (lua_rawgeti(L, LUA_REGISTRYINDEX, ref_anchor_) != LUA_TTABLE) return 0;
        // Clears the numbered holds alone; the named ones for the focused box and the MoveTo part
        // share this table and stay.
        for (int i = ncmds_; i >= 1; i--) {
          lua_pushnil(L);
          lua_rawseti(L, -2, i);
        }
        return 0;
      },
      nullptr);
  if (ok) ncmds_ = 0; // else the holds stay and the next frame tries again
}

int engine_take_notices(EngineNotice *buf, int max) {
  int n = nnotices_ < max ? nnotices_ : max;
  if (n < 0) n = 0;
  if (n) memcpy(buf, notices_, sizeof(EngineNotice) * n);
  nnotices_ = 0;
  return n;
}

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

void api_open_query(lua_State *L) {
  // Expects the table that receives the natives on top of the stack and leaves it there, since
  // luaL_ref below takes the anchor table off again.
  luaL_setfuncs(L, query_fns, 0);
  // A new state: what the old one held went with it.
  lua_newtable(L);
  ref_anchor_ = luaL_ref(L, LUA_REGISTRYINDEX);
  ref_poses = -2;
  anchor_state_ = L;
  ncmds_ = 0;
  g_textfocus = nullptr;
}

void api_reset_query() {
  // The script state is closed by now: its references are gone with it.
  ref_anchor_ = ref_poses = -2;
  // With no anchor state, holds and pose queries are refused until api_open_query runs again.
  anchor_state_ = nullptr;
  g_textfocus = nullptr;
  for (int32_t &flag : g_coregui) flag = 1;
  g_mouse_lock = 0;
  g_mouse_icon = 1;
  g_kick_msg[0] = '\0';
  g_respawn_request = 0;
  ncmds_ = 0;
  nnotices_ = 0;
  g_last_spawn = nullptr;
  g_char.move_to_active = 0;
  g_char.move_to_part = nullptr;
}
