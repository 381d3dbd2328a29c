// lnatquick.cpp - The table that finds a native's quick form by its address.
#include "lnatquick.h"

NatQuick natq_table[NATQ_SIZE];

namespace {

unsigned natq_used = 0;  // filled slots

// Adds a library's list. One slot always stays empty, which ends every search; an entry
// that finds no room (far more entries than the table holds) stays a plain native.
void natq_add(const NatQuick *list) {
  for (; list->f != NULL && natq_used < NATQ_SIZE - 1; list++) {
    unsigned h = natq_hash(list->f);
    for (;; h++) {
      NatQuick *e = &natq_table[h & (NATQ_SIZE - 1)];
      if (e->f == NULL || e->f == list->f) {
        if (e->f == NULL) natq_used++;
        *e = *list;
        break;
      }
    }
  }
}

// The lists are constant data (addresses known at link time), set before any code runs; the
// table is filled from them before main.
struct NatQuickInit {
  NatQuickInit() {
    natq_add(natq_math);
    natq_add(natq_base);
    natq_add(natq_string);
  }
};
NatQuickInit natq_init;

}  // namespace

lua_QuickNative natq_findnext(lua_CFunction f) {
  for (unsigned h = natq_hash(f) + 1;; h++) {
    const NatQuick *e = &natq_table[h & (NATQ_SIZE - 1)];
    if (e->f == f) return e->q;
    if (e->f == NULL) return NULL;
  }
}
