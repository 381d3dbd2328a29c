// window.cpp - The game window: its settings from PlayerSetup, opening it, the game's own title bar.
#include "program.h"

#include "api_camera.h" // g_top_inset
#include "assets.h"
#include "hud.h" // hud_utf8_cut
#include "props.h"
#include "startup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kFontRegular = 3; // SourceSans, the interface's text

// What the bar shows when PlayerSetup says nothing: the studio's preview falls back the same way.
constexpr Color kBarFallback = {80, 80, 80, 255};
constexpr Color kBarTextFallback = {255, 255, 255, 255};
// A hovered Close button turns red, as window frames warn before closing.
constexpr Color kCloseHover = {196, 43, 28, 255};

enum BarButton { BAR_NONE = 0, BAR_MINIMIZE, BAR_MAXIMIZE, BAR_CLOSE };

// The bar's button under the pointer at the last app_titlebar, for the drawing's hover.
int g_bar_hover = BAR_NONE;

// A number property of PlayerSetup; fallback without PlayerSetup, the property or a finite value.
double setup_num(const Instance *setup, const char *name, double fallback) {
  const PropSlot *s = setup ? prop_get(setup, prop_intern(name)) : nullptr;
  return s && std::isfinite(s->v[0]) ? s->v[0] : fallback;
}

// A whole number of PlayerSetup clamped to lo..hi (clamped before the conversion, so no value
// from a world reaches it out of range).
int32_t setup_int(const Instance *setup, const char *name, int32_t fallback, int32_t lo, int32_t hi) {
  double v = std::clamp(setup_num(setup, name, fallback), (double)lo, (double)hi);
  return (int32_t)v;
}

int32_t setup_flag(const Instance *setup, const char *name) { return setup_num(setup, name, 0) != 0; }

const char *setup_text(const Instance *setup, const char *name) {
  const PropSlot *s = setup ? prop_get(setup, prop_intern(name)) : nullptr;
  return s && s->text ? s->text : "";
}

// A Color3 of PlayerSetup as bytes (each channel x 255, truncated); fallback when any channel is
// missing or not a number from 0 to 1.
Color setup_color(const Instance *setup, const char *name, Color fallback) {
  const PropSlot *s = setup ? prop_get(setup, prop_intern(name)) : nullptr;
  if (!s) return fallback;
  unsigned char c[3];
  for (int i = 0; i < 3; i++) {
    if (!(s->v[i] >= 0 && s->v[i] <= 1)) return fallback;
    c[i] = (unsigned char)(s->v[i] * 255);
  }
  return Color{c[0], c[1], c[2], 255};
}

// The three buttons' slots on a bar of height h in a window w wide, right to left: Close, then
// Maximize, then Minimize, each present one 1.45 h wide. An absent button's slot is empty.
void bar_buttons(const AppWindow &win, float w, float h, Rectangle out[4]) {
  float bw = 1.45f * h, right = w;
  const int32_t shown[4] = {0, win.bar_min, win.bar_max, win.bar_close};
  for (int b = BAR_CLOSE; b >= BAR_MINIMIZE; b--) {
    out[b] = Rectangle{0, 0, 0, 0};
    if (!shown[b]) continue;
    out[b] = Rectangle{right - bw, 0, bw, h};
    right -= bw;
  }
}

} // namespace

void app_window_settings(AppWindow *w) {
  memset(w, 0, sizeof *w);
  Instance *setup = engine_service("PlayerSetup");
  const char *title = setup_text(setup, "WindowTitle");
  if (!*title) title = engine_gamename();
  if (!title || !*title) title = "Vek";
  // A long title is cut on a character's start, never inside one.
  snprintf(w->title, sizeof w->title, "%.*s", hud_utf8_cut(title, (int)sizeof w->title - 1), title);
  w->width = setup_int(setup, "WindowWidth", 1280, 320, 7680);
  w->height = setup_int(setup, "WindowHeight", 720, 200, 4320);
  w->fullscreen = setup_flag(setup, "Fullscreen");
  w->resizable = setup_flag(setup, "Resizable");
  w->show_fps = setup_flag(setup, "ShowFPS");
  // Only the three styles exist; any other number opens the system's own bar.
  double bar = setup_num(setup, "TitleBar", 0);
  w->title_bar = bar >= 0 && bar < 3 ? (int32_t)bar : 0;
  w->bar = setup_color(setup, "TitleBarColor", kBarFallback);
  w->bar_text = setup_color(setup, "TitleBarTextColor", kBarTextFallback);
  w->bar_height = setup_int(setup, "TitleBarHeight", 32, 20, 80);
  w->bar_icon = setup_flag(setup, "TitleBarIcon");
  w->bar_title = setup_flag(setup, "TitleBarTitle");
  w->bar_min = setup_flag(setup, "MinimizeButton");
  w->bar_max = setup_flag(setup, "MaximizeButton");
  w->bar_close = setup_flag(setup, "CloseButton");
  snprintf(w->icon, sizeof w->icon, "%s", setup_text(setup, "Icon"));
}

int app_window_open(const AppWindow *w) {
  unsigned flags = 0;
  if (w->resizable) flags |= FLAG_WINDOW_RESIZABLE;
  // The game's own bar and no bar both mean a window without the system's frame.
  if (w->title_bar == 1 || w->title_bar == 2) flags |= FLAG_WINDOW_UNDECORATED;
  if (flags) SetConfigFlags(flags);
  InitWindow(w->width, w->height, w->title);
  if (!IsWindowReady()) return 0;
  if (w->resizable) SetWindowMinSize(320, 200);
  if (w->fullscreen) ToggleBorderlessWindowed();
  return 1;
}

// The bar takes the mouse first in the frame: its buttons act on the press, and a press anywhere
// else on it starts a drag that moves the window by the mouse's movement from the press. The
// window moves under the pointer, so the pointer comes back to where it was pressed once the
// window system has moved it: the difference is the movement still to make.
int app_titlebar(Vector2 pointer, int pressed, int down) {
  AppWindow &win = g_app.win;
  if (win.title_bar != 1) {
    g_bar_hover = BAR_NONE;
    win.dragging = 0;
    g_top_inset = 0;
    return 0;
  }
  float h = (float)win.bar_height, w = (float)GetScreenWidth();
  g_top_inset = win.bar_height;
  Rectangle buttons[4];
  bar_buttons(win, w, h, buttons);
  g_bar_hover = BAR_NONE;
  for (int b = BAR_MINIMIZE; b <= BAR_CLOSE; b++)
    if (buttons[b].width > 0 && CheckCollisionPointRec(pointer, buttons[b])) g_bar_hover = b;

  if (win.dragging) {
    if (!down) {
      win.dragging = 0;
      Vector2 at = GetWindowPosition();
      app_test_log("title bar: the window dragged to %d, %d", (int)at.x, (int)at.y);
    } else if (pointer.x != win.drag_from.x || pointer.y != win.drag_from.y) {
      Vector2 at = GetWindowPosition();
      SetWindowPosition((int)(at.x + pointer.x - win.drag_from.x), (int)(at.y + pointer.y - win.drag_from.y));
    }
    return win.bar_height;
  }
  if (!pressed || !CheckCollisionPointRec(pointer, Rectangle{0, 0, w, h})) return win.bar_height;
  switch (g_bar_hover) {
  case BAR_MINIMIZE:
    app_test_log("title bar: minimize");
    MinimizeWindow();
    break;
  case BAR_MAXIMIZE:
    app_test_log("title bar: %s", IsWindowState(FLAG_WINDOW_MAXIMIZED) ? "restore" : "maximize");
    if (IsWindowState(FLAG_WINDOW_MAXIMIZED)) RestoreWindow();
    else MaximizeWindow();
    break;
  case BAR_CLOSE:
    app_test_log("title bar: close");
    g_app.running = 0;
    break;
  default:
    win.dragging = 1;
    win.drag_from = pointer;
    break;
  }
  return win.bar_height;
}

void app_titlebar_draw() {
  const AppWindow &win = g_app.win;
  if (win.title_bar != 1) return;
  float h = (float)win.bar_height, w = (float)GetScreenWidth();
  Color text = win.bar_text;
  DrawRectangleRec(Rectangle{0, 0, w, h}, win.bar);

  float x = 10;
  if (win.bar_icon) {
    float s = 0.55f * h;
    Rectangle square = {x, (h - s) / 2, s, s};
    Texture2D *icon = win.icon[0] ? asset_texture(win.icon) : nullptr;
    if (icon && icon->width > 0)
      DrawTexturePro(*icon, Rectangle{0, 0, (float)icon->width, (float)icon->height}, square, Vector2{0, 0}, 0, WHITE);
    else
      DrawRectangleRounded(square, 0.3f, 4, Fade(text, 0.85f));
    x += s + 10;
  }
  if (win.bar_title) {
    float size = std::max(0.42f * h, 12.0f);
    DrawTextEx(asset_font(kFontRegular, size), win.title, Vector2{x, (h - size) / 2}, size, 0, text);
  }

  Rectangle buttons[4];
  bar_buttons(win, w, h, buttons);
  float g = std::min(0.17f * h, 5.0f), cy = h / 2;
  for (int b = BAR_MINIMIZE; b <= BAR_CLOSE; b++) {
    if (buttons[b].width <= 0) continue;
    if (b == g_bar_hover) DrawRectangleRec(buttons[b], b == BAR_CLOSE ? kCloseHover : Fade(text, 0.18f));
    float cx = buttons[b].x + buttons[b].width / 2;
    if (b == BAR_CLOSE) {
      DrawLineEx(Vector2{cx - g, cy - g}, Vector2{cx + g, cy + g}, 1.2f, text);
      DrawLineEx(Vector2{cx + g, cy - g}, Vector2{cx - g, cy + g}, 1.2f, text);
    } else if (b == BAR_MAXIMIZE) {
      DrawRectangleLinesEx(Rectangle{cx - g, cy - g, 2 * g, 2 * g}, 1.2f, text);
    } else {
      DrawLineEx(Vector2{cx - g, cy}, Vector2{cx + g, cy}, 1.2f, text);
    }
  }
}

void app_draw_fps() {
  // The bottom-left corner: the chat, the player list and the hotbar keep the others.
  char line[300];
  const char *name = engine_gamename();
  snprintf(line, sizeof line, "%s  %d FPS", name ? name : "", GetFPS());
  float size = 16;
  Font font = asset_font(kFontRegular, size);
  Vector2 extent = MeasureTextEx(font, line, size, 0);
  float y = (float)GetScreenHeight() - size - 10;
  DrawRectangleRec(Rectangle{4, y - 3, extent.x + 12, size + 6}, Fade(BLACK, 0.45f));
  DrawTextEx(font, line, Vector2{10, y}, size, 0, WHITE);
}
