// props.cpp - Property ids, the per-class property lists and the typed slots of instances.
#include "props.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "console.h"
#include "instance.h"

namespace {

// Property ids: an open-addressed table of 2048 buckets over at most 1024 names. A bucket holds
// id + 1, 0 when empty; with at most half the buckets in use a probe always ends.
enum { HASH_BUCKETS = 2048 };

int32_t htab[HASH_BUCKETS];
bool hinit = false;
const char *id_names[PROP_MAX_IDS];
int n_ids = 0;
bool full_logged = false;

// Per-class lists, one per traits row, built once and kept for the process.
ClassProps *classes = nullptr;
int n_classes = 0;

uint32_t fnv1a(const char *s) {
  uint32_t h = 2166136261u;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p; p++) {
    h ^= *p;
    h *= 16777619u;
  }
  return h;
}

// The bucket holding name, or the empty bucket where it would go.
int find_bucket(const char *name) {
  int b = static_cast<int>(fnv1a(name) & (HASH_BUCKETS - 1));
  while (htab[b] != 0 && strcmp(id_names[htab[b] - 1], name) != 0) b = (b + 1) & (HASH_BUCKETS - 1);
  return b;
}

int intern(const char *name);

// Makes the table on first use. The catalog's names come first, in row and list order, so
// they always have ids and keep the same ones whatever call site runs first.
void ids_init() {
  if (hinit) return;
  memset(htab, 0, sizeof htab);
  hinit = true;
  for (const TraitsRow *row = traits_list(); row->class_name; row++)
    for (int l = 0; l < 6 && row->lists[l]; l++)
      for (const PropDesc *d = row->lists[l]; d->name; d++) intern(d->name);
}

char *copy_text(const char *text) {
  if (!text) text = "";
  size_t n = strlen(text) + 1;
  char *p = static_cast<char *>(malloc(n));
  if (p) memcpy(p, text, n);
  return p;
}

// Replaces the slot's float array with a copy of n floats; on failure the slot has no array.
void set_array(PropSlot *slot, const float *floats, int n) {
  free(slot->array);
  slot->array = static_cast<float *>(malloc(sizeof(float) * n));
  slot->count = slot->array ? n : 0;
  if (slot->array) memcpy(slot->array, floats, sizeof(float) * n);
}

void slot_clear(PropSlot *slot) {
  free(slot->text);
  free(slot->array);
  memset(slot, 0, sizeof *slot);
}

bool has_slots(const Instance *inst) {
  return inst && inst->prop_list && inst->prop_slots && inst->prop_list->count > 0;
}

bool slot_ok(const Instance *inst, int slot_index) {
  return has_slots(inst) && slot_index >= 0 && slot_index < inst->prop_list->count;
}

int intern(const char *name) {
  int b = find_bucket(name);
  if (htab[b] != 0) return htab[b] - 1;
  if (n_ids >= PROP_MAX_IDS) {
    // Handing out an id already in use would make the new name read and write another
    // property's slot, so the name stays unknown and every access answers "absent".
    if (!full_logged) {
      full_logged = true;
      char msg[400];
      snprintf(msg, sizeof msg,
               "Too many property names: \"%.200s\" and any later new names cannot be used "
               "(the limit is %d).",
               name, PROP_MAX_IDS);
      con_add(CON_ERROR, msg);
    }
    return -1;
  }
  id_names[n_ids] = name;
  htab[b] = n_ids + 1;
  return n_ids++;
}

} // namespace

int prop_intern(const char *name) {
  if (!name) return -1;
  ids_init();
  return intern(name);
}

int prop_id(const char *name) {
  if (!name || !hinit) return -1;
  int b = find_bucket(name);
  return htab[b] != 0 ? htab[b] - 1 : -1;
}

const char *prop_name(int id) { return id >= 0 && id < n_ids ? id_names[id] : ""; }

int prop_count_ids() { return n_ids; }

void props_init() {
  if (classes) return;
  const TraitsRow *traits = traits_list();
  int rows = 0;
  while (traits[rows].class_name) rows++;
  ids_init(); // the catalog's names have their ids from here on
  // The lists are fixed data: failing to make them is not recoverable.
  ClassProps *made = static_cast<ClassProps *>(calloc(rows, sizeof(ClassProps)));
  if (!made) {
    fputs("out of memory building the property lists\n", stderr);
    abort();
  }
  for (int r = 0; r < rows; r++) {
    ClassProps &cp = made[r];
    int total = 0;
    for (int l = 0; l < 6 && traits[r].lists[l]; l++)
      for (const PropDesc *d = traits[r].lists[l]; d->name; d++) total++;
    cp.class_name = traits[r].class_name;
    cp.descs = static_cast<const PropDesc **>(calloc(total > 0 ? total : 1, sizeof(PropDesc *)));
    cp.ids = static_cast<int16_t *>(calloc(total > 0 ? total : 1, sizeof(int16_t)));
    if (!cp.descs || !cp.ids) {
      fputs("out of memory building the property lists\n", stderr);
      abort();
    }
    for (int16_t &slot : cp.index) slot = -1;
    for (int l = 0; l < 6 && traits[r].lists[l]; l++) {
      for (const PropDesc *d = traits[r].lists[l]; d->name; d++) {
        int id = prop_intern(d->name);
        if (id < 0) { // cannot happen: the catalog's names are interned first
          cp.ids[cp.count] = -1;
          cp.descs[cp.count++] = d;
          continue;
        }
        // A later list declaring the same name takes the earlier descriptor's slot.
        if (cp.index[id] < 0) cp.index[id] = static_cast<int16_t>(cp.count++);
        cp.descs[cp.index[id]] = d;
        cp.ids[cp.index[id]] = static_cast<int16_t>(id);
      }
    }
  }
  n_classes = rows;
  classes = made;
}

const ClassProps *props_for(const char *class_name) {
  if (!class_name) return nullptr;
  props_init();
  // Asked for every instance made: an index by class name, built once the lists are (the first
  // list of a name wins).
  static const std::unordered_map<std::string_view, const ClassProps *> by_name = [] {
    std::unordered_map<std::string_view, const ClassProps *> m;
    for (int i = 0; i < n_classes; i++) m.emplace(classes[i].class_name, &classes[i]);
    return m;
  }();
  auto it = by_name.find(class_name);
  return it == by_name.end() ? nullptr : it->second;
}

void props_alloc(Instance *inst) {
  if (!inst) return;
  props_free(inst);
  const ClassProps *list = props_for(inst->class_name);
  if (!list || list->count == 0) return;
  PropSlot *slots = static_cast<PropSlot *>(calloc(list->count, sizeof(PropSlot)));
  if (!slots) return; // no slots: every access answers "absent"
  for (int i = 0; i < list->count; i++) set_default(&slots[i], list->descs[i]);
  inst->prop_list = list;
  inst->prop_slots = slots;
}

void props_copy(Instance *dst, const Instance *src) {
  if (!has_slots(dst) || !has_slots(src) || dst == src || dst->prop_list != src->prop_list) return;
  for (int i = 0; i < dst->prop_list->count; i++) {
    prop_touch(dst, i);
    PropSlot *d = &dst->prop_slots[i];
    const PropSlot *s = &src->prop_slots[i];
    // A styled value is not the source's own: the copy starts from the default and is styled
    // again where it lands, as a reload of the world would do.
    if ((s->flags & (PROP_STYLED | PROP_EXPLICIT)) == PROP_STYLED) {
      set_default(d, dst->prop_list->descs[i]);
      continue;
    }
    slot_clear(d);
    memcpy(d->v, s->v, sizeof d->v);
    d->ref = s->ref;
    d->flags = s->flags;
    if (s->text) d->text = copy_text(s->text);
    if (s->array && s->count > 0) set_array(d, s->array, s->count);
  }
}

void props_free(Instance *inst) {
  if (!inst) return;
  if (inst->prop_slots && inst->prop_list)
    for (int i = 0; i < inst->prop_list->count; i++) {
      prop_touch(inst, i);
      slot_clear(&inst->prop_slots[i]);
    }
  free(inst->prop_slots);
  inst->prop_slots = nullptr;
  inst->prop_list = nullptr;
}

void set_default(PropSlot *slot, const PropDesc *desc) {
  slot_clear(slot);
  if (!desc) return;
  const double *def = desc->def;
  switch (desc->type) {
  case PT_STRING:
  case PT_CONTENT:
    slot->text = copy_text(desc->def_text);
    break;
  case PT_COLOR3:
    for (int i = 0; i < 3; i++) slot->v[i] = def[i] / 255.0;
    break;
  case PT_NUMBERSEQUENCE: {
    const float keys[6] = {0, static_cast<float>(def[0]), 0, 1, static_cast<float>(def[1]), 0};
    set_array(slot, keys, 6);
    break;
  }
  case PT_COLORSEQUENCE: {
    float r = static_cast<float>(def[0] / 255.0), g = static_cast<float>(def[1] / 255.0),
          b = static_cast<float>(def[2] / 255.0);
    const float keys[8] = {0, r, g, b, 1, r, g, b};
    set_array(slot, keys, 8);
    break;
  }
  case PT_CFRAME: {
    const float identity[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    set_array(slot, identity, 12);
    break;
  }
  case PT_RAY: {
    const float zeros[6] = {};
    set_array(slot, zeros, 6);
    break;
  }
  default:
    memcpy(slot->v, def, sizeof slot->v);
    break;
  }
}

void prop_set_default(Instance *inst, int slot_index) {
  if (!slot_ok(inst, slot_index)) return;
  prop_touch(inst, slot_index);
  set_default(&inst->prop_slots[slot_index], inst->prop_list->descs[slot_index]);
}

int prop_is_default(const Instance *inst, int slot_index) {
  if (!slot_ok(inst, slot_index)) return 0;
  const PropDesc *desc = inst->prop_list->descs[slot_index];
  const PropSlot *s = &inst->prop_slots[slot_index];
  PropSlot def = {};
  set_default(&def, desc);
  int same;
  switch (desc->type) {
  case PT_STRING:
  case PT_CONTENT:
    same = strcmp(s->text ? s->text : "", def.text ? def.text : "") == 0;
    break;
  case PT_COLOR3:
    // Compared as the whole 0..255 channels the world file stores.
    same = 1;
    for (int i = 0; i < 3; i++)
      if (std::trunc(s->v[i] * 255 + 0.5) != std::trunc(def.v[i] * 255 + 0.5)) same = 0;
    break;
  case PT_INSTANCE:
    same = s->ref == nullptr;
    break;
  case PT_NUMBERSEQUENCE:
  case PT_COLORSEQUENCE:
  case PT_CFRAME:
  case PT_RAY:
    same = s->count == def.count &&
           (s->count == 0 || (s->array && def.array &&
                              memcmp(s->array, def.array, sizeof(float) * s->count) == 0));
    break;
  default:
    same = memcmp(s->v, def.v, sizeof s->v) == 0;
    break;
  }
  slot_clear(&def);
  return same;
}

int prop_slot(const Instance *inst, int id) {
  if (!has_slots(inst) || id < 0 || id >= PROP_MAX_IDS) return -1;
  return inst->prop_list->index[id];
}

const PropSlot *prop_get(const Instance *inst, int id) {
  int slot = prop_slot(inst, id);
  return slot < 0 ? nullptr : &inst->prop_slots[slot];
}

uint32_t g_prop_writes[PROP_MAX_IDS];

PropSlot *prop_edit(Instance *inst, int id) {
  int slot = prop_slot(inst, id);
  if (slot < 0) return nullptr;
  g_prop_writes[id]++;
  return &inst->prop_slots[slot];
}

void prop_touch(const Instance *inst, int slot_index) {
  if (slot_ok(inst, slot_index)) prop_count_write(inst->prop_list->ids[slot_index]);
}

double P_num(const Instance *inst, int id) {
  const PropSlot *s = prop_get(inst, id);
  return s ? s->v[0] : 0;
}

int P_bool(const Instance *inst, int id) {
  const PropSlot *s = prop_get(inst, id);
  return s && s->v[0] != 0;
}

const char *P_str(const Instance *inst, int id) {
  const PropSlot *s = prop_get(inst, id);
  return s && s->text ? s->text : "";
}

Instance *P_inst(const Instance *inst, int id) {
  const PropSlot *s = prop_get(inst, id);
  return s ? s->ref : nullptr;
}

void prop_set_string(Instance *inst, int slot_index, const char *text) {
  if (!slot_ok(inst, slot_index)) return;
  prop_touch(inst, slot_index);
  PropSlot *s = &inst->prop_slots[slot_index];
  char *copy = copy_text(text);
  if (!copy) return; // the old text stays
  free(s->text);
  s->text = copy;
  prop_mark_explicit(inst, slot_index);
}

void prop_set_floats(Instance *inst, int slot_index, const float *floats, int n) {
  if (!slot_ok(inst, slot_index) || !floats || n <= 0) return;
  prop_touch(inst, slot_index);
  PropSlot *s = &inst->prop_slots[slot_index];
  float *copy = static_cast<float *>(malloc(sizeof(float) * n));
  if (!copy) return;
  memcpy(copy, floats, sizeof(float) * n);
  free(s->array);
  s->array = copy;
  s->count = n;
  prop_mark_explicit(inst, slot_index);
}

void prop_mark_explicit(Instance *inst, int slot_index) {
  if (!slot_ok(inst, slot_index)) return;
  prop_touch(inst, slot_index);
  PropSlot *s = &inst->prop_slots[slot_index];
  // A styled value replaced on purpose: a rule sets it, so the explicit value holds it off.
  uint8_t held = (s->flags & (PROP_STYLED | PROP_HELD)) ? PROP_HELD : 0;
  s->flags = static_cast<uint8_t>(PROP_EXPLICIT | held);
}
