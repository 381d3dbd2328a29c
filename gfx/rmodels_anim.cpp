// rmodels_anim.cpp - Loading models and animations from files (by extension), and playing
// skeletal animations: bone matrices for skinning on the GPU and the CPU skinning of
// UpdateModelAnimation.
#include "gfx_test.h"
#include "models_internal.h"
#include "raylib.h"
#include "raymath.h"
#include "rlgl.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Budget for one glTF read. open_doc copies it into the document, and vertices, indices and
// animation keys are all charged to that copy, so files do not share it.
long long g_vertexLimit = 16LL * 1024 * 1024;
// Limit on frames times bones, summed over the clips of one file: 100 frames of 50 bones cost
// 5000.
long long g_poseLimit = 16LL * 1024 * 1024;

// Returns the text from the last dot on, in lower case and with the dot: "Tree.v2.GLB" gives
// ".glb". A null name or one without a dot gives "", which matches no reader. The cast to unsigned
// char is needed because tolower is undefined for negative char values.
std::string lower_extension(const char *fileName) {
    const char *dot = fileName ? std::strrchr(fileName, '.') : nullptr;
    std::string ext = dot ? dot : "";
    for (char &c : ext) c = (char)std::tolower((unsigned char)c);
    return ext;
}

// "a/b.gltf" gives "a" and "b.gltf" gives ".". The dot matters: read_file_beside takes an empty
// folder to mean that file references must not be followed.
std::string folder_of(const char *path) {
    std::string p = path;
    size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : p.substr(0, slash);
}

// The zeroed struct has no meshes and null pointers. Its transform still has to be the identity,
// since an all-zero matrix would collapse whatever is drawn with it.
Model empty_model() {
    Model m = {};
    m.transform = MatrixIdentity();
    return m;
}

// The matrix a bone's transform stands for: scale, then rotation, then translation.
Matrix transform_matrix(const Transform &t) {
    // raymath applies the left factor first, so the factors stand in the order they act. The
    // rotation is used as it is and must already be a unit quaternion; decompose in the glTF
    // reader delivers it that way.
    return MatrixMultiply(MatrixMultiply(MatrixScale(t.scale.x, t.scale.y, t.scale.z), QuaternionToMatrix(t.rotation)),
                          MatrixTranslate(t.translation.x, t.translation.y, t.translation.z));
}

// frameCount must be positive. In C++ the remainder keeps the sign of the dividend, hence the
// correction: of 10 frames, 12 gives 2, and -1 gives -1 and then 9.
int wrap_frame(int frame, int frameCount) {
    int f = frame % frameCount;
    return f < 0 ? f + frameCount : f;
}

}  // namespace

// Judges the text alone and does not look at the disk. It refuses an empty reference, a leading
// slash of either kind, a colon anywhere and a segment that is exactly "..": "a/../b" is refused,
// while "a..b/c" passes.
bool model_path_is_safe(const std::string &ref) {
    if (ref.empty() || ref[0] == '/' || ref[0] == '\\' || ref.find(':') != std::string::npos) return false;
    size_t start = 0;
    // The bound includes ref.size() so that an empty segment after a trailing slash is still a
    // valid position to compare at. After the last segment, start becomes size + 1 and the loop
    // ends.
    while (start <= ref.size()) {
        size_t end = ref.find_first_of("/\\", start);
        if (end == std::string::npos) end = ref.size();
        if (ref.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

long long model_vertex_limit(void) { return g_vertexLimit; }
long long model_pose_limit(void) { return g_poseLimit; }

// A value of zero or less brings back the default of 16777216. A read takes its limits when it
// starts, so a change affects later loads.
void gfx_set_model_limits(long long vertices, long long poses) {
    g_vertexLimit = vertices > 0 ? vertices : 16LL * 1024 * 1024;
    g_poseLimit = poses > 0 ? poses : 16LL * 1024 * 1024;
}

// Loads from memory without touching the GPU or other files: the readers get an empty folder and
// upload set to false. fileType needs its dot, as in ".glb". On failure a warning is logged.
Model gfx_load_model_data(const char *fileType, const unsigned char *data, int size) {
    std::string ext = lower_extension(fileType);
    Model model = empty_model();
    std::string error;
    bool obj = ext == ".obj";
    if ((ext != ".glb" && ext != ".gltf" && !obj) || !data || size <= 0) {
        TraceLog(LOG_WARNING, "MODEL: data of type %s is not a model this layer reads", fileType ? fileType : "?");
    } else if (obj ? !obj_read_model_text(std::string((const char *)data, (size_t)size), "", false, &model, &error)
                   : !gltf_read_model(data, (size_t)size, "", false, &model, &error)) {
        TraceLog(LOG_WARNING, "MODEL: failed to load model data: %s", error.c_str());
    }
    return model;
}

// Memory counterpart of LoadModelAnimations, with no folder to follow file references into. The
// count is 0 whenever null is returned, and animCount may be null.
ModelAnimation *gfx_load_model_animations_data(const char *fileType, const unsigned char *data, int size, int *animCount) {
    std::string ext = lower_extension(fileType);
    int count = 0;
    std::string error;
    ModelAnimation *anims = nullptr;
    if ((ext == ".glb" || ext == ".gltf") && data && size > 0) {
        anims = gltf_read_animations(data, (size_t)size, "", &count, &error);
        // Null with an empty error means that the file has no skin or no animations, which is not
        // worth a warning.
        if (!anims && !error.empty()) TraceLog(LOG_WARNING, "MODEL: failed to load animation data: %s", error.c_str());
    }
    if (animCount) *animCount = count;
    return anims;
}

// glTF/GLB and OBJ by extension. A file that does not load gives a model without meshes (see
// IsModelValid) and a warning saying why.
Model LoadModel(const char *fileName) {
    Model model = empty_model();
    if (!fileName) return model;
    std::string ext = lower_extension(fileName);
    std::string error;
    bool ok = false;
    if (ext == ".gltf" || ext == ".glb") {
        int size = 0;
        unsigned char *data = LoadFileData(fileName, &size);
        if (!data) {
            error = "cannot read the file";
        } else {
            ok = gltf_read_model(data, (size_t)size, folder_of(fileName), true, &model, &error);
            // The bytes can go at once, on success or failure, because the reader copies what it
            // keeps and the model does not point into them.
            UnloadFileData(data);
        }
    } else if (ext == ".obj") {
        ok = obj_read_model(fileName, true, &model, &error);
    } else {
        error = "the file type is not a model this layer reads";
    }
    if (!ok) {
        TraceLog(LOG_WARNING, "MODEL: [%s] failed to load: %s", fileName, error.c_str());
        return empty_model();
    }
    TraceLog(LOG_INFO, "MODEL: [%s] loaded: %d meshes, %d materials, %d bones", fileName, model.meshCount,
             model.materialCount, model.boneCount);
    return model;
}

// The skeletal animations of a glTF/GLB file, each sampled every GFX_ANIM_FRAME_TIME seconds into
// model-space bone transforms. Free them with UnloadModelAnimations.
ModelAnimation *LoadModelAnimations(const char *fileName, int *animCount) {
    // Set before the first return, so that a caller who looks only at the count sees 0 on each
    // early exit.
    if (animCount) *animCount = 0;
    if (!fileName) return nullptr;
    std::string ext = lower_extension(fileName);
    if (ext != ".gltf" && ext != ".glb") {
        TraceLog(LOG_WARNING, "ANIM: [%s] the file type has no animations this layer reads", fileName);
        return nullptr;
    }
    int size = 0;
    unsigned char *data = LoadFileData(fileName, &size);
    if (!data) return nullptr;
    int count = 0;
    std::string error;
    ModelAnimation *anims = gltf_read_animations(data, (size_t)size, folder_of(fileName), &count, &error);
    UnloadFileData(data);
    if (!anims && !error.empty()) TraceLog(LOG_WARNING, "ANIM: [%s] failed to load: %s", fileName, error.c_str());
    if (animCount) *animCount = count;
    return anims;
}

// Same skeleton: as many bones, each with the same parent.
bool IsModelAnimationValid(Model model, ModelAnimation anim) {
    // Bones are compared by index and parent, not by name. A clip made for another model passes if
    // the hierarchies have the same shape and order.
    if (model.boneCount <= 0 || model.boneCount != anim.boneCount || !model.bones || !anim.bones) return false;
    if (anim.frameCount <= 0 || !anim.framePoses) return false;
    for (int i = 0; i < model.boneCount; i++)
        if (model.bones[i].parent != anim.bones[i].parent) return false;
    return true;
}

// Sets each skinned mesh's bone matrices to the frame's pose: a bone matrix takes a vertex from
// where the bind pose holds it to where the frame puts it. Frames wrap around. The matrices go
// to the shader's "boneMatrices" when the mesh is drawn.
void UpdateModelAnimationBones(Model model, ModelAnimation anim, int frame) {
    if (!IsModelAnimationValid(model, anim) || !model.bindPose) {
        TraceLog(LOG_WARNING, "ANIM: the animation does not fit the model's skeleton");
        return;
    }
    const Transform *pose = anim.framePoses[wrap_frame(frame, anim.frameCount)];
    if (!pose) return;
    for (int m = 0; m < model.meshCount; m++) {
        Mesh &mesh = model.meshes[m];
        if (!mesh.boneMatrices || mesh.boneCount <= 0) continue;
        // boneMatrices has mesh.boneCount entries, while the poses have model.boneCount, so the
        // smaller count keeps both within bounds.
        int n = mesh.boneCount < model.boneCount ? mesh.boneCount : model.boneCount;
        for (int b = 0; b < n; b++) {
            Matrix bind = transform_matrix(model.bindPose[b]);
            // The inverse bind acts first and takes the vertex into the bone's own space, then the
            // pose places it. With the bind at x = 2 and the pose at x = 5, a vertex at x = 3 goes
            // to 1 and then to 6. A pose equal to the bind leaves vertices where they are.
            mesh.boneMatrices[b] = MatrixMultiply(MatrixInvert(bind), transform_matrix(pose[b]));
        }
    }
}

// Skinning on the CPU: the bone matrices of the frame, then every skinned vertex and normal
// as the weighted sum of its bones' moves, written to the mesh's animated arrays and its GPU
// buffers. A vertex without weight stays where it is.
void UpdateModelAnimation(Model model, ModelAnimation anim, int frame) {
    if (!IsModelAnimationValid(model, anim) || !model.bindPose) {
        TraceLog(LOG_WARNING, "ANIM: the animation does not fit the model's skeleton");
        return;
    }
    // Must come before the loop, which reads the boneMatrices written here. The same check as
    // above has passed, so this call does not return early for a mismatch.
    UpdateModelAnimationBones(model, anim, frame);
    for (int m = 0; m < model.meshCount; m++) {
        Mesh &mesh = model.meshes[m];
        if (!mesh.boneIds || !mesh.boneWeights || !mesh.boneMatrices || !mesh.animVertices || !mesh.vertices) continue;
        bool normals = mesh.normals && mesh.animNormals;
        for (int v = 0; v < mesh.vertexCount; v++) {
            Vector3 p = {mesh.vertices[v * 3], mesh.vertices[v * 3 + 1], mesh.vertices[v * 3 + 2]};
            Vector3 nrm = normals ? Vector3{mesh.normals[v * 3], mesh.normals[v * 3 + 1], mesh.normals[v * 3 + 2]} : Vector3{};
            Vector3 outP = {0, 0, 0}, outN = {0, 0, 0};
            float total = 0;
            for (int k = 0; k < 4; k++) {
                float w = mesh.boneWeights[v * 4 + k];
                int id = mesh.boneIds[v * 4 + k];
                // The id is checked before it indexes boneMatrices. Skipped influences do not
                // count towards total either.
                if (w <= 0 || id >= mesh.boneCount) continue;
                const Matrix &bm = mesh.boneMatrices[id];
                outP = Vector3Add(outP, Vector3Scale(Vector3Transform(p, bm), w));
                if (normals) {
                    Matrix rot = bm;
                    // A normal is a direction, so the bone's translation (m12 to m14) must not
                    // move it.
                    rot.m12 = rot.m13 = rot.m14 = 0;
                    outN = Vector3Add(outN, Vector3Scale(Vector3Transform(nrm, rot), w));
                }
                // The sum only tells whether a weight applied at all; the result is not divided by
                // it, so the weights should add up to one. Weights 0.75 and 0.25 on bones that put
                // x at 4 and 8 give 3 + 2 = 5.
                total += w;
            }
            if (total <= 0) {
                outP = p;
                outN = nrm;
            }
            mesh.animVertices[v * 3] = outP.x;
            mesh.animVertices[v * 3 + 1] = outP.y;
            mesh.animVertices[v * 3 + 2] = outP.z;
            if (normals) {
                // A weighted sum of differently turned unit vectors is shorter than one, so the
                // length is restored.
                outN = Vector3Normalize(outN);
                mesh.animNormals[v * 3] = outN.x;
                mesh.animNormals[v * 3 + 1] = outN.y;
                mesh.animNormals[v * 3 + 2] = outN.z;
            }
        }
        if (mesh.vboId) {
            // Buffer 0 holds positions and buffer 2 normals. Each is overwritten whole from offset
            // 0, at 12 bytes per vertex.
            if (mesh.vboId[0]) rlUpdateVertexBuffer(mesh.vboId[0], mesh.animVertices, mesh.vertexCount * 3 * (int)sizeof(float), 0);
            if (normals && mesh.vboId[2])
                rlUpdateVertexBuffer(mesh.vboId[2], mesh.animNormals, mesh.vertexCount * 3 * (int)sizeof(float), 0);
        }
    }
}

// Also takes a clip that is only partly built: pose slots still null are harmless to free, which
// read_animation relies on. The struct comes by value, so the caller's copy keeps its old pointers
// and must not be used again.
void UnloadModelAnimation(ModelAnimation anim) {
    if (anim.framePoses)
        for (int i = 0; i < anim.frameCount; i++) free(anim.framePoses[i]);
    free(anim.framePoses);
    free(anim.bones);
}

// Frees what each clip owns before the array that holds the clips, as the array is the only place
// those pointers are kept.
void UnloadModelAnimations(ModelAnimation *animations, int animCount) {
    if (!animations) return;
    for (int i = 0; i < animCount; i++) UnloadModelAnimation(animations[i]);
    free(animations);
}
