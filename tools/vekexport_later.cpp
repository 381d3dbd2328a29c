// vekexport_later.cpp - The export forms that are not built yet: each says so and fails.
#include "vekexport.h"

#include <cstdio>

int vekexport_apk(const char *) {
  fprintf(stderr, "vekexport: the Android export is not built yet.\n");
  return 1;
}
