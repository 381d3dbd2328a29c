// test_ring.cpp - DrawRing on the capture backend: the band's primitive and vertex count, its
// radii and sweep, swapped arguments put in order, and what draws nothing.
#include "gfx_test.h"
#include "raylib.h"
#include "rlgl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(Ring, DrawsItsBandBetweenTheRadiiOverTheSweep) {
    gfx_set_backend(GFX_BACKEND_CAPTURE);
    InitWindow(200, 100, "ring");
    ASSERT_TRUE(IsWindowReady());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char *what;
        float inner, outer, start, end;
        int segments;
        int mode;      // the primitive, or -1 for nothing drawn
        int vertices;
        float rmin, rmax; // radii every vertex lies within
    } rows[] = {
        {"a quarter band", 10, 20, 0, 90, 8, RL_QUADS, 32, 10, 20},
        {"radii swapped", 20, 10, 0, 90, 8, RL_QUADS, 32, 10, 20},
        {"angles swapped", 10, 20, 90, 0, 8, RL_QUADS, 32, 10, 20},
        {"no inner radius: a filled sector", 0, 20, 0, 90, 8, RL_TRIANGLES, 24, 0, 20},
        {"an empty sweep", 10, 20, 45, 45, 8, -1, 0, 0, 0},
        {"a radius that is not a number", nan, 20, 0, 90, 8, -1, 0, 0, 0},
    };
    const Vector2 c = {100, 50};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        gfx_capture_begin(true);
        DrawRing(c, r.inner, r.outer, r.start, r.end, r.segments, ORANGE);
        rlDrawRenderBatchActive();
        gfx_capture_end();
        const auto &draws = gfx_capture().draws;
        if (r.mode < 0) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].mode, r.mode);
        EXPECT_EQ(draws[0].vertexCount, r.vertices);
        for (const Vector3 &p : draws[0].positions) {
            const float dx = p.x - c.x, dy = p.y - c.y, d = std::sqrt(dx * dx + dy * dy);
            EXPECT_GE(d, r.rmin - 1e-3f);
            EXPECT_LE(d, r.rmax + 1e-3f);
            // 0 to 90 degrees on screen: right of and below the centre (y grows downwards).
            EXPECT_GE(dx, -1e-3f);
            EXPECT_GE(dy, -1e-3f);
        }
    }
    CloseWindow();
}

} // namespace
