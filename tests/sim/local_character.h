// local_character.h - The local player's character for simulation tests: a model with an anchored
// 2 x 2 x 1 root part and a humanoid (100 health, walk speed 16, jump power 50), made the engine's
// living character. The caller sets its move direction.
#pragma once

#include "instance.h"
#include "simscene.h"
#include "state.h"

inline Instance *add_local_character(Scene *sc, float x, float y) {
  Instance *player = scene_new(sc, "Model", "Player1", nullptr);
  Instance *root = scene_new(sc, "Part", "HumanoidRootPart", player);
  root->position[0] = x, root->position[1] = y, root->position[2] = 0;
  root->size[0] = 2, root->size[1] = 2, root->size[2] = 1;
  root->anchored = 1;
  Instance *hum = scene_new(sc, "Humanoid", "Humanoid", player);
  hum->health = hum->max_health = 100;
  hum->walk_speed = 16;
  hum->jump_power = 50;
  g_engine.character.model = player, g_engine.character.root = root, g_engine.character.humanoid = hum;
  g_engine.character.alive = 1;
  return player;
}
