// lnatquick.h - Quick forms of a few hot natives, answered inside the interpreter's call.
//
// A call of math.floor, type, string.byte... with its usual arguments needs neither a call
// record nor the native's own entry: the interpreter finds the native's quick form here and
// lets it write the one result straight into the register. Every other case (a conversion,
// an error, several results) answers 0 and the native runs as usual, so nothing a script or
// a hook can see changes.
#pragma once

#include <cstdint>

#include "lobject.h"
#include "lstate.h"

// A native's quick form. Given the nargs arguments at args, it either writes the native's
// single result to *res and answers 1, or answers 0 having changed nothing. It never raises,
// allocates or calls anything. res may be the slot just below args (the called value's).
typedef int (*lua_QuickNative)(lua_State *L, TValue *res, const TValue *args, int nargs);

struct NatQuick {
  lua_CFunction f;
  lua_QuickNative q;
};

// The libraries' lists (each ends with a null entry).
extern const NatQuick natq_math[];
extern const NatQuick natq_base[];
extern const NatQuick natq_string[];

// The step function ipairs returns: the generic for runs its usual step (a present item of a
// table, no hook set) in the interpreter, without calling it.
extern const lua_CFunction natq_ipairsstep;

// Open-addressed by the native's address; filled once at start-up, read-only after.
constexpr unsigned NATQ_SIZE = 256;
extern NatQuick natq_table[NATQ_SIZE];

inline unsigned natq_hash(lua_CFunction f) {
  uintptr_t p = reinterpret_cast<uintptr_t>(f);
  return static_cast<unsigned>((p >> 4) ^ (p >> 11));
}

// natq_find past a first slot that holds another native (lnatquick.cpp).
lua_QuickNative natq_findnext(lua_CFunction f);

// The quick form of f, or NULL when it has none. The first slot answers almost every call: the
// table is mostly empty, so the rest of the search stays out of the callers' code.
inline lua_QuickNative natq_find(lua_CFunction f) {
  const NatQuick *e = &natq_table[natq_hash(f) & (NATQ_SIZE - 1)];
  if (l_likely(e->f == f)) return e->q;
  if (e->f == NULL) return NULL;
  return natq_findnext(f);
}

