// smoke_scene.cpp - The smoke scene: a lit, textured cube and a skinned model rendered into a
// render texture, that texture shown on the screen, and 2D shapes and text over it.
#include "smoke_scene.h"
#include "rlgl.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace {

// The normal goes through untransformed, so kLitFs lights in the space the vertices are emitted
// in. That suits the cube, which is drawn without a pushed transform.
const char *kLitVs =
    "#version 330\n"
    "in vec3 vertexPosition;\n"
    "in vec2 vertexTexCoord;\n"
    "in vec3 vertexNormal;\n"
    "in vec4 vertexColor;\n"
    "uniform mat4 mvp;\n"
    "out vec2 fragTexCoord;\n"
    "out vec3 fragNormal;\n"
    "out vec4 fragColor;\n"
    "void main() {\n"
    "    fragTexCoord = vertexTexCoord;\n"
    "    fragNormal = vertexNormal;\n"
    "    fragColor = vertexColor;\n"
    "    gl_Position = mvp * vec4(vertexPosition, 1.0);\n"
    "}\n";

// lightDir points the way the light travels, hence the minus. A face turned away keeps 0.25 of its
// colour and one facing the light gets all of it. With smoke_draw's light the cube's top has
// lambert 1 / 1.233 = 0.81, so a factor of about 0.86.
const char *kLitFs =
    "#version 330\n"
    "in vec2 fragTexCoord;\n"
    "in vec3 fragNormal;\n"
    "in vec4 fragColor;\n"
    "uniform sampler2D texture0;\n"
    "uniform vec4 colDiffuse;\n"
    "uniform vec3 lightDir;\n"
    "out vec4 finalColor;\n"
    "void main() {\n"
    "    float lambert = max(dot(normalize(fragNormal), -normalize(lightDir)), 0.0);\n"
    "    vec4 texel = texture(texture0, fragTexCoord) * colDiffuse * fragColor;\n"
    "    finalColor = vec4(texel.rgb * (0.25 + 0.75 * lambert), texel.a);\n"
    "}\n";

// Skinning on the GPU: each vertex moved by its bones' matrices, blended by weight. A vertex
// without weights (a mesh without skin) stays where it is.
const char *kSkinVs =
    "#version 330\n"
    "in vec3 vertexPosition;\n"
    "in vec2 vertexTexCoord;\n"
    "in vec3 vertexNormal;\n"
    "in vec4 vertexBoneIds;\n"
    "in vec4 vertexBoneWeights;\n"
    "uniform mat4 mvp;\n"
    "uniform mat4 boneMatrices[8];\n"
    "out vec2 fragTexCoord;\n"
    "out float fragLight;\n"
    "void main() {\n"
    "    vec4 p = vec4(vertexPosition, 1.0);\n"
    "    vec3 n = vertexNormal;\n"
    "    float total = dot(vertexBoneWeights, vec4(1.0));\n"
    "    if (total > 0.0) {\n"
    "        mat4 skin = vertexBoneWeights.x * boneMatrices[int(vertexBoneIds.x)]\n"
    "                  + vertexBoneWeights.y * boneMatrices[int(vertexBoneIds.y)]\n"
    "                  + vertexBoneWeights.z * boneMatrices[int(vertexBoneIds.z)]\n"
    "                  + vertexBoneWeights.w * boneMatrices[int(vertexBoneIds.w)];\n"
    "        p = skin * p;\n"
    "        n = mat3(skin) * n;\n"
    "    }\n"
    "    fragTexCoord = vertexTexCoord;\n"
    "    fragLight = 0.4 + 0.6 * max(dot(normalize(n), normalize(vec3(0.5, 1.0, 0.7))), 0.0);\n"
    "    gl_Position = mvp * p;\n"
    "}\n";

// The light arrives per vertex from kSkinVs, between 0.4 and 1.0, so no normal is needed here.
const char *kSkinFs =
    "#version 330\n"
    "in vec2 fragTexCoord;\n"
    "in float fragLight;\n"
    "uniform sampler2D texture0;\n"
    "uniform vec4 colDiffuse;\n"
    "out vec4 finalColor;\n"
    "void main() {\n"
    "    vec4 texel = texture(texture0, fragTexCoord) * colDiffuse;\n"
    "    finalColor = vec4(texel.rgb * fragLight, texel.a);\n"
    "}\n";

// A unit cube with normals and texture coordinates: 6 quads.
void textured_cube(unsigned int texture) {
    struct Face { float n[3]; float v[4][3]; };
    // Corners run counter-clockwise seen from outside, or backface culling would drop the face.
    // They lie at -1 and 1, so each edge is 2 long.
    static const Face faces[6] = {
        {{0, 0, 1}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}},
        {{0, 0, -1}, {{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}},
        {{0, 1, 0}, {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}},
        {{0, -1, 0}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}},
        {{1, 0, 0}, {{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}},
        {{-1, 0, 0}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}},
    };
    static const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    // 6 faces of 4 vertices. Making room before rlBegin keeps the cube in one draw call.
    rlCheckRenderBatchLimit(24);
    rlSetTexture(texture);
    rlBegin(RL_QUADS);
    // rlBegin falls back to the default texture when the primitive changes, so the texture is set
    // again inside it.
    rlSetTexture(texture);
    rlColor4ub(255, 255, 255, 255);
    for (const Face &f : faces) {
        rlNormal3f(f.n[0], f.n[1], f.n[2]);
        for (int i = 0; i < 4; i++) {
            rlTexCoord2f(uv[i][0], uv[i][1]);
            rlVertex3f(f.v[i][0], f.v[i][1], f.v[i][2]);
        }
    }
    rlEnd();
    // Back to the default texture, so that later shapes do not sample this one.
    rlSetTexture(0);
}

}  // namespace

// Shaders are loaded apart from the model and then put into its materials, so smoke_unload has to
// free them itself.
SmokeScene smoke_load(void) {
    SmokeScene s;
    // Squares of 8 pixels, so 4 by 4 of them in the 32 x 32 image.
    Image img = GenImageChecked(32, 32, 8, 8, Color{230, 120, 40, 255}, Color{40, 90, 200, 255});
    s.checker = LoadTextureFromImage(img);
    UnloadImage(img);
    s.target = LoadRenderTexture(160, 160);
    s.lit = LoadShaderFromMemory(kLitVs, kLitFs);
    s.lightDirLoc = GetShaderLocation(s.lit, "lightDir");
    s.figure = LoadModel(VEK_GFX_FIXTURES "/skinned.glb");
    // animCount is 0 when loading fails; smoke_draw tests it before touching anims.
    s.anims = LoadModelAnimations(VEK_GFX_FIXTURES "/skinned.glb", &s.animCount);
    s.skin = LoadShaderFromMemory(kSkinVs, kSkinFs);
    for (int i = 0; i < s.figure.materialCount; i++) s.figure.materials[i].shader = s.skin;
    return s;
}

void smoke_draw(const SmokeScene &s) {
    // 3D: the lit cube into the render texture.
    BeginTextureMode(s.target);
    ClearBackground(Color{20, 24, 32, 255});
    Camera3D cam = {{3.0f, 2.5f, 4.0f}, {0, 0, 0}, {0, 1, 0}, 45.0f, CAMERA_PERSPECTIVE};
    BeginMode3D(cam);
    float light[3] = {-0.4f, -1.0f, -0.6f};
    SetShaderValue(s.lit, s.lightDirLoc, light, SHADER_UNIFORM_VEC3);
    BeginShaderMode(s.lit);
    textured_cube(s.checker.id);
    // Leaving shader mode draws the batched cube while the lit shader is still active.
    EndShaderMode();
    // Only computes the bone matrices; kSkinVs moves the vertices. It must come before
    // DrawModelEx, which passes the matrices to the shader.
    if (s.animCount > 0) UpdateModelAnimationBones(s.figure, s.anims[0], kSmokeFigureFrame);
    DrawModelEx(s.figure, {0.3f, -1.1f, 2.2f}, {0, 1, 0}, -90.0f, {0.5f, 0.5f, 0.5f}, WHITE);
    // 2.2 against the cube's 2 leaves a gap of 0.1 on every side, so the lines do not fight with
    // the faces for depth.
    DrawCubeWires({0, 0, 0}, 2.2f, 2.2f, 2.2f, Color{255, 255, 255, 255});
    EndMode3D();
    EndTextureMode();

    // 2D: background, the render texture (stored upside down), shapes and text.
    ClearBackground(Color{245, 245, 245, 255});
    // The negative source height flips the picture upright.
    DrawTexturePro(s.target.texture, {0, 0, 160, -160}, {150, 40, 160, 160}, {0, 0}, 0, WHITE);
    DrawRectangle(10, 10, 120, 50, Color{230, 41, 55, 255});
    DrawRectangleLines(10, 70, 120, 50, Color{0, 121, 241, 255});
    DrawCircle(70, 170, 40, Color{0, 158, 47, 255});
    // Counter-clockwise on the screen, as DrawTriangle needs; the other order would be culled.
    DrawTriangle({20, 230}, {120, 230}, {70, 200}, Color{200, 122, 255, 255});
    DrawLine(150, 220, 310, 220, BLACK);
    DrawText("Vek gfx", 150, 8, 20, DARKGRAY);
}

// The caller's handles are left as they were, so call this once per smoke_load and before
// CloseWindow.
void smoke_unload(const SmokeScene &s) {
    // The model's materials share the skin shader and the textures the loader made.
    for (int i = 0; i < s.figure.materialCount; i++) {
        Texture2D t = s.figure.materials[i].maps[MATERIAL_MAP_ALBEDO].texture;
        // Materials without a texture of their own hold the library's default one, which must
        // outlive the scene. This loop runs before UnloadModel because that frees the maps read
        // here.
        if (t.id != rlGetTextureIdDefault()) UnloadTexture(t);
    }
    UnloadModelAnimations(s.anims, s.animCount);
    UnloadModel(s.figure);
    UnloadShader(s.skin);
    UnloadShader(s.lit);
    UnloadRenderTexture(s.target);
    UnloadTexture(s.checker);
}

void smoke_keep_driver_loaded(void) {
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            const char *name = info->dlpi_name;
            // RTLD_NOLOAD only finds a library that is already loaded, and RTLD_NODELETE then pins
            // it, so the returned handle can be dropped.
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero continues the walk, so every matching library is pinned.
            return 0;
        },
        nullptr);
}

SmokeDiff smoke_compare(const Image &shot, const Image &ref) {
    SmokeDiff d = {0, shot.width * shot.height, 0.0};
    if (shot.width != ref.width || shot.height != ref.height) {
        // Both values are set to fail smoke_matches; the mean of 255 does so even for an image
        // without pixels.
        d.off = d.pixels;
        d.mean = 255;
        return d;
    }
    Image x = ImageCopy(shot), y = ImageCopy(ref);
    ImageFormat(&x, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    ImageFormat(&y, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    const unsigned char *a = (const unsigned char *)x.data, *b = (const unsigned char *)y.data;
    long sum = 0;
    for (int i = 0; i < d.pixels; i++) {
        // The largest channel difference decides, so a pixel counts once in off however many
        // channels differ. Alpha is not compared.
        int worst = 0;
        for (int c = 0; c < 3; c++) {
            int diff = std::abs(a[i * 4 + c] - b[i * 4 + c]);
            sum += diff;
            if (diff > worst) worst = diff;
        }
        if (worst > 24) d.off++;
    }
    // One pixel of a 320 x 240 shot that is 30 away in red alone gives off = 1 and mean = 30 /
    // 230400, about 0.00013. The test for zero pixels avoids dividing by zero.
    d.mean = d.pixels ? (double)sum / (d.pixels * 3.0) : 0.0;
    UnloadImage(x);
    UnloadImage(y);
    return d;
}
