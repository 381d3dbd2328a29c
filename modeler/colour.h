// colour.h - The colour picker's model, one for the studio's property rows and the modeler's
// paint colour: hue, saturation and value with the colour shown last, the variable the picker
// was last used on, and the eight most recently used colours.
#pragma once

#include "raylib.h"

#include <cstdint>

enum { CP_RECENT_MAX = 8 };

struct ColorPick {
  float hue = 0, sat = 0, val = 0;   // degrees 0..360, 0..1, 0..1
  float last[3] = {-1, -1, -1};      // the colour it showed last
  int32_t dragPart = 0;              // 0 none, 1 the square, 2 the hue bar
  const void *bound = nullptr;       // the value it edits (compared only, never read)
};

struct ColourState {
  ColorPick cp;
  float recent[CP_RECENT_MAX][3] = {}; // most recent first
  int32_t nRecent = 0;
  float pc[3] = {190 / 255.0f, 190 / 255.0f, 196 / 255.0f}; // the modeler's paint colour
};
extern ColourState g_colour;

// The hexcone conversion of (h degrees, s, v) to red, green and blue 0..1. Can't fail.
void cp_to_rgb(float h, float s, float v, float *r, float *g, float *b);
// Sets the picker's hue, saturation and value from a colour; a grey keeps the hue it had.
void cp_from_rgb(float r, float g, float b);
// Puts the colour at the front of the recent list (one entry per colour, at most 8).
void cp_remember(float r, float g, float b);
// Reads "#f80" or "ff8800" (spaces and "#" first): 1 with the colour 0..1, else 0 and rgb as it was.
int cp_parse_hex(const char *text, float rgb[3]);
// The colour as the hex field shows it: '#' and two lower-case digits a channel.
void cp_hex_text(const float rgb[3], char out[8]);

// The 16 quick colours of the picker's swatches, as red, green and blue bytes.
extern const unsigned char CP_QUICK[16][3];
// Binds the picker to bound and takes up rgb when it was bound to another colour or rgb is not
// the colour it showed last (a drag under way on another colour ends).
void cp_bind(const void *bound, const float rgb[3]);
// The picker's square, hue bar and swatches drawn at (x, y), w wide, editing rgb (in and out) on
// behalf of bound (compared only). hot(r) answers 1 when the mouse, given to the caller, lies in
// r; presses count only while enabled, a drag under way goes on wherever the mouse is. Answers 0
// when nothing changed, 1 when a drag changed the colour, 2 when a change begins (a press on the
// square, the hue bar or a swatch). The hex row under it is the caller's.
int cp_draw(float x, float y, float w, int enabled, int (*hot)(Rectangle), const void *bound, float rgb[3]);
