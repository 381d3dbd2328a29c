// test_gui_text.cpp - Text styling and rich text: measuring (lines, wrapping, breaking by
// characters, TextScaled, line heights, limits), drawing on the capture backend (colours,
// bold and outline copies, underline and strike-through rectangles, alignment, the visible-
// character limit, truncation, rotation), rich-text tags, reading the style from an object,
// and UTF-8 text that is never cut inside a character.
//
// Text is set in the monospace face (Font Code, 10) so that expected widths follow from one
// advance: every width is worked out from the graphics layer's own measure of single
// characters, never taken from text_box.
#include "gui.h"

#include "assets.h"
#include "drawcapture.h"
#include "gfx_test.h"
#include "present_engine.h"
#include "rlgl.h"
#include "scratchgame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int kMono = 10; // Font Code: DejaVu Sans Mono
constexpr float kS = 20;  // the size most cases use: its font is rasterised at 20, scale 1
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One quad the drawing emitted: a glyph (font texture) or a filled rectangle (shapes texture).
struct Quad {
  float x, y, w, h;
  Color c;
  bool glyph;
};

bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TextStyle style(const char *text, float size = kS) {
  TextStyle s{};
  s.text = text;
  s.font = kMono;
  s.size = size;
  s.lineHeight = 1;
  s.colour = 0xFFFFFFFFu;
  s.maxVisible = -1;
  return s;
}

Font mono(float size) { return asset_font(kMono, size); }
// Width of text in the face loaded for S, at size (the layer's measure).
float mw(const char *text, float size = kS, float S = kS) { return MeasureTextEx(mono(S), text, size, 0).x; }
float adv(float size = kS) { return mw("a", size); }
float lh(float S = kS, float factor = 1) { return factor * S * 1.15f; }

// Where the layer puts the quad of a glyph drawn with its pen at (x, y).
float glyph_left(int cp, float size, float x) {
  Font f = mono(size);
  float scale = size / f.baseSize;
  return x + GetGlyphInfo(f, cp).offsetX * scale - f.glyphPadding * scale;
}
// The height of a glyph's quad at size (its padded atlas box, scaled).
float glyph_height(int cp, float size) {
  Font f = mono(size);
  const Rectangle &r = f.recs[GetGlyphIndex(f, cp)];
  return (r.height + 2 * f.glyphPadding) * size / f.baseSize;
}
float glyph_top(int cp, float size, float y) {
  Font f = mono(size);
  float scale = size / f.baseSize;
  return y + GetGlyphInfo(f, cp).offsetY * scale - f.glyphPadding * scale;
}

std::vector<Quad> draw_quads(const TextStyle &st, Rectangle rect, float rotation = 0) {
  std::vector<GfxDrawCall> draws = capture_draws([&] { text_box(&st, rect, rotation, 1); });
  unsigned shapes = GetShapesTexture().id;
  std::vector<Quad> out;
  for (const GfxDrawCall &d : draws)
    for (size_t v = 0; v + 3 < d.positions.size(); v += 4) {
      float x0 = d.positions[v].x, y0 = d.positions[v].y, x1 = x0, y1 = y0;
      for (size_t k = v; k < v + 4; k++) {
        x0 = std::fmin(x0, d.positions[k].x), x1 = std::fmax(x1, d.positions[k].x);
        y0 = std::fmin(y0, d.positions[k].y), y1 = std::fmax(y1, d.positions[k].y);
      }
      out.push_back(Quad{x0, y0, x1 - x0, y1 - y0, d.colors[v], d.textureId != shapes});
    }
  return out;
}

int count_glyphs(const std::vector<Quad> &q) {
  int n = 0;
  for (const Quad &x : q) n += x.glyph;
  return n;
}
std::vector<Quad> rects_of(const std::vector<Quad> &q) {
  std::vector<Quad> out;
  for (const Quad &x : q)
    if (!x.glyph) out.push_back(x);
  return out;
}

std::string repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// A capture-only window: fonts load and draws are recorded without OpenGL.
class GuiText : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(640, 480, "gui text");
  }
  static void TearDownTestSuite() {
    asset_unload_fonts();
    CloseWindow();
  }
};

// ---- Measuring ----

TEST_F(GuiText, EmptyTextTakesNoRoomAndDrawsNothing) {
  TextStyle st = style("");
  Vector2 m = text_box(&st, {0, 0, 100, 100}, 0, 0);
  EXPECT_EQ(m.x, 0);
  EXPECT_EQ(m.y, 0);
  EXPECT_TRUE(draw_quads(st, {0, 0, 100, 100}).empty());
  st.text = nullptr;
  EXPECT_EQ(text_box(&st, {0, 0, 100, 100}, 0, 0).y, 0);
}

// Lines and widths: the height is lines x line height, the width the widest line without the
// spaces that end it.
TEST_F(GuiText, LinesAndWidths) {
  const float a = adv();
  // The box of the wrapping rows is wide enough for "hello " but not for "hello world".
  const float helloBox = 6 * a + 1;
  const std::string hundred = repeat("a\n", 100);
  struct Case {
    const char *name;
    std::string text;
    int rich, wrapped;
    float boxW, lineHeight;
    int lines;
    float width;
  } cases[] = {
      {"one line", "abc", 0, 0, 500, 1, 1, 3 * a},
      {"a break b", "a\nb", 0, 0, 500, 1, 2, a},
      {"a trailing break adds an empty line", "a\n", 0, 0, 500, 1, 2, a},
      {"no wrapping runs past the box", "hello world", 0, 0, 10, 1, 1, 11 * a},
      {"wrapping: hello on the first line, without its space", "hello world", 0, 1, helloBox, 1, 2, 5 * a},
      {"trailing spaces do not count", "ab   ", 0, 0, 500, 1, 1, 2 * a},
      {"br between words", "one<br>two", 1, 0, 500, 1, 2, 3 * a},
      {"br/ and br / too", "a<br/>b<br />c", 1, 0, 500, 1, 3, a},
      {"only tags: no width, one line", "<b></b>", 1, 0, 500, 1, 1, 0},
      {"tags take no room", "<b>ab</b><i>c</i>", 1, 0, 500, 1, 1, 3 * a},
      {"tags are text without rich text", "<b>ab</b>", 0, 0, 500, 1, 1, 9 * a},
      {"line height 2 doubles each line", "a\nb", 0, 0, 500, 2, 2, a},
      {"line height 0 counts as 1", "a\nb", 0, 0, 500, 0, 2, a},
      {"at most 64 lines", hundred, 0, 0, 500, 1, 64, a},
  };
  for (const Case &c : cases) {
    TextStyle st = style(c.text.c_str());
    st.rich = c.rich;
    st.wrapped = c.wrapped;
    st.lineHeight = c.lineHeight;
    Vector2 m = text_box(&st, {0, 0, c.boxW, 1000}, 0, 0);
    float factor = c.lineHeight > 0 ? c.lineHeight : 1;
    EXPECT_FLOAT_EQ(m.y, c.lines * lh(kS, factor)) << c.name;
    EXPECT_NEAR(m.x, c.width, 1e-3) << c.name;
  }
}

// A word wider than the box is broken by characters: every chunk as wide as fits, at least one
// character; a character is never cut (an "é" is two bytes).
TEST_F(GuiText, WordsTooWideAreBrokenByCharacters) {
  const float a = adv();
  struct Case {
    const char *name, *text;
    float boxW;
    int lines;
    float width;
    int glyphs;
  } cases[] = {
      {"three to a line", "abcdefghij", 3.5f * a, 4, 3 * a, 10},
      {"narrower than one character: one a line", "abcdefghij", 0.5f * a, 10, a, 10},
      {"exactly two wide", "abcd", 2 * a, 2, 2 * a, 4},
      {"a long word after a short one starts a new line", "ab abcdefgh", 3.5f * a, 4, 3 * a, 10},
      {"two-byte characters stay whole", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 2.5f * a, 3, 2 * a, 6},
      {"three-byte characters stay whole", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", 1.5f * a, 3, a, 3},
  };
  for (const Case &c : cases) {
    TextStyle st = style(c.text);
    st.wrapped = 1;
    Rectangle box = {0, 0, c.boxW, 1000};
    Vector2 m = text_box(&st, box, 0, 0);
    EXPECT_FLOAT_EQ(m.y, c.lines * lh()) << c.name;
    EXPECT_NEAR(m.x, c.width, 1e-3) << c.name;
    EXPECT_EQ(count_glyphs(draw_quads(st, box)), c.glyphs) << c.name;
  }
}

// TextScaled: the largest size (by bisection) at which the wrapped text fits, below the box's
// height and at most 99; 1 when nothing fits.
TEST_F(GuiText, TextScaledFindsTheLargestSizeThatFits) {
  const std::string many = repeat("word ", 50);
  struct Case {
    const char *name;
    std::string text;
    float w, h;
    float size; // expected S, worked out by hand
  } cases[] = {
      // A 20-pixel box: one line of S fits while 1.15 S <= 20.5, so S < 17.83: 17.
      {"a short text in a 20-pixel box", "Hi", 200, 20, 17},
      // Height 1000 caps the search at 100, and lo never reaches hi: 99.
      {"never above 99", "Hi", 1000, 1000, 99},
      // Even at size 1 fifty words of 5 characters in a box 10 wide take 17 lines: too high for 5.
      {"nothing fits: size 1", many, 10, 5, 1},
  };
  for (const Case &c : cases) {
    TextStyle st = style(c.text.c_str(), 14);
    st.scaled = 1;
    std::vector<Quad> q = draw_quads(st, {0, 0, c.w, c.h});
    ASSERT_FALSE(q.empty()) << c.name;
    EXPECT_NEAR(q[0].h, glyph_height(c.text[0], c.size), 1e-3) << c.name;
  }
  // However short the text, a 20-pixel box never gets more than 19; and TextSize plays no part.
  for (const char *text : {"i", ".", "Hi", "a much longer text that wraps"}) {
    Vector2 first = {-1, -1};
    for (float size : {1.0f, 14.0f, 500.0f}) {
      TextStyle st = style(text, size);
      st.scaled = 1;
      Vector2 m = text_box(&st, {0, 0, 300, 20}, 0, 0);
      EXPECT_LE(m.y, 20 + 0.5f) << text;
      EXPECT_LT(m.y / 1.15f, 19.5f) << text; // one line: S = height / 1.15
      if (first.y < 0) first = m;
      EXPECT_EQ(m.x, first.x) << text << " at TextSize " << size;
      EXPECT_EQ(m.y, first.y) << text << " at TextSize " << size;
    }
  }
  // The found size is the largest: one pixel more no longer fits.
  TextStyle st = style("scaled text in a box", 14);
  st.scaled = 1;
  Rectangle box = {0, 0, 150, 60};
  std::vector<Quad> q = draw_quads(st, box);
  ASSERT_FALSE(q.empty());
  TextStyle fixed = style("scaled text in a box");
  fixed.wrapped = 1;
  int found = 0;
  for (int s = 1; s < 60; s++) {
    fixed.size = (float)s;
    Vector2 m = text_box(&fixed, box, 0, 0);
    if (m.x <= box.width + 0.5f && m.y <= box.height + 0.5f) found = s;
  }
  ASSERT_GT(found, 1);
  // Laid out at the found size exactly as a text of that size.
  fixed.size = (float)found;
  Vector2 plain = text_box(&fixed, box, 0, 0), scaled = text_box(&st, box, 0, 0);
  EXPECT_EQ(scaled.x, plain.x);
  EXPECT_EQ(scaled.y, plain.y);
  EXPECT_NEAR(q[0].h, glyph_height('s', (float)found), 1e-3);
}

// ---- Drawing ----

TEST_F(GuiText, RichTextLooks) {
  TextStyle st = style("");
  st.rich = 1;
  st.colour = 0x80FFFFFFu; // white at alpha 128
  const Color white = {255, 255, 255, 128};
  struct Case {
    const char *name, *text;
    int glyphs;
    Color first, last;
  } cases[] = {
      {"bold draws twice", "<b>ab</b>", 4, white, white},
      {"italic shows plainly", "<i>ab</i>", 2, white, white},
      {"font colour #FF0000: red with the object's alpha", "<font color=\"#FF0000\">ab</font>", 2,
       {255, 0, 0, 128}, {255, 0, 0, 128}},
      {"lower-case hex", "<font color=\"#00ff7f\">a</font>", 1, {0, 255, 127, 128}, {0, 255, 127, 128}},
      {"a non-hex digit counts as 0", "<font color=\"#1G2345\">a</font>", 1, {16, 35, 69, 128}, {16, 35, 69, 128}},
      {"too short a hex value keeps the colour", "<font color=\"#FFF\">a</font>", 1, white, white},
      {"rgb with and without spaces", "<font color=\"rgb(1,2, 3)\">a</font>", 1, {1, 2, 3, 128}, {1, 2, 3, 128}},
      {"rgb keeps the low byte", "<font color=\"rgb(256,-1,511)\">a</font>", 1, {0, 255, 255, 128},
       {0, 255, 255, 128}},
      {"a broken rgb keeps the colour", "<font color=\"rgb(1 ,2,3)\">a</font>", 1, white, white},
      {"closing returns to the object's colour", "<font color=\"#FF0000\">a</font>b", 2, {255, 0, 0, 128}, white},
      {"a '<' with no '>' after it is text", "a<b", 3, white, white},
      {"and so is the rest after it", "a<b c<d", 6, white, white},
      {"br runs keep the colour", "<font color=\"#00FF00\">a<br>b</font>", 2, {0, 255, 0, 128}, {0, 255, 0, 128}},
      {"closing more than opened is harmless", "</b></font></u>a", 1, white, white},
  };
  for (const Case &c : cases) {
    st.text = c.text;
    std::vector<Quad> q = draw_quads(st, {0, 0, 500, 100});
    ASSERT_EQ(count_glyphs(q), c.glyphs) << c.name;
    EXPECT_TRUE(same(q.front().c, c.first)) << c.name;
    EXPECT_TRUE(same(q.back().c, c.last)) << c.name;
  }
  // The bold copy: the same glyphs again 1 pixel to the right.
  st.text = "<b>ab</b>";
  std::vector<Quad> q = draw_quads(st, {0, 0, 500, 100});
  ASSERT_EQ(q.size(), 4u);
  EXPECT_FLOAT_EQ(q[2].x - q[0].x, 1);
  EXPECT_FLOAT_EQ(q[3].x - q[1].x, 1);
  // At size 48 the bold copy sits 48 / 24 = 2 pixels over.
  TextStyle big = st;
  big.size = 48;
  q = draw_quads(big, {0, 0, 500, 100});
  ASSERT_EQ(q.size(), 4u);
  EXPECT_FLOAT_EQ(q[2].x - q[0].x, 2);
}

// A font tag's size makes runs of that many pixels whatever TextSize is, measured in the face
// loaded for the object's size; smaller runs share the line's baseline.
TEST_F(GuiText, FontTagSizes) {
  for (float S : {14.0f, 50.0f}) {
    TextStyle st = style("<font size=\"30\">ab</font>", S);
    st.rich = 1;
    Vector2 m = text_box(&st, {0, 0, 500, 200}, 0, 0);
    EXPECT_NEAR(m.x, mw("ab", 30, S), 1e-3) << S;
    // The line is as high as the object's size makes it.
    EXPECT_FLOAT_EQ(m.y, lh(S)) << S;
  }
  // Drawn at 30 pixels: the glyph's quad is the 30-pixel face's, sitting (S - 30) x 0.8 lower
  // than centred in the line.
  TextStyle st = style("<font size=\"30\">a</font>", 14);
  st.rich = 1;
  std::vector<Quad> q = draw_quads(st, {0, 0, 500, 200});
  ASSERT_EQ(q.size(), 1u);
  EXPECT_NEAR(q[0].h, glyph_height('a', 30), 1e-3);
  float y = (lh(14) - 1.15f * 30) / 2 + (14 - 30) * 0.8f;
  EXPECT_NEAR(q[0].y, glyph_top('a', 30, y), 1e-3);
}

// Seven font levels may be open; the eighth tag is ignored, so the first closing tag closes the
// seventh.
TEST_F(GuiText, TheEighthNestedFontTagIsIgnored) {
  std::string text;
  for (int i = 1; i <= 8; i++) text += "<font color=\"#0000" + std::string(1, "0123456789"[i]) + "0\">";
  text += "X</font>Y";
  TextStyle st = style(text.c_str());
  st.rich = 1;
  std::vector<Quad> q = draw_quads(st, {0, 0, 500, 100});
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].c.b, 0x70); // the seventh level's colour, not the eighth's (0x80)
  EXPECT_EQ(q[1].c.b, 0x60); // the first closing tag closed the seventh
}

// Tags in the table's bounds: runs, pieces, tag length.
TEST_F(GuiText, LimitsCutSilently) {
  // 250 runs of one letter (an unknown tag between them): the first 200 show.
  std::string runs = repeat("x<i>", 250);
  // 700 words on one line: the first 600 pieces show.
  std::string pieces = repeat("a ", 700);
  // A font tag whose colour starts beyond its 127th character is not read.
  std::string longTag = "<font " + std::string(125, ' ') + "color=\"#FF0000\">a</font>";
  struct Case {
    const char *name;
    std::string text;
    int rich, glyphs;
    bool red;
  } cases[] = {
      {"200 runs", runs, 1, 200, false},
      {"600 pieces", pieces, 0, 600, false},
      {"127 characters of a tag", longTag, 1, 1, false},
      {"a tag within 127 characters is read", "<font color=\"#FF0000\">a</font>", 1, 1, true},
  };
  for (const Case &c : cases) {
    TextStyle st = style(c.text.c_str());
    st.rich = c.rich;
    std::vector<Quad> q = draw_quads(st, {0, 0, 100000, 100});
    EXPECT_EQ(count_glyphs(q), c.glyphs) << c.name;
    EXPECT_EQ(q.back().c.g == 0, c.red) << c.name;
  }
}

// Underline and strike-through rectangles, outline copies and their directions.
TEST_F(GuiText, DecorationsAndOutlines) {
  const float a = adv();
  TextStyle st = style("<u>ab</u> <s>cd</s>");
  st.rich = 1;
  std::vector<Quad> r = rects_of(draw_quads(st, {10, 20, 500, 100}));
  ASSERT_EQ(r.size(), 2u);
  // Top-left text at y 20 + (lh - 1.15 S) / 2 = 20; lines max(20 / 14, 1) high; all truncated.
  const float y = 20, lineH = std::floor(kS / 14);
  EXPECT_FLOAT_EQ(r[0].x, std::trunc(10.0f));
  EXPECT_FLOAT_EQ(r[0].y, std::trunc(y + kS * 1.02f));
  EXPECT_FLOAT_EQ(r[0].w, std::trunc(2 * a));
  EXPECT_FLOAT_EQ(r[0].h, lineH);
  // The second piece "cd" starts after "ab " (the space is its own piece, not underlined).
  EXPECT_FLOAT_EQ(r[1].x, std::trunc(10 + 3 * a));
  EXPECT_FLOAT_EQ(r[1].y, std::trunc(y + kS * 0.55f));
  EXPECT_FLOAT_EQ(r[1].w, std::trunc(2 * a));

  struct Case {
    const char *name;
    float thickness;
    int copies;
  } cases[] = {{"thin: 8 directions", 1.5f, 8}, {"2 is still thin", 2, 8}, {"thick: 16 directions", 3, 16}};
  for (const Case &c : cases) {
    TextStyle o = style("a");
    o.colour = 0xFF0000FFu;       // red
    o.strokeColour = 0xFF00FF00u; // green
    o.strokeThickness = c.thickness;
    std::vector<Quad> q = draw_quads(o, {0, 0, 500, 100});
    ASSERT_EQ((int)q.size(), c.copies + 1) << c.name;
    for (int k = 0; k < c.copies; k++) {
      EXPECT_TRUE(same(q[k].c, {0, 255, 0, 255})) << c.name;
      float t = k * (360.0f / c.copies) * DEG2RAD;
      EXPECT_NEAR(q[k].x - q[c.copies].x, c.thickness * std::cos(t), 1e-3) << c.name << " " << k;
      EXPECT_NEAR(q[k].y - q[c.copies].y, c.thickness * std::sin(t), 1e-3) << c.name << " " << k;
    }
    EXPECT_TRUE(same(q[c.copies].c, {255, 0, 0, 255})) << c.name;
  }
}

// Rotated text turns about the box's centre, keeps 8 outline copies and draws no bold copy,
// underline or strike-through.
TEST_F(GuiText, RotatedText) {
  TextStyle st = style("<b><u><s>ab</s></u></b>");
  st.rich = 1;
  st.strokeThickness = 3;
  st.strokeColour = 0xFF00FF00u;
  std::vector<Quad> q = draw_quads(st, {0, 0, 200, 100}, 90);
  EXPECT_TRUE(rects_of(q).empty());
  EXPECT_EQ(count_glyphs(q), 8 * 2 + 2);
  // Turned by 180 degrees about the centre (100, 50), a piece at the box's top-left corner has
  // its pen at the bottom-right corner, drawing leftwards.
  TextStyle one = style("a");
  std::vector<Quad> up = draw_quads(one, {0, 0, 200, 100});
  std::vector<Quad> down = draw_quads(one, {0, 0, 200, 100}, 180);
  ASSERT_EQ(up.size(), 1u);
  ASSERT_EQ(down.size(), 1u);
  EXPECT_NEAR(down[0].x + down[0].w, 200 - up[0].x, 1e-3);
  EXPECT_NEAR(down[0].y + down[0].h, 100 - up[0].y, 1e-3);
}

// Where lines go: horizontal and vertical alignment; right alignment ignores trailing spaces.
TEST_F(GuiText, Alignment) {
  const float a = adv();
  const Rectangle box = {10, 20, 6 * a + 1, 200};
  struct Case {
    const char *name;
    int xAlign, yAlign;
    float hx, wx, top; // pen x of "hello" and of "world", top of the block
  } cases[] = {
      {"left, top", 0, 0, 10, 10, 20},
      {"right: hello flush right without its space", 1, 0, 10 + box.width - 5 * a, 10 + box.width - 5 * a, 20},
      {"centre, centre", 2, 1, 10 + (box.width - 5 * a) / 2, 10 + (box.width - 5 * a) / 2, 20 + (200 - 2 * lh()) / 2},
      {"bottom", 0, 2, 10, 10, 20 + 200 - 2 * lh()},
  };
  for (const Case &c : cases) {
    TextStyle st = style("hello world");
    st.wrapped = 1;
    st.xAlign = c.xAlign;
    st.yAlign = c.yAlign;
    std::vector<Quad> q = draw_quads(st, box);
    ASSERT_EQ(q.size(), 10u) << c.name;
    EXPECT_NEAR(q[0].x, glyph_left('h', kS, c.hx), 1e-3) << c.name;
    EXPECT_NEAR(q[5].x, glyph_left('w', kS, c.wx), 1e-3) << c.name;
    EXPECT_NEAR(q[0].y, glyph_top('h', kS, c.top), 1e-3) << c.name;
    EXPECT_NEAR(q[5].y, glyph_top('w', kS, c.top + lh()), 1e-3) << c.name;
  }
}

// The visible-character limit counts characters (an "é" is one), across pieces; truncation
// keeps the lines that fit and always the first.
TEST_F(GuiText, VisibleCharactersAndTruncation) {
  struct Case {
    const char *name, *text;
    int maxVisible, truncate;
    float boxH;
    int glyphs;
  } cases[] = {
      {"3 of six letters", "abcdef", 3, 0, 100, 3},
      {"0 draws nothing", "abcdef", 0, 0, 100, 0},
      {"-1 draws all", "abcdef", -1, 0, 100, 6},
      {"the space counts", "ab cd", 3, 0, 100, 2},
      {"across pieces", "ab cd", 4, 0, 100, 3},
      {"two-byte characters count once", "\xc3\xa9\xc3\xa9\xc3\xa9", 2, 0, 100, 2},
      {"line breaks do not count", "a\nb\nc", 2, 0, 100, 2},
      {"truncated to one line", "a\nb\nc", -1, 1, 23, 1},
      {"truncated to two lines", "a\nb\nc", -1, 1, 2 * 23 + 1, 2},
      {"the first line always draws", "a\nb", -1, 1, 1, 1},
      {"without truncation every line draws", "a\nb\nc", -1, 0, 23, 3},
  };
  for (const Case &c : cases) {
    TextStyle st = style(c.text);
    st.maxVisible = c.maxVisible;
    st.truncate = c.truncate;
    EXPECT_EQ(count_glyphs(draw_quads(st, {0, 0, 500, c.boxH})), c.glyphs) << c.name;
  }
  // Cut pieces are underlined only as far as they are drawn.
  TextStyle st = style("<u>abcd</u>");
  st.rich = 1;
  st.maxVisible = 2;
  std::vector<Quad> r = rects_of(draw_quads(st, {0, 0, 500, 100}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_FLOAT_EQ(r[0].w, std::trunc(2 * adv()));
}

// TextBounds of one line at LineHeight 1: the measured width and 1.15 S.
TEST_F(GuiText, BoundsOfOneLine) {
  TextStyle st = style("bounds", 26);
  Vector2 m = text_box(&st, {0, 0, 20, 5}, 0, 0);
  EXPECT_NEAR(m.x, mw("bounds", 26, 26), 1e-3);
  EXPECT_FLOAT_EQ(m.y, 1.15f * 26);
}

// text_width measures at most 1023 bytes, cut before a character that would be split.
TEST_F(GuiText, TextWidthMeasuresWholeCharacters) {
  Font f = mono(kS);
  std::string as(2000, 'a');
  EXPECT_NEAR(text_width(f, as.c_str(), 2000, kS), 1023 * adv(), 1e-2);
  EXPECT_NEAR(text_width(f, as.c_str(), 3, kS), 3 * adv(), 1e-3);
  EXPECT_EQ(text_width(f, as.c_str(), 0, kS), 0);
  // 1022 letters and an "é" (bytes 1023 and 1024): the measure stops before the "é".
  std::string cut(1022, 'a');
  cut += "\xc3\xa9";
  EXPECT_FLOAT_EQ(text_width(f, cut.c_str(), (int)cut.size(), kS), text_width(f, cut.c_str(), 1022, kS));
}

// Text from other players' worlds: tag soup, broken UTF-8, huge and odd numbers, long words.
// Whatever comes, the layout stays inside its tables and draws no more than the text holds
// (the sanitizer build watches the memory).
TEST_F(GuiText, AnyTextStaysInBounds) {
  const char *bits[] = {"<b>", "</b>", "<u>", "</u>", "<s>", "<br>", "<br/>", "<font color=\"#FF00", "<font size=\"",
                        "<font color=\"rgb(", "99999999999999999999", ",", "-7", "nan", "1e40", "\">", "</font>", "<",
                        ">", "\n", " ", "   ", "\xc3\xa9", "\xe2\x82\xac", "\xe2\x82", "\xff", "\x80", "abc",
                        "WWWWWWWWWWWWWWWWWWWW", "<i>", "<font color=\"#zz"};
  const int nbits = (int)(sizeof bits / sizeof bits[0]);
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % n;
  };
  for (int round = 0; round < 400; round++) {
    std::string text;
    int parts = 1 + (int)next(60);
    for (int i = 0; i < parts; i++) text += bits[next(nbits)];
    if (round % 50 == 0) text += std::string(3000, 'x'); // a word longer than one measure
    TextStyle st = style(text.c_str(), 4 + (float)next(40));
    st.rich = (int)next(4) != 0;
    st.wrapped = (int)next(2);
    st.scaled = next(5) == 0;
    st.truncate = (int)next(2);
    st.maxVisible = (int)next(30) - 5;
    st.strokeThickness = (float)next(4);
    st.xAlign = (int)next(4);
    st.yAlign = (int)next(4);
    st.lineHeight = (float)next(3);
    Rectangle box = {0, 0, (float)next(300), (float)next(120)};
    Vector2 m = text_box(&st, box, 0, 0);
    ASSERT_FALSE(std::isnan(m.x)) << round;
    ASSERT_LE(m.y, 64 * 1.15f * 2 * 100 + 1) << round;
    std::vector<Quad> q = draw_quads(st, box, next(3) == 0 ? 30.0f : 0.0f);
    // Glyphs: at most one a byte, each with its copies (outline 16, main, bold).
    ASSERT_LE(count_glyphs(q), (int)text.size() * 18) << round;
  }
}

// ---- Reading the style from an object ----

class GuiTextStyle : public GuiText, public ScratchGame {
protected:
  void SetUp() override {
    make("vek_gui_text_test_");
    ASSERT_EQ(present_start_engine(game.c_str(), false), 1);
  }
  void TearDown() override {
    engine_shutdown();
    remove();
  }
  static void set_str(Instance *inst, const char *prop, const char *text) {
    int slot = prop_slot(inst, prop_intern(prop));
    ASSERT_GE(slot, 0) << prop;
    prop_set_string(inst, slot, text);
  }
};

// Colours: channels clamp to 0..255 (1.2 draws 255, not 50) and NaN reads 0; the alpha is the
// object's opacity times the caller's.
TEST_F(GuiTextStyle, ColoursClampAndCarryOpacity) {
  Instance *label = present_make("TextLabel", "L");
  set_str(label, "Text", "hi");
  present_set_vec(label, "TextColor3", 1.2, NaN, -0.5);
  present_set_num(label, "TextTransparency", 0.25);
  TextStyle st;
  text_style(label, &st, 2, 0.8f, 0);
  EXPECT_STREQ(st.text, "hi");
  // 0.75 x 0.8 = 0.6: 0.6 x 255 + 0.5 = 153.5, truncated.
  EXPECT_EQ(st.colour, 255u | 0u << 8 | 0u << 16 | 153u << 24);
  EXPECT_EQ(st.strokeThickness, 0); // TextStrokeTransparency 1: no outline
  EXPECT_FLOAT_EQ(st.size, 28);     // TextSize 14 x scale 2
  EXPECT_EQ(st.maxVisible, -1);
  EXPECT_EQ(st.font, 3);
  EXPECT_EQ(st.xAlign, 2);
  EXPECT_EQ(st.yAlign, 1);

  struct Case {
    const char *name;
    double r, g, b, transparency;
    float opacity;
    uint32_t expect;
  } cases[] = {
      {"plain", 1, 0.5, 0, 0, 1, 255u | 128u << 8 | 0u << 16 | 255u << 24},
      {"over 1 clamps", 2, 1.2, 100, 0, 1, 0xFFFFFFFFu},
      {"negative clamps", -1, -0.001, NaN, 0, 1, 0xFF000000u},
      {"opacity above 1 stays 255", 0, 0, 0, -1, 1, 0xFF000000u},
      {"negative opacity: alpha 0", 0, 0, 0, 2, 1, 0},
      {"NaN transparency: alpha 0", 0, 0, 0, NaN, 1, 0},
  };
  for (const Case &c : cases) {
    present_set_vec(label, "TextColor3", c.r, c.g, c.b);
    present_set_num(label, "TextTransparency", c.transparency);
    text_style(label, &st, 1, c.opacity, 0);
    EXPECT_EQ(st.colour, c.expect) << c.name;
  }
  // Drawn: the clamped colour reaches the glyphs.
  present_set_vec(label, "TextColor3", 1.2, 0, 0);
  present_set_num(label, "TextTransparency", 0);
  text_style(label, &st, 1, 1, 0);
  std::vector<Quad> q = draw_quads(st, {0, 0, 200, 50});
  ASSERT_FALSE(q.empty());
  EXPECT_TRUE(same(q[0].c, {255, 0, 0, 255}));
}

TEST_F(GuiTextStyle, PlaceholderAndProperties) {
  Instance *box = present_make("TextBox", "B");
  set_str(box, "Text", "");
  set_str(box, "PlaceholderText", "type here");
  present_set_num(box, "TextTransparency", 0.5);
  present_set_num(box, "TextSize", NaN);
  present_set_num(box, "MaxVisibleGraphemes", 4);
  present_set_num(box, "TextTruncate", 1);
  present_set_num(box, "Font", 1e12);
  present_set_num(box, "LineHeight", 1.5);
  present_set_num(box, "RichText", 1);
  present_set_num(box, "TextWrapped", 1);
  TextStyle st;
  text_style(box, &st, 1, 1, 1);
  EXPECT_STREQ(st.text, "type here");
  // PlaceholderColor3 (178, 178, 178) at opacity 0.5: 128.
  EXPECT_EQ(st.colour, 178u | 178u << 8 | 178u << 16 | 128u << 24);
  EXPECT_EQ(st.size, 0); // NaN counts as 0
  EXPECT_EQ(st.maxVisible, 4);
  EXPECT_EQ(st.truncate, 1);
  EXPECT_EQ(st.font, std::numeric_limits<int>::max());
  EXPECT_FLOAT_EQ(st.lineHeight, 1.5f);
  EXPECT_EQ(st.rich, 1);
  EXPECT_EQ(st.wrapped, 1);
  EXPECT_EQ(st.scaled, 0);
  text_style(box, &st, 1, 1, 0);
  EXPECT_STREQ(st.text, "");
  EXPECT_EQ(st.colour, 0x80000000u); // TextColor3 black
  // Without a colour property the colour is white; without MaxVisibleGraphemes no limit.
  Instance *frame = present_make("Frame", "F");
  text_style(frame, &st, 1, 1, 0);
  EXPECT_EQ(st.colour, 0xFFFFFFFFu);
  EXPECT_EQ(st.maxVisible, -1);
  EXPECT_STREQ(st.text, "");
  EXPECT_EQ(text_box(&st, {0, 0, 100, 100}, 0, 0).y, 0);
}

// The outline: a Contextual UIStroke (the first enabled one) outlines the text; a Border one,
// or none, leaves the text's own stroke when TextStrokeTransparency is below 1.
TEST_F(GuiTextStyle, Outlines) {
  struct Case {
    const char *name;
    int strokes;         // UIStroke children: 0, 1 or 2 (the first disabled)
    int mode;            // ApplyStrokeMode of the one that counts
    double textStroke;   // TextStrokeTransparency
    float thickness;     // expected
    uint32_t colour;     // expected
  } cases[] = {
      // Thickness 2 x scale 2; Color (0, 0, 1) at (1 - 0.5) x opacity 0.5 x f 1: 0.25, so 64.
      {"contextual stroke", 1, 0, 1, 4, 0xFF0000u | 64u << 24},
      {"the disabled stroke is skipped", 2, 0, 1, 4, 0xFF0000u | 64u << 24},
      // TextSize 14 x 2 = 28: max(28 / 14, 1) = 2; TextStrokeColor3 (0, 1, 0) at 0.6 x 0.5: 0.3, so 77.
      {"border stroke: the text's own", 1, 1, 0.4, 2, 0x00FF00u | 77u << 24},
      {"no stroke: the text's own", 0, 0, 0.4, 2, 0x00FF00u | 77u << 24},
      {"nothing below 1", 0, 0, 1, 0, 0},
  };
  for (const Case &c : cases) {
    Instance *label = present_make("TextLabel", "L");
    present_set_vec(label, "TextStrokeColor3", 0, 1, 0);
    present_set_num(label, "TextStrokeTransparency", c.textStroke);
    if (c.strokes == 2) {
      Instance *off = present_make("UIStroke", "Off", label);
      present_set_num(off, "Enabled", 0);
      present_set_num(off, "Thickness", 9);
    }
    if (c.strokes > 0) {
      Instance *s = present_make("UIStroke", "S", label);
      present_set_num(s, "Thickness", 2);
      present_set_vec(s, "Color", 0, 0, 1);
      present_set_num(s, "Transparency", 0.5);
      present_set_num(s, "ApplyStrokeMode", c.mode);
    }
    TextStyle st;
    text_style(label, &st, 2, 0.5f, 0);
    EXPECT_FLOAT_EQ(st.strokeThickness, c.thickness) << c.name;
    EXPECT_EQ(st.strokeColour, c.colour) << c.name;
  }
}

} // namespace
