// test_batch.cpp - The render batch and render state, observed through the capture backend:
// which draw calls a sequence of drawing makes, with how many vertices, and under which state.
#include "gfx_test.h"
#include "raylib.h"
#include "rlgl.h"
#include "smoke_scene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

class Batch : public ::testing::Test {
protected:
    void SetUp() override {
        gfx_set_backend(GFX_BACKEND_CAPTURE);
        InitWindow(200, 100, "batch");
        ASSERT_TRUE(IsWindowReady());
        gfx_capture_begin(true);
    }
    void TearDown() override {
        gfx_capture_end();
        CloseWindow();
    }
    const std::vector<GfxDrawCall> &flush() {
        rlDrawRenderBatchActive();
        return gfx_capture().draws;
    }
};

// A batch buffer holds 8192 quads of 4 vertices: 32768 vertices.
constexpr int kBatchVertices = 8192 * 4;

TEST_F(Batch, SameTextureAndModeShareOneDrawCall) {
    DrawRectangle(0, 0, 10, 10, RED);
    DrawRectangle(20, 0, 10, 10, GREEN);
    DrawRectangleRec({40, 0, 10, 10}, BLUE);
    const auto &d = flush();
    // Three quads of 4 vertices, same (default) texture: one call of 12 vertices.
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0].mode, RL_QUADS);
    EXPECT_EQ(d[0].vertexCount, 12);
    EXPECT_EQ(d[0].textureId, rlGetTextureIdDefault());
    EXPECT_EQ(d[0].shaderId, rlGetShaderIdDefault());
    EXPECT_EQ(d[0].framebuffer, 0u);
    // The first quad's corners in order top-left, bottom-left, bottom-right, top-right.
    EXPECT_FLOAT_EQ(d[0].positions[0].x, 0);
    EXPECT_FLOAT_EQ(d[0].positions[1].y, 10);
    EXPECT_FLOAT_EQ(d[0].positions[2].x, 10);
    EXPECT_EQ(d[0].colors[4].g, 228);  // GREEN
}

TEST_F(Batch, TextureOrPrimitiveChangeStartsANewDrawCall) {
    Image img = GenImageColor(8, 8, WHITE);
    Texture2D tex = LoadTextureFromImage(img);
    UnloadImage(img);
    ASSERT_NE(tex.id, 0u);
    DrawRectangle(0, 0, 5, 5, RED);              // quads, default texture
    DrawTexture(tex, 10, 10, WHITE);             // quads, tex
    DrawTriangle({0, 0}, {0, 5}, {5, 5}, BLUE);  // triangles, default texture
    DrawLine(0, 0, 10, 10, BLACK);               // lines
    DrawRectangle(0, 0, 5, 5, RED);              // quads again
    const auto &d = flush();
    ASSERT_EQ(d.size(), 5u);
    EXPECT_EQ(d[0].textureId, rlGetTextureIdDefault());
    EXPECT_EQ(d[1].textureId, tex.id);
    EXPECT_EQ(d[1].vertexCount, 4);
    EXPECT_EQ(d[2].mode, RL_TRIANGLES);
    EXPECT_EQ(d[2].vertexCount, 3);
    EXPECT_EQ(d[3].mode, RL_LINES);
    EXPECT_EQ(d[3].vertexCount, 2);
    EXPECT_EQ(d[4].mode, RL_QUADS);
    UnloadTexture(tex);
}

// rlBegin with another primitive resets the draw call's texture to the default one; setting the
// texture again after rlBegin keeps it.
TEST_F(Batch, BeginResetsTextureUnlessSetAgain) {
    Image img = GenImageColor(4, 4, WHITE);
    Texture2D tex = LoadTextureFromImage(img);
    UnloadImage(img);
    DrawLine(0, 0, 5, 5, BLACK);
    rlSetTexture(tex.id);
    rlBegin(RL_TRIANGLES);
    rlVertex2f(0, 0); rlVertex2f(0, 1); rlVertex2f(1, 1);
    rlEnd();
    rlSetTexture(tex.id);
    rlBegin(RL_TRIANGLES);
    rlSetTexture(tex.id);
    rlVertex2f(0, 0); rlVertex2f(0, 1); rlVertex2f(1, 1);
    rlEnd();
    rlSetTexture(0);
    const auto &d = flush();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[1].textureId, rlGetTextureIdDefault());
    EXPECT_EQ(d[2].textureId, tex.id);
    UnloadTexture(tex);
}

TEST_F(Batch, LimitCheckDrawsTheBatchOnlyWhenVerticesWouldNotFit) {
    for (int i = 0; i < 8191; i++) DrawRectangle(0, 0, 1, 1, RED);  // 32764 vertices
    EXPECT_FALSE(rlCheckRenderBatchLimit(3));                        // 32767 < 32768
    EXPECT_EQ(gfx_capture().batchFlushes, 0);
    EXPECT_TRUE(rlCheckRenderBatchLimit(4));                         // 32768 does not fit
    ASSERT_EQ(gfx_capture().batchFlushes, 1);
    EXPECT_EQ(gfx_capture().draws[0].vertexCount, 32764);
}

// A full buffer is drawn at a primitive boundary: 8192 quads fill it exactly and the next quad
// starts the next batch whole.
TEST_F(Batch, PrimitivesNeverSplitAcrossBatches) {
    for (int i = 0; i < 8193; i++) DrawRectangle(0, 0, 1, 1, RED);
    const auto &d = flush();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].vertexCount, kBatchVertices);
    EXPECT_EQ(d[1].vertexCount, 4);
    EXPECT_EQ(gfx_capture().batchFlushes, 2);
}

// gfx_vertices emits what the same vertices through rlTexCoord2f, rlColor4ub and rlVertex3f one by
// one emit: the draw calls, every position, texture coordinate and colour, the batch drawn at the
// same primitive boundary near the buffer's end, the pushed transform, and the colour and texture
// coordinate left current for the vertices after it.
TEST_F(Batch, VertexSpanEmitsWhatSingleVerticesEmit) {
    struct Case {
        const char *name;
        int mode;       // RL_TRIANGLES or RL_LINES
        int before;     // vertices already in the batch, in whole primitives
        int count;      // vertices in the span
        bool uv, rgba;  // per-vertex texture coordinates, colours
        bool turned;    // under a pushed transform
    };
    const Case cases[] = {
        {"far from the end", RL_TRIANGLES, 30, 36, true, true, false},
        {"current colour and texcoord", RL_TRIANGLES, 0, 12, false, false, false},
        {"transformed", RL_TRIANGLES, 300, 24, false, true, true},
        {"ends just before the slow zone", RL_TRIANGLES, kBatchVertices - 41, 36, true, true, false},
        {"crosses the batch end", RL_TRIANGLES, kBatchVertices - 20, 36, true, true, false},
        {"larger than the room left", RL_TRIANGLES, kBatchVertices - 1439, 1440, false, true, true},
        {"ends within a triangle at the end", RL_TRIANGLES, kBatchVertices - 35, 34, true, false, false},
        {"lines across the end", RL_LINES, kBatchVertices - 10, 24, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Vector3> pos;
        std::vector<Vector2> uv;
        std::vector<Color> col;
        for (int i = 0; i < c.count; i++) {
            pos.push_back(Vector3{(float)i, (float)(i * 7 % 13), 0.25f * (float)i});
            uv.push_back(Vector2{0.1f * (float)i, 1.0f - 0.05f * (float)i});
            col.push_back(Color{(unsigned char)(i * 3), (unsigned char)(i * 5), (unsigned char)(200 - i), 255});
        }
        std::vector<GfxDrawCall> runs[2];
        for (int bulk = 0; bulk < 2; bulk++) {
            gfx_capture_begin(true);
            rlBegin(c.mode);
            rlColor4ub(9, 8, 7, 6);
            rlTexCoord2f(0.5f, 0.25f);
            for (int i = 0; i < c.before; i++) rlVertex3f(-1, -2, (float)i);
            if (c.turned) {
                rlPushMatrix();
                rlTranslatef(10, 20, 30);
                rlRotatef(30, 0, 1, 0);
            }
            if (bulk) {
                gfx_vertices(pos.data(), c.uv ? uv.data() : nullptr, c.rgba ? col.data() : nullptr, c.count);
            } else {
                for (int i = 0; i < c.count; i++) {
                    if (c.uv) rlTexCoord2f(uv[i].x, uv[i].y);
                    if (c.rgba) rlColor4ub(col[i].r, col[i].g, col[i].b, col[i].a);
                    rlVertex3f(pos[i].x, pos[i].y, pos[i].z);
                }
            }
            if (c.turned) rlPopMatrix();
            for (int i = 0; i < (c.mode == RL_LINES ? 2 : 3); i++) rlVertex3f(5, 5, (float)i);  // under the state left
            rlEnd();
            rlDrawRenderBatchActive();
            gfx_capture_end();
            runs[bulk] = gfx_capture().draws;
        }
        ASSERT_EQ(runs[0].size(), runs[1].size());
        for (size_t i = 0; i < runs[0].size(); i++) {
            const GfxDrawCall &a = runs[0][i], &b = runs[1][i];
            EXPECT_EQ(a.mode, b.mode);
            ASSERT_EQ(a.vertexCount, b.vertexCount) << "draw " << i;
            for (int v = 0; v < a.vertexCount; v++) {
                ASSERT_EQ(0, memcmp(&a.positions[v], &b.positions[v], sizeof(Vector3))) << "draw " << i << " vertex " << v;
                ASSERT_EQ(0, memcmp(&a.texcoords[v], &b.texcoords[v], sizeof(Vector2))) << "draw " << i << " vertex " << v;
                ASSERT_EQ(0, memcmp(&a.colors[v], &b.colors[v], sizeof(Color))) << "draw " << i << " vertex " << v;
            }
        }
    }
    gfx_capture_begin(true);
}

// State that the flush reads draws the pending vertices first, so each draw call carries the
// state its vertices were emitted under.
TEST_F(Batch, StateChangesDrawPendingVerticesUnderTheOldState) {
    DrawRectangle(0, 0, 5, 5, RED);
    rlDisableDepthMask();
    DrawRectangle(0, 0, 5, 5, RED);
    rlEnableDepthMask();
    rlDisableBackfaceCulling();
    DrawRectangle(0, 0, 5, 5, RED);
    rlEnableBackfaceCulling();
    BeginBlendMode(BLEND_ADDITIVE);
    DrawRectangle(0, 0, 5, 5, RED);
    EndBlendMode();
    rlEnableDepthTest();
    DrawRectangle(0, 0, 5, 5, RED);
    rlDisableDepthTest();
    BeginScissorMode(10, 20, 30, 40);
    DrawRectangle(0, 0, 5, 5, RED);
    EndScissorMode();
    const auto &d = flush();
    ASSERT_EQ(d.size(), 6u);
    EXPECT_TRUE(d[0].depthMask);
    EXPECT_TRUE(d[0].cullFace);
    EXPECT_EQ(d[0].blendMode, BLEND_ALPHA);
    EXPECT_FALSE(d[0].depthTest);
    EXPECT_FALSE(d[0].scissor);
    EXPECT_FALSE(d[1].depthMask);
    EXPECT_FALSE(d[2].cullFace);
    EXPECT_EQ(d[3].blendMode, BLEND_ADDITIVE);
    EXPECT_TRUE(d[4].depthTest);
    ASSERT_TRUE(d[5].scissor);
    // Screen y 20..60 of a 100 high screen is GL's y 40..80 (origin at the bottom).
    EXPECT_EQ(d[5].scissorRect[0], 10);
    EXPECT_EQ(d[5].scissorRect[1], 40);
    EXPECT_EQ(d[5].scissorRect[2], 30);
    EXPECT_EQ(d[5].scissorRect[3], 40);
}

// Pushed transforms are applied to vertices as they are emitted; changing the base matrices
// draws what was emitted before.
TEST_F(Batch, PushedTransformsMoveVerticesAndBaseMatrixChangesFlush) {
    rlPushMatrix();
    rlTranslatef(100, 50, 0);
    DrawRectangle(0, 0, 5, 5, RED);
    rlPopMatrix();
    EXPECT_EQ(gfx_capture().batchFlushes, 0);
    DrawRectangle(0, 0, 5, 5, RED);
    rlScalef(2, 2, 1);  // base model-view: draws the two quads first
    ASSERT_EQ(gfx_capture().batchFlushes, 1);
    const auto &d = gfx_capture().draws;
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FLOAT_EQ(d[0].positions[0].x, 100);
    EXPECT_FLOAT_EQ(d[0].positions[0].y, 50);
    EXPECT_FLOAT_EQ(d[0].positions[4].x, 0);
    rlLoadIdentity();
}

// A negative source height flips the picture: the top edge samples the source's bottom row.
TEST_F(Batch, DrawTextureProFlipsOnNegativeSource) {
    Image img = GenImageColor(64, 32, WHITE);
    Texture2D tex = LoadTextureFromImage(img);
    UnloadImage(img);
    DrawTexturePro(tex, {0, 0, 64, -32}, {0, 0, 64, 32}, {0, 0}, 0, WHITE);
    DrawTexturePro(tex, {0, 0, -32, 32}, {0, 0, 32, 32}, {0, 0}, 0, WHITE);
    const auto &d = flush();
    ASSERT_EQ(d.size(), 1u);
    // Corners: top-left, bottom-left, bottom-right, top-right.
    EXPECT_FLOAT_EQ(d[0].texcoords[0].y, 1.0f);
    EXPECT_FLOAT_EQ(d[0].texcoords[1].y, 0.0f);
    EXPECT_FLOAT_EQ(d[0].texcoords[0].x, 0.0f);
    // Negative width: source x 0..32 of 64 mirrored, so the left edge samples u = 0.5.
    EXPECT_FLOAT_EQ(d[0].texcoords[4].x, 0.5f);
    EXPECT_FLOAT_EQ(d[0].texcoords[6].x, 0.0f);
    UnloadTexture(tex);
}

TEST_F(Batch, ShaderModeAndUniformsAreRecorded) {
    const char *fs = "#version 330\nin vec2 fragTexCoord;\nin vec4 fragColor;\nout vec4 finalColor;\n"
                     "uniform sampler2D texture0;\nuniform vec4 colDiffuse;\nuniform vec3 tint;\n"
                     "void main() { finalColor = vec4(tint, 1.0); }\n";
    Shader sh = LoadShaderFromMemory(nullptr, fs);
    ASSERT_TRUE(IsShaderValid(sh));
    ASSERT_NE(sh.id, rlGetShaderIdDefault());
    int loc = GetShaderLocation(sh, "tint");
    // texture0, colDiffuse, tint: the third uniform of the fragment text, after the default
    // vertex text's one (mvp).
    EXPECT_EQ(loc, 3);
    EXPECT_EQ(GetShaderLocation(sh, "missing"), -1);
    float v[3] = {0.25f, 0.5f, 1.0f};
    SetShaderValue(sh, loc, v, SHADER_UNIFORM_VEC3);
    BeginShaderMode(sh);
    DrawRectangle(0, 0, 5, 5, RED);
    EndShaderMode();
    DrawRectangle(0, 0, 5, 5, RED);
    const auto &d = flush();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].shaderId, sh.id);
    EXPECT_EQ(d[1].shaderId, rlGetShaderIdDefault());
    const auto &u = gfx_capture().uniforms;
    ASSERT_EQ(u.size(), 1u);
    EXPECT_EQ(u[0].shaderId, sh.id);
    EXPECT_EQ(u[0].location, loc);
    EXPECT_EQ(u[0].values, (std::vector<float>{0.25f, 0.5f, 1.0f}));
    UnloadShader(sh);
}

TEST_F(Batch, UnloadingAFramebufferFreesItsDepthTexture) {
    unsigned int fbo = rlLoadFramebuffer();
    unsigned int color = rlLoadTexture(nullptr, 64, 64, RL_PIXELFORMAT_UNCOMPRESSED_R8G8B8A8, 1);
    unsigned int depth = rlLoadTextureDepth(64, 64, false);
    rlFramebufferAttach(fbo, color, RL_ATTACHMENT_COLOR_CHANNEL0, RL_ATTACHMENT_TEXTURE2D, 0);
    rlFramebufferAttach(fbo, depth, RL_ATTACHMENT_DEPTH, RL_ATTACHMENT_TEXTURE2D, 0);
    ASSERT_TRUE(gfx_capture_texture_alive(depth));
    rlUnloadFramebuffer(fbo);
    EXPECT_FALSE(gfx_capture_texture_alive(depth));
    EXPECT_TRUE(gfx_capture_texture_alive(color));  // colour attachments belong to the caller
    rlUnloadTexture(color);
}

// Without a window to ask, the capture screen takes a new size at once: the size queries and
// the screen's projection follow it, and the frame reports the resize.
TEST_F(Batch, ResizingTheCaptureScreenTakesEffectAtOnce) {
    SetWindowSize(0, 50);  // not a size: ignored
    EXPECT_EQ(GetScreenWidth(), 200);
    SetWindowSize(320, 240);
    EXPECT_EQ(GetScreenWidth(), 320);
    EXPECT_EQ(GetScreenHeight(), 240);
    EXPECT_EQ(GetRenderWidth(), 320);
    EXPECT_TRUE(IsWindowResized());
    DrawRectangle(0, 0, 5, 5, RED);
    const auto &d = flush();
    ASSERT_EQ(d.size(), 1u);
    EXPECT_FLOAT_EQ(d[0].mvp.m0 * 320 + d[0].mvp.m12, 1.0f);
}

TEST_F(Batch, TextureModeDrawsIntoTheRenderTexture) {
    RenderTexture2D rt = LoadRenderTexture(64, 32);
    ASSERT_TRUE(IsRenderTextureValid(rt));
    BeginTextureMode(rt);
    DrawRectangle(0, 0, 5, 5, RED);
    EndTextureMode();
    DrawRectangle(0, 0, 5, 5, RED);
    const auto &d = flush();
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0].framebuffer, rt.id);
    EXPECT_EQ(d[1].framebuffer, 0u);
    // Texture mode projects the texture's own size: x = 64 maps to clip x = 1.
    EXPECT_FLOAT_EQ(d[0].mvp.m0 * 64 + d[0].mvp.m12, 1.0f);
    EXPECT_FLOAT_EQ(d[1].mvp.m0 * 200 + d[1].mvp.m12, 1.0f);
    UnloadRenderTexture(rt);
    EXPECT_EQ(gfx_capture_live_textures(), 2);  // the default texture and the default font's atlas
}

// The smoke scene's draw calls, derived from what it draws: the cube (6 quads) under the lit
// shader, the model's two meshes under the skin shader (the column's 20 indexed triangles with
// its texture, the quad's 2 unindexed ones with the default texture), and the cube's wires
// (12 lines) in the render texture; then on the screen the texture, the red rectangle and the
// outline (4 quads), the circle (36 triangles), the triangle, the line and the text
// (7 characters, one blank).
TEST_F(Batch, SmokeSceneMakesTheExpectedDrawCalls) {
    SmokeScene s = smoke_load();
    ASSERT_TRUE(IsModelValid(s.figure));
    ASSERT_GE(s.animCount, 1);
    gfx_capture_begin(false);
    BeginDrawing();
    smoke_draw(s);
    EndDrawing();
    gfx_capture_end();
    const auto &d = gfx_capture().draws;
    ASSERT_EQ(d.size(), 9u);
    EXPECT_EQ(d[0].framebuffer, s.target.id);
    EXPECT_EQ(d[0].shaderId, s.lit.id);
    EXPECT_EQ(d[0].mode, RL_QUADS);
    EXPECT_EQ(d[0].vertexCount, 24);
    EXPECT_EQ(d[0].textureId, s.checker.id);
    EXPECT_TRUE(d[0].depthTest);
    EXPECT_EQ(d[1].shaderId, s.skin.id);
    EXPECT_EQ(d[1].mode, RL_TRIANGLES);
    EXPECT_EQ(d[1].vertexCount, 60);
    EXPECT_EQ(d[1].framebuffer, s.target.id);
    EXPECT_EQ(d[1].textureId, s.figure.materials[1].maps[MATERIAL_MAP_ALBEDO].texture.id);
    EXPECT_NE(d[1].textureId, rlGetTextureIdDefault());
    EXPECT_EQ(d[2].shaderId, s.skin.id);
    EXPECT_EQ(d[2].vertexCount, 6);
    EXPECT_EQ(d[2].textureId, rlGetTextureIdDefault());
    EXPECT_EQ(d[3].mode, RL_LINES);
    EXPECT_EQ(d[3].vertexCount, 24);
    EXPECT_EQ(d[3].shaderId, rlGetShaderIdDefault());
    EXPECT_EQ(d[4].textureId, s.target.texture.id);
    EXPECT_EQ(d[4].framebuffer, 0u);
    EXPECT_FALSE(d[4].depthTest);
    EXPECT_EQ(d[5].mode, RL_QUADS);
    EXPECT_EQ(d[5].vertexCount, 4 + 16);
    EXPECT_EQ(d[6].mode, RL_TRIANGLES);
    EXPECT_EQ(d[6].vertexCount, 36 * 3 + 3);
    EXPECT_EQ(d[7].mode, RL_LINES);
    EXPECT_EQ(d[7].vertexCount, 2);
    EXPECT_EQ(d[8].textureId, GetFontDefault().texture.id);
    EXPECT_EQ(d[8].vertexCount, 6 * 4);
    // The lit shader's light direction was set once, as a vec3; the skin shader got both bone
    // matrices for each of the model's meshes.
    const auto &u = gfx_capture().uniforms;
    int light = 0, bones = 0;
    for (const GfxUniformSet &x : u) {
        if (x.shaderId == s.lit.id) {
            EXPECT_EQ(x.location, s.lightDirLoc);
            EXPECT_EQ(x.values.size(), 3u);
            light++;
        }
        if (x.shaderId == s.skin.id && x.location == s.skin.locs[SHADER_LOC_BONE_MATRICES]) {
            EXPECT_EQ(x.count, 2);
            EXPECT_EQ(x.values.size(), 32u);
            bones++;
        }
    }
    EXPECT_EQ(light, 1);
    EXPECT_EQ(bones, 1);  // only the column has bones
    smoke_unload(s);
}

}  // namespace

namespace {

// One triangle in the XY plane, arrays allocated as a model's owner frees them.
Mesh triangle_mesh() {
    Mesh m = {};
    m.vertexCount = 3;
    m.triangleCount = 1;
    m.vertices = (float *)MemAlloc(9 * sizeof(float));
    const float v[9] = {-1, -1, 0, 1, -1, 0, 0, 1, 0};
    for (int i = 0; i < 9; i++) m.vertices[i] = v[i];
    m.normals = (float *)MemAlloc(9 * sizeof(float));
    for (int i = 0; i < 3; i++) m.normals[i * 3 + 2] = 1;
    return m;
}

TEST_F(Batch, MeshDrawsOutsideTheBatchAfterFlushingIt) {
    Mesh mesh = triangle_mesh();
    UploadMesh(&mesh, false);
    ASSERT_NE(mesh.vaoId, 0u);
    ASSERT_NE(mesh.vboId[0], 0u);  // positions
    ASSERT_NE(mesh.vboId[2], 0u);  // normals
    EXPECT_EQ(mesh.vboId[1], 0u);  // no texture coordinates
    Model model = LoadModelFromMesh(mesh);
    ASSERT_TRUE(IsModelValid(model));
    BoundingBox box = GetModelBoundingBox(model);
    EXPECT_FLOAT_EQ(box.min.x, -1);
    EXPECT_FLOAT_EQ(box.max.y, 1);
    DrawRectangle(0, 0, 5, 5, RED);
    DrawModel(model, {0, 0, 0}, 1, WHITE);
    const auto &d = gfx_capture().draws;
    ASSERT_EQ(d.size(), 2u);  // the pending rectangle first, then the mesh
    EXPECT_EQ(d[0].mode, RL_QUADS);
    EXPECT_EQ(d[1].mode, RL_TRIANGLES);
    EXPECT_EQ(d[1].vertexCount, 3);
    EXPECT_EQ(d[1].shaderId, rlGetShaderIdDefault());
    EXPECT_EQ(d[1].textureId, rlGetTextureIdDefault());
    UnloadModel(model);  // frees the mesh arrays: the sanitizer build checks for leaks
}

TEST_F(Batch, ModelFileLoadingIsNotBuiltYetAndSaysSo) {
    Model m = LoadModel("anything.glb");
    EXPECT_EQ(m.meshCount, 0);
    EXPECT_FALSE(IsModelValid(m));
    UnloadModel(m);
    int n = 5;
    EXPECT_EQ(LoadModelAnimations("anything.glb", &n), nullptr);
    EXPECT_EQ(n, 0);
}

}  // namespace
