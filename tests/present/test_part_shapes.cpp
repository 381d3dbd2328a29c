// test_part_shapes.cpp - The shapes parts are drawn from, read back from the capture backend: the
// vertex count each reserves, every triangle facing outwards, the face colours lit by shade, box
// texture coordinates per repeat, outline edges, and the Material tables.
#include "parts.h"

#include "drawcapture.h"
#include "gfx_test.h"
#include "instance.h"
#include "render.h"
#include "rlgl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

class PartShapes : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(64, 64, "part shapes");
  }
  static void TearDownTestSuite() { CloseWindow(); }
  void SetUp() override {
    render_default_light(&g_wl);
    fullbright = shadowPass = flat2d = realNow = 0;
    boxTex = 0;
    uvTile = 0;
  }
  void TearDown() override {
    boxTex = 0;
    uvTile = 0;
    shadowPass = realNow = flat2d = 0;
  }

};


Vector3 sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 cross(Vector3 a, Vector3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Triangles whose front (counter-clockwise) side does not face away from `centre`; triangles of
// no area (a ball's pole) count as facing outwards.
int inward_triangles(const std::vector<GfxDrawCall> &draws, Vector3 centre) {
  int bad = 0;
  for (const GfxDrawCall &d : draws) {
    if (d.mode != RL_TRIANGLES) continue;
    for (size_t i = 0; i + 2 < d.positions.size(); i += 3) {
      Vector3 p0 = d.positions[i], p1 = d.positions[i + 1], p2 = d.positions[i + 2];
      Vector3 n = cross(sub(p1, p0), sub(p2, p0));
      if (dot(n, n) < 1e-12f) continue;
      Vector3 mid = {(p0.x + p1.x + p2.x) / 3, (p0.y + p1.y + p2.y) / 3, (p0.z + p1.z + p2.z) / 3};
      if (dot(n, sub(mid, centre)) <= 0) bad++;
    }
  }
  return bad;
}

// A turn of 30 degrees about X then 40 about Y (row-major).
void tilted(float R[9]) {
  float a = 30 * 3.14159265f / 180, b = 40 * 3.14159265f / 180;
  float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
  // Ry(b) x Rx(a)
  const float m[9] = {cb, sb * sa, sb * ca, 0, ca, -sa, -sb, cb * sa, cb * ca};
  for (int i = 0; i < 9; i++) R[i] = m[i];
}

const float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST_F(PartShapes, EveryShapeReservesItsCountAndFacesOutwards) {
  float R[9];
  tilted(R);
  const Vector3 c = {3, -2, 5};
  const Vector3 quad[4] = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
  struct Case {
    const char *what;
    std::function<void()> draw;
    Vector3 centre;
    int want;
  } cases[] = {
      {"box", [&] { draw_box(c, {2, 3, 4}, R, 0.5f, 0.5f, 0.5f, 1, 0); }, c, 36},
      {"ball", [&] { draw_ball(c, 1.5f, 0.5f, 0.5f, 0.5f, 1); }, c, 1440},
      {"cylinder", [&] { draw_cylinder(c, 1, 4, R, 0.5f, 0.5f, 0.5f, 1); }, c, 240},
      // The centre below the quad: its winding is turned to face up, away from it.
      {"quad seen from above", [&] { draw_face(quad, 4, {1, -1, 1}, 1, 1, 1, 1); }, {1, -1, 1}, 6},
      {"quad seen from below", [&] { draw_face(quad, 4, {1, 1, 1}, 1, 1, 1, 1); }, {1, 1, 1}, 6},
      {"triangle", [&] { draw_face(quad, 3, {1, 1, 1}, 1, 1, 1, 1); }, {1, 1, 1}, 3},
  };
  for (const Case &k : cases) {
    auto draws = capture_draws(k.draw);
    EXPECT_EQ(count_vertices(draws, RL_TRIANGLES), k.want) << k.what;
    EXPECT_EQ(draws.size(), 1u) << k.what << ": a shape must never split across draw calls";
    EXPECT_EQ(inward_triangles(draws, k.centre), 0) << k.what;
  }
}

TEST_F(PartShapes, AShapeThatDoesNotFitStartsANewBatchWhole) {
  // 900 boxes fill 32400 of the batch's 32768 vertices: the first ball does not fit and moves
  // whole into a new batch, where the second ball and the cylinder follow it.
  auto draws = capture_draws([] {
    for (int i = 0; i < 900; i++) draw_box({0, 0, 0}, {1, 1, 1}, kIdentity, 1, 1, 1, 1, 0);
    draw_ball({0, 0, 0}, 1, 1, 1, 1, 1);
    draw_ball({0, 0, 0}, 1, 1, 1, 1, 1);
    draw_cylinder({0, 0, 0}, 1, 1, kIdentity, 1, 1, 1, 1);
  });
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].vertexCount, 900 * 36);
  EXPECT_EQ(draws[1].vertexCount, 2 * 1440 + 240);
}

TEST_F(PartShapes, NothingIsDrawnForFaintBoxesAndDegenerateFaces) {
  const Vector3 line[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  const Vector3 quad[4] = {{0, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
  struct Case {
    const char *what;
    std::function<void()> draw;
  } cases[] = {
      {"box at alpha 0.01", [] { draw_box({0, 0, 0}, {1, 1, 1}, kIdentity, 1, 1, 1, 0.01f, 1); }},
      {"box at alpha 0", [] { draw_box({0, 0, 0}, {1, 1, 1}, kIdentity, 1, 1, 1, 0, 1); }},
      {"box at alpha NaN", [] { draw_box({0, 0, 0}, {1, 1, 1}, kIdentity, 1, 1, 1, std::nanf(""), 1); }},
      {"face along a line", [&] { draw_face(line, 3, {0, 1, 0}, 1, 1, 1, 1); }},
      {"face of 5 corners", [&] { draw_face(quad, 5, {0, 1, 0}, 1, 1, 1, 1); }},
      {"face of 2 corners", [&] { draw_face(quad, 2, {0, 1, 0}, 1, 1, 1, 1); }},
  };
  for (const Case &k : cases) EXPECT_TRUE(capture_draws(k.draw).empty()) << k.what;
  // Just above the threshold it draws.
  EXPECT_EQ(count_vertices(capture_draws([] { draw_box({0, 0, 0}, {1, 1, 1}, kIdentity, 1, 1, 1, 0.02f, 0); }), RL_TRIANGLES), 36);
}

// The bytes shade gives a face of grey 0.5 with the default light: 0.62 + 0.38 x d for a face
// whose normal has d = dot(normal, sun) >= 0, less 0.12 for undersides; x 0.5 x 255, truncated.
TEST_F(PartShapes, BoxFacesAreLitByTheirTurnedNormals) {
  auto draws = capture_draws([] { draw_box({0, 0, 0}, {2, 2, 2}, kIdentity, 0.5f, 0.5f, 0.5f, 1, 0); });
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].colors.size(), 36u);
  // Faces +X, -X, +Y, -Y, +Z, -Z; sun (0.42, 0.82, 0.38):
  // +X 0.62 + 0.38 x 0.42 = 0.7796 -> 99; -X 0.62 -> 79 (the moon is black);
  // +Y 0.9316 -> 118; -Y 0.62 - 0.12 = 0.5 -> 63; +Z 0.7644 -> 97; -Z 0.62 -> 79.
  const unsigned char want[6] = {99, 79, 118, 63, 97, 79};
  for (int f = 0; f < 6; f++)
    for (int v = 0; v < 6; v++) {
      Color c = draws[0].colors[f * 6 + v];
      EXPECT_EQ(c.r, want[f]) << "face " << f;
      EXPECT_EQ(c.a, 255);
    }
  // Turned upside down (180 degrees about X), the +Y face looks down and darkens to 63.
  const float flip[9] = {1, 0, 0, 0, -1, 0, 0, 0, -1};
  draws = capture_draws([&] { draw_box({0, 0, 0}, {2, 2, 2}, flip, 0.5f, 0.5f, 0.5f, 1, 0); });
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].colors[2 * 6].r, 63);
  EXPECT_EQ(draws[0].colors[3 * 6].r, 118);
}

// With a tile of 4 studs the texture coordinate is the corner's local coordinate / 4: an 8-stud
// face spans two repeats; without a tile every vertex sits at the texture's centre.
TEST_F(PartShapes, BoxTextureCoordinatesRepeatPerTile) {
  boxTex = 77;
  uvTile = 4;
  auto draws = capture_draws([] { draw_box({10, 0, 0}, {8, 4, 2}, kIdentity, 1, 1, 1, 1, 0); });
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].textureId, 77u);
  const GfxDrawCall &d = draws[0];
  float umin = 1e9f, umax = -1e9f;
  for (int v = 12; v < 18; v++) {  // the +Y face: (l.x, -l.z) / 4
    umin = std::fmin(umin, d.texcoords[v].x);
    umax = std::fmax(umax, d.texcoords[v].x);
    EXPECT_FLOAT_EQ(d.texcoords[v].x, (d.positions[v].x - 10) / 4);
    EXPECT_FLOAT_EQ(d.texcoords[v].y, -d.positions[v].z / 4);
  }
  EXPECT_FLOAT_EQ(umax - umin, 2.0f);
  for (int v = 0; v < 6; v++) {  // the +X face: (l.z, -l.y) / 4
    EXPECT_FLOAT_EQ(d.texcoords[v].x, d.positions[v].z / 4);
    EXPECT_FLOAT_EQ(d.texcoords[v].y, -d.positions[v].y / 4);
  }
  for (int v = 24; v < 30; v++) {  // the +Z face: (l.x, -l.y) / 4
    EXPECT_FLOAT_EQ(d.texcoords[v].x, (d.positions[v].x - 10) / 4);
    EXPECT_FLOAT_EQ(d.texcoords[v].y, -d.positions[v].y / 4);
  }

  boxTex = 0;
  uvTile = 0;
  draws = capture_draws([] { draw_box({0, 0, 0}, {8, 4, 2}, kIdentity, 1, 1, 1, 1, 0); });
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].textureId, rlGetTextureIdDefault());
  for (Vector2 t : draws[0].texcoords) {
    EXPECT_EQ(t.x, 0.5f);
    EXPECT_EQ(t.y, 0.5f);
  }
}

// Outline edges: 12 lines in the face colour x 150 and alpha x 160, only in the classic 3D path.
TEST_F(PartShapes, OutlineEdgesOnlyInTheClassicPath) {
  struct Case {
    const char *what;
    int *flag;
    int lines;
  } cases[] = {
      {"classic", nullptr, 24}, {"realistic", &realNow, 0}, {"shadow pass", &shadowPass, 0}, {"2D", &flat2d, 0}};
  for (const Case &k : cases) {
    if (k.flag) *k.flag = 1;
    auto draws = capture_draws([] { draw_box({0, 0, 0}, {1, 1, 1}, kIdentity, 0.5f, 1.0f, 0.2f, 0.5f, 1); });
    if (k.flag) *k.flag = 0;
    EXPECT_EQ(count_vertices(draws, RL_LINES), k.lines) << k.what;
    EXPECT_EQ(count_vertices(draws, RL_TRIANGLES), 36) << k.what;
    for (const GfxDrawCall &d : draws) {
      if (d.mode != RL_LINES) continue;
      for (Color c : d.colors) {
        EXPECT_EQ(c.r, 75);  // 0.5 x 150
        EXPECT_EQ(c.g, 150);
        EXPECT_EQ(c.b, 30);
        EXPECT_EQ(c.a, 80);  // 0.5 x 160
      }
    }
  }
  // Without the outline flag no lines at all.
  auto draws = capture_draws([] { draw_box({0, 0, 0}, {1, 1, 1}, kIdentity, 1, 1, 1, 1, 0); });
  EXPECT_EQ(count_vertices(draws, RL_LINES), 0);
}

// Wedges: five faces (two of them triangles) and nine edges; corner wedges five faces (four
// triangles) and eight edges; all facing outwards whatever the part's turn.
TEST_F(PartShapes, WedgesAndCornerWedges) {
  // draw_wedge reads only the part's Position and Size.
  Instance part{};
  part.position[0] = 1, part.position[1] = 2, part.position[2] = 3;
  part.size[0] = 2, part.size[1] = 3, part.size[2] = 4;
  float R[9];
  tilted(R);
  const Vector3 c = {1, 2, 3};
  struct Case {
    int corner;
    int tris, lines;
  } cases[] = {{0, (6 + 6 + 6 + 3 + 3), 18}, {1, (6 + 3 * 4), 16}};
  for (const Case &k : cases) {
    auto draws = capture_draws([&] { draw_wedge(&part, R, 0.5f, 0.5f, 0.5f, 1, k.corner); });
    EXPECT_EQ(count_vertices(draws, RL_TRIANGLES), k.tris) << k.corner;
    EXPECT_EQ(count_vertices(draws, RL_LINES), k.lines) << k.corner;
    EXPECT_EQ(inward_triangles(draws, c), 0) << k.corner;
  }
}

TEST(MaterialTables, LooksAndPhysicallyBasedValues) {
  struct Case {
    int material;
    int recipe;
    float tile, rough, metal, bump;
  } cases[] = {
      {256, 0, 8, 0.55f, 0, 0},      // Plastic
      {272, 0, 8, 0.3f, 0, 0},       // SmoothPlastic
      {288, 0, 8, 0.55f, 0, 0},      // Neon: no row of its own
      {848, 5, 4, 0.9f, 0, 1.3f},    // Brick
      {832, 1, 8, 0.55f, 0, 0.6f},   // Granite: recipe 1 at 8 studs
      {820, 1, 6, 0.9f, 0, 0.8f},    // Limestone
      {1040, 1, 6, 0.75f, 0.6f, 0.8f},  // CorrodedMetal
      {1072, 9, 6, 0.25f, 1, 0.08f},    // Foil
      {1328, 2, 3, 0.75f, 0, 0.3f},     // Snow
      {1552, 10, 12, 0.2f, 0, 0.3f},    // Glacier
      {1568, 0, 8, 0.04f, 0, 0},        // Glass
      {1584, 0, 8, 0.55f, 0, 0},        // ForceField
      {1792, 0, 8, 0.55f, 0, 0},        // Air
      {-5, 0, 8, 0.55f, 0, 0},          // no Material at all
  };
  for (const Case &k : cases) {
    float tile = -1, rough = -1, metal = -1, bump = -1;
    EXPECT_EQ(material_look(k.material, &tile), k.recipe) << k.material;
    EXPECT_EQ(tile, k.tile) << k.material;
    material_pbr(k.material, &rough, &metal, &bump);
    EXPECT_EQ(rough, k.rough) << k.material;
    EXPECT_EQ(metal, k.metal) << k.material;
    EXPECT_EQ(bump, k.bump) << k.material;
  }
  EXPECT_EQ(material_look(848, nullptr), 5);
}

}  // namespace
