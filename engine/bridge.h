// bridge.h - The editing bridge: how the studio, the presentation and the HUD change the tree,
// call the prelude and check code without touching the script state themselves.
#pragma once

#include "prelude.h"

struct Instance;

// Every function runs on the engine thread and answers its neutral result (NULL, 0, -1 or
// nothing) when no engine runs. Script errors inside them become level-2 console lines.

// Makes an instance of the registry class `cls` (a name outside the registry makes a Script)
// named `name` (NULL: the class name) under parent, without events. NULL for a NULL or
// destroyed parent.
Instance *studio_new(const char *cls, Instance *parent, const char *name);
// Replaces a StringValue's Value with a copy of text (NULL: empty); other instances are left alone.
void studio_set_string(Instance *inst, const char *text);
// A deep copy of inst under the same parent; NULL for an unparented instance or one of a class
// outside the registry.
Instance *studio_clone(Instance *inst);
// Destroys inst; refused for internal instances and the game root.
void studio_destroy(Instance *inst);
// Moves inst under parent without events; 0 (nothing changed) for an internal instance, the
// game root on either side, a destroyed parent, or a parent at or below inst.
int studio_set_parent(Instance *inst, Instance *parent);
// Stores value into property key, read-only or not, and reports the change when the instance
// watches Changed. A property the class lacks is ignored; a value of the wrong type is a console
// error line.
void engine_set_prop(Instance *inst, const char *key, PreludeArg value);
// Whether a script asked inst for the signal `name` (0 when no script watches the instance).
int engine_has_signal(Instance *inst, const char *name);
// Runs a console command through the prelude; 1 when it ran, 0 (logged) when it failed.
int engine_command(const char *text);
// Compiles text as a chunk named "=script" without running it. -1 when it compiles (also for
// NULL text or without an engine); otherwise the error's line, with its message (without the
// chunk name and line) in msg.
int engine_check_code(const char *text, char *msg, int size);
// The prelude's style list of inst, copied into buf (cut to fit); 1 when it answered a text.
int studio_style_list(Instance *inst, char *buf, int size);
void studio_style_set(Instance *inst, const char *key, const char *value);
// Stores target (NULL clears) into the Instance-typed property at slot; no Changed report.
void studio_set_ref(Instance *inst, int slot, Instance *target);
// One incremental step of the script state's garbage collector.
void studio_collect();
