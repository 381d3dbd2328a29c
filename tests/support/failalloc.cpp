// failalloc.cpp - An allocation function for tests that fails on request.
#include "failalloc.h"

#include <cstdlib>

void *failalloc_fn(void *ud, void *ptr, size_t osize, size_t nsize) {
  FailAlloc *fa = static_cast<FailAlloc *>(ud);
  size_t old = ptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    fa->in_use -= old;
    return nullptr;
  }
  fa->requests++;
  // From fail_at on: that one request, or with fail_once cleared every later one too.
  bool fail = fa->failing || fa->requests == fa->fail_at ||
              (!fa->fail_once && fa->fail_at > 0 && fa->requests > fa->fail_at);
  if (fail) {
    fa->failures++;
    if (fa->fail_once && fa->requests == fa->fail_at) fa->fail_at = -1;
    return nullptr;
  }
  void *p = std::realloc(ptr, nsize);
  if (p) {
    fa->in_use = fa->in_use - old + nsize;
    if (fa->in_use > fa->peak) fa->peak = fa->in_use;
  }
  return p;
}

lua_State *failalloc_newstate(FailAlloc *fa, unsigned seed) {
  return lua_newstate(failalloc_fn, fa, seed);
}
