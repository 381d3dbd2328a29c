// llimits.h - Basic internal types and limits of the script runtime.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "lua.h"

typedef size_t lu_mem;
typedef ptrdiff_t l_mem;     // signed byte counts (debt, totals)
typedef unsigned char lu_byte;
typedef signed char ls_byte;
typedef uint32_t l_uint32;
typedef l_uint32 Instruction;

#define MAX_SIZET ((size_t)(~(size_t)0))
#define MAX_SIZE (sizeof(size_t) < sizeof(lua_Integer) ? MAX_SIZET : (size_t)(LUA_MAXINTEGER))
#define MAX_LMEM ((l_mem)(~(lu_mem)0 >> 1))
#define MAX_INT INT_MAX

#define cast(t, exp) ((t)(exp))
#define cast_void(i) cast(void, (i))
#define cast_voidp(i) cast(void *, (i))
#define cast_num(i) cast(lua_Number, (i))
#define cast_int(i) cast(int, (i))
#define cast_uint(i) cast(unsigned int, (i))
#define cast_byte(i) cast(lu_byte, (i))
#define cast_uchar(i) cast(unsigned char, (i))
#define cast_char(i) cast(char, (i))
#define cast_charp(i) cast(char *, (i))
#define cast_sizet(i) cast(size_t, (i))
#define l_castS2U(i) ((lua_Unsigned)(i))
#define l_castU2S(i) ((lua_Integer)(i))

#define point2uint(p) ((unsigned int)((size_t)(p) & UINT_MAX))

// Assertions of the runtime's own invariants; active in debug builds.
#if defined(VEK_ASSERT)
#include <cassert>
#define lua_assert(c) assert(c)
#else
#define lua_assert(c) ((void)0)
#endif
#define check_exp(c, e) (lua_assert(c), (e))

#define l_numeq(a, b) ((a) == (b))
#define l_numlt(a, b) ((a) < (b))
#define l_numle(a, b) ((a) <= (b))
#define l_numisnan(a) (!l_numeq((a), (a)))

// Minimum size of the string table, and the string cache.
#define MINSTRTABSIZE 128
#define STRCACHE_N 53
#define STRCACHE_M 2
// Entries of the cache of string and integer joins: 2^JOINCACHE_LOG.
#define JOINCACHE_LOG 8
#define JOINCACHE_N (1 << JOINCACHE_LOG)

// Minimum size of the lexer's token buffer.
#define LUA_MINBUFFER 32

// Maximum depth of nested native calls and syntactic nesting.
#define LUAI_MAXCCALLS_ERR 220
