// rig.cpp - The visible body of humanoids: limb posing (walk swing, arms up in the air, lying
// when dead, script poses), the local character's rig, accessories at body attachments and
// held tools carried with their Handle.
#include <cmath>
#include <cstring>
#include <vector>

#include "api_humanoid.h" // engine_pose
#include "body.h"
#include "humanoid.h"
#include "instance.h"
#include "props.h"
#include "sim.h"
#include "state.h"

namespace {

// Poses a humanoid by writing part transforms directly: each limb, rig part or handle gets its
// position, orientation and velocity through place(). char_rig_step drives the local character: it
// eases the air weight, packs a PoseRecord and lets pose_limbs or ragdoll_step put the limbs in
// place before the rig entries follow. Accessories are solved into a Handle frame and then carried
// by the same routine as held tools. The rig entries and air weight live in g_sim.rig;
// sim_char_rig_reset must have named the current model before the character step does anything.
constexpr float DEG = 57.29578f;

struct BodyAttachment {
  const char *name;
  float offset[3];
};
// Fallback points in the body frame, measured from the position passed for the body, with -Z as
// the front. They are used when the model has no matching Attachment with a usable world frame.
constexpr BodyAttachment BODY_ATT[16] = {
    {"HatAttachment", {0, 2.1f, 0}},          {"HairAttachment", {0, 2.1f, 0}},
    {"FaceFrontAttachment", {0, 1.5f, -0.6f}}, {"FaceCenterAttachment", {0, 1.5f, 0}},
    {"NeckAttachment", {0, 1, 0}},             {"BodyFrontAttachment", {0, 0, -0.5f}},
    {"BodyBackAttachment", {0, 0, 0.5f}},      {"LeftCollarAttachment", {-1, 1, 0}},
    {"RightCollarAttachment", {1, 1, 0}},      {"WaistFrontAttachment", {0, -1, -0.5f}},
    {"WaistCenterAttachment", {0, -1, 0}},     {"WaistBackAttachment", {0, -1, 0.5f}},
    {"LeftShoulderAttachment", {-1.5f, 1, 0}}, {"RightShoulderAttachment", {1.5f, 1, 0}},
    {"LeftFootAttachment", {-0.5f, -3, 0}},    {"RightFootAttachment", {0.5f, -3, 0}},
};

// Where each limb hangs from the torso, how it swings and which way a script pose's Z turns it.
struct LimbRule {
  // Measured from the root and turned by the torso's rotation alone.
  float joint[3];
  // From the joint to the limb's middle, turned by the limb's own rotation so that the limb swings
  // about its joint. A resting right arm sits at (1.5, 1, 0) + (0, -1, 0) = (1.5, 0, 0).
  float centre[3];
  float zsign;
};
// Indexed by the same k as LIMB_NAMES and the swing table in pose_limbs, so the three orders must
// agree.
constexpr LimbRule LIMB_RULES[6] = {
    {{0, 0, 0}, {0, 0, 0}, 1},           // Torso: placed at the root
    {{0, 1, 0}, {0, 0.5f, 0}, 1},        // Head
    {{1.5f, 1, 0}, {0, -1, 0}, 1},       // Right Arm
    {{-1.5f, 1, 0}, {0, -1, 0}, -1},     // Left Arm
    {{0.5f, -1, 0}, {0, -1, 0}, 1},      // Right Leg
    {{-0.5f, -1, 0}, {0, -1, 0}, -1},    // Left Leg
};

// Rx(x) * Ry(y) * Rz(z), degrees: the order limb poses are given in.
void anim_rot(float x, float y, float z, Mat3 *out) {
  Mat3 a, b, c;
  const float ox[3] = {x, 0, 0}, oy[3] = {0, y, 0}, oz[3] = {0, 0, z};
  geom_rot_matrix(ox, &a);
  geom_rot_matrix(oy, &b);
  geom_rot_matrix(oz, &c);
  mat3_mul(&a, &b, out);
  mat3_mul(out, &c, out);
}

// The transform and velocity are written before the two notifications, so that whatever these
// refresh sees the new values.
void place(Instance *part, const float pos[3], const Mat3 *R, const float vel[3]) {
  memcpy(part->position, pos, sizeof part->position);
  geom_matrix_to_orient(part->orientation, R);
  memcpy(part->linear_velocity, vel, sizeof part->linear_velocity);
  inst_phys_changed(part);
  part_box_moved_inst(part);
}

bool exact_class(const Instance *inst, const char *cls) {
  return inst->class_name && !strcmp(inst->class_name, cls);
}

// Every part below tool other than the Handle keeps its place relative to the Handle, which
// moved from (P0, R0) to (grip, G). Depth first without recursion: script-made trees may be deep.
void move_tool_parts(Instance *tool, const Instance *handle, const float P0[3], const Mat3 *R0,
                     const float grip[3], const Mat3 *G) {
  // Each entry is a node and the index of its next child. The storage is shared between calls, so
  // this function must not be re-entered.
  static std::vector<std::pair<Instance *, int>> stack;
  stack.clear();
  stack.push_back({tool, 0});
  Mat3 R0t;
  mat3_transpose(R0, &R0t);
  while (!stack.empty()) {
    auto &top = stack.back();
    if (top.second >= top.first->child_count) {
      stack.pop_back();
      continue;
    }
    // The child is fetched and the index advanced before any push, because push_back may
    // reallocate and leave top dangling.
    Instance *c = top.first->children[top.second++];
    if (c->is_part && c != handle) {
      // With both rotations identity, a handle going from (0, 0, 0) to (5, 0, 0) takes a part at
      // (1, 0, 0) to (6, 0, 0).
      float local[3], pos[3];
      geom_to_local(local, R0, P0, c->position);
      geom_to_world(pos, G, grip, local);
      Mat3 R, rel;
      geom_rot_matrix(c->orientation, &R);
      mat3_mul(&R0t, &R, &rel);
      mat3_mul(G, &rel, &R);
      const float zero[3] = {0, 0, 0};
      place(c, pos, &R, zero);
    }
    // The Handle is pushed too: it is not moved again, but the parts below it are.
    if (c->child_count > 0) stack.push_back({c, 0});
  }
}

// An Attachment named name on one of the model's direct child parts other than skip.
Instance *body_attachment(const Instance *model, const Instance *skip, const char *name) {
  for (int i = 0; i < model->child_count; i++) {
    const Instance *part = model->children[i];
    if (!part->is_part || part == skip) continue;
    for (int j = 0; j < part->child_count; j++) {
      Instance *a = part->children[j];
      if (exact_class(a, "Attachment") && !strcmp(a->name, name)) return a;
    }
  }
  return nullptr;
}

const BodyAttachment *body_att_row(const char *name) {
  for (const BodyAttachment &row : BODY_ATT)
    if (!strcmp(row.name, name)) return &row;
  return nullptr;
}

} // namespace

// tilt is in degrees and yaw in radians. The half turn makes a body with yaw 0 face +Z, since its
// front is -Z.
void body_rotation(float tilt, float yaw, Mat3 *out) {
  const float o[3] = {tilt, yaw * DEG + 180, 0};
  geom_rot_matrix(o, out);
}

void pose_limbs(const PoseRecord *rec, int dead) {
  Instance *model = rec->model, *root = rec->root;
  if (!model || !root) return;
  // b is the walk swing in radians, at most 0.9 either way at full blend.
  float b = -0.9f * std::sin(rec->walk_phase) * rec->walk_blend, air = rec->air_blend;
  Mat3 F, T;
  body_rotation(dead ? 90.0f : 0.0f, rec->yaw, &F);
  float pose[4];
  bool torso_posed = false;
  // A script's torso pose is folded into F, so the head, arms and legs turn with it.
  if (!dead && engine_pose(model, "Torso", pose) && pose[3] > 0) {
    anim_rot(pose[0] * pose[3], pose[1] * pose[3], pose[2] * pose[3], &T);
    mat3_mul(&F, &T, &F);
    torso_posed = true;
  }
  // On the ground (air 0) opposite limbs mirror each other: b = -0.9 gives right arm 0.9, left arm
  // -0.9, right leg -0.9, left leg 0.9. At air 1 the walk terms cancel, leaving both arms at 2.9
  // and the legs at 0.35 and -0.25.
  const float swing[6] = {0, 0, (2.9f + b) * air - b, (2.9f - b) * air + b, 0.35f * air + (1 - air) * b,
                          -b * (1 - air) - 0.25f * air};
  for (int k = 0; k < 6; k++) {
    Instance *limb = inst_find_child(model, LIMB_NAMES[k]);
    if (!limb || !limb->is_part || limb == root) continue;
    bool own = !dead && engine_pose(model, LIMB_NAMES[k], pose) && pose[3] > 0;
    // Anchored limbs stay where they are unless a script poses them or the torso they hang from.
    if (limb->anchored && !own && !torso_posed) continue;
    if (k == 0) {
      place(limb, root->position, &F, rec->vel);
    } else {
      const LimbRule &rule = LIMB_RULES[k];
      float a = swing[k] * DEG;
      float ang[3] = {a, 0, 0};
      // The weight blends X from the swing towards the pose, while Y and Z grow from zero. With a
      // swing of 20, a pose X of 60 and weight 0.5, X becomes 40.
      if (own) {
        float w = pose[3];
        ang[0] = a + (pose[0] - a) * w, ang[1] = pose[1] * w, ang[2] = rule.zsign * pose[2] * w;
      }
      Mat3 A, L;
      anim_rot(ang[0], ang[1], ang[2], &A);
      mat3_mul(&F, &A, &L);
      float j[3], c[3], pos[3];
      geom_dir_world(j, &F, rule.joint);
      geom_dir_world(c, &L, rule.centre);
      for (int i = 0; i < 3; i++) pos[i] = root->position[i] + j[i] + c[i];
      place(limb, pos, &L, rec->vel);
    }
    bodies_hold_part(limb);
  }
}

void sim_hold_tool(Instance *tool, const float grip_pos[3], const Mat3 *grip_rot) {
  if (!tool || !grip_pos || !grip_rot) return;
  Instance *handle = inst_find_child(tool, "Handle");
  if (!handle || !handle->is_part) return;
  // The old handle frame must be saved before place() overwrites it; the other parts are carried
  // relative to it.
  float P0[3];
  memcpy(P0, handle->position, sizeof P0);
  Mat3 R0;
  geom_rot_matrix(handle->orientation, &R0);
  const float zero[3] = {0, 0, 0};
  place(handle, grip_pos, grip_rot, zero);
  move_tool_parts(tool, handle, P0, &R0, grip_pos, grip_rot);
}

void sim_place_accessories(Instance *model, const float position[3], float yaw) {
  if (!model) return;
  static const int attachment_point = prop_intern("AttachmentPoint");
  Mat3 B;
  body_rotation(0, yaw, &B);
  for (int i = 0; i < model->child_count; i++) {
    Instance *acc = model->children[i];
    if (!exact_class(acc, "Accessory") && !exact_class(acc, "Hat")) continue;
    Instance *handle = inst_find_child(acc, "Handle");
    if (!handle || !handle->is_part) continue;
    float Tpos[3], Apos[3] = {0, 0, 0};
    Mat3 Trot, Arot;
    mat3_identity(&Arot);
    bool found = false;
    // The first handle attachment that yields both frames wins. A body Attachment is preferred to
    // the table row of the same name.
    for (int j = 0; j < handle->child_count && !found; j++) {
      Instance *att = handle->children[j];
      if (!exact_class(att, "Attachment")) continue;
      Instance *target = body_attachment(model, handle, att->name);
      if (target && bodies_attach_world(target, Tpos, &Trot)) {
        found = bodies_attach_local(att, Apos, &Arot);
        continue;
      }
      if (const BodyAttachment *row = body_att_row(att->name)) {
        float off[3];
        geom_dir_world(off, &B, row->offset);
        for (int k = 0; k < 3; k++) Tpos[k] = position[k] + off[k];
        Trot = B;
        found = bodies_attach_local(att, Apos, &Arot);
      }
    }
    // With no match the accessory sits 2 above the body position, offset by its AttachmentPoint if
    // that holds 12 finite numbers: position first, then the 3x3 rotation. One NaN or infinity
    // leaves a zero offset.
    if (!found) {
      const float up[3] = {0, 2, 0};
      float off[3];
      geom_dir_world(off, &B, up);
      for (int k = 0; k < 3; k++) Tpos[k] = position[k] + off[k];
      Trot = B;
      memset(Apos, 0, sizeof Apos);
      mat3_identity(&Arot);
      const PropSlot *cf = prop_get(acc, attachment_point);
      if (cf && cf->array && cf->count == 12) {
        bool finite = true;
        for (int k = 0; k < 12; k++) finite = finite && std::isfinite(cf->array[k]);
        if (finite) {
          memcpy(Apos, cf->array, sizeof Apos);
          memcpy(Arot.m, cf->array + 3, sizeof Arot.m);
        }
      }
    }
    // Solves for the handle frame that brings its attachment onto the target: H = Trot *
    // transpose(Arot), then the turned offset is subtracted. Unrotated, a target at height 7.1 and
    // an attachment at -0.5 put the handle at 7.6.
    Mat3 At, H;
    mat3_transpose(&Arot, &At);
    mat3_mul(&Trot, &At, &H);
    float ha[3], hpos[3];
    geom_dir_world(ha, &H, Apos);
    for (int k = 0; k < 3; k++) hpos[k] = Tpos[k] - ha[k];
    sim_hold_tool(acc, hpos, &H);
  }
}

void sim_char_rig_reset(Instance *model) {
  SimRig &rig = g_sim.rig;
  // Lets go of the hold each entry took in sim_char_rig_add, which must happen before the count is
  // cleared.
  for (int32_t i = 0; i < rig.count; i++) sim_keep(rig.entries[i].part, 0);
  rig.count = 0;
  rig.air = 0;
  rig.model = model;
}

void sim_char_rig_add(Instance *part, const float offset[3], const Mat3 *rot) {
  SimRig &rig = g_sim.rig;
  // sim_keep is tested last, so a hold is taken only when an entry will be stored to release it
  // later.
  if (rig.count >= 256 || !part || !sim_keep(part, 1)) return;
  RigEntry &e = rig.entries[rig.count++];
  e.part = part;
  memcpy(e.offset, offset, sizeof e.offset);
  e.rot = *rot;
}

int sim_char_part_body() {
  Instance *model = g_engine.character.model;
  // A rig built for another model does not count, even if the current one has limbs.
  if (!model || model != g_sim.rig.model) return 0;
  if (g_sim.rig.count > 0) return 1;
  for (const char *name : LIMB_NAMES) {
    const Instance *c = inst_find_child(model, name);
    if (c && c->is_part) return 1;
  }
  return 0;
}

void char_rig_step(float dt) {
  if (!sim_char_part_body() || !g_engine.character.root) return;
  Instance *model = g_engine.character.model, *root = g_engine.character.root;
  SimRig &rig = g_sim.rig;
  // Closes a share of the remaining gap per step: at dt = 1/60 one sixth, so 0 goes to 0.167 and
  // then 0.306. The cap at 1 prevents overshoot on long steps.
  rig.air += ((g_engine.character.grounded ? 0.0f : 1.0f) - rig.air) * std::fmin(10 * dt, 1.0f);
  PoseRecord rec = {model, root, {g_engine.character.vel[0], g_engine.character.vel[1], g_engine.character.vel[2]}, g_engine.character.yaw,
                    g_engine.character.walk_phase, g_engine.character.walk_blend, rig.air};
  Mat3 frame;
  body_rotation(0, g_engine.character.yaw, &frame);
  if (!g_engine.character.alive) {
    if (ragdoll_step(model, root, g_engine.character.vel, dt)) {
      // Rig entries follow the tumbling root instead of the upright yaw frame.
      geom_rot_matrix(root->orientation, &frame);
      sim_place_accessories(model, root->position, g_engine.character.yaw);
    } else {
      pose_limbs(&rec, 1);
    }
  } else {
    pose_limbs(&rec, 0);
  }
  for (int32_t i = 0; i < rig.count; i++) {
    RigEntry &e = rig.entries[i];
    // Such an entry is skipped but keeps its slot and hold until the rig is reset.
    if (e.part->destroyed || !e.part->parent) continue;
    Mat3 R;
    mat3_mul(&frame, &e.rot, &R);
    float off[3], pos[3];
    geom_dir_world(off, &frame, e.offset);
    for (int k = 0; k < 3; k++) pos[k] = root->position[k] + off[k];
    place(e.part, pos, &R, g_engine.character.vel);
    // Held like the limbs, so the assemblies do not drop the rig the same step.
    bodies_hold_part(e.part);
  }
}

// Clears the record without touching the parts, so entries may point at instances already gone.
// Unlike sim_char_rig_reset it lets go of no holds.
void rig_reset() {
  SimRig &rig = g_sim.rig;
  rig.count = 0;
  rig.air = 0;
  rig.model = nullptr;
}
