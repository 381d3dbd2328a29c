// gui_draw.cpp - Drawing the laid-out GUI: the drawing order, the box shader (rounded boxes with
// an outer stroke, images and gradients in one fragment program), one node's box, image,
// viewport picture, text, caret and scroll bar, and the point-in-node test that picking shares.
#include "gui.h"

#include "api_interface.h"
#include "assets.h"
#include "frontend.h"
#include "hud.h"
#include "instance.h"
#include "props.h"
#include "rlgl.h"
#include "values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The box shader: the signed distance to a rounded box gives one pixel of anti-aliasing at the
// edge and the outer stroke band; the image and the gradient multiply the fill. It runs behind
// the layer's default vertex shader, whose texture coordinate runs 0..1 across the quad.
// Uniforms are declared one a line (the capture backend finds them by their declarations).
const char *const kBoxFs = R"(#version 330
in vec2 fragTexCoord;
in vec4 fragColor;
out vec4 finalColor;
uniform sampler2D texture0;
uniform vec2 boxSize;
uniform vec2 quadSize;
uniform float radius;
uniform vec4 fillColor;
uniform float strokeWidth;
uniform vec4 strokeColor;
uniform int useTex;
uniform vec4 uvRect;
uniform vec4 imgBox;
uniform vec2 tiles;
uniform int useGrad;
uniform int nCol;
uniform float cT[8];
uniform vec3 cV[8];
uniform int nTr;
uniform float tT[8];
uniform float tV[8];
uniform float gRot;
uniform vec2 gOff;

// A key curve at t: the first value before the first key, the last past the last key, and
// between two keys their linear mix.
vec3 colour_curve(float t) {
    if (t <= cT[0]) return cV[0];
    for (int i = 1; i < 8 && i < nCol; i++)
        if (t <= cT[i]) return mix(cV[i - 1], cV[i], (t - cT[i - 1]) / max(cT[i] - cT[i - 1], 0.00001));
    return cV[nCol - 1];
}

float transparency_curve(float t) {
    if (t <= tT[0]) return tV[0];
    for (int i = 1; i < 8 && i < nTr; i++)
        if (t <= tT[i]) return mix(tV[i - 1], tV[i], (t - tT[i - 1]) / max(tT[i] - tT[i - 1], 0.00001));
    return tV[nTr - 1];
}

void main() {
    vec2 p = (fragTexCoord - 0.5) * quadSize;
    float r = min(radius, min(boxSize.x, boxSize.y) * 0.5);
    vec2 q = abs(p) - boxSize * 0.5 + r;
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
    float cov = clamp(0.5 - d, 0.0, 1.0);
    vec4 base = fillColor;
    vec2 uv = p / max(boxSize, vec2(1.0)) + 0.5;
    if (useGrad == 1) {
        float a = radians(gRot);
        float t = clamp(dot(uv - 0.5 - gOff, vec2(cos(a), sin(a))) + 0.5, 0.0, 1.0);
        base.rgb *= colour_curve(t);
        base.a *= 1.0 - transparency_curve(t);
    }
    if (useTex == 1) {
        vec2 iuv = (uv - imgBox.xy) / max(imgBox.zw - imgBox.xy, vec2(0.00001));
        if (iuv.x < 0.0 || iuv.x > 1.0 || iuv.y < 0.0 || iuv.y > 1.0) discard;
        if (tiles.x > 0.0) iuv = fract(iuv * tiles);
        base *= texture(texture0, mix(uvRect.xy, uvRect.zw, iuv));
    }
    vec4 col = vec4(base.rgb * base.a * cov, base.a * cov);
    if (strokeWidth > 0.0) {
        float outer = clamp(0.5 - (d - strokeWidth), 0.0, 1.0);
        float sa = strokeColor.a * clamp(outer - cov, 0.0, 1.0);
        col += vec4(strokeColor.rgb * sa, sa) * (1.0 - col.a);
    }
    if (col.a <= 0.001) discard;
    finalColor = vec4(col.rgb / col.a, col.a);
}
)";

enum {
  U_BOX_SIZE, U_QUAD_SIZE, U_RADIUS, U_FILL, U_STROKE_WIDTH, U_STROKE_COLOUR, U_USE_TEX, U_UV_RECT,
  U_IMG_BOX, U_TILES, U_USE_GRAD, U_NCOL, U_CT, U_CV, U_NTR, U_TT, U_TV, U_GROT, U_GOFF, U_COUNT
};
constexpr const char *kBoxUniforms[U_COUNT] = {
    "boxSize", "quadSize", "radius", "fillColor", "strokeWidth", "strokeColor", "useTex",
    "uvRect", "imgBox", "tiles", "useGrad", "nCol", "cT", "cV", "nTr", "tT", "tV", "gRot", "gOff"};

// The box shader and what stands in for a box without an image; they live as long as the
// window (gui_release_shader lets go of them).
Shader sh;
int loc[U_COUNT];
Texture2D white;

// The selection colour of the focused TextBox's edit widget.
constexpr Color kSelection = {90, 150, 230, 110};

Color rgba(uint32_t c) {
  return Color{static_cast<unsigned char>(c & 255), static_cast<unsigned char>((c >> 8) & 255),
               static_cast<unsigned char>((c >> 16) & 255), static_cast<unsigned char>(c >> 24)};
}

// A 0..1 colour component as a byte: × 255 + 0.5, truncated, held to 0..255 (a component above
// 1 draws full, not its low 8 bits); NaN gives 0.
uint32_t channel(double v) {
  double x = v * 255.0 + 0.5;
  if (!(x > 0)) return 0;
  return x >= 255 ? 255u : static_cast<uint32_t>(x);
}

// An opacity as an alpha byte: 0 when negative (or NaN), at most 255.
uint32_t alpha_of(double opacity) {
  if (!(opacity > 0)) return 0;
  return static_cast<uint32_t>(std::min(opacity, 1.0) * 255.0 + 0.5);
}

// Multiplies a colour's red, green and blue bytes by f (truncated, held to 0..255); alpha stays.
uint32_t tint(uint32_t c, double fr, double fg, double fb) {
  const double f[3] = {fr, fg, fb};
  uint32_t out = c & 0xFF000000u;
  for (int i = 0; i < 3; i++) {
    double x = static_cast<double>((c >> (8 * i)) & 255) * f[i];
    uint32_t b = !(x > 0) ? 0 : x >= 255 ? 255 : static_cast<uint32_t>(x);
    out |= b << (8 * i);
  }
  return out;
}

// What drawing needs to know of an object's class, looked up once per class: the class test
// walks the class table by name, too slow to run for every node of every frame.
enum { K_BUTTON = 1, K_TEXT_BOX = 2, K_IMAGE_BUTTON = 4, K_SCROLLING = 8, K_VIEWPORT = 16 };
int kind_of(const Instance *o) {
  static const char *names[64];
  static int kinds[64], count;
  for (int i = 0; i < count; i++)
    if (names[i] == o->class_name) return kinds[i]; // class names are the registry's own texts
  const int k = (inst_isa(o, "GuiButton") ? K_BUTTON : 0) | (inst_isa(o, "TextBox") ? K_TEXT_BOX : 0) |
                (inst_isa(o, "ImageButton") ? K_IMAGE_BUTTON : 0) |
                (inst_isa(o, "ScrollingFrame") ? K_SCROLLING : 0) | (inst_isa(o, "ViewportFrame") ? K_VIEWPORT : 0);
  if (count < 64) names[count] = o->class_name, kinds[count++] = k;
  return k;
}

// Property ids, interned once.
struct Ids {
  int text, image, bg, bgTransparency, border, borderColour, cornerRadius, thickness, colour,
      transparency, strokeMode, autoButton, pressedImage, hoverImage, imageColour,
      imageTransparency, scaleType, rectOffset, rectSize, tileSize, paddingLeft, paddingRight,
      paddingTop, paddingBottom, textBounds, textFits, barThickness, windowSize, canvasPosition,
      barColour, barTransparency, rotation, offset;
};
const Ids &ids() {
  static const Ids k = {
      prop_intern("Text"), prop_intern("Image"), prop_intern("BackgroundColor3"),
      prop_intern("BackgroundTransparency"), prop_intern("BorderSizePixel"),
      prop_intern("BorderColor3"), prop_intern("CornerRadius"), prop_intern("Thickness"),
      prop_intern("Color"), prop_intern("Transparency"), prop_intern("ApplyStrokeMode"),
      prop_intern("AutoButtonColor"), prop_intern("PressedImage"), prop_intern("HoverImage"),
      prop_intern("ImageColor3"), prop_intern("ImageTransparency"), prop_intern("ScaleType"),
      prop_intern("ImageRectOffset"), prop_intern("ImageRectSize"), prop_intern("TileSize"),
      prop_intern("PaddingLeft"), prop_intern("PaddingRight"), prop_intern("PaddingTop"),
      prop_intern("PaddingBottom"), prop_intern("TextBounds"), prop_intern("TextFits"),
      prop_intern("ScrollBarThickness"), prop_intern("AbsoluteWindowSize"),
      prop_intern("CanvasPosition"), prop_intern("ScrollBarImageColor3"),
      prop_intern("ScrollBarImageTransparency"), prop_intern("Rotation"), prop_intern("Offset")};
  return k;
}

// A property's two numbers (a UDim's scale and offset, a Vector2's X and Y); zeros when absent.
void pair(const Instance *object, int id, double *a, double *b) {
  const PropSlot *s = prop_get(object, id);
  *a = s ? s->v[0] : 0;
  *b = s ? s->v[1] : 0;
}

// A UDim property as pixels along an extent at a scale.
float udim(const Instance *object, int id, float extent, float scale) {
  double a, b;
  pair(object, id, &a, &b);
  return static_cast<float>(extent * a + b * scale);
}

// The scissor in force, so that a run of nodes under one clip (most nodes share their
// container's) sets it once: every scissor change flushes the batch. keep is set while gui_draw
// walks its list; a lone draw_node ends its own scissor.
struct Scissor {
  int on, keep;
  int r[4];
};
Scissor scissor;

void end_clip() {
  if (scissor.on) EndScissorMode();
  scissor.on = 0;
}

// The scissor of a node's clip rect in window pixels: clip coordinates are interface units,
// so under the studio's interface scaling they are scaled here (the scissor ignores the
// drawing matrix). Numbers from a world may be huge or NaN: each is held to ±2^24 pixels, so
// that the layer's sums of them cannot overflow.
void begin_clip(Rectangle clip) {
  const double f = g_ui_scaling ? g_ui_scale : 1.0;
  auto px = [](double v) { return std::clamp(num_to_int(v), -(1 << 24), 1 << 24); };
  const int r[4] = {px(std::floor(px(clip.x) * f)), px(std::floor(px(clip.y) * f)),
                    px(std::ceil(std::ceil(static_cast<double>(clip.width)) * f)),
                    px(std::ceil(std::ceil(static_cast<double>(clip.height)) * f))};
  if (scissor.on && std::memcmp(r, scissor.r, sizeof r) == 0) return;
  BeginScissorMode(r[0], r[1], r[2], r[3]);
  scissor.on = 1;
  std::memcpy(scissor.r, r, sizeof r);
}

// The image step's source, box and tiles for a ScaleType, from the texture's size.
void image_fit(const Instance *o, const Texture2D *tex, Rectangle r, float s, float uv[4], float box[4],
               float tiles[2]) {
  const Ids &k = ids();
  const float tw = static_cast<float>(tex->width), th = static_cast<float>(tex->height);
  double ox, oy, rw, rh;
  pair(o, k.rectOffset, &ox, &oy);
  pair(o, k.rectSize, &rw, &rh);
  float srcW = tw, srcH = th;
  uv[0] = 0, uv[1] = 0, uv[2] = 1, uv[3] = 1;
  if (rw > 0 && rh > 0 && tw > 0 && th > 0) {
    uv[0] = static_cast<float>(ox / tw), uv[1] = static_cast<float>(oy / th);
    uv[2] = static_cast<float>((ox + rw) / tw), uv[3] = static_cast<float>((oy + rh) / th);
    srcW = static_cast<float>(rw), srcH = static_cast<float>(rh);
  }
  box[0] = 0, box[1] = 0, box[2] = 1, box[3] = 1;
  tiles[0] = 0, tiles[1] = 0;
  const int type = num_to_int(P_num(o, k.scaleType));
  const float a = srcW / std::fmax(srcH, 1.0f), b = r.width / std::fmax(r.height, 1.0f);
  if (type == 2) { // Tile
    const PropSlot *ts = prop_get(o, k.tileSize);
    double t[4] = {0, 0, 0, 0};
    if (ts) std::memcpy(t, ts->v, sizeof t);
    const float tileW = std::fmax(static_cast<float>(r.width * t[0] + t[1] * s), 1.0f);
    const float tileH = std::fmax(static_cast<float>(r.height * t[2] + t[3] * s), 1.0f);
    tiles[0] = r.width / tileW, tiles[1] = r.height / tileH;
    if (tiles[0] > 0) SetTextureWrap(*tex, TEXTURE_WRAP_REPEAT);
  } else if (type == 3 && a > 0 && b > 0) { // Fit: bands where the image does not reach
    if (a > b) {
      const float m = (1 - b / a) / 2;
      box[1] = m, box[3] = m + b / a;
    } else {
      const float m = (1 - a / b) / 2;
      box[0] = m, box[2] = m + a / b;
    }
  } else if (type == 4 && a > 0 && b > 0) { // Crop: the middle of the source at the box's aspect
    if (a > b) {
      const float cut = (uv[2] - uv[0]) * (1 - b / a) / 2;
      uv[0] += cut, uv[2] -= cut;
    } else {
      const float cut = (uv[3] - uv[1]) * (1 - a / b) / 2;
      uv[1] += cut, uv[3] -= cut;
    }
  }
}

// The image an ImageLabel or ImageButton shows now: an ImageButton in play shows a set
// PressedImage while pressed, else a set HoverImage while hovered.
const char *image_name(const Instance *o, int pressed, int hovered) {
  const Ids &k = ids();
  if (!g_gui.studioMode && (kind_of(o) & K_IMAGE_BUTTON)) {
    if (pressed && *P_str(o, k.pressedImage)) return P_str(o, k.pressedImage);
    if (hovered && *P_str(o, k.hoverImage)) return P_str(o, k.hoverImage);
  }
  return P_str(o, k.image);
}

// The focused TextBox's caret (and selection through the edit widget), over the text drawn in
// rect with the style; measured is the size text_box answered.
void draw_caret(const GuiNode *node, const TextStyle &st, Rectangle rect, Vector2 measured) {
  const char *text = st.text ? st.text : "";
  const float size = st.size, line = 1.1f * size;
  const Color colour = rgba(st.colour);
  float y = rect.y; // Top
  if (st.yAlign == 2) y = rect.y + rect.height - line;
  else if (st.yAlign != 0) y = rect.y + (rect.height - line) / 2;
  const int oneLine = measured.y <= 1.5f * line && !std::strchr(text, '\n') && !st.rich && !st.scaled;
  if (oneLine && g_gui.tbEditFor == node->serial) {
    Font font = asset_font(st.font, size);
    float textX = rect.x; // Left
    if (st.xAlign == 1) textX = rect.x + rect.width - measured.x;
    else if (st.xAlign != 0) textX = rect.x + (rect.width - measured.x) / 2;
    te_mouse(&g_gui.tbEdit, text, font, size, textX, node->rect);
    te_draw(&g_gui.tbEdit, text, font, size, textX, y, line, colour, kSelection);
    return;
  }
  // A plain blinking bar after the text: half a second on, half a second off.
  if (static_cast<long long>(std::floor(GetTime() * 2)) % 2 != 0) return;
  float end = rect.x + measured.x; // Left
  if (st.xAlign == 1) end = rect.x + rect.width;
  else if (st.xAlign != 0) end = rect.x + (rect.width + measured.x) / 2;
  if (measured.y > line) y += measured.y - line;
  DrawRectangleRec(Rectangle{std::trunc(end) + 1, y, std::fmax(size / 14, 1.0f), line}, colour);
}

// The text step: placeholder, gradient tint, padding, the text itself, its TextBounds and
// TextFits (stored straight, without change events), and the caret of the focused box.
void draw_text(const GuiNode *node, const Instance *gradient) {
  const Ids &k = ids();
  Instance *o = node->instance;
  const Rectangle r = node->rect;
  const float s = node->scale;
  const int focused = g_textfocus == o;
  const int placeholder = !focused && (kind_of(o) & K_TEXT_BOX) && !*P_str(o, k.text);
  TextStyle st;
  text_style(o, &st, s, node->opacity, placeholder);
  if (gradient) {
    const PropSlot *g = prop_get(gradient, k.colour);
    const int keys = g && g->array && g->count > 0 ? g->count / 4 : 0;
    if (keys >= 1) {
      const float *key = g->array + (keys / 2) * 4;
      st.colour = tint(st.colour, key[1], key[2], key[3]);
    }
  }
  Rectangle tr = r;
  if (Instance *pad = child_of_class(o, "UIPadding")) {
    const float left = udim(pad, k.paddingLeft, r.width, s), right = udim(pad, k.paddingRight, r.width, s);
    const float top = udim(pad, k.paddingTop, r.height, s), bottom = udim(pad, k.paddingBottom, r.height, s);
    tr = Rectangle{r.x + left, r.y + top, r.width - left - right, r.height - top - bottom};
  }
  if (focused) st.maxVisible = -1;
  const Vector2 size = text_box(&st, tr, node->rotation, 1);
  if (PropSlot *b = prop_edit(o, k.textBounds)) b->v[0] = size.x, b->v[1] = size.y;
  if (PropSlot *f = prop_edit(o, k.textFits)) f->v[0] = size.x <= tr.width + 1 && size.y <= tr.height + 1;
  if (focused) draw_caret(node, st, tr, size);
}

// The scroll bar of a ScrollingFrame: along the right edge, sized from the canvas as layout
// computed it (so an automatic canvas size counts), whatever the scrolling direction.
void draw_scroll_bar(const GuiNode *node) {
  const Ids &k = ids();
  const Instance *o = node->instance;
  const Rectangle r = node->rect;
  const float thickness = static_cast<float>(P_num(o, k.barThickness) * node->scale);
  double ww, wh, cx, cy;
  pair(o, k.windowSize, &ww, &wh);
  const double ch = node->scroll_canvas.y;
  if (!(thickness > 0) || !(ch > wh + 0.5) || !(wh > 0)) return;
  const double barH = std::max(wh * wh / ch, 16.0);
  pair(o, k.canvasPosition, &cx, &cy);
  const double pos = std::clamp(cy == cy ? cy : 0.0, 0.0, ch - wh); // layout keeps it there
  const double barY = r.y + pos / (ch - wh) * (wh - barH);
  const double opacity = (1 - P_num(o, k.barTransparency)) * node->opacity * 0.6;
  DrawRectangleRounded(Rectangle{r.x + r.width - thickness, static_cast<float>(barY), thickness, static_cast<float>(barH)},
                       0.5f, 6, rgba(c3(o, k.barColour, static_cast<float>(opacity))));
}

} // namespace

void gui_init() {
  g_fx_prompt_command = hud_prompt_command; // scripts' prompt holds reach the world prompts
  g_gui_at = gui_hit_list; // the scripts' GetGuiObjectsAtPosition
  if (g_gui.ok_shader) return;
  Shader s = LoadShaderFromMemory(nullptr, kBoxFs);
  if (s.id == 0 || s.id == rlGetShaderIdDefault()) return; // boxes draw flat and square
  sh = s;
  for (int u = 0; u < U_COUNT; u++) loc[u] = GetShaderLocation(sh, kBoxUniforms[u]);
  if (white.id == 0) {
    Image img = GenImageColor(1, 1, WHITE);
    white = LoadTextureFromImage(img);
    UnloadImage(img);
  }
  g_gui.ok_shader = 1;
}

void gui_release_shader() {
  if (g_gui.ok_shader) UnloadShader(sh);
  if (white.id) UnloadTexture(white);
  sh = Shader{};
  white = Texture2D{};
  g_gui.ok_shader = 0;
}

int build_draw_list(int canvas) {
  g_gui.ndraw = 0;
  if (g_gui.capdraw < g_gui.nnodes) {
    const int cap = g_gui.nnodes + 64;
    GuiDraw *grown = static_cast<GuiDraw *>(realloc(g_gui.drawList, sizeof(GuiDraw) * static_cast<size_t>(cap)));
    if (!grown) return 0;
    g_gui.drawList = grown;
    g_gui.capdraw = cap;
  }
  for (int i = 0; i < g_gui.nnodes; i++) {
    GuiNode *n = &g_gui.nodes[i];
    if (n->canvas != canvas) continue;
    g_gui.drawList[g_gui.ndraw++] = GuiDraw{n->layer, n->global_z, n->z_index, n->order, n};
  }
  // Layer first; ZIndex across the container only where its behaviour is Global; then the
  // running order, unique per frame. A layer shared by a Sibling and a Global container
  // (ScreenGuis of equal DisplayOrder) draws the Sibling one first, so the order stays total.
  std::sort(g_gui.drawList, g_gui.drawList + g_gui.ndraw, [](const GuiDraw &a, const GuiDraw &b) {
    if (a.layer != b.layer) return a.layer < b.layer;
    if (a.global_z != b.global_z) return a.global_z < b.global_z;
    if (a.global_z && a.z_index != b.z_index) return a.z_index < b.z_index;
    return a.order < b.order;
  });
  return g_gui.ndraw;
}

void gui_draw() {
  const int n = build_draw_list(0);
  scissor.keep = 1;
  for (int i = 0; i < n; i++) draw_node(g_gui.drawList[i].node);
  scissor.keep = 0;
  end_clip();
}

void draw_rect_shader(Rectangle rect, float rotation, uint32_t colour, float radius, float stroke,
                      uint32_t stroke_colour, const Texture2D *texture, const float uv[4],
                      const float image_box[4], const float tiles[2], const Instance *gradient) {
  if (!g_gui.ok_shader) {
    // Flat and square: no rotation, corners, stroke, letter-boxing, tiles or gradient.
    if (texture) {
      const float tw = static_cast<float>(texture->width), th = static_cast<float>(texture->height);
      DrawTexturePro(*texture, Rectangle{uv[0] * tw, uv[1] * th, (uv[2] - uv[0]) * tw, (uv[3] - uv[1]) * th}, rect,
                     Vector2{0, 0}, 0, rgba(colour));
    } else {
      DrawRectangleRec(rect, rgba(colour));
    }
    return;
  }
  const float sw = stroke > 0 ? stroke : 0;
  const Rectangle quad = {rect.x - sw, rect.y - sw, rect.width + 2 * sw, rect.height + 2 * sw};
  // Every box is a draw call of its own, since its uniforms hold for the whole batch: turning
  // the box shader on flushes what was drawn before, turning it off draws the box.
  BeginShaderMode(sh);
  const Color fill = rgba(colour), line = rgba(stroke_colour);
  const float boxSize[2] = {rect.width, rect.height}, quadSize[2] = {quad.width, quad.height};
  const float fillC[4] = {fill.r / 255.0f, fill.g / 255.0f, fill.b / 255.0f, fill.a / 255.0f};
  const float lineC[4] = {line.r / 255.0f, line.g / 255.0f, line.b / 255.0f, line.a / 255.0f};
  const float r = radius == radius ? radius : 0;
  const int useTex = texture != nullptr;
  SetShaderValue(sh, loc[U_BOX_SIZE], boxSize, SHADER_UNIFORM_VEC2);
  SetShaderValue(sh, loc[U_QUAD_SIZE], quadSize, SHADER_UNIFORM_VEC2);
  SetShaderValue(sh, loc[U_RADIUS], &r, SHADER_UNIFORM_FLOAT);
  SetShaderValue(sh, loc[U_FILL], fillC, SHADER_UNIFORM_VEC4);
  SetShaderValue(sh, loc[U_STROKE_WIDTH], &sw, SHADER_UNIFORM_FLOAT);
  SetShaderValue(sh, loc[U_STROKE_COLOUR], lineC, SHADER_UNIFORM_VEC4);
  SetShaderValue(sh, loc[U_USE_TEX], &useTex, SHADER_UNIFORM_INT);
  SetShaderValue(sh, loc[U_UV_RECT], uv, SHADER_UNIFORM_VEC4);
  SetShaderValue(sh, loc[U_IMG_BOX], image_box, SHADER_UNIFORM_VEC4);
  SetShaderValue(sh, loc[U_TILES], tiles, SHADER_UNIFORM_VEC2);
  int useGrad = 0;
  if (gradient) {
    const Ids &k = ids();
    const PropSlot *cs = prop_get(gradient, k.colour), *ts = prop_get(gradient, k.transparency);
    const int nCol = cs && cs->array && cs->count > 0 ? std::min(cs->count / 4, 8) : 0;
    const int nTr = ts && ts->array && ts->count > 0 ? std::min(ts->count / 3, 8) : 0;
    if (nCol >= 1 && nTr >= 1) { // a gradient lacking keys in either sequence is not drawn
      float cT[8] = {}, cV[24] = {}, tT[8] = {}, tV[8] = {};
      for (int i = 0; i < nCol; i++) {
        cT[i] = cs->array[i * 4];
        for (int c = 0; c < 3; c++) cV[i * 3 + c] = cs->array[i * 4 + 1 + c];
      }
      for (int i = 0; i < nTr; i++) tT[i] = ts->array[i * 3], tV[i] = ts->array[i * 3 + 1];
      double ox, oy;
      pair(gradient, k.offset, &ox, &oy);
      const float rot = static_cast<float>(P_num(gradient, k.rotation));
      const float off[2] = {static_cast<float>(ox), static_cast<float>(oy)};
      SetShaderValue(sh, loc[U_NCOL], &nCol, SHADER_UNIFORM_INT);
      SetShaderValue(sh, loc[U_NTR], &nTr, SHADER_UNIFORM_INT);
      SetShaderValueV(sh, loc[U_CT], cT, SHADER_UNIFORM_FLOAT, 8);
      SetShaderValueV(sh, loc[U_CV], cV, SHADER_UNIFORM_VEC3, 8);
      SetShaderValueV(sh, loc[U_TT], tT, SHADER_UNIFORM_FLOAT, 8);
      SetShaderValueV(sh, loc[U_TV], tV, SHADER_UNIFORM_FLOAT, 8);
      SetShaderValue(sh, loc[U_GROT], &rot, SHADER_UNIFORM_FLOAT);
      SetShaderValue(sh, loc[U_GOFF], off, SHADER_UNIFORM_VEC2);
      useGrad = 1;
    }
  }
  SetShaderValue(sh, loc[U_USE_GRAD], &useGrad, SHADER_UNIFORM_INT);
  // The whole texture over the quad, turned about its centre; the shader picks the part shown.
  const Texture2D &tex = texture ? *texture : white;
  DrawTexturePro(tex, Rectangle{0, 0, static_cast<float>(tex.width), static_cast<float>(tex.height)},
                 Rectangle{quad.x + quad.width / 2, quad.y + quad.height / 2, quad.width, quad.height},
                 Vector2{quad.width / 2, quad.height / 2}, rotation, WHITE);
  EndShaderMode();
}

void draw_node(GuiNode *node) {
  Instance *o = node ? node->instance : nullptr;
  // A change handler run during layout may have destroyed the object this frame.
  if (!o || o->destroyed || !o->prop_list) return;
  const Ids &k = ids();
  const Rectangle r = node->rect;
  const float s = node->scale, op = node->opacity;
  if (node->clip_on) {
    if (!(node->clip.width > 0) || !(node->clip.height > 0)) return; // clipped away entirely
    begin_clip(node->clip);
  } else {
    end_clip();
  }
  Instance *corner = child_of_class(o, "UICorner");
  Instance *stroke = child_of_class(o, "UIStroke");
  Instance *gradient = child_of_class(o, "UIGradient");
  const int hasText = prop_slot(o, k.text) >= 0, hasImage = prop_slot(o, k.image) >= 0;

  uint32_t bg = c3(o, k.bg, static_cast<float>((1 - P_num(o, k.bgTransparency)) * op));
  const float radius = corner ? udim(corner, k.cornerRadius, std::fmin(r.width, r.height), s) : 0;
  float sw = 0;
  uint32_t sc = 0;
  if (stroke && (num_to_int(P_num(stroke, k.strokeMode)) == 1 || !hasText)) { // Border, or a box
    sw = static_cast<float>(P_num(stroke, k.thickness) * s);
    sc = c3(stroke, k.colour, static_cast<float>((1 - P_num(stroke, k.transparency)) * op));
  } else {
    // No UIStroke, or a Contextual one that outlines the text: the classic border, unscaled.
    const int border = num_to_int(P_num(o, k.border));
    if (border >= 1 && !corner) {
      sw = static_cast<float>(border);
      sc = c3(o, k.borderColour, static_cast<float>((1 - P_num(o, k.bgTransparency)) * op));
    }
  }
  const int pressed = node->serial && g_gui.pressSerial == node->serial;
  const int hovered = node->serial && g_gui.hoverSerial == node->serial;
  if (!g_gui.studioMode && (kind_of(o) & K_BUTTON) && P_bool(o, k.autoButton)) {
    if (pressed) bg = tint(bg, 0.7, 0.7, 0.7);
    else if (hovered) bg = tint(bg, 0.85, 0.85, 0.85);
  }
  static const float kWhole[4] = {0, 0, 1, 1}, kNoTiles[2] = {0, 0}, kFlipped[4] = {0, 1, 1, 0};
  if ((bg >> 24) != 0 || sw > 0)
    draw_rect_shader(r, node->rotation, (bg >> 24) ? bg : 0, radius, sw, sc, nullptr, kWhole, kWhole, kNoTiles,
                     gradient);

  if (hasImage) {
    const char *name = image_name(o, pressed, hovered);
    if (Texture2D *tex = *name ? asset_texture(name) : nullptr) {
      float uv[4], box[4], tiles[2];
      image_fit(o, tex, r, s, uv, box, tiles);
      const float opacity = static_cast<float>((1 - P_num(o, k.imageTransparency)) * op);
      draw_rect_shader(r, node->rotation, c3(o, k.imageColour, opacity), radius, 0, 0, tex, uv, box, tiles,
                       gradient);
    }
  } else if (node->canvas == 0 && (kind_of(o) & K_VIEWPORT)) {
    // The picture renders into its own texture, where no scissor of ours may apply.
    end_clip();
    const RenderTexture2D *rt = vp_render(node);
    if (node->clip_on) begin_clip(node->clip);
    if (rt && rt->texture.id) {
      const float opacity = static_cast<float>((1 - P_num(o, k.imageTransparency)) * op);
      draw_rect_shader(r, node->rotation, c3(o, k.imageColour, opacity), radius, 0, 0, &rt->texture, kFlipped,
                       kWhole, kNoTiles, nullptr);
    }
  }
  if (hasText) draw_text(node, gradient);
  if (kind_of(o) & K_SCROLLING) draw_scroll_bar(node);
  if (!scissor.keep) end_clip();
}

int node_contains(const GuiNode *node, Vector2 point) {
  if (node->clip_on && !CheckCollisionPointRec(point, node->clip)) return 0;
  if (node->rotation != 0) {
    const Rectangle r = node->rect;
    const float cx = r.x + r.width / 2, cy = r.y + r.height / 2;
    const float a = -node->rotation * PI / 180.0f, c = std::cos(a), sn = std::sin(a);
    const float dx = point.x - cx, dy = point.y - cy;
    point = Vector2{cx + c * dx - sn * dy, cy + sn * dx + c * dy};
  }
  return CheckCollisionPointRec(point, node->rect);
}

uint32_t c3(const Instance *object, int id, float opacity) {
  const uint32_t a = alpha_of(opacity) << 24;
  const PropSlot *s = prop_get(object, id);
  if (!s) return 0x00FFFFFFu | a;
  return channel(s->v[0]) | channel(s->v[1]) << 8 | channel(s->v[2]) << 16 | a;
}
