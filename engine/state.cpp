// state.cpp - The engine's state record.
#include "state.h"

#include <cstring>

#include "instance.h"

// Keeps the shared engine record and resolves the character's position from it.
EngineState g_engine;

float *engine_char_pos() {
  CharacterState &c = g_engine.character;
  return c.alive && c.root ? c.root->position : c.death_pos;
}

// Call before clearing alive or root; afterwards nothing is copied and death_pos keeps its older
// value.
void engine_char_leave() {
  CharacterState &c = g_engine.character;
  if (c.alive && c.root) memcpy(c.death_pos, c.root->position, sizeof c.death_pos);
}
