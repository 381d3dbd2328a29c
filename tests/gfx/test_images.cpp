// test_images.cpp - Images: generation, pixel access, format conversion, resizing, cropping,
// drawing, PNG export and import in files and in memory, and damaged files.
#include "raylib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

bool same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST(Images, GenerateDrawAndReadPixels) {
    Image im = GenImageColor(4, 3, Color{10, 20, 30, 255});
    ASSERT_TRUE(IsImageValid(im));
    EXPECT_EQ(im.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    ImageDrawPixel(&im, 3, 2, RED);
    ImageDrawPixel(&im, 4, 0, RED);   // outside: ignored
    ImageDrawPixel(&im, -1, 0, RED);
    EXPECT_TRUE(same(GetImageColor(im, 3, 2), RED));
    EXPECT_TRUE(same(GetImageColor(im, 0, 0), Color{10, 20, 30, 255}));
    ImageDrawRectangle(&im, 2, 1, 10, 10, BLUE);  // clipped to the image
    EXPECT_TRUE(same(GetImageColor(im, 3, 2), BLUE));
    EXPECT_TRUE(same(GetImageColor(im, 1, 1), Color{10, 20, 30, 255}));
    Image copy = ImageCopy(im);
    ImageDrawPixel(&copy, 0, 0, GREEN);
    EXPECT_FALSE(same(GetImageColor(im, 0, 0), GREEN));  // the copy owns its pixels
    UnloadImage(copy);
    UnloadImage(im);
    EXPECT_FALSE(IsImageValid(GenImageColor(0, 5, RED)));
    EXPECT_FALSE(IsImageValid(GenImageColor(100000, 100000, RED)));  // too many pixels
}

TEST(Images, FormatConversions) {
    Image im = GenImageColor(2, 1, Color{255, 0, 0, 128});
    ImageDrawPixel(&im, 1, 0, Color{0, 0, 255, 20});
    Image gray = ImageCopy(im);
    ImageFormat(&gray, PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA);
    ASSERT_EQ(gray.format, PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA);
    // Luminance 0.299 R + 0.587 G + 0.114 B: 255 x 0.299 = 76.2 -> 76; 255 x 0.114 = 29.07 -> 29.
    const unsigned char *g = (const unsigned char *)gray.data;
    EXPECT_EQ(g[0], 76);
    EXPECT_EQ(g[1], 128);
    EXPECT_EQ(g[2], 29);
    UnloadImage(gray);
    Image rgb = ImageCopy(im);
    ImageFormat(&rgb, PIXELFORMAT_UNCOMPRESSED_R8G8B8);
    EXPECT_TRUE(same(GetImageColor(rgb, 0, 0), Color{255, 0, 0, 255}));  // alpha dropped
    UnloadImage(rgb);
    // One-bit alpha: 128 is kept (above 50), 20 is not.
    Image a1 = ImageCopy(im);
    ImageFormat(&a1, PIXELFORMAT_UNCOMPRESSED_R5G5B5A1);
    EXPECT_EQ(GetImageColor(a1, 0, 0).a, 255);
    EXPECT_EQ(GetImageColor(a1, 1, 0).a, 0);
    EXPECT_EQ(GetImageColor(a1, 0, 0).r, 255);
    UnloadImage(a1);
    Image f = ImageCopy(im);
    ImageFormat(&f, PIXELFORMAT_UNCOMPRESSED_R32G32B32A32);
    ImageFormat(&f, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    EXPECT_TRUE(same(GetImageColor(f, 1, 0), Color{0, 0, 255, 20}));
    UnloadImage(f);
    UnloadImage(im);
}

TEST(Images, ResizeCropAndFlip) {
    Image im = GenImageColor(8, 4, GREEN);
    ImageResize(&im, 4, 2);
    ASSERT_EQ(im.width, 4);
    ASSERT_EQ(im.height, 2);
    EXPECT_TRUE(same(GetImageColor(im, 3, 1), GREEN));  // a flat colour stays flat
    ImageDrawPixel(&im, 0, 0, RED);
    ImageFlipVertical(&im);
    EXPECT_TRUE(same(GetImageColor(im, 0, 1), RED));
    ImageFlipHorizontal(&im);
    EXPECT_TRUE(same(GetImageColor(im, 3, 1), RED));
    ImageCrop(&im, Rectangle{2, 1, 10, 10});  // clipped to 2 x 1
    EXPECT_EQ(im.width, 2);
    EXPECT_EQ(im.height, 1);
    EXPECT_TRUE(same(GetImageColor(im, 1, 0), RED));
    ImageResizeNN(&im, 4, 2);
    EXPECT_TRUE(same(GetImageColor(im, 3, 1), RED));
    EXPECT_TRUE(same(GetImageColor(im, 0, 0), GREEN));
    UnloadImage(im);
}

// Source over destination: half-transparent red (alpha 128) over opaque white gives red 255,
// green and blue 255 x (1 - 128/255) = 127.0, alpha 255.
TEST(Images, DrawBlendsAndClips) {
    Image dst = GenImageColor(4, 4, WHITE);
    Image src = GenImageColor(2, 2, Color{255, 0, 0, 128});
    ImageDraw(&dst, src, Rectangle{0, 0, 2, 2}, Rectangle{3, 3, 2, 2}, WHITE);  // only (3,3) lands
    Color c = GetImageColor(dst, 3, 3);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 127);
    EXPECT_EQ(c.b, 127);
    EXPECT_EQ(c.a, 255);
    EXPECT_TRUE(same(GetImageColor(dst, 2, 2), WHITE));
    // A black tint makes the drawn pixels black at the same coverage: 255 x 0.498 = 127.
    ImageDraw(&dst, src, Rectangle{0, 0, 2, 2}, Rectangle{0, 0, 1, 1}, Color{0, 0, 0, 255});
    EXPECT_EQ(GetImageColor(dst, 0, 0).r, 127);
    UnloadImage(src);
    UnloadImage(dst);
}

TEST(Images, PngRoundTripsThroughMemoryAndFiles) {
    Image im = GenImageChecked(16, 8, 4, 4, Color{1, 2, 3, 255}, Color{200, 100, 50, 10});
    int size = 0;
    unsigned char *png = ExportImageToMemory(im, ".png", &size);
    ASSERT_NE(png, nullptr);
    ASSERT_GT(size, 8);
    EXPECT_EQ(std::memcmp(png, "\x89PNG", 4), 0);
    Image back = LoadImageFromMemory(".PNG", png, size);
    ASSERT_TRUE(IsImageValid(back));
    ASSERT_EQ(back.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    EXPECT_EQ(std::memcmp(back.data, im.data, 16 * 8 * 4), 0);
    UnloadImage(back);
    MemFree(png);
    EXPECT_EQ(ExportImageToMemory(im, ".bmp", &size), nullptr);  // memory export is PNG only
    char path[] = "/tmp/gfx_image_XXXXXX.png";
    int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_TRUE(ExportImage(im, path));
    Image fromFile = LoadImage(path);
    ASSERT_TRUE(IsImageValid(fromFile));
    EXPECT_EQ(std::memcmp(fromFile.data, im.data, 16 * 8 * 4), 0);
    UnloadImage(fromFile);
    EXPECT_FALSE(ExportImage(im, "/tmp/gfx_image_unknown.xyz"));
    unlink(path);
    UnloadImage(im);
}

TEST(Images, DamagedFilesGiveNoImage) {
    Image im = GenImageColor(8, 8, RED);
    int size = 0;
    unsigned char *png = ExportImageToMemory(im, ".png", &size);
    ASSERT_NE(png, nullptr);
    std::vector<unsigned char> bytes(png, png + size);
    MemFree(png);
    UnloadImage(im);
    // Cut in the middle of the pixel data.
    Image cut = LoadImageFromMemory(".png", bytes.data(), size / 2);
    EXPECT_FALSE(IsImageValid(cut));
    EXPECT_EQ(cut.data, nullptr);
    // Header claims 100000 x 100000 pixels: refused before any pixel memory is taken.
    std::vector<unsigned char> huge = bytes;
    const unsigned char dims[8] = {0, 1, 0x86, 0xa0, 0, 1, 0x86, 0xa0};
    std::memcpy(huge.data() + 16, dims, 8);
    EXPECT_EQ(LoadImageFromMemory(".png", huge.data(), (int)huge.size()).data, nullptr);
    // Damaged compressed pixel data (its checksum no longer matches, or it no longer inflates).
    std::vector<unsigned char> flipped = bytes;
    for (size_t i = 41; i < flipped.size() - 12; i++) flipped[i] ^= 0x5a;
    Image bad = LoadImageFromMemory(".png", flipped.data(), (int)flipped.size());
    EXPECT_EQ(bad.data, nullptr);
    UnloadImage(bad);
    const unsigned char junk[] = "not an image at all";
    EXPECT_EQ(LoadImageFromMemory(".png", junk, sizeof junk).data, nullptr);
    EXPECT_EQ(LoadImageFromMemory(".svg", bytes.data(), (int)bytes.size()).data, nullptr);
    EXPECT_EQ(LoadImageFromMemory(".png", nullptr, 10).data, nullptr);
    EXPECT_EQ(LoadImage("/nonexistent/file.png").data, nullptr);
}

}  // namespace

namespace {

// A JPEG whose Huffman table declares more than 256 codes (found by the fuzzer) is refused;
// the system's decoder would write past its table. A plain JPEG still loads.
TEST(Images, JpegWithOversizedHuffmanTableIsRefused) {
    Image bad = LoadImage(VEK_GFX_FIXTURES "/jpeg_too_many_codes.jpg");
    EXPECT_EQ(bad.data, nullptr);
    Image good = LoadImage(VEK_GFX_FIXTURES "/checker.jpg");
    ASSERT_TRUE(IsImageValid(good));
    EXPECT_EQ(good.width, 8);
    EXPECT_EQ(good.height, 6);
    UnloadImage(good);
}

}  // namespace
