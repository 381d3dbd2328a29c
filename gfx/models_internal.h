// models_internal.h - What the model file readers (glTF/GLB, OBJ) and the animation player share
// inside the graphics layer.
#ifndef GFX_MODELS_INTERNAL_H
#define GFX_MODELS_INTERNAL_H

#include "raylib.h"

#include <string>

// Reads a glTF (JSON) or GLB (binary) model from bytes. Relative buffer and image files are read
// from baseDir (empty: only embedded data is allowed). With upload the meshes go to the GPU and
// images become textures; without, images are decoded and dropped. False with a message in
// *error when the data is not a usable model; *out is then untouched.
bool gltf_read_model(const unsigned char *data, size_t size, const std::string &baseDir, bool upload, Model *out,
                     std::string *error);

// The skin's animations of a glTF/GLB model, sampled into frame poses. nullptr and *count 0 when
// there are none or the data is bad (the message in *error).
ModelAnimation *gltf_read_animations(const unsigned char *data, size_t size, const std::string &baseDir, int *count,
                                     std::string *error);

// Reads a Wavefront OBJ file (and its material libraries, beside it) from disk. False with a
// message in *error (naming the line) when the file is not a usable model; *out is then untouched.
bool obj_read_model(const char *fileName, bool upload, Model *out, std::string *error);

// The same from OBJ text already read. Material libraries and textures are read from dir; with
// dir empty none are opened (the materials keep the default look).
bool obj_read_model_text(const std::string &obj, const std::string &dir, bool upload, Model *out, std::string *error);

// Whether a file reference found inside a model may be opened beside the model: relative, no
// "..", no drive or scheme.
bool model_path_is_safe(const std::string &ref);

// Limits on what one model file may make, checked before allocating: vertices over all meshes
// (instances count again) and frame poses (frames x bones) over all animations.
long long model_vertex_limit(void);
long long model_pose_limit(void);

#endif
