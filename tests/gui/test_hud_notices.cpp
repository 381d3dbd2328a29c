// test_hud_notices.cpp - The notice stack, the disconnect screen and the permission and web-page
// prompts, drawn on the capture backend in an 800 x 600 window of a started engine: the texts
// are read back from the glyph quads (font, size, pen position, colour), the boxes from the
// shape vertices; the clock is set by hand and the buttons are pressed with scripted input.
#include "hud.h"

#include "api_interface.h"
#include "assets.h"
#include "gfx_test.h"
#include "gui.h"
#include "hosts_fixture.h"
#include "present_engine.h"
#include "rlgl.h"
#include "state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

// A text as one DrawTextEx drew it: its characters (gaps read back as spaces), where its pen
// started, its size and colour, and whether the bold face drew it.
struct Text {
  std::string s;
  float x, y, size;
  Color c;
  bool bold;
};
// A run of shape vertices of one colour: a box, as its bounds.
struct Box {
  float x, y, w, h;
  Color c;
};
struct Drawn {
  std::vector<Text> texts;
  std::vector<Box> boxes;
  // The first text equal to s, or null.
  const Text *text(const std::string &s) const {
    for (const Text &t : texts)
      if (t.s == s) return &t;
    return nullptr;
  }
  bool has(const std::string &s) const { return text(s) != nullptr; }
  // The boxes of colour c (alpha included), in drawing order.
  std::vector<Box> of(Color c) const {
    std::vector<Box> out;
    for (const Box &b : boxes)
      if (b.c.r == c.r && b.c.g == c.g && b.c.b == c.b && b.c.a == c.a) out.push_back(b);
    return out;
  }
};

constexpr Color kWhite = {245, 245, 245, 255}, kGrey = {130, 130, 130, 255}, kLightGrey = {210, 210, 210, 255},
                kPanel = {32, 32, 36, 255}, kGreen = {60, 132, 80, 255}, kDark = {64, 64, 72, 255};

bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// The fonts the HUD draws with, by texture: SourceSans (3) and SourceSansBold (4) at its sizes.
std::map<unsigned, std::pair<Font, bool>> hud_fonts() {
  std::map<unsigned, std::pair<Font, bool>> out;
  for (int face : {3, 4})
    for (float size : {16.f, 17.f, 18.f, 19.f, 24.f, 26.f}) {
      Font f = asset_font(face, size);
      out[f.texture.id] = {f, face == 4};
    }
  return out;
}

// Draws what fn draws and reads it back.
Drawn draw(const std::function<void()> &fn) {
  auto fonts = hud_fonts();
  gfx_capture_begin(true);
  BeginDrawing();
  fn();
  EndDrawing();
  gfx_capture_end();
  Drawn out;
  bool in_text = false, in_box = false;
  float pen_end = 0;
  for (const GfxDrawCall &d : gfx_capture().draws) {
    auto f = fonts.find(d.textureId);
    if (f == fonts.end()) {
      for (size_t v = 0; v < d.positions.size(); v++) {
        const Vector3 &p = d.positions[v];
        if (!in_box || !same(out.boxes.back().c, d.colors[v])) {
          out.boxes.push_back(Box{p.x, p.y, 0, 0, d.colors[v]});
          in_box = true;
        }
        Box &b = out.boxes.back();
        float x1 = std::fmax(b.x + b.w, p.x), y1 = std::fmax(b.y + b.h, p.y);
        b.x = std::fmin(b.x, p.x), b.y = std::fmin(b.y, p.y), b.w = x1 - b.x, b.h = y1 - b.y;
      }
      in_text = false;
      continue;
    }
    in_box = false;
    const Font &font = f->second.first;
    float pad = static_cast<float>(font.glyphPadding);
    for (size_t v = 0; v + 3 < d.positions.size(); v += 4) {
      float u0 = d.texcoords[v].x, v0 = d.texcoords[v].y, qx = d.positions[v].x, qy = d.positions[v].y, qh = 0;
      for (size_t k = v; k < v + 4; k++) {
        u0 = std::fmin(u0, d.texcoords[k].x), v0 = std::fmin(v0, d.texcoords[k].y);
        qx = std::fmin(qx, d.positions[k].x), qy = std::fmin(qy, d.positions[k].y);
        qh = std::fmax(qh, d.positions[k].y);
      }
      qh -= qy;
      float ax = u0 * static_cast<float>(font.texture.width) + pad, ay = v0 * static_cast<float>(font.texture.height) + pad;
      int g = -1;
      for (int i = 0; i < font.glyphCount && g < 0; i++)
        if (std::fabs(font.recs[i].x - ax) < 0.5f && std::fabs(font.recs[i].y - ay) < 0.5f) g = i;
      EXPECT_GE(g, 0) << "a quad on a font texture that is no glyph";
      if (g < 0) continue;
      float scale = qh / (font.recs[g].height + 2 * pad);
      float px = qx - (static_cast<float>(font.glyphs[g].offsetX) - pad) * scale;
      float py = qy - (static_cast<float>(font.glyphs[g].offsetY) - pad) * scale;
      float size = scale * static_cast<float>(font.baseSize);
      float space = static_cast<float>(font.glyphs[GetGlyphIndex(font, ' ')].advanceX) * scale;
      Text *t = in_text ? &out.texts.back() : nullptr;
      if (!t || !same(t->c, d.colors[v]) || std::fabs(t->y - py) > 0.5f || px < pen_end - 0.5f ||
          t->bold != f->second.second) {
        out.texts.push_back(Text{"", px, py, size, d.colors[v], f->second.second});
        t = &out.texts.back();
        in_text = true;
      } else {
        for (float gap = px - pen_end; gap > space * 0.5f; gap -= space) t->s += ' ';
      }
      int cp = font.glyphs[g].value;
      if (cp < 0x80) t->s += static_cast<char>(cp);
      else t->s += "?"; // the tests' texts are ASCII once drawn; anything else shows as '?'
      float adv = font.glyphs[g].advanceX ? static_cast<float>(font.glyphs[g].advanceX) : font.recs[g].width;
      pen_end = px + adv * scale;
    }
  }
  return out;
}

class HudNotices : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(800, 600, "hud notices");
    ASSERT_TRUE(IsWindowReady());
    ASSERT_EQ(present_start_engine(VEK_ENGINE_HOST "/Empty", false), 1);
  }
  static void TearDownTestSuite() {
    gfx_clock_release();
    engine_shutdown();
    CloseWindow();
  }
  void SetUp() override {
    hud_notices_reset();
    EngineNotice drop[ENGINE_MAX_NOTICES];
    engine_take_notices(drop, ENGINE_MAX_NOTICES);
    g_engine.kick_msg[0] = '\0';
    gfx_clock_set(100);
  }
  void TearDown() override {
    hud_notices_reset();
    g_engine.kick_msg[0] = '\0';
  }
  // Runs script text as a command would; "" when it ran through, else the error.
  static std::string run(const std::string &code) { return GuiHosts::run(code); }
  // Posts a notice the way games do.
  static void notify(const std::string &title, const std::string &text, double seconds = 5) {
    ASSERT_EQ(run("game:GetService('Screens'):SetCore('SendNotification', {Title = '" + title + "', Text = '" + text +
                  "', Duration = " + std::to_string(seconds) + "})"),
              "");
  }
  // Moves the pointer to (x, y) and presses the left button there; answers whether the layer
  // reports the press this frame (the prompts' clicked).
  static int press(float x, float y) {
    gfx_input_mouse_move(x, y);
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, true);
    gfx_input_poll();
    return IsMouseButtonPressed(MOUSE_BUTTON_LEFT) ? 1 : 0;
  }
  static void release() {
    gfx_input_mouse_button(MOUSE_BUTTON_LEFT, false);
    gfx_input_poll();
  }
};

// ---- Notices ----

// Window 800 x 600: the newest notice's bottom edge sits 8 above 600 - 120 = 480; x = 800 - 316.
constexpr float kRight = 484, kBottom = 480;

TEST_F(HudNotices, SevenPostedAtOnceShowTheLastSix) {
  ASSERT_EQ(run("for i = 1, 7 do game:GetService('Screens'):SetCore('SendNotification', "
                "{Title = 'n' .. i, Text = 't' .. i}) end"),
            "");
  draw(hud_draw_notices); // taken now, sliding in
  gfx_clock_set(100.5);
  Drawn d = draw(hud_draw_notices);
  ASSERT_EQ(hud_notice_count(), 6);
  EXPECT_STREQ(hud_notice_at(0, nullptr)->title, "n2");
  EXPECT_FALSE(d.has("n1"));
  // Newest at the bottom, each titled one 62 high with 8 between: n7 at 480 - 70, n6 70 above.
  for (int i = 2; i <= 7; i++) {
    const Text *t = d.text("n" + std::to_string(i));
    ASSERT_NE(t, nullptr) << i;
    float y = kBottom - 70.0f * static_cast<float>(8 - i);
    EXPECT_FLOAT_EQ(t->x, kRight + 14) << i;
    EXPECT_NEAR(t->y, y + 8, 0.01) << i;
  }
  // An eighth pushes n2 out as it comes.
  notify("n8", "t8");
  d = draw(hud_draw_notices);
  EXPECT_STREQ(hud_notice_at(0, nullptr)->title, "n3");
  EXPECT_FALSE(d.has("n2"));
  EXPECT_TRUE(d.has("n8"));
}

// Titled and untitled notices: height, faces, sizes and colours of their texts.
TEST_F(HudNotices, TitledAndUntitledLayout) {
  notify("Saved", "Your house is kept");
  notify("", "Round starts");
  draw(hud_draw_notices);
  gfx_clock_set(101);
  Drawn d = draw(hud_draw_notices);
  std::vector<Box> backs = d.of(Color{25, 25, 28, 216}); // 0.85 x 255 = 216.75
  ASSERT_EQ(backs.size(), 2u);
  // The untitled (newest) first: 40 high from 480 - 48; then the titled 62 high above it.
  EXPECT_NEAR(backs[0].y, kBottom - 48, 0.5);
  EXPECT_NEAR(backs[0].h, 40, 0.5);
  EXPECT_NEAR(backs[0].x, kRight, 0.5);
  EXPECT_NEAR(backs[0].w, 300, 0.5);
  EXPECT_NEAR(backs[1].y, kBottom - 48 - 70, 0.5);
  EXPECT_NEAR(backs[1].h, 62, 0.5);
  std::vector<Box> accents = d.of(Color{255, 214, 110, 255});
  ASSERT_EQ(accents.size(), 2u);
  EXPECT_NEAR(accents[0].w, 4, 0.5);

  struct Row {
    const char *s;
    float dy; // pen y below the box's top
    float size;
    Color c;
    bool bold;
    float top;
  } rows[] = {
      {"Round starts", 10, 17, kWhite, false, kBottom - 48},
      {"Saved", 8, 18, kWhite, true, kBottom - 118},
      {"Your house is kept", 32, 17, kLightGrey, false, kBottom - 118},
  };
  for (const Row &r : rows) {
    const Text *t = d.text(r.s);
    ASSERT_NE(t, nullptr) << r.s;
    EXPECT_NEAR(t->y, r.top + r.dy, 0.01) << r.s;
    EXPECT_NEAR(t->size, r.size, 0.01) << r.s;
    EXPECT_TRUE(same(t->c, r.c)) << r.s;
    EXPECT_EQ(t->bold, r.bold) << r.s;
  }
}

// By the clock: slid in from the right over the first 0.2 s, faded over the last 0.4 s of its
// life, gone after it, and the later notices move down as one leaves.
TEST_F(HudNotices, SlideFadeAndLifetimeByTheClock) {
  notify("long", "", 5);
  notify("short", "", 1);
  draw(hud_draw_notices); // both taken at 100
  struct Step {
    double at; // seconds after posting
    float x;   // the title's pen x of "long", or -1 when it is not drawn
    float y;   // its pen y
    unsigned char back, gold;
    int count;
  } steps[] = {
      // 0.1 s: half-way in, (1 - 0.5) x 320 = 160 to the right; "short" still below it.
      {0.1, kRight + 14 + 160, kBottom - 140 + 8, 216, 255, 2},
      {0.2, kRight + 14, kBottom - 140 + 8, 216, 255, 2},
      // 2 s: "short" (1 s) is gone, "long" moves to the bottom.
      {2, kRight + 14, kBottom - 70 + 8, 216, 255, 1},
      // 4.8 s: 0.2 of the last 0.4 left, o = 0.5: back 0.425 x 255 = 108.4, gold 127.5.
      {4.8, kRight + 14, kBottom - 70 + 8, 108, 127, 1},
      {5.01, -1, 0, 0, 0, 0},
  };
  for (const Step &s : steps) {
    gfx_clock_set(100 + s.at);
    Drawn d = draw(hud_draw_notices);
    EXPECT_EQ(hud_notice_count(), s.count) << s.at;
    const Text *t = d.text("long");
    if (s.x < 0) {
      EXPECT_EQ(t, nullptr) << s.at;
      EXPECT_TRUE(d.boxes.empty()) << s.at;
      continue;
    }
    ASSERT_NE(t, nullptr) << s.at;
    EXPECT_NEAR(t->x, s.x, 0.01) << s.at;
    EXPECT_NEAR(t->y, s.y, 0.01) << s.at;
    EXPECT_EQ(t->c.a, s.gold) << s.at;
    EXPECT_EQ(d.of(Color{25, 25, 28, s.back}).size(), static_cast<size_t>(s.count)) << s.at;
    EXPECT_EQ(d.of(Color{255, 214, 110, s.gold}).size(), static_cast<size_t>(s.count)) << s.at;
  }
}

// Lifetimes from scripts that are not ordinary numbers: an endless one stays, a negative one
// leaves at once, and nothing is drawn at an opacity outside 0 to 1.
TEST_F(HudNotices, UnusualLifetimes) {
  ASSERT_EQ(run("local s = game:GetService('Screens') "
                "s:SetCore('SendNotification', {Title = 'inf', Duration = math.huge}) "
                "s:SetCore('SendNotification', {Title = 'neg', Duration = -math.huge}) "
                "s:SetCore('SendNotification', {Title = 'big', Duration = 1e300}) "
                "s:SetCore('SendNotification', {Title = 'zero', Duration = 0})"),
            "");
  Drawn d = draw(hud_draw_notices);
  EXPECT_TRUE(d.has("inf"));
  EXPECT_TRUE(d.has("big")); // 1e300 s is an endless float
  EXPECT_FALSE(d.has("neg"));
  gfx_clock_set(1e6);
  d = draw(hud_draw_notices);
  EXPECT_EQ(hud_notice_count(), 2);
  for (const Text &t : d.texts) EXPECT_EQ(t.c.a, 255) << t.s;
}

// The engine keeps 99 bytes of a title and 299 of a text; a character its cut split is dropped
// whole rather than drawn as a broken one.
TEST_F(HudNotices, CutTitlesEndOnACharacter) {
  std::string title = std::string(98, 'a') + "\xC3\xA9";      // 100 bytes, é across the cut
  std::string text = std::string(297, 'b') + "\xE2\x82\xAC"; // 300 bytes, € across the cut
  notify(title, text);
  Drawn d = draw(hud_draw_notices);
  ASSERT_EQ(hud_notice_count(), 1);
  EXPECT_EQ(std::string(hud_notice_at(0, nullptr)->title), std::string(98, 'a'));
  EXPECT_EQ(std::string(hud_notice_at(0, nullptr)->text), std::string(297, 'b'));
  EXPECT_TRUE(d.has(std::string(98, 'a')));
  // A whole character just under the cut stays.
  notify(std::string(97, 'a') + "\xC3\xA9", "x");
  draw(hud_draw_notices);
  EXPECT_EQ(std::string(hud_notice_at(1, nullptr)->title), std::string(97, 'a') + "\xC3\xA9");
}

// ---- The disconnect screen ----

TEST_F(HudNotices, DisconnectScreen) {
  EXPECT_TRUE(draw(hud_draw_kick).boxes.empty()); // connected: nothing
  snprintf(g_engine.kick_msg, sizeof g_engine.kick_msg, "The host closed the game.");
  Drawn d = draw(hud_draw_kick);
  ASSERT_FALSE(d.boxes.empty());
  EXPECT_TRUE(same(d.boxes[0].c, Color{0, 0, 0, 140})); // 0.55 x 255 = 140.25
  EXPECT_NEAR(d.boxes[0].w, 800, 0.5);
  std::vector<Box> panel = d.of(kPanel);
  ASSERT_EQ(panel.size(), 1u);
  EXPECT_NEAR(panel[0].x, 140, 0.5); // (800 - 520) / 2
  EXPECT_NEAR(panel[0].y, 220, 0.5); // (600 - 160) / 2
  struct Row {
    const char *s;
    float y, size;
    Color c;
    bool bold;
  } rows[] = {
      {"You were disconnected", 220 + 22, 26, kWhite, true},
      {"The host closed the game.", 220 + 70, 19, kLightGrey, false},
      {"Close the window to leave.", 220 + 116, 16, kGrey, false},
  };
  for (const Row &r : rows) {
    const Text *t = d.text(r.s);
    ASSERT_NE(t, nullptr) << r.s;
    EXPECT_NEAR(t->y, r.y, 0.01) << r.s;
    EXPECT_NEAR(t->size, r.size, 0.01) << r.s;
    EXPECT_TRUE(same(t->c, r.c)) << r.s;
    EXPECT_EQ(t->bold, r.bold) << r.s;
    // Centred in the panel: as far from its left edge as its right edge from the panel's.
    float w = MeasureTextEx(asset_font(r.bold ? 4 : 3, r.size), r.s, r.size, 0).x;
    EXPECT_NEAR(t->x, 140 + (520 - w) / 2, 0.01) << r.s;
  }
  // A reason the engine cut to 255 bytes inside a character ends before that character.
  snprintf(g_engine.kick_msg, sizeof g_engine.kick_msg, "%s\xE2\x82", std::string(253, 'k').c_str());
  EXPECT_TRUE(draw(hud_draw_kick).has(std::string(253, 'k')));
}

// ---- The permission prompt ----

TEST_F(HudNotices, PermissionPromptRowsAndHeight) {
  struct Case {
    int32_t asked;
    int note;
    float height;
    std::vector<const char *> titles;
  } cases[] = {
      // Internet and hosting: 150 + 2 x 58 = 266; the note adds 22.
      {2 | 8, 0, 266, {"Use the internet", "Play online with other players"}},
      {2 | 8, 1, 288, {"Use the internet", "Play online with other players"}},
      // Saved data (1) is never asked; all four rows: 150 + 4 x 58 = 382.
      {1 | 2 | 4 | 8 | 16,
       0,
       382,
       {"Use the internet", "Open web pages and copy text", "Play online with other players",
        "Connect directly to other computers"}},
  };
  for (const Case &c : cases) {
    int32_t sel = 0;
    Drawn d = draw([&] { hud_perm_prompt("Obby", c.asked, &sel, c.note, Vector2{0, 0}, 0); });
    std::vector<Box> panel = d.of(kPanel);
    ASSERT_EQ(panel.size(), 1u);
    EXPECT_NEAR(panel[0].h, c.height, 0.5) << c.height;
    EXPECT_NEAR(panel[0].w, 540, 0.5);
    float py = (600 - c.height) / 2;
    EXPECT_TRUE(same(d.boxes[0].c, Color{0, 0, 0, 153})); // 0.6 x 255
    const Text *title = d.text("Obby wants to:");
    ASSERT_NE(title, nullptr);
    EXPECT_NEAR(title->y, py + 20, 0.01);
    for (size_t i = 0; i < c.titles.size(); i++) {
      const Text *t = d.text(c.titles[i]);
      ASSERT_NE(t, nullptr) << c.titles[i];
      EXPECT_NEAR(t->y, py + 64 + 58 * static_cast<float>(i), 0.01) << c.titles[i];
      EXPECT_NEAR(t->x, 130 + 58, 0.01); // panel x = (800 - 540) / 2
    }
    EXPECT_EQ(d.has("Your answer is kept for this game."), c.note != 0);
    const Text *play = d.text("Play");
    ASSERT_NE(play, nullptr);
    // Buttons 18 below the rows (and the note), labels 11 into them.
    float rows_end = py + 64 + 58 * static_cast<float>(c.titles.size()) + (c.note ? 22.0f : 0.0f);
    EXPECT_NEAR(play->y, rows_end + 18 + 11, 0.01);
    EXPECT_TRUE(d.has("Block all"));
  }
}

// Clicking rows toggles their ticks; "Play" answers 1 and leaves the selection as ticked;
// "Block all" answers 2; a click elsewhere nothing. The buttons are pressed with the layer's
// scripted input.
TEST_F(HudNotices, PermissionPromptClicks) {
  // Panel 540 x 266 at (130, 167); rows at y 231 and 289; buttons at y 167 + 64 + 116 + 18 = 365.
  const float rows[] = {231, 289};
  int32_t sel = 0;
  auto prompt = [&](float x, float y) {
    int clicked = press(x, y);
    int answer = 0;
    Drawn d = draw([&] { answer = hud_perm_prompt("Obby", 2 | 8, &sel, 0, GetMousePosition(), clicked); });
    release();
    return std::make_pair(answer, d);
  };
  struct Step {
    float x, y;
    int answer;
    int32_t sel;
  } steps[] = {
      {300, rows[0] + 20, 0, 2},     // ticks internet
      {300, rows[1] + 20, 0, 2 | 8}, // ticks hosting
      {300, rows[0] + 20, 0, 8},     // unticks internet
      {300, 150, 0, 8},              // above the rows: nothing
      {130 + 540 - 24 - 60, 385, 1, 8},                 // "Play"
      {130 + 540 - 24 - 120 - 12 - 60, 385, 2, 8},      // "Block all"
      {130 + 540 - 24 - 120 - 6, 385, 0, 8},            // the gap between them
  };
  for (const Step &s : steps) {
    auto [answer, d] = prompt(s.x, s.y);
    EXPECT_EQ(answer, s.answer) << s.x << "," << s.y;
    EXPECT_EQ(sel, s.sel) << s.x << "," << s.y;
  }
  // A ticked row shows its 12 x 12 square 5 inside the box at (154, row + 2); the hovered row
  // is highlighted and the hovered button 18 lighter.
  Drawn d = prompt(130 + 540 - 24 - 60, 385).second;
  std::vector<Box> ticks = d.of(Color{90, 170, 110, 255});
  ASSERT_EQ(ticks.size(), 1u);
  EXPECT_NEAR(ticks[0].x, 159, 0.5);
  EXPECT_NEAR(ticks[0].y, rows[1] + 7, 0.5);
  EXPECT_NEAR(ticks[0].w, 12, 0.5);
  EXPECT_EQ(d.of(Color{78, 150, 98, 255}).size(), 1u); // Play, hovered
  EXPECT_EQ(d.of(kDark).size(), 1u);                   // Block all, not
  d = prompt(300, rows[0] + 20).second;
  EXPECT_EQ(d.of(Color{40, 40, 46, 255}).size(), 1u);
  EXPECT_EQ(d.of(kGreen).size(), 1u);
}

// The game's name shows its first 60 bytes, never half a character.
TEST_F(HudNotices, PermissionPromptCutsTheNameOnACharacter) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {std::string(59, 'g') + "\xC3\xA9" + "zz", std::string(59, 'g')}, // é across byte 60
      {std::string(70, 'h'), std::string(60, 'h')},
  };
  for (const Case &c : cases) {
    int32_t sel = 0;
    Drawn d = draw([&] { hud_perm_prompt(c.name.c_str(), 2, &sel, 0, Vector2{0, 0}, 0); });
    EXPECT_TRUE(d.has(c.shown + " wants to:")) << c.name;
  }
}

// ---- The web-page prompt ----

TEST_F(HudNotices, LinkPromptTextsAndButtons) {
  const std::string url = "https://example.com/" + std::string(80, 'p'); // 100 bytes
  int answer = -1;
  Drawn d = draw([&] { answer = hud_link_prompt(url.c_str(), Vector2{0, 0}, 0); });
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(same(d.boxes[0].c, Color{0, 0, 0, 127})); // 0.5 x 255
  // One host line: the panel is 176 + 22 high.
  std::vector<Box> panel = d.of(kPanel);
  ASSERT_EQ(panel.size(), 1u);
  EXPECT_NEAR(panel[0].h, 198, 0.5);
  float px = 120, py = (600 - 198) / 2.0f;
  struct Row {
    std::string s;
    float y;
    Color c;
  } rows[] = {
      {"Open this web page?", py + 20, kWhite},
      {"example.com", py + 62, kWhite},
      {url.substr(0, 66) + "...", py + 84, Color{140, 190, 255, 255}},
      {"The game wants to open it in your browser.", py + 110, kGrey},
  };
  for (const Row &r : rows) {
    const Text *t = d.text(r.s);
    ASSERT_NE(t, nullptr) << r.s;
    EXPECT_NEAR(t->x, px + 24, 0.01) << r.s;
    EXPECT_NEAR(t->y, r.y, 0.01) << r.s;
    EXPECT_TRUE(same(t->c, r.c)) << r.s;
  }
  // Buttons 110 x 40 at py + 140: "Open" at 680 - 24 - 110 = 546, "Don't" 12 + 110 to its left.
  struct Press {
    float x, y;
    int answer;
  } presses[] = {{600, py + 160, 1}, {480, py + 160, 2}, {540, py + 160, 0}, {600, py + 130, 0}};
  for (const Press &p : presses) {
    int clicked = press(p.x, p.y);
    d = draw([&] { answer = hud_link_prompt(url.c_str(), GetMousePosition(), clicked); });
    release();
    EXPECT_EQ(answer, p.answer) << p.x << "," << p.y;
  }
  // A short address shows whole.
  d = draw([&] { hud_link_prompt("https://example.com/a", Vector2{0, 0}, 0); });
  EXPECT_TRUE(d.has("https://example.com/a"));
}

// An address whose user information spells a trusted name past the shortened part: the host
// that really opens is shown whole, above it; a host wider than the panel wraps onto more lines.
TEST_F(HudNotices, LinkPromptShowsTheRealHost) {
  const std::string trick = "https://www.mybank.example.com.login.secure" + std::string(40, 'x') + "@evil.example/p";
  Drawn d = draw([&] { hud_link_prompt(trick.c_str(), Vector2{0, 0}, 0); });
  const Text *host = d.text("evil.example");
  ASSERT_NE(host, nullptr);
  const Text *addr = d.text(trick.substr(0, 66) + "...");
  ASSERT_NE(addr, nullptr);
  EXPECT_LT(host->y, addr->y);

  const std::string long_host = std::string(200, 'w') + ".example";
  d = draw([&] { hud_link_prompt(("http://" + long_host + "/").c_str(), Vector2{0, 0}, 0); });
  std::string joined;
  float last_y = 0;
  int lines = 0;
  for (const Text &t : d.texts)
    if (t.bold && std::fabs(t.size - 17) < 0.01f && t.y > last_y) joined += t.s, last_y = t.y, lines++;
  EXPECT_EQ(joined, long_host);
  EXPECT_GT(lines, 1);
  for (const Text &t : d.texts)
    if (t.bold && std::fabs(t.size - 17) < 0.01f) {
      EXPECT_LE(MeasureTextEx(asset_font(4, 17), t.s.c_str(), 17, 0).x, 512.01f);
    }
  // The address is cut back to a character boundary before "...".
  const std::string wide = "https://example.com/" + std::string(45, 'q') + "\xC3\xA9" + std::string(10, 'q');
  d = draw([&] { hud_link_prompt(wide.c_str(), Vector2{0, 0}, 0); });
  EXPECT_TRUE(d.has(wide.substr(0, 65) + "..."));
}

} // namespace
