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
#include "startup.h"
#include "state.h"

namespace {

Instance *spawns_[64];
int nspawns_ = 0;
Instance *heldSpawn_ = nullptr; // the spawn point this file holds for g_engine.last_spawn
Instance *chosen_ = nullptr;    // the point sim_spawn_choose picked, for sim_spawn_place

// A 15-bit generator of our own (values 0 to 32767), started from seed 1 like the C library's
// unseeded one: the C library's range differs between platforms, and the spread assumes 32767.
uint32_t rand_state = 1;

int rand15() {
  rand_state = rand_state * 1103515245u + 12345u;
  return (int)((rand_state >> 16) & 0x7fff);
}

// Depth first in child order, a spawn point before what lies inside it, at most 64. Walked with
// an explicit stack: a game's tree can be far deeper than the machine stack allows recursion.
void find_spawns(Instance *inst) {
  inst_walk_below(inst, [](Instance *c) {
    if (nspawns_ >= 64) return -1;
    if (c->class_name && !strcmp(c->class_name, "SpawnLocation")) spawns_[nspawns_++] = c;
    return 1;
  });
}

} // namespace

// The chosen spawn point of world for the local player, or NULL when there is none.
Instance *find_spawn(Instance *world) {
  static uint32_t seed = 2463534242u;
  static const int neutral_id = prop_intern("Neutral"), team_id = prop_intern("TeamColor"),
                   respawn_id = prop_intern("RespawnLocation"), enabled_id = prop_intern("Enabled");
  bool neutral = true;
  double team = 0;
  nspawns_ = 0;
  find_spawns(world);
  if (Instance *player = engine_player()) {
    neutral = P_bool(player, neutral_id);
    team = P_num(player, team_id);
    Instance *loc = P_inst(player, respawn_id);
    if (loc && !loc->destroyed && loc->is_part) return loc;
  }
  if (nspawns_ == 0) return nullptr;
  Instance *eligible[64];
  int count = 0;
  for (int i = 0; i < nspawns_; i++) {
    Instance *s = spawns_[i];
    if (!P_bool(s, enabled_id)) continue;
    if (P_bool(s, neutral_id) || (!neutral && P_num(s, team_id) == team)) eligible[count++] = s;
  }
  if (count == 0) {
    memcpy(eligible, spawns_, sizeof(Instance *) * (size_t)nspawns_);
    count = nspawns_;
  }
  seed ^= seed << 13;
  seed ^= seed >> 17;
  seed ^= seed << 5;
  return eligible[seed % (uint32_t)count];
}

int g_respawn_request = 0;

int sim_respawn_requested() {
  if (!g_respawn_request || g_engine.dedicated) return 0;
  g_respawn_request = 0;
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
  if (spawn != heldSpawn_) {
    inst_hold(spawn, 1);
    inst_hold(heldSpawn_, 0);
    heldSpawn_ = spawn;
  }
  chosen_ = spawn;
}

void sim_spawn_place() {
  Instance *spawn = chosen_;
  chosen_ = nullptr;
  CharacterState &c = g_engine.character;
  if (!c.root) {
    c.alive = 0;
    c.respawn_timer = 3;
    return;
  }
  c.vel[0] = c.vel[1] = c.vel[2] = 0;
  if (spawn) {
    c.pos[0] = spawn->position[0];
    c.pos[2] = spawn->position[2];
    if (mp_role() != 0) {
      float hx = spawn->size[0] / 2 - 1.5f, hz = spawn->size[2] / 2 - 1.5f;
      c.pos[0] += (2.0f * (float)rand15() / 32767 - 1) * (hx > 0 ? hx : 0);
      if (!engine_is_2d()) c.pos[2] += (2.0f * (float)rand15() / 32767 - 1) * (hz > 0 ? hz : 0);
    }
    plane_z_ = c.pos[2];
    c.pos[1] = spawn->position[1] + spawn->size[1] / 2 + 3 + 0.05f;
  } else {
    c.pos[0] = 0;
    c.pos[1] = 3.05f;
    c.pos[2] = 0;
    plane_z_ = 0;
  }
  terrain_sync();
  float h;
  if (terrain_height(c.pos[0], c.pos[2], &h) && h > c.pos[1] - 3) c.pos[1] = h + 3 + 0.05f;
  c.respawn_timer = 0;
  c.grounded = 0;
  c.alive = 1;
  for (int k = 0; k < 3; k++) c.root->position[k] = c.pos[k];
}

void spawn_state_reset() {
  g_engine.last_spawn = heldSpawn_ = chosen_ = nullptr;
}
