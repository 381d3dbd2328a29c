// script_face.h - How scripts see instances: the "vek.Instance" metatable, Instance.new, the
// instance methods, and the natives that give the prelude raw access to properties.
#pragma once

#include <cstdint>

#include "lua.h"

struct Instance;
struct PropDesc;
struct PropSlot;

#define VEK_MT_INSTANCE "vek.Instance"

// Sets up a fresh script state for the engine, in this order: builds the property ids and
// class lists (props_init), registers the value metatables and the Enum table (values_open),
// registers "vek.Instance" with its methods, creates the instance map (weak values) and the
// pinned set, and forgets any prelude and types table of an earlier state. Then it pushes one
// new table holding the type tables Instance (with `new`), Vector3, Color3, BrickColor and Enum,
// which the start-up copies into the native table it hands the prelude's `setup`, and the
// natives of the instances-and-types area (natives.h: registerTypes, canCreate, setRaw ...).
// The engine runs one script state at a time; calling this for a new state makes that state
// the one every engine function uses. Raises only memory errors.
void engine_open_types(lua_State *L);

// Converts the value at stack index 3 into the instance's property slot slot_index, the
// property being named key (for messages and the refs table). Unless force is set, a read-only
// property raises "Unable to assign property %s. Property is read only". A value of the wrong
// kind raises "Unable to assign property %s. %s expected, got %s". The value is then explicit
// (PROP_EXPLICIT): style sheets no longer set it.
void set_prop(lua_State *L, Instance *inst, int slot_index, const char *key, int force);

// Converts the value at stack index `index` into slot s of inst (described by d) as a member
// write does, leaving the slot's flags alone. Answers 1 when stored, 0 when the value is of the
// wrong kind (the slot is unchanged). An Instance value also goes into inst's refs table under
// d's name. Raises only memory errors.
int prop_store(lua_State *L, Instance *inst, const PropDesc *d, PropSlot *s, int index);

// Pushes one of the six engine-held signals of an instance (ref points into its record), made
// through the prelude's newSignal() on first use. The instance must be anchored by the caller.
void push_signal(lua_State *L, int32_t *ref);

// Turns Changed reporting on for inst and pushes the prelude's getSignal(inst, name).
void push_named_signal(lua_State *L, Instance *inst, const char *name);

// Reads property slot_index of inst as scripts see it (one value pushed).
void push_prop(lua_State *L, const Instance *inst, int slot_index);

// ---- Natives: instances and types ----
int face_isPart(lua_State *L);      // isPart(instance) -> whether it is a part
int face_serial(lua_State *L);      // serial(instance) -> its creation number
int face_markSignals(lua_State *L); // markSignals(instance): turns Changed reporting on
int face_canCreate(lua_State *L);   // canCreate(className) -> whether the class exists
int face_superclass(lua_State *L);  // superclass(className) -> its base class, or nil
int face_propList(lua_State *L);    // propList(className) -> {name, type, enum, ro, save} tables
int face_fullName(lua_State *L);    // fullName(instance) -> its dotted path
int face_chunkName(lua_State *L);   // chunkName(script) -> "=" and its escaped full name
int face_setRaw(lua_State *L);      // setRaw(instance, key, value): a forced write, Changed when watched
int face_new(lua_State *L); // Instance.new
