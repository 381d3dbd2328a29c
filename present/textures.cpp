// textures.cpp - Procedural material textures: the hash, the fractal noise, the 14 recipes and their upload with mipmaps.
#include "textures.h"

#include <cmath>

Texture2D matTex[MATERIAL_RECIPES];

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;

// The hash as a value in 0..1.
float hash01(uint32_t v) { return (float)material_hash(v) / 65535.0f; }

// The per-pixel key: a recipe's random value at a pixel is hash01(pixel_key(x, y) + its constant).
uint32_t pixel_key(int x, int y) { return 2445500261u + 374761393u * (uint32_t)x + 668265263u * (uint32_t)y; }

// The key of a lattice point or tile (a plank, a brick, a cell) at integer coordinates (a, b).
uint32_t cell_key(int a, int b) { return 374761393u * (uint32_t)a + 668265263u * (uint32_t)b; }

// Integer remainder brought into 0..n-1, so that negative lattice coordinates wrap too.
int wrap(int v, int n) { return ((v % n) + n) % n; }

// WoodPlanks: rows of planks 32 pixels high and 96 long, every other row shifted half a plank;
// 2-pixel gaps between rows and at plank ends, each plank with its own brightness.
unsigned char planks_pixel(int x, int y) {
    int row = y >> 5;
    int u = (row & 1) ? x + 48 : x;
    int plank = u / 96, m = u % 96;
    if (m <= 1 || (y & 30) == 0) return 153;
    float f = fbm((float)x, (float)y, 2, 2, row + 7);
    return material_grey(0.82f + 0.08f * std::sin(((float)y * 0.03125f * 3.0f + 4.0f * f) * kTwoPi) +
                         0.06f * hash01(cell_key(row, plank) + 794710968u));
}

// Brick: 32 x 16 bricks in courses shifted by 16 pixels, with 2-pixel mortar.
unsigned char brick_pixel(int x, int y) {
    if ((y & 14) == 0) return 249;
    int v = x + (y & 16);
    if ((v & 30) == 0) return 249;
    return material_grey(0.78f + 0.08f * hash01(cell_key(v >> 5, y >> 4) - 1253433809u) +
                         0.08f * fbm((float)x, (float)y, 16, 2, 10));
}

// Cells: a 6 x 6 grid with one jittered point per cell; a pixel belongs to the nearest point,
// and pixels almost as near to a second point form the dark cracks between cells. The grid
// wraps, so the cells tile across the texture's edges.
unsigned char cells_pixel(int x, int y) {
    const float c = 21.333334f;  // 128 / 6
    float X = (float)x, Y = (float)y;
    int cx = (int)(X / c), cy = (int)(Y / c);
    float d1 = 9.0f, d2 = 9.0f;
    for (int gy = cy - 1; gy <= cy + 1; gy++) {
        for (int gx = cx - 1; gx <= cx + 1; gx++) {
            uint32_t q = cell_key(wrap(gx, 6), wrap(gy, 6));
            float px = ((float)gx + 0.15f + 0.7f * hash01(q - 1054756067u)) * c;
            float py = ((float)gy + 0.15f + 0.7f * hash01(q + 1986777420u)) * c;
            float dx = px - X, dy = py - Y;
            float d = std::sqrt(dx * dx + dy * dy) / c;
            if (d < d1) {
                d2 = d1;
                d1 = d;
            } else {
                d2 = std::fmin(d, d2);
            }
        }
    }
    if (d2 - d1 < 0.08f) return 140;
    return material_grey(0.78f + 0.14f * (1.0f - d1) + 0.06f * fbm(X, Y, 16, 2, 12));
}

// DiamondPlate: per 32 x 32 tile, one ridge along the diagonal and one across it, at full white.
unsigned char diamond_pixel(int x, int y) {
    int ax = x & 31, ay = y & 31;
    bool ridge1 = ax - ay >= -2 && ax - ay <= 2 && ax >= 5 && ax <= 13;
    bool ridge2 = ax + ay >= 42 && ax + ay <= 46 && ax >= 19 && ax <= 27;
    if (ridge1 || ridge2) return 255;
    return material_grey(0.8f + 0.05f * fbm((float)x, (float)y, 8, 2, 13));
}

// Fabric: 4 x 4 blocks alternating between threads along x and along y, each thread a soft ridge.
unsigned char fabric_pixel(int x, int y) {
    float s = (((x >> 2) + (y >> 2)) & 1) ? (float)(x & 3) / 3.0f : (float)(y & 3) / 3.0f;
    return material_grey(0.82f + 0.12f * std::sin(s * kPi) + 0.04f * hash01(pixel_key(x, y) - 1054756067u));
}

// Marble: bands across x bent by the noise; the bands' dark cores are the veins.
unsigned char marble_pixel(int x, int y) {
    float X = (float)x;
    float f = fbm(X, (float)y, 3, 5, 17);
    float s = std::fabs(std::sin((X / 128.0f + 2.5f * f) * kTwoPi));
    // The powers are taken in double precision: near s = 0 they are steep, and the float
    // versions would round the veins' edges differently.
    float p25 = (float)std::pow((double)s, 0.25), p08 = (float)std::pow((double)s, 0.08);
    return material_grey(0.86f + 0.14f * p25 - 0.1f * (1.0f - p08));
}

}  // namespace

uint32_t material_hash(uint32_t v) {
    uint32_t w = (v ^ (v >> 13)) * 1274126177u;
    return (w ^ (w >> 16)) & 65535u;
}

unsigned char material_grey(float g) {
    g = g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
    return (unsigned char)(g * 255.0f);
}

float fbm(float x, float y, int period, int octaves, int seed) {
    float a = 0.5f, sum = 0.0f, weight = 0.0f;
    uint32_t k = (uint32_t)seed * 2246822519u;
    int P = period;
    for (int i = 0; i < octaves; i++) {
        weight += a;
        // (P x) / 128 as (P x) x 1/128: exact for whole pixel coordinates, which keeps the
        // noise exactly periodic there.
        float fx = ((float)P * x) * 0.0078125f, fy = ((float)P * y) * 0.0078125f;
        float flx = std::floor(fx), fly = std::floor(fy);
        int ix = (int)flx, iy = (int)fly;
        float tx = fx - flx, ty = fy - fly;
        float sx = tx * tx * (3.0f - 2.0f * tx), sy = ty * ty * (3.0f - 2.0f * ty);
        int X0 = wrap(ix, P), X1 = wrap(ix + 1, P), Y0 = wrap(iy, P), Y1 = wrap(iy + 1, P);
        float v00 = hash01(k + cell_key(X0, Y0)), v10 = hash01(k + cell_key(X1, Y0));
        float v01 = hash01(k + cell_key(X0, Y1)), v11 = hash01(k + cell_key(X1, Y1));
        float A = v00 + (v10 - v00) * sx;
        float B = v01 + (v11 - v01) * sx;
        sum += (A + (B - A) * sy) * a;
        a *= 0.5f;
        P *= 2;
        k -= 2048144777u;  // the next octave's seed: (seed + i + 1) x 2246822519, wrapping
    }
    return sum / weight;
}

unsigned char material_pixel(int recipe, int x, int y) {
    float X = (float)x, Y = (float)y;
    switch (recipe) {
    case 0:
    case 1:  // stone, earth and concrete: soft mottling
        return material_grey(0.8f + 0.2f * fbm(X, Y, 4, 4, 1));
    case 2:  // sand, snow, salt: grain on a soft base
        return material_grey(0.84f + 0.16f * 0.6f * hash01(pixel_key(x, y)) + 0.1f * fbm(X, Y, 8, 2, 4));
    case 3: {  // wood: rings across y bent by the noise, and fine grain
        float f = fbm(X, Y, 2, 3, 5);
        return material_grey(0.8f + 0.1f * std::sin((Y / 128.0f * 8.0f + 6.0f * f) * kTwoPi) +
                             0.08f * fbm(X, 0.2f * Y, 16, 2, 6));
    }
    case 4: return planks_pixel(x, y);
    case 5: return brick_pixel(x, y);
    case 6: return cells_pixel(x, y);
    case 7: return diamond_pixel(x, y);
    case 8: return fabric_pixel(x, y);
    case 9:  // metal: streaks along x
        return material_grey(0.86f + 0.1f * fbm(0.05f * X, Y, 32, 2, 15));
    case 10: {  // basalt, slate, ice: mottling with thin dark veins where the noise crosses one half
        float f = fbm(X, Y, 4, 4, 16);
        float g = 0.74f + 0.2f * f;
        if (std::fabs(f - 0.5f) < 0.02f) g -= 0.1f;
        return material_grey(g);
    }
    case 11: return marble_pixel(x, y);
    case 12:  // grass: mottling and speckle
        return material_grey(0.78f + 0.12f * fbm(X, Y, 8, 3, 18) + 0.1f * hash01(pixel_key(x, y) + 1589421936u));
    case 13:  // pavement: 64-pixel slabs with 2-pixel joints
        if ((x & 62) == 0 || (y & 62) == 0) return 158;
        return material_grey(0.82f + 0.12f * fbm(X, Y, 8, 3, 20));
    default: return 255;
    }
}

Image material_image(int recipe) {
    if (recipe < 0 || recipe >= MATERIAL_RECIPES) return Image{nullptr, 0, 0, 0, 0};
    Image image = GenImageColor(MATERIAL_TEX_SIZE, MATERIAL_TEX_SIZE, WHITE);
    if (!image.data) return image;
    for (int y = 0; y < MATERIAL_TEX_SIZE; y++) {
        for (int x = 0; x < MATERIAL_TEX_SIZE; x++) {
            unsigned char b = material_pixel(recipe, x, y);
            ImageDrawPixel(&image, x, y, Color{b, b, b, 255});
        }
    }
    return image;
}

Texture2D *material_texture(int recipe) {
    if (recipe < 0 || recipe >= MATERIAL_RECIPES) return nullptr;
    Texture2D *entry = &matTex[recipe];
    if (entry->id != 0) return entry;
    Image image = material_image(recipe);
    Texture2D t = LoadTextureFromImage(image);  // id 0 when the image is empty or the upload fails
    UnloadImage(image);
    if (t.id == 0) return entry;
    GenTextureMipmaps(&t);
    SetTextureFilter(t, TEXTURE_FILTER_TRILINEAR);
    SetTextureWrap(t, TEXTURE_WRAP_REPEAT);
    *entry = t;
    return entry;
}
