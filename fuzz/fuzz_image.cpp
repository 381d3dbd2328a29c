// fuzz_image.cpp - libFuzzer target: the image loader on arbitrary bytes.
//
// The decoders recognise a picture by its content, so one entry point reaches all of them
// (PNG, BMP, TGA, JPEG, GIF). A load gives either no pixel data or a valid
// image whose size fits the loader's limit; a small valid image then goes through
// conversion, resizing and a PNG round trip, which must give back the same pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gfx_test.h"
#include "raylib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A 4 Mi-pixel limit keeps each input fast; the checks are the same as at the default.
    static bool setup = (SetTraceLogLevel(LOG_NONE), gfx_set_image_pixel_limit(4LL * 1024 * 1024), true);
    (void)setup;
    if (size > (1u << 20)) return 0;
    Image im = LoadImageFromMemory(".png", data, (int)size);
    if (!im.data) return 0;
    if (!IsImageValid(im) || (long long)im.width * im.height > 4LL * 1024 * 1024) abort();
    // Large pictures are only decoded: converting them pixel by pixel under the sanitizers
    // takes longer than a fuzz input may.
    if (im.width <= 256 && im.height <= 256) {
        ImageFormat(&im, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
        int png = 0;
        unsigned char *bytes = ExportImageToMemory(im, ".png", &png);
        if (!bytes) abort();
        Image back = LoadImageFromMemory(".png", bytes, png);
        if (!back.data || back.width != im.width || back.height != im.height ||
            back.format != PIXELFORMAT_UNCOMPRESSED_R8G8B8A8 ||
            std::memcmp(back.data, im.data, (size_t)im.width * im.height * 4) != 0)
            abort();
        UnloadImage(back);
        MemFree(bytes);
        ImageResize(&im, im.width / 2 + 1, im.height / 2 + 1);
    }
    UnloadImage(im);
    return 0;
}
