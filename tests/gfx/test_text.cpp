// test_text.cpp - Fonts and text metrics: the default font, loading TTF files, measuring and
// the quads text drawing emits. Expected sizes are computed from the font's own glyph advances
// with the measuring rule, not taken from a run.
#include "gfx_test.h"
#include "raylib.h"
#include "rlgl.h"

#include <gtest/gtest.h>

namespace {

const char *kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

class Text : public ::testing::Test {
protected:
    void SetUp() override {
        gfx_set_backend(GFX_BACKEND_CAPTURE);
        InitWindow(320, 200, "text");
        ASSERT_TRUE(IsWindowReady());
    }
    void TearDown() override { CloseWindow(); }
};

float advance(Font f, int cp) { return (float)GetGlyphInfo(f, cp).advanceX; }

TEST_F(Text, DefaultFontIsReadyWithTheWindow) {
    Font f = GetFontDefault();
    ASSERT_TRUE(IsFontValid(f));
    EXPECT_EQ(f.glyphs[GetGlyphIndex(f, 'A')].value, 'A');
    EXPECT_EQ(f.glyphs[GetGlyphIndex(f, 0x00e9)].value, 0x00e9);     // Latin-1 is included
    EXPECT_EQ(f.glyphs[GetGlyphIndex(f, 0x4e2d)].value, '?');        // missing: the '?' glyph
    UnloadFont(f);  // a copy of the default font: nothing is freed
    EXPECT_TRUE(IsFontValid(GetFontDefault()));
}

// Width = sum of advances x (size / base size) + (characters - 1) x spacing.
TEST_F(Text, MeasureFollowsAdvancesSpacingAndLines) {
    Font f = LoadFontEx(kMono, 20, nullptr, 0);
    ASSERT_TRUE(IsFontValid(f));
    ASSERT_EQ(f.baseSize, 20);
    float a = advance(f, 'a');
    ASSERT_GT(a, 0);
    EXPECT_EQ(advance(f, 'W'), a);  // monospace
    Vector2 s = MeasureTextEx(f, "abc", 20, 2);
    EXPECT_FLOAT_EQ(s.x, 3 * a + 2 * 2);
    EXPECT_FLOAT_EQ(s.y, 20);
    Vector2 big = MeasureTextEx(f, "abc", 40, 0);
    EXPECT_FLOAT_EQ(big.x, 3 * a * 2);
    // Two lines: the longer line's width; height 40 + (40 + line spacing 2).
    Vector2 two = MeasureTextEx(f, "abcd\nab", 40, 1);
    EXPECT_FLOAT_EQ(two.x, 4 * a * 2 + 3);
    EXPECT_FLOAT_EQ(two.y, 40 + 40 + 2);
    EXPECT_FLOAT_EQ(MeasureTextEx(f, "", 20, 2).x, 0);
    // A two-byte character counts once.
    EXPECT_FLOAT_EQ(MeasureTextEx(f, "\xc3\xa9", 20, 5).x, advance(f, '?'));
    UnloadFont(f);
}

TEST_F(Text, MeasureTextUsesTheDefaultFontWithTenthSpacing) {
    Font f = GetFontDefault();
    // Size 30: spacing 3, scale 30 / base size.
    float scale = 30.0f / f.baseSize;
    float expect = (advance(f, 'H') + advance(f, 'i')) * scale + 3;
    EXPECT_EQ(MeasureText("Hi", 30), (int)expect);
    // Sizes below 10 are measured as 10.
    EXPECT_EQ(MeasureText("Hi", 4), MeasureText("Hi", 10));
}

TEST_F(Text, MissingFontFileGivesTheDefaultFont) {
    Font f = LoadFontEx("/nonexistent/font.ttf", 36, nullptr, 0);
    EXPECT_EQ(f.texture.id, GetFontDefault().texture.id);
    const unsigned char junk[64] = {1, 2, 3};
    Font bad = LoadFontFromMemory(".ttf", junk, sizeof junk, 20, nullptr, 0);
    EXPECT_EQ(bad.texture.id, 0u);
    EXPECT_FALSE(IsFontValid(bad));
}

TEST_F(Text, DrawingEmitsOneQuadPerVisibleGlyph) {
    Font f = LoadFontEx(kMono, 20, nullptr, 0);
    gfx_capture_begin(true);
    DrawTextEx(f, "a b\nc", {10, 20}, 20, 1, BLACK);
    rlDrawRenderBatchActive();
    gfx_capture_end();
    const auto &d = gfx_capture().draws;
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].textureId, f.texture.id);
    EXPECT_EQ(d[0].vertexCount, 3 * 4);  // a, b and c; the space and the newline draw nothing
    // 'c' starts a new line at x 10, one line (20 + 2) lower; its quad includes the padding.
    GlyphInfo c = GetGlyphInfo(f, 'c');
    EXPECT_FLOAT_EQ(d[0].positions[8].x, 10 + c.offsetX - f.glyphPadding);
    EXPECT_FLOAT_EQ(d[0].positions[8].y, 20 + 22 + c.offsetY - f.glyphPadding);
    UnloadFont(f);
}

TEST_F(Text, Utf8Helpers) {
    int n = 0;
    EXPECT_EQ(GetCodepointNext("\xe2\x82\xac", &n), 0x20ac);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(GetCodepointNext("\xe2\x28", &n), '?');  // broken sequence
    EXPECT_EQ(n, 1);
    EXPECT_STREQ(CodepointToUTF8(0x20ac, &n), "\xe2\x82\xac");
    EXPECT_STREQ(TextFormat("%d-%s", 7, "x"), "7-x");
}

}  // namespace
