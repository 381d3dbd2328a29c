// test_gltf_export.cpp - The parts of a subtree as one binary glTF file: which parts are taken,
// their triangles (each part's solid closed and facing out, in world space), normals, materials,
// names, the file's layout, failures, npm's validator on every kind of part, and the vekexport
// tool's glb form.
#include "files.h"
#include "gltf_io.h"

#include "glb_fixtures.h"
#include "scratchgame.h"
#include "testinst.h"

#include "gfx_test.h"
#include "instance.h"
#include "props.h"
#include "raylib.h"
#include "startup.h"
#include "state.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

// One exported part as the file holds it.
struct OutPart {
  std::string name;
  int material = -1;
  std::vector<float> pos, nrm;  // 3 floats per vertex each
};

// One export: the result, its message, and the file taken apart.
struct Export {
  int ok = 0;
  std::string message, path;
  Glb glb;
  std::vector<OutPart> parts;
};

float dot3(const float *a, const double *b) { return (float)(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]); }

// Signed volume of a part's triangles: the sum of a . (b x c) / 6, positive when they close a
// solid and face out.
double signed_volume(const OutPart &p) {
  double v = 0;
  for (size_t t = 0; t + 9 <= p.pos.size(); t += 9) {
    const float *a = &p.pos[t], *b = a + 3, *c = a + 6;
    v += (a[0] * ((double)b[1] * c[2] - (double)b[2] * c[1]) + a[1] * ((double)b[2] * c[0] - (double)b[0] * c[2]) +
          a[2] * ((double)b[0] * c[1] - (double)b[1] * c[0])) /
         6;
  }
  return v;
}

struct GltfExport : ::testing::Test {
  static ScratchGame game;

  static void SetUpTestSuite() {
    game.make("vek_gltf_");
    scratch_write(game.game + "/World.json", R"({"format": "vek-world", "version": 1})");
    testing::internal::CaptureStdout();
    const int ok = engine_init_edit(game.game.c_str(), VEK_RUNTIME_DIR);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ok, 1);
    // MeshParts load through the presentation's model cache: GPU objects get ids, no OpenGL.
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    SetTraceLogLevel(LOG_NONE);
    InitWindow(16, 16, "gltf");
  }
  static void TearDownTestSuite() {
    CloseWindow();
    engine_shutdown();
    game.remove();
  }
  void SetUp() override {
    Instance *w = world();
    for (int i = w->child_count - 1; i >= 0; i--) inst_destroy(engine_state(), w->children[i]);
  }

  static Instance *world() { return g_engine.workspace; }
  static Instance *make(const char *cls, const char *name, Instance *parent = nullptr) {
    return test_make_inst(engine_state(), cls, name, parent ? parent : world());
  }
  // A part of class cls at pos with size, turned by orient (degrees), coloured.
  static Instance *part(const char *cls, const char *name, Vector3 pos, Vector3 size, Vector3 orient = {0, 0, 0},
                        Vector3 rgb = {0.5f, 0.5f, 0.5f}, Instance *parent = nullptr) {
    Instance *p = make(cls, name, parent);
    EXPECT_TRUE(p->is_part) << cls;
    const float v[4][3] = {{pos.x, pos.y, pos.z}, {size.x, size.y, size.z}, {orient.x, orient.y, orient.z}, {rgb.x, rgb.y, rgb.z}};
    memcpy(p->position, v[0], 12), memcpy(p->size, v[1], 12), memcpy(p->orientation, v[2], 12), memcpy(p->color, v[3], 12);
    p->transparency = 0;
    return p;
  }
  static Instance *mesh_part(const char *name, const char *meshId, Vector3 pos, Vector3 size, Vector3 orient = {0, 0, 0}) {
    Instance *p = part("MeshPart", name, pos, size, orient);
    prop_set_string(p, prop_slot(p, prop_intern("MeshId")), meshId);
    return p;
  }
  static std::string put(const std::string &rel, const std::string &bytes) {
    std::filesystem::create_directories(std::filesystem::path(game.game + "/" + rel).parent_path());
    spill(game.game + "/" + rel, bytes);
    return rel;
  }

  // Exports root to a file in the scratch folder and takes the file apart. Every file, whatever
  // it holds, must have a JSON chunk of a multiple of 4 bytes and 24 bytes of BIN a vertex.
  static Export run(Instance *root, const char *file = "out.glb") {
    Export e;
    e.path = game.root + "/" + file;
    std::remove(e.path.c_str());
    char msg[400] = "?";
    e.ok = gltf_export(root, e.path.c_str(), msg, sizeof msg);
    e.message = msg;
    if (!e.ok) return e;
    e.glb = read_glb(e.path);
    EXPECT_EQ(e.glb.jsonLen % 4, 0u);
    const json &d = e.glb.doc;
    size_t vertices = 0;
    for (size_t i = 0; i < d["meshes"].size(); i++) {
      OutPart p;
      p.name = d["nodes"][i]["name"];
      EXPECT_EQ(d["nodes"][i]["mesh"], i);
      const json &prim = d["meshes"][i]["primitives"][0];
      EXPECT_EQ(prim["attributes"]["POSITION"], 2 * i);
      EXPECT_EQ(prim["attributes"]["NORMAL"], 2 * i + 1);
      p.material = prim["material"];
      for (int half = 0; half < 2; half++) {
        const json &acc = d["accessors"][2 * i + half];
        const json &view = d["bufferViews"][(int)acc["bufferView"]];
        const size_t count = acc["count"], at = view["byteOffset"];
        EXPECT_EQ(view["byteLength"], count * 12);
        std::vector<float> &out = half ? p.nrm : p.pos;
        out.assign(e.glb.bin.begin() + at / 4, e.glb.bin.begin() + at / 4 + count * 3);
        if (!half) vertices += count;
      }
      e.parts.push_back(p);
    }
    EXPECT_EQ(e.glb.binLen, 24 * vertices);
    EXPECT_EQ(d["buffers"][0]["byteLength"], e.glb.binLen);
    return e;
  }
};

ScratchGame GltfExport::game;

// Every face of a convex part looks away from the part's inside (the mean of its corners), and
// every normal is unit and on the outer side of its triangle.
void expect_faces_out(const OutPart &p, bool flat) {
  ASSERT_EQ(p.pos.size() % 9, 0u) << p.name;
  double mean[3] = {0, 0, 0};
  const size_t n = p.pos.size() / 3;
  for (size_t v = 0; v < n; v++)
    for (int k = 0; k < 3; k++) mean[k] += p.pos[3 * v + k] / (double)n;
  for (size_t t = 0; t < n; t += 3) {
    const float *a = &p.pos[3 * t], *b = a + 3, *c = a + 6;
    double out[3], e1[3], e2[3];
    for (int k = 0; k < 3; k++) {
      out[k] = (a[k] + b[k] + c[k]) / 3.0 - mean[k];
      e1[k] = b[k] - a[k], e2[k] = c[k] - a[k];
    }
    const double cr[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    EXPECT_GT(cr[0] * out[0] + cr[1] * out[1] + cr[2] * out[2], 0) << p.name << " triangle " << t / 3;
    for (int k = 0; k < 3; k++) {
      const float *nv = &p.nrm[3 * (t + k)];
      EXPECT_NEAR(std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]), 1.0, 1e-5) << p.name;
      EXPECT_GT(dot3(nv, out), flat ? 0.0f : -1e-6f) << p.name << " triangle " << t / 3;
      if (flat) {
        const double len = std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]);
        const double want[3] = {cr[0] / len, cr[1] / len, cr[2] / len};
        EXPECT_NEAR(dot3(nv, want), 1.0, 1e-5) << p.name;
      }
    }
  }
}

// What is taken: parts that show, root first and then depth first in child order, the walk
// going below everything (a part under a part left out still counts); HumanoidRootParts, parts
// of Transparency 1 (or not a number) and parts that are nowhere are left out.
TEST_F(GltfExport, ThePartsThatShowAreTaken) {
  Instance *rig = make("Model", "Rig");
  part("Part", "HumanoidRootPart", {0, 0, 0}, {2, 2, 1}, {}, {}, rig);
  Instance *ghost = part("Part", "Ghost", {0, 3, 0}, {1, 1, 1}, {}, {}, rig);
  ghost->transparency = 1;
  Instance *odd = part("Part", "Odd", {0, 3, 0}, {1, 1, 1}, {}, {}, rig);
  odd->transparency = NAN;
  const float bad[] = {NAN, INFINITY, -INFINITY};
  for (int field = 0; field < 3; field++)
    for (float b : bad) {
      Instance *p = part("Part", "Nowhere", {0, 0, 0}, {1, 1, 1}, {}, {}, rig);
      (field == 0 ? p->position : field == 1 ? p->size : p->orientation)[field] = b;
    }
  Export none = run(rig);
  EXPECT_EQ(none.ok, 0);
  EXPECT_EQ(none.message, "There are no visible parts in Rig to export.");
  EXPECT_FALSE(there(none.path));

  Instance *folder = make("Folder", "Inside", ghost);
  part("Part", "UnderGhost", {0, 6, 0}, {1, 1, 1}, {}, {}, folder);
  Instance *top = part("Part", "Top", {0, 9, 0}, {1, 1, 1}, {}, {}, rig);
  part("Part", "UnderTop", {0, 12, 0}, {1, 1, 1}, {}, {}, top);
  part("Part", "Outside", {5, 0, 0}, {1, 1, 1});
  Export e = run(rig);
  ASSERT_EQ(e.ok, 1) << e.message;
  EXPECT_EQ(e.message, "3 parts");
  ASSERT_EQ(e.parts.size(), 3u);
  EXPECT_EQ(e.parts[0].name, "UnderGhost");
  EXPECT_EQ(e.parts[1].name, "Top");
  EXPECT_EQ(e.parts[2].name, "UnderTop");

  // The root itself comes first when it is a part.
  Export one = run(top);
  ASSERT_EQ(one.parts.size(), 2u);
  EXPECT_EQ(one.parts[0].name, "Top");
}

// A block of Size (4, 1, 2) is 12 triangles whose bounds are Position -+ half the size; turned
// 90 degrees about Y its local X runs along world -Z (the columns of Ry(90): X -> (0, 0, -1)),
// so its world half extents are (1, 0.5, 2). The accessor bounds are the float data's own.
TEST_F(GltfExport, ABlockIsTwelveTrianglesInWorldSpace) {
  Instance *b = part("Part", "Block", {10, 5, -3}, {4, 1, 2});
  Export e = run(b);
  ASSERT_EQ(e.ok, 1) << e.message;
  EXPECT_EQ(e.message, "1 parts");
  const json &acc = e.glb.doc["accessors"][0];
  EXPECT_EQ(acc["count"], 36);
  EXPECT_EQ(acc["min"], json::parse("[8, 4.5, -4]"));
  EXPECT_EQ(acc["max"], json::parse("[12, 5.5, -2]"));
  expect_faces_out(e.parts[0], true);

  b->orientation[1] = 90;
  // 1234.567 as a float needs nine digits (1234.56701660): six would give another float.
  b->position[0] = 1234.567f;
  e = run(b);
  ASSERT_EQ(e.ok, 1);
  const json &turned = e.glb.doc["accessors"][0];
  const float want[2][3] = {{1234.567f - 1, 4.5f, -5}, {1234.567f + 1, 5.5f, -1}};
  for (int k = 0; k < 3; k++) {
    EXPECT_NEAR((float)turned["min"][k], want[0][k], 1e-4) << k;
    EXPECT_NEAR((float)turned["max"][k], want[1][k], 1e-4) << k;
  }
  float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
  const std::vector<float> &pos = e.parts[0].pos;
  for (size_t i = 0; i < pos.size(); i++) lo[i % 3] = std::fmin(lo[i % 3], pos[i]), hi[i % 3] = std::fmax(hi[i % 3], pos[i]);
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ((float)turned["min"][k], lo[k]) << k;
    EXPECT_EQ((float)turned["max"][k], hi[k]) << k;
  }
}

// Each shape closes its solid and faces out, also turned: the signed volume of Size (4, 1, 2) is
// 4 x 1 x 2 = 8 for a block, half of it (4) for a wedge and a third (8/3) for a corner wedge, a
// pyramid on the 4 x 2 base, 1 high. A cylinder along X of length 2 and radius 1 is a prism on a
// 32-gon: 2 x 32 x (1/2) sin(2 pi / 32) = 6.2429. A ball of radius 1 (the smallest half size)
// lies inside its sphere, 4/3 pi, and holds nearly all of it (a 24-gon alone holds
// 24 sin(15 deg) / (2 pi) = 0.989 of its circle): between 0.94 and 1 of 4/3 pi.
TEST_F(GltfExport, EveryShapeClosesItsSolidFacingOut) {
  struct Case {
    const char *cls;
    int shape;
    Vector3 size;
    double volume, tolerance;
    int vertices;  // 0: not checked
    bool flat;
  } cases[] = {
      {"Part", 0, {4, 1, 2}, 8, 1e-4, 36, true},
      {"WedgePart", 0, {4, 1, 2}, 4, 1e-4, 24, true},  // 3 rectangles and 2 triangles: 8 triangles
      {"CornerWedgePart", 0, {4, 1, 2}, 8.0 / 3, 1e-4, 18, true},  // 1 rectangle and 4 triangles
      {"Part", 2, {2, 3, 2}, 32 * std::sin(2 * M_PI / 32), 1e-3, 384, false},  // 32 x 4 triangles
      // 16 bands of 24 steps, the two at the poles fans: (2 x 24 + 14 x 48) x 3 corners.
      {"Part", 1, {2, 5, 3}, 4.0 / 3 * M_PI * 0.97, 0.03 * 4.0 / 3 * M_PI, 2160, false},
      {"Seat", 0, {4, 1, 2}, 8, 1e-4, 36, true},
      {"TrussPart", 0, {4, 1, 2}, 8, 1e-4, 36, true},
  };
  const Vector3 turns[] = {{0, 0, 0}, {30, 45, 60}, {-90, 10, 180}};
  for (const Case &c : cases)
    for (const Vector3 &turn : turns) {
      SetUp();
      Instance *p = part(c.cls, c.cls, {3, -2, 7}, c.size, turn);
      p->shape = c.shape;
      Export e = run(p);
      ASSERT_EQ(e.ok, 1) << c.cls << " " << e.message;
      const OutPart &o = e.parts[0];
      SCOPED_TRACE(std::string(c.cls) + " shape " + std::to_string(c.shape) + " turned " + std::to_string(turn.x));
      EXPECT_EQ(o.pos.size() / 3, (size_t)c.vertices);
      // The solid moves with the part: its volume about the origin is its own.
      EXPECT_NEAR(signed_volume(o), c.volume, c.tolerance);
      expect_faces_out(o, c.flat);
    }
}

// One material per distinct colour in first-use order, channels raised to the power 2.2 (0.5
// gives 0.2176: e^(2.2 ln 0.5) = e^-1.5249), alpha 1 - Transparency; BLEND below 0.999. Colours
// within 0.001 on every channel are the same material; out-of-range channels are clamped.
TEST_F(GltfExport, OneMaterialPerColour) {
  part("Part", "Red", {0, 0, 0}, {1, 1, 1}, {}, {1, 0, 0});
  Instance *glass = part("Part", "Glass", {2, 0, 0}, {1, 1, 1}, {}, {1, 0, 0});
  glass->transparency = 0.5f;
  part("Part", "Red2", {4, 0, 0}, {1, 1, 1}, {}, {1, 0.0005f, 0});
  part("Part", "Grey", {6, 0, 0}, {1, 1, 1}, {}, {0.5f, 0.5f, 0.5f});
  part("Part", "Wild", {8, 0, 0}, {1, 1, 1}, {}, {1.5f, -0.2f, NAN});
  Instance *neg = part("Part", "Solid", {10, 0, 0}, {1, 1, 1}, {}, {0.5f, 0.5f, 0.5f});
  neg->transparency = -3;  // alpha 4: clamped to 1, the same as Grey
  Export e = run(world());
  ASSERT_EQ(e.ok, 1) << e.message;
  const std::string text = e.glb.doc["materials"].dump();
  const std::string raw(slurp(e.path).substr(20, e.glb.jsonLen));
  EXPECT_NE(raw.find(R"({"pbrMetallicRoughness":{"baseColorFactor":[1.0000,0.0000,0.0000,1.0000],"metallicFactor":0,"roughnessFactor":0.8}})"),
            std::string::npos);
  EXPECT_NE(raw.find(R"({"pbrMetallicRoughness":{"baseColorFactor":[1.0000,0.0000,0.0000,0.5000],"metallicFactor":0,"roughnessFactor":0.8},"alphaMode":"BLEND"})"),
            std::string::npos);
  EXPECT_NE(raw.find(R"("baseColorFactor":[0.2176,0.2176,0.2176,1.0000])"), std::string::npos);
  ASSERT_EQ(e.glb.doc["materials"].size(), 3u) << text;
  const int want[] = {0, 1, 0, 2, 0, 2};
  ASSERT_EQ(e.parts.size(), 6u);
  for (int i = 0; i < 6; i++) EXPECT_EQ(e.parts[i].material, want[i]) << e.parts[i].name;
}

// Any Name gives valid JSON: a double quote and a backslash escaped, a line feed as \u000a, and
// bytes that are not UTF-8 as U+FFFD, while real UTF-8 stays.
TEST_F(GltfExport, NamesAreJsonStrings) {
  struct Case {
    const char *name, *written, *read;
  } cases[] = {
      {"a\"b\nc\\", R"("a\"b\u000ac\\")", "a\"b\nc\\"},
      {"tab\there", R"("tab\u0009here")", "tab\there"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\"", "caf\xC3\xA9"},
      {"x\xFFy\xC3", "\"x\xEF\xBF\xBDy\xEF\xBF\xBD\"", "x\xEF\xBF\xBDy\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
  };
  for (const Case &c : cases) {
    SetUp();
    Instance *p = part("Part", "x", {0, 0, 0}, {1, 1, 1});
    snprintf(p->name, sizeof p->name, "%s", c.name);
    Export e = run(p);
    ASSERT_EQ(e.ok, 1) << e.message;
    const std::string raw(slurp(e.path).substr(20, e.glb.jsonLen));
    EXPECT_NE(raw.find(std::string("{\"name\":") + c.written + ",\"mesh\":0}"), std::string::npos) << raw;
    EXPECT_EQ(e.parts[0].name, c.read);
  }
}

// A part without a triangle (a ball or block without size, a MeshPart whose model has none) is
// left out and not counted; with nothing left there is nothing to export.
TEST_F(GltfExport, PartsWithoutTrianglesAreLeftOut) {
  put("models/flat.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n");
  Instance *ball = part("Part", "Dot", {0, 0, 0}, {0, 0, 0});
  ball->shape = 1;
  part("Part", "Sheet", {0, 0, 0}, {0, 0, 0});
  Instance *line = part("Part", "Line", {0, 0, 0}, {3, 0, 0});
  line->shape = 2;  // a cylinder of radius 0: its ends close nothing either
  mesh_part("Flat", "models/flat.obj", {0, 0, 0}, {1, 1, 1});
  Export none = run(world());
  EXPECT_EQ(none.ok, 0);
  EXPECT_EQ(none.message, "There are no visible parts in World to export.");
  EXPECT_FALSE(there(none.path));

  part("Part", "Real", {0, 0, 0}, {1, 1, 1});
  Export e = run(world());
  ASSERT_EQ(e.ok, 1) << e.message;
  EXPECT_EQ(e.message, "1 parts");
  ASSERT_EQ(e.parts.size(), 1u);
  EXPECT_EQ(e.parts[0].name, "Real");
  EXPECT_EQ(e.glb.doc["scenes"][0]["nodes"], json::parse("[0]"));
}

// A GLB model of the triangles pos (3 corners each) written by the modeler's own writer, each
// corner's normal the flat normal of its triangle in the model's space, or zero (which can't be
// made unit) without normals.
std::string model_glb(const std::vector<float> &pos, bool normals) {
  const int64_t E = (int64_t)pos.size() / 3;
  std::vector<float> bin(pos);
  for (int64_t t = 0; t < E; t += 3) {
    const float *a = &pos[3 * t], *b = a + 3, *c = a + 6;
    const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float &v : n) v = normals ? v / len : 0.0f;
    for (int k = 0; k < 3; k++) bin.insert(bin.end(), n, n + 3);
  }
  bin.insert(bin.end(), 4 * E, 1.0f);
  char path[] = "/tmp/vek_gltf_model_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  FILE *f = fdopen(fd, "wb");
  EXPECT_EQ(glb_write(f, "Model", bin.data(), E), 1);
  fclose(f);
  std::string bytes = slurp(path);
  std::remove(path);
  return bytes;
}

// A unit-size cube (corners -+0.5): 12 triangles facing out.
std::string cube_glb(bool normals) {
  std::vector<float> pos;
  for (int a = 0; a < 3; a++)
    for (float s : {-0.5f, 0.5f}) {
      const int u = (a + 1) % 3, v = (a + 2) % 3;
      float c[4][3];
      const float su[4] = {-0.5f, 0.5f, 0.5f, -0.5f}, sv[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
      for (int i = 0; i < 4; i++) c[i][a] = s, c[i][u] = su[i], c[i][v] = sv[i];
      // (u, v) counter-clockwise seen from +a: flip for the -a side.
      const int order[2][6] = {{0, 1, 2, 0, 2, 3}, {0, 2, 1, 0, 3, 2}};
      for (int i : order[s < 0]) pos.insert(pos.end(), c[i], c[i] + 3);
    }
  return model_glb(pos, normals);
}

// A MeshPart is its model centred on its bounds and stretched to its Size: the unit cube at Size
// (4, 1, 2) has the bounds of a block of that size. Normals follow the stretch and stay unit;
// normals that can't be made unit give flat ones. A model that does not load is a block.
TEST_F(GltfExport, MeshPartsStretchTheirModels) {
  put("models/cube.glb", cube_glb(true));
  put("models/zero.glb", cube_glb(false));
  // An OBJ box from (0, 0, 0) to (2, 2, 2): its centre (1, 1, 1) goes to the Position.
  put("models/box.obj",
      "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nv 0 0 2\nv 2 0 2\nv 2 2 2\nv 0 2 2\n"
      "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n");
  // The corner of a unit cube cut off through three of its corners: its sloped face's normal,
  // (1, 1, 1) / sqrt 3 in the model, becomes (1/4, 1, 1/2) made unit at Size (4, 1, 2) (divided
  // by the stretch), which is the stretched face's own flat normal.
  put("models/tetra.glb", model_glb({0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0,
                                     1, 0, 0, 0, 1, 0, 0, 0, 1},
                                    true));
  // Volumes: a block of 4 x 1 x 2 = 8; the tetrahedron 1/6 of its box, 8/6.
  struct Case {
    const char *meshId;
    int vertices;
    double volume;
  } cases[] = {{"models/cube.glb", 36, 8}, {"models/zero.glb", 36, 8}, {"models/box.obj", 36, 8},
               {"models/missing.obj", 36, 8}, {"models/tetra.glb", 12, 8.0 / 6}};
  for (const Case &c : cases) {
    SetUp();
    SCOPED_TRACE(c.meshId);
    Instance *p = mesh_part("Mesh", c.meshId, {10, 5, -3}, {4, 1, 2});
    Export e = run(p);
    ASSERT_EQ(e.ok, 1) << e.message;
    const json &acc = e.glb.doc["accessors"][0];
    EXPECT_EQ(acc["count"], c.vertices);
    EXPECT_EQ(acc["min"], json::parse("[8, 4.5, -4]"));
    EXPECT_EQ(acc["max"], json::parse("[12, 5.5, -2]"));
    EXPECT_NEAR(signed_volume(e.parts[0]), c.volume, 1e-4);
    expect_faces_out(e.parts[0], true);
    // Turned, the solid keeps its volume.
    p->orientation[0] = 20, p->orientation[1] = 70;
    e = run(p);
    ASSERT_EQ(e.ok, 1);
    EXPECT_NEAR(signed_volume(e.parts[0]), c.volume, 1e-4);
    expect_faces_out(e.parts[0], true);
  }
}

// A file that can't be written says so with its path; nothing is left there.
TEST_F(GltfExport, AFileThatCannotBeWrittenIsReported) {
  Instance *p = part("Part", "Block", {0, 0, 0}, {1, 1, 1});
  const std::string path = game.root + "/no such folder/out.glb";
  char msg[400];
  EXPECT_EQ(gltf_export(p, path.c_str(), msg, sizeof msg), 0);
  EXPECT_EQ(std::string(msg), "Couldn't write " + path);
  EXPECT_FALSE(there(path));
}

// npm's validator passes a world of every kind of part, turned, coloured and partly clear, with
// MeshParts from a GLB and an OBJ model, with nothing to say.
TEST_F(GltfExport, TheValidatorPassesEveryKindOfPart) {
  put("models/cube.glb", cube_glb(true));
  put("models/tri.obj", "v 0 0 0\nv 2 0 0\nv 0 3 0\nv 0 0 1\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
  const char *classes[] = {"Part", "WedgePart", "CornerWedgePart", "Part", "Part", "Seat", "TrussPart", "SpawnLocation"};
  const int shapes[] = {0, 0, 0, 1, 2, 0, 0, 0};
  Instance *model = make("Model", "Everything");
  for (int i = 0; i < 8; i++) {
    Instance *p = part(classes[i], classes[i], {(float)i * 5, 2, 0}, {4, 1.5f, 2}, {15.0f * i, 30, -20},
                       {0.1f * i, 1 - 0.1f * i, 0.3f}, i % 2 ? model : nullptr);
    p->shape = shapes[i];
    if (i == 4) p->transparency = 0.25f;
  }
  mesh_part("FromGlb", "models/cube.glb", {0, 8, 0}, {3, 2, 1}, {10, 20, 30});
  mesh_part("FromObj", "models/tri.obj", {5, 8, 0}, {1, 1, 1}, {-40, 0, 90});
  mesh_part("Missing", "models/none.glb", {10, 8, 0}, {1, 2, 3});
  Export e = run(world(), "Everything.glb");
  ASSERT_EQ(e.ok, 1) << e.message;
  EXPECT_EQ(e.message, "11 parts");
  expect_valid(e.path);
}

// vekexport GAME glb [NAME]: World under the game's name, or the instance of that Name below it
// under its own, in exports/ of the working directory; 1 and a reason when there is nothing.
TEST(GltfTool, ExportsAGameFolder) {
  ScratchGame g;
  g.make("vek_gltf_tool_");
  scratch_write(g.game + "/World.json", R"({"format": "vek-world", "version": 1, "World": [
    {"ClassName": "Part", "Name": "Ground", "Position": [0, -1, 0], "Size": [20, 2, 20], "Orientation": [0, 0, 0], "Color": [90, 140, 60]},
    {"ClassName": "Model", "Name": "A Tower", "Children": [
      {"ClassName": "WedgePart", "Name": "Roof", "Position": [0, 5, 0], "Size": [4, 1, 2], "Orientation": [0, 45, 0], "Color": [200, 40, 40]}]},
    {"ClassName": "Model", "Name": "Hidden", "Children": [
      {"ClassName": "Part", "Name": "Glass", "Position": [0, 9, 0], "Size": [1, 1, 1], "Orientation": [0, 0, 0], "Transparency": 1}]}]})");
  const std::string tool = VEK_EXPORT_TOOL;
  auto run_tool = [&](const std::string &args) {
    const std::string cmd = "cd '" + g.root + "' && '" + tool + "' Game glb " + args + " 2>&1";
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[512];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    const int status = p ? pclose(p) : -1;
    return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
  };
  auto all = run_tool("");
  EXPECT_EQ(all.first, 0) << all.second;
  EXPECT_NE(all.second.find("Exported World (2 parts) to exports/Game.glb"), std::string::npos) << all.second;
  Glb glb = read_glb(g.root + "/exports/Game.glb");
  ASSERT_EQ(glb.doc["nodes"].size(), 2u);
  EXPECT_EQ(glb.doc["nodes"][1]["name"], "Roof");
  expect_valid(g.root + "/exports/Game.glb");

  auto tower = run_tool("'A Tower'");
  EXPECT_EQ(tower.first, 0) << tower.second;
  EXPECT_NE(tower.second.find("Exported A Tower (1 parts) to exports/A_Tower.glb"), std::string::npos) << tower.second;
  EXPECT_TRUE(there(g.root + "/exports/A_Tower.glb"));

  auto missing = run_tool("Nothing");
  EXPECT_EQ(missing.first, 1);
  EXPECT_NE(missing.second.find("nothing named Nothing in World"), std::string::npos) << missing.second;
  auto hidden = run_tool("Hidden");
  EXPECT_EQ(hidden.first, 1);
  EXPECT_NE(hidden.second.find("There are no visible parts in Hidden to export."), std::string::npos) << hidden.second;
  EXPECT_FALSE(there(g.root + "/exports/Hidden.glb"));
  g.remove();
}

}  // namespace
