// luaconf.h - Build-time configuration of the Vek script runtime.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

// Script integers are 64-bit with wrap-around arithmetic (the build uses -fwrapv);
// script floats are IEEE 754 doubles.
#define LUA_INTEGER long long
#define LUA_UNSIGNED unsigned long long
#define LUA_NUMBER double
#define LUA_KCONTEXT intptr_t

#define LUA_MAXINTEGER LLONG_MAX
#define LUA_MININTEGER LLONG_MIN

#define LUA_INTEGER_FMT "%lld"
#define LUA_NUMBER_FMT "%.15g"
#define LUAI_NUMFFORMAT "%.15g"

// Size of a chunk identifier, terminating zero included.
#define LUA_IDSIZE 60

// Largest usable stack of a thread, in slots.
#define LUAI_MAXSTACK 1000000

// Bytes of extra space in front of every thread record, for the embedding program.
#define LUA_EXTRASPACE (sizeof(void *))

// Longest string that is interned.
#define LUAI_MAXSHORTLEN 40

// Native call depth limit and the error-in-error threshold.
#define LUAI_MAXCCALLS 200

#define LUA_API extern
#define LUALIB_API extern
#define LUAMOD_API extern

#define l_likely(x) __builtin_expect(((x) != 0), 1)
#define l_unlikely(x) __builtin_expect(((x) != 0), 0)
