// test_hud_panels.cpp - The heads-up display's panels read back from the capture backend: each
// expected box or text is drawn again by the test with the same call and looked for, vertex by
// vertex (position, colour, texture), in what the panel drew. Chat fading and system lines, the
// input line, console colours, leaderboard columns and numbers, health colours, the speedometer,
// the hotbar's slots and clicks (against the runtime's own equipSlot) and the core GUI switches.
#include "hud.h"

#include "api_camera.h"
#include "api_interface.h"
#include "assets.h"
#include "catalog.h"
#include "console.h"
#include "drawcapture.h"
#include "gfx_test.h"
#include "hosts_fixture.h"
#include "instance.h"
#include "lua.h"
#include "prelude.h"
#include "present_engine.h"
#include "props.h"
#include "simstate.h"
#include "smoke_scene.h"
#include "startup.h"
#include "state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr Color TEXT_WHITE = {245, 245, 245, 255};
constexpr Color HUD_GOLD = {255, 214, 110, 255};
constexpr Color DARK = {30, 30, 30, 255};
constexpr Color GREY = {140, 140, 140, 255};
constexpr Color HUD_BLUE = {190, 225, 255, 255};
constexpr Color HUD_GREEN = {80, 200, 90, 255};
constexpr Color HUD_AMBER = {240, 190, 60, 255};
constexpr Color HUD_RED = {220, 70, 60, 255};

struct Vert {
  float x, y;
  Color c;
  unsigned tex;
};

std::vector<Vert> drawn(const std::function<void()> &draw) {
  std::vector<Vert> out;
  for (const GfxDrawCall &d : capture_draws(draw))
    for (size_t i = 0; i < d.positions.size(); i++)
      out.push_back(Vert{d.positions[i].x, d.positions[i].y, d.colors[i], d.textureId});
  return out;
}

bool same(const Vert &a, const Vert &b) {
  return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f && a.c.r == b.c.r && a.c.g == b.c.g &&
         a.c.b == b.c.b && a.c.a == b.c.a && a.tex == b.tex;
}

// Where needle's vertices run unbroken in hay, or -1.
int find(const std::vector<Vert> &hay, const std::vector<Vert> &needle) {
  if (needle.empty() || needle.size() > hay.size()) return -1;
  for (size_t i = 0; i + needle.size() <= hay.size(); i++) {
    size_t k = 0;
    while (k < needle.size() && same(hay[i + k], needle[k])) k++;
    if (k == needle.size()) return (int)i;
  }
  return -1;
}

// The vertices of a text as the panels draw it (Font 3 regular, 4 bold, spacing 0).
std::vector<Vert> text(int font, float size, const char *s, float x, float y, Color c) {
  return drawn([&] { DrawTextEx(asset_font(font, size), s, Vector2{x, y}, size, 0, c); });
}
float width(int font, float size, const char *s) { return MeasureTextEx(asset_font(font, size), s, size, 0).x; }

std::vector<Vert> box(Rectangle r, float roundness, Color c) {
  return drawn([&] { DrawRectangleRounded(r, roundness, 6, c); });
}

bool any_colour(const std::vector<Vert> &v, Color c) {
  for (const Vert &x : v)
    if (x.c.r == c.r && x.c.g == c.g && x.c.b == c.b) return true;
  return false;
}

class HudPanels : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(800, 600, "hud panels");
    ASSERT_TRUE(IsWindowReady());
    ASSERT_EQ(present_start_engine(VEK_ENGINE_HOST "/Empty", false), 1);
  }
  static void TearDownTestSuite() {
    engine_shutdown();
    asset_unload_all();
    asset_unload_fonts();
    CloseWindow();
  }
  void SetUp() override {
    std::memcpy(saved_core, g_coregui, sizeof saved_core);
    saved_char = g_engine.character;
    saved_time = g_engine.time;
    g_top_inset = 0;
    setup = engine_service("PlayerSetup");
    ASSERT_NE(setup, nullptr);
    player = engine_player();
    ASSERT_NE(player, nullptr);
    set_num(setup, "ChatFadeSeconds", 30);
    set_num(setup, "ChatCorner", 0);
    set_num(setup, "HealthCorner", 0);
  }
  void TearDown() override {
    for (Instance *i : made)
      if (!i->destroyed) inst_destroy(engine_state(), i);
    made.clear();
    std::memcpy(g_coregui, saved_core, sizeof saved_core);
    g_engine.character = saved_char;
    g_engine.time = saved_time;
    g_sim.character.vehicle_speed = 0;
    lua_gc(engine_state(), LUA_GCCOLLECT, 0);
  }

  Instance *make(const char *cls, Instance *parent, const char *name = nullptr, bool own = true) {
    Instance *i = present_make(cls, name, parent);
    if (own) made.push_back(i);
    return i;
  }
  static void set_num(Instance *i, const char *prop, double v) { present_set_num(i, prop, v); }
  static void set_text(Instance *i, const char *prop, const char *s) {
    prop_set_string(i, prop_slot(i, prop_intern(prop)), s);
  }
  // A living local character: a Model in World with a Humanoid at health of max.
  Instance *character(float health, float max) {
    Instance *m = make("Model", g_engine.workspace, "HudCharacter");
    Instance *h = make("Humanoid", m, nullptr, false);
    h->health = health, h->max_health = max;
    g_engine.character.model = m;
    g_engine.character.humanoid = h;
    g_engine.character.alive = 1;
    return m;
  }
  // The chat window's last nine lines: "line 0" ... from Ann, stamped at game time at.
  static void chat_lines(int n, double at) {
    g_engine.time = at;
    for (int i = 0; i < n; i++) chat_add_kind("Ann", ("line " + std::to_string(i)).c_str(), 0);
  }

  int32_t saved_core[5];
  CharacterState saved_char;
  double saved_time;
  Instance *setup = nullptr, *player = nullptr;
  std::vector<Instance *> made;
};

// The closed chat keeps its last nine lines for ever with ChatFadeSeconds 0; with 30 seconds a
// chat of old lines draws nothing at all, and a young line shows again. Open, every considered
// line shows whatever its age.
TEST_F(HudPanels, ChatFadesAfterItsSeconds) {
  chat_lines(12, 100);
  g_engine.time = 1000;
  const float prefix = width(4, 18, "Ann: ");
  struct Row {
    const char *what;
    double fade;
    int open;
    int shown; // lines drawn, the newest nine at most
  } rows[] = {
      {"ChatFadeSeconds 0 never fades", 0, 0, 9},
      {"negative fades never either", -5, 0, 9},
      {"30 seconds: 900 seconds old is gone", 30, 0, 0},
      {"open shows old lines", 30, 1, 9},
  };
  for (const Row &r : rows) {
    set_num(setup, "ChatFadeSeconds", r.fade);
    std::vector<Vert> v = drawn([&] { hud_draw_chat(r.open, "", nullptr); });
    if (r.shown == 0) {
      EXPECT_TRUE(v.empty()) << r.what;
      continue;
    }
    // Background at (8, 48 - 6), 22 per line + 12 closed or + 40 open.
    EXPECT_GE(find(v, box(Rectangle{8, 42, 460, 22.0f * r.shown + (r.open ? 40 : 12)}, 0.08f, Fade(BLACK, 0.3f))), 0)
        << r.what;
    // Lines 3 to 11 from y 48, 22 apart: line 3 first, line 11 at 48 + 8 x 22 = 224.
    EXPECT_GE(find(v, text(3, 18, "line 3", 18 + prefix, 48, TEXT_WHITE)), 0) << r.what;
    EXPECT_GE(find(v, text(3, 18, "line 11", 18 + prefix, 224, TEXT_WHITE)), 0) << r.what;
    EXPECT_GE(find(v, text(4, 18, "Ann: ", 18, 224, HUD_GOLD)), 0) << r.what;
    EXPECT_LT(find(v, text(3, 18, "line 2", 18 + prefix, 48, TEXT_WHITE)), 0) << r.what;
  }
  set_num(setup, "ChatFadeSeconds", 30);
  chat_lines(1, 1000);
  g_engine.time = 1029;
  std::vector<Vert> young = drawn([&] { hud_draw_chat(0, "", nullptr); });
  EXPECT_GE(find(young, box(Rectangle{8, 42, 460, 34}, 0.08f, Fade(BLACK, 0.3f))), 0);
  EXPECT_GE(find(young, text(3, 18, "line 0", 18 + prefix, 48, TEXT_WHITE)), 0);

  // At the bottom corner the window sits 22 per line + 110 above the window's bottom.
  set_num(setup, "ChatCorner", 1);
  std::vector<Vert> low = drawn([&] { hud_draw_chat(0, "", nullptr); });
  EXPECT_GE(find(low, text(3, 18, "line 0", 18 + prefix, 600 - 22 - 110, TEXT_WHITE)), 0);
}

// A system line, and a line without a sender, draw in system blue at x 18 without any name.
TEST_F(HudPanels, SystemLinesAreBlueWithoutAName) {
  g_engine.time = 50;
  for (int i = 0; i < 7; i++) chat_add_kind("Ann", "filler", 0);
  chat_add_kind("Bob", "the server speaks", 1);
  chat_add_kind("", "welcome", 0);
  std::vector<Vert> v = drawn([&] { hud_draw_chat(0, "", nullptr); });
  // Lines 8 and 9 of nine: y = 48 + 7 x 22 = 202 and 224.
  EXPECT_GE(find(v, text(3, 18, "the server speaks", 18, 202, HUD_BLUE)), 0);
  EXPECT_GE(find(v, text(3, 18, "welcome", 18, 224, HUD_BLUE)), 0);
  EXPECT_LT(find(v, text(4, 18, "Bob: ", 18, 202, HUD_GOLD)), 0);
  EXPECT_GE(find(v, text(4, 18, "Ann: ", 18, 180, HUD_GOLD)), 0);
}

// The open input line: the hint while empty, the text in dark from x 22 otherwise, and a long
// text scrolled so that the caret at its end sits 420 pixels in; a caret back at the start
// scrolls back to 0.
TEST_F(HudPanels, ChatInputLine) {
  chat_lines(9, 10);
  g_engine.time = 1000;
  // Nine lines open: the input row at y = 48 + 9 x 22 = 246.
  std::vector<Vert> empty = drawn([&] { hud_draw_chat(1, "", nullptr); });
  EXPECT_GE(find(empty, box(Rectangle{14, 248, 448, 28}, 0.3f, Fade(WHITE, 0.92f))), 0);
  EXPECT_GE(find(empty, text(3, 18, "Type a message (Enter sends, Esc closes)", 26, 252, GREY)), 0);

  TextEditState st{};
  te_reset(&st, "hello");
  st.caret = st.anchor = 0;
  std::vector<Vert> typed = drawn([&] { hud_draw_chat(1, "hello", &st); });
  EXPECT_GE(find(typed, text(3, 18, "hello", 22, 252, DARK)), 0);
  EXPECT_FALSE(any_colour(typed, GREY));

  std::string longText(80, 'm');
  te_reset(&st, longText.c_str());
  float whole = width(3, 18, longText.c_str());
  ASSERT_GT(whole, 420);
  std::vector<Vert> scrolled = drawn([&] { hud_draw_chat(1, longText.c_str(), &st); });
  EXPECT_GE(find(scrolled, text(3, 18, longText.c_str(), 22 - (whole - 420), 252, DARK)), 0);
  st.caret = st.anchor = 0;
  std::vector<Vert> back = drawn([&] { hud_draw_chat(1, longText.c_str(), &st); });
  EXPECT_GE(find(back, text(3, 18, longText.c_str(), 22, 252, DARK)), 0);
  te_free(&st);
}

// The closed console shows the last six lines younger than 8 seconds in their level's colour,
// 600 wide; open it shows the last 24 across the window.
TEST_F(HudPanels, ConsoleLinesAndColours) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  g_engine.time = 2000;
  con_add(CON_PRINT, "too old");
  g_engine.time = 2008;
  con_add(CON_PRINT, "plain");
  con_add(CON_WARN, "careful");
  con_add(CON_ERROR, "broken");
  con_add(CON_INFO, "notice");
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  std::vector<Vert> v = drawn([] { hud_draw_console(0); });
  // Four young lines: y = 600 - 54 - 80 = 466.
  EXPECT_GE(find(v, box(Rectangle{8, 460, 600, 90}, 0.05f, Fade(BLACK, 0.45f))), 0);
  EXPECT_GE(find(v, text(3, 17, "plain", 16, 466, TEXT_WHITE)), 0);
  EXPECT_GE(find(v, text(3, 17, "careful", 16, 486, Color{255, 205, 100, 255})), 0);
  EXPECT_GE(find(v, text(3, 17, "broken", 16, 506, Color{255, 120, 110, 255})), 0);
  EXPECT_GE(find(v, text(3, 17, "notice", 16, 526, Color{170, 190, 255, 255})), 0);

  int k = std::min(con_count(), 24);
  std::vector<Vert> open = drawn([] { hud_draw_console(1); });
  float y = 600 - 54 - 20.0f * k;
  EXPECT_GE(find(open, box(Rectangle{8, y - 6, 784, 20.0f * k + 10}, 0.05f, Fade(BLACK, 0.45f))), 0);
  EXPECT_GE(find(open, text(3, 17, "too old", 16, y + 20.0f * (k - 5), TEXT_WHITE)), 0);

  g_engine.time = 2016;
  EXPECT_TRUE(drawn([] { hud_draw_console(0); }).empty()) << "every line is 8 seconds old";
}

// leaderstats with a Folder and two values shows two columns; 2.5 reads "2.50", 3 reads "3";
// the player's name takes its team's colour.
TEST_F(HudPanels, LeaderboardColumnsAndNumbers) {
  Instance *stats = make("Folder", player, "leaderstats");
  make("Folder", stats, "Hidden", false);
  Instance *kills = make("IntValue", stats, "Kills", false);
  Instance *score = make("NumberValue", stats, "Score", false);
  kills->num_value = 3;
  score->num_value = 2.5;
  set_num(player, "Neutral", 0);
  set_num(player, "TeamColor", 21);
  std::vector<Vert> v = drawn([] { hud_draw_leaderboard(); });
  // Two columns: w = 166 + 180 = 346, x = 800 - 346 - 8 = 446; columns at 604 and 694.
  EXPECT_GE(find(v, box(Rectangle{446, 8, 346, 58}, 0.12f, Fade(BLACK, 0.45f))), 0);
  EXPECT_GE(find(v, text(4, 17, "Player", 456, 14, Color{200, 200, 200, 255})), 0);
  EXPECT_GE(find(v, text(4, 17, "Kills", 604 + (90 - width(4, 17, "Kills")) / 2, 14, Color{200, 200, 200, 255})), 0);
  EXPECT_GE(find(v, text(3, 18, "3", 604 + (90 - width(3, 18, "3")) / 2, 41, TEXT_WHITE)), 0);
  EXPECT_GE(find(v, text(3, 18, "2.50", 694 + (90 - width(3, 18, "2.50")) / 2, 41, TEXT_WHITE)), 0);
  EXPECT_GE(find(v, text(3, 18, player->name, 456, 41, Color{196, 40, 28, 255})), 0) << "Bright red";
  EXPECT_LT(find(v, text(4, 17, "Hidden", 694 + (90 - width(4, 17, "Hidden")) / 2, 14, Color{200, 200, 200, 255})), 0);

  score->num_value = 3;
  std::vector<Vert> whole = drawn([] { hud_draw_leaderboard(); });
  EXPECT_GE(find(whole, text(3, 18, "3", 694 + (90 - width(3, 18, "3")) / 2, 41, TEXT_WHITE)), 0);

  // The health bar sits below the panel: y + 64 + 4 = 76.
  character(50, 100);
  std::vector<Vert> bar = drawn([] { hud_draw_health(); });
  EXPECT_GE(find(bar, box(Rectangle{584, 76, 100, 12}, 0.5f, HUD_AMBER)), 0);

  g_coregui[0] = 0;
  EXPECT_TRUE(drawn([] { hud_draw_leaderboard(); }).empty());
}

// A value is cut to 63 bytes on a character boundary: 62 letters and a two-byte "é" show the 62
// letters alone (a cut in the middle of the "é" would draw one more glyph).
TEST_F(HudPanels, LeaderboardValuesCutOnCharacters) {
  Instance *stats = make("Folder", player, "leaderstats");
  Instance *name = make("StringValue", stats, "Title", false);
  std::string letters(62, 'a');
  std::string full = letters + "\xC3\xA9" + "bc";
  name->str_value = strdup(full.c_str());
  std::vector<Vert> v = drawn([] { hud_draw_leaderboard(); });
  // One column: w = 256, x = 536, the column at 694.
  std::vector<Vert> want = text(3, 18, letters.c_str(), 694 + (90 - width(3, 18, letters.c_str())) / 2, 41, TEXT_WHITE);
  ASSERT_GE(v.size(), want.size());
  EXPECT_EQ(find(v, want), (int)(v.size() - want.size())) << "the value is the last thing drawn, and all of it";

  struct Row {
    const char *text;
    int max, want;
  } rows[] = {
      {"abc", 63, 3}, {"ab\xC3\xA9", 3, 2}, {"ab\xC3\xA9", 4, 4}, {"\xE2\x82\xAC\xE2\x82\xAC", 5, 3},
      {"\xF0\x9F\x98\x80x", 3, 0}, {"", 5, 0}, {"abc", 0, 0},
  };
  for (const Row &r : rows) EXPECT_EQ(hud_utf8_cut(r.text, r.max), r.want) << r.text << " at " << r.max;
}

// No bar at full health; the colour steps at halves and quarters (both bounds take the lower).
TEST_F(HudPanels, HealthBarColours) {
  struct Row {
    float health;
    Color colour; // the bar's; alpha 0 for no bar at all
  } rows[] = {
      {100, Color{0, 0, 0, 0}}, {51, HUD_GREEN}, {50, HUD_AMBER}, {26, HUD_AMBER}, {25, HUD_RED}, {-10, HUD_RED},
  };
  for (const Row &r : rows) {
    Instance *m = character(r.health, 100);
    // No leaderboard drawn this frame: it leaves its edge at 8, the bar at (584, 12).
    hud_draw_leaderboard();
    std::vector<Vert> v = drawn([] { hud_draw_health(); });
    if (r.colour.a == 0) {
      EXPECT_TRUE(v.empty()) << r.health;
    } else {
      float w = 200 * std::max(r.health / 100, 0.0f);
      EXPECT_GE(find(v, box(Rectangle{580, 8, 208, 20}, 0.5f, Fade(BLACK, 0.45f))), 0) << r.health;
      if (w > 0) {
        EXPECT_GE(find(v, box(Rectangle{584, 12, w, 12}, 0.5f, r.colour)), 0) << r.health;
      }
    }
    inst_destroy(engine_state(), m);
  }
  character(50, 100);
  set_num(setup, "HealthCorner", 1);
  EXPECT_GE(find(drawn([] { hud_draw_health(); }), box(Rectangle{300, 500, 100, 12}, 0.5f, HUD_AMBER)), 0);
  g_engine.character.alive = 0;
  EXPECT_TRUE(drawn([] { hud_draw_health(); }).empty());
}

// The speedometer rounds |speed| and shows only in a VehicleSeat with HeadsUpDisplay on.
TEST_F(HudPanels, Speedometer) {
  character(100, 100);
  Instance *seat = make("VehicleSeat", g_engine.workspace);
  g_engine.character.seat = seat;
  struct Row {
    float speed;
    const char *text;
  } rows[] = {{12.4f, "12 SPS"}, {-12.6f, "13 SPS"}, {0, "0 SPS"}, {NAN, "1000000000 SPS"}};
  Font f = asset_font(3, 20);
  for (const Row &r : rows) {
    g_sim.character.vehicle_speed = r.speed;
    std::vector<Vert> v = drawn([] { hud_draw_vehicle(); });
    float w = MeasureTextEx(f, r.text, 20, 0).x;
    EXPECT_GE(find(v, box(Rectangle{16, 504, 120, 40}, 0.3f, Fade(BLACK, 0.45f))), 0) << r.text;
    EXPECT_GE(find(v, text(3, 20, r.text, 16 + (120 - w) / 2, 514, TEXT_WHITE)), 0) << r.text;
  }
  set_num(seat, "HeadsUpDisplay", 0);
  EXPECT_TRUE(drawn([] { hud_draw_vehicle(); }).empty());
  set_num(seat, "HeadsUpDisplay", 1);
  g_engine.character.seat = make("Seat", g_engine.workspace);
  EXPECT_TRUE(drawn([] { hud_draw_vehicle(); }).empty()) << "a plain Seat";
}

// Ten tools in the Backpack fill nine slots in serial order; a click asks the runtime to equip
// the 1-based slot, and the tool the runtime equips is the one in that slot.
TEST_F(HudPanels, HotbarSlotsAndClicks) {
  Instance *model = character(100, 100);
  Instance *pack = g_engine.backpack;
  ASSERT_NE(pack, nullptr);
  std::vector<Instance *> tools;
  for (int i = 0; i < 10; i++) tools.push_back(make("Tool", pack, ("T" + std::to_string(i)).c_str()));
  Instance *list[9];
  ASSERT_EQ(hud_hotbar_tools(list), 9);
  for (int i = 0; i < 9; i++) EXPECT_EQ(list[i], tools[i]);

  // Nine slots: 6 x 8 + 58 x 9 = 570 wide, from x = 115, at y = 502, 64 apart.
  std::vector<Vert> v = drawn([] { hud_draw_hotbar(Vector2{0, 0}); });
  EXPECT_GE(find(v, box(Rectangle{115, 502, 58, 58}, 0.15f, Fade(BLACK, 0.4f))), 0);
  EXPECT_GE(find(v, box(Rectangle{115 + 64 * 8, 502, 58, 58}, 0.15f, Fade(BLACK, 0.4f))), 0);
  EXPECT_LT(find(v, box(Rectangle{115 + 64 * 9, 502, 58, 58}, 0.15f, Fade(BLACK, 0.4f))), 0);
  EXPECT_GE(find(v, text(3, 14, "9", 115 + 64 * 8 + 5, 505, Fade(TEXT_WHITE, 0.8f))), 0);
  EXPECT_GE(find(v, text(3, 15, "T0", 115 + (58 - width(3, 15, "T0")) / 2, 502 + 29 - 7.5f, TEXT_WHITE)), 0);

  EXPECT_EQ(hud_over_hotbar(Vector2{114, 530}), 0);
  EXPECT_EQ(hud_over_hotbar(Vector2{115 + 64 * 8 + 57, 530}), 1);
  EXPECT_EQ(hud_hotbar_click(Vector2{173.5f, 530}), 0) << "between slots";
  EXPECT_EQ(hud_hotbar_click(Vector2{115 + 64 * 2 + 10, 530}), 1);
  EXPECT_EQ(tools[2]->parent, model) << "slot 3 holds the third tool by serial";

  // The held tool is in no Backpack slot now (nine remain there); clicking slot 3 equips T3.
  ASSERT_EQ(hud_hotbar_tools(list), 9);
  EXPECT_EQ(list[2], tools[3]);
  EXPECT_EQ(hud_hotbar_click(Vector2{115 + 64 * 2 + 10, 530}), 1);
  EXPECT_EQ(tools[3]->parent, model);
  EXPECT_EQ(tools[2]->parent, pack);

  g_coregui[2] = 0;
  EXPECT_EQ(hud_over_hotbar(Vector2{125, 530}), 0);
  EXPECT_EQ(hud_hotbar_click(Vector2{125, 530}), 0);
  EXPECT_TRUE(drawn([] { hud_draw_hotbar(Vector2{125, 530}); }).empty());
}

// With fewer than nine in the Backpack the held tool takes the slot of its serial, in the gold
// outlined look; clicking every slot in turn equips the tool the HUD shows there.
TEST_F(HudPanels, HeldToolKeepsItsSlot) {
  Instance *model = character(100, 100);
  Instance *pack = g_engine.backpack;
  Instance *a = make("Tool", pack, "A");
  Instance *held = make("Tool", model, "Held");
  Instance *c = make("Tool", pack, "C");
  set_text(c, "ToolTip", "Sharp");
  Instance *list[9];
  ASSERT_EQ(hud_hotbar_tools(list), 3);
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], held);
  EXPECT_EQ(list[2], c);

  // Three slots: 6 x 2 + 58 x 3 = 186 wide, from x = 307; the pointer over slot 3 (x 435).
  std::vector<Vert> v = drawn([] { hud_draw_hotbar(Vector2{440, 520}); });
  Rectangle second{371, 502, 58, 58}, third{435, 502, 58, 58};
  EXPECT_GE(find(v, box(second, 0.15f, Fade(Color{30, 30, 30, 255}, 0.85f))), 0);
  EXPECT_GE(find(v, drawn([&] { DrawRectangleRoundedLinesEx(second, 0.15f, 6, 2, HUD_GOLD); })), 0);
  EXPECT_GE(find(v, box(third, 0.15f, Fade(BLACK, 0.55f))), 0) << "hovered";
  float tw = width(3, 16, "Sharp") + 14;
  EXPECT_GE(find(v, box(Rectangle{464 - tw / 2, 472, tw, 24}, 0.3f, Fade(BLACK, 0.7f))), 0);
  EXPECT_GE(find(v, text(3, 16, "Sharp", 464 - tw / 2 + 7, 476, TEXT_WHITE)), 0);

  for (int slot = 0; slot < 3; slot++) {
    ASSERT_EQ(hud_hotbar_tools(list), 3);
    Instance *shown = list[slot];
    bool wasHeld = shown->parent == model;
    EXPECT_EQ(hud_hotbar_click(Vector2{307 + 64.0f * slot + 29, 530}), 1);
    EXPECT_EQ(shown->parent, wasHeld ? pack : model) << "slot " << slot + 1;
  }
}

// A tool with a TextureId shows its image over the slot inset by 7 pixels, untinted, instead
// of its name.
TEST_F(HudPanels, ToolIconFromItsTexture) {
  char dir[] = "/tmp/vek_hud_icon_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  Image img = GenImageColor(8, 8, Color{200, 40, 40, 255});
  ASSERT_TRUE(ExportImage(img, (std::string(dir) + "/icon.png").c_str()));
  UnloadImage(img);
  asset_test_set_gamedir(dir);
  Instance *tool = make("Tool", g_engine.backpack, "Pick");
  set_text(tool, "TextureId", "icon.png");
  Texture2D *tex = asset_texture("icon.png");
  ASSERT_NE(tex, nullptr);
  // One slot: x = (800 - 58) / 2 = 371, y = 502.
  std::vector<Vert> v = drawn([] { hud_draw_hotbar(Vector2{0, 0}); });
  EXPECT_GE(find(v, drawn([&] {
              DrawTexturePro(*tex, Rectangle{0, 0, 8, 8}, Rectangle{378, 509, 44, 44}, Vector2{0, 0}, 0, WHITE);
            })),
            0);
  EXPECT_LT(find(v, text(3, 15, "Pick", 371 + (58 - width(3, 15, "Pick")) / 2, 502 + 29 - 7.5f, TEXT_WHITE)), 0);
  asset_unload_all();
  asset_test_set_gamedir(nullptr);
  std::filesystem::remove_all(dir);
}

// setCoreGui with All hides the chat, leaderboard, health bar and hotbar at once; the console
// and the speedometer still draw.
TEST_F(HudPanels, CoreGuiAllLeavesConsoleAndSpeedometer) {
  Instance *model = character(50, 100);
  make("Tool", model, "Held");
  make("Folder", player, "leaderstats");
  g_engine.character.seat = make("VehicleSeat", g_engine.workspace);
  set_num(setup, "ChatFadeSeconds", 0);
  chat_add_kind("Ann", "hi", 0);
  testing::internal::CaptureStdout();
  con_add(CON_PRINT, "still here");
  testing::internal::GetCapturedStdout();
  auto all = [] {
    hud_draw_chat(0, "", nullptr);
    hud_draw_leaderboard();
    hud_draw_health();
    hud_draw_hotbar(Vector2{0, 0});
  };
  EXPECT_FALSE(drawn(all).empty());
  ASSERT_EQ(GuiHosts::run("game:GetService('Screens'):SetCoreGuiEnabled(Enum.CoreGuiType.All, false)"), "");
  EXPECT_TRUE(drawn(all).empty());
  EXPECT_FALSE(drawn([] { hud_draw_console(0); }).empty());
  EXPECT_FALSE(drawn([] { hud_draw_vehicle(); }).empty());
}

// Every panel but the console (it shares the bottom rows with the hotbar) drawn on headless
// OpenGL against its committed picture: the open chat with system lines and the input's hint, a
// two-column leaderboard, a bar at 40 health in amber below it, the speedometer at 42, and four
// tools with the second held (gold outline), the third hovered with its tooltip.
class HudPanelsGl : public SmokeHeadless {
protected:
  HudPanelsGl() : SmokeHeadless(kW, kH, "hud panels gl") {}
  void SetUp() override {
    SmokeHeadless::SetUp();
    if (HasFatalFailure()) return;
    smoke_keep_driver_loaded();
  }
  void TearDown() override {
    g_engine.character = CharacterState{};
    engine_shutdown();
    asset_unload_all();
    asset_unload_fonts();
    SmokeHeadless::TearDown();
  }
  static constexpr int kW = 960, kH = 540;
};

TEST_F(HudPanelsGl, AllPanelsMatchTheirPicture) {
  ASSERT_EQ(present_start_engine(VEK_ENGINE_HOST "/Empty", false), 1);
  Instance *player = engine_player();
  ASSERT_NE(player, nullptr);
  ASSERT_NE(g_engine.backpack, nullptr);
  g_engine.time = 10000;
  // Nine lines of its own: the open chat shows the ring's last nine whatever ran before.
  chat_add_kind("", "Welcome to the tower!", 1);
  chat_add_kind("Cy", "hi all", 0);
  chat_add_kind("Dee", "hello", 0);
  chat_add_kind("Cy", "where do we start?", 0);
  chat_add_kind("Dee", "north gate", 0);
  chat_add_kind("Ann", "Anyone seen the key?", 0);
  chat_add_kind("Bob", "Try the tower, top floor.", 0);
  chat_add_kind("", "Bob earned a badge", 1);
  chat_add_kind("Ann", "Thanks!", 0);
  Instance *stats = present_make("Folder", "leaderstats", player);
  present_make("IntValue", "Kills", stats)->num_value = 3;
  present_make("NumberValue", "Score", stats)->num_value = 2.5;
  Instance *model = present_make("Model", "Hero");
  Instance *humanoid = present_make("Humanoid", "Humanoid", model);
  humanoid->health = 40, humanoid->max_health = 100;
  g_engine.character.model = model;
  g_engine.character.humanoid = humanoid;
  g_engine.character.alive = 1;
  Instance *seat = present_make("VehicleSeat", "Seat");
  g_engine.character.seat = seat;
  g_sim.character.vehicle_speed = 42;
  present_make("Tool", "Sword", g_engine.backpack);
  present_make("Tool", "Lamp", model);
  Instance *bow = present_make("Tool", "Bow", g_engine.backpack);
  prop_set_string(bow, prop_slot(bow, prop_intern("ToolTip")), "Shoots far");
  present_make("Tool", "Grappling hook", g_engine.backpack);
  // Four slots: 6 x 3 + 58 x 4 = 250 wide from x 355; the third at 483, 442.
  Vector2 pointer{500, 470};
  Image shot{};
  BeginDrawing();
  ClearBackground(Color{70, 110, 90, 255});
  hud_draw_chat(1, "", nullptr);
  hud_draw_leaderboard();
  hud_draw_health();
  hud_draw_vehicle();
  hud_draw_hotbar(pointer);
  shot = LoadImageFromScreen();
  EndDrawing();
  const char *write = std::getenv("VEK_WRITE_GOLDEN");
  if (write && *write) ExportImage(shot, VEK_GUI_FIXTURES "/hud_panels.png");
  std::string why;
  EXPECT_TRUE(smoke_matches_reference(shot, VEK_GUI_FIXTURES "/hud_panels.png", "hud_panels_actual.png", &why)) << why;
  UnloadImage(shot);
  g_sim.character.vehicle_speed = 0;
}

} // namespace
