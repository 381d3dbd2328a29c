// test_material_upload.cpp - Material textures uploaded through the graphics layer on headless
// OpenGL (EGL without a surface, Mesa's software renderer): the texture's pixels, mipmaps,
// filtering and wrapping, and an entry built once.
#include "raylib.h"
#include "smoke_scene.h"
#include "textures.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

class MaterialUpload : public SmokeHeadless {
protected:
    MaterialUpload() : SmokeHeadless(64, 64, "material textures") {}
    void TearDown() override {
        // The entries outlive a graphics context only in a program; here each test closes its own.
        for (Texture2D &t : matTex) {
            if (t.id != 0) UnloadTexture(t);
            t = Texture2D{};
        }
        SmokeHeadless::TearDown();
    }
};

GLint tex_param(unsigned int id, GLenum name) {
    GLint v = 0;
    glBindTexture(GL_TEXTURE_2D, id);
    glGetTexParameteriv(GL_TEXTURE_2D, name, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

// A 128 x 128 texture gets 8 mipmap levels (128, 64, ..., 1), trilinear filtering and repeat
// wrapping on both axes; its base level holds the recipe's image.
TEST_F(MaterialUpload, BuildsMipmappedRepeatingTextureOfTheRecipe) {
    const int recipes[] = {0, 5, 13};
    for (int recipe : recipes) {
        ASSERT_EQ(matTex[recipe].id, 0u);
        Texture2D *t = material_texture(recipe);
        ASSERT_EQ(t, &matTex[recipe]);
        ASSERT_NE(t->id, 0u);
        EXPECT_TRUE(glIsTexture(t->id));
        EXPECT_EQ(t->width, 128);
        EXPECT_EQ(t->height, 128);
        EXPECT_EQ(t->mipmaps, 8);
        EXPECT_EQ(t->format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
        EXPECT_EQ(tex_param(t->id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_LINEAR);
        EXPECT_EQ(tex_param(t->id, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
        EXPECT_EQ(tex_param(t->id, GL_TEXTURE_WRAP_S), GL_REPEAT);
        EXPECT_EQ(tex_param(t->id, GL_TEXTURE_WRAP_T), GL_REPEAT);

        Image back = LoadImageFromTexture(*t);
        Image want = material_image(recipe);
        ASSERT_NE(back.data, nullptr);
        ASSERT_EQ(back.width, 128);
        EXPECT_EQ(std::memcmp(back.data, want.data, 128 * 128 * 4), 0) << "recipe " << recipe;
        UnloadImage(back);
        UnloadImage(want);
    }
}

// A built entry is returned as it is: no second texture, the same id.
TEST_F(MaterialUpload, SecondCallReturnsTheSameEntry) {
    Texture2D *first = material_texture(7);
    ASSERT_NE(first, nullptr);
    unsigned int id = first->id;
    ASSERT_NE(id, 0u);
    Texture2D *second = material_texture(7);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->id, id);
    EXPECT_EQ(second->mipmaps, 8);
    // Recipes 0 and 1 draw the same pattern but are entries of their own.
    Texture2D *zero = material_texture(0), *one = material_texture(1);
    EXPECT_NE(zero, one);
    EXPECT_NE(zero->id, one->id);
}

}  // namespace
