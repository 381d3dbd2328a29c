// window_settings.cpp - The Settings dialog's "Game Window" tab: how the game's window opens
// (title, size, full screen, resizing, the kind of title bar) and a live preview of the bar the
// game draws itself.
#include "settings.h"

#include "studio.h"

#include "assets.h"
#include "instance.h"
#include "props.h"
#include "startup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr Color kSwatchHover = ui_rgba32(0xFFDEDEDE);
constexpr Color kSwatchLine = {24, 24, 26, 255};
constexpr Color kGameArea = ui_rgba32(0xFFCDA078);
constexpr Color kBarFallback = {80, 80, 80, 255};

// The captions of TitleBar 0, 1 and 2; 0 means the system's bar on every platform.
const char *const kStyles[3] = {"The system's own", "The game's own", "None"};
// The row's call in tab_window passes the length 8 by hand, so a colour added or removed here
// needs that number changed too; the same goes for the 4 of kTexts.
constexpr unsigned char kBars[8][3] = {{30, 30, 34},  {240, 240, 242}, {36, 90, 170}, {160, 40, 40},
                                       {40, 115, 60}, {90, 55, 140},   {215, 120, 30}, {0, 0, 0}};
constexpr unsigned char kTexts[4][3] = {{235, 235, 235}, {20, 20, 20}, {160, 160, 165}, {255, 210, 80}};

// Can be null, so the callers here test it before they hand it to P_str.
Instance *setup() { return engine_service("PlayerSetup"); }

// A Color3 property as bytes (each channel x 255, truncated and kept to 0..255), or fallback.
Color color_prop(Instance *ps, const char *property, Color fallback) {
  PropSlot *slot = settings_slot(ps, property);
  if (!slot) return fallback;
  unsigned char c[3];
  for (int i = 0; i < 3; i++) {
    double v = slot->v[i] * 255;
    // NaN fails both comparisons and becomes 0; 0.5 gives 127.5 and is cut to 127.
    c[i] = v >= 0 && v <= 255 ? (unsigned char)v : v > 255 ? 255 : 0;
  }
  return {c[0], c[1], c[2], 255};
}

void grey(float x, float y, const char *text, float size) { ui_text(text, x, y, size, UI_DLG_GREY); }

// One row of colour swatches for a Color3 property.
void swatches(float x, float y, const char *caption, const char *property, const unsigned char (*rgb)[3], int n) {
  ui_text(caption, x + 28, y + 4, 14, UI_TEXT);
  PropSlot *slot = settings_slot(setup(), property);
  for (int i = 0; i < n; i++) {
    Rectangle r = {x + 210 + i * 28.0f, y, 22, 22};
    bool chosen = slot != nullptr;
    // Channels are stored as fractions, so a difference of up to one byte step still counts as a
    // match. Without a slot chosen starts false and no swatch is marked.
    for (int k = 0; k < 3 && chosen; k++) chosen = std::fabs(slot->v[k] * 255 - rgb[i][k]) <= 1;
    DrawRectangleRec(r, {rgb[i][0], rgb[i][1], rgb[i][2], 255});
    if (chosen) DrawRectangleLinesEx(r, 2, UI_ACCENT);
    else DrawRectangleLinesEx(r, 1, hovered(r) ? kSwatchHover : kSwatchLine);
    // Claiming mouseTaken keeps the same press from being used again by code that checks it. The
    // undo step is pushed before the first channel changes, so one step covers all three.
    if (slot && !g_studio.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && hovered(r)) {
      g_studio.mouseTaken = 1;
      undo_push();
      for (int k = 0; k < 3; k++) slot->v[k] = rgb[i][k] / 255.0;
    }
  }
}

} // namespace

void window_bar_preview(float x, float y) {
  Instance *ps = setup();
  double hv = settings_num(ps, "TitleBarHeight", 32);
  // std::clamp would let NaN through, so a value that is not finite falls back to 32; 100 becomes
  // 80.
  const float h = std::isfinite(hv) ? (float)std::clamp(hv, 20.0, 80.0) : 32.0f;
  // Button width and half the glyph's size follow the height: at 32 they are 46.4 and 5 (5.44
  // capped), at 20 they are 29 and 3.4.
  const float w = 1.45f * h, g = std::min(0.17f * h, 5.0f);
  const Color bar = color_prop(ps, "TitleBarColor", kBarFallback);
  const Color ink = color_prop(ps, "TitleBarTextColor", WHITE);
  const char *title = ps ? P_str(ps, prop_intern("WindowTitle")) : "";
  if (!title || !*title) title = engine_gamename();
  if (!title) title = "";
  DrawRectangleRec({x, y, 600, h}, bar);
  DrawRectangleRec({x, y + h, 600, 36}, kGameArea);

  // Running left edge: at height 32 the icon is 17.6 wide and pushes the title from x + 10 to x +
  // 37.6; without an icon the title moves up to the edge.
  float left = x + 10;
  if (settings_num(ps, "TitleBarIcon", 0) != 0) {
    const float s = 0.55f * h;
    Rectangle box = {left, y + (h - s) / 2, s, s};
    const char *icon = ps ? P_str(ps, prop_intern("Icon")) : "";
    Texture2D *tex = icon && *icon ? asset_texture(icon) : nullptr;
    if (tex && tex->width > 0)
      DrawTexturePro(*tex, {0, 0, (float)tex->width, (float)tex->height}, box, {0, 0}, 0, WHITE);
    else
      DrawRectangleRounded(box, 0.3f, 4, Fade(ink, 0.85f));
    left += s + 10;
  }
  if (settings_num(ps, "TitleBarTitle", 0) != 0) {
    // The floor of 12 takes over below a height of about 28.6.
    const float size = std::max(0.42f * h, 12.0f);
    ui_text(title, left, y + (h - size) / 2, size, ink);
  }

  const float mid = y + h / 2;
  // Buttons are laid out from the right edge inwards. Each one shown moves this edge by w, so a
  // hidden button leaves no gap.
  float right = x + 600;
  if (settings_num(ps, "CloseButton", 0) != 0) {
    const float cx = right - w / 2;
    DrawLineEx({cx - g, mid - g}, {cx + g, mid + g}, 1.2f, ink);
    DrawLineEx({cx + g, mid - g}, {cx - g, mid + g}, 1.2f, ink);
    right -= w;
  }
  if (settings_num(ps, "MaximizeButton", 0) != 0) {
    const float cx = right - w / 2;
    DrawRectangleLinesEx({cx - g, mid - g, 2 * g, 2 * g}, 1.2f, ink);
    right -= w;
  }
  if (settings_num(ps, "MinimizeButton", 0) != 0) {
    const float cx = right - w / 2;
    DrawLineEx({cx - g, mid}, {cx + g, mid}, 1.2f, ink);
  }
}

void tab_window(float x, float y) {
  Instance *ps = setup();
  grey(x, y, "How the game's window opens (also in the exported .exe).", 14);
  float ry = y + 32;
  // Without PlayerSetup or its TitleBar property only the style choice is drawn, at 0, and a pick
  // is not stored.
  const bool rows = ps && settings_has(ps, "TitleBar");
  if (rows) {
    ui_text("Title", x, ry + 4, 15, UI_TEXT);
    char typed[256];
    if (text_field(7002, {x + 210, ry, 320, 24}, P_str(ps, prop_intern("WindowTitle")), typed, sizeof typed))
      ps_set_str("WindowTitle", typed);
    grey(x + 210, ry + 27, "(empty: the game's name)", 13);
    double v = 0;
    // Each row advances ry inside its own call, so the order of these calls is the layout; 52
    // leaves room for the hint under the title field.
    if (setting_num(7003, x, ry += 52, "Width", settings_num(ps, "WindowWidth", 1280), &v, "pixels"))
      ps_set_num("WindowWidth", std::clamp(v, 320.0, 7680.0));
    if (setting_num(7004, x, ry += 32, "Height", settings_num(ps, "WindowHeight", 720), &v, "pixels"))
      ps_set_num("WindowHeight", std::clamp(v, 200.0, 4320.0));
    ps_toggle(x, ry += 36, "Start in fullscreen", "Fullscreen");
    ps_toggle(x, ry += 32, "Show the game's name and FPS in the corner", "ShowFPS");
    ps_toggle(x, ry += 32, "Players can resize the window", "Resizable");
    ry += 38;
  }
  double stored = settings_num(ps, "TitleBar", 0);
  // The range is tested before the cast, so NaN, -1 or 3 shows as 0, while 2.9 is cut to 2.
  const int style = rows && stored >= 0 && stored < 3 ? (int)stored : 0;
  const int picked = setting_choice(x, ry, "Title bar", style, kStyles, 3);
  if (rows && picked != style) ps_set_num("TitleBar", picked);
  if (!rows) return;
  ry += 30;
  // Tests the style read before the choice was drawn, so a new pick changes the rows below from
  // the next frame.
  if (style == 2) {
    grey(x + 210, ry, "No bar: the game moves and closes the window itself (or Alt+F4).", 13);
    return;
  }
  if (style != 1) return;
  swatches(x, ry, "Color", "TitleBarColor", kBars, 8);
  swatches(x, ry += 28, "Text color", "TitleBarTextColor", kTexts, 4);
  grey(x + 330, ry + 4, "(any color: PlayerSetup in Properties)", 12);
  double v = 0;
  // Same limits as the clamp in window_bar_preview; keep the two in step, or the preview shows
  // another height than the one stored.
  if (setting_num(7005, x + 28, ry += 30, "Height", settings_num(ps, "TitleBarHeight", 32), &v, "pixels"))
    ps_set_num("TitleBarHeight", std::clamp(v, 20.0, 80.0));
  ry += 32;
  ps_toggle(x + 28, ry, "Icon", "TitleBarIcon");
  ps_toggle(x + 128, ry, "Title", "TitleBarTitle");
  ps_toggle(x + 228, ry, "Minimize", "MinimizeButton");
  ps_toggle(x + 358, ry, "Maximize", "MaximizeButton");
  ps_toggle(x + 488, ry, "Close", "CloseButton");
  // Drawn last because its height varies: the bar's 20 to 80 plus the 36 of game area below it.
  window_bar_preview(x, ry + 34);
}
