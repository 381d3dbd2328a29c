// hud_panels.cpp - The heads-up display's panels: the chat window and its input line, the
// console overlay, the leaderboard, the health bar, the vehicle speedometer and the tool hotbar.
#include "hud.h"

#include "api_camera.h"
#include "api_interface.h"
#include "assets.h"
#include "catalog.h"
#include "console.h"
#include "instance.h"
#include "prelude.h"
#include "props.h"
#include "simstate.h"
#include "startup.h"
#include "state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

enum { FONT_REGULAR = 3, FONT_BOLD = 4 };
// Indexes into g_coregui, the switches that turn single parts of the display off.
enum { CORE_PLAYERLIST = 0, CORE_HEALTH = 1, CORE_BACKPACK = 2, CORE_CHAT = 3 };
// The byte limits leave out the terminator, so buffers built from them are one byte larger.
enum { HOTBAR_MAX = 9, LEADER_COLUMNS = 8, VALUE_BYTES = 63, NAME_PREFIX_BYTES = 119, CARET_BYTES = 200 };

constexpr Color TEXT_WHITE = {245, 245, 245, 255};
constexpr Color HUD_GOLD = {255, 214, 110, 255};
constexpr Color DARK_TEXT = {30, 30, 30, 255};
constexpr Color GREY_TEXT = {140, 140, 140, 255};
constexpr Color HEADER_GREY = {200, 200, 200, 255};
constexpr Color SYSTEM_BLUE = {190, 225, 255, 255};

// The y below which the health bar sits; the leaderboard sets it every frame.
float leaderboardBottom = 8;
// The chat input line's horizontal scroll in pixels.
float scroll = 0;

// A number property of inst, or fallback when inst is null or has no such property.
double num_prop(const Instance *inst, const char *name, double fallback) {
  if (!inst) return fallback;
  const PropSlot *s = prop_get(inst, prop_intern(name));
  return s ? s->v[0] : fallback;
}

// A text property of inst; "" when absent.
const char *text_prop(const Instance *inst, const char *name) {
  const PropSlot *s = inst ? prop_get(inst, prop_intern(name)) : nullptr;
  return s && s->text ? s->text : "";
}

// Looks at direct children only and compares the exact class name, so a derived class does not
// match.
Instance *first_of_class(const Instance *parent, const char *cls) {
  if (!parent) return nullptr;
  for (int32_t i = 0; i < parent->child_count; i++)
    if (std::strcmp(parent->children[i]->class_name, cls) == 0) return parent->children[i];
  return nullptr;
}

// The width of the first len bytes of text (at most 255 measured).
float width_of(Font font, const char *text, int len, float size) {
  char buf[256];
  // Cuts before copying, so that a character is never measured in half; a len past the end of text
  // stops at its terminator.
  len = hud_utf8_cut(text, std::min(len, (int)sizeof buf - 1));
  std::memcpy(buf, text, (size_t)len);
  buf[len] = 0;
  return MeasureTextEx(font, buf, size, 0).x;
}

float width_of(Font font, const char *text, float size) { return MeasureTextEx(font, text, size, 0).x; }

void text_at(Font font, const char *text, float x, float y, float size, Color colour) {
  DrawTextEx(font, text, Vector2{x, y}, size, 0, colour);
}

// The rectangle of hotbar slot i of n.
Rectangle slot_rect(int i, int n) {
  // Slots are 58 wide with gaps of 6, so they repeat every 64 pixels and the row is centred. With
  // 3 slots on a screen 1280 wide the row is 186 wide, and slot 1 starts at 547 + 64 = 611.
  // Drawing and hit testing both use this.
  float x = (GetScreenWidth() - (6.0f * (n - 1) + 58.0f * n)) / 2 + 64.0f * i;
  return Rectangle{x, GetScreenHeight() - 98.0f, 58, 58};
}

// The hotbar slot under the pointer (from 0), or -1; -1 too while the Backpack switch is off.
int slot_at(Vector2 pointer) {
  if (!g_coregui[CORE_BACKPACK]) return -1;
  Instance *tools[HOTBAR_MAX];
  // Builds the same sorted list that hud_draw_hotbar draws, so the index found here matches the
  // slot on the screen.
  int n = hud_hotbar_tools(tools);
  for (int i = 0; i < n; i++)
    if (CheckCollisionPointRec(pointer, slot_rect(i, n))) return i;
  return -1;
}

// A leaderstats value as the panel shows it, cut to 63 bytes on a character boundary.
void value_text(const Instance *v, char *out, size_t cap) {
  // Large enough for any double in full: the biggest has 309 digits before the point.
  char buf[400];
  const char *cls = v->class_name;
  if (std::strcmp(cls, "StringValue") == 0) {
    const char *s = v->str_value ? v->str_value : "";
    int len = hud_utf8_cut(s, VALUE_BYTES);
    std::snprintf(out, cap, "%.*s", len, s);
    return;
  }
  if (std::strcmp(cls, "NumberValue") == 0) {
    double d = v->num_value;
    // A value within 1e-9 of a whole number loses its decimals: 3 shows as "3", 2.5 as "2.50".
    std::snprintf(buf, sizeof buf, std::fabs(d - std::round(d)) < 1e-9 ? "%.0f" : "%.2f", d);
  } else if (std::strcmp(cls, "IntValue") == 0) {
    std::snprintf(buf, sizeof buf, "%.0f", v->num_value);
  } else if (std::strcmp(cls, "BoolValue") == 0) {
    std::snprintf(buf, sizeof buf, "%s", v->bool_value ? "true" : "false");
  } else {
    std::snprintf(buf, sizeof buf, "-");
  }
  std::snprintf(out, cap, "%.*s", hud_utf8_cut(buf, VALUE_BYTES), buf);
}

// Accepts the same four classes that value_text can format. A class added here needs a branch
// there, or its column shows "-".
bool is_stat(const Instance *c) {
  const char *cls = c->class_name;
  return std::strcmp(cls, "StringValue") == 0 || std::strcmp(cls, "NumberValue") == 0 ||
         std::strcmp(cls, "IntValue") == 0 || std::strcmp(cls, "BoolValue") == 0;
}

// The colour of the player's name: its team's brick colour unless it is Neutral.
Color team_colour(const Instance *player) {
  // A player without the property counts as Neutral. White is also the answer when the team's
  // number is not in the brick colour list.
  if (num_prop(player, "Neutral", 1) != 0) return TEXT_WHITE;
  double number = num_prop(player, "TeamColor", 1);
  int count = 0;
  const BrickColorRow *rows = brickcolor_list(&count);
  for (int i = 0; i < count; i++)
    if (rows[i].number == number) return Color{rows[i].r, rows[i].g, rows[i].b, 255};
  return TEXT_WHITE;
}

} // namespace

// Answers how many bytes of text, at most max, can be kept without splitting a character. For 'a'
// and a three-byte character with max 3, the cut steps back from 3 to 1 and only 'a' stays. Null
// text or a max of 0 or less gives 0.
int hud_utf8_cut(const char *text, int max) {
  if (!text || max <= 0) return 0;
  // Looking one byte past max is enough to tell whether the text is too long, without walking all
  // of it.
  int len = (int)strnlen(text, (size_t)max + 1);
  if (len <= max) return len;
  // Step back over continuation bytes to the start of the character the cut falls in.
  int cut = max;
  while (cut > 0 && ((unsigned char)text[cut] & 0xC0) == 0x80) cut--;
  return cut;
}

// Draws up to nine of the latest lines. While open, their age doesn't matter and the input line is
// added below; otherwise only lines younger than the fade time appear. A null edit puts the caret
// at the end of the input.
void hud_draw_chat(int open, const char *input, TextEditState *edit) {
  if (!g_coregui[CORE_CHAT]) return;
  int count = chat_count();
  int first = std::max(count - 9, 0);
  Instance *setup = engine_service("PlayerSetup");
  double fade = 30;
  if (setup) {
    fade = num_prop(setup, "ChatFadeSeconds", 30);
    if (!(fade > 0)) fade = 1e9; // lines never fade
  }
  int shown[9], v = 0;
  for (int i = first; i < count; i++) {
    double t = 0;
    chat_line(i, nullptr, &t);
    if (open || g_engine.time - t < fade) shown[v++] = i;
  }
  float H = (float)GetScreenHeight();
  float y = g_top_inset + 48.0f;
  if (num_prop(setup, "ChatCorner", 0) >= 1) {
    // Placed from the bottom up, so the last line ends 110 pixels above the edge, clear of the
    // hotbar, which starts at 98. With 3 lines on a screen 720 high y is 544, and the input line
    // lifts it to 510.
    y = H - 22.0f * v - 110;
    if (open) y -= 34;
  }
  if (open || v > 0)
    DrawRectangleRounded(Rectangle{8, y - 6, 460, 22.0f * v + (open ? 40 : 12)}, 0.08f, 6, Fade(BLACK, 0.3f));
  Font regular = asset_font(FONT_REGULAR, 18), bold = asset_font(FONT_BOLD, 18);
  for (int k = 0; k < v; k++, y += 22) {
    const char *name = nullptr;
    const char *text = chat_line(shown[k], &name, nullptr);
    // Lines of kind 1 and lines without a sender are drawn as one blue run, with no name prefix.
    if (chat_kind(shown[k]) == 1 || !name || !*name) {
      text_at(regular, text, 18, y, 18, SYSTEM_BLUE);
      continue;
    }
    char prefix[NAME_PREFIX_BYTES + 1];
    char joined[sizeof prefix + 128];
    std::snprintf(joined, sizeof joined, "%s: ", name);
    // joined is larger than the limit, so if snprintf cuts a very long name in mid-character, that
    // happens beyond the bytes kept here.
    int len = hud_utf8_cut(joined, NAME_PREFIX_BYTES);
    std::memcpy(prefix, joined, (size_t)len);
    prefix[len] = 0;
    text_at(bold, prefix, 18, y, 18, HUD_GOLD);
    text_at(regular, text, 18 + width_of(bold, prefix, 18), y, 18, TEXT_WHITE);
  }
  if (!open) return;
  if (!input) input = "";
  int len = (int)std::strlen(input);
  int caret = edit ? std::clamp((int)edit->caret, 0, len) : len;
  float caretX = width_of(regular, input, std::min(caret, (int)CARET_BYTES), 18);
  float whole = width_of(regular, input, 18);
  // Keeps the caret inside a view 420 pixels wide, moving only as far as needed: a caret at 500
  // with scroll 0 gives 80, and going back to 60 gives 60.
  if (caretX - scroll > 420) scroll = caretX - 420;
  if (caretX - scroll < 0) scroll = caretX;
  // After a deletion the text may no longer fill the view, so it is pulled back: 450 pixels of
  // text at scroll 80 become scroll 30. The caret stays visible, as it can't be past the end of
  // the text.
  if (scroll > 0 && whole - scroll < 420) scroll = std::max(whole - 420, 0.0f);
  Rectangle box{14, y + 2, 448, 28};
  DrawRectangleRounded(box, 0.3f, 6, Fade(WHITE, 0.92f));
  // The mouse, the edit marks and the text must share the origin 22 - scroll, or clicks would land
  // beside the characters they point at.
  if (edit) te_mouse(edit, input, regular, 18, 22 - scroll, box);
  // Without the clip, scrolled text would run out of the box on both sides.
  BeginScissorMode(18, (int)(y + 2), 440, 28);
  if (edit) te_draw(edit, input, regular, 18, 22 - scroll, y + 7, 18, DARK_TEXT, Color{120, 170, 230, 160});
  text_at(regular, input, 22 - scroll, y + 6, 18, DARK_TEXT);
  EndScissorMode();
  if (!*input) text_at(regular, "Type a message (Enter sends, Esc closes)", 26, y + 6, 18, GREY_TEXT);
}

void hud_draw_console(int open) {
  int count = con_count();
  // Open, the console shows the last 24 lines whatever their age; closed, those of the last 6 that
  // are under 8 seconds old. The lines array must hold the larger number.
  int want = open ? 24 : 6;
  int lines[24], k = 0;
  for (int i = std::max(count - want, 0); i < count; i++) {
    double t = 0;
    con_line(i, nullptr, &t);
    if (open || g_engine.time - t < 8) lines[k++] = i;
  }
  if (k == 0) return;
  float W = (float)GetScreenWidth(), H = (float)GetScreenHeight();
  // The block grows upwards from a fixed bottom edge, so the newest line keeps its place however
  // many are shown.
  float y = H - 54 - 20.0f * k;
  DrawRectangleRounded(Rectangle{8, y - 6, open ? W - 16 : 600, 20.0f * k + 10}, 0.05f, 6, Fade(BLACK, 0.45f));
  Font font = asset_font(FONT_REGULAR, 17);
  for (int j = 0; j < k; j++, y += 20) {
    int level = 0;
    const char *text = con_line(lines[j], &level, nullptr);
    Color c = level == CON_ERROR ? Color{255, 120, 110, 255}
              : level == CON_WARN ? Color{255, 205, 100, 255}
              : level == CON_INFO ? Color{170, 190, 255, 255}
                                  : TEXT_WHITE;
    text_at(font, text, 16, y, 17, c);
  }
}

void hud_draw_leaderboard() {
  float y = g_top_inset + 8.0f;
  // Set before the early returns, so the health bar moves up when no leaderboard is drawn.
  // hud_draw_health reads it, so this has to run first for the two to agree within a frame.
  leaderboardBottom = y;
  Instance *player = engine_player();
  if (!player || !g_coregui[CORE_PLAYERLIST]) return;
  Instance *stats = inst_find_child(player, "leaderstats");
  if (!stats) return;
  Instance *cols[LEADER_COLUMNS];
  int n = 0;
  // Takes the first eight values in child order and skips children of other classes without
  // leaving an empty column.
  for (int32_t i = 0; i < stats->child_count && n < LEADER_COLUMNS; i++)
    if (is_stat(stats->children[i])) cols[n++] = stats->children[i];
  // The name column and margins take 166 pixels and each value 90, so two values make a panel 346
  // wide.
  float w = 166 + 90.0f * n;
  float x = GetScreenWidth() - w - 8;
  DrawRectangleRounded(Rectangle{x, y, w, 58}, 0.12f, 6, Fade(BLACK, 0.45f));
  Font bold = asset_font(FONT_BOLD, 17), regular = asset_font(FONT_REGULAR, 18);
  text_at(bold, "Player", x + 10, y + 6, 17, HEADER_GREY);
  for (int c = 0; c < n; c++) {
    const char *name = cols[c]->name;
    text_at(bold, name, x + 158 + 90.0f * c + (90 - width_of(bold, name, 17)) / 2, y + 6, 17, HEADER_GREY);
  }
  DrawRectangleRec(Rectangle{x + 6, y + 28, w - 12, 1}, Fade(WHITE, 0.25f));
  text_at(regular, player->name, x + 10, y + 33, 18, team_colour(player));
  for (int c = 0; c < n; c++) {
    char value[VALUE_BYTES + 1];
    value_text(cols[c], value, sizeof value);
    text_at(regular, value, x + 158 + 90.0f * c + (90 - width_of(regular, value, 18)) / 2, y + 33, 18, TEXT_WHITE);
  }
  // The panel is 58 high, and 6 more pixels separate it from what comes below.
  leaderboardBottom = y + 64;
}

void hud_draw_health() {
  const CharacterState &ch = g_engine.character;
  Instance *hum = ch.humanoid;
  if (!hum || hum->destroyed || !ch.alive || !g_coregui[CORE_HEALTH]) return;
  float health = hum->health, max = hum->max_health;
  // Written as negated comparisons so that a NaN in either value also hides the bar, and the
  // division below never sees a maximum of 0.
  if (!(max > 0) || !(health < max)) return; // a full bar is hidden
  // Health below 0 draws as an empty bar. With 30 of 100 the ratio is 0.3: 60 pixels wide, in the
  // middle colour.
  float ratio = std::max(health / max, 0.0f);
  float x = GetScreenWidth() - 216.0f, y = leaderboardBottom + 4;
  if (num_prop(engine_service("PlayerSetup"), "HealthCorner", 0) >= 1) {
    x = (GetScreenWidth() - 200.0f) / 2;
    y = GetScreenHeight() - 100.0f;
  }
  DrawRectangleRounded(Rectangle{x - 4, y - 4, 208, 20}, 0.5f, 6, Fade(BLACK, 0.45f));
  Color c = ratio > 0.5f ? Color{80, 200, 90, 255} : ratio > 0.25f ? Color{240, 190, 60, 255} : Color{220, 70, 60, 255};
  DrawRectangleRounded(Rectangle{x, y, 200 * ratio, 12}, 0.5f, 6, c);
}

void hud_draw_vehicle() {
  const CharacterState &ch = g_engine.character;
  Instance *seat = ch.seat;
  if (!ch.alive || !seat || seat->destroyed || std::strcmp(seat->class_name, "VehicleSeat") != 0) return;
  if (num_prop(seat, "HeadsUpDisplay", 0) == 0) return;
  // The speed comes from the simulation; kept finite and in range before it becomes an integer.
  double speed = std::fabs((double)g_sim.character.vehicle_speed) + 0.5;
  // NaN fails the comparison too and ends up at the limit, which still fits an int.
  if (!(speed < 1e9)) speed = 1e9;
  char text[32];
  std::snprintf(text, sizeof text, "%d SPS", (int)speed);
  float top = GetScreenHeight() - 96.0f;
  DrawRectangleRounded(Rectangle{16, top, 120, 40}, 0.3f, 6, Fade(BLACK, 0.45f));
  Font font = asset_font(FONT_REGULAR, 20);
  text_at(font, text, 16 + (120 - width_of(font, text, 20)) / 2, top + 10, 20, TEXT_WHITE);
}

// Fills tools, which must have room for HOTBAR_MAX entries, and answers how many it wrote. Tools
// come from the player's Backpack, and the one in hand from the character's model.
int hud_hotbar_tools(Instance **tools) {
  Instance *player = engine_player();
  if (!player) return 0;
  int n = 0;
  if (Instance *pack = first_of_class(player, "Backpack"))
    for (int32_t i = 0; i < pack->child_count && n < HOTBAR_MAX; i++)
      if (std::strcmp(pack->children[i]->class_name, "Tool") == 0) tools[n++] = pack->children[i];
  if (n < HOTBAR_MAX)
    if (Instance *held = first_of_class(g_engine.character.model, "Tool")) tools[n++] = held;
  // By serial, so that a tool keeps its slot when it is equipped.
  std::sort(tools, tools + n, [](const Instance *a, const Instance *b) { return a->serial < b->serial; });
  return n;
}

void hud_draw_hotbar(Vector2 pointer) {
  if (!g_coregui[CORE_BACKPACK]) return;
  Instance *tools[HOTBAR_MAX];
  int n = hud_hotbar_tools(tools);
  Font font14 = asset_font(FONT_REGULAR, 14), font16 = asset_font(FONT_REGULAR, 16);
  for (int i = 0; i < n; i++) {
    Instance *tool = tools[i];
    Rectangle r = slot_rect(i, n);
    bool over = CheckCollisionPointRec(pointer, r);
    // The tool in hand is the one whose parent is the character's model. Testing parent first
    // keeps a tool without a parent from matching when there is no model either.
    if (tool->parent && tool->parent == g_engine.character.model) {
      DrawRectangleRounded(r, 0.15f, 6, Fade(Color{30, 30, 30, 255}, 0.85f));
      DrawRectangleRoundedLinesEx(r, 0.15f, 6, 2, HUD_GOLD);
    } else {
      DrawRectangleRounded(r, 0.15f, 6, Fade(BLACK, over ? 0.55f : 0.4f));
    }
    const char *image = text_prop(tool, "TextureId");
    Texture2D *tex = *image ? asset_texture(image) : nullptr;
    if (tex) {
      DrawTexturePro(*tex, Rectangle{0, 0, (float)tex->width, (float)tex->height},
                     Rectangle{r.x + 7, r.y + 7, 44, 44}, Vector2{0, 0}, 0, WHITE);
    } else {
      // Without a texture the name is drawn at the largest size from 15 down to 10 that fits 50
      // pixels. Size 9 stands for none of them fitting.
      float size = 9, w = 0;
      for (float s = 15; s >= 10; s--) {
        w = width_of(asset_font(FONT_REGULAR, s), tool->name, s);
        if (w <= 50) {
          size = s;
          break;
        }
      }
      Font font = asset_font(FONT_REGULAR, size);
      // At this point w still holds the width at size 10, so it is measured again to centre the
      // name correctly.
      if (size == 9) w = width_of(font, tool->name, size);
      text_at(font, tool->name, r.x + (58 - w) / 2, r.y + 29 - size / 2, size, TEXT_WHITE);
    }
    char number[16];
    std::snprintf(number, sizeof number, "%d", i + 1);
    text_at(font14, number, r.x + 5, r.y + 3, 14, Fade(TEXT_WHITE, 0.8f));
    const char *tip = text_prop(tool, "ToolTip");
    if (over && *tip) {
      float tw = width_of(font16, tip, 16) + 14;
      // Centres the tip over the middle of the slot, 29 pixels from its left edge.
      float bx = r.x + 29 - tw / 2;
      DrawRectangleRounded(Rectangle{bx, r.y - 30, tw, 24}, 0.3f, 6, Fade(BLACK, 0.7f));
      text_at(font16, tip, bx + 7, r.y - 26, 16, TEXT_WHITE);
    }
  }
}

// Answers 1 when the click hit a slot and was used up, 0 when it is free for something else.
int hud_hotbar_click(Vector2 pointer) {
  int slot = slot_at(pointer);
  if (slot < 0) return 0;
  // Slots count from 0 here but from 1 in the call, like the number drawn on each slot.
  engine_call(PRE_EQUIP_SLOT, {pre_integer(slot + 1)});
  return 1;
}

int hud_over_hotbar(Vector2 pointer) { return slot_at(pointer) >= 0; }
