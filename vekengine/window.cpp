// window.cpp - The game window: its settings from PlayerSetup, opening it, the game's own title bar.
#include "program.h"

#include "console.h"

#include <cstdio>
#include <cstring>

void app_window_settings(AppWindow *w) {
  memset(w, 0, sizeof *w);
  snprintf(w->title, sizeof w->title, "Vek");
  w->width = 1280, w->height = 720;
  w->title_bar = 0;
  w->bar_height = 32;
}

int app_window_open(const AppWindow *w) {
  InitWindow(w->width, w->height, w->title);
  return IsWindowReady();
}

int app_titlebar(Vector2, int, int) { return 0; }

void app_draw_fps() {}
