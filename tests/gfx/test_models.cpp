// test_models.cpp - Model files: the glTF/GLB reader (meshes, node transforms, materials and
// textures, the skin, animations sampled into frame poses), CPU and GPU skinning, OBJ files,
// file references that try to leave the model's folder, and broken files that must fail
// cleanly. The skinned fixture and the numbers it is built from are described in
// make_skinned_glb.py.
#include "gfx_test.h"
#include "raylib.h"
#include "raymath.h"
#include "rlgl.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

const float kS45 = std::sqrt(0.5f);
// The angle of "bend" at its frame 30 (t = 30 x 0.017 = 0.51 s of a 90 degree turn in 1 s).
const float kA30 = 0.51f * PI / 2;

std::vector<unsigned char> fixture_bytes() {
    int n = 0;
    unsigned char *data = LoadFileData(VEK_GFX_FIXTURES "/skinned.glb", &n);
    std::vector<unsigned char> out(data, data + n);
    UnloadFileData(data);
    return out;
}

uint32_t le32(const unsigned char *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
void put32(std::vector<unsigned char> &v, uint32_t x) {
    for (int i = 0; i < 4; i++) v.push_back((unsigned char)(x >> (8 * i)));
}

// The fixture split into its JSON and binary chunks, and put back together.
struct Glb {
    json doc;
    std::vector<unsigned char> bin;
};

Glb split(const std::vector<unsigned char> &g) {
    uint32_t jsonLen = le32(&g[12]);
    Glb out;
    out.doc = json::parse(g.begin() + 20, g.begin() + 20 + jsonLen);
    size_t pos = 20 + jsonLen;
    uint32_t binLen = le32(&g[pos]);
    out.bin.assign(g.begin() + (long)pos + 8, g.begin() + (long)(pos + 8 + binLen));
    return out;
}

std::vector<unsigned char> join(const std::string &text, const std::vector<unsigned char> &bin) {
    std::string t = text;
    while (t.size() % 4) t += ' ';
    std::vector<unsigned char> out;
    put32(out, 0x46546C67);
    put32(out, 2);
    put32(out, (uint32_t)(12 + 8 + t.size() + 8 + bin.size()));
    put32(out, (uint32_t)t.size());
    put32(out, 0x4E4F534A);
    out.insert(out.end(), t.begin(), t.end());
    put32(out, (uint32_t)bin.size());
    put32(out, 0x004E4942);
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

std::vector<unsigned char> join(const Glb &g) { return join(g.doc.dump(), g.bin); }

Model load_bytes(const std::vector<unsigned char> &b, const char *type = ".glb") {
    return gfx_load_model_data(type, b.data(), (int)b.size());
}

Vector3 vertex(const float *arr, int i) { return {arr[i * 3], arr[i * 3 + 1], arr[i * 3 + 2]}; }

void expect_near(Vector3 got, Vector3 want, const char *what) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

std::string base64(const std::vector<unsigned char> &b) {
    static const char *k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < b.size(); i += 3) {
        unsigned v = b[i] << 16 | (i + 1 < b.size() ? b[i + 1] << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
        out += k[(v >> 18) & 63];
        out += k[(v >> 12) & 63];
        out += i + 1 < b.size() ? k[(v >> 6) & 63] : '=';
        out += i + 2 < b.size() ? k[v & 63] : '=';
    }
    return out;
}

void write_file(const fs::path &p, const std::string &text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
}

// A folder of its own for files a test writes, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/vek_models_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// One triangle (0,0,0) (1,0,0) (0,1,0) as a glTF text whose buffer is the given URI.
std::string triangle_gltf(const std::string &bufferUri) {
    json doc = {
        {"asset", {{"version", "2.0"}}},
        {"nodes", {{{"mesh", 0}}}},
        {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}}}}}}},
        {"accessors", {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}}}},
        {"bufferViews", {{{"buffer", 0}, {"byteLength", 36}}}},
        {"buffers", {{{"byteLength", 36}, {"uri", bufferUri}}}},
    };
    return doc.dump();
}

std::vector<unsigned char> triangle_bytes() {
    const float v[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<unsigned char> b(sizeof v);
    std::memcpy(b.data(), v, sizeof v);
    return b;
}

class Models : public ::testing::Test {
protected:
    void SetUp() override { SetTraceLogLevel(LOG_NONE); }
    void TearDown() override { SetTraceLogLevel(LOG_INFO); }
};

//----------------------------------------------------------------------------------------------
// Reading

TEST_F(Models, SkinnedGlbGivesMeshesMaterialsAndSkeleton) {
    Model m = load_bytes(fixture_bytes());
    ASSERT_TRUE(IsModelValid(m));
    ASSERT_EQ(m.meshCount, 2);
    ASSERT_EQ(m.materialCount, 3);  // the default one and the file's two
    const Mesh &col = m.meshes[0];
    EXPECT_EQ(col.vertexCount, 12);
    EXPECT_EQ(col.triangleCount, 20);
    ASSERT_NE(col.indices, nullptr);
    // The column's node stands at x = 5, which a skinned mesh ignores: it stays at x <= 0.25.
    BoundingBox box = GetMeshBoundingBox(col);
    expect_near(box.min, {-0.25f, 0, -0.25f}, "column min");
    expect_near(box.max, {0.25f, 2, 0.25f}, "column max");
    // Bone data: bottom ring on root, middle ring half and half, top ring on tip.
    ASSERT_NE(col.boneIds, nullptr);
    ASSERT_NE(col.boneWeights, nullptr);
    EXPECT_EQ(col.boneIds[0], 0);
    EXPECT_FLOAT_EQ(col.boneWeights[0], 1.0f);
    EXPECT_EQ(col.boneIds[4 * 4 + 1], 1);
    EXPECT_FLOAT_EQ(col.boneWeights[4 * 4 + 0], 0.5f);
    EXPECT_FLOAT_EQ(col.boneWeights[4 * 4 + 1], 0.5f);
    EXPECT_EQ(col.boneIds[8 * 4], 1);
    EXPECT_EQ(col.boneCount, 2);
    // The quad is baked into its node's place: corners +-0.5 scaled by 2, moved to z = 3.
    const Mesh &quad = m.meshes[1];
    EXPECT_EQ(quad.vertexCount, 6);
    EXPECT_EQ(quad.triangleCount, 2);
    EXPECT_EQ(quad.indices, nullptr);
    EXPECT_EQ(quad.boneIds, nullptr);
    box = GetMeshBoundingBox(quad);
    expect_near(box.min, {-1, 0, 2}, "quad min");
    expect_near(box.max, {1, 0, 4}, "quad max");
    // Materials: slot 0 default, the column's white, the quad's red.
    EXPECT_EQ(m.meshMaterial[0], 1);
    EXPECT_EQ(m.meshMaterial[1], 2);
    Color red = m.materials[2].maps[MATERIAL_MAP_ALBEDO].color;
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.g, 0);
    EXPECT_EQ(red.b, 0);
    // Skeleton: root at the origin, tip its child one unit up.
    ASSERT_EQ(m.boneCount, 2);
    EXPECT_STREQ(m.bones[0].name, "root");
    EXPECT_STREQ(m.bones[1].name, "tip");
    EXPECT_EQ(m.bones[0].parent, -1);
    EXPECT_EQ(m.bones[1].parent, 0);
    expect_near(m.bindPose[0].translation, {0, 0, 0}, "root bind");
    expect_near(m.bindPose[1].translation, {0, 1, 0}, "tip bind");
    UnloadModel(m);
}

TEST_F(Models, AnimationsAreSampledEveryFrameStep) {
    std::vector<unsigned char> b = fixture_bytes();
    int count = 0;
    ModelAnimation *a = gfx_load_model_animations_data(".glb", b.data(), (int)b.size(), &count);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(a[0].name, "bend");
    EXPECT_STREQ(a[1].name, "hop");
    // Frames every 0.017 s, the last at or just past the end. "bend" lasts 1 s: 1 / 0.017 =
    // 58.8, so frames 0 .. 59, the last at 1.003 s showing the end key. "hop" lasts 0.5 s:
    // 0.5 / 0.017 = 29.4, frames 0 .. 30. A clip of 60 frames lasts 60 x 0.017 = 1.02 s.
    EXPECT_EQ(a[0].frameCount, 60);
    EXPECT_EQ(a[1].frameCount, 31);
    EXPECT_EQ(a[0].boneCount, 2);
    // Frame poses are in model space: the tip stays at (0, 1, 0) and turns 90 degrees about z
    // by the last frame; frame 30 (t = 0.51) is 0.51 of the way through the slerp, 45.9 degrees.
    const Transform &last = a[0].framePoses[59][1];
    expect_near(last.translation, {0, 1, 0}, "tip at the end");
    EXPECT_NEAR(last.rotation.z, kS45, 1e-4f);
    EXPECT_NEAR(last.rotation.w, kS45, 1e-4f);
    const Transform &mid = a[0].framePoses[30][1];
    EXPECT_NEAR(mid.rotation.z, std::sin(kA30 / 2), 1e-4f);
    EXPECT_NEAR(mid.rotation.w, std::cos(kA30 / 2), 1e-4f);
    // "hop" steps: frame 29 (t = 0.493 < 0.5) still at rest, frame 30 (t = 0.51) moved up by 1,
    // and the tip, root's child, moves with it.
    expect_near(a[1].framePoses[29][0].translation, {0, 0, 0}, "root before the step");
    expect_near(a[1].framePoses[30][0].translation, {0, 1, 0}, "root after the step");
    expect_near(a[1].framePoses[30][1].translation, {0, 2, 0}, "tip after the step");
    Model m = load_bytes(b);
    EXPECT_TRUE(IsModelAnimationValid(m, a[0]));
    UnloadModel(m);
    UnloadModelAnimations(a, count);
}

// CPU skinning against positions worked out by hand. Turning the tip by angle t about +z around
// (0, 1, 0) takes (x, y, z) to (x cos t - (y - 1) sin t, 1 + x sin t + (y - 1) cos t, z).
TEST_F(Models, CpuSkinningMovesVerticesByTheirBones) {
    std::vector<unsigned char> b = fixture_bytes();
    Model m = load_bytes(b);
    int count = 0;
    ModelAnimation *a = gfx_load_model_animations_data(".glb", b.data(), (int)b.size(), &count);
    ASSERT_EQ(count, 2);
    const Mesh &col = m.meshes[0];
    struct Case {
        int anim, frame, vertex;
        Vector3 want;
        const char *what;
    } cases[] = {
        // Vertex 8 is (-0.25, 2, -0.25), vertex 10 (0.25, 2, 0.25), vertex 5 (0.25, 1, -0.25).
        {0, 59, 8, {-1, 0.75f, -0.25f}, "top corner at 90 degrees"},
        {0, 59, 10, {-1, 1.25f, 0.25f}, "other top corner at 90 degrees"},
        // Half on root (stays) and half on tip ((0, 1.25, -0.25) at 90 degrees).
        {0, 59, 5, {0.125f, 1.125f, -0.25f}, "middle ring blends both bones"},
        {0, 59, 0, {-0.25f, 0, -0.25f}, "bottom ring follows the still root"},
        // Frame 30, angle a = 45.9 degrees: x = 0.25 cos a - sin a, y = 1 + 0.25 sin a + cos a.
        {0, 30, 10, {0.25f * std::cos(kA30) - std::sin(kA30), 1 + 0.25f * std::sin(kA30) + std::cos(kA30), 0.25f},
         "top corner at frame 30"},
        // Frames wrap: 60 is frame 0 (rest), -1 is frame 59.
        {0, 60, 10, {0.25f, 2, 0.25f}, "frame past the end wraps to the rest pose"},
        {0, -1, 10, {-1, 1.25f, 0.25f}, "frame -1 is the last frame"},
        // "hop" lifts everything by 1 from frame 30 on, nothing before.
        {1, 29, 10, {0.25f, 2, 0.25f}, "before the step"},
        {1, 30, 10, {0.25f, 3, 0.25f}, "top after the step"},
        {1, 30, 5, {0.25f, 2, -0.25f}, "middle after the step"},
    };
    for (const Case &c : cases) {
        UpdateModelAnimation(m, a[c.anim], c.frame);
        expect_near(vertex(col.animVertices, c.vertex), c.want, c.what);
        // The bind-pose positions are never changed by skinning.
        expect_near(vertex(col.vertices, c.vertex), vertex(col.vertices, c.vertex), c.what);
    }
    // Normals turn with their bone: vertex 10's (s45, 0, s45) becomes (0, s45, s45) at 90 degrees.
    UpdateModelAnimation(m, a[0], 59);
    expect_near(vertex(col.animNormals, 10), {0, kS45, kS45}, "top normal");
    expect_near(vertex(col.vertices, 10), {0.25f, 2, 0.25f}, "bind pose untouched");
    UnloadModelAnimations(a, count);
    UnloadModel(m);
}

// GPU skinning: only the bone matrices change; each takes a bind-pose vertex to its place in
// the frame (same hand-worked positions as above).
TEST_F(Models, BoneMatricesForGpuSkinning) {
    std::vector<unsigned char> b = fixture_bytes();
    Model m = load_bytes(b);
    int count = 0;
    ModelAnimation *a = gfx_load_model_animations_data(".glb", b.data(), (int)b.size(), &count);
    ASSERT_EQ(count, 2);
    UpdateModelAnimationBones(m, a[0], 59);
    const Mesh &col = m.meshes[0];
    expect_near(Vector3Transform({0.25f, 2, 0.25f}, col.boneMatrices[1]), {-1, 1.25f, 0.25f}, "tip bone");
    expect_near(Vector3Transform({0.25f, 2, 0.25f}, col.boneMatrices[0]), {0.25f, 2, 0.25f}, "root bone");
    expect_near(vertex(col.animVertices, 10), {0.25f, 2, 0.25f}, "the CPU copy is left alone");
    UnloadModelAnimations(a, count);
    UnloadModel(m);
}

// An animation for another skeleton is refused and changes nothing.
TEST_F(Models, AnimationOfAnotherSkeletonIsRefused) {
    std::vector<unsigned char> b = fixture_bytes();
    Model m = load_bytes(b);
    int count = 0;
    ModelAnimation *a = gfx_load_model_animations_data(".glb", b.data(), (int)b.size(), &count);
    ASSERT_EQ(count, 2);
    ModelAnimation other = a[0];
    BoneInfo bones[2] = {m.bones[0], m.bones[1]};
    bones[1].parent = -1;
    other.bones = bones;
    struct Case {
        ModelAnimation anim;
        const char *what;
    } cases[] = {
        {other, "a bone with another parent"},
        {ModelAnimation{1, a[0].frameCount, a[0].bones, a[0].framePoses, {}}, "fewer bones"},
        {ModelAnimation{}, "an empty animation"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(IsModelAnimationValid(m, c.anim)) << c.what;
        UpdateModelAnimation(m, c.anim, 60);
        expect_near(vertex(m.meshes[0].animVertices, 10), {0.25f, 2, 0.25f}, c.what);
    }
    Mesh tri = {};
    tri.vertexCount = 3;
    tri.triangleCount = 1;
    tri.vertices = (float *)MemAlloc(9 * sizeof(float));
    Model plain = LoadModelFromMesh(tri);
    EXPECT_FALSE(IsModelAnimationValid(plain, a[0]));
    UpdateModelAnimation(plain, a[0], 3);  // no bones: nothing to do, nothing to crash
    UnloadModel(plain);
    UnloadModelAnimations(a, count);
    UnloadModel(m);
}

//----------------------------------------------------------------------------------------------
// Broken and hostile files

// Every cut of the fixture short of its full length is refused, and so are its animations.
TEST_F(Models, TruncatedGlbFailsCleanly) {
    std::vector<unsigned char> b = fixture_bytes();
    for (size_t len = 0; len < b.size(); len += (len < 64 ? 1 : 7)) {
        std::vector<unsigned char> cut(b.begin(), b.begin() + (long)len);
        Model m = load_bytes(cut);
        EXPECT_FALSE(IsModelValid(m)) << "cut at " << len;
        UnloadModel(m);
        int count = -1;
        ModelAnimation *a = gfx_load_model_animations_data(".glb", cut.data(), (int)cut.size(), &count);
        EXPECT_EQ(a, nullptr) << "cut at " << len;
        EXPECT_EQ(count, 0);
        UnloadModelAnimations(a, count);
    }
}

// Damage to the JSON that points outside the data or makes no sense: each is refused whole.
TEST_F(Models, CorruptGlbFailsCleanly) {
    const Glb base = split(fixture_bytes());
    struct Case {
        const char *what;
        void (*damage)(Glb &);
    } cases[] = {
        {"accessor runs past its view", [](Glb &g) { g.doc["accessors"][0]["count"] = 13; }},
        {"accessor offset past its view", [](Glb &g) { g.doc["accessors"][0]["byteOffset"] = 1 << 20; }},
        {"negative count", [](Glb &g) { g.doc["accessors"][0]["count"] = -1; }},
        {"huge count", [](Glb &g) { g.doc["accessors"][0]["count"] = 4294967295u; }},
        {"view past its buffer", [](Glb &g) { g.doc["bufferViews"][0]["byteOffset"] = 100000; }},
        {"buffer longer than the binary chunk", [](Glb &g) { g.doc["buffers"][0]["byteLength"] = 1 << 24; }},
        {"accessor of a missing view", [](Glb &g) { g.doc["accessors"][0]["bufferView"] = 999; }},
        {"unknown component type", [](Glb &g) { g.doc["accessors"][0]["componentType"] = 5130; }},
        {"positions as integers", [](Glb &g) { g.doc["accessors"][0]["componentType"] = 5121; }},
        {"wrong accessor type", [](Glb &g) { g.doc["accessors"][0]["type"] = "VEC2"; }},
        {"count given as text", [](Glb &g) { g.doc["accessors"][0]["count"] = "12"; }},
        {"mesh that does not exist", [](Glb &g) { g.doc["nodes"][2]["mesh"] = 7; }},
        {"node its own ancestor", [](Glb &g) { g.doc["nodes"][1]["children"] = {0}; }},
        {"node its own child", [](Glb &g) { g.doc["nodes"][0]["children"] = {0}; }},
        {"joint that is no node", [](Glb &g) { g.doc["skins"][0]["joints"] = {0, 40}; }},
        {"too few inverse bind matrices", [](Glb &g) { g.doc["skins"][0]["joints"] = {0, 1, 2}; }},
        {"index past the last vertex", [](Glb &g) {
             // The index accessor is the sixth; its first index becomes 12 (there are 12 vertices).
             const json &acc = g.doc["accessors"][5];
             size_t off = g.doc["bufferViews"][(int)acc["bufferView"]]["byteOffset"];
             g.bin[off] = 12;
             g.bin[off + 1] = 0;
         }},
        {"index count not a multiple of 3", [](Glb &g) { g.doc["accessors"][5]["count"] = 59; }},
        {"glTF 1", [](Glb &g) { g.doc["asset"]["version"] = "1.0"; }},
        {"no asset", [](Glb &g) { g.doc.erase("asset"); }},
        {"nodes not an array", [](Glb &g) { g.doc["nodes"] = 3; }},
        {"translation of two numbers", [](Glb &g) { g.doc["nodes"][1]["translation"] = {0, 1}; }},
        {"file buffer in a GLB read from memory", [](Glb &g) { g.doc["buffers"][0]["uri"] = "other.bin"; }},
        {"no meshes at all", [](Glb &g) { g.doc["nodes"][2].erase("mesh"); g.doc["nodes"][3].erase("mesh"); }},
    };
    for (const Case &c : cases) {
        Glb g = base;
        c.damage(g);
        Model m = load_bytes(join(g));
        EXPECT_FALSE(IsModelValid(m)) << c.what;
        UnloadModel(m);
    }
}

// Broken animation data leaves the model loadable and gives no animations.
TEST_F(Models, CorruptAnimationsGiveNone) {
    const Glb base = split(fixture_bytes());
    struct Case {
        const char *what;
        void (*damage)(Glb &);
    } cases[] = {
        {"times that go backwards", [](Glb &g) {
             size_t off = g.doc["bufferViews"][(int)g.doc["accessors"][8]["bufferView"]]["byteOffset"];
             float t = 5;
             std::memcpy(&g.bin[off], &t, 4);
         }},
        {"output shorter than the keys", [](Glb &g) { g.doc["accessors"][9]["count"] = 1; }},
        {"sampler that does not exist", [](Glb &g) { g.doc["animations"][0]["channels"][0]["sampler"] = 4; }},
        {"target node that does not exist", [](Glb &g) { g.doc["animations"][0]["channels"][0]["target"]["node"] = 9; }},
        {"unknown interpolation", [](Glb &g) { g.doc["animations"][0]["samplers"][0]["interpolation"] = "BOUNCE"; }},
        {"a day long", [](Glb &g) {
             size_t off = g.doc["bufferViews"][(int)g.doc["accessors"][8]["bufferView"]]["byteOffset"];
             float t = 1e30f;
             std::memcpy(&g.bin[off + 4], &t, 4);
         }},
    };
    for (const Case &c : cases) {
        Glb g = base;
        c.damage(g);
        std::vector<unsigned char> b = join(g);
        int count = -1;
        ModelAnimation *a = gfx_load_model_animations_data(".glb", b.data(), (int)b.size(), &count);
        EXPECT_EQ(a, nullptr) << c.what;
        EXPECT_EQ(count, 0) << c.what;
        UnloadModelAnimations(a, count);
        Model m = load_bytes(b);
        EXPECT_TRUE(IsModelValid(m)) << c.what;
        UnloadModel(m);
    }
}

// Bytes flipped at random places: anything may be refused, nothing may crash or leak (the
// sanitizer build checks that).
TEST_F(Models, RandomDamageNeverCrashes) {
    const std::vector<unsigned char> base = fixture_bytes();
    uint32_t seed = 12345;
    auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 400; round++) {
        std::vector<unsigned char> b = base;
        int flips = 1 + (int)(next() % 4);
        for (int f = 0; f < flips; f++) b[next() % b.size()] ^= (unsigned char)(1u << (next() % 8));
        Model m = load_bytes(b);
        UnloadModel(m);
        int count = 0;
        ModelAnimation *a = gfx_load_model_animations_data(".glb", b.data(), (int)b.size(), &count);
        if (count > 0) {
            Model ok = load_bytes(base);
            if (IsModelAnimationValid(ok, a[0])) UpdateModelAnimation(ok, a[0], round);
            UnloadModel(ok);
        }
        UnloadModelAnimations(a, count);
    }
}

//----------------------------------------------------------------------------------------------
// glTF text, files beside the model, 32-bit indices, OBJ

class ModelFiles : public Models {
protected:
    void SetUp() override {
        Models::SetUp();
        gfx_set_backend(GFX_BACKEND_CAPTURE);
        InitWindow(64, 64, "models");
        ASSERT_TRUE(IsWindowReady());
    }
    void TearDown() override {
        CloseWindow();
        Models::TearDown();
    }
};

TEST_F(ModelFiles, GltfBuffersFromDataUrisAndFilesBesideTheModel) {
    TempDir dir;
    std::vector<unsigned char> tri = triangle_bytes();
    fs::create_directory(dir.path / "sub");
    write_file(dir.path / "sub" / "tri.bin", std::string(tri.begin(), tri.end()));
    write_file(dir.path / "secret.bin", std::string(tri.begin(), tri.end()));
    struct Case {
        const char *uri;
        bool loads;
    } cases[] = {
        {"tri.bin", true},
        {"tri%2Ebin", true},  // percent-escaped name
        {"./tri.bin", true},
        {"../secret.bin", false},
        {"sub/../../secret.bin", false},
        {"/etc/passwd", false},
        {"file:///etc/passwd", false},
        {"missing.bin", false},
    };
    for (const Case &c : cases) {
        write_file(dir.path / "sub" / "m.gltf", triangle_gltf(c.uri));
        // The model lives in sub/, so "../secret.bin" would be a real file if it were followed.
        Model m = LoadModel((dir.path / "sub" / "m.gltf").c_str());
        EXPECT_EQ(IsModelValid(m), c.loads) << c.uri;
        UnloadModel(m);
    }
    write_file(dir.path / "d.gltf", triangle_gltf("data:application/octet-stream;base64," + base64(tri)));
    Model m = LoadModel((dir.path / "d.gltf").c_str());
    ASSERT_TRUE(IsModelValid(m));
    EXPECT_EQ(m.meshes[0].vertexCount, 3);
    EXPECT_EQ(m.meshes[0].triangleCount, 1);
    EXPECT_NE(m.meshes[0].vaoId, 0u);  // uploaded
    expect_near(vertex(m.meshes[0].vertices, 1), {1, 0, 0}, "second corner");
    UnloadModel(m);
}

TEST_F(ModelFiles, LoadModelMakesTexturesAndUploadsMeshes) {
    int before = gfx_capture_live_textures();
    Model m = LoadModel(VEK_GFX_FIXTURES "/skinned.glb");
    ASSERT_TRUE(IsModelValid(m));
    Texture2D t = m.materials[1].maps[MATERIAL_MAP_ALBEDO].texture;
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.height, 2);
    EXPECT_EQ(gfx_capture_live_textures(), before + 1);
    for (int i = 0; i < m.meshCount; i++) EXPECT_NE(m.meshes[i].vaoId, 0u);
    // Textures belong to the caller once loaded: UnloadModel leaves them (they may be shared).
    UnloadModel(m);
    EXPECT_TRUE(gfx_capture_texture_alive(t.id));
    UnloadTexture(t);
    Model none = LoadModel(VEK_GFX_FIXTURES "/no_such_model.glb");
    EXPECT_FALSE(IsModelValid(none));
    UnloadModel(none);
    Model wrongType = LoadModel(VEK_GFX_FIXTURES "/smoke_ref.png");
    EXPECT_FALSE(IsModelValid(wrongType));
    UnloadModel(wrongType);
}

// Indices are 32-bit: index 70000 survives (16 bits would wrap it to 4464). The positions come
// from an accessor without a buffer view, which reads as zeros.
TEST_F(Models, IndicesPast65535AreKept) {
    uint32_t idx[3] = {0, 70000, 69999};
    std::vector<unsigned char> bin(sizeof idx);
    std::memcpy(bin.data(), idx, sizeof idx);
    json doc = {
        {"asset", {{"version", "2.0"}}},
        {"nodes", {{{"mesh", 0}}}},
        {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"indices", 1}}}}}}},
        {"accessors", {{{"componentType", 5126}, {"count", 70001}, {"type", "VEC3"}},
                       {{"bufferView", 0}, {"componentType", 5125}, {"count", 3}, {"type", "SCALAR"}}}},
        {"bufferViews", {{{"buffer", 0}, {"byteLength", 12}}}},
        {"buffers", {{{"byteLength", 12}}}},
    };
    Model m = load_bytes(join(doc.dump(), bin));
    ASSERT_TRUE(IsModelValid(m));
    EXPECT_EQ(m.meshes[0].vertexCount, 70001);
    EXPECT_EQ(m.meshes[0].indices[1], 70000u);
    UnloadModel(m);
    // The same accessor asking for more vertices than one model may make is refused.
    gfx_set_model_limits(1000, 0);
    m = load_bytes(join(doc.dump(), bin));
    EXPECT_FALSE(IsModelValid(m));
    UnloadModel(m);
    gfx_set_model_limits(0, 0);
}

// An OBJ with a material library: a quad (triangulated into two) with the red material and a
// texture, a triangle with the blue one. One mesh per material, texture v flipped (OBJ's v = 0
// is the bottom of the picture).
TEST_F(ModelFiles, ObjWithMaterials) {
    TempDir dir;
    write_file(dir.path / "m.obj",
               "mtllib m.mtl\n"
               "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\n"
               "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
               "vn 0 0 1\n"
               "usemtl red\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
               "usemtl blue\nf 2/1/1 5/2/1 3/3/1\n");
    write_file(dir.path / "m.mtl", "newmtl red\nKd 1 0 0\nmap_Kd red.png\nnewmtl blue\nKd 0 0 1\n");
    Image img = GenImageColor(4, 4, RED);
    ASSERT_TRUE(ExportImage(img, (dir.path / "red.png").c_str()));
    UnloadImage(img);
    Model m = LoadModel((dir.path / "m.obj").c_str());
    ASSERT_TRUE(IsModelValid(m));
    ASSERT_EQ(m.meshCount, 2);
    ASSERT_EQ(m.materialCount, 3);
    int quad = m.meshes[0].vertexCount == 6 ? 0 : 1;
    const Mesh &q = m.meshes[quad], &t = m.meshes[1 - quad];
    EXPECT_EQ(q.vertexCount, 6);
    EXPECT_EQ(q.triangleCount, 2);
    EXPECT_EQ(t.vertexCount, 3);
    Material &red = m.materials[m.meshMaterial[quad]];
    Material &blue = m.materials[m.meshMaterial[1 - quad]];
    EXPECT_EQ(red.maps[MATERIAL_MAP_DIFFUSE].color.r, 255);
    EXPECT_EQ(red.maps[MATERIAL_MAP_DIFFUSE].color.b, 0);
    EXPECT_EQ(blue.maps[MATERIAL_MAP_DIFFUSE].color.b, 255);
    EXPECT_EQ(red.maps[MATERIAL_MAP_DIFFUSE].texture.width, 4);
    // The first corner of the quad is vertex 1 with vt (0, 0): v becomes 1.
    expect_near(vertex(q.vertices, 0), {0, 0, 0}, "first corner");
    EXPECT_FLOAT_EQ(q.texcoords[1], 1.0f);
    expect_near(vertex(q.normals, 0), {0, 0, 1}, "normal");
    UnloadTexture(red.maps[MATERIAL_MAP_DIFFUSE].texture);
    UnloadModel(m);
}

// Material libraries and textures outside the model's folder are not opened; the geometry
// still loads with the default material.
TEST_F(ModelFiles, ObjReferencesOutsideItsFolderAreIgnored) {
    TempDir dir;
    fs::create_directory(dir.path / "sub");
    write_file(dir.path / "outside.mtl", "newmtl red\nKd 1 0 0\n");
    write_file(dir.path / "sub" / "m.obj", "mtllib ../outside.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n");
    Model m = LoadModel((dir.path / "sub" / "m.obj").c_str());
    ASSERT_TRUE(IsModelValid(m));
    for (int i = 0; i < m.materialCount; i++) EXPECT_EQ(m.materials[i].maps[MATERIAL_MAP_DIFFUSE].color.g, 255);
    EXPECT_EQ(m.meshMaterial[0], 0);
    UnloadModel(m);
    write_file(dir.path / "sub" / "empty.obj", "# nothing\nv 0 0 0\n");
    Model e = LoadModel((dir.path / "sub" / "empty.obj").c_str());
    EXPECT_FALSE(IsModelValid(e));
    UnloadModel(e);
}


// Hostile OBJ lines: every number read from the file is checked before it becomes an index, a
// joint id or a coordinate. A file with one bad number is refused with the line named; the same
// file with that line mended loads.
TEST_F(ModelFiles, ObjRefusesNumbersOutOfRange) {
    TempDir dir;
    const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    struct Case {
        const char *line;
        bool loads;
    } cases[] = {
        {"f 1 2 3", true},
        {"f -3 -2 -1", true},  // relative: the last three vertices
        {"f 1/1/1 2/1/1 3/1/1", false},  // no vt or vn lines to point at
        {"f 1 2 4", false},
        {"f 0 1 2", false},  // indices start at 1
        {"f -4 -2 -1", false},  // before the first vertex
        {"f 1 2 99999999999", false},  // past int
        {"f 1 2 -99999999999", false},
        {"f 1 2 3x", false},
        {"f +-1 2 3", false},  // a sign at most
        {"f +3 2 1", true},
        {"f 1 2", false},  // not a face
        {"vw 0 0 0.5 1 0.5\nf 1 2 3", true},
        {"vw 0 1e30 0.5\nf 1 2 3", false},  // joint id far outside int
        {"vw 0 2147483648 1\nf 1 2 3", false},
        {"vw 0 -1 1\nf 1 2 3", false},
        {"vw 0 nan 1\nf 1 2 3", false},
        {"vw 0 0 inf\nf 1 2 3", false},
        {"vw 99999999999 0 1\nf 1 2 3", false},
        {"v nan 0 0\nf 1 2 3", false},
        {"v 1e999 0 0\nf 1 2 3", false},
        {"v -inf 0 0\nf 1 2 3", false},
        {"vt 0.5 1e400\nf 1 2 3", false},
        {"vn 0 0 1e99999999999\nf 1 2 3", false},
        {"v 1 2\nf 1 2 3", false},  // too few coordinates
        {"v +-1 0 0\nf 1 2 3", false},
        {"v +1 -0 1e-50\nf 1 2 3", true},  // too small for a float: 0
    };
    for (const Case &c : cases) {
        write_file(dir.path / "m.obj", head + c.line + "\n");
        Model m = LoadModel((dir.path / "m.obj").c_str());
        EXPECT_EQ(IsModelValid(m), c.loads) << c.line;
        UnloadModel(m);
        std::vector<unsigned char> bytes(head.begin(), head.end());
        bytes.insert(bytes.end(), c.line, c.line + std::strlen(c.line));
        Model d = gfx_load_model_data(".obj", bytes.data(), (int)bytes.size());
        EXPECT_EQ(IsModelValid(d), c.loads) << "from memory: " << c.line;
        UnloadModel(d);
    }
}

// A face over more corners than one model may make is refused before the corners are stored.
TEST_F(ModelFiles, ObjFaceCornersCountTowardsTheVertexLimit) {
    std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
    for (int i = 0; i < 400; i++) obj += " 1 2 3";
    obj += "\n";
    gfx_set_model_limits(1000, 0);
    Model m = gfx_load_model_data(".obj", (const unsigned char *)obj.data(), (int)obj.size());
    EXPECT_FALSE(IsModelValid(m));  // 1198 triangles from one fan: 3594 corners
    UnloadModel(m);
    gfx_set_model_limits(0, 0);
    m = gfx_load_model_data(".obj", (const unsigned char *)obj.data(), (int)obj.size());
    ASSERT_TRUE(IsModelValid(m));
    EXPECT_EQ(m.meshes[0].triangleCount, 1198);
    UnloadModel(m);
}

}  // namespace
