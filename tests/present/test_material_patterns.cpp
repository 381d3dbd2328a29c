// test_material_patterns.cpp - The material textures' pixels on the CPU: the hash, the grey
// conversion, the noise's period, the joints, gaps and ridges of the patterned recipes, and a few
// pixels worked out by hand from the formulas.
#include "textures.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// H(v) worked by hand: w = (v XOR (v >> 13)) x 1274126177 mod 2^32, H = (w XOR (w >> 16)) AND 65535.
//   v = 1390744194: v >> 13 = 169768, v ^ .. = 1390904746, w = 3637001066, w >> 16 = 55496 -> 58274
//   v = 3438888971: v >> 13 = 419786, v ^ .. = 3439275969, w = 2869622561, w >> 16 = 43786 -> 23595
//   v = 3041533487: v >> 13 = 371280, v ^ .. = 3041899647, w = 1423787295, w >> 16 = 21725 -> 4546
//   v = 2036415366: v >> 13 = 248585, v ^ .. = 2036527247, w = 3448043311, w >> 16 = 52612 -> 15019
//   v = 1031297245: v >> 13 = 125890, v ^ .. = 1031385887, w = 2525765567, w >> 16 = 38540 -> 35123
//   v = 0: w = 0 -> 0
TEST(MaterialHash, MatchesWorkedValues) {
    struct Case { uint32_t v, h; };
    const Case cases[] = {
        {1390744194u, 58274}, {3438888971u, 23595}, {3041533487u, 4546},
        {2036415366u, 15019}, {1031297245u, 35123}, {0u, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(material_hash(c.v), c.h) << c.v;
}

// Grey levels outside 0..1 are clamped before the conversion; inside, 255 g is truncated.
TEST(MaterialGrey, ClampsThenTruncates) {
    struct Case { float g; int b; };
    const Case cases[] = {
        {-0.5f, 0}, {-0.001f, 0}, {0.0f, 0}, {0.5f, 127}, {0.999f, 254},
        {1.0f, 255}, {1.036f, 255}, {3.0f, 255},
    };
    for (const Case &c : cases) EXPECT_EQ(material_grey(c.g), c.b) << c.g;
}

// The noise repeats every 128 pixels in x and in y, exactly, for every period the recipes use
// (2, 3, 4, 8, 16, 32) and every octave count 1..5: the lattice wraps with the period at each
// octave. Whole pixel coordinates make (P x) / 128 exact, so the equality is exact.
TEST(MaterialFbm, RepeatsEvery128PixelsInXAndY) {
    const int periods[] = {2, 3, 4, 8, 16, 32};
    const float rows[] = {0, 1, 37, 64, 127};
    for (int P : periods) {
        for (int n = 1; n <= 5; n++) {
            int seed = 3 * P + n;
            for (int x = 0; x < 128; x++) {
                for (float y : rows) {
                    float v = fbm((float)x, y, P, n, seed);
                    ASSERT_GE(v, 0.0f);
                    ASSERT_LE(v, 1.0f);
                    ASSERT_EQ(fbm((float)x + 128.0f, y, P, n, seed), v) << "x " << x << " y " << y << " P " << P << " n " << n;
                    ASSERT_EQ(fbm(y, (float)x + 128.0f, P, n, seed), fbm(y, (float)x, P, n, seed))
                        << "y " << x << " x " << y << " P " << P << " n " << n;
                }
            }
            // Negative coordinates wrap onto the same lattice.
            EXPECT_EQ(fbm(-5.0f, -90.0f, P, n, seed), fbm(123.0f, 38.0f, P, n, seed)) << "P " << P << " n " << n;
        }
    }
}

// The set of columns, the set of rows, and whether a pixel belongs to the pattern's lines.
std::set<int> every(int from, int to, int step, std::set<int> s = {}) {
    for (int i = from; i <= to; i += step) s.insert(i);
    return s;
}

// Pavement (13): 2-pixel joints every 64 pixels, byte 158, in columns 0, 1, 64, 65 and rows 0, 1,
// 64, 65. Slabs are 0.82 + 0.12 fbm >= 0.82 (byte >= 209), so no other pixel is 158.
TEST(MaterialRecipes, PavementJoints) {
    const std::set<int> joints = {0, 1, 64, 65};
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            bool joint = joints.count(x) || joints.count(y);
            ASSERT_EQ(material_pixel(13, x, y) == 158, joint) << x << "," << y;
        }
}

// Brick (5): mortar (249) in rows 0, 1, 16, 17, 32, 33, ...; joints in rows 2..15 (and every 32
// rows on) at columns 0, 1, 32, 33, 64, 65, 96, 97, in rows 18..31 at 16, 17, 48, 49, 80, 81,
// 112, 113. Bricks are at most 0.78 + 0.08 + 0.08 = 0.94 (byte 239), never 249.
// WoodPlanks (4): gaps (153) in rows 0, 1, 32, 33, 64, 65, 96, 97; plank ends in rows 2..31 (and
// 64 rows on) at columns 0, 1, 96, 97, in rows 34..63 at 48, 49. Planks are at least
// 0.82 - 0.08 = 0.74 (byte 188), never 153.
TEST(MaterialRecipes, BrickMortarAndPlankGaps) {
    struct Case {
        const char *name;
        int recipe;
        int line;                  // the byte of mortar or gaps
        std::set<int> lineRows;    // rows that are wholly mortar or gap
        int period;                // the pattern of joints repeats every `period` rows
        std::set<int> evenCols;    // joint columns in the first half of the period
        std::set<int> oddCols;     // joint columns in the second half
    };
    const Case cases[] = {
        {"brick", 5, 249, every(1, 127, 16, every(0, 127, 16)), 32,
         {0, 1, 32, 33, 64, 65, 96, 97}, {16, 17, 48, 49, 80, 81, 112, 113}},
        {"planks", 4, 153, {0, 1, 32, 33, 64, 65, 96, 97}, 64, {0, 1, 96, 97}, {48, 49}},
    };
    for (const Case &c : cases) {
        for (int y = 0; y < 128; y++) {
            const std::set<int> &cols = (y % c.period) < c.period / 2 ? c.evenCols : c.oddCols;
            for (int x = 0; x < 128; x++) {
                bool line = c.lineRows.count(y) || cols.count(x);
                ASSERT_EQ(material_pixel(c.recipe, x, y) == c.line, line) << c.name << " " << x << "," << y;
            }
        }
    }
}

// DiamondPlate (7): ridge pixels are 255; the plate between them is at most 0.85 (byte 216).
// Ridge one: -2 <= ax - ay <= 2 with 5 <= ax <= 13; ridge two: 42 <= ax + ay <= 46 with
// 19 <= ax <= 27, where (ax, ay) is the pixel within its 32 x 32 tile.
TEST(MaterialRecipes, DiamondPlateRidges) {
    struct Case { int x, y; bool ridge; };
    const Case cases[] = {
        {9, 9, true},   {23, 21, true},  {4, 4, false},   {5, 5, true},    {13, 13, true},
        {14, 14, false}, {11, 9, true},  {12, 9, false},  {19, 27, true},  {27, 19, true},
        {28, 18, false}, {20, 21, false}, {41, 41, true}, {87, 117, true}, {36, 36, false},
    };
    for (const Case &c : cases) {
        unsigned char b = material_pixel(7, c.x, c.y);
        if (c.ridge)
            EXPECT_EQ(b, 255) << c.x << "," << c.y;
        else
            EXPECT_LE(b, 216) << c.x << "," << c.y;
    }
}

// Pixels worked out by hand at points where every octave's fractional parts are 0, so each
// octave's value is one corner's hash. Octave i of seed s uses k = (s + i) x 2246822519 mod 2^32
// and the corner (X, Y) hashes k + 374761393 X + 668265263 Y; h = H / 65535. The H values are
// worked above MaterialHash, or here.
//
// Fabric (8) at (0, 0): (0 >> 2) + (0 >> 2) is even, so s = (0 AND 3) / 3 = 0 and sin(0) = 0.
//   p(0, 0) - 1054756067 = 2445500261 - 1054756067 = 1390744194, H = 58274, h = 0.889204.
//   g = 0.82 + 0.04 x 0.889204 = 0.855568 -> 255 g = 218.17 -> 218.
// DiamondPlate (7) at (0, 0), not a ridge: fbm(0, 0, 8, 2, 13), corner (0, 0) at both octaves.
//   k0 = 13 x 2246822519 mod 2^32 = 3438888971, H = 23595, h = 0.360037
//   k1 = 14 x 2246822519 mod 2^32 = 1390744194, H = 58274, h = 0.889204
//   fbm = (0.5 x 0.360037 + 0.25 x 0.889204) / 0.75 = 0.536426
//   g = 0.8 + 0.05 x 0.536426 = 0.826821 -> 210.84 -> 210.
// Brick (5) at (8, 8): not mortar (8 AND 14 = 8), v = 8 + (8 AND 16) = 8, not a joint (8 AND 30 = 8).
//   brick hash: 374761393 x (8 >> 5) + 668265263 x (8 >> 4) - 1253433809 = 3041533487 (mod 2^32),
//   H = 4546, h = 0.069368.
//   fbm(8, 8, 16, 2, 10): octave 0, P = 16: fx = fy = 16 x 8 / 128 = 1, corner (1, 1),
//   k0 = 10 x 2246822519 mod 2^32 = 993388710, + 374761393 + 668265263 = 2036415366, H = 15019,
//   h = 0.229175; octave 1, P = 32: fx = fy = 2, corner (2, 2), k1 = 11 x 2246822519 mod 2^32 =
//   3240211229, + 2 x 374761393 + 2 x 668265263 = 1031297245 (mod 2^32), H = 35123, h = 0.535943.
//   fbm = (0.5 x 0.229175 + 0.25 x 0.535943) / 0.75 = 0.331431
//   g = 0.78 + 0.08 x 0.069368 + 0.08 x 0.331431 = 0.812064 -> 207.08 -> 207.
// Stone (0 and 1) at (32, 32): fbm(32, 32, 4, 4, 1); octave i has P = 4 x 2^i, corner (2^i, 2^i):
//   i = 0: k = 2246822519, + (374761393 + 668265263) = 3289849175 (mod 2^32), H = 47729
//     (v >> 13 = 401592, v ^ .. = 3289464303, w = 1392437391, w >> 16 = 21246)
//   i = 1: k = 198677742, + 2 x (374761393 + 668265263) = 2284731054 (mod 2^32), H = 40072
//     (v >> 13 = 278897, v ^ .. = 2284485599, w = 3975639167, w >> 16 = 60663)
//   i = 2: k = 2445500261, + 4 x (374761393 + 668265263) = 2322639589, H = 7669
//     (v >> 13 = 283525, v ^ .. = 2322921824, w = 9772384, w >> 16 = 149)
//   i = 3: k = 397355484, + 8 x (374761393 + 668265263) = 151634140 (mod 2^32), H = 49843
//     (v >> 13 = 18510, v ^ .. = 151619730, w = 2950786386, w >> 16 = 45025)
//   fbm = (0.5 x 47729 + 0.25 x 40072 + 0.125 x 7669 + 0.0625 x 49843) / 65535 / 0.9375 = 0.617788
//   g = 0.8 + 0.2 x 0.617788 = 0.923558 -> 235.51 -> 235.
TEST(MaterialRecipes, PixelsWorkedByHand) {
    struct Case { int recipe, x, y, b; };
    const Case cases[] = {
        {8, 0, 0, 218}, {7, 0, 0, 210}, {5, 8, 8, 207}, {0, 32, 32, 235}, {1, 32, 32, 235},
    };
    for (const Case &c : cases) EXPECT_EQ(material_pixel(c.recipe, c.x, c.y), c.b) << "recipe " << c.recipe;
}

// More pixels by hand, at the origin, where every octave's corner is (0, 0) so each octave's
// value is h(k) with k = (seed + i) x 2246822519 mod 2^32. H worked as above:
//   k =  397355484 (seed  4): v >> 13 =  48505, v ^ .. =  397382821, w = 1294912901, w >> 16 = 19758 -> 32939
//   k = 2644178003 (seed  5): v >> 13 = 322775, v ^ .. = 2644383876, w = 2858763780, w >> 16 = 43621 -> 60513
//   k =  596033226 (seed  6): v >> 13 =  72757, v ^ .. =  596091647, w = 3685753759, w >> 16 = 56240 -> 63535
//   k = 2842855745 (seed  7): v >> 13 = 347028, v ^ .. = 2843198165, w = 1776819637, w >> 16 = 27112 -> 29789
//   k = 1192066452 (seed 12): v >> 13 = 145515, v ^ .. = 1192183295, w =   55699103, w >> 16 =   849 -> 58830
//   k = 3637566713 (seed 15): v >> 13 = 444038, v ^ .. = 3637910143, w = 1243867935, w >> 16 = 18979 -> 41276
//   k = 1589421936 (seed 16): v >> 13 = 194021, v ^ .. = 1589531285, w = 2158810485, w >> 16 = 32940 -> 21977
//   k = 3836244455 (seed 17): v >> 13 = 468291, v ^ .. = 3836695716, w = 1181019684, w >> 16 = 18020 -> 43072
//   k = 1788099678 (seed 18): v >> 13 = 218273, v ^ .. = 1788307711, w = 4205062559, w >> 16 = 64164 -> 54075
//   k = 4034922197 (seed 19): v >> 13 = 492544, v ^ .. = 4035412693, w = 3743407541, w >> 16 = 57119 -> 682
//   k = 1986777420 (seed 20): v >> 13 = 242526, v ^ .. = 1986552338, w = 1265129170, w >> 16 = 19304 -> 7610
//   k = 4233599939 (seed 21): v >> 13 = 516796, v ^ .. = 4233132415, w =  729999903, w >> 16 = 11138 -> 49565
// fbm of n octaves = sum of 0.5^(i+1) H_i / 65535 over the weights' sum (0.75, 0.875, 0.9375, 0.96875).
//   Sand (2): p(0, 0) = 2445500261, H = 34684; fbm(8, 2, 4) = (0.5 x 32939 + 0.25 x 60513) / 65535 / 0.75
//     = 0.642868; g = 0.84 + 0.096 x 34684 / 65535 + 0.1 x 0.642868 = 0.955094 -> 243.55 -> 243.
//   Wood (3): f = fbm(2, 3, 5) = (0.5 x 60513 + 0.25 x 63535 + 0.125 x 29789) / 65535 / 0.875 = 0.869570;
//     sin((0 + 6 f) x 2 pi) = 0.979123; fbm(16, 2, 6) = (0.5 x 63535 + 0.25 x 29789) / 65535 / 0.75
//     = 0.797838; g = 0.8 + 0.0979123 + 0.08 x 0.797838 = 0.961739 -> 245.24 -> 245.
//   Metal (9): fbm(32, 2, 15) = (0.5 x 41276 + 0.25 x 21977) / 65535 / 0.75 = 0.531670;
//     g = 0.86 + 0.1 x 0.531670 = 0.913167 -> 232.86 -> 232.
//   Basalt (10): f = fbm(4, 4, 16) = (0.5 x 21977 + 0.25 x 43072 + 0.125 x 54075 + 0.0625 x 682)
//     / 65535 / 0.9375 = 0.464826, |f - 0.5| = 0.035 >= 0.02, no vein; g = 0.74 + 0.2 f = 0.832965
//     -> 212.41 -> 212.
//   Marble (11): f = fbm(3, 5, 17) = (0.5 x 43072 + 0.25 x 54075 + 0.125 x 682 + 0.0625 x 7610
//     + 0.03125 x 49565) / 65535 / 0.96875 = 0.585388; s = |sin(2.5 f x 2 pi)| = 0.227518;
//     g = 0.86 + 0.14 x s^0.25 - 0.1 x (1 - s^0.08) = 0.945520 -> 241.11 -> 241.
//   Grass (12): fbm(8, 3, 18) = (0.5 x 54075 + 0.25 x 682 + 0.125 x 7610) / 65535 / 0.875 = 0.491066;
//     p(0, 0) + 1589421936 = 4034922197, H = 682; g = 0.78 + 0.12 x 0.491066 + 0.1 x 682 / 65535
//     = 0.839969 -> 214.19 -> 214.
//   Cells (6) at (0, 0): cx = cy = 0; the nine cells gx, gy in -1..1 wrap onto the 6 x 6 grid (-1 -> 5).
//     Nearest: cell (0, -1), wrapped (0, 5), q = 3341326315, H(q - 1054756067) = 14336,
//     H(q + 1986777420) = 50918, point ((0.15 + 0.7 x 14336 / 65535) c, (-1 + 0.15 + 0.7 x 50918 / 65535) c)
//     = (6.4667, -6.5307), d1 = 9.1905 / c = 0.43081. Second: cell (-1, 0), wrapped (5, 0),
//     q = 1873806965, H = 31988 and 7697, point (-10.8443, 4.9539), d2 = 0.55885. (The other seven
//     are farther: 0.57234 and more.) d2 - d1 = 0.128 >= 0.08, no crack. fbm(16, 2, 12) =
//     (0.5 x 58830 + 0.25 x 23595) / 65535 / 0.75 = 0.718471;
//     g = 0.78 + 0.14 x (1 - 0.43081) + 0.06 x 0.718471 = 0.902794 -> 230.21 -> 230.
//   Cells (6) at (64, 64): cx = cy = 3; nearest cell (2, 3) at d1 = 0.43436 (point (57.5283, 70.6319)),
//     second cell (3, 3) at d2 = 0.49492 (point (72.6091, 70.1122)); d2 - d1 = 0.061 < 0.08: a crack, 140.
TEST(MaterialRecipes, MorePixelsWorkedByHand) {
    struct Case { int recipe, x, y, b; };
    const Case cases[] = {
        {2, 0, 0, 243}, {3, 0, 0, 245}, {9, 0, 0, 232}, {10, 0, 0, 212},
        {11, 0, 0, 241}, {12, 0, 0, 214}, {6, 0, 0, 230}, {6, 64, 64, 140},
    };
    for (const Case &c : cases) EXPECT_EQ(material_pixel(c.recipe, c.x, c.y), c.b) << "recipe " << c.recipe << " at " << c.x << "," << c.y;
}

// The CPU image holds every pixel of the recipe as opaque grey, row by row.
TEST(MaterialImage, HoldsEveryPixelAsOpaqueGrey) {
    for (int recipe = 0; recipe < MATERIAL_RECIPES; recipe++) {
        Image im = material_image(recipe);
        ASSERT_NE(im.data, nullptr);
        ASSERT_EQ(im.width, 128);
        ASSERT_EQ(im.height, 128);
        ASSERT_EQ(im.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
        const unsigned char *p = (const unsigned char *)im.data;
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++) {
                const unsigned char *px = p + 4 * (y * 128 + x);
                unsigned char b = material_pixel(recipe, x, y);
                ASSERT_TRUE(px[0] == b && px[1] == b && px[2] == b && px[3] == 255)
                    << "recipe " << recipe << " at " << x << "," << y;
            }
        UnloadImage(im);
    }
    Image none = material_image(MATERIAL_RECIPES);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(material_texture(MATERIAL_RECIPES), nullptr);
    EXPECT_EQ(material_texture(-1), nullptr);
}

}  // namespace
