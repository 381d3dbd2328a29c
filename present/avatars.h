// avatars.h - The character renderer: the blocky avatar drawn for characters without limb
// parts of their own, its head and face, its clothing, its poses, the tool in its right hand and
// its force-field bubble.
//
// Contents: the presentation's globals for the local character (g_char_alpha, g_air) and the
// opacity of the body being drawn (bodyA); the frame's characters (draw_character) and the
// studio's preview (draw_character_preview); the head shared with part-built characters
// (draw_head, character_head, render_is_character_face); clothing on a box for the engine
// program's previews (render_clothes_preview). Coordinates are studs with Y up; a body's frame
// is its position turned about +Y by its yaw, +Z its front, -X its right side. Everything here
// runs on the render thread, inside a 3D mode the caller began; nothing here allocates.
#pragma once

#include "raylib.h"

struct Instance;

// The local character's opacity, written by the engine program (1 at start, and always 1 in
// the studio); the shadow pass sets it to 1 around its own call. In the world pass its parts fade
// with it below 0.99 and are not drawn at 0.02 or less.
extern float g_char_alpha;
// The local character's airborne amount 0..1, written by the engine program (0 at start).
extern float g_air;
// The opacity of the body being drawn (1 at start); every box, head and clothing call of this
// renderer reads it. The part renderer sets it to 1 - Transparency around its draw_head calls.
extern float bodyA;

// One body being drawn. Angles are radians.
struct BodyView {
  float position[3];    // world position of the torso centre
  float yaw;            // facing about +Y
  float walkPhase;      // walk-cycle phase
  float walkBlend;      // 0..1, how much of the walk cycle shows
  float air;            // 0..1, how airborne the character looks
  float verticalSpeed;  // studs per second (climbing animation)
  int climbing;
  int seated;
  int alive;            // 0 hides a non-player character's body
  Instance *model;      // colours, clothing, tool, force field and script poses come from it
};

// Draws every character of this frame: the local player's (from the simulation's character
// state) and every non-player character that needs a generated body, then their force fields.
// hide_local non-zero draws the local body invisibly: its head is skipped, its held tool is still
// placed. The studio passes 0.
void draw_character(int hide_local);

// The generated avatar of model with its torso centre at position facing yaw (radians), fully
// opaque, standing still. Nothing for a null model.
void draw_character_preview(Instance *model, const float position[3], float yaw);

// A character head (3120 vertices of a rounded body of revolution) at centre with the row-major
// 3x3 rotation, in the colour r, g, b (0..1) at opacity bodyA, with the face texture on its front
// (null: no face). Nothing is drawn when bodyA is at most 0.01.
void draw_head(const float centre[3], const float rotation[9], float r, float g, float b, const Texture2D *face);

// The Head part of a part-built character (one character_head accepts), drawn as a character
// head: at its Position, turned half a turn about its own Y axis (R, row-major, is its rotation),
// in the colour r, g, b at opacity 1 - Transparency, with the texture of its Decal child named
// "face" unless that decal is fully transparent. bodyA is restored afterwards.
void draw_head_part(const Instance *part, const float R[9], float r, float g, float b);

// 1 when part is a plain Part with Shape Block named "Head" whose parent has a Humanoid child and
// which has no SpecialMesh child; 0 otherwise (and for null).
int character_head(const Instance *part);

// 1 when decal is a Decal named "face" on a part that character_head accepts: the head draws it,
// the decal pass leaves it alone. 0 otherwise (and for null).
int render_is_character_face(const Instance *decal);

// Draws a clothing texture, unlit, on an unrotated box of size (sx, sy, sz) centred at
// (x, y, z): the torso rectangles for kind 0, the right-limb ones for kind 1, the left-limb ones
// for any other kind. Nothing for a null texture.
void render_clothes_preview(const Texture2D *texture, int kind, float x, float y, float z, float sx, float sy,
                            float sz);
