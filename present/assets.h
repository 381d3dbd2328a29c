// assets.h - The asset caches: a game's images, meshes and fonts turned into loaded GPU
// resources once, by name.
//
// Contents: the texture cache (128 names), the model cache (64 names, with their animation
// clips), the font cache (48 file and size pairs), the OBJ reader behind the model cache.
// Texture and model names are paths relative to the game folder, read through the game pack
// file system (a mounted pack first, else the disk); fonts come from the system's font folders.
// A name that fails is remembered, so its warning is printed once and the disk is not searched
// again every frame. Everything here runs on the render thread.
#pragma once

#include "raylib.h"

#include <cstddef>
#include <vector>

enum { ASSET_TEXTURES = 128, ASSET_MODELS = 64, ASSET_FONTS = 48 };

// ---- Textures ----

// The cached texture of a name, or null. "vek:face" is the default face; "vek:shirt:..." and
// "vek:pants:..." are painted clothing; other names are image paths in the game folder. A
// missing or refused image gives null and one console warning per name; a full table gives
// null silently. The pointer stays valid until asset_unload_all.
Texture2D *asset_texture(const char *name);

// ---- Models ----

// The cached model of a model path in the game folder (.obj by our own reader, .gltf and .glb
// by the graphics layer), or null with one console warning per name.
Model *asset_model(const char *name);

// The model file's animation clips and their count, or null with count 0 (no model, an OBJ
// file, or no clips). Loads the model first if needed; the clips are read once.
ModelAnimation *asset_model_anims(const char *name, int *count);

// The bounding box of the whole model in its own coordinates; the unit box from -0.5 to 0.5
// when the model cannot be loaded.
BoundingBox asset_model_bounds(const char *name);

// Unloads the cached model of that name (and its clips) and frees its slot, so that the next
// request loads the file again. Nothing when the name is not cached.
void asset_model_forget(const char *name);

// Unloads every cached texture and model (with clips) and empties both tables. Fonts and the
// default face stay. Pointers handed out before are invalid afterwards.
void asset_unload_all();

// ---- Fonts ----

// The pixel size a font is rasterised at for a wanted size: the first of 12, 16, 20, 26, 34,
// 46, 64, 96 that is at least size x 0.95; 96 beyond.
int asset_font_bucket(float size);

// The cached font of a Font enum value at the size's bucket: the first of the value's candidate
// files that loads (a value without a row uses SourceSans'), else the default font.
Font asset_font(int font, float size);

// Unloads every loaded font and empties the font table.
void asset_unload_fonts();

// ---- The OBJ reader ----

// An OBJ mesh as separate triangles: three vertices per triangle, each with a position (x, y,
// z), a normal and a texture coordinate (u, v).
struct AssetObjMesh {
  std::vector<float> positions, normals, texcoords;
  int triangles = 0;
};

// Reads OBJ text (positions, normals, coordinates and faces; everything else, materials
// included, is ignored). Returns 1 with at least one triangle, 0 when the text gives none or
// would give more vertices than a mesh can hold. Never fails otherwise.
int asset_obj_parse(const char *text, size_t len, AssetObjMesh *out);

// ---- Test seams ----

// Uses this folder in place of the engine's game folder (null: the engine's again).
void asset_test_set_gamedir(const char *dir);
