// spawn.cpp - Where and when the local character appears: the spawn point choice (respawn
// location, teams, neutral and disabled points), the spread over the pad in network games, 2D
// games and terrain.
#include <cstdint>
#include <cstring>
#include <vector>

#include "character.h"
#include "instance.h"
#include "mp.h"
#include "props.h"
#include "sim.h"
#include "simstate.h"
#include "startup.h"
#include "state.h"

namespace {

// The spread's generator (SimSpawn::rand_state): values 0 to 32767.
int rand15() {
  uint32_t &r = g_sim.spawn.rand_state;
  r = r * 1103515245u + 12345u;
  return (int)((r >> 16) & 0x7fff);
}

// Depth first in child order, a spawn point before what lies inside it, at most 64. Walked with
// an explicit stack: a game's tree can be far deeper than the machine stack allows recursion.
void find_spawns(Instance *inst) {
  inst_walk_below(inst, [](Instance *c) {
    SimSpawn &sp = g_sim.spawn;
    if (sp.npoints >= 64) return -1;
    if (c->class_name && !strcmp(c->class_name, "SpawnLocation")) sp.points[sp.npoints++] = c;
    return 1;
  });
}

} // namespace

// The chosen spawn point of world for the local player, or NULL when there is none.
Instance *find_spawn(Instance *world) {
  static const int neutral_id = prop_intern("Neutral"), team_id = prop_intern("TeamColor"),
                   respawn_id = prop_intern("RespawnLocation"), enabled_id = prop_intern("Enabled");
  SimSpawn &sp = g_sim.spawn;
  bool neutral = true;
  double team = 0;
  sp.npoints = 0;
  find_spawns(world);
  if (Instance *player = engine_player()) {
    neutral = P_bool(player, neutral_id);
    team = P_num(player, team_id);
    Instance *loc = P_inst(player, respawn_id);
    if (loc && !loc->destroyed && loc->is_part) return loc;
  }
  if (sp.npoints == 0) return nullptr;
  Instance *eligible[64];
  int count = 0;
  for (int i = 0; i < sp.npoints; i++) {
    Instance *s = sp.points[i];
    if (!P_bool(s, enabled_id)) continue;
    if (P_bool(s, neutral_id) || (!neutral && P_num(s, team_id) == team)) eligible[count++] = s;
  }
  if (count == 0) {
    memcpy(eligible, sp.points, sizeof(Instance *) * (size_t)sp.npoints);
    count = sp.npoints;
  }
  uint32_t &seed = sp.pick_seed;
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return eligible[seed % (uint32_t)count];
}

int sim_respawn_requested() {
  if (!g_sim.spawn.respawn_request || g_engine.dedicated) return 0;
  g_sim.spawn.respawn_request = 0;
  return 1;
}

int sim_respawn_countdown(float dt) {
  if (g_engine.character.alive || g_engine.dedicated) return 0;
  g_engine.character.respawn_timer -= dt;
  g_engine.character.walk_blend = 0;
  return g_engine.character.respawn_timer <= 0;
}

void sim_spawn_choose() {
  char_forget_ground();
  Instance *spawn = g_engine.workspace ? find_spawn(g_engine.workspace) : nullptr;
  g_engine.last_spawn = spawn;
  SimSpawn &sp = g_sim.spawn;
  if (spawn != sp.held) {
    inst_hold(spawn, 1);
    inst_hold(sp.held, 0);
    sp.held = spawn;
  }
  sp.chosen = spawn;
}

void sim_spawn_place() {
  Instance *spawn = g_sim.spawn.chosen;
  g_sim.spawn.chosen = nullptr;
  CharacterState &c = g_engine.character;
  if (!c.root) {
    c.alive = 0;
    c.respawn_timer = 3;
    return;
  }
  c.vel[0] = c.vel[1] = c.vel[2] = 0;
  float *pos = c.root->position;
  inst_phys_changed(c.root);
  if (spawn) {
    pos[0] = spawn->position[0];
    pos[2] = spawn->position[2];
    if (mp_role() != 0) {
      float hx = spawn->size[0] / 2 - 1.5f, hz = spawn->size[2] / 2 - 1.5f;
      pos[0] += (2.0f * (float)rand15() / 32767 - 1) * (hx > 0 ? hx : 0);
      if (!engine_is_2d()) pos[2] += (2.0f * (float)rand15() / 32767 - 1) * (hz > 0 ? hz : 0);
    }
    g_sim.plane.z = pos[2];
    pos[1] = spawn->position[1] + spawn->size[1] / 2 + 3 + 0.05f;
  } else {
    pos[0] = 0;
    pos[1] = 3.05f;
    pos[2] = 0;
    g_sim.plane.z = 0;
  }
  terrain_sync();
  float h;
  if (terrain_height(pos[0], pos[2], &h) && h > pos[1] - 3) pos[1] = h + 3 + 0.05f;
  c.respawn_timer = 0;
  c.grounded = 0;
  c.alive = 1;
}

void spawn_state_reset() {
  g_engine.last_spawn = g_sim.spawn.held = g_sim.spawn.chosen = nullptr;
}
