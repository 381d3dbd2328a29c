// skin.cpp - Skinned-model animation: clip choice from a character's movement, script tracks,
// retargeting by bone name, pose blending and CPU skinning into the mesh's vertex buffers.
#include "skin.h"

#include "api_humanoid.h"
#include "assets.h"
#include "gfx_test.h"
#include "instance.h"
#include "props.h"
#include "raymath.h"
#include "rlgl.h"
#include "state.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Vertex bone ids are single bytes: no skeleton uses more than 256 bones.
constexpr int kMaxBones = 256;
// States kept before the least recently drawn one makes room (the table grows past this only
// while more skinned parts than that are drawn in one frame).
constexpr int kStates = 64;
constexpr float kFadeTime = 0.2f;  // seconds of a cross-fade between two clips
constexpr float kMaxStep = 0.25f;  // a longer gap between two draws counts as no time at all
constexpr int kRefModelMax = 299;  // longest model name of a clip reference
constexpr int kRefClipMax = 63;    // longest clip name of a clip reference

// One animated MeshPart.
struct SkinState {
  int serial;          // the part's serial id
  int current;         // clip playing now, -1 none
  int previous;        // clip being faded out, -1 none
  float currentTime;   // seconds into the current clip
  float previousTime;  // seconds into the previous clip
  float fade;          // 0..1 progress of the cross-fade from previous to current
  double lastUpdate;   // GetTime of the last update
  unsigned long long lastFrame;  // the layer's frame count at the last update
};

std::vector<SkinState> g_states;

// Work buffers shared by all parts: a part's pose is written to its vertex buffers before the
// next part is posed, so nothing here survives from one part to the next.
Transform g_poseA[kMaxBones], g_poseB[kMaxBones], g_poseTemp[kMaxBones];
float g_boneMatrix[kMaxBones][12];  // rows of a 3x4 matrix: x' = m0 x + m1 y + m2 z + m3 ...
int g_boneMap[kMaxBones];
const ModelAnimation *g_mapClip = nullptr;
const Model *g_mapModel = nullptr;

enum Movement { MOVE_IDLE, MOVE_WALK, MOVE_RUN, MOVE_JUMP, MOVE_FALL, MOVE_DEAD };

// ---- Clip names ----

// A byte lower-cased the same way in every locale.
unsigned char lower(char c) { return c >= 'A' && c <= 'Z' ? (unsigned char)(c + 32) : (unsigned char)c; }

// Whether name contains wanted, comparing lower-cased bytes. An empty name never matches; an
// empty wanted text matches every other name.
bool name_contains(const char *name, const char *wanted) {
  if (!name[0]) return false;
  size_t n = std::strlen(name), w = std::strlen(wanted);
  for (size_t i = 0; i + w <= n; i++) {
    size_t k = 0;
    while (k < w && lower(name[i + k]) == lower(wanted[k])) k++;
    if (k == w) return true;
  }
  return false;
}

// The first clip in file order whose name contains a or b (each clip tested for both before
// the next), or -1.
int clip_find(const ModelAnimation *clips, int count, const char *a, const char *b = nullptr) {
  for (int i = 0; i < count; i++)
    if (name_contains(clips[i].name, a) || (b && name_contains(clips[i].name, b))) return i;
  return -1;
}

// The idle search: the first clip named for idling or standing, else clip 0.
int clip_idle(const ModelAnimation *clips, int count) {
  int i = clip_find(clips, count, "idle", "stand");
  return i >= 0 ? i : 0;
}

// A referenced clip: the model's clips and the index of the one the reference names.
struct ClipRef {
  ModelAnimation *clips;
  int count, index;
};

// Resolves "model#clip" ("#clip": defaultModel's). The clip is the one with exactly that name,
// else the first whose name contains it, ignoring case. False when the reference has no "#",
// a part that is too long, no model, or no such clip.
bool clip_resolve(const char *reference, const char *defaultModel, ClipRef *out) {
  const char *hash = reference ? std::strchr(reference, '#') : nullptr;
  if (!hash) return false;
  size_t modelLen = (size_t)(hash - reference);
  const char *clip = hash + 1;
  if (modelLen > (size_t)kRefModelMax || std::strlen(clip) > (size_t)kRefClipMax) return false;
  char model[kRefModelMax + 1];
  if (modelLen == 0) {
    if (!defaultModel || !defaultModel[0]) return false;
    if (std::strlen(defaultModel) > (size_t)kRefModelMax) return false;
    std::strcpy(model, defaultModel);
  } else {
    std::memcpy(model, reference, modelLen);
    model[modelLen] = 0;
  }
  int count = 0;
  ModelAnimation *clips = asset_model_anims(model, &count);
  if (!clips || count <= 0) return false;
  int index = -1;
  for (int i = 0; i < count && index < 0; i++)
    if (std::strcmp(clips[i].name, clip) == 0) index = i;
  if (index < 0) index = clip_find(clips, count, clip);
  if (index < 0) return false;
  *out = {clips, count, index};
  return true;
}

// ---- Movement of the character model ----

// The movement state of a character model (a part's parent) and its horizontal speed.
Movement movement_of(const Instance *model, float *speed) {
  *speed = 0;
  Instance *humanoid = inst_find_class(model, "Humanoid");
  if (!humanoid) return MOVE_IDLE;
  if (humanoid->health <= 0) return MOVE_DEAD;
  Instance *root = inst_find_child(model, "HumanoidRootPart");
  if (!root || !root->is_part) return MOVE_IDLE;
  const float *v = root->linear_velocity;
  float s = std::sqrt(v[0] * v[0] + v[2] * v[2]);
  // A velocity that is not a number plays as standing rather than as running at any rate.
  *speed = std::isfinite(s) ? s : 0;
  if (v[1] > 3) return MOVE_JUMP;
  if (v[1] < -6) return MOVE_FALL;
  if (*speed < 0.5f) return MOVE_IDLE;
  return *speed < 13 ? MOVE_WALK : MOVE_RUN;
}

// The clip a movement state plays, its playback rate and whether it loops.
int clip_for(Movement move, float speed, const ModelAnimation *clips, int count, float *rate, bool *loop) {
  *rate = 1;
  *loop = true;
  int i = -1;
  switch (move) {
  case MOVE_IDLE: break;
  case MOVE_WALK:
    i = clip_find(clips, count, "walk");
    *rate = Clamp(0.125f * speed, 0.5f, 2);
    break;
  case MOVE_RUN:
    i = clip_find(clips, count, "run", "sprint");
    if (i < 0) i = clip_find(clips, count, "walk");
    *rate = Clamp(0.0625f * speed, 0.5f, 2);
    break;
  case MOVE_JUMP:
    i = clip_find(clips, count, "jump");
    *loop = false;
    break;
  case MOVE_FALL: i = clip_find(clips, count, "fall", "jump"); break;
  case MOVE_DEAD:
    i = clip_find(clips, count, "death", "die");
    *loop = false;
    break;
  }
  return i >= 0 ? i : clip_idle(clips, count);
}

// ---- Poses ----

// Samples clip at t seconds into out for its first n bones (n also limited by the clip's bone
// count). A time that is not a number counts as 0; the frame is found in double precision, so
// no time, however large, indexes outside the clip.
void clip_sample(const ModelAnimation &clip, double t, bool loop, int n, Transform *out) {
  int frames = clip.frameCount;
  if (frames < 1 || !clip.framePoses) return;
  if (n > clip.boneCount) n = clip.boneCount;
  if (!std::isfinite(t)) t = 0;
  double f = t / GFX_ANIM_FRAME_TIME;
  int i0, i1;
  if (loop) {
    f = std::fmod(f, (double)frames);
    if (f < 0) f += frames;
    i0 = (int)std::floor(f);
    if (i0 >= frames) i0 = frames - 1;  // -tiny + frames can round up to frames itself
    i1 = (i0 + 1) % frames;
  } else {
    if (f > frames - 1) f = frames - 1;
    if (f < 0) f = 0;
    i0 = (int)std::floor(f);
    i1 = i0 + 1 < frames ? i0 + 1 : i0;
  }
  float w = (float)(f - i0);
  const Transform *a = clip.framePoses[i0], *b = clip.framePoses[i1];
  if (!a || !b) return;
  for (int i = 0; i < n; i++) {
    out[i].translation = Vector3Lerp(a[i].translation, b[i].translation, w);
    out[i].rotation = QuaternionSlerp(a[i].rotation, b[i].rotation, w);
    out[i].scale = Vector3Lerp(a[i].scale, b[i].scale, w);
  }
}

// Moves pose b toward pose a by w (0..1) for the first n bones; the result replaces b.
void pose_blend(Transform *b, const Transform *a, float w, int n) {
  for (int i = 0; i < n; i++) {
    b[i].translation = Vector3Lerp(b[i].translation, a[i].translation, w);
    b[i].rotation = QuaternionSlerp(b[i].rotation, a[i].rotation, w);
    b[i].scale = Vector3Lerp(b[i].scale, a[i].scale, w);
  }
}

// Pose A from a clip of another skeleton: each model bone takes the clip bone of the same
// name, or keeps its bind pose when the clip has none. The map is kept for the next call with
// the same clip and model.
void pose_retarget(const Model &model, const ModelAnimation &clip, double t, int n) {
  int clipBones = clip.boneCount < kMaxBones ? clip.boneCount : kMaxBones;
  if (g_mapClip != &clip || g_mapModel != &model) {
    for (int i = 0; i < n; i++) {
      g_boneMap[i] = -1;
      for (int k = 0; k < clipBones && g_boneMap[i] < 0; k++)
        if (std::strncmp(model.bones[i].name, clip.bones[k].name, sizeof model.bones[i].name) == 0) g_boneMap[i] = k;
    }
    g_mapClip = &clip;
    g_mapModel = &model;
  }
  std::memcpy(g_poseTemp, model.bindPose, sizeof(Transform) * (size_t)n);
  clip_sample(clip, t, true, clipBones, g_poseTemp);
  for (int i = 0; i < n; i++) {
    int k = g_boneMap[i];
    // A map entry past this clip's bones would be left from another file in the same place.
    g_poseA[i] = k >= 0 && k < clipBones ? g_poseTemp[k] : model.bindPose[i];
  }
}

// ---- Skinning ----

// The inverse of a quaternion: its conjugate over its squared length (itself when that is 0).
Quaternion quat_inverse(Quaternion q) {
  float len2 = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (len2 == 0) return q;
  float k = 1 / len2;
  return {-q.x * k, -q.y * k, -q.z * k, q.w * k};
}

// Skins every skinned mesh of model with pose (n bones) and uploads the result.
void skin_with(Model *model, const Transform *pose, int n) {
  for (int i = 0; i < n; i++) {
    const Transform &bind = model->bindPose[i], &p = pose[i];
    Quaternion qi = quat_inverse(bind.rotation);
    Quaternion rot = QuaternionMultiply(p.rotation, qi);
    Vector3 moved = Vector3RotateByQuaternion(Vector3Negate(bind.translation), qi);
    Vector3 trans = Vector3Add(p.translation, Vector3RotateByQuaternion(Vector3Multiply(p.scale, moved), p.rotation));
    Vector3 s = {bind.scale.x != 0 ? p.scale.x / bind.scale.x : p.scale.x,
                 bind.scale.y != 0 ? p.scale.y / bind.scale.y : p.scale.y,
                 bind.scale.z != 0 ? p.scale.z / bind.scale.z : p.scale.z};
    // Rotation, then translation, then scale. With unit scales this undoes the bind pose and
    // applies the pose, as the layer's own bone matrices do.
    Matrix m = MatrixMultiply(MatrixMultiply(QuaternionToMatrix(rot), MatrixTranslate(trans.x, trans.y, trans.z)),
                              MatrixScale(s.x, s.y, s.z));
    float *r = g_boneMatrix[i];
    r[0] = m.m0, r[1] = m.m4, r[2] = m.m8, r[3] = m.m12;
    r[4] = m.m1, r[5] = m.m5, r[6] = m.m9, r[7] = m.m13;
    r[8] = m.m2, r[9] = m.m6, r[10] = m.m10, r[11] = m.m14;
  }
  for (int mi = 0; mi < model->meshCount; mi++) {
    Mesh &mesh = model->meshes[mi];
    if (!mesh.boneIds || !mesh.boneWeights || !mesh.animVertices || !mesh.vertices || mesh.vertexCount <= 0) continue;
    float *outN = mesh.animNormals;
    for (int v = 0; v < mesh.vertexCount; v++) {
      const float *p = mesh.vertices + v * 3;
      float nx = 0, ny = 1, nz = 0;
      if (mesh.normals) nx = mesh.normals[v * 3], ny = mesh.normals[v * 3 + 1], nz = mesh.normals[v * 3 + 2];
      // The weighted sum of the bones' matrices, applied once: the same sum of weighted moves.
      float b[12] = {}, total = 0;
      for (int k = 0; k < 4; k++) {
        float w = mesh.boneWeights[v * 4 + k];
        int id = mesh.boneIds[v * 4 + k];
        if (!(w > 0) || id >= n) continue;
        const float *r = g_boneMatrix[id];
        for (int j = 0; j < 12; j++) b[j] += w * r[j];
        total += w;
      }
      float *o = mesh.animVertices + v * 3;
      if (!(total > 0)) {
        o[0] = p[0], o[1] = p[1], o[2] = p[2];
        if (outN) outN[v * 3] = nx, outN[v * 3 + 1] = ny, outN[v * 3 + 2] = nz;
        continue;
      }
      o[0] = b[0] * p[0] + b[1] * p[1] + b[2] * p[2] + b[3];
      o[1] = b[4] * p[0] + b[5] * p[1] + b[6] * p[2] + b[7];
      o[2] = b[8] * p[0] + b[9] * p[1] + b[10] * p[2] + b[11];
      if (outN) {
        outN[v * 3] = b[0] * nx + b[1] * ny + b[2] * nz;
        outN[v * 3 + 1] = b[4] * nx + b[5] * ny + b[6] * nz;
        outN[v * 3 + 2] = b[8] * nx + b[9] * ny + b[10] * nz;
      }
    }
    if (!mesh.vboId) continue;
    int bytes = mesh.vertexCount * 3 * (int)sizeof(float);
    if (mesh.vboId[0]) rlUpdateVertexBuffer(mesh.vboId[0], mesh.animVertices, bytes, 0);
    if (outN && mesh.vboId[2]) rlUpdateVertexBuffer(mesh.vboId[2], outN, bytes, 0);
  }
}

// ---- States ----

// The part's state, made on its first draw. When the table is full the least recently drawn
// state makes room; when every state was drawn this frame the table grows instead, so that
// more skinned parts on screen than the table holds do not take each other's clips.
SkinState &state_for(int serial, double now, unsigned long long frame) {
  for (SkinState &s : g_states)
    if (s.serial == serial) return s;
  SkinState fresh = {serial, -1, -1, 0, 0, 1, now, frame};
  if ((int)g_states.size() < kStates) {
    g_states.push_back(fresh);
    return g_states.back();
  }
  size_t oldest = 0;
  for (size_t i = 1; i < g_states.size(); i++) {
    const SkinState &a = g_states[i], &b = g_states[oldest];
    if (a.lastFrame < b.lastFrame || (a.lastFrame == b.lastFrame && a.lastUpdate < b.lastUpdate)) oldest = i;
  }
  if (g_states[oldest].lastFrame == frame) {
    g_states.push_back(fresh);
    return g_states.back();
  }
  g_states[oldest] = fresh;
  return g_states[oldest];
}

// The script track on the part (or, failing that, on its model): its reference, time and
// weight. False when scripts set none.
bool track_of(Instance *part, const char **reference, float *time, float *weight) {
  return engine_skin_track(part, reference, time, weight) || engine_skin_track(part->parent, reference, time, weight);
}

// Step 6 of a draw: a script track over the automatic clip. False when no usable track is set.
bool pose_from_track(Instance *part, const char *meshName, Model *model, SkinState &st, int n, float dt,
                     ModelAnimation *clips, int count) {
  const char *reference = nullptr;
  float time = 0, weight = 0;
  if (!part->parent || !track_of(part, &reference, &time, &weight)) return false;
  ClipRef ref;
  if (!reference || !reference[0] || !(weight > 0.01f) || !clip_resolve(reference, meshName, &ref)) return false;
  const ModelAnimation &clip = ref.clips[ref.index];
  std::memcpy(g_poseA, model->bindPose, sizeof(Transform) * (size_t)n);
  if (clip.boneCount == model->boneCount) clip_sample(clip, time, true, n, g_poseA);
  else pose_retarget(*model, clip, time, n);
  if (weight < 0.99f) {
    float speed = 0;
    Movement move = movement_of(part->parent, &speed);
    int base = move == MOVE_IDLE ? clip_find(clips, count, "idle") : -1;
    if (base < 0) base = clip_find(clips, count, "walk");
    if (base < 0) base = 0;
    std::memcpy(g_poseB, model->bindPose, sizeof(Transform) * (size_t)n);
    clip_sample(clips[base], st.currentTime, true, n, g_poseB);
    pose_blend(g_poseB, g_poseA, weight, n);
    skin_with(model, g_poseB, n);
  } else {
    skin_with(model, g_poseA, n);
  }
  st.currentTime += dt;
  return true;
}

double length_of(const char *reference, const char *defaultModel) {
  ClipRef ref;
  if (!clip_resolve(reference, defaultModel, &ref)) return 0;
  return ref.clips[ref.index].frameCount * GFX_ANIM_FRAME_TIME;
}

}  // namespace

int skin_is_skinned(const Model *model) { return model && model->boneCount > 0 && model->bones && model->bindPose ? 1 : 0; }

void skin_apply(Instance *part, const char *meshName, Model *model) {
  int count = 0;
  ModelAnimation *clips = asset_model_anims(meshName ? meshName : "", &count);
  double now = GetTime();
  if (!part || !skin_is_skinned(model)) return;
  int n = model->boneCount < kMaxBones ? model->boneCount : kMaxBones;
  if (!clips || count <= 0) {
    skin_with(model, model->bindPose, n);
    return;
  }
  unsigned long long frame = gfx_frame_count();
  SkinState &st = state_for(part->serial, now, frame);
  float dt = (float)(now - st.lastUpdate);
  if (!(dt >= 0) || dt > kMaxStep) dt = 0;
  st.lastUpdate = now;
  st.lastFrame = frame;
  // The same part may show another mesh now: clips of the old one are gone.
  if (st.current >= count) st.current = -1;
  if (st.previous >= count) st.previous = -1;

  if (pose_from_track(part, meshName, model, st, n, dt, clips, count)) return;

  float speed = 0, rate = 1;
  bool loop = true;
  Movement move = movement_of(part->parent, &speed);
  int chosen = clip_for(move, speed, clips, count, &rate, &loop);
  if (chosen != st.current) {
    st.previous = st.current;
    st.previousTime = st.currentTime;
    st.current = chosen;
    st.currentTime = 0;
    st.fade = st.previous == -1 ? 1 : 0;
  }
  st.currentTime += rate * dt;
  st.previousTime += dt;
  st.fade = std::fmin(st.fade + dt / kFadeTime, 1);
  std::memcpy(g_poseA, model->bindPose, sizeof(Transform) * (size_t)n);
  clip_sample(clips[st.current], st.currentTime, loop, n, g_poseA);
  if (st.previous != -1 && st.fade < 1) {
    std::memcpy(g_poseB, model->bindPose, sizeof(Transform) * (size_t)n);
    clip_sample(clips[st.previous], st.previousTime, true, n, g_poseB);
    pose_blend(g_poseB, g_poseA, st.fade, n);
    skin_with(model, g_poseB, n);
  } else {
    skin_with(model, g_poseA, n);
  }
}

int skin_clip_names(const char *meshName, char *buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  int count = 0;
  ModelAnimation *clips = asset_model_anims(meshName ? meshName : "", &count);
  if (!clips || count <= 0) return 0;
  if (!buffer || size <= 0) return count;
  int used = 0;
  auto append = [&](const char *text) {
    int left = size - 1 - used;
    int len = (int)std::strlen(text);
    if (left <= 0) return;
    if (len > left) len = left;
    std::memcpy(buffer + used, text, (size_t)len);
    used += len;
    buffer[used] = 0;
  };
  for (int i = 0; i < count; i++) {
    if (i > 0) append(", ");
    append(clips[i].name);
  }
  return count;
}

double skin_length(Instance *model, const char *reference) {
  if (!reference) return 0;
  static const int meshId = prop_intern("MeshId");
  for (int i = 0; model && i < model->child_count; i++) {
    Instance *c = model->children[i];
    if (std::strcmp(c->class_name, "MeshPart") != 0) continue;
    const char *mesh = P_str(c, meshId);
    if (!mesh || !mesh[0] || !skin_is_skinned(asset_model(mesh))) continue;
    return length_of(reference, mesh);
  }
  if (reference[0] == '#') return 0;
  return length_of(reference, "");
}

void skin_install() { g_engine.skin_length = skin_length; }

void skin_test_reset() {
  g_states.clear();
  g_mapClip = nullptr;
  g_mapModel = nullptr;
}

int skin_test_state_count() { return (int)g_states.size(); }
