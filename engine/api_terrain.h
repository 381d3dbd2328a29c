// api_terrain.h - Terrain for scripts (api_terrain.cpp).
#pragma once

struct lua_State;

// ---- Natives ----
int l_terrainHeight(lua_State *L);   // terrainHeight(x, z) -> the ground's height there, or nothing
int l_terrainMaterial(lua_State *L); // terrainMaterial(x, z) -> the material's name there, or nothing
int l_terrainWater(lua_State *L);    // terrainWater(x, z) -> the water's height there, or nothing
