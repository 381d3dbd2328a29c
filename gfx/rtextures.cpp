// rtextures.cpp - Images in CPU memory (load, generate, convert, resize, draw, export) and
// textures on the GPU (upload, filters, drawing), plus colour helpers.
#include "raylib.h"
#include "rlgl.h"
#include "raymath.h"
#include "gfx_internal.h"

#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Decoded images larger than this many pixels are refused (the size comes from the file).
long long kMaxImagePixels = 64LL * 1024 * 1024;

// Alpha at or below this is transparent in the one-bit alpha format.
constexpr int kAlphaThreshold = 50;

// Relies on the format enum keeping the uncompressed formats contiguous, from 8-bit grey up to the
// 16-bit-per-channel ones. Operations that just move whole pixels (crop, flips, texture readback)
// accept this wider range.
bool is_uncompressed(int format) {
    return format >= PIXELFORMAT_UNCOMPRESSED_GRAYSCALE && format <= PIXELFORMAT_UNCOMPRESSED_R16G16B16A16;
}

// Formats whose pixels this file converts to and from colours.
bool is_convertible(int format) {
    // The 16-bit-per-channel formats sort after R32G32B32A32, so this upper bound leaves them out:
    // read_pixel and write_pixel have no case for them. Code that needs colour values must test
    // this, while code that merely copies bytes can use is_uncompressed.
    return format >= PIXELFORMAT_UNCOMPRESSED_GRAYSCALE && format <= PIXELFORMAT_UNCOMPRESSED_R32G32B32A32;
}

// Gives 0 for block-compressed formats, where a single pixel has no byte address of its own. Code
// that multiplies offsets by this must rule those formats out first. Results run from 1 byte for
// grey to 16 bytes for R32G32B32A32.
int bytes_per_pixel(int format) { return is_uncompressed(format) ? GetPixelDataSize(1, 1, format) : 0; }

// The common guard at the head of the image functions. It checks neither the format nor the mipmap
// count; IsImageValid adds those, and the pixel functions add a format test of their own.
bool image_ok(const Image &im) { return im.data && im.width > 0 && im.height > 0; }

// Rounds to nearest by adding a half before the cast truncates: 127.4 gives 127 and 127.5 gives
// 128. The range tests come first because casting a float that does not fit in an unsigned char is
// undefined.
unsigned char clamp_byte(float v) {
    if (v <= 0) return 0;
    if (v >= 255) return 255;
    return (unsigned char)(v + 0.5f);
}

// Decodes one pixel to 8-bit RGBA. The index i counts pixels, not bytes, so each case scales it by
// its own pixel size. Formats without alpha keep the opaque 255 set here, and a format without a
// case comes back as opaque black, which is why callers test is_convertible first.
Color read_pixel(const unsigned char *data, int format, size_t i) {
    Color c = {0, 0, 0, 255};
    switch (format) {
    case PIXELFORMAT_UNCOMPRESSED_GRAYSCALE: c.r = c.g = c.b = data[i]; break;
    case PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA: c.r = c.g = c.b = data[i * 2]; c.a = data[i * 2 + 1]; break;
    case PIXELFORMAT_UNCOMPRESSED_R5G6B5: {
        // Packed and float pixels are read with memcpy because data is a plain byte pointer that
        // need not be aligned for the wider type, and this also avoids aliasing trouble.
        unsigned short p;
        std::memcpy(&p, data + i * 2, 2);
        // Stretches 5 bits to 8 so that 31 maps to exactly 255. A stored 16 becomes 16 * 255 / 31
        // = 131, and write_pixel rounds 131 * 31 / 255 = 15.9 back to 16, so a read followed by a
        // write keeps the stored value.
        c.r = (unsigned char)((p >> 11) * 255 / 31);
        c.g = (unsigned char)(((p >> 5) & 0x3f) * 255 / 63);
        c.b = (unsigned char)((p & 0x1f) * 255 / 31);
        break;
    }
    case PIXELFORMAT_UNCOMPRESSED_R5G5B5A1: {
        unsigned short p;
        std::memcpy(&p, data + i * 2, 2);
        c.r = (unsigned char)((p >> 11) * 255 / 31);
        c.g = (unsigned char)(((p >> 6) & 0x1f) * 255 / 31);
        c.b = (unsigned char)(((p >> 1) & 0x1f) * 255 / 31);
        // The single alpha bit expands to the two extremes, so any partial alpha is lost once a
        // pixel has been stored in this format.
        c.a = (p & 1) ? 255 : 0;
        break;
    }
    case PIXELFORMAT_UNCOMPRESSED_R4G4B4A4: {
        unsigned short p;
        std::memcpy(&p, data + i * 2, 2);
        // With 4 bits the scale is exactly 17, since 255 / 15 = 17: a stored 7 reads as 119.
        c.r = (unsigned char)((p >> 12) * 255 / 15);
        c.g = (unsigned char)(((p >> 8) & 0xf) * 255 / 15);
        c.b = (unsigned char)(((p >> 4) & 0xf) * 255 / 15);
        c.a = (unsigned char)((p & 0xf) * 255 / 15);
        break;
    }
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8: c.r = data[i * 3]; c.g = data[i * 3 + 1]; c.b = data[i * 3 + 2]; break;
    // Works as a straight copy because Color is four bytes in the order r, g, b, a, the same order
    // as this format.
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8A8: std::memcpy(&c, data + i * 4, 4); break;
    case PIXELFORMAT_UNCOMPRESSED_R32: {
        float f;
        std::memcpy(&f, data + i * 4, 4);
        // Floats are taken as 0 to 1; a value outside that range is clamped, so 1.5 reads as 255
        // and the excess brightness is lost.
        c.r = c.g = c.b = clamp_byte(f * 255);
        break;
    }
    case PIXELFORMAT_UNCOMPRESSED_R32G32B32:
    case PIXELFORMAT_UNCOMPRESSED_R32G32B32A32: {
        int n = format == PIXELFORMAT_UNCOMPRESSED_R32G32B32 ? 3 : 4;
        // The fourth element starts at 1 so that the three-channel format, which copies just 12
        // bytes over this array, comes out opaque.
        float f[4] = {0, 0, 0, 1};
        std::memcpy(f, data + i * 4 * n, 4 * n);
        c = {clamp_byte(f[0] * 255), clamp_byte(f[1] * 255), clamp_byte(f[2] * 255), clamp_byte(f[3] * 255)};
        break;
    }
    default: break;
    }
    return c;
}

// Weighted luma, truncated rather than rounded: (100, 150, 50) gives 29.9 + 88.05 + 5.7 = 123.65,
// stored as 123. Alpha plays no part.
unsigned char gray_of(Color c) { return (unsigned char)(c.r * 0.299f + c.g * 0.587f + c.b * 0.114f); }

// The inverse of read_pixel, with the same pixel index and the same layouts; a change to one
// layout has to be made in both. A format without a case writes nothing.
void write_pixel(unsigned char *data, int format, size_t i, Color c) {
    switch (format) {
    case PIXELFORMAT_UNCOMPRESSED_GRAYSCALE: data[i] = gray_of(c); break;
    case PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA: data[i * 2] = gray_of(c); data[i * 2 + 1] = c.a; break;
    case PIXELFORMAT_UNCOMPRESSED_R5G6B5: {
        // Rounds to the nearest 5- or 6-bit level. Truncating instead would darken the picture a
        // little on each read and write, because read_pixel already rounds down when it expands
        // the value. Red sits in the top 5 bits, green in the middle 6 and blue in the low 5.
        unsigned short p = (unsigned short)(((unsigned)std::lround(c.r * 31.0f / 255) << 11) |
                                            ((unsigned)std::lround(c.g * 63.0f / 255) << 5) |
                                            (unsigned)std::lround(c.b * 31.0f / 255));
        std::memcpy(data + i * 2, &p, 2);
        break;
    }
    case PIXELFORMAT_UNCOMPRESSED_R5G5B5A1: {
        // Alpha collapses to one bit by comparison with kAlphaThreshold: 50 is stored as 0 and
        // reads back as 0, while 51 is stored as 1 and reads back as 255.
        unsigned short p = (unsigned short)(((unsigned)std::lround(c.r * 31.0f / 255) << 11) |
                                            ((unsigned)std::lround(c.g * 31.0f / 255) << 6) |
                                            ((unsigned)std::lround(c.b * 31.0f / 255) << 1) | (c.a > kAlphaThreshold ? 1u : 0u));
        std::memcpy(data + i * 2, &p, 2);
        break;
    }
    case PIXELFORMAT_UNCOMPRESSED_R4G4B4A4: {
        unsigned short p = (unsigned short)(((unsigned)std::lround(c.r * 15.0f / 255) << 12) |
                                            ((unsigned)std::lround(c.g * 15.0f / 255) << 8) |
                                            ((unsigned)std::lround(c.b * 15.0f / 255) << 4) |
                                            (unsigned)std::lround(c.a * 15.0f / 255));
        std::memcpy(data + i * 2, &p, 2);
        break;
    }
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8: data[i * 3] = c.r; data[i * 3 + 1] = c.g; data[i * 3 + 2] = c.b; break;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8A8: std::memcpy(data + i * 4, &c, 4); break;
    case PIXELFORMAT_UNCOMPRESSED_R32: {
        // Stores the luma scaled to 0 to 1; colour and alpha are dropped, and a later read returns
        // grey with full alpha.
        float f = gray_of(c) / 255.0f;
        std::memcpy(data + i * 4, &f, 4);
        break;
    }
    case PIXELFORMAT_UNCOMPRESSED_R32G32B32:
    case PIXELFORMAT_UNCOMPRESSED_R32G32B32A32: {
        int n = format == PIXELFORMAT_UNCOMPRESSED_R32G32B32 ? 3 : 4;
        float f[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
        // Copies 12 or 16 bytes, so the alpha element prepared above is left out for the
        // three-channel format.
        std::memcpy(data + i * 4 * n, f, 4 * n);
        break;
    }
    default: break;
    }
}

// Source over destination, the source tinted first.
Color blend_over(Color dst, Color src, Color tint) {
    // The tint acts as a multiplier on each channel, so white with full alpha leaves the source as
    // it is. Tint alpha scales the coverage: source alpha 255 with tint alpha 128 gives sa of
    // about 0.5.
    float sa = src.a / 255.0f * (tint.a / 255.0f);
    float sr = src.r * (tint.r / 255.0f), sg = src.g * (tint.g / 255.0f), sb = src.b * (tint.b / 255.0f);
    // This early return also protects the divisions below: past it sa is above 0, hence oa is
    // above 0 even when the destination is fully transparent.
    if (sa <= 0) return dst;
    if (sa >= 1) return {clamp_byte(sr), clamp_byte(sg), clamp_byte(sb), 255};
    float da = dst.a / 255.0f;
    // Colours are stored without premultiplied alpha, so the weighted sum is divided by the
    // resulting alpha. Red with alpha 128 over opaque blue: sa is 0.502 and oa is 1, giving red
    // 128, blue 127 and alpha 255. Over a transparent destination the source colour comes through
    // undimmed.
    float oa = sa + da * (1 - sa);
    Color o;
    o.r = clamp_byte((sr * sa + dst.r * da * (1 - sa)) / oa);
    o.g = clamp_byte((sg * sa + dst.g * da * (1 - sa)) / oa);
    o.b = clamp_byte((sb * sa + dst.b * da * (1 - sa)) / oa);
    o.a = clamp_byte(oa * 255);
    return o;
}

// Image bytes for every mipmap level.
size_t image_size_all_mips(const Image &im) {
    size_t total = 0;
    int w = im.width, h = im.height;
    // A mipmap count of 0 is treated as one level, so the base image is always counted.
    for (int i = 0; i < (im.mipmaps < 1 ? 1 : im.mipmaps); i++) {
        total += (size_t)GetPixelDataSize(w, h, im.format);
        // Each side halves per level but never drops below 1. An 8x2 RGBA image with 3 levels
        // takes 8*2*4 + 4*1*4 + 2*1*4 = 64 + 16 + 8 = 88 bytes.
        w = w / 2 < 1 ? 1 : w / 2;
        h = h / 2 < 1 ? 1 : h / 2;
    }
    return total;
}

// An 8-bit-per-channel copy for the writers (grey, grey+alpha, RGB or RGBA kept as they are,
// anything else as RGBA); channels in *channels.
Image export_copy(Image image, int *channels) {
    // Works on a copy because Image is passed by value but its data pointer is still the caller's
    // buffer, which a format conversion would free. The caller of this function must release the
    // copy with UnloadImage and check its data for null first.
    Image copy = ImageCopy(image);
    switch (image.format) {
    case PIXELFORMAT_UNCOMPRESSED_GRAYSCALE: *channels = 1; break;
    case PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA: *channels = 2; break;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8: *channels = 3; break;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8A8: *channels = 4; break;
    default: ImageFormat(&copy, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8); *channels = 4; break;
    }
    return copy;
}

// The JPEG decoder of the system's stb_image (2.27) writes past its Huffman table when a
// table declares more than 256 codes. Such files are refused here before decoding: every
// Huffman table segment, including those between the scans of a progressive file, must
// declare at most 256 codes and fit its segment.
bool jpeg_huffman_tables_ok(const unsigned char *d, size_t n) {
    // Data that does not start with the JPEG start-of-image marker passes straight through, so
    // LoadImageFromMemory can run this on any input, whatever file type it was given.
    if (n < 4 || d[0] != 0xff || d[1] != 0xd8) return true;  // not a JPEG
    size_t i = 2;
    // The four bytes needed are the marker pair and the two-byte length; requiring them here keeps
    // the reads below inside the buffer.
    while (i + 4 <= n) {
        if (d[i] != 0xff) {
            i++;  // entropy-coded data between scans
            continue;
        }
        unsigned char m = d[i + 1];
        // A marker may be preceded by extra 0xff bytes; stepping by one lets the last of them pair
        // up with the real marker code.
        if (m == 0xff) { i++; continue; }                                     // fill byte
        // These codes carry no length field. Reading one would take two bytes of entropy-coded
        // data for a size and jump to a wrong place, possibly past a later table.
        if (m == 0x00 || (m >= 0xd0 && m <= 0xd7) || m == 0x01) { i += 2; continue; }  // stuffed, restart
        if (m == 0xd9) return true;                                           // end of image
        // The length is big-endian and counts its own two bytes but not the marker, hence the
        // lower bound of 2 and the end at i + 2 + len.
        size_t len = ((size_t)d[i + 2] << 8) | d[i + 3];
        if (len < 2) return false;
        size_t end = i + 2 + len;
        if (m == 0xc4) {
            size_t p = i + 4;
            if (end > n) return false;
            // One segment may hold several tables back to back, so this loop walks them until the
            // segment is used up. A table is 1 byte of class and id, 16 bytes with the number of
            // codes per bit length, then one byte per code. With a segment length of 31 and 12
            // codes, p starts at i + 4 and 17 + 12 brings it exactly to end = i + 33.
            while (p < end) {
                // Ensures the 17 header bytes lie inside the segment before the counts are summed.
                if (p + 17 > end) return false;
                size_t codes = 0;
                for (int k = 1; k <= 16; k++) codes += d[p + k];
                if (codes > 256 || p + 17 + codes > end) return false;
                p += 17 + codes;
            }
        }
        // After a scan header this lands in entropy-coded data, which the top of the loop skips
        // byte by byte until the next marker, so tables between scans are reached as well.
        i = end;
    }
    return true;
}

}  // namespace

// Changes the limit shared by LoadImageFromMemory, GenImageColor and both resize functions. Zero
// or a negative number becomes 1, so the limit stays positive and a 1x1 image still passes.
void gfx_set_image_pixel_limit(long long pixels) { kMaxImagePixels = pixels > 0 ? pixels : 1; }

// Bytes needed for one level of the given size, worked out from bits per pixel because compressed
// formats use less than a byte per pixel: 16x16 DXT1 is 16 * 16 * 4 / 8 = 128. The result is 0 for
// a non-positive size, or one whose byte count does not fit in an int, so callers need to treat 0
// as failure.
int GetPixelDataSize(int width, int height, int format) {
    int bpp = 0;
    switch (format) {
    case PIXELFORMAT_UNCOMPRESSED_GRAYSCALE: bpp = 8; break;
    case PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA: case PIXELFORMAT_UNCOMPRESSED_R5G6B5:
    case PIXELFORMAT_UNCOMPRESSED_R5G5B5A1: case PIXELFORMAT_UNCOMPRESSED_R4G4B4A4: case PIXELFORMAT_UNCOMPRESSED_R16: bpp = 16; break;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8A8: case PIXELFORMAT_UNCOMPRESSED_R32: bpp = 32; break;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8: bpp = 24; break;
    case PIXELFORMAT_UNCOMPRESSED_R32G32B32: bpp = 96; break;
    case PIXELFORMAT_UNCOMPRESSED_R32G32B32A32: bpp = 128; break;
    case PIXELFORMAT_UNCOMPRESSED_R16G16B16: bpp = 48; break;
    case PIXELFORMAT_UNCOMPRESSED_R16G16B16A16: bpp = 64; break;
    case PIXELFORMAT_COMPRESSED_DXT1_RGB: case PIXELFORMAT_COMPRESSED_DXT1_RGBA: case PIXELFORMAT_COMPRESSED_ETC1_RGB:
    case PIXELFORMAT_COMPRESSED_ETC2_RGB: case PIXELFORMAT_COMPRESSED_PVRT_RGB: case PIXELFORMAT_COMPRESSED_PVRT_RGBA: bpp = 4; break;
    case PIXELFORMAT_COMPRESSED_DXT3_RGBA: case PIXELFORMAT_COMPRESSED_DXT5_RGBA: case PIXELFORMAT_COMPRESSED_ETC2_EAC_RGBA:
    case PIXELFORMAT_COMPRESSED_ASTC_4x4_RGBA: bpp = 8; break;
    case PIXELFORMAT_COMPRESSED_ASTC_8x8_RGBA: bpp = 2; break;
    default: break;
    }
    if (width <= 0 || height <= 0) return 0;
    // Multiplied in 64 bits, since int would overflow for large images before the range check at
    // the end could see it.
    long long size = (long long)width * height * bpp / 8;
    // Block formats store whole blocks, so a tiny mipmap level still takes a full one: 2x2 DXT1
    // computes as 2 bytes but needs 8, and 1x1 DXT5 needs 16. The comparisons depend on the order
    // of the compressed formats in the enum.
    if (width < 4 && height < 4 && format >= PIXELFORMAT_COMPRESSED_DXT1_RGB) {
        if (format < PIXELFORMAT_COMPRESSED_DXT3_RGBA) size = 8;
        else if (format < PIXELFORMAT_COMPRESSED_ASTC_8x8_RGBA) size = 16;
    }
    // 16384 x 8192 pixels at 16 bytes each are 2147483648 bytes, one more than an int can hold,
    // and so return 0.
    return size > 0x7fffffff ? 0 : (int)size;
}

//----------------------------------------------------------------------------------------------
// Loading and saving

// Decodes PNG, BMP, TGA, JPEG and GIF (first frame) data. A damaged or
// unsupported file gives an image with null data (IsImageValid false) and a log message.
Image LoadImageFromMemory(const char *fileType, const unsigned char *fileData, int dataSize) {
    Image image = {nullptr, 0, 0, 0, 0};
    // fileType is an extension with its dot, such as ".png". Putting an "x" in front makes a file
    // name like "x.png", the form IsFileExtension expects. The type serves as a gate here; it is
    // not passed to stb_image, which recognises the format from the data itself.
    if (!fileType || !IsFileExtension(TextFormat("x%s", fileType), ".png;.bmp;.tga;.jpg;.jpeg;.gif")) {
        TraceLog(LOG_WARNING, "IMAGE: data format not supported");
        return image;
    }
    if (!fileData || dataSize <= 0) {
        TraceLog(LOG_WARNING, "IMAGE: no image data");
        return image;
    }
    // Run whatever fileType says, because the decoder goes by content and would treat JPEG data
    // labelled ".png" as JPEG.
    if (!jpeg_huffman_tables_ok(fileData, (size_t)dataSize)) {
        TraceLog(LOG_WARNING, "IMAGE: JPEG data is damaged");
        return image;
    }
    int w = 0, h = 0, comp = 0;
    // Reads just the header, so an oversized picture is turned down before memory for its pixels
    // is allocated. The product is taken in 64 bits so that it cannot wrap round and slip under
    // the limit.
    if (!stbi_info_from_memory(fileData, dataSize, &w, &h, &comp) || w <= 0 || h <= 0 ||
        (long long)w * h > kMaxImagePixels) {
        TraceLog(LOG_WARNING, "IMAGE: data is damaged or the image is too large");
        return image;
    }
    // The final 0 asks for the channel count found in the file, which comes back in comp and
    // selects the pixel format below.
    unsigned char *pixels = stbi_load_from_memory(fileData, dataSize, &w, &h, &comp, 0);
    if (!pixels) {
        TraceLog(LOG_WARNING, "IMAGE: failed to decode (%s)", stbi_failure_reason());
        return image;
    }
    // Indexed by channel count, 1 to 4; entry 0 is a filler so that no subtraction is needed. The
    // range check that follows must stay ahead of the lookup.
    static const int formats[5] = {0, PIXELFORMAT_UNCOMPRESSED_GRAYSCALE, PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA,
                                   PIXELFORMAT_UNCOMPRESSED_R8G8B8, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
    if (comp < 1 || comp > 4) {
        stbi_image_free(pixels);
        return image;
    }
    // The decoded buffer now belongs to the image and is released through UnloadImage.
    image.data = pixels;
    image.width = w;
    image.height = h;
    image.mipmaps = 1;
    image.format = formats[comp];
    return image;
}

// Reads the whole file, decodes it from memory and frees the file bytes whether or not decoding
// worked. The extension of the name decides if the type is accepted. The caller owns the result
// and must check for null data.
Image LoadImage(const char *fileName) {
    int size = 0;
    unsigned char *data = LoadFileData(fileName, &size);
    if (!data) return Image{nullptr, 0, 0, 0, 0};
    Image image = LoadImageFromMemory(GetFileExtension(fileName), data, size);
    UnloadFileData(data);
    if (image.data) TraceLog(LOG_DEBUG, "IMAGE: [%s] loaded %ix%i", fileName, image.width, image.height);
    return image;
}

// Copies the base level back from the GPU; compressed textures are turned down. The size and
// format are filled in only when the read succeeds, so a failure leaves a fully zeroed image.
Image LoadImageFromTexture(Texture2D texture) {
    Image image = {nullptr, 0, 0, 0, 0};
    if (texture.id == 0 || !is_uncompressed(texture.format)) return image;
    image.data = rlReadTexturePixels(texture.id, texture.width, texture.height, texture.format);
    if (image.data) {
        image.width = texture.width;
        image.height = texture.height;
        image.format = texture.format;
        image.mipmaps = 1;
    }
    return image;
}

// The screen's pixels at render size as RGBA, after drawing what is pending.
Image LoadImageFromScreen(void) {
    // Draw calls are batched, so without this flush anything still queued would be absent from the
    // pixels read below.
    rlDrawRenderBatchActive();
    Image image = {nullptr, 0, 0, 0, 0};
    int w = GetRenderWidth(), h = GetRenderHeight();
    image.data = rlReadScreenPixels(w, h);
    if (image.data) {
        image.width = w;
        image.height = h;
        image.mipmaps = 1;
        image.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    }
    return image;
}

// Stricter than image_ok: a known size and buffer are not enough, the format and the number of
// levels must also be set. It does not examine the pixels.
bool IsImageValid(Image image) { return image_ok(image) && image.format > 0 && image.mipmaps > 0; }

// Freeing null does nothing, so an image that failed to load can be passed too. The struct arrives
// by value, so the caller's copy keeps its old pointer and must not be used or unloaded again.
void UnloadImage(Image image) { free(image.data); }

// Writes PNG, BMP, TGA, JPEG (quality 90) or raw pixel bytes (.raw), by the name's extension.
bool ExportImage(Image image, const char *fileName) {
    if (!image_ok(image) || !fileName) return false;
    // Raw output skips export_copy: the bytes go out in the image's own format, without any
    // header, so the reader has to know size and format. The length covers the base level, not the
    // mipmaps.
    if (IsFileExtension(fileName, ".raw")) {
        return SaveFileData(fileName, image.data, GetPixelDataSize(image.width, image.height, image.format));
    }
    int ch = 4;
    Image copy = export_copy(image, &ch);
    if (!copy.data) return false;
    int ok = 0;
    // The last argument is the row stride in bytes; rows are tightly packed, so it is width times
    // channels. The writers return 0 on failure.
    if (IsFileExtension(fileName, ".png")) ok = stbi_write_png(fileName, copy.width, copy.height, ch, copy.data, copy.width * ch);
    else if (IsFileExtension(fileName, ".bmp")) ok = stbi_write_bmp(fileName, copy.width, copy.height, ch, copy.data);
    else if (IsFileExtension(fileName, ".tga")) ok = stbi_write_tga(fileName, copy.width, copy.height, ch, copy.data);
    else if (IsFileExtension(fileName, ".jpg;.jpeg")) ok = stbi_write_jpg(fileName, copy.width, copy.height, ch, copy.data, 90);
    else TraceLog(LOG_WARNING, "IMAGE: [%s] export format not supported", fileName);
    UnloadImage(copy);
    if (!ok) TraceLog(LOG_WARNING, "IMAGE: [%s] failed to export", fileName);
    return ok != 0;
}

// The image as a PNG file in memory (fileType ".png"); free with MemFree. Null otherwise.
unsigned char *ExportImageToMemory(Image image, const char *fileType, int *fileSize) {
    if (fileSize) *fileSize = 0;
    // The same "x" prefix as in LoadImageFromMemory turns the bare extension into a file name for
    // the check.
    if (!image_ok(image) || !fileType || !IsFileExtension(TextFormat("x%s", fileType), ".png")) return nullptr;
    int ch = 4;
    Image copy = export_copy(image, &ch);
    if (!copy.data) return nullptr;
    std::vector<unsigned char> out;
    // A lambda without captures converts to the plain function pointer stb needs, so the vector
    // travels through the context argument instead. Appending keeps the result right however many
    // pieces the encoder delivers.
    auto sink = [](void *context, void *data, int size) {
        auto *v = static_cast<std::vector<unsigned char> *>(context);
        v->insert(v->end(), (unsigned char *)data, (unsigned char *)data + size);
    };
    int ok = stbi_write_png_to_func(sink, &out, copy.width, copy.height, ch, copy.data, copy.width * ch);
    UnloadImage(copy);
    if (!ok || out.empty()) return nullptr;
    // The vector's storage is released on return, so the bytes move to a malloc block that the
    // caller can own. fileSize is set after this succeeds; on each failure path it stays at the 0
    // written on entry.
    unsigned char *png = (unsigned char *)malloc(out.size());
    if (!png) return nullptr;
    std::memcpy(png, out.data(), out.size());
    if (fileSize) *fileSize = (int)out.size();
    return png;
}

//----------------------------------------------------------------------------------------------
// Generation and manipulation

// A width x height RGBA image of one colour; an empty image (null data) for a bad size.
Image GenImageColor(int width, int height, Color color) {
    Image image = {nullptr, 0, 0, 0, 0};
    // Tests the pixel count in 64 bits against the same limit as the decoder, before the
    // allocation.
    if (width <= 0 || height <= 0 || (long long)width * height > kMaxImagePixels) return image;
    Color *pixels = (Color *)malloc((size_t)width * (size_t)height * sizeof(Color));
    if (!pixels) return image;
    for (size_t i = 0; i < (size_t)width * (size_t)height; i++) pixels[i] = color;
    image = {pixels, width, height, 1, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8};
    return image;
}

// Starts as a solid col1 image and overwrites the squares of the other colour. A check size of
// zero or less returns the solid image, which also avoids dividing by zero below. The caller must
// unload the result.
Image GenImageChecked(int width, int height, int checksX, int checksY, Color col1, Color col2) {
    Image image = GenImageColor(width, height, col1);
    if (!image.data || checksX <= 0 || checksY <= 0) return image;
    Color *p = (Color *)image.data;
    // Whole-number division gives the cell of a pixel, and cells with an odd column plus row get
    // col2. With 8-pixel checks, (10, 3) is in cell (1, 0), sum 1, so col2; (10, 9) is in cell (1,
    // 1), sum 2, and stays col1.
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            if (((x / checksX) + (y / checksY)) % 2 != 0) p[(size_t)y * width + x] = col2;
    return image;
}

// A deep copy with its own buffer, including the mipmap levels that follow the base level in
// memory. The fields are filled in after the allocation succeeds, so a failed copy is all zeros.
// The caller must unload it separately from the source.
Image ImageCopy(Image image) {
    Image copy = {nullptr, 0, 0, 0, 0};
    if (!image_ok(image)) return copy;
    size_t size = image_size_all_mips(image);
    if (size == 0) return copy;
    copy.data = malloc(size);
    if (!copy.data) return copy;
    std::memcpy(copy.data, image.data, size);
    copy.width = image.width;
    copy.height = image.height;
    copy.mipmaps = image.mipmaps;
    copy.format = image.format;
    return copy;
}

// Clips the rectangle to the image, copies the rows that remain into a new buffer and swaps it in.
// The image is left untouched if the rectangle misses it or the allocation fails. Compressed
// images are skipped because their rows cannot be cut at arbitrary pixels.
void ImageCrop(Image *image, Rectangle crop) {
    if (!image || !image_ok(*image) || !is_uncompressed(image->format)) return;
    // Moving the left edge to 0 must also take the cut-off part from the width: x = -10 with width
    // 50 becomes x = 0 with width 40. Changing x alone would shift the right edge.
    if (crop.x < 0) { crop.width += crop.x; crop.x = 0; }
    if (crop.y < 0) { crop.height += crop.y; crop.y = 0; }
    if (crop.x + crop.width > image->width) crop.width = image->width - crop.x;
    if (crop.y + crop.height > image->height) crop.height = image->height - crop.y;
    int cx = (int)crop.x, cy = (int)crop.y, cw = (int)crop.width, ch = (int)crop.height;
    if (cw <= 0 || ch <= 0 || cx >= image->width || cy >= image->height) {
        TraceLog(LOG_WARNING, "IMAGE: crop rectangle lies outside the image");
        return;
    }
    int bpp = bytes_per_pixel(image->format);
    unsigned char *out = (unsigned char *)malloc((size_t)cw * ch * bpp);
    if (!out) return;
    // The new rows are cw pixels long while the source rows keep the old image width, so each row
    // needs its own copy.
    for (int y = 0; y < ch; y++)
        std::memcpy(out + (size_t)y * cw * bpp, (unsigned char *)image->data + ((size_t)(cy + y) * image->width + cx) * bpp,
                    (size_t)cw * bpp);
    // The old buffer is released only now, after the rows have been read from it. The lower mipmap
    // levels go with it, hence the count of 1.
    free(image->data);
    image->data = out;
    image->width = cw;
    image->height = ch;
    image->mipmaps = 1;
}

// Crops a copy, so the source image keeps its pixels. The caller owns the returned part.
Image ImageFromImage(Image image, Rectangle rec) {
    Image part = ImageCopy(image);
    if (part.data) {
        // Set before the crop so that the count is 1 even where ImageCrop returns early without
        // replacing the buffer.
        part.mipmaps = 1;
        ImageCrop(&part, rec);
    }
    return part;
}

// Converts the pixels in place; compressed and half-float formats are left as they are (with
// a warning). Mipmaps are dropped.
void ImageFormat(Image *image, int newFormat) {
    // Asking for the format the image already has returns at once, and in that case its mipmaps
    // are kept.
    if (!image || !image_ok(*image) || image->format == newFormat) return;
    if (!is_convertible(image->format) || !is_convertible(newFormat)) {
        TraceLog(LOG_WARNING, "IMAGE: conversion from format %i to %i not supported", image->format, newFormat);
        return;
    }
    size_t n = (size_t)image->width * image->height;
    int size = GetPixelDataSize(image->width, image->height, newFormat);
    unsigned char *out = (unsigned char *)malloc(size > 0 ? (size_t)size : 1);
    if (!out) return;
    // Each pixel passes through an 8-bit Color, so converting between two float formats also
    // reduces them to 256 levels and clamps them to 0 to 1. A separate output buffer is needed
    // because source and target pixels can differ in size.
    for (size_t i = 0; i < n; i++) write_pixel(out, newFormat, i, read_pixel((const unsigned char *)image->data, image->format, i));
    // Reached only with the new buffer filled; a failed allocation above leaves the image as it
    // was.
    free(image->data);
    image->data = out;
    image->format = newFormat;
    image->mipmaps = 1;
}

// Every pixel as a colour (free with UnloadImageColors); null for formats without colours.
Color *LoadImageColors(Image image) {
    if (!image_ok(image) || !is_convertible(image.format)) return nullptr;
    // Covers the base level only: the array has width * height entries in row order, so pixel (x,
    // y) is at y * width + x.
    size_t n = (size_t)image.width * image.height;
    Color *c = (Color *)malloc(n * sizeof(Color));
    if (!c) return nullptr;
    for (size_t i = 0; i < n; i++) c[i] = read_pixel((const unsigned char *)image.data, image.format, i);
    return c;
}

// Matches the malloc in LoadImageColors; null is accepted.
void UnloadImageColors(Color *colors) { free(colors); }

// Out-of-range coordinates, an empty image or a format without colours give (0, 0, 0, 0), which
// looks the same as a fully transparent black pixel.
Color GetImageColor(Image image, int x, int y) {
    if (!image_ok(image) || !is_convertible(image.format) || x < 0 || y < 0 || x >= image.width || y >= image.height)
        return {0, 0, 0, 0};
    return read_pixel((const unsigned char *)image.data, image.format, (size_t)y * image.width + x);
}

// Bilinear resize; formats of 8 bits per channel are resized as they are, others through RGBA.
void ImageResize(Image *image, int newWidth, int newHeight) {
    // Bad sizes and unsupported formats leave the image unchanged without a message, so a caller
    // that depends on the new size should read it back from the image.
    if (!image || !image_ok(*image) || newWidth <= 0 || newHeight <= 0 ||
        (long long)newWidth * newHeight > kMaxImagePixels || !is_convertible(image->format))
        return;
    if (newWidth == image->width && newHeight == image->height) return;
    int ch = 0;
    switch (image->format) {
    case PIXELFORMAT_UNCOMPRESSED_GRAYSCALE: ch = 1; break;
    case PIXELFORMAT_UNCOMPRESSED_GRAY_ALPHA: ch = 2; break;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8: ch = 3; break;
    case PIXELFORMAT_UNCOMPRESSED_R8G8B8A8: ch = 4; break;
    default: break;
    }
    // Remembered before the detour through RGBA, which overwrites image->format. An R5G6B5 image
    // becomes RGBA, is resized, and is turned back into R5G6B5 by the last line.
    int format = image->format;
    if (ch == 0) {
        ImageFormat(image, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
        ch = 4;
    }
    unsigned char *out = (unsigned char *)malloc((size_t)newWidth * newHeight * ch);
    if (!out) return;
    // A stride of 0 tells the library that rows are tightly packed, for input and output alike. No
    // filter is passed, so the library's default applies.
    stbir_resize_uint8((const unsigned char *)image->data, image->width, image->height, 0, out, newWidth, newHeight, 0, ch);
    free(image->data);
    image->data = out;
    image->width = newWidth;
    image->height = newHeight;
    image->mipmaps = 1;
    if (format != image->format) ImageFormat(image, format);
}

// Picks an existing pixel for each new one instead of mixing neighbours, so hard edges stay sharp
// and the pixels keep their format without any conversion. Old and new buffers are swapped after
// the loop, as in ImageCrop.
void ImageResizeNN(Image *image, int newWidth, int newHeight) {
    if (!image || !image_ok(*image) || newWidth <= 0 || newHeight <= 0 ||
        (long long)newWidth * newHeight > kMaxImagePixels || !is_convertible(image->format))
        return;
    int bpp = bytes_per_pixel(image->format);
    unsigned char *out = (unsigned char *)malloc((size_t)newWidth * newHeight * bpp);
    if (!out) return;
    for (int y = 0; y < newHeight; y++) {
        int sy = (int)((long long)y * image->height / newHeight);
        for (int x = 0; x < newWidth; x++) {
            // Scales the column in 64 bits and rounds down, so the result stays below the old
            // width. Going from 4 columns to 2 takes columns 0 and 2; going from 2 to 4 takes 0,
            // 0, 1, 1.
            int sx = (int)((long long)x * image->width / newWidth);
            std::memcpy(out + ((size_t)y * newWidth + x) * bpp, (unsigned char *)image->data + ((size_t)sy * image->width + sx) * bpp, bpp);
        }
    }
    free(image->data);
    image->data = out;
    image->width = newWidth;
    image->height = newHeight;
    image->mipmaps = 1;
}

// Swaps rows from the outside in through a one-row buffer, so no second image is needed.
void ImageFlipVertical(Image *image) {
    if (!image || !image_ok(*image) || !is_uncompressed(image->format)) return;
    size_t row = (size_t)image->width * bytes_per_pixel(image->format);
    std::vector<unsigned char> tmp(row);
    unsigned char *d = (unsigned char *)image->data;
    // Stops at half the height, since going further would swap the rows back again. With 5 rows, 0
    // swaps with 4 and 1 with 3, while the middle row stays.
    for (int y = 0; y < image->height / 2; y++) {
        unsigned char *a = d + (size_t)y * row, *b = d + (size_t)(image->height - 1 - y) * row;
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    // The smaller levels were not flipped and no longer match the base level, so they are dropped
    // from the count.
    image->mipmaps = 1;
}

void ImageFlipHorizontal(Image *image) {
    if (!image || !image_ok(*image) || !is_uncompressed(image->format)) return;
    int bpp = bytes_per_pixel(image->format);
    // Large enough for one pixel of the widest uncompressed format, R32G32B32A32 at 128 bits. A
    // wider format would need this raised.
    unsigned char tmp[16];
    unsigned char *d = (unsigned char *)image->data;
    for (int y = 0; y < image->height; y++) {
        // Swaps whole pixels, not bytes, so the channel order within a pixel is kept. For an odd
        // width the middle column stays where it is.
        for (int x = 0; x < image->width / 2; x++) {
            unsigned char *a = d + ((size_t)y * image->width + x) * bpp;
            unsigned char *b = d + ((size_t)y * image->width + (image->width - 1 - x)) * bpp;
            std::memcpy(tmp, a, bpp);
            std::memcpy(a, b, bpp);
            std::memcpy(b, tmp, bpp);
        }
    }
    image->mipmaps = 1;
}

// Overwrites the pixel, alpha included, without blending; ImageDraw is the function that blends.
// Positions outside the image are ignored.
void ImageDrawPixel(Image *dst, int posX, int posY, Color color) {
    if (!dst || !image_ok(*dst) || !is_convertible(dst->format)) return;
    if (posX < 0 || posY < 0 || posX >= dst->width || posY >= dst->height) return;
    write_pixel((unsigned char *)dst->data, dst->format, (size_t)posY * dst->width + posX, color);
}

// Fills a rectangle (clipped to the image) with the colour, replacing the pixels.
void ImageDrawRectangleRec(Image *dst, Rectangle rec, Color color) {
    if (!dst || !image_ok(*dst) || !is_convertible(dst->format)) return;
    // Clips before the loops so that write_pixel never gets an index outside the image. With x =
    // -5 and width 20, x0 is 0 and x1 is 15. The end is exclusive, and a rectangle that is empty
    // or lies outside makes x1 or y1 no greater than its start, so nothing is drawn.
    int x0 = (int)std::fmax(rec.x, 0.0f), y0 = (int)std::fmax(rec.y, 0.0f);
    int x1 = (int)std::fmin(rec.x + rec.width, (float)dst->width), y1 = (int)std::fmin(rec.y + rec.height, (float)dst->height);
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) write_pixel((unsigned char *)dst->data, dst->format, (size_t)y * dst->width + x, color);
}

void ImageDrawRectangle(Image *dst, int posX, int posY, int width, int height, Color color) {
    ImageDrawRectangleRec(dst, {(float)posX, (float)posY, (float)width, (float)height}, color);
}

void ImageClearBackground(Image *dst, Color color) {
    // Null has to be tested here because the size is read from dst before the call. The alpha of
    // the colour is stored as well, so a transparent colour really clears the image.
    if (dst) ImageDrawRectangle(dst, 0, 0, dst->width, dst->height, color);
}

// Draws srcRec of src, scaled to dstRec and tinted, over dst with alpha blending; parts
// outside either image are skipped.
void ImageDraw(Image *dst, Image src, Rectangle srcRec, Rectangle dstRec, Color tint) {
    if (!dst || !image_ok(*dst) || !image_ok(src) || !is_convertible(dst->format) || !is_convertible(src.format)) return;
    // Clips the source rectangle the same way ImageCrop does, here so that an empty remainder can
    // be caught before any copy is made.
    if (srcRec.x < 0) { srcRec.width += srcRec.x; srcRec.x = 0; }
    if (srcRec.y < 0) { srcRec.height += srcRec.y; srcRec.y = 0; }
    if (srcRec.x + srcRec.width > src.width) srcRec.width = src.width - srcRec.x;
    if (srcRec.y + srcRec.height > src.height) srcRec.height = src.height - srcRec.y;
    if (srcRec.width < 1 || srcRec.height < 1 || dstRec.width < 1 || dstRec.height < 1) return;
    // The pixels are taken into a separate buffer, so src stays unchanged by the conversion and
    // scaling below, and an image can be drawn onto itself without reading pixels that were just
    // written.
    Image part = ImageFromImage(src, srcRec);
    if (!part.data) return;
    // Brings the part to RGBA so that it can be indexed as an array of Color. Doing it before the
    // resize also spares ImageResize a conversion there and back.
    ImageFormat(&part, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
    if ((int)dstRec.width != part.width || (int)dstRec.height != part.height) ImageResize(&part, (int)dstRec.width, (int)dstRec.height);
    const Color *sp = (const Color *)part.data;
    int dx0 = (int)dstRec.x, dy0 = (int)dstRec.y;
    for (int y = 0; y < part.height; y++) {
        int dy = dy0 + y;
        // The destination is clipped pixel by pixel, so a part hanging over the left or top edge
        // still reads the matching source pixel: with dx0 = -3, the first column drawn is x = 3.
        if (dy < 0 || dy >= dst->height) continue;
        for (int x = 0; x < part.width; x++) {
            int dx = dx0 + x;
            if (dx < 0 || dx >= dst->width) continue;
            size_t di = (size_t)dy * dst->width + dx;
            Color d = read_pixel((const unsigned char *)dst->data, dst->format, di);
            write_pixel((unsigned char *)dst->data, dst->format, di, blend_over(d, sp[(size_t)y * part.width + x], tint));
        }
    }
    UnloadImage(part);
}

//----------------------------------------------------------------------------------------------
// Textures

Texture2D LoadTextureFromImage(Image image) {
    // Uploads the image with its mipmap levels and copies the description once the upload has
    // worked; id 0 means failure. The image remains the caller's to unload.
    Texture2D t = {0, 0, 0, 0, 0};
    if (!image_ok(image)) {
        TraceLog(LOG_WARNING, "IMAGE: no image data to upload");
        return t;
    }
    t.id = rlLoadTexture(image.data, image.width, image.height, image.format, image.mipmaps);
    if (t.id == 0) return t;
    t.width = image.width;
    t.height = image.height;
    t.mipmaps = image.mipmaps;
    t.format = image.format;
    return t;
}

// Loads, uploads and then frees the CPU copy, so only the GPU texture remains. Any failure shows
// as id 0.
Texture2D LoadTexture(const char *fileName) {
    Image image = LoadImage(fileName);
    Texture2D t = {0, 0, 0, 0, 0};
    if (image.data) {
        t = LoadTextureFromImage(image);
        UnloadImage(image);
    }
    return t;
}

// A framebuffer with an RGBA colour texture and a depth renderbuffer; id 0 when it cannot be
// made complete.
RenderTexture2D LoadRenderTexture(int width, int height) {
    RenderTexture2D target = {};
    if (width <= 0 || height <= 0) return target;
    target.id = rlLoadFramebuffer();
    if (target.id == 0) return target;
    // Null pixels reserve the storage without filling it, so the content is undefined until
    // something is drawn or cleared.
    target.texture.id = rlLoadTexture(nullptr, width, height, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8, 1);
    target.texture.width = width;
    target.texture.height = height;
    target.texture.format = PIXELFORMAT_UNCOMPRESSED_R8G8B8A8;
    target.texture.mipmaps = 1;
    target.depth.id = rlLoadTextureDepth(width, height, true);
    target.depth.width = width;
    target.depth.height = height;
    target.depth.format = 19;  // DEPTH_COMPONENT_24BIT
    target.depth.mipmaps = 1;
    rlFramebufferAttach(target.id, target.texture.id, RL_ATTACHMENT_COLOR_CHANNEL0, RL_ATTACHMENT_TEXTURE2D, 0);
    rlFramebufferAttach(target.id, target.depth.id, RL_ATTACHMENT_DEPTH, RL_ATTACHMENT_RENDERBUFFER, 0);
    // Completeness can be judged only after both attachments are in place. On failure the pieces
    // are released here, because the caller receives a zeroed target and has no ids left to free.
    if (!rlFramebufferComplete(target.id)) {
        rlUnloadTexture(target.texture.id);
        rlUnloadFramebuffer(target.id);
        return RenderTexture2D{};
    }
    return target;
}

// Checks the fields of the struct only; it does not ask the GPU whether the texture still exists.
bool IsTextureValid(Texture2D t) { return t.id > 0 && t.width > 0 && t.height > 0 && t.format > 0 && t.mipmaps > 0; }
void UnloadTexture(Texture2D texture) { rlUnloadTexture(texture.id); }

bool IsRenderTextureValid(RenderTexture2D target) { return target.id > 0 && target.depth.id > 0 && target.texture.id > 0; }

// Frees the colour texture and the framebuffer (which frees its depth attachment).
void UnloadRenderTexture(RenderTexture2D target) {
    if (target.id == 0) return;
    if (target.texture.id > 0) rlUnloadTexture(target.texture.id);
    rlUnloadFramebuffer(target.id);
}

// Replaces the whole base level, so pixels must hold width * height pixels in the texture's own
// format.
void UpdateTexture(Texture2D texture, const void *pixels) {
    rlUpdateTexture(texture.id, 0, 0, texture.width, texture.height, texture.format, pixels);
}

void GenTextureMipmaps(Texture2D *texture) {
    if (!texture || texture->id == 0) return;
    // Takes the struct by pointer so that the new level count is written back to the caller.
    // SetTextureFilter chooses its modes from that count, so call this first and pass the updated
    // struct.
    rlGenTextureMipmaps(texture->id, texture->width, texture->height, texture->format, &texture->mipmaps);
}

void SetTextureFilter(Texture2D texture, int filter) {
    // OpenGL treats a texture as incomplete when its minifying filter uses mipmaps that do not
    // exist, so the mipmapped modes are chosen only with more than one level. Magnifying never
    // uses mipmaps, so that filter is the same either way.
    bool mips = texture.mipmaps > 1;
    switch (filter) {
    case TEXTURE_FILTER_POINT:
        rlTextureParameters(texture.id, RL_TEXTURE_MIN_FILTER, mips ? RL_TEXTURE_FILTER_MIP_NEAREST : RL_TEXTURE_FILTER_NEAREST);
        rlTextureParameters(texture.id, RL_TEXTURE_MAG_FILTER, RL_TEXTURE_FILTER_NEAREST);
        break;
    case TEXTURE_FILTER_BILINEAR:
        rlTextureParameters(texture.id, RL_TEXTURE_MIN_FILTER, mips ? RL_TEXTURE_FILTER_LINEAR_MIP_NEAREST : RL_TEXTURE_FILTER_LINEAR);
        rlTextureParameters(texture.id, RL_TEXTURE_MAG_FILTER, RL_TEXTURE_FILTER_LINEAR);
        break;
    case TEXTURE_FILTER_TRILINEAR:
    case TEXTURE_FILTER_ANISOTROPIC_4X:
    case TEXTURE_FILTER_ANISOTROPIC_8X:
    case TEXTURE_FILTER_ANISOTROPIC_16X:
        if (!mips) TraceLog(LOG_WARNING, "TEXTURE: [ID %u] no mipmaps for trilinear filtering, using bilinear", texture.id);
        rlTextureParameters(texture.id, RL_TEXTURE_MIN_FILTER, mips ? RL_TEXTURE_FILTER_MIP_LINEAR : RL_TEXTURE_FILTER_LINEAR);
        rlTextureParameters(texture.id, RL_TEXTURE_MAG_FILTER, RL_TEXTURE_FILTER_LINEAR);
        // Anisotropic filtering comes on top of the trilinear setup above, with a level of 4, 8 or
        // 16 taken from the constant.
        if (filter != TEXTURE_FILTER_TRILINEAR) {
            int level = filter == TEXTURE_FILTER_ANISOTROPIC_4X ? 4 : filter == TEXTURE_FILTER_ANISOTROPIC_8X ? 8 : 16;
            rlTextureParameters(texture.id, 0x84FE /* GL_TEXTURE_MAX_ANISOTROPY */, level);
        }
        break;
    default: break;
    }
}

void SetTextureWrap(Texture2D texture, int wrap) {
    static const int modes[4] = {RL_TEXTURE_WRAP_REPEAT, RL_TEXTURE_WRAP_CLAMP, RL_TEXTURE_WRAP_MIRROR_REPEAT, RL_TEXTURE_WRAP_MIRROR_CLAMP};
    // Guards the table lookup; any other value leaves the wrap mode unchanged. The order of the
    // table has to match the values of the wrap constants.
    if (wrap < 0 || wrap > 3) return;
    rlTextureParameters(texture.id, RL_TEXTURE_WRAP_S, modes[wrap]);
    rlTextureParameters(texture.id, RL_TEXTURE_WRAP_T, modes[wrap]);
}

void DrawTexture(Texture2D texture, int posX, int posY, Color tint) {
    DrawTextureEx(texture, {(float)posX, (float)posY}, 0, 1, tint);
}
void DrawTextureV(Texture2D texture, Vector2 position, Color tint) { DrawTextureEx(texture, position, 0, 1, tint); }

// Scales the whole texture about its top-left corner and also rotates around that corner, since
// the origin passed on is (0, 0). Rotation is in degrees.
void DrawTextureEx(Texture2D texture, Vector2 position, float rotation, float scale, Color tint) {
    Rectangle source = {0, 0, (float)texture.width, (float)texture.height};
    Rectangle dest = {position.x, position.y, texture.width * scale, texture.height * scale};
    DrawTexturePro(texture, source, dest, {0, 0}, rotation, tint);
}

void DrawTextureRec(Texture2D texture, Rectangle source, Vector2 position, Color tint) {
    // The sign of a source size means mirroring, not size, so the destination takes the absolute
    // value while the signed source is passed on for DrawTexturePro to act on.
    Rectangle dest = {position.x, position.y, std::fabs(source.width), std::fabs(source.height)};
    DrawTexturePro(texture, source, dest, {0, 0}, 0, tint);
}

// Draws the source part of the texture into dest, rotated by rotation degrees around origin
// (relative to dest's corner). A negative source width mirrors the picture left-right, a
// negative source height upside down (render textures are stored upside down).
void DrawTexturePro(Texture2D texture, Rectangle source, Rectangle dest, Vector2 origin, float rotation, Color tint) {
    if (texture.id == 0 || texture.width <= 0 || texture.height <= 0) return;
    float width = (float)texture.width, height = (float)texture.height;
    bool flipX = false;
    if (source.width < 0) { flipX = true; source.width = -source.width; }
    // The height stays negative while y moves to the far edge, so v runs backwards. For a texture
    // 100 high, y = 0 with height -100 becomes y = 100, giving v0 = 1 and v1 = (100 - 100) / 100 =
    // 0.
    if (source.height < 0) source.y -= source.height;
    if (dest.width < 0) dest.width = -dest.width;
    if (dest.height < 0) dest.height = -dest.height;
    Vector2 tl, tr, bl, br;
    // Without rotation the corners need no sine or cosine and stay exactly axis-aligned.
    if (rotation == 0.0f) {
        float x = dest.x - origin.x, y = dest.y - origin.y;
        tl = {x, y};
        tr = {x + dest.width, y};
        bl = {x, y + dest.height};
        br = {x + dest.width, y + dest.height};
    } else {
        float s = std::sin(rotation * DEG2RAD), c = std::cos(rotation * DEG2RAD);
        // Corners are rotated as offsets from the pivot, which is placed at dest.x, dest.y.
        // Because y points down, positive angles turn clockwise. For dest (100, 50, 20, 10),
        // origin 0 and 90 degrees: tl is (100, 50), tr is (100, 70), bl is (90, 50) and br is (90,
        // 70).
        float x = dest.x, y = dest.y, dx = -origin.x, dy = -origin.y;
        tl = {x + dx * c - dy * s, y + dx * s + dy * c};
        tr = {x + (dx + dest.width) * c - dy * s, y + (dx + dest.width) * s + dy * c};
        bl = {x + dx * c - (dy + dest.height) * s, y + dx * s + (dy + dest.height) * c};
        br = {x + (dx + dest.width) * c - (dy + dest.height) * s, y + (dx + dest.width) * s + (dy + dest.height) * c};
    }
    float u0 = source.x / width, u1 = (source.x + source.width) / width;
    float v0 = source.y / height, v1 = (source.y + source.height) / height;
    // Width was made positive above, so mirroring is done by exchanging the two edges: a
    // full-width source of negative width ends with u0 = 1 and u1 = 0.
    if (flipX) std::swap(u0, u1);
    rlSetTexture(texture.id);
    rlBegin(RL_QUADS);
    rlColor4ub(tint.r, tint.g, tint.b, tint.a);
    rlNormal3f(0, 0, 1);
    // The corners go top left, bottom left, bottom right, top right. Each texture coordinate must
    // come before its vertex, because rlVertex2f records the vertex with the values current at
    // that moment.
    rlTexCoord2f(u0, v0); rlVertex2f(tl.x, tl.y);
    rlTexCoord2f(u0, v1); rlVertex2f(bl.x, bl.y);
    rlTexCoord2f(u1, v1); rlVertex2f(br.x, br.y);
    rlTexCoord2f(u1, v0); rlVertex2f(tr.x, tr.y);
    rlEnd();
    rlSetTexture(0);
}

// The file type follows the extension, as ExportImage decides it. A success message is logged only
// if the file was written, and the pixels are freed in both cases.
void TakeScreenshot(const char *fileName) {
    Image image = LoadImageFromScreen();
    if (!image.data) return;
    if (ExportImage(image, fileName)) TraceLog(LOG_INFO, "SYSTEM: [%s] screenshot taken", fileName);
    UnloadImage(image);
}

//----------------------------------------------------------------------------------------------
// Colours

Color Fade(Color color, float alpha) { return ColorAlpha(color, alpha); }
// Replaces the alpha instead of scaling the old one, after limiting the factor to 0 to 1. The
// result is truncated, so 0.5 gives 127.
Color ColorAlpha(Color color, float alpha) {
    if (alpha < 0) alpha = 0;
    if (alpha > 1) alpha = 1;
    color.a = (unsigned char)(255.0f * alpha);
    return color;
}
// Packs as 0xRRGGBBAA, the layout GetColor unpacks: (255, 0, 0, 255) becomes 0xFF0000FF. The
// channels are widened to unsigned first because shifting a large red value by 24 would overflow
// int. A red of 128 or more makes the returned int negative.
int ColorToInt(Color c) {
    return (int)(((unsigned)c.r << 24) | ((unsigned)c.g << 16) | ((unsigned)c.b << 8) | (unsigned)c.a);
}
Vector4 ColorNormalize(Color c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}; }
// Expects components from 0 to 1, as ColorNormalize produces, and does not clamp them. Fractions
// are cut off, so 0.5 becomes 127.
Color ColorFromNormalized(Vector4 n) {
    return {(unsigned char)(n.x * 255.0f), (unsigned char)(n.y * 255.0f), (unsigned char)(n.z * 255.0f), (unsigned char)(n.w * 255.0f)};
}
// Each cast keeps the low 8 bits, so no masking is needed: 0x11223380 gives r 0x11, g 0x22, b 0x33
// and a 0x80. The alpha byte must be included, as a plain 0xRRGGBB value would be read shifted by
// one channel.
Color GetColor(unsigned int hex) {
    return {(unsigned char)(hex >> 24), (unsigned char)(hex >> 16), (unsigned char)(hex >> 8), (unsigned char)hex};
}
