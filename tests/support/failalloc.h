// failalloc.h - An allocation function for tests that fails on request.
#pragma once

#include <cstddef>

#include "lua.h"

// Counts allocation requests (calls with nsize > 0) and fails the ones it is told to.
struct FailAlloc {
  long requests = 0;      // allocation requests seen so far
  long fail_at = -1;      // fail the request with this number (1-based); -1 never
  bool fail_once = true;  // after failing once, succeed again; false: fail every request from fail_at on
  bool failing = false;   // fail every request while set
  long failures = 0;      // requests refused so far
  size_t in_use = 0;      // bytes currently allocated through this allocator
  size_t peak = 0;

  // Fails the next allocation request, then succeeds again.
  void fail_next() { fail_at = requests + 1; fail_once = true; }
  // Counts requests afresh and refuses number n and every later one (a single refusal would
  // be retried after an emergency collection and succeed); `failures` tells whether any was.
  void fail_from(long n) { requests = 0; failures = 0; fail_at = n; fail_once = false; }
  void stop_failing() { fail_at = -1; }
};

// The lua_Alloc function; ud must point to a FailAlloc.
void *failalloc_fn(void *ud, void *ptr, size_t osize, size_t nsize);

// A state with the failing allocator (NULL when creation itself failed).
lua_State *failalloc_newstate(FailAlloc *fa, unsigned seed = 0x5eed);
