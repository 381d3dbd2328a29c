// fuzz_model.cpp - libFuzzer target: the glTF/GLB model and animation reader on arbitrary bytes,
// or (built with MODEL_FUZZ_OBJ) the OBJ reader on arbitrary text.
//
// A load gives either no model or one whose every index and bone id points inside its arrays;
// animations that fit the model are then played through CPU skinning, which must stay inside
// the mesh arrays too (the sanitizers watch for that). An OBJ model's corners must all be
// finite numbers: the reader refuses any other.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "gfx_test.h"
#include "raylib.h"

namespace {

void check_model(const Model &m) {
    if (!IsModelValid(m)) return;
    for (int i = 0; i < m.meshCount; i++) {
        const Mesh &mesh = m.meshes[i];
        if (mesh.vertexCount <= 0 || !mesh.vertices) abort();
        if (m.meshMaterial[i] < 0 || m.meshMaterial[i] >= m.materialCount) abort();
        if (mesh.indices) {
            for (int k = 0; k < mesh.triangleCount * 3; k++)
                if (mesh.indices[k] >= (unsigned)mesh.vertexCount) abort();
        } else if (mesh.triangleCount * 3 > mesh.vertexCount) {
            abort();
        }
        if (mesh.boneIds) {
            for (int k = 0; k < mesh.vertexCount * 4; k++)
                if (mesh.boneWeights[k] > 0 && mesh.boneIds[k] >= mesh.boneCount) abort();
        }
    }
    for (int b = 0; b < m.boneCount; b++)
        if (m.bones[b].parent < -1 || m.bones[b].parent >= m.boneCount) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Small limits keep each input fast; the checks are the same as at the defaults.
    static bool setup = (SetTraceLogLevel(LOG_NONE), gfx_set_model_limits(1 << 16, 1 << 16), gfx_set_image_pixel_limit(1 << 16), true);
    (void)setup;
    if (size == 0 || size > (1u << 20)) return 0;
#ifdef MODEL_FUZZ_OBJ
    Model m = gfx_load_model_data(".obj", data, (int)size);
    check_model(m);
    for (int i = 0; IsModelValid(m) && i < m.meshCount; i++)
        for (int k = 0; k < m.meshes[i].vertexCount * 3; k++)
            if (!std::isfinite(m.meshes[i].vertices[k]) || !std::isfinite(m.meshes[i].normals[k])) abort();
    UnloadModel(m);
#else
    Model m = gfx_load_model_data(".glb", data, (int)size);
    check_model(m);
    int count = 0;
    ModelAnimation *anims = gfx_load_model_animations_data(".glb", data, (int)size, &count);
    if ((count == 0) != (anims == nullptr)) abort();
    for (int i = 0; i < count; i++) {
        if (anims[i].frameCount <= 0 || !anims[i].framePoses) abort();
        if (IsModelAnimationValid(m, anims[i])) {
            UpdateModelAnimation(m, anims[i], 0);
            UpdateModelAnimation(m, anims[i], anims[i].frameCount - 1);
        }
    }
    UnloadModelAnimations(anims, count);
    UnloadModel(m);
#endif
    return 0;
}
