// test_parts.cpp - draw_part read back from the capture backend: final colours and physically
// based materials, every part kind's geometry (truss, Baseplate grid, seat, MeshPart, Sprite),
// ForceField and Neon glow, material textures, and parts from a damaged world that must not draw.
// Expected bytes are worked out by hand beside each case: colour x 255, truncated.
#include "parts.h"

#include "drawcapture.h"
#include "present_engine.h"
#include "assets.h"
#include "gfx_test.h"
#include "instance.h"
#include "lua.h"
#include "props.h"
#include "raymath.h"
#include "render.h"
#include "rlgl.h"
#include "scratchgame.h"
#include "smoke_scene.h"
#include "startup.h"
#include "state.h"
#include "textures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

// An engine on a scratch game folder (for instances with their class properties and for the
// asset caches), behind the capture backend.
class PartDrawing : public ::testing::Test {
protected:
  static ScratchGame scratch;

  static void SetUpTestSuite() { start(GFX_BACKEND_CAPTURE); }
  static void start(GfxBackend backend) {
    gfx_set_backend(backend);
    InitWindow(64, 64, "parts");
    ASSERT_TRUE(IsWindowReady());
    // Mesa's driver stays loaded to the end, so the leak checker can name what it keeps.
    if (backend == GFX_BACKEND_HEADLESS) smoke_keep_driver_loaded();
    scratch.make("vek_parts_test_");
    // A 4 x 2 x 1 box whose bounds run from x 0 to 4: its centre is not its origin.
    std::string obj = "v 0 0 0\nv 4 0 0\nv 4 2 0\nv 0 2 0\nv 0 0 1\nv 4 0 1\nv 4 2 1\nv 0 2 1\n"
                      "f 1 3 2\nf 1 4 3\nf 5 6 7\nf 5 7 8\nf 1 2 6\nf 1 6 5\nf 4 8 7\nf 4 7 3\n";
    scratch_write(scratch.game + "/box4.obj", obj);
    // A textured column and a red quad (see tests/gfx/make_skinned_glb.py).
    scratch_write(scratch.game + "/figure.glb", scratch_read(VEK_GFX_FIXTURES "/skinned.glb"));
    Image img = GenImageColor(4, 4, Color{200, 100, 50, 255});
    ExportImage(img, (scratch.game + "/sprite.png").c_str());
    UnloadImage(img);
    ASSERT_EQ(present_start_engine(scratch.game.c_str(), false), 1);
  }
  static void TearDownTestSuite() {
    asset_unload_all();
    for (Texture2D &t : matTex) {
      if (t.id != 0) UnloadTexture(t);
      t = Texture2D{};
    }
    engine_shutdown();
    scratch.remove();
    CloseWindow();
  }
  void SetUp() override { reset(); }
  void TearDown() override {
    if (litOn) {
      rlDrawRenderBatchActive();
      EndShaderMode();
    }
    render_shutdown();
    reset();
    gfx_clock_release();
  }
  static void reset() {
    render_default_light(&g_wl);
    fullbright = shadowPass = flat2d = realNow = litOn = 0;
    rlSetMatrixProjection(MatrixIdentity());
    rlSetMatrixModelview(MatrixIdentity());
  }

  Instance *make(const char *cls, const char *name, Instance *parent = nullptr) { return present_make(cls, name, parent); }
  Instance *part(const char *cls, float sx, float sy, float sz, const char *name = nullptr, Instance *parent = nullptr) {
    Instance *p = make(cls, name, parent);
    p->position[0] = p->position[1] = p->position[2] = 0;
    p->orientation[0] = p->orientation[1] = p->orientation[2] = 0;
    p->size[0] = sx, p->size[1] = sy, p->size[2] = sz;
    p->color[0] = p->color[1] = p->color[2] = 0.5f;
    p->transparency = 0;
    p->reflectance = 0;
    return p;
  }
  static PropSlot *slot(Instance *inst, const char *prop) { return present_slot(inst, prop); }
  static void set_num(Instance *inst, const char *prop, double v) { slot(inst, prop)->v[0] = v; }
  static void set_text(Instance *inst, const char *prop, const char *text) {
    prop_set_string(inst, prop_slot(inst, prop_intern(prop)), text);
  }

  static std::vector<GfxDrawCall> drawn(Instance *p) {
    return capture_draws([&] { draw_part(p); });
  }
  // The values of every upload of one lit-shader uniform in the last capture.
  static std::vector<std::vector<float>> uploads(const char *name) {
    Shader s = render_lit_shader();
    int loc = GetShaderLocation(s, name);
    std::vector<std::vector<float>> out;
    for (const GfxUniformSet &u : gfx_capture().uniforms)
      if (u.shaderId == s.id && u.location == loc) out.push_back(u.values);
    return out;
  }
};
ScratchGame PartDrawing::scratch;

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};


// The colour of the first triangle vertex drawn.
Color first_color(const std::vector<GfxDrawCall> &draws) {
  for (const GfxDrawCall &d : draws)
    if (d.mode == RL_TRIANGLES && !d.colors.empty()) return d.colors[0];
  ADD_FAILURE() << "no triangles";
  return Color{};
}

#define EXPECT_RGB(c, r_, g_, b_)                                                                  \
  do {                                                                                             \
    Color got_ = (c);                                                                              \
    EXPECT_EQ(got_.r, r_);                                                                         \
    EXPECT_EQ(got_.g, g_);                                                                         \
    EXPECT_EQ(got_.b, b_);                                                                         \
  } while (0)

// ---- Colours and materials -----------------------------------------------------------------

// The final colour before lighting: realNow without the physically based path keeps faces at
// their plain colour (the realistic classic path), as does the shadow pass.
TEST_F(PartDrawing, FinalColoursOfMaterialsReflectanceAndBodyColours) {
  Instance *model = make("Model", "Dummy");
  Instance *colors = make("BodyColors", nullptr, model);
  PropSlot *arm = slot(colors, "LeftArmColor3");
  arm->v[0] = 1, arm->v[1] = 0, arm->v[2] = 0;
  Instance *plain = make("Model", "Plain");

  struct Case {
    const char *what;
    int material;
    float reflectance;
    const char *name;
    Instance *parent;
    int *pathFlag;  // realNow (also ultra when physicallyBased) or shadowPass
    bool physicallyBased;
    unsigned char r, g, b;
  } cases[] = {
      // 0.85 x 0.5 + 0.1 = 0.525 -> 133.875; blue 0.545 -> 138.975
      {"Foil", 1072, 0, nullptr, nullptr, &realNow, false, 133, 133, 138},
      // u = 0.275: 0.525 x 0.725 + 0.8 x 0.275 = 0.600625 -> 153; green + 0.88 x 0.275 =
      // 0.622625 -> 158; blue 0.545 x 0.725 + 0.275 = 0.670125 -> 170
      {"Foil, Reflectance 0.5", 1072, 0.5f, nullptr, nullptr, &realNow, false, 153, 158, 170},
      // 0.8 x 0.5 + (0.12, 0.15, 0.18) = (0.52, 0.55, 0.58) -> (132.6, 140.25, 147.9)
      {"Glass, classic", 1568, 0, nullptr, nullptr, &realNow, false, 132, 140, 147},
      {"Glass, physically based", 1568, 0, nullptr, nullptr, &realNow, true, 132, 140, 147},
      {"Glass, shadow pass", 1568, 0, nullptr, nullptr, &shadowPass, false, 132, 140, 147},
      // The sheen is only the classic path's; the physically based path keeps the colour.
      {"Plastic, Reflectance 0.5, physically based", 256, 0.5f, nullptr, nullptr, &realNow, true, 127, 127, 127},
      {"Metal, physically based", 1088, 0, nullptr, nullptr, &realNow, true, 127, 127, 127},
      {"Left Arm with BodyColors", 256, 0, "Left Arm", model, &realNow, false, 255, 0, 0},
      {"Left Leg with BodyColors", 256, 0, "Left Leg", model, &realNow, false, 242, 242, 242},
      {"Left Hand with BodyColors", 256, 0, "Left Hand", model, &realNow, false, 127, 127, 127},
      {"Left Arm without BodyColors", 256, 0, "Left Arm", plain, &realNow, false, 127, 127, 127},
  };
  for (const Case &k : cases) {
    Instance *p = part("Part", 2, 2, 2, k.name, k.parent);
    set_num(p, "Material", k.material);
    p->reflectance = k.reflectance;
    *k.pathFlag = 1;
    g_wl.ultra = k.physicallyBased;
    auto draws = drawn(p);
    *k.pathFlag = 0;
    g_wl.ultra = 0;
    SCOPED_TRACE(k.what);
    EXPECT_RGB(first_color(draws), k.r, k.g, k.b);
  }
}

// In the lit realistic pass with physically based shading the material's roughness, metalness
// and bump go to the shader; Reflectance smooths the surface, at most to 0.15 of its roughness.
TEST_F(PartDrawing, PhysicallyBasedMaterialUniforms) {
  g_wl.realistic = 1;
  g_wl.ultra = 1;
  lit_begin(Vector3{0, 0, 0});
  ASSERT_EQ(litOn, 1);
  ASSERT_EQ(realNow, 1);
  struct Case {
    const char *what;
    int material;
    float reflectance;
    int shape;
    float rough, metal, bump;
  } cases[] = {
      {"Plastic, Reflectance 0.5", 256, 0.5f, 0, 0.55f * 0.575f, 0, 0},   // 0.31625
      {"Plastic, Reflectance 3 (as 1)", 256, 3.0f, 0, 0.55f * 0.15f, 0, 0},
      {"Brick block", 848, 0, 0, 0.9f, 0, 1.3f},
      {"Foil", 1072, 0, 0, 0.25f, 1, 0.08f},
      {"SmoothPlastic", 272, 0, 0, 0.3f, 0, 0},
      {"Glass", 1568, 0, 0, 0.04f, 0, 0},
  };
  for (const Case &k : cases) {
    Instance *p = part("Part", 2, 2, 2);
    set_num(p, "Material", k.material);
    p->reflectance = k.reflectance;
    render_pbr(-1, -1, -1);  // something else, so that every case uploads
    drawn(p);
    SCOPED_TRACE(k.what);
    auto rough = uploads("matRough"), metal = uploads("matMetal"), bump = uploads("bumpK");
    ASSERT_EQ(rough.size(), 1u);
    EXPECT_FLOAT_EQ(rough[0][0], k.rough);
    ASSERT_EQ(metal.size(), 1u);
    EXPECT_FLOAT_EQ(metal[0][0], k.metal);
    ASSERT_EQ(bump.size(), 1u);
    EXPECT_FLOAT_EQ(bump[0][0], k.bump);
  }
  // The shadow pass takes the classic path: no material uploads.
  shadowPass = 1;
  Instance *p = part("Part", 2, 2, 2);
  set_num(p, "Material", 848);
  render_pbr(0.5f, 0.5f, 0.5f);
  drawn(p);
  shadowPass = 0;
  EXPECT_TRUE(uploads("matRough").empty());
}

// A Brick block is textured with recipe 5, one repeat per 4 studs; the same brick as a ball or a
// wedge is not (those shapes take no texture), and nothing stays bound after the part.
TEST_F(PartDrawing, MaterialTexturesOnBlocksOnly) {
  Instance *block = part("Part", 8, 4, 4);
  set_num(block, "Material", 848);
  auto draws = drawn(block);
  Texture2D *brick = material_texture(5);
  ASSERT_NE(brick, nullptr);
  ASSERT_NE(brick->id, 0u);
  ASSERT_FALSE(draws.empty());
  EXPECT_EQ(draws[0].textureId, brick->id);
  float smin = 1e9f, smax = -1e9f;
  for (int v = 12; v < 18; v++) {  // the top face: s = local x / 4 over 8 studs
    smin = std::min(smin, draws[0].texcoords[v].x);
    smax = std::max(smax, draws[0].texcoords[v].x);
  }
  EXPECT_FLOAT_EQ(smax - smin, 2.0f);
  EXPECT_EQ(boxTex, 0u);
  EXPECT_EQ(uvTile, 0.0f);

  Instance *ball = part("Part", 2, 2, 2);
  ball->shape = 1;
  set_num(ball, "Material", 848);
  Instance *wedge = part("WedgePart", 2, 2, 2);
  set_num(wedge, "Material", 848);
  for (Instance *p : {ball, wedge}) {
    for (const GfxDrawCall &d : drawn(p)) {
      EXPECT_EQ(d.textureId, rlGetTextureIdDefault()) << p->class_name;
    }
  }
  EXPECT_EQ(boxTex, 0u);
}

// ---- Kinds ---------------------------------------------------------------------------------

TEST_F(PartDrawing, EveryKindDrawsItsShape) {
  struct Case {
    const char *cls;
    int shape;
    int triangles;  // triangle vertices
    int lines;      // line vertices, classic path
  } cases[] = {
      {"Part", 0, 36, 24},
      {"Part", 1, 1440, 0},
      {"Part", 2, 240, 0},
      {"SpawnLocation", 0, 36, 24},
      {"WedgePart", 0, 24, 18},
      {"CornerWedgePart", 0, 18, 16},
      {"Seat", 0, 72, 24},
      {"VehicleSeat", 0, 72, 24},
      {"MeshPart", 0, 36, 24},  // no MeshId: a box with outline edges
      {"Sprite", 0, 36, 24},    // no Image: by its Shape
  };
  for (const Case &k : cases) {
    Instance *p = part(k.cls, 2, 2, 2);
    p->shape = k.shape;
    auto draws = drawn(p);
    EXPECT_EQ(count_vertices(draws, RL_TRIANGLES), k.triangles) << k.cls << " shape " << k.shape;
    EXPECT_EQ(count_vertices(draws, RL_LINES), k.lines) << k.cls << " shape " << k.shape;
  }
}

// A cylinder lies along the part's X axis: Size.x long, radius half the smaller of Size.y, .z.
TEST_F(PartDrawing, CylinderLiesAlongTheX) {
  Instance *p = part("Part", 6, 2, 4);
  p->shape = 2;
  auto draws = drawn(p);
  float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
  for (const GfxDrawCall &d : draws)
    for (Vector3 v : d.positions) {
      const float c[3] = {v.x, v.y, v.z};
      for (int i = 0; i < 3; i++) lo[i] = std::min(lo[i], c[i]), hi[i] = std::max(hi[i], c[i]);
    }
  EXPECT_NEAR(lo[0], -3, 1e-5);
  EXPECT_NEAR(hi[0], 3, 1e-5);
  EXPECT_NEAR(hi[1], 1, 1e-5);
  EXPECT_NEAR(hi[2], 1, 1e-5);
  EXPECT_NEAR(lo[2], -1, 1e-5);
}

// The centre of each box of 36 vertices in a draw, in order.
std::vector<Vector3> box_centres(const std::vector<GfxDrawCall> &draws, std::vector<Color> *colors = nullptr) {
  std::vector<Vector3> out;
  for (const GfxDrawCall &d : draws) {
    if (d.mode != RL_TRIANGLES) continue;
    for (size_t b = 0; b + 36 <= d.positions.size(); b += 36) {
      Vector3 lo = d.positions[b], hi = d.positions[b];
      for (size_t v = b; v < b + 36; v++) {
        Vector3 q = d.positions[v];
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
      }
      out.push_back(Vector3Scale(Vector3Add(lo, hi), 0.5f));
      if (colors) colors->push_back(d.colors[b]);
    }
  }
  return out;
}

// A truss of Size (2, 10, 2): 4 rails in its colour, then n = 5, so 6 rings of 4 rungs at
// 0.125 - 5 + i x 9.75 / 5 along Y, from -4.875 to 4.875, in 0.9 of its colour.
TEST_F(PartDrawing, TrussRailsAndRungRings) {
  Instance *p = part("TrussPart", 2, 10, 2);
  shadowPass = 1;  // plain colours
  auto draws = drawn(p);
  shadowPass = 0;
  std::vector<Color> colors;
  std::vector<Vector3> centres = box_centres(draws, &colors);
  ASSERT_EQ(centres.size(), 4u + 6u * 4u);
  for (int r = 0; r < 4; r++) {
    EXPECT_EQ(colors[r].r, 127);  // 0.5
    EXPECT_NEAR(std::fabs(centres[r].x), 0.875f, 1e-5);
    EXPECT_NEAR(std::fabs(centres[r].z), 0.875f, 1e-5);
  }
  std::set<float> levels;
  for (size_t b = 4; b < centres.size(); b++) {
    EXPECT_EQ(colors[b].r, 114);  // 0.45 x 255 = 114.75
    levels.insert(std::round(centres[b].y * 1000) / 1000);
  }
  ASSERT_EQ(levels.size(), 6u);
  EXPECT_FLOAT_EQ(*levels.begin(), -4.875f);
  EXPECT_FLOAT_EQ(*levels.rbegin(), 4.875f);

  // The longest axis decides: along X a (10, 2, 3) truss puts its rails along X.
  Instance *q = part("TrussPart", 10, 2, 3);
  centres = box_centres(drawn(q));
  ASSERT_EQ(centres.size(), 4u + 6u * 4u);
  EXPECT_NEAR(centres[0].x, 0, 1e-5);
  EXPECT_NEAR(std::fabs(centres[0].y), 0.875f, 1e-5);
  EXPECT_NEAR(std::fabs(centres[0].z), 1.375f, 1e-5);
}

// A truss as long as a world allows draws only the rungs within the far plane of its centre, and
// ends.
TEST_F(PartDrawing, HugeTrussesDrawABoundedNumberOfRungs) {
  const float lengths[] = {1e5f, 1e8f, 1.3e9f, 3e38f};
  for (float len : lengths) {
    Instance *p = part("TrussPart", 2, len, 2);
    size_t boxes = box_centres(drawn(p)).size();
    EXPECT_LE(boxes, 4u + 4u * 2502u) << len;
    EXPECT_GE(boxes, 4u) << len;
  }
}

// A Baseplate of Size (512, 20, 512) at the origin: 129 lines each way, 4 studs apart, at
// y = 10 + 0.02, in 0.86 of its own colour lit as an upward face. A turn about X or Z hides the
// grid; a turn about Y keeps it.
TEST_F(PartDrawing, BaseplateGrid) {
  struct Case {
    const char *what;
    float rx, ry, rz;
    int lines;
  } cases[] = {{"flat", 0, 0, 0, 129}, {"turned about Y", 0, 30, 0, 129}, {"tilted in X", 5, 0, 0, 0}, {"tilted in Z", 0, 0, -1, 0}};
  for (const Case &k : cases) {
    Instance *p = part("Part", 512, 20, 512, "Baseplate");
    p->orientation[0] = k.rx, p->orientation[1] = k.ry, p->orientation[2] = k.rz;
    shadowPass = 1;  // no outline edges: every line is the grid's
    auto draws = drawn(p);
    shadowPass = 0;
    SCOPED_TRACE(k.what);
    EXPECT_EQ(count_vertices(draws, RL_LINES), 2 * 2 * k.lines);
    std::set<float> xs, zs;
    for (const GfxDrawCall &d : draws) {
      if (d.mode != RL_LINES) continue;
      for (size_t v = 0; v + 1 < d.positions.size(); v += 2) {
        Vector3 a = d.positions[v], b = d.positions[v + 1];
        EXPECT_FLOAT_EQ(a.y, 10.02f);
        EXPECT_FLOAT_EQ(b.y, 10.02f);
        if (a.x == b.x) xs.insert(a.x);
        else zs.insert(a.z);
      }
    }
    if (k.lines == 0) continue;
    EXPECT_EQ(xs.size(), 129u);
    EXPECT_EQ(zs.size(), 129u);
    EXPECT_FLOAT_EQ(*xs.begin(), -256);
    EXPECT_FLOAT_EQ(*xs.rbegin(), 256);
    EXPECT_FLOAT_EQ(*std::next(xs.begin()), -252);
  }
  // The grid's colour in the classic path: 0.86 x 0.5 x 0.9316 = 0.400588 -> 102.
  Instance *p = part("Part", 512, 20, 512, "Baseplate");
  auto draws = drawn(p);
  // The box's 12 outline edges come first, then the grid.
  std::vector<Color> lines;
  for (const GfxDrawCall &d : draws)
    if (d.mode == RL_LINES) lines.insert(lines.end(), d.colors.begin(), d.colors.end());
  ASSERT_EQ(lines.size(), 24u + 4u * 129u);
  EXPECT_EQ(lines[0].r, 75);  // 0.5 x 150
  for (size_t v = 24; v < lines.size(); v++) {
    EXPECT_EQ(lines[v].r, 102);
    EXPECT_EQ(lines[v].a, 255);
  }
}

// The grid's lines for ordinary sizes are exactly those of stepping 4 studs from -hx while
// x <= hx; beyond 2,500 studs from the centre no line is drawn, so any size ends with a
// bounded count (1e8 and 1.3e9: 1,251 lines each way from -2500 to 2500).
TEST_F(PartDrawing, BaseplateGridOfAnySizeIsBounded) {
  struct Case {
    float size;
    int lines;  // each way; -1: as the 4-stud stepping gives
  } cases[] = {{512, -1}, {10.5f, -1}, {4999, -1}, {4.2f, -1}, {1e8f, 1251}, {1.3e9f, 1251}, {3e38f, -2}};
  for (const Case &k : cases) {
    Instance *p = part("Part", k.size, 1, k.size, "Baseplate");
    shadowPass = 1;
    auto draws = drawn(p);
    shadowPass = 0;
    std::vector<float> xs;
    for (const GfxDrawCall &d : draws)
      if (d.mode == RL_LINES)
        for (size_t v = 0; v + 1 < d.positions.size(); v += 2)
          if (d.positions[v].x == d.positions[v + 1].x) xs.push_back(d.positions[v].x);
    SCOPED_TRACE(k.size);
    if (k.lines == -1) {
      std::vector<float> want;
      float hx = 0.5f * k.size;
      for (float x = -hx; x <= hx; x += 4) want.push_back(x);
      EXPECT_EQ(xs, want);
    } else if (k.lines == -2) {
      EXPECT_LE(xs.size(), 1251u);
      EXPECT_GE(xs.size(), 1000u);
    } else {
      EXPECT_EQ((int)xs.size(), k.lines);
      EXPECT_FLOAT_EQ(xs.front(), -2500);
      EXPECT_FLOAT_EQ(xs.back(), 2500);
    }
  }
}

// A Seat of Size (2, 1, 2): its box with outline edges, then a cushion 1.6 x 0.1 x 1.6 centred
// 0.55 above its centre, in 0.75 of its colour.
TEST_F(PartDrawing, SeatCushion) {
  Instance *p = part("Seat", 2, 1, 2);
  p->position[0] = 5;
  shadowPass = 1;
  auto draws = drawn(p);
  shadowPass = 0;
  std::vector<Color> colors;
  std::vector<Vector3> centres = box_centres(draws, &colors);
  ASSERT_EQ(centres.size(), 2u);
  EXPECT_NEAR(centres[1].x, 5, 1e-5);
  EXPECT_NEAR(centres[1].y, 0.55f, 1e-5);
  EXPECT_EQ(colors[0].r, 127);
  EXPECT_EQ(colors[1].r, 95);  // 0.375 x 255 = 95.6
  float lo = 1e9f, hi = -1e9f, ylo = 1e9f, yhi = -1e9f;
  for (size_t v = 36; v < 72; v++) {
    Vector3 q = draws[0].positions[v];
    lo = std::min(lo, q.x), hi = std::max(hi, q.x), ylo = std::min(ylo, q.y), yhi = std::max(yhi, q.y);
  }
  EXPECT_NEAR(hi - lo, 1.6f, 1e-5);
  EXPECT_NEAR(yhi - ylo, 0.1f, 1e-5);
}

// ---- Glow ----------------------------------------------------------------------------------

// A ForceField draws nothing into shadow maps; otherwise it glows (fullbright: x 1.12) with an
// alpha of (1 - Transparency) x (0.45 + 0.2 sin 3t): 0.65 at t = pi/6, 0.25 at t = pi/2.
TEST_F(PartDrawing, ForceFieldPulsesAndCastsNoShadow) {
  Instance *p = part("Part", 2, 2, 2);
  set_num(p, "Material", 1584);
  shadowPass = 1;
  EXPECT_TRUE(drawn(p).empty());
  shadowPass = 0;

  const double pi = 3.14159265358979;
  struct Case {
    double t;
    float transparency;
    unsigned char alpha;
  } cases[] = {
      {pi / 6, 0, 165},    // 0.65 x 255 = 165.75
      {pi / 2, 0, 63},     // 0.25 x 255 = 63.75
      {pi / 6, 0.5f, 82},  // 0.325 x 255 = 82.9
      {0, 0, 114},         // 0.45 x 255 = 114.75
  };
  for (const Case &k : cases) {
    gfx_clock_set(k.t);
    p->transparency = k.transparency;
    auto draws = drawn(p);
    EXPECT_EQ(count_vertices(draws, RL_TRIANGLES), 36) << k.t;
    EXPECT_EQ(count_vertices(draws, RL_LINES), 0) << k.t;
    Color c = first_color(draws);
    EXPECT_EQ(c.a, k.alpha) << k.t;
    EXPECT_EQ(c.r, 142) << k.t;  // 0.5 x 1.12 = 0.56 -> 142.8
  }
  EXPECT_EQ(fullbright, 0);
}

// Neon and ForceField glow in the lit realistic pass: emissive on for their faces and off again,
// with the batch flushed around it so no other part's faces glow.
TEST_F(PartDrawing, GlowSwitchesTheShadersEmissiveAroundThePart) {
  g_wl.realistic = 1;
  lit_begin(Vector3{0, 0, 0});
  ASSERT_EQ(litOn, 1);
  Instance *plain = part("Part", 2, 2, 2);
  for (int material : {288, 1584}) {
    Instance *p = part("Part", 2, 2, 2);
    set_num(p, "Material", material);
    capture_draws([&] {
      draw_part(plain);
      draw_part(p);
      draw_part(plain);
    });
    auto on = uploads("emissive");
    ASSERT_EQ(on.size(), 2u) << material;
    EXPECT_EQ(on[0][0], 1) << material;
    EXPECT_EQ(on[1][0], 0) << material;
    // Three flushed runs: the plain part, the glowing one, the plain one.
    EXPECT_EQ(gfx_capture().draws.size(), 3u) << material;
    EXPECT_EQ(fullbright, 0);
  }
  // Outside the realistic pass nothing is uploaded, but Neon still draws fullbright.
  rlDrawRenderBatchActive();
  EndShaderMode();
  litOn = realNow = 0;
  Instance *neon = part("Part", 2, 2, 2);
  set_num(neon, "Material", 288);
  auto draws = drawn(neon);
  EXPECT_TRUE(uploads("emissive").empty());
  EXPECT_EQ(first_color(draws).r, 142);
  EXPECT_EQ(count_vertices(draws, RL_LINES), 0);  // no outline on glowing parts
}

// ---- MeshParts and Sprites -----------------------------------------------------------------

// A model 4 studs wide (x 0..4, y 0..2, z 0..1) in a MeshPart of Size (2, 2, 1) at (10, 0, 0)
// is drawn at half width, its bounds centred on the part: model matrix x scale 0.5, moved by
// 10 - 0.5 x 2 = 9; MeshSize reads back the model's extent. DoubleSided turns culling off for
// the mesh only.
TEST_F(PartDrawing, MeshPartStretchedToItsSize) {
  asset_test_set_gamedir(scratch.game.c_str());
  Instance *p = part("MeshPart", 2, 2, 1);
  p->position[0] = 10;
  set_text(p, "MeshId", "box4.obj");
  for (int doubleSided : {0, 1}) {
    set_num(p, "DoubleSided", doubleSided);
    auto draws = capture_draws([&] {
      draw_box({0, 0, 0}, {1, 1, 1}, kIdentity, 1, 1, 1, 1, 0);
      draw_part(p);
      draw_box({0, 0, 0}, {1, 1, 1}, kIdentity, 1, 1, 1, 1, 0);
    });
    ASSERT_EQ(draws.size(), 3u);
    const GfxDrawCall &mesh = draws[1];
    EXPECT_EQ(mesh.vertexCount, 24);
    EXPECT_EQ(mesh.cullFace, !doubleSided);
    EXPECT_TRUE(draws[0].cullFace);
    EXPECT_TRUE(draws[2].cullFace);
    // With identity view and projection the mvp is the model matrix.
    EXPECT_FLOAT_EQ(mesh.mvp.m0, 0.5f);
    EXPECT_FLOAT_EQ(mesh.mvp.m5, 1.0f);
    EXPECT_FLOAT_EQ(mesh.mvp.m10, 1.0f);
    EXPECT_FLOAT_EQ(mesh.mvp.m12, 9.0f);
    EXPECT_FLOAT_EQ(mesh.mvp.m13, -1.0f);
    EXPECT_FLOAT_EQ(mesh.mvp.m14, -0.5f);
  }
  PropSlot *meshSize = slot(p, "MeshSize");
  EXPECT_EQ(meshSize->v[0], 4);
  EXPECT_EQ(meshSize->v[1], 2);
  EXPECT_EQ(meshSize->v[2], 1);

  // Turned 90 degrees about Y: the part's X runs along world -Z; scale stays per local axis.
  p->orientation[1] = 90;
  auto draws = drawn(p);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_NEAR(draws[0].mvp.m2, -0.5f, 1e-6);  // R x diag(s), column x
  EXPECT_NEAR(draws[0].mvp.m0, 0.0f, 1e-6);
  asset_test_set_gamedir(nullptr);
}

// In the lit pass a MeshPart draws with the lit shader, the sun on and its colour as the albedo
// tint; afterwards the shader is back to identity matModel and no sun.
TEST_F(PartDrawing, MeshPartInTheLitPass) {
  asset_test_set_gamedir(scratch.game.c_str());
  lit_begin(Vector3{0, 0, 0});
  ASSERT_EQ(litOn, 1);
  Instance *p = part("MeshPart", 2, 2, 1);
  p->color[0] = 1, p->color[1] = 0.5f, p->color[2] = 0;
  p->transparency = 0.5f;
  set_text(p, "MeshId", "box4.obj");
  auto draws = drawn(p);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].shaderId, render_lit_shader().id);
  auto sun = uploads("useSun");
  ASSERT_EQ(sun.size(), 2u);
  EXPECT_EQ(sun[0][0], 1);
  EXPECT_EQ(sun[1][0], 0);
  auto vn = uploads("useVN");
  ASSERT_FALSE(vn.empty());
  EXPECT_EQ(vn[0][0], 1);  // the OBJ reader gives normals
  auto tint = uploads("colDiffuse");
  ASSERT_FALSE(tint.empty());
  EXPECT_FLOAT_EQ(tint[0][0], 1.0f);
  EXPECT_FLOAT_EQ(tint[0][1], 127 / 255.0f);
  EXPECT_FLOAT_EQ(tint[0][2], 0.0f);
  EXPECT_FLOAT_EQ(tint[0][3], 127 / 255.0f);
  asset_test_set_gamedir(nullptr);
}

// The mesh's albedo: a TextureID binds its image with a white tint; a SurfaceAppearance's
// ColorMap replaces it and its Color the tint. In the physically based path the appearance's
// maps are bound and the material is rough or metal only where a map says so.
TEST_F(PartDrawing, MeshPartTexturesAndSurfaceAppearance) {
  asset_test_set_gamedir(scratch.game.c_str());
  Texture2D *img = asset_texture("sprite.png");
  ASSERT_NE(img, nullptr);
  g_wl.realistic = 1;
  g_wl.ultra = 1;
  lit_begin(Vector3{0, 0, 0});
  ASSERT_EQ(litOn, 1);

  Instance *textured = part("MeshPart", 2, 2, 1);
  set_text(textured, "MeshId", "box4.obj");
  set_text(textured, "TextureID", "sprite.png");
  Instance *dressed = part("MeshPart", 2, 2, 1);
  set_text(dressed, "MeshId", "box4.obj");
  Instance *look = make("SurfaceAppearance", nullptr, dressed);
  set_text(look, "ColorMap", "sprite.png");
  set_text(look, "RoughnessMap", "sprite.png");
  PropSlot *green = slot(look, "Color");
  green->v[0] = 0, green->v[1] = 1, green->v[2] = 0;
  struct Case {
    Instance *p;
    float tint[3];
    std::vector<float> hasRough, matRough;  // every upload, in order
  } cases[] = {
      // The part's own Plastic first (0.55), then the mesh's: rough where the map is.
      {textured, {1, 1, 1}, {}, {0.55f}},
      {dressed, {0, 1, 0}, {1, 0}, {0.55f, 1.0f}},
  };
  for (const Case &k : cases) {
    render_pbr(0.5f, 0.5f, 0.5f);
    auto draws = drawn(k.p);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].textureId, img->id);
    auto tint = uploads("colDiffuse");
    ASSERT_FALSE(tint.empty());
    for (int c = 0; c < 3; c++) EXPECT_FLOAT_EQ(tint[0][c], k.tint[c]);
    std::vector<float> rough;
    for (auto &u : uploads("hasRough")) rough.push_back(u[0]);
    if (k.hasRough.empty()) {
      for (float v : rough) EXPECT_EQ(v, 0);
    } else {
      EXPECT_EQ(rough, k.hasRough);
    }
    std::vector<float> mr;
    for (auto &u : uploads("matRough")) mr.push_back(u[0]);
    EXPECT_EQ(mr, k.matRough);
    for (auto &u : uploads("matMetal")) EXPECT_EQ(u[0], 0);  // no metalness map
  }
  asset_test_set_gamedir(nullptr);
}

// A model with a look of its own keeps it: the column's texture and the quad's red stay, only
// their alpha is multiplied by the part's opacity; a TextureID replaces both looks.
TEST_F(PartDrawing, MeshPartKeepsAModelsOwnLook) {
  asset_test_set_gamedir(scratch.game.c_str());
  Texture2D *img = asset_texture("sprite.png");
  ASSERT_NE(img, nullptr);
  lit_begin(Vector3{0, 0, 0});
  ASSERT_EQ(litOn, 1);
  Instance *p = part("MeshPart", 2, 2, 2);
  p->color[0] = 0, p->color[1] = 0, p->color[2] = 1;
  p->transparency = 0.5f;
  set_text(p, "MeshId", "figure.glb");
  const float half = 127 / 255.0f;  // 0.5 x 255 = 127.5, truncated
  struct Case {
    const char *textureId;
    float column[4], quad[4];  // the albedo colour of each mesh
    bool ownTexture;
  } cases[] = {
      {"", {1, 1, 1, half}, {1, 0, 0, half}, true},
      {"sprite.png", {1, 1, 1, half}, {1, 1, 1, half}, false},
  };
  for (const Case &k : cases) {
    set_text(p, "TextureID", k.textureId);
    auto draws = drawn(p);
    auto tint = uploads("colDiffuse");
    ASSERT_EQ(draws.size(), 2u);
    ASSERT_EQ(tint.size(), 2u);
    SCOPED_TRACE(k.textureId);
    for (int m = 0; m < 2; m++) {
      bool column = draws[m].vertexCount == 60;  // 20 triangles; the quad has 6 vertices
      const float *want = column ? k.column : k.quad;
      for (int c = 0; c < 4; c++) EXPECT_FLOAT_EQ(tint[m][c], want[c]) << (column ? "column" : "quad");
      if (column && k.ownTexture) {
        EXPECT_NE(draws[m].textureId, img->id);
        EXPECT_NE(draws[m].textureId, rlGetTextureIdDefault());
      } else if (!k.ownTexture) {
        EXPECT_EQ(draws[m].textureId, img->id);
      }
    }
  }
  asset_test_set_gamedir(nullptr);
}

// A Sprite: one quad pair with the image, unlit, culling off while it draws. FlipX mirrors the
// front's s; the back quad runs the corners in reverse with s -> 1 - s.
TEST_F(PartDrawing, SpriteQuadsFlipAndBackFace) {
  asset_test_set_gamedir(scratch.game.c_str());
  Texture2D *img = asset_texture("sprite.png");
  ASSERT_NE(img, nullptr);
  struct Case {
    bool flipX, flipY;
    float front[4][2];  // (s, t) at (-hx, hy), (-hx, -hy), (hx, -hy), (hx, hy)
  } cases[] = {
      {false, false, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}},
      {true, false, {{1, 0}, {1, 1}, {0, 1}, {0, 0}}},
      {false, true, {{0, 1}, {0, 0}, {1, 0}, {1, 1}}},
  };
  for (const Case &k : cases) {
    Instance *p = part("Sprite", 4, 2, 0.5f);
    p->color[0] = 1, p->color[1] = 1, p->color[2] = 1;
    p->transparency = 0.5f;
    set_text(p, "Image", "sprite.png");
    set_num(p, "FlipX", k.flipX);
    set_num(p, "FlipY", k.flipY);
    auto draws = drawn(p);
    ASSERT_EQ(draws.size(), 1u);
    const GfxDrawCall &q = draws[0];
    SCOPED_TRACE(k.flipX * 2 + k.flipY);
    EXPECT_EQ(q.textureId, img->id);
    EXPECT_FALSE(q.cullFace);
    ASSERT_EQ(q.positions.size(), 8u);
    EXPECT_EQ(q.colors[0].a, 127);  // 0.5 x 255, unlit
    EXPECT_EQ(q.colors[0].r, 255);
    const float z = 0.25f + 0.002f;
    const float corner[4][2] = {{-2, 1}, {-2, -1}, {2, -1}, {2, 1}};
    for (int c = 0; c < 4; c++) {
      EXPECT_FLOAT_EQ(q.positions[c].x, corner[c][0]);
      EXPECT_FLOAT_EQ(q.positions[c].y, corner[c][1]);
      EXPECT_FLOAT_EQ(q.positions[c].z, z);
      EXPECT_EQ(q.texcoords[c].x, k.front[c][0]);
      EXPECT_EQ(q.texcoords[c].y, k.front[c][1]);
      // The back: corner 3 - c at -z, s mirrored.
      int b = 4 + (3 - c);
      EXPECT_FLOAT_EQ(q.positions[b].x, corner[c][0]);
      EXPECT_FLOAT_EQ(q.positions[b].z, -z);
      EXPECT_EQ(q.texcoords[b].x, 1 - k.front[c][0]);
      EXPECT_EQ(q.texcoords[b].y, k.front[c][1]);
    }
  }
  // Culling is on again for what follows.
  auto after = capture_draws([] { draw_box({0, 0, 0}, {1, 1, 1}, kIdentity, 1, 1, 1, 1, 0); });
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].cullFace);

  // In the shadow pass, or without a loadable image, a Sprite is a plain block.
  Instance *p = part("Sprite", 4, 2, 0.5f);
  set_text(p, "Image", "sprite.png");
  shadowPass = 1;
  EXPECT_EQ(count_vertices(drawn(p), RL_TRIANGLES), 36);
  shadowPass = 0;
  set_text(p, "Image", "missing.png");
  testing::internal::CaptureStderr();
  auto draws = drawn(p);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_vertices(draws, RL_TRIANGLES), 36);
  asset_test_set_gamedir(nullptr);
}

// ---- Damaged worlds ------------------------------------------------------------------------

// A part with a number that is not finite in its Position, Size, Orientation, Color or
// Transparency draws nothing at all, whatever its kind; a Material beyond any integer reads as
// no material (Plastic).
TEST_F(PartDrawing, PartsWithNumbersThatAreNotFiniteAreNotDrawn) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char *what;
    std::function<void(Instance *)> damage;
  } cases[] = {
      {"Position NaN", [&](Instance *p) { p->position[1] = nan; }},
      {"Size infinite", [&](Instance *p) { p->size[0] = inf; }},
      {"Size -infinite", [&](Instance *p) { p->size[2] = -inf; }},
      {"Orientation NaN", [&](Instance *p) { p->orientation[2] = nan; }},
      {"Color NaN", [&](Instance *p) { p->color[0] = nan; }},
      {"Transparency NaN", [&](Instance *p) { p->transparency = nan; }},
      {"Transparency -infinite", [&](Instance *p) { p->transparency = -inf; }},
  };
  const char *kinds[] = {"Part", "TrussPart", "WedgePart", "Seat", "MeshPart", "Sprite"};
  for (const Case &k : cases)
    for (const char *cls : kinds) {
      Instance *p = part(cls, 4, 4, 4, "Baseplate");
      k.damage(p);
      EXPECT_TRUE(drawn(p).empty()) << k.what << ", " << cls;
    }
  for (double material : {1e300, -1e300, (double)nan}) {
    Instance *p = part("Part", 2, 2, 2);
    set_num(p, "Material", material);
    shadowPass = 1;
    auto draws = drawn(p);
    shadowPass = 0;
    EXPECT_EQ(count_vertices(draws, RL_TRIANGLES), 36) << material;
    EXPECT_RGB(first_color(draws), 127, 127, 127);
  }
}

}  // namespace

namespace {

// The same parts drawn into pixels on headless OpenGL (Mesa's software renderer) with back faces
// culled, as the world pass draws them.
class PartPixels : public PartDrawing {
protected:
  static void SetUpTestSuite() { start(GFX_BACKEND_HEADLESS); }

  // The pixel at the middle of a 64 x 64 frame of `p` alone, seen from `eye` looking at the origin.
  static Color middle_pixel(Instance *p, Vector3 eye) {
    Camera3D cam = {};
    cam.position = eye;
    cam.up = Vector3{0, 1, 0};
    cam.fovy = 45;
    cam.projection = CAMERA_PERSPECTIVE;
    BeginDrawing();
    ClearBackground(BLACK);
    BeginMode3D(cam);
    draw_part(p);
    rlDrawRenderBatchActive();
    EndMode3D();
    Image shot = LoadImageFromScreen();
    Color c = GetImageColor(shot, 32, 32);
    UnloadImage(shot);
    EndDrawing();
    return c;
  }
};

// Every kind is seen from outside through back-face culling, in its lit colour: grey 0.5 on a
// face looking along +Z is 0.5 x (0.62 + 0.38 x 0.38) = 0.3822 -> 97, as the block's, the
// seat's and the wedge's back face. The middle pixel of a ball, and of a cylinder (lying along
// X, its round side to the camera), falls between two faces whose normals lean 9 degrees up or
// down from +Z: 91 or 103. A MeshPart draws
// unlit in its colour (127) outside the lit pass; a Sprite shows its image (200, 100, 50) from
// the front and from behind.
TEST_F(PartPixels, EveryKindIsSeenFromOutside) {
  asset_test_set_gamedir(scratch.game.c_str());
  struct Case {
    const char *cls;
    int shape;
    float eyeZ;
    unsigned char r, g, b;
    int tolerance;
  } cases[] = {
      {"Part", 0, 8, 97, 97, 97, 1},
      {"WedgePart", 0, 8, 97, 97, 97, 1},
      {"Seat", 0, 8, 97, 97, 97, 1},
      {"Part", 0, -8, 79, 79, 79, 1},  // the -Z face: ambient alone, 0.31 -> 79
      {"Part", 1, 8, 97, 97, 97, 6},
      {"Part", 2, 8, 97, 97, 97, 6},
      {"MeshPart", 0, 8, 127, 127, 127, 1},
      {"Sprite", 0, 8, 200, 100, 50, 1},
      {"Sprite", 0, -8, 200, 100, 50, 1},
  };
  for (const Case &k : cases) {
    Instance *p = part(k.cls, 2, 2, 2);
    p->shape = k.shape;
    if (!std::strcmp(k.cls, "MeshPart")) set_text(p, "MeshId", "box4.obj");
    if (!std::strcmp(k.cls, "Sprite")) {
      set_text(p, "Image", "sprite.png");
      p->color[0] = p->color[1] = p->color[2] = 1;
    }
    Color c = middle_pixel(p, Vector3{0, 0, k.eyeZ});
    SCOPED_TRACE(std::string(k.cls) + " shape " + std::to_string(k.shape) + " from z " + std::to_string(k.eyeZ));
    EXPECT_NEAR(c.r, k.r, k.tolerance);
    EXPECT_NEAR(c.g, k.g, k.tolerance);
    EXPECT_NEAR(c.b, k.b, k.tolerance);
  }
  asset_test_set_gamedir(nullptr);
}

}  // namespace
