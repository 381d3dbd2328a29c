// prelude.h - The prelude's entry points: the functions of the runtime prelude the engine calls, and their typed arguments.
#pragma once

#include <cstddef>
#include <initializer_list>

struct lua_State;
struct Instance;

// Contents
//   PreludeEntry, prelude_entry_name   the entry points and their names in runtime/prelude.vek
//   PreludeArg, pre_*                   one typed argument (number, text, instance, enum item ...)
//   prelude_invoke                      an unprotected call: a failure is raised to the caller
//   prelude_invoke_logged               a protected call: a failure becomes a console error line
//   engine_call                         a call from native code outside any script: protected,
//                                       and an entry the prelude lacks is skipped

// ---- The entry points ----

// Every function of the prelude's table the engine calls. The names are in prelude_entry_name;
// runtime/prelude.vek defines each (a test checks it).
enum PreludeEntry {
  PRE_SETUP,              // setup(native): the native table, once at start
  PRE_LOAD_WORLD,         // loadWorld(text, targets) -> loaded: a world or a paste
  PRE_RUN_SCRIPT,         // runScript(source, chunkname, script)
  PRE_PLAYER_JOINED,      // playerJoined(): the local player is in
  PRE_STEP,               // step(dt, time, heartbeat signal or nil): the scripts' part of a frame
  PRE_NEW_SIGNAL,         // newSignal() -> signal
  PRE_GET_SIGNAL,         // getSignal(instance, name) -> signal
  PRE_HAS_SIGNAL,         // hasSignal(instance, name) -> boolean
  PRE_FIRE,               // fire(signal, ...)
  PRE_FIRE_NAMED,         // fireNamed(instance, event name, ...)
  PRE_FIRE_BATCH,         // fireBatch({signal, value, signal, value ...})
  PRE_DESTROY_SIGNAL,     // destroySignal(signal)
  PRE_DESTROY_SIGNALS,    // destroySignals(instance): the named signals of a destroyed instance
  PRE_CHANGED,            // changed(instance, property name)
  PRE_REPARENTED,         // reparented(instance, old parent)
  PRE_MEMBER,             // member(instance, key) -> value or nil: members the engine lacks
  PRE_SET_MEMBER,         // setMember(instance, key, value) -> accepted
  PRE_WAIT_FOR_CHILD,     // waitForChild: fetched, not called (scripts call it as a method)
  PRE_CHAT_INTERCEPT,     // chatIntercept(line) -> false to keep the local player's line back
  PRE_COMMAND,            // command(text): a studio command
  PRE_STYLE_LIST,         // styleList(rule) -> text
  PRE_STYLE_SET,          // styleSet(rule, name, value)
  PRE_STYLE_RULE,         // styleRule(rule) -> {{name, text, ok, value or message} ...}: its values
  PRE_FOCUS_BOX,          // focusBox(box or nil, entered)
  PRE_EQUIP_SLOT,         // equipSlot(n)
  PRE_CHARACTER_SPAWNED,  // characterSpawned(first)
  PRE_MP_JOIN,            // mpJoin(id, name, avatar bytes, display name)
  PRE_MP_LEAVE,           // mpLeave(id)
  PRE_MP_CHAT,            // mpChat(id, line): another player's chat line
  PRE_MP_STATE,           // mpState(id, x, y, z, yaw, vx, vy, vz, flags, ...)
  PRE_MP_REMOTE,          // mpRemote(id, payload)
  PRE_MP_FRAME,           // mpFrame(dt)
  PRE_COUNT
};

// The entry's field name in the prelude's table. Can't fail for an entry below PRE_COUNT.
const char *prelude_entry_name(PreludeEntry entry);

// Makes the table at index the prelude the entries are looked up in, replacing any earlier
// one. Raises the script state's memory error when the reference cannot be made; a value that
// is not a table raises "prelude must be a table".
void engine_set_prelude(lua_State *L, int index);

// Pushes the entry's function (nil when there is no prelude or no such field).
void prelude_push_entry(lua_State *L, PreludeEntry entry);

// Pushes the prelude's field `name` by name, for fields that are no entry point (a test
// prelude's helpers); nil when there is no prelude or no such field.
void prelude_push(lua_State *L, const char *name);

// ---- Arguments ----

enum PreludeArgKind : unsigned char {
  PA_NIL,
  PA_NUMBER,   // a float, as the engine's numbers are (3 arrives as 3.0)
  PA_INTEGER,  // an integer
  PA_BOOLEAN,
  PA_STRING,   // text with its length (it may hold zero bytes); NULL text is nil
  PA_INSTANCE, // the instance's userdata; NULL is nil
  PA_ENUM,     // an enum item: type name and value
  PA_REF,      // the value a registry reference holds (nil for none)
  PA_STACK,    // a copy of a stack value; negative indexes count from the top at the call
};

// One argument of a call into the prelude. Make it with the pre_* functions below.
struct PreludeArg {
  PreludeArgKind kind;
  int small; // boolean, enum value, registry reference or stack index
  union {
    double number;
    long long integer;
    const char *text; // PA_STRING's text, PA_ENUM's type name
    Instance *inst;
  };
  size_t len; // PA_STRING's length
};

inline PreludeArg pre_nil() { return PreludeArg{PA_NIL, 0, {0}, 0}; }
inline PreludeArg pre_number(double n) { return PreludeArg{PA_NUMBER, 0, {n}, 0}; }
inline PreludeArg pre_integer(long long n) {
  PreludeArg a{PA_INTEGER, 0, {0}, 0};
  a.integer = n;
  return a;
}
inline PreludeArg pre_bool(int b) { return PreludeArg{PA_BOOLEAN, b != 0, {0}, 0}; }
inline PreludeArg pre_lstring(const void *bytes, size_t len) {
  PreludeArg a{PA_STRING, 0, {0}, len};
  a.text = static_cast<const char *>(bytes);
  return a;
}
PreludeArg pre_string(const char *text); // zero-terminated; NULL is nil
inline PreludeArg pre_inst(Instance *inst) {
  PreludeArg a{PA_INSTANCE, 0, {0}, 0};
  a.inst = inst;
  return a;
}
inline PreludeArg pre_enum(const char *type, int value) {
  PreludeArg a{PA_ENUM, value, {0}, 0};
  a.text = type;
  return a;
}
inline PreludeArg pre_ref(int ref) { return PreludeArg{PA_REF, ref, {0}, 0}; }
inline PreludeArg pre_stack(int index) { return PreludeArg{PA_STACK, index, {0}, 0}; }

// Pushes one argument as its script value. Raises only the script state's memory error.
void prelude_push_arg(lua_State *L, const PreludeArg &arg);

// ---- Calls ----

// Calls the entry with args, unprotected, leaving nresults results on the stack; values named by
// PA_STACK stay where they are. A missing prelude or function fails as a call of nil; an error
// of the function is raised to the caller.
void prelude_invoke(lua_State *L, PreludeEntry entry, const PreludeArg *args, int nargs, int nresults);
inline void prelude_invoke(lua_State *L, PreludeEntry entry, std::initializer_list<PreludeArg> args,
                           int nresults = 0) {
  prelude_invoke(L, entry, args.begin(), (int)args.size(), nresults);
}

// The same under a protected call of the function: an error becomes a console error line (the
// message, or "(error object is not a string)") and the call answers 0 with no results pushed;
// 1 when the function returned. The arguments are pushed outside that protection: call it inside
// a protected body.
int prelude_invoke_logged(lua_State *L, PreludeEntry entry, const PreludeArg *args, int nargs, int nresults);

// Calls the entry from native code that runs outside any script call, protected: an error becomes
// a console error line, an entry the prelude lacks is skipped (a test game's own prelude may have
// none), and the stack is left as it was. Nothing without a script state.
void engine_call(PreludeEntry entry, const PreludeArg *args, int nargs);
inline void engine_call(PreludeEntry entry, std::initializer_list<PreludeArg> args = {}) {
  engine_call(entry, args.begin(), (int)args.size());
}
