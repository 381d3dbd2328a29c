// avatar.cpp - The local player's character model: made from the game's template or from the
// player's look, dressed with clothing and accessories; the natives newPlayer, dress, skinLength.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "api_character.h"
#include "avatar.h"
#include "character.h"
#include "console.h"
#include "geom.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "mp.h"
#include "names.h"
#include "onlinejob.h"
#include "prelude.h"
#include "props.h"
#include "script_face.h"
#include "scripthost.h"
#include "sim.h"
#include "startup.h"
#include "state.h"

namespace {

// One piece of an accessory: shape letter (b block, o ball, c cylinder), size, offset from the
// handle, orientation in degrees, own colour, colour mode (0 own, 1 tint, 2 tint darkened) and
// transparency.
struct Piece {
  // Only 'o' and 'c' are told apart when a piece is built; any other letter gives a block.
  char shape;
  // In these tables a cylinder's first size is its length and the other two its diameter, so a
  // turn of {0, 0, 90} stands it upright, while the headphones' ear cups, left unturned, lie
  // across the head. Negative z is the front: the cap's brim sits at -0.86, the backpack's body at
  // 0.3.
  float size[3], offset[3], rot[3];
  // Written 0xRRGGBB and read only in mode 0; rows with mode 1 or 2 leave it 0 and follow the
  // item's tint.
  uint32_t rgb;
  int mode;
  float transparency;
};

// One wearable. The name goes to the Accessory and attachment to the Attachment inside its handle.
// The colour serves as tint when the look gives no palette number or the item is not recolourable;
// where all pieces are mode 0, as in the chef hat, it never shows.
struct Item {
  const char *name;
  const char *attachment;
  uint32_t colour;
  bool recolourable;
  const Piece *pieces;
  int count;
};

// Tints are numbered from 1, so tint 9 is entry 8, 0xc4281c; 0 and numbers above 16 select the
// item's own colour. Looks store the number, so reordering the entries would recolour existing
// looks.
constexpr uint32_t AV_PALETTE[16] = {0xf2f2f2, 0xa3a2a5, 0x635f62, 0x1b1b1e, 0xffcc99, 0xeab892,
                                     0xcc8e69, 0x7c5c46, 0xc4281c, 0xda8541, 0xf5cd30, 0x4b974b,
                                     0x0d69ac, 0x6e99ca, 0x6b327c, 0xff98dc};

// ---- Hats ----
constexpr Piece cap[] = {
    {'c', {0.42f, 1.36f, 1.36f}, {0, -0.12f, 0}, {0, 0, 90}, 0, 1, 0},
    {'c', {0.12f, 1.1f, 1.1f}, {0, 0.15f, 0}, {0, 0, 90}, 0, 1, 0},
    {'o', {0.18f, 0.18f, 0.18f}, {0, 0.23f, 0}, {0, 0, 0}, 0, 2, 0},
    {'b', {1, 0.07f, 0.62f}, {0, -0.28f, -0.86f}, {0, 0, 0}, 0, 2, 0},
};
constexpr Piece beanie[] = {
    {'c', {0.5f, 1.32f, 1.32f}, {0, -0.05f, 0}, {0, 0, 90}, 0, 1, 0},
    {'c', {0.2f, 1.4f, 1.4f}, {0, -0.3f, 0}, {0, 0, 90}, 0, 2, 0},
    {'o', {1.2f, 0.6f, 1.2f}, {0, 0.2f, 0}, {0, 0, 0}, 0, 1, 0},
    {'o', {0.3f, 0.3f, 0.3f}, {0, 0.55f, 0}, {0, 0, 0}, 0xf2f2f2, 0, 0},
};
constexpr Piece top_hat[] = {
    {'c', {0.08f, 1.8f, 1.8f}, {0, -0.3f, 0}, {0, 0, 90}, 0, 1, 0},
    {'c', {1.1f, 1.2f, 1.2f}, {0, 0.25f, 0}, {0, 0, 90}, 0, 1, 0},
    {'c', {0.2f, 1.22f, 1.22f}, {0, -0.15f, 0}, {0, 0, 90}, 0, 2, 0},
};
constexpr Piece cowboy_hat[] = {
    {'c', {0.08f, 2.2f, 2.2f}, {0, -0.3f, 0}, {0, 0, 90}, 0, 1, 0},
    {'c', {0.7f, 1.2f, 1.2f}, {0, 0.05f, 0}, {0, 0, 90}, 0, 1, 0},
    {'c', {0.15f, 1.22f, 1.22f}, {0, -0.2f, 0}, {0, 0, 90}, 0, 2, 0},
};
// The five points stand on a circle of radius 0.6 in steps of 72 degrees, the first at the front:
// 0.6 * sin 72 = 0.571 and 0.6 * cos 72 = 0.185 give the second.
constexpr Piece crown[] = {
    {'c', {0.3f, 1.3f, 1.3f}, {0, -0.1f, 0}, {0, 0, 90}, 0xf5cd30, 0, 0},
    {'b', {0.2f, 0.32f, 0.12f}, {0, 0.2f, -0.6f}, {0, 0, 0}, 0xf5cd30, 0, 0},
    {'b', {0.2f, 0.32f, 0.12f}, {-0.571f, 0.2f, -0.185f}, {0, -72, 0}, 0xf5cd30, 0, 0},
    {'b', {0.2f, 0.32f, 0.12f}, {-0.353f, 0.2f, 0.485f}, {0, -144, 0}, 0xf5cd30, 0, 0},
    {'b', {0.2f, 0.32f, 0.12f}, {0.353f, 0.2f, 0.485f}, {0, 144, 0}, 0xf5cd30, 0, 0},
    {'b', {0.2f, 0.32f, 0.12f}, {0.571f, 0.2f, -0.185f}, {0, 72, 0}, 0xf5cd30, 0, 0},
    {'o', {0.14f, 0.14f, 0.14f}, {0, 0, -0.66f}, {0, 0, 0}, 0xc4281c, 0, 0},
    {'o', {0.14f, 0.14f, 0.14f}, {-0.66f, 0, 0}, {0, 0, 0}, 0x0d69ac, 0, 0},
    {'o', {0.14f, 0.14f, 0.14f}, {0.66f, 0, 0}, {0, 0, 0}, 0x4b974b, 0, 0},
};
// Three narrowing cylinders stand in for a cone, since a piece can only be a block, ball or
// cylinder. Their heights overlap to leave no gap: the first ends at 0.1 + 0.45 = 0.55, the second
// begins at 0.65 - 0.25 = 0.4.
constexpr Piece party_hat[] = {
    {'c', {0.9f, 0.9f, 0.9f}, {0, 0.1f, 0}, {0, 0, 90}, 0, 1, 0},
    {'c', {0.5f, 0.6f, 0.6f}, {0, 0.65f, 0}, {0, 0, 90}, 0, 1, 0},
    {'c', {0.3f, 0.3f, 0.3f}, {0, 1.03f, 0}, {0, 0, 90}, 0, 1, 0},
    {'o', {0.25f, 0.25f, 0.25f}, {0, 1.25f, 0}, {0, 0, 0}, 0xf5cd30, 0, 0},
    {'c', {0.1f, 0.95f, 0.95f}, {0, -0.3f, 0}, {0, 0, 90}, 0, 2, 0},
};
constexpr Piece headphones[] = {
    {'b', {1.5f, 0.12f, 0.25f}, {0, 0.15f, 0}, {0, 0, 0}, 0, 1, 0},
    {'b', {0.12f, 0.6f, 0.25f}, {-0.75f, -0.15f, 0}, {0, 0, 0}, 0, 1, 0},
    {'b', {0.12f, 0.6f, 0.25f}, {0.75f, -0.15f, 0}, {0, 0, 0}, 0, 1, 0},
    {'c', {0.2f, 0.6f, 0.6f}, {-0.72f, -0.55f, 0}, {0, 0, 0}, 0, 2, 0},
    {'c', {0.2f, 0.6f, 0.6f}, {0.72f, -0.55f, 0}, {0, 0, 0}, 0, 2, 0},
    {'c', {0.06f, 0.5f, 0.5f}, {-0.62f, -0.55f, 0}, {0, 0, 0}, 0x635f62, 0, 0},
    {'c', {0.06f, 0.5f, 0.5f}, {0.62f, -0.55f, 0}, {0, 0, 0}, 0x635f62, 0, 0},
};
constexpr Piece chef_hat[] = {
    {'c', {0.5f, 1.25f, 1.25f}, {0, -0.05f, 0}, {0, 0, 90}, 0xf2f2f2, 0, 0},
    {'o', {0.7f, 0.6f, 0.7f}, {-0.3f, 0.35f, -0.3f}, {0, 0, 0}, 0xf2f2f2, 0, 0},
    {'o', {0.7f, 0.6f, 0.7f}, {0.3f, 0.35f, -0.3f}, {0, 0, 0}, 0xf2f2f2, 0, 0},
    {'o', {0.7f, 0.6f, 0.7f}, {-0.3f, 0.35f, 0.3f}, {0, 0, 0}, 0xf2f2f2, 0, 0},
    {'o', {0.7f, 0.6f, 0.7f}, {0.3f, 0.35f, 0.3f}, {0, 0, 0}, 0xf2f2f2, 0, 0},
    {'o', {0.8f, 0.7f, 0.8f}, {0, 0.5f, 0}, {0, 0, 0}, 0xf2f2f2, 0, 0},
};

// ---- Face items ----
constexpr Piece glasses[] = {
    {'b', {0.3f, 0.22f, 0.03f}, {0.21f, 0.12f, -0.05f}, {0, 0, 0}, 0xb4dcf0, 0, 0.6f},
    {'b', {0.3f, 0.22f, 0.03f}, {-0.21f, 0.12f, -0.05f}, {0, 0, 0}, 0xb4dcf0, 0, 0.6f},
    {'b', {0.34f, 0.03f, 0.04f}, {0.21f, 0.245f, -0.05f}, {0, 0, 0}, 0, 1, 0},
    {'b', {0.34f, 0.03f, 0.04f}, {-0.21f, 0.245f, -0.05f}, {0, 0, 0}, 0, 1, 0},
    {'b', {0.34f, 0.03f, 0.04f}, {0.21f, -0.005f, -0.05f}, {0, 0, 0}, 0, 1, 0},
    {'b', {0.34f, 0.03f, 0.04f}, {-0.21f, -0.005f, -0.05f}, {0, 0, 0}, 0, 1, 0},
    {'b', {0.03f, 0.25f, 0.04f}, {0.375f, 0.12f, -0.05f}, {0, 0, 0}, 0, 1, 0},
    {'b', {0.03f, 0.25f, 0.04f}, {-0.375f, 0.12f, -0.05f}, {0, 0, 0}, 0, 1, 0},
    {'b', {0.1f, 0.03f, 0.04f}, {0, 0.17f, -0.05f}, {0, 0, 0}, 0, 1, 0},
    {'b', {0.03f, 0.03f, 0.6f}, {0.39f, 0.2f, 0.25f}, {0, 0, 0}, 0, 1, 0},
    {'b', {0.03f, 0.03f, 0.6f}, {-0.39f, 0.2f, 0.25f}, {0, 0, 0}, 0, 1, 0},
};
constexpr Piece sunglasses[] = {
    {'b', {0.32f, 0.2f, 0.04f}, {0.21f, 0.12f, -0.05f}, {0, 0, 0}, 0, 1, 0},
    {'b', {0.32f, 0.2f, 0.04f}, {-0.21f, 0.12f, -0.05f}, {0, 0, 0}, 0, 1, 0},
    {'b', {0.86f, 0.04f, 0.05f}, {0, 0.23f, -0.05f}, {0, 0, 0}, 0, 2, 0},
    {'b', {0.1f, 0.04f, 0.04f}, {0, 0.17f, -0.05f}, {0, 0, 0}, 0, 2, 0},
    {'b', {0.03f, 0.03f, 0.6f}, {0.41f, 0.2f, 0.25f}, {0, 0, 0}, 0, 2, 0},
    {'b', {0.03f, 0.03f, 0.6f}, {-0.41f, 0.2f, 0.25f}, {0, 0, 0}, 0, 2, 0},
};
constexpr Piece mustache[] = {
    {'b', {0.3f, 0.08f, 0.06f}, {0, -0.25f, -0.05f}, {0, 0, 0}, 0, 1, 0},
    {'b', {0.22f, 0.07f, 0.06f}, {-0.22f, -0.28f, -0.05f}, {0, 0, -20}, 0, 1, 0},
    {'b', {0.22f, 0.07f, 0.06f}, {0.22f, -0.28f, -0.05f}, {0, 0, 20}, 0, 1, 0},
};

// ---- Neck items ----
constexpr Piece scarf[] = {
    {'c', {1.3f, 0.3f, 1.3f}, {0, 0, 0}, {0, 0, 90}, 0, 1, 0},
    {'b', {0.3f, 0.8f, 0.08f}, {0.3f, -0.5f, -0.55f}, {0, 0, 5}, 0, 1, 0},
    {'b', {0.3f, 0.06f, 0.09f}, {0.3f, -0.75f, -0.56f}, {0, 0, 5}, 0, 2, 0},
};
constexpr Piece bow_tie[] = {
    {'b', {0.12f, 0.12f, 0.08f}, {0, -0.1f, -0.52f}, {0, 0, 0}, 0, 2, 0},
    {'b', {0.25f, 0.2f, 0.06f}, {-0.18f, -0.1f, -0.52f}, {0, 0, 0}, 0, 1, 0},
    {'b', {0.25f, 0.2f, 0.06f}, {0.18f, -0.1f, -0.52f}, {0, 0, 0}, 0, 1, 0},
};
constexpr Piece gold_chain[] = {
    {'b', {0.9f, 0.06f, 0.06f}, {0, -0.2f, -0.52f}, {0, 0, 0}, 0xf5cd30, 0, 0},
    {'b', {0.06f, 0.4f, 0.06f}, {0, -0.42f, -0.52f}, {0, 0, 0}, 0xf5cd30, 0, 0},
    {'o', {0.18f, 0.18f, 0.08f}, {0, -0.66f, -0.53f}, {0, 0, 0}, 0xf5cd30, 0, 0},
};

// ---- Back items ----
constexpr Piece backpack[] = {
    {'b', {1.4f, 1.5f, 0.6f}, {0, -0.1f, 0.3f}, {0, 0, 0}, 0, 1, 0},
    {'b', {1.0f, 0.6f, 0.2f}, {0, -0.4f, 0.68f}, {0, 0, 0}, 0, 2, 0},
    {'b', {1.42f, 0.3f, 0.62f}, {0, 0.55f, 0.3f}, {0, 0, 0}, 0, 2, 0},
    {'b', {0.2f, 1.6f, 0.06f}, {-0.45f, 0, -0.02f}, {0, 0, 0}, 0x1b1b1e, 0, 0},
    {'b', {0.2f, 1.6f, 0.06f}, {0.45f, 0, -0.02f}, {0, 0, 0}, 0x1b1b1e, 0, 0},
    {'b', {0.12f, 0.12f, 0.04f}, {0, -0.4f, 0.79f}, {0, 0, 0}, 0xa3a2a5, 0, 0},
    {'b', {0.5f, 0.08f, 0.08f}, {0, 0.75f, 0.3f}, {0, 0, 0}, 0x1b1b1e, 0, 0},
};
constexpr Piece cape[] = {
    {'b', {1.9f, 3.2f, 0.05f}, {0, -1.1f, 0.05f}, {8, 0, 0}, 0, 1, 0},
    {'b', {1.9f, 0.15f, 0.12f}, {0, 0.45f, 0}, {0, 0, 0}, 0, 2, 0},
};
// Guard, grip and pommel lie on the axis of the blade, which leans 35 degrees, so their offsets
// must change with that angle. The guard is 1.12 along it from the blade's centre: x = -1.12 * sin
// 35 = -0.643, y = 0.1 + 1.12 * cos 35 = 1.017.
constexpr Piece sword[] = {
    {'b', {0.12f, 2.2f, 0.04f}, {0, 0.1f, 0.12f}, {0, 0, 35}, 0xc8cdd7, 0, 0},
    {'b', {0.6f, 0.1f, 0.12f}, {-0.643f, 1.017f, 0.12f}, {0, 0, 35}, 0xf5cd30, 0, 0},
    {'b', {0.1f, 0.45f, 0.1f}, {-0.792f, 1.23f, 0.12f}, {0, 0, 35}, 0x7c5c46, 0, 0},
    {'o', {0.16f, 0.16f, 0.16f}, {-0.941f, 1.443f, 0.12f}, {0, 0, 0}, 0xf5cd30, 0, 0},
};

// The piece count comes from sizeof, so p must name an array; a pointer would give a wrong count.
#define ITEM(n, a, c, r, p) {n, a, c, r, p, (int)(sizeof p / sizeof p[0])}
// Entry 0 of each table holds no item.
constexpr Item AV_HATS[] = {
    {},
    ITEM("Cap", "HatAttachment", 0xc4281c, true, cap),
    ITEM("Beanie", "HatAttachment", 0x0d69ac, true, beanie),
    ITEM("Top hat", "HatAttachment", 0x1b1b1e, true, top_hat),
    ITEM("Cowboy hat", "HatAttachment", 0x7c5c46, true, cowboy_hat),
    ITEM("Crown", "HatAttachment", 0xf5cd30, false, crown),
    ITEM("Party hat", "HatAttachment", 0xff98dc, true, party_hat),
    ITEM("Headphones", "HatAttachment", 0x1b1b1e, true, headphones),
    ITEM("Chef hat", "HatAttachment", 0xf2f2f2, false, chef_hat),
};
constexpr Item AV_FACES[] = {
    {},
    ITEM("Glasses", "FaceFrontAttachment", 0x1b1b1e, true, glasses),
    ITEM("Sunglasses", "FaceFrontAttachment", 0x1b1b1e, true, sunglasses),
    ITEM("Mustache", "FaceFrontAttachment", 0x462d1e, true, mustache),
};
constexpr Item AV_NECKS[] = {
    {},
    ITEM("Scarf", "NeckAttachment", 0xc4281c, true, scarf),
    ITEM("Bow tie", "NeckAttachment", 0xc4281c, true, bow_tie),
    ITEM("Gold chain", "NeckAttachment", 0xf5cd30, false, gold_chain),
};
constexpr Item AV_BACKS[] = {
    {},
    ITEM("Backpack", "BodyBackAttachment", 0x4b974b, true, backpack),
    ITEM("Cape", "BodyBackAttachment", 0xc4281c, true, cape),
    ITEM("Sword", "BodyBackAttachment", 0xc8cdd7, false, sword),
};
#undef ITEM

// The items one look byte can choose from. The byte is the row number, so new rows belong at the
// end: moving a row changes what existing looks wear.
struct Slot {
  const Item *items;
  int count; // entries including the empty one
};
// In the order of look bytes 18 to 21. The counts are typed by hand and bound the index in
// engine_dress: one too small hides the last item, one too large reads past the table.
constexpr Slot slots_[4] = {{AV_HATS, 9}, {AV_FACES, 4}, {AV_NECKS, 4}, {AV_BACKS, 4}};

// Body parts by exact name; a template part with one of these names is kept out of the rigid rig.
constexpr const char *limbs[6] = {"Torso", "Head", "Right Arm", "Left Arm", "Right Leg", "Left Leg"};
// In the order of the look's first 18 bytes, three per colour: head 0 to 2, torso 3 to 5, left arm
// 6 to 8. This is not the order of limbs, so the two arrays can't share an index.
constexpr const char *colour_slots[6] = {"HeadColor3",    "TorsoColor3",   "LeftArmColor3",
                                         "RightArmColor3", "LeftLegColor3", "RightLegColor3"};

// Stores the bytes as fractions, 255 becoming 1.0; does nothing when prop_edit finds no slot to
// write.
void set_colour(Instance *inst, const char *prop, const unsigned char rgb[3]) {
  if (PropSlot *s = prop_edit(inst, prop_intern(prop)))
    for (int k = 0; k < 3; k++) s->v[k] = rgb[k] / 255.0;
}

void set_text(Instance *inst, const char *prop, const char *text) {
  int slot = prop_slot(inst, prop_intern(prop));
  if (slot >= 0) prop_set_string(inst, slot, text);
}

// Each cast keeps the low 8 bits, so 0xc4281c comes out as 196, 40, 28.
void rgb_bytes(uint32_t hex, unsigned char out[3]) {
  out[0] = (unsigned char)(hex >> 16);
  out[1] = (unsigned char)(hex >> 8);
  out[2] = (unsigned char)hex;
}

// A part made for dressing: not saved with the world, touching and blocking nothing.
Instance *make_piece_part(lua_State *L, const char *name, Instance *parent) {
  // inst_create leaves the new instance on the Lua stack, where it stays reachable until it has a
  // parent. It may be popped only after set_parent_raw; the returned pointer then relies on the
  // parent's tree.
  Instance *p = inst_create(L, "Part", name);
  p->archivable = 0;
  p->anchored = 1;
  p->can_collide = p->can_touch = p->can_query = 0;
  p->massless = 1;
  set_parent_raw(L, p, parent);
  lua_pop(L, 1);
  return p;
}

// Builds an Accessory holding an invisible handle, with the attachment inside it, and the coloured
// pieces beside the handle. No world position is worked out: the pieces' position and orientation
// receive the table's offsets from the handle as they are.
void make_accessory(lua_State *L, Instance *model, const Item &item, int tint) {
  Instance *acc = inst_create(L, "Accessory", item.name);
  acc->archivable = 0;
  set_parent_raw(L, acc, model);
  lua_pop(L, 1);
  Instance *handle = make_piece_part(L, "Handle", acc);
  handle->size[0] = handle->size[1] = handle->size[2] = 0.2f;
  handle->transparency = 1;
  handle->cast_shadow = 0;
  Instance *att = inst_create(L, "Attachment", item.attachment);
  set_parent_raw(L, att, handle);
  lua_pop(L, 1);

  unsigned char tint_rgb[3];
  // Both conditions must hold for the palette to count. Tint 9 turns a beanie 0xc4281c, while the
  // crown, not recolourable, keeps 0xf5cd30.
  rgb_bytes(tint >= 1 && tint <= 16 && item.recolourable ? AV_PALETTE[tint - 1] : item.colour, tint_rgb);
  for (int i = 0; i < item.count; i++) {
    const Piece &pc = item.pieces[i];
    Instance *p = make_piece_part(L, "Part", acc);
    memcpy(p->size, pc.size, sizeof p->size);
    memcpy(p->position, pc.offset, sizeof p->position);
    memcpy(p->orientation, pc.rot, sizeof p->orientation);
    p->transparency = pc.transparency;
    p->shape = pc.shape == 'o' ? SHAPE_BALL : pc.shape == 'c' ? SHAPE_CYLINDER : SHAPE_BOX;
    unsigned char rgb[3];
    if (pc.mode == 0) {
      rgb_bytes(pc.rgb, rgb);
    } else {
      // Mode 2 darkens each channel to 68 percent, fraction dropped: 196, 40, 28 becomes 133, 27,
      // 19.
      for (int k = 0; k < 3; k++) rgb[k] = pc.mode == 2 ? (unsigned char)(tint_rgb[k] * 0.68) : tint_rgb[k];
    }
    for (int k = 0; k < 3; k++) p->color[k] = rgb[k] / 255.0f;
  }
}

// Frees the parts of a copied template child so they can move with the character. The field is
// written directly, so inst_phys_changed has to follow for each part.
void unanchor(Instance *inst) {
  inst_walk_from(inst, [](Instance *p) {
    if (!p->is_part) return;
    p->anchored = 0;
    inst_phys_changed(p);
  });
}

// Records where each part sits relative to the template's root. The world difference and the
// part's rotation are both multiplied by the inverse root rotation; with an unturned root at (0,
// 5, 0), a part at (1, 6, 0) gets the offset (1, 1, 0). Call it only after sim_char_rig_reset,
// which starts the list for the new model.
void rig_parts(Instance *inst, const Mat3 *inv, const float root_pos[3]) {
  inst_walk_from(inst, [&](Instance *p) {
    if (!p->is_part) return;
    float d[3] = {p->position[0] - root_pos[0], p->position[1] - root_pos[1], p->position[2] - root_pos[2]};
    float offset[3];
    geom_dir_world(offset, inv, d);
    Mat3 R, rot;
    geom_rot_matrix(p->orientation, &R);
    // The inverse goes on the left: it undoes the root's turn and leaves the part's rotation as
    // seen from the root.
    mat3_mul(inv, &R, &rot);
    sim_char_rig_add(p, offset, &rot);
  });
}

bool is_limb(const char *name) {
  for (const char *l : limbs)
    if (!strcmp(name, l)) return true;
  return false;
}

// The result is not left on the stack, so the parent must itself be held; engine_make_character
// pins the model before adding children for this reason.
Instance *new_child(lua_State *L, const char *cls, const char *name, Instance *parent) {
  Instance *inst = inst_create(L, cls, name);
  set_parent_raw(L, inst, parent);
  lua_pop(L, 1);
  return inst;
}

// Leaves the stack as it was: the owner and signal pushed here are both popped. A ref of -2 is
// Lua's LUA_NOREF, meaning no signal object is held, and ends the call before anything is pushed.
void fire_signal(lua_State *L, Instance *owner, int32_t *ref, Instance *value) {
  if (*ref == -2) return;
  inst_push(L, owner); // anchors the owner while the prelude runs
  push_signal(L, ref);
  // pre_stack(-1) refers to the signal just pushed, so nothing may be pushed between the two
  // calls.
  prelude_invoke(L, PRE_FIRE, {pre_stack(-1), pre_inst(value)});
  lua_pop(L, 2);
}

// Gives engine_make_character the shape of a Lua C function, as engine_protected needs.
int respawn_body(lua_State *L) {
  engine_make_character(L);
  return 0;
}

} // namespace

// Reads the look by position: colours in bytes 0 to 17, items 18 to 21, shirt 22, pants 23, item
// tints 26 to 29. Numbers out of range are skipped one by one, so a bad hat doesn't cost the
// shirt. It only adds, so a second call on the same model adds a second set.
void engine_dress(lua_State *L, Instance *model, const unsigned char *data, int len) {
  if (!model || !data || len < 34) return;
  char text[64];
  if (data[22] >= 1 && data[22] <= 6) {
    Instance *shirt = new_child(L, "Shirt", "Shirt", model);
    shirt->archivable = 0;
    // The design number and torso colour are packed into the template text: shirt 2 over 13, 105,
    // 172 gives vek:shirt:2:0d69ac.
    snprintf(text, sizeof text, "vek:%s:%d:%02x%02x%02x", "shirt", data[22], data[3], data[4], data[5]);
    set_text(shirt, "ShirtTemplate", text);
  }
  if (data[23] >= 1 && data[23] <= 4) {
    Instance *pants = new_child(L, "Pants", "Pants", model);
    pants->archivable = 0;
    // Takes bytes 0 to 2, so this text carries the head colour where the shirt's carries the
    // torso's.
    snprintf(text, sizeof text, "vek:%s:%d:%02x%02x%02x", "pants", data[23], data[0], data[1], data[2]);
    set_text(pants, "PantsTemplate", text);
  }
  for (int s = 0; s < 4; s++) {
    int index = data[18 + s];
    // Row 0 means nothing worn. With s = 1, a 2 in byte 19 picks the sunglasses, tinted by byte
    // 27.
    if (index >= 1 && index < slots_[s].count) make_accessory(L, model, slots_[s].items[index], data[26 + s]);
  }
}

// Removes the old character, builds a new one under a pinned model from the template or the look,
// and only then publishes it, runs its scripts and fires the signals. A Lua error can leave at any
// step, so callers outside a protected call use engine_respawn_character.
void engine_make_character(lua_State *L) {
  CharacterState &c = g_engine.character;
  if (c.model) {
    Instance *old = c.model;
    // Runs while the character state still names the old model; the pointers are cleared
    // afterwards and before the destruction, so nothing that it sets off finds a dying model
    // there.
    engine_char_leave();
    inst_pin(L, c.root, 0);
    inst_pin(L, c.humanoid, 0);
    c.model = c.root = c.humanoid = nullptr;
    inst_push(L, old); // anchored on the stack while it is destroyed and unpinned
    inst_pin(L, old, 0);
    if (!old->destroyed) inst_destroy(L, old);
    lua_pop(L, 1);
  }
  Instance *player = engine_player();
  Instance *model = inst_create(L, "Model", player ? player->name : "Player1");
  int model_index = lua_gettop(L);
  inst_pin(L, model, 1);
  Instance *root = new_child(L, "Part", "HumanoidRootPart", model);
  root->size[0] = root->size[1] = 2;
  root->size[2] = 1;
  root->transparency = 1;
  root->anchored = 0;
  inst_pin(L, root, 1);

  Instance *hum = nullptr;
  Instance *setup = engine_service("PlayerSetup");
  // The template needs the service, its switch and a DefaultCharacter child; if one is missing,
  // the character is built from the look.
  Instance *tmpl = setup && P_bool(setup, prop_intern("UseSetAvatar")) ? inst_find_child(setup, "DefaultCharacter") : nullptr;
  if (tmpl) {
    Instance *src_hum = nullptr;
    for (int i = 0; i < tmpl->child_count && !src_hum; i++)
      if (!strcmp(tmpl->children[i]->class_name, "Humanoid")) src_hum = tmpl->children[i];
    if (src_hum)
      hum = clone_rec(L, src_hum);
    else
      hum = inst_create(L, "Humanoid", "Humanoid");
    inst_pin(L, hum, 1);
    set_parent_raw(L, hum, model);
    lua_pop(L, 1);
    sim_char_rig_reset(model);
    // Without a root part in the template, offsets count from the world origin, unturned.
    float root_pos[3] = {0, 0, 0}, root_rot[3] = {0, 0, 0};
    Instance *troot = inst_find_child(tmpl, "HumanoidRootPart");
    if (troot && troot->is_part) {
      memcpy(root_pos, troot->position, sizeof root_pos);
      memcpy(root_rot, troot->orientation, sizeof root_rot);
    }
    Mat3 R, inv;
    geom_rot_matrix(root_rot, &R);
    // A rotation matrix's transpose is its inverse.
    mat3_transpose(&R, &inv);
    for (int i = 0; i < tmpl->child_count; i++) {
      Instance *ch = tmpl->children[i];
      // The humanoid and root already have counterparts in the new model. Scripts directly under
      // the template and children marked not archivable are not copied either.
      if (ch == src_hum || !strcmp(ch->name, "HumanoidRootPart") || ch->kind == KIND_SCRIPT ||
          ch->kind == KIND_LOCALSCRIPT || !ch->archivable)
        continue;
      Instance *copy = clone_rec(L, ch);
      set_parent_raw(L, copy, model);
      lua_pop(L, 1);
      unanchor(copy);
      // Limbs, accessories, hats and tools stay out of the rig; whatever else the template holds
      // is fixed to the root at its template offset.
      if (!is_limb(copy->name) && strcmp(copy->class_name, "Accessory") && strcmp(copy->class_name, "Hat") &&
          !inst_isa(copy, "Tool"))
        rig_parts(copy, &inv, root_pos);
    }
  } else {
    hum = new_child(L, "Humanoid", "Humanoid", model);
    inst_pin(L, hum, 1);
    sim_char_rig_reset(model);
    if (g_engine.avatar_set) {
      Instance *colours = new_child(L, "BodyColors", "Body Colors", model);
      // Colour i begins at byte 3 * i, so the left arm, i = 2, reads bytes 6 to 8.
      for (int i = 0; i < 6; i++) set_colour(colours, colour_slots[i], g_engine.avatar + 3 * i);
      engine_dress(L, model, g_engine.avatar, (int)sizeof g_engine.avatar);
    }
  }
  // The model enters the workspace with its parts in place, and the state is filled next, so the
  // scripts and signals below find a complete character.
  if (g_engine.workspace) set_parent_raw(L, model, g_engine.workspace);
  c.model = model;
  c.root = root;
  c.humanoid = hum;

  if (!g_engine.editmode) {
    lua_newtable(L);
    int n = 0;
    if (g_engine.svc.charscripts)
      for (int i = 0; i < g_engine.svc.charscripts->child_count; i++) {
        Instance *s = g_engine.svc.charscripts->children[i];
        if (s->kind != KIND_SCRIPT && s->kind != KIND_LOCALSCRIPT) continue;
        Instance *copy = clone_rec(L, s);
        set_parent_raw(L, copy, model);
        // Stores the copy in the list and pops it, leaving the table on top. All copies are
        // parented before run_list starts the first, so no script runs while its siblings are
        // still missing.
        lua_rawseti(L, -2, ++n);
      }
    if (n > 0)
      run_list(L);
    else
      lua_pop(L, 1);
    // Skipped for the first character, because the flag is set only below, and in edit mode,
    // though an edit-mode character sets the flag too.
    if (g_engine.spawned_once) {
      prelude_invoke(L, PRE_CHARACTER_SPAWNED, {pre_bool(0)});
    }
  }
  g_engine.spawned_once = 1;
  if (g_engine.workspace) fire_signal(L, g_engine.workspace, &g_engine.workspace->sig_child_added, model);
  if (player) fire_signal(L, player, &player->sig_character_added, model);
  // Drops the model and anything left above it; from here the pin keeps the model alive.
  lua_settop(L, model_index - 1);
}

void engine_respawn_character() {
  if (!g_engine.L) return;
  engine_protected(g_engine.L, respawn_body, nullptr);
}

// The next character made counts as the first again.
void engine_spawned_reset() {
  g_engine.spawned_once = 0;
  character_state_reset();
  spawn_state_reset();
}

// The user id defaults to 0, and a missing or empty display name falls back to the name. The
// missing-service error is raised before anything is created.
int l_newPlayer(lua_State *L) {
  const char *name = luaL_checkstring(L, 1);
  lua_Number user_id = luaL_optnumber(L, 2, 0);
  const char *display = luaL_optstring(L, 3, "");
  if (!g_engine.svc.players) return luaL_error(L, "newPlayer: there is no Players service");
  Instance *p = inst_create(L, "Player", name);
  if (PropSlot *s = prop_edit(p, prop_intern("UserId"))) s->v[0] = user_id;
  set_text(p, "DisplayName", display[0] ? display : name);
  set_parent_raw(L, p, g_engine.svc.players);
  return 1;
}

int l_dress(lua_State *L) {
  Instance *inst = inst_check(L, 1);
  size_t len = 0;
  // Testing the type keeps numbers from being converted to text. The length comes from Lua because
  // a look may contain zero bytes.
  const char *look = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &len) : nullptr;
  if (look && len >= 34) engine_dress(L, inst, reinterpret_cast<const unsigned char *>(look), (int)len);
  return 0;
}

int l_skinLength(lua_State *L) {
  // An explicit nil is passed on as a null instance; an absent argument is not nil to Lua and goes
  // to inst_check.
  Instance *inst = lua_isnil(L, 1) ? nullptr : inst_check(L, 1);
  const char *name = luaL_checkstring(L, 2);
  // With no skin_length function set, the script gets no value rather than 0.
  if (!g_engine.skin_length) return 0;
  lua_pushnumber(L, g_engine.skin_length(inst, name));
  return 1;
}

// ---- The player's profile ----

namespace {

// Up to max comma-separated decimal integers from text into out (each kept modulo 256); text
// that is not a number reads as 0, and missing numbers leave their bytes as they were.
void profile_bytes(const char *text, unsigned char *out, int max) {
  // The text 242,300,x gives 242, 44, 0. After a trailing comma the text is empty and the loop
  // ends, leaving the next byte untouched.
  for (int i = 0; i < max && *text; i++) {
    long v = strtol(text, nullptr, 10);
    out[i] = static_cast<unsigned char>(v & 255);
    const char *comma = strchr(text, ',');
    if (!comma) break;
    text = comma + 1;
  }
}

} // namespace

int engine_read_identity(char *name, char *display) {
  name[0] = display[0] = '\0';
  FILE *f = fopen(vek_user_file("vek_profile.txt"), "rb");
  if (!f) return 0;
  unsigned char look[34] = {};
  int have_look = 0;
  char line[300];
  while (fgets(line, sizeof line, f)) {
    size_t len = strlen(line);
    bool whole = len > 0 && line[len - 1] == '\n';
    line[strcspn(line, "\r\n")] = '\0';
    // At most 20 bytes are kept, well within the caller's 40.
    if (!strncmp(line, "user=", 5)) snprintf(name, 40, "%.20s", line + 5);
    else if (!strncmp(line, "name=", 5)) snprintf(display, 40, "%.20s", line + 5);
    else if (!strncmp(line, "avatar=", 7)) {
      // Clears the item bytes too, so an items line counts only when it comes after the avatar
      // line.
      memset(look, 0, sizeof look);
      profile_bytes(line + 7, look, 18);
      have_look = 1;
    } else if (!strncmp(line, "items=", 6))
      profile_bytes(line + 6, look + 18, 16);
    // A line longer than the buffer: the rest of it is not a line of its own.
    while (!whole && len == sizeof line - 1) {
      // Reuses the buffer to discard the long line piece by piece; failure means the file ended
      // inside it.
      if (!fgets(line, sizeof line, f)) break;
      len = strlen(line);
      whole = len > 0 && line[len - 1] == '\n';
    }
  }
  fclose(f);
  // Comes before the name check, so a look is used even when the user name is refused. Items
  // without an avatar line are not handed over.
  if (have_look) mp_set_avatar(look);
  if (!vek_name_ok(name, 0)) {
    name[0] = '\0';
    return 0;
  }
  return 1;
}
