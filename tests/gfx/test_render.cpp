// test_render.cpp - Real drawing on headless OpenGL (EGL without a surface, Mesa's software
// renderer): pixels of shapes, blending, scissor and render textures, GPU objects, shader
// failures, and the smoke scene against its reference picture.
#include "gfx_test.h"
#include "raylib.h"
#include "rlgl.h"
#include "smoke_scene.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

class Render : public ::testing::Test {
protected:
    void SetUp() override {
        gfx_set_backend(GFX_BACKEND_HEADLESS);
        InitWindow(kSmokeWidth, kSmokeHeight, "render");
        ASSERT_TRUE(IsWindowReady()) << "headless OpenGL (EGL surfaceless, Mesa) is not available";
        ASSERT_TRUE(gfx_has_gl());
        smoke_keep_driver_loaded();
    }
    void TearDown() override { CloseWindow(); }
    // The screen as it is now (pending drawing included).
    Color pixel(int x, int y) {
        Image shot = LoadImageFromScreen();
        Color c = GetImageColor(shot, x, y);
        UnloadImage(shot);
        return c;
    }
};

void expect_color(Color got, Color want, int tol, const char *what) {
    EXPECT_LE(std::abs(got.r - want.r), tol) << what << " r " << (int)got.r;
    EXPECT_LE(std::abs(got.g - want.g), tol) << what << " g " << (int)got.g;
    EXPECT_LE(std::abs(got.b - want.b), tol) << what << " b " << (int)got.b;
}

TEST_F(Render, ShapesLandWhereDrawnAndScreenCaptureSeesPendingDrawing) {
    BeginDrawing();
    ClearBackground(Color{10, 20, 30, 255});
    DrawRectangle(10, 10, 20, 20, Color{255, 0, 0, 255});
    DrawCircle(100, 100, 10, Color{0, 255, 0, 255});
    // Not yet flushed: the capture draws it first.
    expect_color(pixel(15, 15), Color{255, 0, 0, 255}, 0, "rectangle");
    expect_color(pixel(5, 5), Color{10, 20, 30, 255}, 0, "background");
    expect_color(pixel(30, 30), Color{10, 20, 30, 255}, 0, "just outside the rectangle");
    expect_color(pixel(100, 100), Color{0, 255, 0, 255}, 0, "circle centre");
    EndDrawing();
}

// Additive blending adds the source (times its alpha) to the screen: 100 + 50 = 150 red,
// 0 + 50 green. Alpha blending at alpha 128 mixes: 50 + (250 - 50) x 128/255 = 150.4.
TEST_F(Render, BlendModesAndScissor) {
    BeginDrawing();
    ClearBackground(Color{50, 50, 50, 255});
    BeginBlendMode(BLEND_ADDITIVE);
    DrawRectangle(0, 0, 10, 10, Color{100, 0, 0, 255});
    EndBlendMode();
    DrawRectangle(20, 0, 10, 10, Color{250, 250, 250, 128});
    BeginScissorMode(40, 40, 10, 10);
    DrawRectangle(0, 0, kSmokeWidth, kSmokeHeight, Color{0, 0, 255, 255});
    EndScissorMode();
    expect_color(pixel(5, 5), Color{150, 50, 50, 255}, 1, "additive");
    expect_color(pixel(25, 5), Color{150, 150, 150, 255}, 1, "alpha");
    expect_color(pixel(45, 45), Color{0, 0, 255, 255}, 0, "inside the scissor");
    expect_color(pixel(39, 45), Color{50, 50, 50, 255}, 0, "left of the scissor");
    expect_color(pixel(45, 50), Color{50, 50, 50, 255}, 0, "below the scissor");
    EndDrawing();
}

// Render textures are stored upside down: drawn with a negative source height they come out
// the right way up.
TEST_F(Render, RenderTextureNeedsNegativeHeightToShowUpright) {
    RenderTexture2D rt = LoadRenderTexture(40, 40);
    ASSERT_TRUE(IsRenderTextureValid(rt));
    BeginTextureMode(rt);
    ClearBackground(Color{0, 0, 0, 255});
    DrawRectangle(0, 0, 40, 20, Color{255, 0, 0, 255});  // top half red
    EndTextureMode();
    BeginDrawing();
    ClearBackground(WHITE);
    DrawTexturePro(rt.texture, {0, 0, 40, -40}, {0, 0, 40, 40}, {0, 0}, 0, WHITE);
    DrawTexturePro(rt.texture, {0, 0, 40, 40}, {100, 0, 40, 40}, {0, 0}, 0, WHITE);
    expect_color(pixel(20, 5), Color{255, 0, 0, 255}, 0, "flipped: top");
    expect_color(pixel(20, 35), Color{0, 0, 0, 255}, 0, "flipped: bottom");
    expect_color(pixel(120, 5), Color{0, 0, 0, 255}, 0, "as stored: top");
    expect_color(pixel(120, 35), Color{255, 0, 0, 255}, 0, "as stored: bottom");
    EndDrawing();
    UnloadRenderTexture(rt);
}

TEST_F(Render, FramebufferUnloadDeletesItsDepthTexture) {
    unsigned int fbo = rlLoadFramebuffer();
    unsigned int color = rlLoadTexture(nullptr, 64, 64, RL_PIXELFORMAT_UNCOMPRESSED_R8G8B8A8, 1);
    unsigned int depth = rlLoadTextureDepth(64, 64, false);
    rlFramebufferAttach(fbo, color, RL_ATTACHMENT_COLOR_CHANNEL0, RL_ATTACHMENT_TEXTURE2D, 0);
    rlFramebufferAttach(fbo, depth, RL_ATTACHMENT_DEPTH, RL_ATTACHMENT_TEXTURE2D, 0);
    ASSERT_TRUE(rlFramebufferComplete(fbo));
    ASSERT_TRUE(glIsTexture(depth));
    rlUnloadFramebuffer(fbo);
    EXPECT_FALSE(glIsTexture(depth));
    EXPECT_FALSE(glIsFramebuffer(fbo));
    EXPECT_TRUE(glIsTexture(color));
    rlUnloadTexture(color);
}

TEST_F(Render, ShaderThatFailsToCompileGivesTheDefaultShader) {
    Shader bad = LoadShaderFromMemory(nullptr, "#version 330\nvoid main() { this is not glsl }\n");
    EXPECT_EQ(bad.id, rlGetShaderIdDefault());
    EXPECT_EQ(bad.locs, rlGetShaderLocsDefault());
    UnloadShader(bad);  // the default shader stays
    BeginDrawing();
    ClearBackground(BLACK);
    DrawRectangle(0, 0, 10, 10, Color{0, 255, 0, 255});
    expect_color(pixel(5, 5), Color{0, 255, 0, 255}, 0, "drawn with the default shader");
    EndDrawing();
    Shader good = LoadShaderFromMemory(nullptr,
        "#version 330\nin vec4 fragColor;\nout vec4 finalColor;\nuniform vec4 paint;\n"
        "void main() { finalColor = paint; }\n");
    ASSERT_NE(good.id, rlGetShaderIdDefault());
    int loc = GetShaderLocation(good, "paint");
    ASSERT_GE(loc, 0);
    float paint[4] = {0, 0, 1, 1};
    SetShaderValue(good, loc, paint, SHADER_UNIFORM_VEC4);
    BeginDrawing();
    BeginShaderMode(good);
    DrawRectangle(0, 0, 10, 10, WHITE);
    EndShaderMode();
    expect_color(pixel(5, 5), Color{0, 0, 255, 255}, 0, "custom shader");
    EndDrawing();
    UnloadShader(good);
}

TEST_F(Render, TexturesUploadReadBackAndGetMipmaps) {
    Image im = GenImageChecked(64, 32, 8, 8, RED, BLUE);
    Texture2D t = LoadTextureFromImage(im);
    ASSERT_TRUE(IsTextureValid(t));
    Image back = LoadImageFromTexture(t);
    ASSERT_TRUE(IsImageValid(back));
    EXPECT_EQ(memcmp(back.data, im.data, 64 * 32 * 4), 0);
    UnloadImage(back);
    GenTextureMipmaps(&t);
    EXPECT_EQ(t.mipmaps, 7);  // 64, 32, 16, 8, 4, 2, 1
    SetTextureFilter(t, TEXTURE_FILTER_TRILINEAR);
    SetTextureWrap(t, TEXTURE_WRAP_CLAMP);
    GLint minFilter = 0, wrap = 0;
    glBindTexture(GL_TEXTURE_2D, t.id);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
    UnloadTexture(t);
    EXPECT_FALSE(glIsTexture(t.id));
    UnloadImage(im);
}

// The smoke scene against the committed reference: software rendering of another Mesa build
// may differ at edges, so a few pixels may differ and the average difference must stay small.
TEST_F(Render, SmokeSceneMatchesReference) {
    SmokeScene s = smoke_load();
    BeginDrawing();
    smoke_draw(s);
    Image shot = LoadImageFromScreen();
    EndDrawing();
    smoke_unload(s);
    Image ref = LoadImage(VEK_GFX_FIXTURES "/smoke_ref.png");
    ASSERT_TRUE(IsImageValid(ref));
    ASSERT_EQ(shot.width, ref.width);
    ASSERT_EQ(shot.height, ref.height);
    SmokeDiff d = smoke_compare(shot, ref);
    if (!smoke_matches(d)) ExportImage(shot, "smoke_actual.png");  // for a look at what differs
    EXPECT_LE(d.off, d.pixels / 200) << "pixels differing by more than 24";
    EXPECT_LE(d.mean, 1.5) << "mean difference per channel";
    // A picture that drew nothing would fail the comparison; make sure the reference is not
    // such a picture either: the red rectangle is in it.
    Color red = GetImageColor(ref, 50, 30);
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g, 60);
    UnloadImage(ref);
    UnloadImage(shot);
}

}  // namespace

namespace {

// A mesh drawn in 3D with the default material coloured by the tint: a triangle covering the
// view's centre comes out in the tint colour (the default shader multiplies white texel,
// white vertex colour and the diffuse colour).
TEST_F(Render, MeshDrawsWithTheMaterialColour) {
    Mesh m = {};
    m.vertexCount = 3;
    m.triangleCount = 1;
    m.vertices = (float *)MemAlloc(9 * sizeof(float));
    const float v[9] = {-5, -5, 0, 5, -5, 0, 0, 5, 0};
    for (int i = 0; i < 9; i++) m.vertices[i] = v[i];
    UploadMesh(&m, false);
    Model model = LoadModelFromMesh(m);
    Camera3D cam = {{0, 0, 10}, {0, 0, 0}, {0, 1, 0}, 45, CAMERA_PERSPECTIVE};
    BeginDrawing();
    ClearBackground(BLACK);
    BeginMode3D(cam);
    DrawModel(model, {0, 0, 0}, 1, Color{0, 200, 100, 255});
    EndMode3D();
    expect_color(pixel(kSmokeWidth / 2, kSmokeHeight / 2), Color{0, 200, 100, 255}, 1, "mesh");
    expect_color(pixel(2, 2), Color{0, 0, 0, 255}, 0, "outside the mesh");
    EndDrawing();
    UnloadModel(model);
}

}  // namespace

namespace {

TEST_F(Render, TakeScreenshotWritesThePicture) {
    BeginDrawing();
    ClearBackground(Color{0, 0, 255, 255});
    DrawRectangle(0, 0, 10, 10, Color{255, 255, 0, 255});
    char path[] = "/tmp/gfx_shot_XXXXXX.png";
    int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    close(fd);
    TakeScreenshot(path);
    EndDrawing();
    Image shot = LoadImage(path);
    unlink(path);
    ASSERT_TRUE(IsImageValid(shot));
    EXPECT_EQ(shot.width, kSmokeWidth);
    EXPECT_EQ(shot.height, kSmokeHeight);
    expect_color(GetImageColor(shot, 5, 5), Color{255, 255, 0, 255}, 0, "rectangle");
    expect_color(GetImageColor(shot, 50, 50), Color{0, 0, 255, 255}, 0, "background");
    UnloadImage(shot);
}

}  // namespace
