// props.h - Property ids, per-class property lists and typed property slots of instances.
#pragma once

#include <cstdint>

#include "catalog.h"

struct Instance;

// One typed value of one instance; an instance's slots follow its class's descriptors.
struct PropSlot {
  double v[4];      // numbers, booleans 0/1, enum values, BrickColor numbers, vector components
  char *text;       // string and content (heap, owned; NULL reads as empty)
  Instance *ref;    // Instance properties (kept alive by the owner's refs table)
  float *array;     // NumberSequence, ColorSequence, CFrame, Ray (heap, owned)
  int32_t count;    // floats in array
  uint8_t flags;    // PROP_* below: where the value came from
};

// Where a slot's value came from. A value written by a script, the world file, the studio or any
// other native code is explicit; a style sheet never overwrites it. A value written by the style
// pass is styled and not explicit, so the world writer leaves it out and a reload styles it again.
enum : uint8_t {
  PROP_EXPLICIT = 1, // set on purpose: styles hold off
  PROP_STYLED = 2,   // the value came from a style rule
  PROP_HELD = 4,     // explicit, and a style rule would set it: saved even when it is the default
};

enum { PROP_MAX_IDS = 1024 };

// The property list of one class with descriptors.
struct ClassProps {
  const char *class_name;
  const PropDesc **descs; // slot order
  int32_t count;
  int16_t index[PROP_MAX_IDS]; // slot index by property id, -1 where absent
  int16_t *ids;                // property id by slot index (-1 for a name without an id)
};

int prop_intern(const char *name); // name must live for the process; -1 once the table is full
int prop_id(const char *name);     // -1 when never interned; never adds
const char *prop_name(int id);     // "" for an unknown id
int prop_count_ids();

void props_init();
const ClassProps *props_for(const char *class_name);

void props_alloc(Instance *inst);
void props_copy(Instance *dst, const Instance *src);
void props_free(Instance *inst);
void set_default(PropSlot *slot, const PropDesc *desc);
void prop_set_default(Instance *inst, int slot_index);
int prop_is_default(const Instance *inst, int slot_index);
int prop_slot(const Instance *inst, int id);
// The slot of property id for reading; NULL when the instance has none.
const PropSlot *prop_get(const Instance *inst, int id);
// The slot of property id for writing; NULL when the instance has none. Counts a write of the
// property (prop_writes), so a reader that keeps what it read of that property's slots knows
// to read them again. Write through the answer at once: a pointer kept for later writes would
// change the slot without a count.
PropSlot *prop_edit(Instance *inst, int id);
// Counts a write of the property at slot_index of inst, for code that writes a slot by its index.
void prop_touch(const Instance *inst, int slot_index);
// How many times a slot of property id was handed out for writing or written by its index
// (wrapping): while it is unchanged, no slot of that property has been written since. Engine
// code that writes slots it found in another way counts its writes with prop_count_write.
extern uint32_t g_prop_writes[PROP_MAX_IDS];
inline uint32_t prop_writes(int id) { return id >= 0 && id < PROP_MAX_IDS ? g_prop_writes[id] : 0; }
inline void prop_count_write(int id) {
  if (id >= 0 && id < PROP_MAX_IDS) g_prop_writes[id]++;
}
double P_num(const Instance *inst, int id);
int P_bool(const Instance *inst, int id);
const char *P_str(const Instance *inst, int id);
Instance *P_inst(const Instance *inst, int id);
void prop_set_string(Instance *inst, int slot_index, const char *text);
void prop_set_floats(Instance *inst, int slot_index, const float *floats, int n);
// Marks a slot's value as set on purpose (PROP_EXPLICIT; PROP_STYLED cleared, PROP_HELD set when
// it was styled), for native code that writes a slot directly. prop_set_string and prop_set_floats do it themselves. Nothing for
// a slot the instance lacks.
void prop_mark_explicit(Instance *inst, int slot_index);
