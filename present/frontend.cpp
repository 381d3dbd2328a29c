// frontend.cpp - The effects front end: the tree scan into the effect lists, the frame entry
// points, command dispatch, chat bubbles and the shared effect routines.
#include "frontend.h"

#include "api_interface.h"
#include "assets.h"
#include "chat.h"
#include "envlight.h"
#include "fx_effects.h"
#include "geom.h"
#include "instance.h"
#include "post.h"
#include "props.h"
#include "render.h"
#include "shadow.h"
#include "sim.h"
#include "skin.h"
#include "sky.h"
#include "sound.h"
#include "startup.h"
#include "state.h"
#include "world.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

EffectLists g_fx = {};
int32_t g_fx_studio = 0;
void (*g_fx_prompt_command)(Instance *prompt, const char *text) = nullptr;

namespace {

int posted = 0;              // frontend_begin opened the post target; frontend_post closes it
uint32_t rng = FX_RAND_SEED; // the effects' random source, never reseeded
Texture2D soft = {};         // the shared soft sprite; id 0 until made

// The eleven lists, in field order: every frame resets them all, shutdown frees them all.
constexpr InstList EffectLists::*all_lists[] = {
    &EffectLists::lights,     &EffectLists::emitters, &EffectLists::beams,       &EffectLists::trails,
    &EffectLists::highlights, &EffectLists::decals,   &EffectLists::sounds,      &EffectLists::posts,
    &EffectLists::spare,      &EffectLists::constraints, &EffectLists::attachments};

int id_visible = -1, id_enabled = -1;

bool is(const char *cls, const char *name) { return strcmp(cls, name) == 0; }

// Takes an environment object only while its field is empty, so the first one met wins.
void take_first(Instance **field, Instance *inst) {
  if (!*field) *field = inst;
}

// Sorts one instance into its list by exact class name. One switch on the first letter keeps the
// cost per instance at a few comparisons: the scan touches every instance once a frame.
void classify(Instance *inst) {
  const char *c = inst->class_name;
  if (!c) return;
  switch (c[0]) {
  case 'A':
    if (is(c, "Attachment")) {
      if (P_bool(inst, id_visible)) list_add(&g_fx.attachments, inst);
    } else if (is(c, "Atmosphere")) {
      take_first(&g_fx.atmosphere, inst);
    }
    break;
  case 'B':
    if (is(c, "Beam")) list_add(&g_fx.beams, inst);
    else if (is(c, "BloomEffect") || is(c, "BlurEffect")) list_add(&g_fx.posts, inst);
    break;
  case 'C':
    if (is(c, "ColorCorrectionEffect")) list_add(&g_fx.posts, inst);
    else if (is(c, "Clouds")) take_first(&g_fx.clouds, inst);
    break;
  case 'D':
    if (is(c, "Decal")) list_add(&g_fx.decals, inst);
    else if (is(c, "DepthOfFieldEffect")) list_add(&g_fx.posts, inst);
    break;
  case 'F':
    if (is(c, "Fire")) list_add(&g_fx.emitters, inst);
    break;
  case 'H':
    if (is(c, "Highlight")) list_add(&g_fx.highlights, inst);
    break;
  case 'P':
    if (is(c, "PointLight")) list_add(&g_fx.lights, inst);
    else if (is(c, "ParticleEmitter")) list_add(&g_fx.emitters, inst);
    break;
  case 'R':
    if (is(c, "RopeConstraint") || is(c, "RodConstraint")) list_add(&g_fx.constraints, inst);
    break;
  case 'S':
    if (is(c, "SpotLight") || is(c, "SurfaceLight")) list_add(&g_fx.lights, inst);
    else if (is(c, "Smoke") || is(c, "Sparkles")) list_add(&g_fx.emitters, inst);
    else if (is(c, "Sound")) list_add(&g_fx.sounds, inst);
    else if (is(c, "SunRaysEffect")) list_add(&g_fx.posts, inst);
    else if (is(c, "SpringConstraint")) list_add(&g_fx.constraints, inst);
    else if (is(c, "Sky")) take_first(&g_fx.sky, inst);
    break;
  case 'T':
    if (is(c, "Trail")) list_add(&g_fx.trails, inst);
    else if (is(c, "Texture")) list_add(&g_fx.decals, inst);
    break;
  default:
    break;
  }
}

// Pre-order, depth first, children in order. The depth bound keeps the recursion short: nothing
// below depth FX_SCAN_DEPTH is seen.
void scan(Instance *inst, int depth) {
  if (depth > FX_SCAN_DEPTH) return;
  classify(inst);
  for (int i = 0; i < inst->child_count; i++) scan(inst->children[i], depth + 1);
}

// Only enabled effects under the Environment or a Camera apply. A rejected entry takes the last
// one's place and its index is looked at again, so the kept order is not the tree order.
void filter_posts() {
  InstList &l = g_fx.posts;
  for (int i = 0; i < l.count;) {
    Instance *p = l.items[i];
    const Instance *parent = p->parent;
    bool keep = parent && parent->class_name &&
                (is(parent->class_name, "Environment") || is(parent->class_name, "Camera")) &&
                P_bool(p, id_enabled);
    if (keep) {
      i++;
    } else {
      l.items[i] = l.items[l.count - 1];
      l.count--;
    }
  }
}

} // namespace

// ---- Frame entry points ----

void frontend_init() {
  render_default_light(&g_wl);
  skin_install();
  if (!g_fx_studio) fxs_init();
}

void frontend_begin(Camera3D camera) {
  if (id_visible < 0) id_visible = prop_intern("Visible");
  if (id_enabled < 0) id_enabled = prop_intern("Enabled");
  if (g_fx_studio) sim_npc_views_still();
  for (auto list : all_lists) (g_fx.*list).count = 0;
  g_fx.sky = g_fx.atmosphere = g_fx.clouds = nullptr;
  Instance *roots[] = {g_engine.workspace, engine_service("Environment"), engine_service("Audio"),
                       g_fx_studio ? nullptr : engine_player_gui()};
  for (Instance *root : roots)
    if (root) scan(root, 0);
  filter_posts();
  fxw_update(camera, GetFrameTime());
  render_shadow_pass(camera);
  posted = g_fx_studio ? 0 : fxw_post_begin();
}

void frontend_sky(Camera3D camera) {
  if (!engine_is_2d()) fxw_sky(camera);
}

void frontend_world(Camera3D camera, float dt) {
  fxe_update(camera, dt);
  fxe_draw(camera);
  if (!engine_is_2d()) fxw_clouds(camera, dt);
  if (!g_fx_studio) fxs_update(camera);
}

void frontend_post(Camera3D camera) {
  if (posted) fxw_post_end(camera);
  posted = 0;
}

FxRoute frontend_route(const EngineCommand *cmd) {
  bool live = cmd->instance && !cmd->instance->destroyed;
  switch (cmd->kind) {
  case 0: return live ? FX_ROUTE_SOUND : FX_ROUTE_DROP;
  case 1: return FX_ROUTE_EFFECT;
  case 2: return live ? FX_ROUTE_PROMPT : FX_ROUTE_DROP;
  default: return FX_ROUTE_DROP;
  }
}

void frontend_commands() {
  const EngineCommand *cmds = nullptr;
  int n = engine_take_cmds(&cmds);
  for (int i = 0; i < n; i++) {
    const EngineCommand &c = cmds[i];
    switch (frontend_route(&c)) {
    case FX_ROUTE_SOUND: fxs_command(c.instance, c.command); break;
    case FX_ROUTE_EFFECT: fxe_command(c.instance, c.command, c.value); break;
    case FX_ROUTE_PROMPT:
      if (g_fx_prompt_command) g_fx_prompt_command(c.instance, c.command);
      break;
    case FX_ROUTE_DROP: break;
    }
  }
}

// ---- Chat bubbles ----

const char *frontend_bubble_text(const char *text, char out[64]) {
  size_t len = strlen(text);
  if (len <= 40) {
    memcpy(out, text, len + 1);
    return out;
  }
  // Back off from byte 37 while it is a continuation byte (10xxxxxx), so the cut falls before a
  // character's first byte and never inside one.
  size_t cut = 37;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
  memcpy(out, text, cut);
  memcpy(out + cut, "...", 4);
  return out;
}

namespace {

// Raises a bubble's anchor above the head it belongs to.
constexpr float BUBBLE_RISE = 3.6f;

void bubble(Camera3D camera, const float pos[3], const char *text, float age) {
  Font font = asset_font(3, 19);
  if (!(age >= 0 && age <= 8)) return;
  Vector3 at = {pos[0], pos[1] + BUBBLE_RISE, pos[2]};
  Vector3 to_point = {at.x - camera.position.x, at.y - camera.position.y, at.z - camera.position.z};
  Vector3 look = {camera.target.x - camera.position.x, camera.target.y - camera.position.y,
                  camera.target.z - camera.position.z};
  if (!(to_point.x * look.x + to_point.y * look.y + to_point.z * look.z > 0)) return;
  char shown[64];
  frontend_bubble_text(text, shown);
  Vector2 s = GetWorldToScreen(at, camera);
  float w = MeasureTextEx(font, shown, 19, 0).x;
  int text_alpha = 255, back_alpha = 242;
  if (age > 7) {
    text_alpha = static_cast<int>((8 - age) * 255);
    back_alpha = static_cast<int>(text_alpha * 0.95f);
  }
  Color back = {255, 255, 255, static_cast<unsigned char>(back_alpha)};
  DrawRectangleRounded({s.x - w / 2 - 10, s.y - 16, w + 20, 32}, 0.5f, 8, back);
  DrawTriangle({s.x - 7, s.y + 15}, {s.x, s.y + 24}, {s.x + 7, s.y + 15}, back);
  DrawTextEx(font, shown, {s.x - w / 2, s.y - 10}, 19, 0, {30, 30, 30, static_cast<unsigned char>(text_alpha)});
}

} // namespace

void frontend_bubbles(Camera3D camera) {
  const char *text = nullptr;
  float age = static_cast<float>(g_engine.time - chat_bubble(&text));
  const CharacterState &ch = g_engine.character;
  if (ch.model && ch.alive && text) bubble(camera, engine_char_pos(), text, age);
  for (int slot = 0; slot < 16; slot++) {
    float pos[3];
    const char *said = nullptr;
    float said_age = 0;
    if (engine_bubble_at(slot, pos, &said, &said_age)) bubble(camera, pos, said, said_age);
  }
}

void frontend_shutdown() {
  fxs_shutdown();
  fxe_shutdown();
  fxw_shutdown();
  render_shutdown();
  world_shutdown();
  for (auto list : all_lists) free((g_fx.*list).items);
  g_fx = EffectLists{};
  posted = 0;
  render_default_light(&g_wl);
}

// ---- Shared effect routines ----

int list_add(InstList *list, Instance *inst) {
  if (list->count == list->cap) {
    int cap = list->cap ? list->cap * 2 : 32;
    void *grown = realloc(list->items, sizeof(Instance *) * static_cast<size_t>(cap));
    if (!grown) return list->count;
    list->items = static_cast<Instance **>(grown);
    list->cap = cap;
  }
  list->items[list->count++] = inst;
  return list->count;
}

namespace {

bool is_attachment(const Instance *inst) { return inst && inst->class_name && is(inst->class_name, "Attachment"); }

} // namespace

Instance *fx_part_of(const Instance *inst) {
  Instance *p = inst ? inst->parent : nullptr;
  if (!p) return nullptr;
  if (p->is_part) return p;
  if (is_attachment(p) && p->parent && p->parent->is_part) return p->parent;
  return nullptr;
}

int fx_world_point(Instance *anchor, float pos[3], float rot[9]) {
  if (!anchor) return 0;
  if (anchor->is_part) {
    memcpy(pos, anchor->position, sizeof anchor->position);
    if (rot) {
      Mat3 r;
      geom_rot_matrix(anchor->orientation, &r);
      memcpy(rot, r.m, sizeof r.m);
    }
    return 1;
  }
  Instance *part = anchor->parent;
  if (!is_attachment(anchor) || !part || !part->is_part) return 0;
  static int id_position = -1, id_orientation = -1, id_world = -1;
  if (id_position < 0) {
    id_position = prop_intern("Position");
    id_orientation = prop_intern("Orientation");
    id_world = prop_intern("WorldPosition");
  }
  float local[3] = {0, 0, 0}, local_orient[3] = {0, 0, 0};
  if (const PropSlot *s = prop_get(anchor, id_position))
    for (int i = 0; i < 3; i++) local[i] = static_cast<float>(s->v[i]);
  if (const PropSlot *s = prop_get(anchor, id_orientation))
    for (int i = 0; i < 3; i++) local_orient[i] = static_cast<float>(s->v[i]);
  Mat3 part_rot;
  geom_rot_matrix(part->orientation, &part_rot);
  geom_to_world(pos, &part_rot, part->position, local);
  if (rot) {
    Mat3 lr, wr;
    geom_rot_matrix(local_orient, &lr);
    mat3_mul(&part_rot, &lr, &wr);
    memcpy(rot, wr.m, sizeof wr.m);
  }
  if (PropSlot *w = prop_edit(anchor, id_world))
    for (int i = 0; i < 3; i++) w->v[i] = pos[i];
  return 1;
}

namespace {

// Samples keys of `stride` floats (time first, then `channels` values) at t into out: the first
// key's values at or before its time, linear between keys, the last key's past the end. A pair of
// keys with equal times gives the earlier key's values.
void seq_sample(const float *keys, int n, int stride, int channels, float t, float *out) {
  if (t <= keys[0]) {
    memcpy(out, keys + 1, sizeof(float) * static_cast<size_t>(channels));
    return;
  }
  for (int i = 1; i < n; i++) {
    const float *a = keys + (i - 1) * stride, *b = keys + i * stride;
    if (t <= b[0]) {
      float f = b[0] > a[0] ? (t - a[0]) / (b[0] - a[0]) : 0;
      for (int c = 1; c <= channels; c++) out[c - 1] = a[c] + (b[c] - a[c]) * f;
      return;
    }
  }
  memcpy(out, keys + (n - 1) * stride + 1, sizeof(float) * static_cast<size_t>(channels));
}

} // namespace

float fx_seq_num(const PropSlot *seq, float t) {
  int n = seq && seq->array ? seq->count / 3 : 0;
  if (n < 1) return 0;
  float v;
  seq_sample(seq->array, n, 3, 1, t, &v);
  return v;
}

void fx_seq_color(const PropSlot *seq, float t, float out[3]) {
  int n = seq && seq->array ? seq->count / 4 : 0;
  if (n < 1) {
    out[0] = out[1] = out[2] = 1;
    return;
  }
  seq_sample(seq->array, n, 4, 3, t, out);
}

float fx_rand() {
  rng = rng * 1664525u + 1013904223u;
  return static_cast<float>(rng >> 8) * (1.0f / 16777216.0f);
}

float fx_range(const PropSlot *range) {
  if (!range) return 0;
  double lo = range->v[0], hi = range->v[1];
  return static_cast<float>(lo + (hi - lo) * fx_rand());
}

void fx_face_normal(int normal_id, float out[3]) {
  static const float normals[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  const float *n = normals[normal_id >= 0 && normal_id < 6 ? normal_id : 5];
  memcpy(out, n, sizeof normals[0]);
}

Texture2D fx_soft() {
  if (soft.id) return soft;
  Image img = GenImageColor(64, 64, {255, 255, 255, 0});
  Color *px = static_cast<Color *>(img.data);
  if (!px) return soft;
  for (int y = 0; y < 64; y++)
    for (int x = 0; x < 64; x++) {
      float dx = (x + 0.5f - 32) / 32, dy = (y + 0.5f - 32) / 32;
      float c = 1 - std::sqrt(dx * dx + dy * dy);
      if (c < 0) continue; // alpha stays 0 outside the disc
      if (c > 1) c = 1;
      px[y * 64 + x].a = static_cast<unsigned char>((3 - 2 * c) * c * c * 255);
    }
  soft = LoadTextureFromImage(img);
  UnloadImage(img);
  if (soft.id) SetTextureFilter(soft, TEXTURE_FILTER_BILINEAR);
  return soft;
}

void fx_soft_release() {
  if (soft.id) UnloadTexture(soft);
  soft = Texture2D{};
}

void fx_test_rand_seed(uint32_t state) { rng = state; }
