// rtext.cpp - Fonts (TrueType and OpenType through stb_truetype, packed into one atlas with
// stb_rect_pack), text measuring and drawing with raylib's metrics, and UTF-8 helpers.
//
// The default font is DejaVu Sans from the system's font folder, rasterised at 20 pixels with
// the printable ASCII and Latin-1 characters; DrawText and MeasureText use it with a spacing of
// size / 10 like raylib's built-in font. When the file is missing the default font has no
// texture and text is not drawn (measures are 0).
#include "raylib.h"
#include "rlgl.h"
#include "gfx_internal.h"

#include <stb/stb_rect_pack.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kGlyphPadding = 4;
constexpr int kDefaultFontSize = 20;
constexpr int kDrawTextBaseSize = 10;   // DrawText's spacing unit: spacing = size / 10
const char *kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

Font defaultFont = {};
int textLineSpacing = 2;
bool unloadingDefault = false;

// Rasterises each codepoint; the caller owns the glyph images.
std::vector<GlyphInfo> load_glyphs(const unsigned char *data, int dataSize, int fontSize, const int *codepoints, int count) {
    std::vector<GlyphInfo> glyphs;
    stbtt_fontinfo info;
    int offset = stbtt_GetFontOffsetForIndex(data, 0);
    if (dataSize < 12 || offset < 0 || !stbtt_InitFont(&info, data, offset)) {
        TraceLog(LOG_WARNING, "FONT: the font data cannot be read");
        return glyphs;
    }
    float scale = stbtt_ScaleForPixelHeight(&info, (float)fontSize);
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
    glyphs.reserve((size_t)count);
    for (int i = 0; i < count; i++) {
        GlyphInfo g = {};
        g.value = codepoints[i];
        int w = 0, h = 0, advance = 0, lsb = 0;
        unsigned char *bitmap = nullptr;
        if (g.value != ' ') bitmap = stbtt_GetCodepointBitmap(&info, scale, scale, g.value, &w, &h, &g.offsetX, &g.offsetY);
        stbtt_GetCodepointHMetrics(&info, g.value, &advance, &lsb);
        g.advanceX = (int)((float)advance * scale);
        g.offsetY += (int)((float)ascent * scale);
        if (bitmap && w > 0 && h > 0) {
            unsigned char *pixels = (unsigned char *)malloc((size_t)w * h);
            std::memcpy(pixels, bitmap, (size_t)w * h);
            g.image = {pixels, w, h, 1, PIXELFORMAT_UNCOMPRESSED_GRAYSCALE};
        } else {
            // Blank glyphs (the space among them) get an empty image of their advance.
            int bw = g.advanceX > 0 ? g.advanceX : 1;
            g.image = {calloc((size_t)bw * fontSize, 1), bw, fontSize, 1, PIXELFORMAT_UNCOMPRESSED_GRAYSCALE};
            g.offsetX = 0;
            g.offsetY = 0;
        }
        if (bitmap) stbtt_FreeBitmap(bitmap, nullptr);
        glyphs.push_back(g);
    }
    return glyphs;
}

// Packs the glyph images into one grey+alpha atlas (white, coverage in alpha) and sets each
// glyph's rectangle in it (padding excluded). Returns an empty image when they do not fit.
Image pack_atlas(const std::vector<GlyphInfo> &glyphs, std::vector<Rectangle> &recs) {
    long long area = 0;
    for (const GlyphInfo &g : glyphs) area += (long long)(g.image.width + 2 * kGlyphPadding) * (g.image.height + 2 * kGlyphPadding);
    int side = 64;
    while ((long long)side * side < area * 13 / 10 && side < 8192) side *= 2;
    std::vector<stbrp_rect> rects(glyphs.size());
    for (size_t i = 0; i < glyphs.size(); i++) {
        rects[i].id = (int)i;
        rects[i].w = glyphs[i].image.width + 2 * kGlyphPadding;
        rects[i].h = glyphs[i].image.height + 2 * kGlyphPadding;
    }
    for (;; side *= 2) {
        if (side > 8192) {
            TraceLog(LOG_WARNING, "FONT: glyphs do not fit an atlas of 8192 x 8192");
            return Image{nullptr, 0, 0, 0, 0};
        }
        std::vector<stbrp_node> nodes((size_t)side);
        stbrp_context ctx;
        stbrp_init_target(&ctx, side, side, nodes.data(), side);
        if (stbrp_pack_rects(&ctx, rects.data(), (int)rects.size())) break;
    }
    int height = side;
    int used = 0;
    for (const stbrp_rect &r : rects) used = std::max(used, r.y + r.h);
    while (height / 2 >= used && height > 1) height /= 2;
    unsigned char *pixels = (unsigned char *)calloc((size_t)side * height * 2, 1);
    for (size_t i = 0; i < (size_t)side * height; i++) pixels[i * 2] = 255;
    recs.resize(glyphs.size());
    for (const stbrp_rect &r : rects) {
        const Image &im = glyphs[(size_t)r.id].image;
        int x0 = r.x + kGlyphPadding, y0 = r.y + kGlyphPadding;
        for (int y = 0; y < im.height; y++)
            for (int x = 0; x < im.width; x++)
                pixels[((size_t)(y0 + y) * side + x0 + x) * 2 + 1] = ((const unsigned char *)im.data)[(size_t)y * im.width + x];
        recs[(size_t)r.id] = {(float)x0, (float)y0, (float)im.width, (float)im.height};
    }
    return Image{pixels, side, height, 1, PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA};
}

Font build_font(const unsigned char *data, int dataSize, int fontSize, const int *codepoints, int count) {
    Font font = {};
    if (!data || dataSize <= 0 || fontSize <= 0) return font;
    std::vector<int> defaults;
    if (!codepoints || count <= 0) {
        for (int c = 32; c < 127; c++) defaults.push_back(c);
        codepoints = defaults.data();
        count = (int)defaults.size();
    }
    std::vector<GlyphInfo> glyphs = load_glyphs(data, dataSize, fontSize, codepoints, count);
    if (glyphs.empty()) return font;
    std::vector<Rectangle> recs;
    Image atlas = pack_atlas(glyphs, recs);
    if (!atlas.data) {
        for (GlyphInfo &g : glyphs) UnloadImage(g.image);
        return font;
    }
    font.baseSize = fontSize;
    font.glyphCount = (int)glyphs.size();
    font.glyphPadding = kGlyphPadding;
    font.texture = LoadTextureFromImage(atlas);
    UnloadImage(atlas);
    font.glyphs = (GlyphInfo *)malloc(glyphs.size() * sizeof(GlyphInfo));
    font.recs = (Rectangle *)malloc(recs.size() * sizeof(Rectangle));
    std::memcpy(font.glyphs, glyphs.data(), glyphs.size() * sizeof(GlyphInfo));
    std::memcpy(font.recs, recs.data(), recs.size() * sizeof(Rectangle));
    return font;
}

}  // namespace

void gfx_font_default_load(void) {
    std::vector<int> cps;
    for (int c = 32; c < 127; c++) cps.push_back(c);
    for (int c = 160; c < 256; c++) cps.push_back(c);
    int size = 0;
    unsigned char *data = LoadFileData(kDefaultFontPath, &size);
    if (!data) {
        TraceLog(LOG_WARNING, "FONT: default font file %s is missing (install fonts-dejavu-core)", kDefaultFontPath);
        defaultFont = Font{};
        return;
    }
    defaultFont = build_font(data, size, kDefaultFontSize, cps.data(), (int)cps.size());
    UnloadFileData(data);
    if (defaultFont.texture.id) SetTextureFilter(defaultFont.texture, TEXTURE_FILTER_BILINEAR);
}

void gfx_font_default_unload(void) {
    unloadingDefault = true;
    UnloadFont(defaultFont);
    unloadingDefault = false;
    defaultFont = Font{};
}

Font GetFontDefault(void) { return defaultFont; }

// A TrueType/OpenType font at fontSize pixels with the given codepoints (null: ASCII 32..126).
// A file that cannot be read gives the default font, as raylib does.
Font LoadFontEx(const char *fileName, int fontSize, int *codepoints, int codepointCount) {
    int size = 0;
    unsigned char *data = LoadFileData(fileName, &size);
    if (!data) return GetFontDefault();
    Font font = LoadFontFromMemory(GetFileExtension(fileName), data, size, fontSize, codepoints, codepointCount);
    UnloadFileData(data);
    if (font.texture.id == 0) {
        TraceLog(LOG_WARNING, "FONT: [%s] failed to load font, using the default font", fileName);
        return GetFontDefault();
    }
    return font;
}

Font LoadFont(const char *fileName) { return LoadFontEx(fileName, 32, nullptr, 0); }

// Font from TTF/OTF data in memory; a font with texture id 0 when the data is not a font.
Font LoadFontFromMemory(const char *fileType, const unsigned char *fileData, int dataSize, int fontSize, int *codepoints,
                        int codepointCount) {
    if (!fileType || !IsFileExtension(TextFormat("x%s", fileType), ".ttf;.otf")) {
        TraceLog(LOG_WARNING, "FONT: data format not supported");
        return Font{};
    }
    return build_font(fileData, dataSize, fontSize, codepoints, codepointCount);
}

bool IsFontValid(Font font) {
    return font.baseSize > 0 && font.glyphCount > 0 && font.recs && font.glyphs && font.texture.id > 0;
}

// Frees a loaded font. Copies of the default font are left alone: it is freed with the window.
void UnloadFont(Font font) {
    if (font.glyphs != nullptr && font.glyphs == defaultFont.glyphs && !unloadingDefault) return;
    for (int i = 0; i < font.glyphCount && font.glyphs; i++) UnloadImage(font.glyphs[i].image);
    rlUnloadTexture(font.texture.id);
    free(font.glyphs);
    free(font.recs);
}

//----------------------------------------------------------------------------------------------
// Glyph look-up

// Index of the codepoint's glyph, or of '?' when the font lacks it (0 when it lacks both).
int GetGlyphIndex(Font font, int codepoint) {
    // Fonts made from the default character set hold the printable ASCII characters in order from
    // index 0, so most text finds its glyph at once; any other font is searched.
    int at = codepoint - 32;
    if (at >= 0 && at < font.glyphCount && font.glyphs[at].value == codepoint) return at;
    int fallback = 0;
    for (int i = 0; i < font.glyphCount; i++) {
        if (font.glyphs[i].value == codepoint) return i;
        if (font.glyphs[i].value == '?') fallback = i;
    }
    return fallback;
}

GlyphInfo GetGlyphInfo(Font font, int codepoint) {
    if (font.glyphCount <= 0) return GlyphInfo{};
    return font.glyphs[GetGlyphIndex(font, codepoint)];
}

Rectangle GetGlyphAtlasRec(Font font, int codepoint) {
    if (font.glyphCount <= 0) return Rectangle{0, 0, 0, 0};
    return font.recs[GetGlyphIndex(font, codepoint)];
}

//----------------------------------------------------------------------------------------------
// UTF-8

// The codepoint at text and its byte length; an invalid sequence gives '?' and length 1.
int GetCodepointNext(const char *text, int *codepointSize) {
    const unsigned char *p = (const unsigned char *)text;
    int cp = '?';
    *codepointSize = 1;
    if (!p || p[0] == 0) { *codepointSize = 0; return 0; }
    if (p[0] < 0x80) { cp = p[0]; }
    else if ((p[0] & 0xe0) == 0xc0 && (p[1] & 0xc0) == 0x80) {
        cp = ((p[0] & 0x1f) << 6) | (p[1] & 0x3f);
        *codepointSize = 2;
    } else if ((p[0] & 0xf0) == 0xe0 && (p[1] & 0xc0) == 0x80 && (p[2] & 0xc0) == 0x80) {
        cp = ((p[0] & 0x0f) << 12) | ((p[1] & 0x3f) << 6) | (p[2] & 0x3f);
        *codepointSize = 3;
    } else if ((p[0] & 0xf8) == 0xf0 && (p[1] & 0xc0) == 0x80 && (p[2] & 0xc0) == 0x80 && (p[3] & 0xc0) == 0x80) {
        cp = ((p[0] & 0x07) << 18) | ((p[1] & 0x3f) << 12) | ((p[2] & 0x3f) << 6) | (p[3] & 0x3f);
        *codepointSize = 4;
    }
    return cp;
}

int GetCodepoint(const char *text, int *codepointSize) { return GetCodepointNext(text, codepointSize); }

// UTF-8 bytes of a codepoint in a static buffer (overwritten by the next call).
const char *CodepointToUTF8(int codepoint, int *utf8Size) {
    static char buf[6];
    int n = 0;
    if (codepoint < 0) codepoint = '?';
    if (codepoint <= 0x7f) { buf[0] = (char)codepoint; n = 1; }
    else if (codepoint <= 0x7ff) { buf[0] = (char)(0xc0 | (codepoint >> 6)); buf[1] = (char)(0x80 | (codepoint & 0x3f)); n = 2; }
    else if (codepoint <= 0xffff) {
        buf[0] = (char)(0xe0 | (codepoint >> 12)); buf[1] = (char)(0x80 | ((codepoint >> 6) & 0x3f));
        buf[2] = (char)(0x80 | (codepoint & 0x3f)); n = 3;
    } else if (codepoint <= 0x10ffff) {
        buf[0] = (char)(0xf0 | (codepoint >> 18)); buf[1] = (char)(0x80 | ((codepoint >> 12) & 0x3f));
        buf[2] = (char)(0x80 | ((codepoint >> 6) & 0x3f)); buf[3] = (char)(0x80 | (codepoint & 0x3f)); n = 4;
    } else { buf[0] = '?'; n = 1; }
    buf[n] = '\0';
    if (utf8Size) *utf8Size = n;
    return buf;
}

// printf into one of four rotating static buffers of 1024 bytes (longer results are cut).
const char *TextFormat(const char *text, ...) {
    static char buffers[4][1024];
    static int index = 0;
    char *b = buffers[index];
    index = (index + 1) % 4;
    va_list args;
    va_start(args, text);
    vsnprintf(b, sizeof buffers[0], text, args);
    va_end(args);
    return b;
}

//----------------------------------------------------------------------------------------------
// Measuring and drawing

void SetTextLineSpacing(int spacing) { textLineSpacing = spacing; }

// Width: the widest line's advances scaled to fontSize plus spacing between its characters;
// height: fontSize per line plus the line spacing between lines.
Vector2 MeasureTextEx(Font font, const char *text, float fontSize, float spacing) {
    Vector2 size = {0, 0};
    if (font.texture.id == 0 || font.glyphCount <= 0 || !text || text[0] == '\0') return size;
    int len = (int)strlen(text);
    int tempByteCounter = 0, byteCounter = 0;
    float textWidth = 0, tempTextWidth = 0, textHeight = fontSize;
    float scale = fontSize / (float)font.baseSize;
    for (int i = 0; i < len;) {
        byteCounter++;
        int n = 0;
        int letter = GetCodepointNext(&text[i], &n);
        int index = GetGlyphIndex(font, letter);
        i += n > 0 ? n : 1;
        if (letter != '\n') {
            if (font.glyphs[index].advanceX > 0) textWidth += (float)font.glyphs[index].advanceX;
            else textWidth += font.recs[index].width + (float)font.glyphs[index].offsetX;
        } else {
            if (tempTextWidth < textWidth) tempTextWidth = textWidth;
            byteCounter = 0;
            textWidth = 0;
            textHeight += fontSize + (float)textLineSpacing;
        }
        if (tempByteCounter < byteCounter) tempByteCounter = byteCounter;
    }
    if (tempTextWidth < textWidth) tempTextWidth = textWidth;
    size.x = tempTextWidth * scale + (float)(tempByteCounter - 1) * spacing;
    size.y = textHeight;
    return size;
}

int MeasureText(const char *text, int fontSize) {
    if (fontSize < kDrawTextBaseSize) fontSize = kDrawTextBaseSize;
    int spacing = fontSize / kDrawTextBaseSize;
    return (int)MeasureTextEx(GetFontDefault(), text, (float)fontSize, (float)spacing).x;
}

void DrawTextCodepoint(Font font, int codepoint, Vector2 position, float fontSize, Color tint) {
    if (font.glyphCount <= 0) return;
    int index = GetGlyphIndex(font, codepoint);
    float scale = fontSize / (float)font.baseSize;
    float pad = (float)font.glyphPadding;
    const Rectangle &r = font.recs[index];
    Rectangle dst = {position.x + font.glyphs[index].offsetX * scale - pad * scale,
                     position.y + font.glyphs[index].offsetY * scale - pad * scale,
                     (r.width + 2 * pad) * scale, (r.height + 2 * pad) * scale};
    Rectangle src = {r.x - pad, r.y - pad, r.width + 2 * pad, r.height + 2 * pad};
    DrawTexturePro(font.texture, src, dst, {0, 0}, 0, tint);
}

// Draws text from its top-left corner; '\n' starts a new line fontSize + line spacing lower.
void DrawTextEx(Font font, const char *text, Vector2 position, float fontSize, float spacing, Color tint) {
    if (font.texture.id == 0) font = GetFontDefault();
    if (!text || font.glyphCount <= 0) return;
    int len = (int)strlen(text);
    float x = 0, y = 0;
    float scale = fontSize / (float)font.baseSize;
    for (int i = 0; i < len;) {
        int n = 0;
        int cp = GetCodepointNext(&text[i], &n);
        int index = GetGlyphIndex(font, cp);
        i += n > 0 ? n : 1;
        if (cp == '\n') {
            y += fontSize + (float)textLineSpacing;
            x = 0;
            continue;
        }
        if (cp != ' ' && cp != '\t') DrawTextCodepoint(font, cp, {position.x + x, position.y + y}, fontSize, tint);
        if (font.glyphs[index].advanceX == 0) x += font.recs[index].width * scale + spacing;
        else x += (float)font.glyphs[index].advanceX * scale + spacing;
    }
}

void DrawText(const char *text, int posX, int posY, int fontSize, Color color) {
    Font font = GetFontDefault();
    if (font.texture.id == 0) return;
    if (fontSize < kDrawTextBaseSize) fontSize = kDrawTextBaseSize;
    int spacing = fontSize / kDrawTextBaseSize;
    DrawTextEx(font, text, {(float)posX, (float)posY}, (float)fontSize, (float)spacing, color);
}

void DrawTextPro(Font font, const char *text, Vector2 position, Vector2 origin, float rotation, float fontSize, float spacing,
                 Color tint) {
    rlPushMatrix();
    rlTranslatef(position.x, position.y, 0);
    rlRotatef(rotation, 0, 0, 1);
    rlTranslatef(-origin.x, -origin.y, 0);
    DrawTextEx(font, text, {0, 0}, fontSize, spacing, tint);
    rlPopMatrix();
}

void DrawFPS(int posX, int posY) {
    int fps = GetFPS();
    Color c = fps < 15 ? RED : fps < 30 ? ORANGE : LIME;
    DrawText(TextFormat("%2i FPS", fps), posX, posY, 20, c);
}
