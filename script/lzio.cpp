// lzio.cpp - Buffered input streams over a reader function.
#include "lzio.h"

#include <cstring>

// Prepares a stream over `reader` with nothing buffered. Cannot fail.
void luaZ_init(lua_State *L, ZIO *z, lua_Reader reader, void *data) {
  z->L = L;
  z->reader = reader;
  z->data = data;
  z->n = 0;
  z->p = NULL;
}

// Asks the reader for its next block and returns the block's first byte, leaving the rest
// buffered; EOZ when the reader gives a null pointer or an empty block.
int luaZ_fill(ZIO *z) {
  size_t size;
  const char *buff = z->reader(z->L, z->data, &size);
  if (buff == NULL || size == 0) {
    z->n = 0; // zgetc's decrement wrapped it: keep every later read at the end too
    return EOZ;
  }
  z->n = size - 1; // the first byte is consumed here
  z->p = buff;
  return cast_uchar(*(z->p++));
}

// Makes sure something is buffered; 0 at end of stream.
static int luaZ_checkbuffer(ZIO *z) {
  if (z->n == 0) {
    if (luaZ_fill(z) == EOZ) return 0;
    // luaZ_fill consumed the first byte; give it back.
    z->n++;
    z->p--;
  }
  return 1;
}

// Copies the next n bytes into b, refilling as needed. Returns how many bytes were still
// missing when the stream ended (0 when all n were read).
size_t luaZ_read(ZIO *z, void *b, size_t n) {
  char *out = static_cast<char *>(b);
  while (n) {
    if (!luaZ_checkbuffer(z)) return n;
    size_t m = (n <= z->n) ? n : z->n;
    std::memcpy(out, z->p, m);
    z->n -= m;
    z->p += m;
    out += m;
    n -= m;
  }
  return 0;
}

// Returns a pointer to the next n bytes and skips them when all of them lie in the current
// block (refilling once if nothing is buffered); NULL otherwise.
const void *luaZ_getaddr(ZIO *z, size_t n) {
  if (!luaZ_checkbuffer(z)) return NULL;
  if (z->n < n) return NULL;
  const void *res = z->p;
  z->n -= n;
  z->p += n;
  return res;
}
