// widgets.cpp - The studio's immediate-mode widgets and the one-line text field. Not built yet:
// every widget draws nothing and answers that it was not used.
#include "studio.h"

#include <cstdio>

void ui_text(const char *, float, float, float, Color) {}
float ui_text_w(const char *, float) { return 0; }
void ui_scissor_rect(Rectangle r, int out[4]) {
  out[0] = (int)r.x, out[1] = (int)r.y, out[2] = (int)r.width, out[3] = (int)r.height;
}
void ui_begin_scissor(Rectangle) {}
int hovered(Rectangle) { return 0; }
int small_button(Rectangle, const char *) { return 0; }
int checkbox(Rectangle, int) { return 0; }
void panel_header(float, float, float, const char *) {}
void tab_note(float, const char *) {}
float tab_scroll(int, Rectangle, float) { return 0; }
void fmt(char *buf, int size, double value) { snprintf(buf, size, "%.3f", value); }
int bar_button(float, int) { return 0; }
int text_field(int, Rectangle, const char *, char *, int) { return 0; }
void field_save_undo() {}
void field_delete_sel() {}
void field_insert(const char *) {}
float prefix_w(int) { return 0; }
int field_index_at(float) { return 0; }
