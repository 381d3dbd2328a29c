// parts.h - Part drawing: one part instance turned into lit immediate-mode geometry every frame, and the shapes it is made of.
//
// Contents:
//   draw_part                          one part of any kind, with its colour, material and glow
//   draw_box, draw_wedge, draw_face,
//   draw_ball, draw_cylinder, edge     the shapes, shared with the character renderer
//   material_look, material_pbr        the Material tables: texture recipe and tile, roughness,
//                                      metalness and bump
//   part_body_color                    the BodyColors colour a limb part takes
//   boxTex, uvTile                     the texture draw_box binds while one part draws
//
// The caller has begun 3D mode and, inside the world pass, bound the lit shader (lit_begin).
// Every face is emitted counter-clockwise seen from outside, since back faces are culled; every
// shape reserves its whole vertex count in the render batch first, so it never splits across
// two draw calls. Colours are 0..1 floats until shade (render.h) lights and packs them.
// Transparency blending, sorting and outline passes are the caller's concern.
#pragma once

#include "raylib.h"

struct Instance;

// Studs of the world beyond which nothing is drawn: the camera's far plane. The Baseplate grid
// and the truss rungs stop at this distance from the part's centre.
constexpr float PART_FAR = 2500.0f;

// Vertices each shape emits (triangles x 3).
enum { PART_BOX_VERTS = 36, PART_BALL_VERTS = 1440, PART_CYLINDER_VERTS = 240 };

// The texture draw_box binds (0 = rlgl's default texture) and the studs one repeat of it covers
// (0 = no texture coordinates: every vertex at the texture's centre). draw_part sets both for
// one part with a material texture and puts them back to 0 before it returns.
extern unsigned int boxTex;
extern float uvTile;

// Draws one part as its kind says (block, ball, cylinder, wedge, corner wedge, truss, seat,
// MeshPart, Sprite) with its final colour, material texture, physically based material, glow and
// outline edges. A part whose Position, Size, Orientation, Color or Transparency holds a number
// that is not finite draws nothing. Keeps nothing between calls: boxTex, uvTile, fullbright and
// the shader's emissive switch are back to off when it returns. Reads a MeshPart's model and
// images through the asset caches and writes its MeshSize. No result; nothing for null.
void draw_part(Instance *part);

// An oriented box of `size` around `centre`, rotated by R (row-major 3 x 3), in the face colour
// of (r, g, b, a) lit by shade, with boxTex and uvTile; the 12 outline edges when `outline` is
// set (never in the realistic path, the shadow pass or 2D). Draws nothing when a <= 0.01.
void draw_box(Vector3 centre, Vector3 size, const float R[9], float r, float g, float b, float a, int outline);

// The wedge (corner = 0; the slope rises towards local +Z) or corner wedge (corner = 1; apex
// above the +X +Z corner) filling the part's Position and Size, rotated by R; untextured, with
// outline edges through `edge`. Nothing for a null part.
void draw_wedge(const Instance *part, const float R[9], float r, float g, float b, float a, int corner);

// One flat polygon of 3 or 4 vertices, turned to face away from `centre` (the middle of the shape
// it belongs to), untextured. A polygon whose normal is shorter than 1e-9 or a count other than
// 3 or 4 draws nothing.
void draw_face(const Vector3 *verts, int count, Vector3 centre, float r, float g, float b, float a);

// A sphere of 12 rings by 20 segments (PART_BALL_VERTS vertices), untextured.
void draw_ball(Vector3 centre, float radius, float r, float g, float b, float a);

// A capped cylinder of 20 segments along R's local Y axis (PART_CYLINDER_VERTS vertices),
// untextured.
void draw_cylinder(Vector3 centre, float radius, float height, const float R[9], float r, float g, float b, float a);

// One outline line from p to q; skipped while realNow, shadowPass or flat2d is set.
void edge(Vector3 p, Vector3 q, Color colour);

// The procedural texture recipe (textures.h) of a Material enum value and, in *tile, the studs
// one repeat of it covers; recipe 0 (no texture) and tile 8 for materials without a look. tile
// may be null. Can't fail.
int material_look(int material, float *tile);

// The physically based roughness, metalness and bump strength of a Material enum value; Plastic's
// (0.55, 0, 0) for materials without a row. Can't fail.
void material_pbr(int material, float *rough, float *metal, float *bump);

// The colour a part named after a limb ("Head", "Torso", "Left Arm", "Right Arm", "Left Leg",
// "Right Leg") takes from its parent's BodyColors child: 1 and the 0..1 colour in rgb when there
// is one with that limb's property, else 0 and rgb untouched.
int part_body_color(const Instance *part, float rgb[3]);
