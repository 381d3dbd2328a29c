// test_gui_draw.cpp - The GUI's drawing read back from the capture backend: the drawing order,
// boxes with corners, strokes, borders and gradients as the box shader's uniforms, button looks,
// image scale types, text bounds and fits, the placeholder, the scroll bar, the scissor under the
// interface scale, the flat fallback without the box shader, colours from out-of-range Color3
// values and the point-in-node test; and on headless OpenGL the box shader's real pixels.
// Expected values are worked out by hand beside each case.
#include "gui.h"

#include "api_interface.h"
#include "assets.h"
#include "drawcapture.h"
#include "gfx_test.h"
#include "instance.h"
#include "present_engine.h"
#include "props.h"
#include "raylib.h"
#include "rlgl.h"
#include "scratchgame.h"
#include "smoke_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kW = 400, kH = 300;
constexpr int kBoardW = 512, kBoardH = 384;

// An engine on a scratch game holding a 200 x 100 image and an 8 x 8 one, behind the capture
// backend, with the box shader built (the capture backend accepts any shader).
class GuiDrawCapture : public ::testing::Test {
protected:
  static ScratchGame scratch;
  static Instance *holder;

  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(kW, kH, "gui draw");
    ASSERT_TRUE(IsWindowReady());
    scratch.make("vek_gui_draw_test_");
    Image wide = GenImageColor(200, 100, Color{200, 40, 40, 255});
    ExportImage(wide, (scratch.game + "/wide.png").c_str());
    UnloadImage(wide);
    Image small = GenImageChecked(8, 8, 4, 4, WHITE, BLACK);
    ExportImage(small, (scratch.game + "/small.png").c_str());
    UnloadImage(small);
    ASSERT_EQ(present_start_engine(scratch.game.c_str(), false), 1);
    holder = present_make("Folder", "Holder");
    gui_init();
    ASSERT_EQ(g_gui.ok_shader, 1);
  }
  static void TearDownTestSuite() {
    gui_release_shader();
    asset_unload_all();
    asset_unload_fonts();
    engine_shutdown();
    scratch.remove();
    CloseWindow();
  }
  void SetUp() override {
    g_gui.studioMode = 0;
    g_gui.hoverSerial = g_gui.pressSerial = 0;
    g_gui.tbEditFor = 0;
    g_ui_scale = 1;
    g_ui_scaling = 0;
    g_textfocus = nullptr;
    gfx_clock_set(0);
  }
  void TearDown() override {
    g_gui.ok_shader = 1;
    g_ui_scale = 1;
    g_ui_scaling = 0;
    g_textfocus = nullptr;
    gfx_clock_release();
  }

  static Instance *make(const char *cls, Instance *parent = nullptr) {
    return present_make(cls, cls, parent ? parent : holder);
  }
  // A node as layout makes it: scale 1, opacity 1, no clip, on the screen canvas.
  static GuiNode node_of(Instance *o, Rectangle r) {
    GuiNode n{};
    n.instance = o;
    n.serial = o->serial;
    n.rect = r;
    n.clip = r;
    n.scale = 1;
    n.opacity = 1;
    return n;
  }
  static unsigned box_shader() { return sh_id; }
  static unsigned sh_id;
};
ScratchGame GuiDrawCapture::scratch;
Instance *GuiDrawCapture::holder;
unsigned GuiDrawCapture::sh_id;

void set2(Instance *o, const char *prop, double a, double b) {
  if (PropSlot *s = present_slot(o, prop)) s->v[0] = a, s->v[1] = b;
}
void set_udim2(Instance *o, const char *prop, double xs, double xo, double ys, double yo) {
  if (PropSlot *s = present_slot(o, prop)) s->v[0] = xs, s->v[1] = xo, s->v[2] = ys, s->v[3] = yo;
}
void set_text(Instance *o, const char *prop, const char *text) {
  prop_set_string(o, prop_slot(o, prop_intern(prop)), text);
}

// What one node draws: its draw calls, and the box shader's uniforms in the order they were set.
struct Drawn {
  std::vector<GfxDrawCall> draws;
  std::vector<GfxUniformSet> uniforms;

  // The values of the n-th setting (one per box) of a box-shader uniform; empty when unset.
  std::vector<float> uni(const char *name, int n = 0) const {
    for (const GfxUniformSet &u : uniforms) {
      if (u.location != rlGetLocationUniform(u.shaderId, name)) continue;
      if (n-- == 0) return u.values;
    }
    return {};
  }
  // Draw calls made with the box shader.
  int boxes() const {
    int n = 0;
    for (const GfxDrawCall &d : draws) n += d.shaderId != rlGetShaderIdDefault();
    return n;
  }
};

Drawn draw(GuiNode node) {
  Drawn d;
  d.draws = capture_draws([&] { draw_node(&node); });
  for (const GfxUniformSet &u : gfx_capture().uniforms)
    if (u.shaderId != rlGetShaderIdDefault() && u.type != -1) d.uniforms.push_back(u);
  return d;
}

std::vector<float> bytes(std::initializer_list<int> rgba) {
  std::vector<float> v;
  for (int c : rgba) v.push_back(static_cast<float>(c) / 255.0f);
  return v;
}

void expect_floats(const std::vector<float> &got, const std::vector<float> &want, const std::string &what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); i++) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " [" << i << "]";
}

// The bounding rectangle of points (x, y of each).
template <typename P> Rectangle bounds(const P *p, size_t n) {
  float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
  for (size_t i = 0; i < n; i++)
    x0 = std::fmin(x0, p[i].x), y0 = std::fmin(y0, p[i].y), x1 = std::fmax(x1, p[i].x), y1 = std::fmax(y1, p[i].y);
  return Rectangle{x0, y0, x1 - x0, y1 - y0};
}

// ---- Boxes: background, stroke, border, corners, gradient ----

// Each row builds a Frame (or TextLabel) 100 x 40 at (20, 30) with some modifiers and says how
// many boxes it draws and the first box's stroke width, quad size, radius and fill alpha.
TEST_F(GuiDrawCapture, BoxesFromBackgroundStrokeBorderAndCorners) {
  struct Row {
    const char *what, *cls;
    double transparency;
    int border;
    int corner;        // 0 none, 1 CornerRadius {0.5, 0}
    int stroke;        // 0 none, 1 Border mode, 2 Contextual mode, thickness 3
    int boxes;
    float strokeWidth, quadW, quadH, radius, fillAlpha;
  };
  const Row rows[] = {
      {"transparent frame without a stroke draws nothing", "Frame", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"transparent frame with a Border UIStroke: the ring only", "Frame", 1, 0, 0, 1, 1, 3, 106, 46, 0, 0},
      {"a Contextual UIStroke on a Frame still outlines the box", "Frame", 0, 0, 0, 2, 1, 3, 106, 46, 0, 1},
      // BorderSizePixel 2: a 2-pixel band outside the 100 x 40 rectangle, quad 104 x 44.
      {"border of 2 pixels outside the rectangle", "Frame", 0, 2, 0, 0, 1, 2, 104, 44, 0, 1},
      {"a UICorner removes the border", "Frame", 0, 2, 1, 0, 1, 0, 100, 40, 20, 1},
      {"a UIStroke replaces the border", "Frame", 0, 2, 0, 1, 1, 3, 106, 46, 0, 1},
      // {0.5, 0} on 100 x 40: min(100, 40) x 0.5 = 20, a pill.
      {"UICorner 0.5 gives a pill", "Frame", 0, 0, 1, 0, 1, 0, 100, 40, 20, 1},
      {"a Contextual UIStroke on a TextLabel outlines the text, not the box", "TextLabel", 0, 0, 0, 2, 1, 0, 100,
       40, 0, 1},
      {"a Border UIStroke on a TextLabel outlines the box", "TextLabel", 0, 0, 0, 1, 1, 3, 106, 46, 0, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Instance *o = make(row.cls);
    present_set_num(o, "BackgroundTransparency", row.transparency);
    present_set_num(o, "BorderSizePixel", row.border);
    if (std::strcmp(row.cls, "TextLabel") == 0) set_text(o, "Text", "");
    if (row.corner) set2(make("UICorner", o), "CornerRadius", 0.5, 0);
    if (row.stroke) {
      Instance *s = make("UIStroke", o);
      present_set_num(s, "Thickness", 3);
      present_set_num(s, "ApplyStrokeMode", row.stroke == 1 ? 1 : 0);
    }
    Drawn d = draw(node_of(o, Rectangle{20, 30, 100, 40}));
    EXPECT_EQ(d.boxes(), row.boxes);
    if (row.boxes == 0) continue;
    expect_floats(d.uni("strokeWidth"), {row.strokeWidth}, "strokeWidth");
    expect_floats(d.uni("quadSize"), {row.quadW, row.quadH}, "quadSize");
    expect_floats(d.uni("boxSize"), {100, 40}, "boxSize");
    expect_floats(d.uni("radius"), {row.radius}, "radius");
    ASSERT_EQ(d.uni("fillColor").size(), 4u);
    EXPECT_NEAR(d.uni("fillColor")[3], row.fillAlpha, 1e-4);
    expect_floats(d.uni("useTex"), {0}, "useTex");
  }
}

// The border's colour is BorderColor3 at the background's opacity; a UIStroke's is its Color at
// its own Transparency: (1 - 0.5) x 255 + 0.5 = 128.
TEST_F(GuiDrawCapture, StrokeAndBorderColours) {
  Instance *f = make("Frame");
  present_set_num(f, "BorderSizePixel", 1);
  present_set_vec(f, "BorderColor3", 0, 0, 1);
  Drawn border = draw(node_of(f, Rectangle{0, 0, 50, 50}));
  expect_floats(border.uni("strokeColor"), bytes({0, 0, 255, 255}), "border colour");
  Instance *s = make("UIStroke", f);
  present_set_vec(s, "Color", 1, 0, 0);
  present_set_num(s, "Transparency", 0.5);
  Drawn stroke = draw(node_of(f, Rectangle{0, 0, 50, 50}));
  expect_floats(stroke.uni("strokeColor"), bytes({255, 0, 0, 128}), "stroke colour");
}

// A UIGradient draws only with keys in both sequences; its keys, rotation and offset then go to
// the shader. Key count: Color holds 4 floats a key, Transparency 3.
TEST_F(GuiDrawCapture, GradientNeedsKeysInBothSequences) {
  Instance *f = make("Frame");
  Instance *g = make("UIGradient", f);
  const float colours[12] = {0, 1, 0, 0, 0.5f, 0, 1, 0, 1, 0, 0, 1};
  prop_set_floats(g, prop_slot(g, prop_intern("Color")), colours, 12);
  PropSlot *empty = present_slot(g, "Transparency");
  free(empty->array);
  empty->array = nullptr;
  empty->count = 0;
  Drawn without = draw(node_of(f, Rectangle{0, 0, 80, 20}));
  expect_floats(without.uni("useGrad"), {0}, "no transparency keys: no gradient");
  const float transparency[6] = {0, 0.25f, 0, 1, 0.75f, 0};
  prop_set_floats(g, prop_slot(g, prop_intern("Transparency")), transparency, 6);
  present_set_num(g, "Rotation", 90);
  set2(g, "Offset", 0.1, -0.2);
  Drawn with = draw(node_of(f, Rectangle{0, 0, 80, 20}));
  expect_floats(with.uni("useGrad"), {1}, "useGrad");
  expect_floats(with.uni("nCol"), {3}, "nCol");
  expect_floats(with.uni("nTr"), {2}, "nTr");
  expect_floats(with.uni("cT"), {0, 0.5f, 1, 0, 0, 0, 0, 0}, "cT");
  expect_floats(with.uni("cV"), {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "cV");
  expect_floats(with.uni("tT"), {0, 1, 0, 0, 0, 0, 0, 0}, "tT");
  expect_floats(with.uni("tV"), {0.25f, 0.75f, 0, 0, 0, 0, 0, 0}, "tV");
  expect_floats(with.uni("gRot"), {90}, "gRot");
  expect_floats(with.uni("gOff"), {0.1f, -0.2f}, "gOff");
  // A disabled gradient is no gradient.
  present_set_num(g, "Enabled", 0);
  expect_floats(draw(node_of(f, Rectangle{0, 0, 80, 20})).uni("useGrad"), {0}, "disabled");
}

// ---- Buttons ----

// BackgroundColor3 (1, 0.5, 0.2) is bytes (255, 128, 51). Hovered: x 0.85 truncated = (216, 108,
// 43); pressed: x 0.7 = (178, 89, 35). In the studio, or without AutoButtonColor, unchanged.
TEST_F(GuiDrawCapture, AutoButtonColorDarkensHoveredAndPressedButtonsInPlayOnly) {
  struct Row {
    const char *what, *cls;
    int hover, press, studio, autoColour;
    std::vector<int> rgb;
  };
  const Row rows[] = {
      {"idle", "TextButton", 0, 0, 0, 1, {255, 128, 51}},
      {"hovered: 85 %", "TextButton", 1, 0, 0, 1, {216, 108, 43}},
      {"pressed: 70 %", "TextButton", 1, 1, 0, 1, {178, 89, 35}},
      {"pressed while the mouse moved off: 70 %", "TextButton", 0, 1, 0, 1, {178, 89, 35}},
      {"image button hovered", "ImageButton", 1, 0, 0, 1, {216, 108, 43}},
      {"in the studio", "TextButton", 1, 1, 1, 1, {255, 128, 51}},
      {"AutoButtonColor off", "TextButton", 1, 1, 0, 0, {255, 128, 51}},
      {"a Frame is no button", "Frame", 1, 1, 0, 1, {255, 128, 51}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Instance *b = make(row.cls);
    present_set_vec(b, "BackgroundColor3", 1, 0.5, 0.2);
    if (prop_slot(b, prop_intern("AutoButtonColor")) >= 0) present_set_num(b, "AutoButtonColor", row.autoColour);
    if (prop_slot(b, prop_intern("Text")) >= 0) set_text(b, "Text", "");
    g_gui.hoverSerial = row.hover ? b->serial : 0;
    g_gui.pressSerial = row.press ? b->serial : 0;
    g_gui.studioMode = row.studio;
    Drawn d = draw(node_of(b, Rectangle{0, 0, 60, 20}));
    expect_floats(d.uni("fillColor"), bytes({row.rgb[0], row.rgb[1], row.rgb[2], 255}), "fill");
  }
}

// ---- Images ----

// wide.png is 200 x 100 (aspect a = 2) in a 100 x 100 box (b = 1). Fit: m = (1 - 1/2) / 2 =
// 0.25, image box (0, 0.25, 1, 0.75): 100 x 50, centred. Crop: uv narrowed by 1 x (1 - 1/2) / 2
// = 0.25 a side: (0.25, 0, 0.75, 1). Tile {0, 32, 0, 32} in 100 x 50: 100 / 32 = 3.125 across,
// 50 / 32 = 1.5625 down. ImageRectOffset (50, 0) size (100, 50): uv (0.25, 0, 0.75, 0.5), a
// source of aspect 2 again.
TEST_F(GuiDrawCapture, ImageScaleTypes) {
  struct Row {
    const char *what;
    int scaleType;
    float w, h;
    int rect;
    std::vector<float> uv, box, tiles;
  };
  const Row rows[] = {
      {"Stretch", 0, 100, 100, 0, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0}},
      {"Slice stretches as well", 1, 100, 100, 0, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0}},
      {"Fit: bands above and below", 3, 100, 100, 0, {0, 0, 1, 1}, {0, 0.25f, 1, 0.75f}, {0, 0}},
      {"Fit in a wider box: bands left and right", 3, 400, 100, 0, {0, 0, 1, 1}, {0.25f, 0, 0.75f, 1}, {0, 0}},
      {"Crop: the middle", 4, 100, 100, 0, {0.25f, 0, 0.75f, 1}, {0, 0, 1, 1}, {0, 0}},
      {"Crop in a wider box: top and bottom cut", 4, 400, 100, 0, {0, 0.25f, 1, 0.75f}, {0, 0, 1, 1}, {0, 0}},
      {"Tile 32 x 32", 2, 100, 50, 0, {0, 0, 1, 1}, {0, 0, 1, 1}, {3.125f, 1.5625f}},
      {"Fit of an image rect", 3, 100, 100, 1, {0.25f, 0, 0.75f, 0.5f}, {0, 0.25f, 1, 0.75f}, {0, 0}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Instance *img = make("ImageLabel");
    present_set_num(img, "BackgroundTransparency", 1);
    set_text(img, "Image", "wide.png");
    present_set_num(img, "ScaleType", row.scaleType);
    set_udim2(img, "TileSize", 0, 32, 0, 32);
    if (row.rect) set2(img, "ImageRectOffset", 50, 0), set2(img, "ImageRectSize", 100, 50);
    Drawn d = draw(node_of(img, Rectangle{10, 10, row.w, row.h}));
    ASSERT_EQ(d.boxes(), 1);
    EXPECT_EQ(d.draws[0].textureId, asset_texture("wide.png")->id);
    expect_floats(d.uni("useTex"), {1}, "useTex");
    expect_floats(d.uni("uvRect"), row.uv, "uvRect");
    expect_floats(d.uni("imgBox"), row.box, "imgBox");
    expect_floats(d.uni("tiles"), row.tiles, "tiles");
    expect_floats(d.uni("fillColor"), bytes({255, 255, 255, 255}), "ImageColor3 white");
  }
}

// An ImageButton in play shows PressedImage while pressed and HoverImage while hovered; a missing
// image draws no image but still the box.
TEST_F(GuiDrawCapture, ImageButtonImagesAndMissingImages) {
  Instance *b = make("ImageButton");
  set_text(b, "Image", "wide.png");
  set_text(b, "HoverImage", "small.png");
  const unsigned wide = asset_texture("wide.png")->id, small = asset_texture("small.png")->id;
  Drawn idle = draw(node_of(b, Rectangle{0, 0, 50, 50}));
  ASSERT_EQ(idle.boxes(), 2); // the background box, then the image
  EXPECT_EQ(idle.draws[1].textureId, wide);
  g_gui.hoverSerial = b->serial;
  EXPECT_EQ(draw(node_of(b, Rectangle{0, 0, 50, 50})).draws[1].textureId, small);
  g_gui.pressSerial = b->serial; // no PressedImage: the hover image stays
  EXPECT_EQ(draw(node_of(b, Rectangle{0, 0, 50, 50})).draws[1].textureId, small);
  set_text(b, "PressedImage", "wide.png");
  EXPECT_EQ(draw(node_of(b, Rectangle{0, 0, 50, 50})).draws[1].textureId, wide);
  g_gui.studioMode = 1; // the studio shows the plain image
  set_text(b, "Image", "small.png");
  EXPECT_EQ(draw(node_of(b, Rectangle{0, 0, 50, 50})).draws[1].textureId, small);
  g_gui.studioMode = 0;
  g_gui.hoverSerial = g_gui.pressSerial = 0;
  set_text(b, "Image", "missing.png");
  EXPECT_EQ(draw(node_of(b, Rectangle{0, 0, 50, 50})).boxes(), 1);
}

// ---- ViewportFrame pictures ----

// A ViewportFrame on the screen draws its box, then its picture: the slot's render texture
// through the box shader with the uv rect (0, 1, 1, 0), which turns the stored picture upright.
// The picture renders with the node's scissor ended, and the scissor is back for the picture's
// box. Inside a SurfaceGui's canvas the frame shows only its box.
TEST_F(GuiDrawCapture, ViewportFramePictureIsDrawnUprightOutsideTheScissor) {
  Instance *vf = make("ViewportFrame");
  Instance *part = make("Part", vf);
  part->size[0] = part->size[1] = part->size[2] = 4;
  GuiNode n = node_of(vf, Rectangle{10, 10, 120, 80});
  n.clip_on = 1;
  n.clip = Rectangle{0, 0, 200, 200};
  gui_begin();
  Drawn d = draw(n);
  int boxes = 0, picture = -1, inTexture = 0;
  for (const GfxDrawCall &c : d.draws) {
    if (c.framebuffer != 0) {
      inTexture++;
      EXPECT_FALSE(c.scissor) << "the picture renders without the GUI's scissor";
      continue;
    }
    if (c.shaderId == rlGetShaderIdDefault()) continue;
    EXPECT_TRUE(c.scissor);
    if (boxes++ == 1) picture = static_cast<int>(c.textureId);
  }
  EXPECT_GT(inTexture, 0) << "the part is drawn into the picture";
  ASSERT_EQ(boxes, 2);
  EXPECT_NE(picture, static_cast<int>(rlGetTextureIdDefault()));
  expect_floats(d.uni("uvRect", 1), {0, 1, 1, 0}, "uvRect");
  expect_floats(d.uni("useTex", 1), {1}, "useTex");
  n.canvas = 1;
  EXPECT_EQ(draw(n).boxes(), 1);
  gui_shutdown();
}

// ---- Text ----

// The text of a label measured as the drawing measures it: through the text style at scale 1.
Vector2 measure(Instance *o) {
  TextStyle st;
  text_style(o, &st, 1, 1, 0);
  return text_box(&st, Rectangle{0, 0, 100000, 100000}, 0, 0);
}

Vector2 read2(Instance *o, const char *prop) {
  PropSlot *s = present_slot(o, prop);
  return s ? Vector2{static_cast<float>(s->v[0]), static_cast<float>(s->v[1])} : Vector2{-1, -1};
}

// TextBounds is the measured size; TextFits allows one pixel: with 5 pixels of padding each side,
// a box 2 pixels too narrow for the text does not fit, one 1 pixel too narrow does. Both are
// stored without a change event (nothing watches them here, so only the stored values count).
TEST_F(GuiDrawCapture, TextBoundsAndTextFitsOverThePaddedBox) {
  Instance *l = make("TextLabel");
  set_text(l, "Text", "Fits or not");
  present_set_num(l, "BackgroundTransparency", 1);
  Instance *pad = make("UIPadding", l);
  set2(pad, "PaddingLeft", 0, 5);
  set2(pad, "PaddingRight", 0, 5);
  const Vector2 m = measure(l);
  ASSERT_GT(m.x, 10);
  struct Row {
    const char *what;
    float over;
    int fits;
  };
  const Row rows[] = {{"2 pixels over", 2, 0}, {"1 pixel over", 1, 1}, {"room to spare", -20, 1}};
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    present_slot(l, "TextFits")->v[0] = -1;
    draw(node_of(l, Rectangle{0, 0, m.x + 10 - row.over, m.y + 4}));
    EXPECT_EQ(present_slot(l, "TextFits")->v[0], row.fits);
    const Vector2 b = read2(l, "TextBounds");
    EXPECT_FLOAT_EQ(b.x, m.x);
    EXPECT_FLOAT_EQ(b.y, m.y);
  }
}

// An empty TextBox shows its PlaceholderText (its bounds are the placeholder's) until it has
// the focus; then it shows its empty text, all of it.
TEST_F(GuiDrawCapture, PlaceholderShowsUntilFocused) {
  Instance *box = make("TextBox");
  set_text(box, "Text", "");
  set_text(box, "PlaceholderText", "Type here");
  Instance *same = make("TextLabel");
  set_text(same, "Text", "Type here");
  const Vector2 m = measure(same);
  draw(node_of(box, Rectangle{0, 0, 200, 40}));
  EXPECT_FLOAT_EQ(read2(box, "TextBounds").x, m.x);
  g_textfocus = box;
  draw(node_of(box, Rectangle{0, 0, 200, 40}));
  EXPECT_FLOAT_EQ(read2(box, "TextBounds").x, 0);
  EXPECT_FLOAT_EQ(read2(box, "TextBounds").y, 0);
}

// The plain rectangles a node draws (quads with the layer's default texture: bars, carets and
// selections, not glyphs), each with its colour.
std::vector<Rectangle> plain_rects(Instance *o, Rectangle r, std::vector<Color> *colours) {
  std::vector<Rectangle> out;
  colours->clear();
  GuiNode n{};
  n.instance = o, n.serial = o->serial, n.rect = r, n.scale = 1, n.opacity = 1;
  for (const GfxDrawCall &d : capture_draws([&] { draw_node(&n); })) {
    if (d.textureId != rlGetTextureIdDefault() || d.mode != RL_QUADS) continue;
    for (size_t v = 0; v + 3 < d.positions.size(); v += 4) {
      out.push_back(bounds(&d.positions[v], 4));
      colours->push_back(d.colors[v]);
    }
  }
  return out;
}

// The focused box that the edit widget does not hold shows a plain bar after its text: 14-pixel
// text gives a bar max(14 / 14, 1) = 1 wide and 1.1 x 14 = 15.4 high, 1 pixel right of the
// integer part of the text's end (left alignment: x + text width), at the one-line y (Top: the
// box's y) moved down by what the text is taller than 15.4. At time 0.5 (the integer part of 1
// is odd) the bar is hidden.
TEST_F(GuiDrawCapture, FocusedBoxBlinksAPlainCaret) {
  Instance *box = make("TextBox");
  set_text(box, "Text", "abc");
  present_set_num(box, "TextXAlignment", 0);
  present_set_num(box, "TextYAlignment", 0);
  present_set_num(box, "BackgroundTransparency", 1);
  g_textfocus = box;
  const Vector2 m = measure(box);
  std::vector<Color> colours;
  std::vector<Rectangle> on = plain_rects(box, Rectangle{10, 20, 200, 40}, &colours);
  ASSERT_EQ(on.size(), 1u);
  EXPECT_FLOAT_EQ(on[0].x, std::trunc(10 + m.x) + 1);
  EXPECT_NEAR(on[0].y, 20 + std::fmax(m.y - 15.4f, 0), 1e-4);
  EXPECT_NEAR(on[0].width, 1, 1e-4);
  EXPECT_NEAR(on[0].height, 15.4, 1e-4);
  EXPECT_EQ(colours[0].a, 255); // TextColor3, opaque
  gfx_clock_set(0.5);
  EXPECT_TRUE(plain_rects(box, Rectangle{10, 20, 200, 40}, &colours).empty());
}

// The box the edit widget holds draws its selection and caret through it: a right-aligned,
// vertically centred one-line text ends at the box's right edge (textX = 210 - text width) and
// its line of 15.4 sits at 20 + (40 - 15.4) / 2 = 32.3. All of "abc" selected: the selection
// from textX, then the 2-pixel caret at the end.
TEST_F(GuiDrawCapture, FocusedBoxDrawsTheEditWidgetsSelectionAndCaret) {
  Instance *box = make("TextBox");
  set_text(box, "Text", "abc");
  present_set_num(box, "TextXAlignment", 1);
  present_set_num(box, "TextYAlignment", 1);
  present_set_num(box, "BackgroundTransparency", 1);
  g_textfocus = box;
  g_gui.tbEditFor = box->serial;
  te_reset(&g_gui.tbEdit, "abc");
  g_gui.tbEdit.anchor = 0;
  const Vector2 m = measure(box);
  std::vector<Color> colours;
  std::vector<Rectangle> rects = plain_rects(box, Rectangle{10, 20, 200, 40}, &colours);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_NEAR(rects[0].x, 210 - m.x, 1e-3);
  EXPECT_NEAR(rects[0].y, 32.3, 1e-3);
  EXPECT_NEAR(rects[0].height, 15.4, 1e-3);
  EXPECT_EQ(colours[0].r, 90);
  EXPECT_EQ(colours[0].a, 110);
  EXPECT_NEAR(rects[1].width, 2, 1e-4);
  EXPECT_NEAR(rects[1].x, rects[0].x + rects[0].width - 1, 1e-3);
  te_free(&g_gui.tbEdit);
}

// ---- Scroll bar ----

// The bar is sized from the canvas that layout computed (scroll_canvas), which AutomaticCanvasSize
// may have grown past CanvasSize. A 200-pixel window over a 400-pixel canvas: bar 200 x 200 / 400
// = 100 high; at CanvasPosition.Y 200 (the end) its y is 200 / 200 x (200 - 100) = 100 down, so it
// reaches the bottom. Over 800: 50 high. A canvas 0.5 pixels taller than the window: no bar.
TEST_F(GuiDrawCapture, ScrollBarFollowsTheLaidOutCanvas) {
  struct Row {
    const char *what;
    double canvasSizeY, laidOut, position;
    int bar;
    float top, height;
  };
  const Row rows[] = {
      {"half the canvas shown, at the end", 2, 400, 200, 1, 100, 100},
      {"at the start", 2, 400, 0, 1, 0, 100},
      {"automatic canvas grown from nothing", 0, 400, 0, 1, 0, 100},
      {"automatic canvas grown past CanvasSize", 2, 800, 600, 1, 150, 50},
      {"only 0.5 pixels taller", 0, 200.5, 0, 0, 0, 0},
      {"a long canvas keeps the bar 16 high", 2, 200 * 200 / 10.0, 0, 1, 0, 16},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    Instance *sf = make("ScrollingFrame");
    set_udim2(sf, "CanvasSize", 0, 0, row.canvasSizeY, 0);
    set2(sf, "AbsoluteWindowSize", 88, 200);
    set2(sf, "CanvasPosition", 0, row.position);
    present_set_vec(sf, "ScrollBarImageColor3", 0, 0, 0);
    present_set_num(sf, "BackgroundTransparency", 1);
    GuiNode n = node_of(sf, Rectangle{50, 40, 100, 200});
    n.scroll_canvas = Vector2{88, static_cast<float>(row.laidOut)};
    Drawn d = draw(n);
    // The rounded bar's corner fans and middle quads, all drawn with the default shader.
    std::vector<Vector3> bar;
    std::vector<Color> colours;
    for (const GfxDrawCall &c : d.draws)
      if (c.shaderId == rlGetShaderIdDefault()) {
        bar.insert(bar.end(), c.positions.begin(), c.positions.end());
        colours.insert(colours.end(), c.colors.begin(), c.colors.end());
      }
    ASSERT_EQ(!bar.empty(), row.bar != 0);
    if (!row.bar) continue;
    const Rectangle b = bounds(bar.data(), bar.size());
    EXPECT_NEAR(b.y, 40 + row.top, 0.01);
    EXPECT_NEAR(b.height, row.height, 0.01);
    EXPECT_NEAR(b.x, 50 + 100 - 12, 0.01); // ScrollBarThickness 12 at the right edge
    EXPECT_NEAR(b.x + b.width, 150, 0.01);
    // ScrollBarImageTransparency 0 at opacity 1, times 0.6: 0.6 x 255 + 0.5 = 153.
    for (const Color &c : colours) EXPECT_EQ(c.a, 153);
  }
}

// ---- Clipping ----

// The scissor is in window pixels: under the interface scale 1.5 the clip rect (10, 10, 100, 50)
// becomes (15, 15, 150, 75), and (10.7, 10.2, 99.1, 49.5) becomes (floor(10 x 1.5), floor(10 x
// 1.5), ceil(100 x 1.5), ceil(50 x 1.5)), the same. The capture holds it flipped to the
// framebuffer's bottom-left origin: y = 300 - (15 + 75) = 210. A clip of width 0 draws nothing.
TEST_F(GuiDrawCapture, ScissorFollowsTheInterfaceScale) {
  struct Row {
    const char *what;
    Rectangle clip;
    float scale;
    int scaling;
    int rect[4]; // x, y from the top, width, height
  };
  const Row rows[] = {
      {"interface scale 1.5", {10, 10, 100, 50}, 1.5f, 1, {15, 15, 150, 75}},
      {"fractional clip under 1.5", {10.7f, 10.2f, 99.1f, 49.5f}, 1.5f, 1, {15, 15, 150, 75}},
      {"scale set but not active", {10, 10, 100, 50}, 1.5f, 0, {10, 10, 100, 50}},
      {"fractional clip unscaled", {10.7f, 10.2f, 99.1f, 49.5f}, 1, 0, {10, 10, 100, 50}},
  };
  Instance *f = make("Frame");
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    g_ui_scale = row.scale;
    g_ui_scaling = row.scaling;
    GuiNode n = node_of(f, Rectangle{0, 0, 200, 200});
    n.clip_on = 1;
    n.clip = row.clip;
    Drawn d = draw(n);
    ASSERT_EQ(d.draws.size(), 1u);
    EXPECT_TRUE(d.draws[0].scissor);
    EXPECT_EQ(d.draws[0].scissorRect[0], row.rect[0]);
    EXPECT_EQ(d.draws[0].scissorRect[1], kH - (row.rect[1] + row.rect[3]));
    EXPECT_EQ(d.draws[0].scissorRect[2], row.rect[2]);
    EXPECT_EQ(d.draws[0].scissorRect[3], row.rect[3]);
  }
  g_ui_scaling = 0;
  GuiNode gone = node_of(f, Rectangle{0, 0, 200, 200});
  gone.clip_on = 1;
  gone.clip = Rectangle{10, 10, 0, 50};
  EXPECT_TRUE(draw(gone).draws.empty());
  // Huge and NaN clip numbers saturate instead of reaching an integer conversion unchecked.
  gone.clip = Rectangle{static_cast<float>(kNaN), -1e30f, 1e30f, 1e30f};
  EXPECT_EQ(draw(gone).draws.size(), 1u);
}

// gui_draw sets a scissor once for a run of nodes under one clip, changes it where the clip
// changes, turns it off for an unclipped node, and leaves none on afterwards.
TEST_F(GuiDrawCapture, ScissorAcrossTheDrawListAndAfterIt) {
  Instance *f = make("Frame");
  const Rectangle a = {0, 0, 100, 100}, b = {20, 20, 30, 30};
  GuiNode list[4] = {node_of(f, a), node_of(f, a), node_of(f, a), node_of(f, a)};
  const int clipOn[4] = {1, 1, 1, 0};
  const Rectangle clips[4] = {a, a, b, a};
  for (int i = 0; i < 4; i++) list[i].clip_on = clipOn[i], list[i].clip = clips[i], list[i].order = i;
  GuiNode *saved = g_gui.nodes;
  const int savedN = g_gui.nnodes;
  g_gui.nodes = list;
  g_gui.nnodes = 4;
  std::vector<GfxDrawCall> draws = capture_draws([] {
    gui_draw();
    DrawRectangle(0, 0, 5, 5, RED);
  });
  g_gui.nodes = saved;
  g_gui.nnodes = savedN;
  ASSERT_EQ(draws.size(), 5u);
  const int want[5][5] = {{1, 0, 200, 100, 100}, {1, 0, 200, 100, 100}, {1, 20, 250, 30, 30}, {0}, {0}};
  for (int i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(draws[i].scissor, want[i][0] != 0);
    if (!want[i][0]) continue;
    for (int k = 0; k < 4; k++) EXPECT_EQ(draws[i].scissorRect[k], want[i][k + 1]);
  }
}

// ---- Flat fallback ----

// Without the box shader a rotated, rounded, gradient frame is a plain unrotated rectangle in
// its background colour, drawn with the default shader and no box uniforms; an image is its uv
// part drawn into the rectangle.
TEST_F(GuiDrawCapture, FlatFallbackWithoutTheBoxShader) {
  g_gui.ok_shader = 0;
  Instance *f = make("Frame");
  present_set_vec(f, "BackgroundColor3", 0.2, 0.4, 0.6);
  present_set_num(f, "BorderSizePixel", 3);
  make("UICorner", f);
  make("UIGradient", f);
  make("UIStroke", f);
  GuiNode n = node_of(f, Rectangle{20, 30, 100, 40});
  n.rotation = 30;
  Drawn d = draw(n);
  ASSERT_EQ(d.draws.size(), 1u);
  EXPECT_EQ(d.draws[0].shaderId, rlGetShaderIdDefault());
  EXPECT_TRUE(d.uniforms.empty());
  const Rectangle b = bounds(d.draws[0].positions.data(), d.draws[0].positions.size());
  EXPECT_FLOAT_EQ(b.x, 20);
  EXPECT_FLOAT_EQ(b.y, 30);
  EXPECT_FLOAT_EQ(b.width, 100);
  EXPECT_FLOAT_EQ(b.height, 40);
  // 0.2 x 255 + 0.5 = 51.5, 0.4: 102.5, 0.6: 153.5.
  EXPECT_EQ(d.draws[0].colors[0].r, 51);
  EXPECT_EQ(d.draws[0].colors[0].g, 102);
  EXPECT_EQ(d.draws[0].colors[0].b, 153);
  EXPECT_EQ(d.draws[0].colors[0].a, 255);

  Instance *img = make("ImageLabel");
  present_set_num(img, "BackgroundTransparency", 1);
  set_text(img, "Image", "wide.png");
  set2(img, "ImageRectOffset", 50, 0);
  set2(img, "ImageRectSize", 100, 50);
  Drawn i = draw(node_of(img, Rectangle{0, 0, 60, 30}));
  ASSERT_EQ(i.draws.size(), 1u);
  EXPECT_EQ(i.draws[0].textureId, asset_texture("wide.png")->id);
  const Rectangle uv = bounds(i.draws[0].texcoords.data(), i.draws[0].texcoords.size());
  EXPECT_FLOAT_EQ(uv.x, 0.25f);
  EXPECT_FLOAT_EQ(uv.x + uv.width, 0.75f);
  EXPECT_FLOAT_EQ(uv.y + uv.height, 0.5f);
}

// ---- Colours ----

// Each channel is component x 255 + 0.5, truncated and held to 0..255 (1.2 draws 255, not the
// low byte of 306, which is 50), NaN 0; alpha min(opacity, 1) x 255 + 0.5, 0 for a negative or
// NaN opacity. A colour the object lacks is white.
TEST(GuiColour, Color3ChannelsClampAndAlphaFollowsOpacity) {
  struct Row {
    const char *what;
    double r, g, b;
    float opacity;
    uint32_t want;
  };
  const Row rows[] = {
      {"plain", 1, 0.5, 0, 1, 0xFF0080FFu},
      {"1.2 is full, not dark", 1.2, 0, 0, 1, 0xFF0000FFu},
      {"negative and NaN are 0", -0.5, kNaN, 2, 1, 0xFFFF0000u},
      {"huge", 1e300, -1e300, 0.2, 1, 0xFF3300FFu},
      {"opacity above 1", 0, 0, 0, 2, 0xFF000000u},
      {"half opacity", 0, 0, 0, 0.5f, 0x80000000u},
      {"negative opacity", 0, 0, 0, -1, 0x00000000u},
      {"NaN opacity", 0, 0, 0, static_cast<float>(kNaN), 0x00000000u},
  };
  ScratchGame scratch;
  scratch.make("vek_gui_colour_test_");
  ASSERT_EQ(present_start_engine(scratch.game.c_str(), false), 1);
  Instance *f = present_make("Frame", "F");
  const int id = prop_intern("BackgroundColor3");
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    present_set_vec(f, "BackgroundColor3", row.r, row.g, row.b);
    EXPECT_EQ(c3(f, id, row.opacity), row.want) << std::hex << c3(f, id, row.opacity);
  }
  EXPECT_EQ(c3(f, prop_intern("TextColor3"), 1), 0xFFFFFFFFu) << "a Frame has no TextColor3: white";
  EXPECT_EQ(c3(nullptr, id, 0.5f), 0x80FFFFFFu);
  engine_shutdown();
  scratch.remove();
}

// ---- Drawing order ----

// Layer first; ZIndex only between nodes that both have the global flag; then the running order.
// Nodes of another canvas are left out.
TEST(GuiOrder, DrawListSortsByLayerGlobalZAndOrder) {
  struct Row {
    int layer, global, z, order, canvas;
  };
  const Row nodes[] = {
      {1000, 0, 5, 0, 0}, // a: Sibling container, its ZIndex does not count
      {1000, 0, 1, 1, 0}, // b
      {1005, 1, 3, 2, 0}, // c: a Global container on a higher layer
      {1005, 1, 1, 3, 0}, // d: lower ZIndex, drawn before c
      {1005, 1, 1, 4, 0}, // e: tie with d, running order decides
      {100, 0, 9, 5, 0},  // f: a billboard below every ScreenGui
      {0, 0, 0, 6, 1},    // g: another canvas
      {1000, 1, -5, 7, 0},// h: a Global container sharing a layer with a Sibling one: after it
  };
  const int n = sizeof nodes / sizeof nodes[0];
  GuiNode list[n] = {};
  for (int i = 0; i < n; i++) {
    list[i].layer = nodes[i].layer, list[i].global_z = nodes[i].global;
    list[i].z_index = nodes[i].z, list[i].order = nodes[i].order, list[i].canvas = nodes[i].canvas;
  }
  GuiNode *saved = g_gui.nodes;
  const int savedN = g_gui.nnodes;
  g_gui.nodes = list;
  g_gui.nnodes = n;
  ASSERT_EQ(build_draw_list(0), 7);
  const int want[] = {5, 0, 1, 7, 3, 4, 2};
  for (int i = 0; i < 7; i++) EXPECT_EQ(g_gui.drawList[i].order, want[i]) << "place " << i;
  ASSERT_EQ(build_draw_list(1), 1);
  EXPECT_EQ(g_gui.drawList[0].node, &list[6]);
  g_gui.nodes = saved;
  g_gui.nnodes = savedN;
}

// ---- Point in node ----

// A 100 x 20 frame at (100, 100) turned 90 degrees stands 20 wide and 100 high about its centre
// (150, 110): (150, 150) lies in the turned outline, (105, 105) only in the unturned corner.
TEST(GuiPick, NodeContainsFollowsRotationAndClip) {
  GuiNode n{};
  n.rect = Rectangle{100, 100, 100, 20};
  struct Row {
    const char *what;
    float rotation;
    int clip;
    Vector2 p;
    int in;
  };
  const Row rows[] = {
      {"inside, unturned", 0, 0, {105, 105}, 1},
      {"below, unturned", 0, 0, {150, 150}, 0},
      {"inside the turned outline", 90, 0, {150, 150}, 1},
      {"in an unturned corner only", 90, 0, {105, 105}, 0},
      {"turned 45: corner of the unturned box is out", 45, 0, {199, 101}, 0},
      {"turned 45: the centre is in", 45, 0, {150, 110}, 1},
      {"clipped away", 0, 1, {190, 110}, 0},
      {"inside the clip", 0, 1, {120, 110}, 1},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    n.rotation = row.rotation;
    n.clip_on = row.clip;
    n.clip = Rectangle{100, 100, 50, 20};
    EXPECT_EQ(node_contains(&n, row.p), row.in);
  }
}

// ---- Destroyed objects ----

// A change handler may destroy an object after layout made its node: drawing skips it.
TEST_F(GuiDrawCapture, DestroyedObjectsDrawNothing) {
  Instance *f = make("Frame");
  GuiNode n = node_of(f, Rectangle{0, 0, 40, 40});
  ASSERT_EQ(draw(n).draws.size(), 1u);
  inst_destroy(engine_state(), f);
  EXPECT_TRUE(draw(n).draws.empty());
}

// ---- The box shader on headless OpenGL ----

class GuiDrawGl : public SmokeHeadless {
protected:
  GuiDrawGl() : SmokeHeadless(kBoardW, kBoardH, "gui draw gl") {}
  void SetUp() override {
    SmokeHeadless::SetUp();
    if (HasFatalFailure()) return;
    smoke_keep_driver_loaded();
  }
  void TearDown() override {
    gui_release_shader();
    gui_shutdown();
    asset_unload_all();
    asset_unload_fonts();
    SmokeHeadless::TearDown();
  }
};

Color pixel(const Image &shot, int x, int y) { return GetImageColor(shot, x, y); }

// A white box (40, 40, 120, 60) with corner radius 20, a 4-pixel red stroke and a gradient from
// black (left) to white (right), over a blue background. Inside the rounded corner's cut-off the
// background shows; the stroke lies just outside the edge; the fill darkens to the left.
TEST_F(GuiDrawGl, BoxShaderCompilesAndDrawsCornersStrokeAndGradient) {
  gui_init();
  ASSERT_EQ(g_gui.ok_shader, 1);
  ScratchGame scratch;
  scratch.make("vek_gui_draw_gl_");
  ASSERT_EQ(present_start_engine(scratch.game.c_str(), false), 1);
  Instance *g = present_make("UIGradient", "G");
  const float colours[8] = {0, 0, 0, 0, 1, 1, 1, 1};
  prop_set_floats(g, prop_slot(g, prop_intern("Color")), colours, 8);
  const float none[6] = {0, 0, 0, 1, 0, 0};
  prop_set_floats(g, prop_slot(g, prop_intern("Transparency")), none, 6);
  const float whole[4] = {0, 0, 1, 1}, noTiles[2] = {0, 0};
  BeginDrawing();
  ClearBackground(Color{0, 0, 255, 255});
  draw_rect_shader(Rectangle{40, 40, 120, 60}, 0, 0xFFFFFFFFu, 20, 4, 0xFF0000FFu, nullptr, whole, whole, noTiles, g);
  Image shot = LoadImageFromScreen();
  EndDrawing();
  const Color corner = pixel(shot, 42, 42), stroke = pixel(shot, 38, 70), outside = pixel(shot, 33, 70);
  const Color left = pixel(shot, 50, 70), right = pixel(shot, 150, 70), mid = pixel(shot, 100, 70);
  EXPECT_EQ(corner.b, 255) << "the rounded corner leaves the background";
  EXPECT_EQ(corner.r, 0);
  EXPECT_GE(stroke.r, 250) << "the stroke outside the edge";
  EXPECT_LE(stroke.b, 5);
  EXPECT_EQ(outside.b, 255) << "beyond the stroke";
  // The gradient runs 0..1 across the box: at x 50, t = 10 / 120; at 150, t = 110 / 120.
  EXPECT_NEAR(left.r, 255 * 10.5 / 120, 4);
  EXPECT_NEAR(right.r, 255 * 110.5 / 120, 4);
  EXPECT_NEAR(mid.g, 255 * 60.5 / 120, 4);
  EXPECT_EQ(mid.a, 255);
  UnloadImage(shot);
  engine_shutdown();
  scratch.remove();
}

// ---- A board of every look ----

Instance *gui(const char *cls, Instance *parent, float x, float y, float w, float h) {
  Instance *o = present_make(cls, cls, parent);
  set_udim2(o, "Position", 0, x, 0, y);
  set_udim2(o, "Size", 0, w, 0, h);
  return o;
}
Instance *corner(Instance *o, double scale, double offset) {
  Instance *c = present_make("UICorner", "UICorner", o);
  set2(c, "CornerRadius", scale, offset);
  return c;
}
void colour(Instance *o, const char *prop, int r, int g, int b) { present_set_vec(o, prop, r / 255.0, g / 255.0, b / 255.0); }
void sequence(Instance *o, const char *prop, std::initializer_list<float> keys) {
  std::vector<float> v(keys);
  prop_set_floats(o, prop_slot(o, prop_intern(prop)), v.data(), static_cast<int>(v.size()));
}

// Corners, strokes, a border, gradients and a turned frame; every image scale type; plain and
// rich text, a button and a TextBox's placeholder; a list, a grid and a scrolled frame with its
// bar. board.png is an 8-pixel checker of red and yellow, 64 x 32.
void build_board(Instance *screen) {
  const int fills[8][3] = {{230, 80, 80}, {80, 200, 110}, {80, 130, 230}, {150, 150, 150},
                           {50, 50, 130}, {255, 255, 255}, {250, 160, 40}, {180, 90, 220}};
  Instance *row[8];
  for (int i = 0; i < 8; i++) {
    row[i] = gui("Frame", screen, 10 + i * 62.0f, 10, 50, 50);
    colour(row[i], "BackgroundColor3", fills[i][0], fills[i][1], fills[i][2]);
  }
  corner(row[1], 0, 12);
  corner(row[2], 0.5, 0);
  present_set_num(row[3], "BackgroundTransparency", 0.5);
  Instance *stroke = present_make("UIStroke", "UIStroke", row[3]);
  present_set_num(stroke, "Thickness", 3);
  colour(stroke, "Color", 250, 230, 60);
  present_set_num(row[4], "BorderSizePixel", 2);
  colour(row[4], "BorderColor3", 255, 255, 255);
  Instance *g1 = present_make("UIGradient", "UIGradient", row[5]);
  sequence(g1, "Color", {0, 1, 0, 0, 1, 0, 0, 1});
  corner(row[6], 0, 10);
  Instance *g2 = present_make("UIGradient", "UIGradient", row[6]);
  sequence(g2, "Transparency", {0, 0, 0, 1, 1, 0});
  present_set_num(g2, "Rotation", 90);
  present_set_num(row[7], "Rotation", 20);
  corner(row[7], 0, 8);
  present_set_num(present_make("UIStroke", "UIStroke", row[7]), "Thickness", 2);

  for (int i = 0; i < 6; i++) {
    Instance *img = gui("ImageLabel", screen, 10 + i * 82.0f, 72, 64, 56);
    colour(img, "BackgroundColor3", 60, 64, 72);
    set_text(img, "Image", "board.png");
    const int types[6] = {0, 3, 4, 2, 0, 0};
    present_set_num(img, "ScaleType", types[i]);
    if (i == 3) set_udim2(img, "TileSize", 0, 16, 0, 16);
    if (i == 4) set2(img, "ImageRectOffset", 8, 0), set2(img, "ImageRectSize", 16, 16);
    if (i == 5) corner(img, 0, 16);
  }

  Instance *plain = gui("TextLabel", screen, 10, 140, 120, 40);
  set_text(plain, "Text", "Plain text");
  present_set_num(plain, "TextSize", 20);
  Instance *rich = gui("TextLabel", screen, 140, 140, 150, 40);
  present_set_num(rich, "RichText", 1);
  present_set_num(rich, "TextSize", 18);
  set_text(rich, "Text", "<b>Bold</b> <font color=\"#2060E0\">blue</font> <u>line</u>");
  Instance *button = gui("TextButton", screen, 300, 140, 80, 40);
  set_text(button, "Text", "Button");
  colour(button, "BackgroundColor3", 40, 140, 230);
  colour(button, "TextColor3", 255, 255, 255);
  corner(button, 0, 8);
  Instance *box = gui("TextBox", screen, 390, 140, 112, 40);
  set_text(box, "Text", "");
  set_text(box, "PlaceholderText", "Type here");
  present_set_num(box, "BorderSizePixel", 1);

  Instance *list = gui("Frame", screen, 10, 200, 120, 170);
  colour(list, "BackgroundColor3", 45, 48, 56);
  set2(present_make("UIListLayout", "UIListLayout", list), "Padding", 0, 4);
  for (int i = 0; i < 5; i++) {
    Instance *item = gui("TextLabel", list, 0, 0, 120, 26);
    set_text(item, "Text", ("Item " + std::to_string(i + 1)).c_str());
    present_set_num(item, "LayoutOrder", i);
    colour(item, "BackgroundColor3", 70 + i * 30, 90, 120);
    colour(item, "TextColor3", 255, 255, 255);
    present_set_num(item, "TextStrokeTransparency", 0.3);
  }
  Instance *grid = gui("Frame", screen, 140, 200, 170, 170);
  colour(grid, "BackgroundColor3", 45, 48, 56);
  Instance *layout = present_make("UIGridLayout", "UIGridLayout", grid);
  set_udim2(layout, "CellSize", 0, 50, 0, 50);
  for (int i = 0; i < 8; i++) {
    Instance *cell = gui("Frame", grid, 0, 0, 10, 10);
    present_set_num(cell, "LayoutOrder", i);
    colour(cell, "BackgroundColor3", 60 + i * 24, 200 - i * 18, 120);
    if (i % 2) corner(cell, 0.5, 0);
  }
  Instance *scroll = gui("ScrollingFrame", screen, 320, 200, 182, 170);
  colour(scroll, "BackgroundColor3", 45, 48, 56);
  set_udim2(scroll, "CanvasSize", 0, 0, 0, 0);
  present_set_num(scroll, "AutomaticCanvasSize", 2);
  present_set_num(scroll, "ScrollBarThickness", 8);
  colour(scroll, "ScrollBarImageColor3", 255, 255, 255);
  present_make("UIListLayout", "UIListLayout", scroll);
  for (int i = 0; i < 10; i++) {
    Instance *line = gui("TextLabel", scroll, 0, 0, 160, 30);
    present_set_num(line, "LayoutOrder", i);
    set_text(line, "Text", ("Line " + std::to_string(i + 1)).c_str());
    colour(line, "BackgroundColor3", i % 2 ? 200 : 230, 220, 240);
    present_set_num(line, "TextXAlignment", 0);
  }
}

// The board drawn through the frame's calls (begin, screen layout, draw) on headless OpenGL
// against its committed picture. The automatic canvas of the scrolled frame grows from its
// list's content size, so the board is laid out twice (the first frame learns that size, and
// would have held a scroll position to its empty canvas): the frame is scrolled by 60 between.
TEST_F(GuiDrawGl, BoardOfEveryLookMatchesItsPicture) {
  gui_init();
  ASSERT_EQ(g_gui.ok_shader, 1);
  ScratchGame scratch;
  scratch.make("vek_gui_board_");
  Image checker = GenImageChecked(64, 32, 8, 8, Color{220, 60, 60, 255}, Color{240, 220, 80, 255});
  ExportImage(checker, (scratch.game + "/board.png").c_str());
  UnloadImage(checker);
  ASSERT_EQ(present_start_engine(scratch.game.c_str(), false), 1);
  Instance *container = present_make("Folder", "Screens");
  Instance *screen = present_make("ScreenGui", "Board", container);
  build_board(screen);
  Image shot{};
  for (int frame = 0; frame < 2; frame++) {
    if (frame == 1) set2(inst_find_child(screen, "ScrollingFrame"), "CanvasPosition", 0, 60);
    BeginDrawing();
    ClearBackground(Color{30, 34, 40, 255});
    gui_begin();
    gui_layout_screen(container, Rectangle{0, 0, kBoardW, kBoardH});
    gui_draw();
    if (frame == 1) shot = LoadImageFromScreen();
    EndDrawing();
  }
  const char *write = std::getenv("VEK_WRITE_GOLDEN");
  if (write && *write) ExportImage(shot, VEK_GUI_FIXTURES "/gui_board.png");
  std::string why;
  EXPECT_TRUE(smoke_matches_reference(shot, VEK_GUI_FIXTURES "/gui_board.png", "gui_board_actual.png", &why)) << why;
  UnloadImage(shot);
  engine_shutdown();
  scratch.remove();
}

} // namespace
