// test_part_stream.cpp - The whole vertex stream of a mixed world as vekview draws it, pinned
// byte for byte: every draw call's kind, state, positions, texture coordinates and colours in
// order, reduced to a 64-bit FNV-1a hash per light setting. The world has every part kind, many
// Materials, turns, transparent, reflective, glowing and force-field parts, a Baseplate grid and
// enough balls that the render batch fills and is drawn several times in a frame. The expected
// hashes were taken from the drawing before its emission was made faster (a faster path must
// draw exactly the same); a change that means to draw differently takes them again.
#include "drawcapture.h"
#include "frame.h"
#include "gfx_test.h"
#include "instance.h"
#include "parts.h"
#include "raylib.h"
#include "rlgl.h"
#include "render.h"
#include "scratchgame.h"
#include "startup.h"
#include "textures.h"
#include "view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// 480 parts in a 24-wide field: the kinds and Materials in turn, every seventh part half
// transparent, every 13th reflective, one in 40 a ForceField, all under a Baseplate.
std::string stream_world() {
  static const char *const kinds[] = {"Part",     "Ball",      "Cylinder", "WedgePart", "CornerWedgePart",
                                      "TrussPart", "Seat",     "Part",     "MeshPart",  "SpawnLocation"};
  static const char *const materials[] = {"Plastic", "SmoothPlastic", "Wood",  "WoodPlanks", "Marble",
                                          "Slate",   "Concrete",      "Brick", "DiamondPlate", "Foil",
                                          "Metal",   "Grass",         "Sand",  "Fabric",     "Ice",
                                          "Glass",   "Neon"};
  std::string out = "{\"format\": \"vek-world\", \"version\": 1, \"World\": [\n"
                    "{\"ClassName\": \"Part\", \"Name\": \"Baseplate\", \"Position\": [0, -10, 0], "
                    "\"Size\": [200, 20, 200], \"Color\": [99, 95, 98], \"Anchored\": true, \"Children\": []}\n";
  for (int i = 0; i < 480; i++) {
    std::string cls = kinds[i % 10], shape;
    if (cls == "Ball" || cls == "Cylinder") shape = cls, cls = "Part";
    const char *material = i % 40 == 11 ? "ForceField" : materials[i * 7 % 17];
    char row[640];
    snprintf(row, sizeof row,
             ",{\"ClassName\": \"%s\", \"Name\": \"P%d\", \"Position\": [%d, %g, %d], \"Size\": [%d, %d, %d], "
             "\"Orientation\": [%d, %d, %d], \"Color\": [%d, %d, %d], \"Transparency\": %s, "
             "\"Reflectance\": %s, \"Anchored\": true%s%s, \"Props\": {\"Material\": \"%s\"%s}, "
             "\"Children\": []}\n",
             cls.c_str(), i, i % 24 * 5 - 60, 1.5 + i % 3, i / 24 * 5 - 50, 2 + i % 3,
             cls == "TrussPart" ? 8 : 1 + i % 4, 2 + i / 3 % 3, i % 5 == 0 ? 30 : 0, i * 37 % 360,
             i % 9 == 0 ? 15 : 0, i * 53 % 256, i * 97 % 256, i * 31 % 256, i % 7 == 3 ? "0.5" : "0",
             i % 13 == 5 ? "0.4" : "0", shape.empty() ? "" : ", \"Shape\": \"",
             shape.empty() ? "" : (shape + "\"").c_str(), material,
             cls == "MeshPart" ? ", \"MeshId\": \"house.obj\"" : "");
    out += row;
  }
  return out + "]}\n";
}

class PartStream : public ::testing::Test {
protected:
  static ScratchGame scratch;
  static std::vector<Instance *> parts;

  static void SetUpTestSuite() {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(320, 240, "stream");
    ASSERT_TRUE(IsWindowReady());
    scratch.make("vek_part_stream_");
    scratch_write(scratch.game + "/World.json", stream_world());
    scratch_write(scratch.game + "/house.obj",
                  "v -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\nv -1 1.5 -1\nv 1 1.5 -1\nv 1 1.5 1\nv -1 1.5 1\n"
                  "v -1 2.5 0\nv 1 2.5 0\nf 1 2 3 4\nf 1 5 6 2\nf 2 6 7 3\nf 3 7 8 4\nf 4 8 5 1\nf 5 9 10 6\n"
                  "f 7 10 9 8\nf 5 8 9\nf 6 10 7\n");
    testing::internal::CaptureStdout();
    int ok = engine_init_edit(scratch.game.c_str(), VEK_RUNTIME_DIR);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);
    Instance **list = nullptr;
    int n = engine_collect_parts(&list);
    parts.assign(list, list + n);
  }
  static void TearDownTestSuite() {
    for (Texture2D &t : matTex) {
      if (t.id != 0) UnloadTexture(t);
      t = Texture2D{};
    }
    render_shutdown();
    render_default_light(&g_wl);
    engine_shutdown();
    scratch.remove();
    CloseWindow();
  }
};
ScratchGame PartStream::scratch;
std::vector<Instance *> PartStream::parts;

// The order the stream was pinned in: opaque parts in tree order, then the transparent ones far
// to near, equal distances kept in tree order.
std::vector<Instance *> stream_order(const std::vector<Instance *> &parts, Vector3 cam) {
  std::vector<Instance *> order;
  std::vector<std::pair<float, Instance *>> trans;
  for (Instance *p : parts) {
    if (p->transparency <= 0) {
      order.push_back(p);
    } else if (p->transparency < 1) {
      float dx = p->position[0] - cam.x, dy = p->position[1] - cam.y, dz = p->position[2] - cam.z;
      trans.push_back({dx * dx + dy * dy + dz * dz, p});
    }
  }
  std::stable_sort(trans.begin(), trans.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
  for (auto &e : trans) order.push_back(e.second);
  return order;
}

// The parts in that order under the world shader, inside 3D mode with the world's planes.
void stream_draw(const std::vector<Instance *> &order, Camera3D cam) {
  double was_near = rlGetCullDistanceNear(), was_far = rlGetCullDistanceFar();
  rlSetClipPlanes(0.1, 2500.0);  // the world's near and far planes
  BeginMode3D(cam);
  lit_begin(cam.position);
  rlEnableBackfaceCulling();
  for (Instance *p : order) draw_part(p);
  rlDrawRenderBatchActive();
  realNow = 0;
  if (litOn) {
    EndShaderMode();
    litOn = 0;
  }
  EndMode3D();
  rlSetClipPlanes(was_near, was_far);
}

// One frame of the world with the light `set` leaves in g_wl: its hash, draw calls and vertices.
struct StreamCase {
  const char *name;
  void (*set)(WorldLight *);
  uint64_t hash;
  size_t draws;
  long vertices;
};

TEST_F(PartStream, MixedWorldDrawsTheSameBytes) {
  ASSERT_EQ(parts.size(), 481u);
  const StreamCase cases[] = {
      {"classic", [](WorldLight *) {}, 0x2fcac23810470dfaull, 710, 124512},
      // A low sun from behind with a blue moon on the faces turned away, a coloured ambient.
      {"classic at dusk",
       [](WorldLight *wl) {
         const float sun[3] = {-0.3f, 0.2f, -0.93f}, moon[3] = {0.1f, 0.12f, 0.25f}, amb[3] = {0.5f, 0.45f, 0.4f};
         for (int c = 0; c < 3; c++) wl->sunDir[c] = sun[c], wl->moonColor[c] = moon[c], wl->ambient[c] = amb[c];
       },
       0xcc925d5be2e5178cull, 710, 124512},
      {"realistic", [](WorldLight *wl) { wl->realistic = 1; }, 0x6ab1f400dfe793b3ull, 357, 118464},
      {"ultra", [](WorldLight *wl) { wl->realistic = wl->ultra = 1; }, 0x9a9db9a4d6ab4b18ull, 482, 118464},
  };
  for (const StreamCase &c : cases) {
    SCOPED_TRACE(c.name);
    render_default_light(&g_wl);
    c.set(&g_wl);
    gfx_clock_set(1.0);
    Camera3D cam = view_frame(parts.data(), (int)parts.size(), 70);
    std::vector<Instance *> order = stream_order(parts, cam.position);
    std::vector<GfxDrawCall> draws = capture_draws([&] { stream_draw(order, cam); });
    gfx_clock_release();
    StreamHash h;
    long vertices = 0;
    for (const GfxDrawCall &d : draws) h.draw(d), vertices += d.vertexCount;
    EXPECT_EQ(draws.size(), c.draws);
    EXPECT_EQ(vertices, c.vertices);
    EXPECT_EQ(h.h, c.hash) << std::hex << "0x" << h.h;
  }
  render_default_light(&g_wl);
}

}  // namespace
