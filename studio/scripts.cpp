// scripts.cpp - The open game's scripts as the tools list them: the Problems list, the test
// link, find and replace and the statistics all walk the same list in the same order.
#include "studio.h"

#include "instance.h"

Instance *g_scriptList[1024];

bool is_script(const Instance *p) { return p->kind >= 5 && p->kind <= 7; }

void collect_scripts_in(Instance *inst) {
  int &n = g_problems.nScriptList;
  inst_walk_from(inst, [&](Instance *p) {
    if (n < 1024 && is_script(p) && p->source[0]) g_scriptList[n++] = p;
  });
}
