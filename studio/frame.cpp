// frame.cpp - The studio's start-up, its frame and its shutdown. Not built yet.
#include "studio.h"

#include <cstdio>

int studio_start(int, char **) {
  fprintf(stderr, "vekstudio: not built yet\n");
  return 0;
}
int studio_frame() { return 0; }
void studio_shutdown() {}
StudioLayout studio_layout(float W, float H) {
  StudioLayout l{};
  l.W = W, l.H = H;
  return l;
}
float studio_monitor_scale(float) { return 1; }
