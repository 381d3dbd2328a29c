// files.h - The modeler's files: the model file (binary glTF) writer, the side file, the reader
// of model files made elsewhere and the name rules. The model itself lives in model.h; what these
// functions read and write of it is said at each one.
//
// Contents:
//   GLB writer            glb_json, glb_write: the model file from triangle arrays; put_num,
//                         put_int, glb_heads: the pieces the parts' export shares (glb.cpp)
//   loader                LoadedMesh, mload_read: glTF, GLB and OBJ into welded plain arrays,
//                         mload_weld: the weld on its own (loaders.cpp)
//   name rules            mf_clean_name, mf_new_name, mf_save_name, mf_path_inside (files.cpp)
//   side file             mf_side_text, mf_side_read (files.cpp)
//   saving and opening    finished (model.h) and modeler_open (modeler.h) (files.cpp)
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// ---- GLB writer (glb.cpp) ----

// Appends v in decimal.
void put_int(std::string &s, int64_t v);
// Appends v with nine significant digits (%.9g), so the text reads back as the same float.
void put_num(std::string &s, float v);

// The 12-byte file header followed by the JSON chunk's 8-byte header (head), and the BIN chunk's
// 8-byte header (binHead), for a JSON text of jsonLen bytes (already padded to a multiple of 4)
// and binLen bytes of binary data. Answers 0 when the file would pass the 4 GiB a GLB's 32-bit
// lengths can say, else 1.
int glb_heads(uint64_t jsonLen, uint64_t binLen, unsigned char head[20], unsigned char binHead[8]);

// The JSON chunk's text (not yet padded) for E triangle corners named `name`, with the smallest
// and largest position on each axis. Numbers are printed without the locale's help, nine
// significant digits, so that the bounds equal the float data. Can't fail.
std::string glb_json(const char *name, int64_t E, const float mn[3], const float mx[3]);

// Writes the whole model file to f: header, JSON chunk padded with spaces to a multiple of 4,
// BIN chunk. bin holds 10·E floats: E positions (3 each), E normals (3 each), E colours (4 each),
// in that order. Answers 1 when every write succeeded, else 0 (the caller still closes f).
int glb_write(FILE *f, const char *name, const float *bin, int64_t E);

// ---- Loader (loaders.cpp) ----

// One mesh of a model file, welded: its own vertices and its triangles over them.
struct LoadedMesh {
  std::vector<float> pos;            // 3 floats per welded vertex
  std::vector<int> tri;              // 3 welded vertex indices per triangle
  std::vector<uint8_t> rgb;          // 3 colour bytes per triangle
  bool smooth = false;               // the mesh carried normals
};

// Welds count positions (3 floats each): each maps to the first earlier welded vertex closer
// than 1e-4, else becomes a new one (its position appended to out). map receives, per input
// position, its welded index. Every position must be finite. Linear in count (a spatial hash).
void mload_weld(const float *xyz, int count, std::vector<float> *out, std::vector<int> *map);

// Reads the glTF, GLB or OBJ file at path through the graphics layer's model loader, welds each
// mesh on its own and drops triangles whose welded corners coincide. Answers 1 with the meshes,
// else 0 with the refusal text in *err (the Part's own sentences: unreadable, skeleton, pictures).
int mload_read(const char *path, std::vector<LoadedMesh> *meshes, std::string *err);

// ---- Name rules (files.cpp) ----

// Keeps only A-Z, a-z, 0-9, "-" and "_" of name, in place; an empty result becomes "model".
void mf_clean_name(char *name);

// 1 when rel (a model path from world data) stays inside the game folder: neither absolute nor
// with a ".." step (either slash counts as a separator). Empty answers 1.
int mf_path_inside(const char *rel);

// The name of a new model: "Model<n>" with the first n from 1 whose models/Model<n>.glb is free
// in gameDir, counting on past 999 until one is free.
std::string mf_new_name(const char *gameDir);

// The file name (without .glb) a new model saves under: the cleaned name when models/<name>.glb
// is free, else its first 40 characters followed by 2, 3 ... until a free name is found.
std::string mf_save_name(const char *gameDir, const char *cleanName);

// The refusal for a path outside the game folder.
extern const char *const MF_OUTSIDE_TEXT;

// ---- Side file (files.cpp) ----

// The side file's text for the open model: "vekmesh 1", then its vertices ("v x y z object", five
// decimals), its cutters ("n id") and its faces ("f smooth r g b n i1 .. in"). Can't fail.
std::string mf_side_text();

// Adds the vertices, cutters and faces of a side file's text to the open model. Lines it cannot
// use are left out (a face with a missing or out-of-range index is dropped); object ids land in
// 0..1023 with nextObj after the largest. Answers 0 when a coordinate is not a finite float (the
// caller refuses the file), else 1.
int mf_side_read(const char *text, size_t len);
