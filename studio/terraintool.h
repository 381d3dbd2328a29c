// terraintool.h - The terrain tool: the Terrain tab of the bottom panel, the brush that shapes
// the game's terrain grid under the mouse in the 3D view, and the undo list of its strokes
// (terraintool.cpp).
//
// One frame of the brush (terr_update), read top-down: is the tool active at all; the view ray;
// the brush point (during a stroke, on the plane of the stroke's start height); a press starts a
// stroke with a copy of the grid for undo; while the button is held the brush is applied once
// with the frame's time. The frame draws the ring (terr_draw_ring) inside its 3D pass.
#pragma once

#include "raylib.h"

#include <cstdint>
#include <vector>

enum {
  TERR_NONE, TERR_RAISE, TERR_LOWER, TERR_SMOOTH, TERR_FLATTEN, TERR_PAINT, TERR_WATER, TERR_UNWATER,
  TERR_UNDO_MAX = 20
};

// A copy of the grid taken when a stroke starts: heights, water levels and materials of n x n
// vertices, owned.
struct TerrainStroke {
  int32_t n;
  float *heights;
  float *water;
  uint8_t *materials;
};

struct TerrainTool {
  // The tab's settings, kept while the studio runs.
  int32_t terrTool = TERR_RAISE;   // 0 none, 1 Raise ... 7 Remove water
  float terrSize = 12;             // brush radius, studs, 2 to 200
  float terrStrength = 0.5f;       // 0.05 to 1
  float terrDepth = 4;             // water depth above the stroke's start, 0.5 to 200
  int32_t terrCreate = 1;          // a new terrain's size: 256, 512 or 1024 studs a side
  int32_t terrMat = 0;             // the material painted, 0 to 7
  // The brush this frame and the running stroke.
  Vector3 terrPoint = {};
  int32_t terrHit = 0;
  int32_t terrStroke = 0;
  float terrStrokeY = 0, terrFlatH = 0, terrWaterH = 0;
  // Smooth reads its neighbours from here: the heights the brush can read this frame.
  std::vector<float> scratch;
  TerrainStroke terrUndo[TERR_UNDO_MAX] = {};
  int32_t nTerrUndo = 0;
};
extern TerrainTool g_terr;

// Once a frame, right after terrain_sync: the brush under the mouse (see above).
void terr_update();
// Applies the chosen tool (Shift turns Raise into Lower) once around terrPoint for dt seconds,
// then bumps the grid's change counter and sets dirty. Heights stay within -400 ... 1000.
// Nothing without a grid. Can't fail otherwise.
void terr_apply(float dt);
// Starts a stroke at the brush point: the undo copy first (the oldest of 20 goes), then the
// stroke's heights. Answers 0, with "Not enough memory to undo a stroke, so it was not made." on
// the console, when the copy can't be made; the stroke then does not start.
int terr_stroke_begin();
// Strokes held for undo.
int terr_undo_count();
// Draws the brush ring and its centre while the brush lies on the terrain; inside the 3D pass.
void terr_draw_ring();
// A typed field value: the number clamped to lo..hi; text that is no finite number reads as lo.
float terr_field_value(const char *text, float lo, float hi);
