// lzio.h - Buffered input streams over a reader function, and growable byte buffers.
#pragma once

#include "lmem.h"
#include "lua.h"

#define EOZ (-1) // end of stream

struct Zio;
typedef Zio ZIO;

#define zgetc(z) (((z)->n--) > 0 ? cast_uchar(*(z)->p++) : luaZ_fill(z))

// A growable byte buffer (the lexer's token buffer, the loader's scratch).
struct Mbuffer {
  char *buffer;
  size_t n;
  size_t buffsize;
};

#define luaZ_initbuffer(L, buff) ((buff)->buffer = NULL, (buff)->n = 0, (buff)->buffsize = 0)
#define luaZ_buffer(buff) ((buff)->buffer)
#define luaZ_sizebuffer(buff) ((buff)->buffsize)
#define luaZ_bufflen(buff) ((buff)->n)
#define luaZ_buffremove(buff, i) ((buff)->n -= (i))
#define luaZ_resetbuffer(buff) ((buff)->n = 0)
#define luaZ_resizebuffer(L, buff, size) \
  ((buff)->buffer = luaM_reallocvchar(L, (buff)->buffer, (buff)->buffsize, size), (buff)->buffsize = size)
#define luaZ_freebuffer(L, buff) luaZ_resizebuffer(L, buff, 0)

// InputStream.
struct Zio {
  size_t n;       // bytes still unread in the current block
  const char *p;  // current position in the block
  lua_Reader reader;
  void *data;     // the reader's data
  lua_State *L;
};

void luaZ_init(lua_State *L, ZIO *z, lua_Reader reader, void *data);
// Copies the next n bytes into b; returns the number of bytes missing at end of stream (0 = all read).
size_t luaZ_read(ZIO *z, void *b, size_t n);
// Pointer to the next n bytes when they all lie in the current block (skipping them), else NULL.
const void *luaZ_getaddr(ZIO *z, size_t n);
// Asks the reader for the next block; returns its first byte or EOZ.
int luaZ_fill(ZIO *z);
