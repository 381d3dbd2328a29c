// globals.cpp - Definitions of the engine's shared globals.
#include "engine.h"

lua_State *L_ = nullptr;
double g_time = 0;
Instance *g_game = nullptr;
Instance *g_workspace = nullptr;
Instance *g_player = nullptr;
float g_gravity = 196.2f;
int g_dedicated = 0;
CharacterState g_char = {};

int ref_prelude = -2;
int ref_instmap = -2;
int ref_pinned = -2;
int ref_types = -2;
