// test_path.cpp - The path finder on small worlds of plain records: floors, ledges, jumps, gaps,
// corners, the statuses for points without a floor, and the caller's room for points.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "body.h"
#include "console.h"
#include "contacts.h"
#include "sim.h"
#include "simscene.h"

namespace {

struct World {
  Scene sc;
  explicit World(const std::string &text) {
    std::string err;
    EXPECT_TRUE(scene_load(&sc, text.c_str(), &err)) << err;
  }
  ~World() { scene_free(&sc); }
};

struct Result {
  int status;
  std::vector<PathPoint> pts;
};

Result find(const float s[3], const float g[3], PathParams pp = {2, 5, 1, 0}, int room = 2048) {
  std::vector<PathPoint> out(room > 0 ? room : 1);
  int n = -1;
  int st = path_compute(s, g, &pp, out.data(), room, &n);
  out.resize(n > 0 ? n : 0);
  return {st, out};
}

int jumps(const Result &r) {
  int n = 0;
  for (const PathPoint &p : r.pts) n += p.jump;
  return n;
}

// A flat ground whose top is at y = 0, 400 studs square around the origin.
const char *GROUND = "part ground pos=0,-0.5,0 size=400,1,400 anchored\n";

} // namespace

// Starting at x = 0 the grid's corner is at x = -48 and cells are 2 studs wide (the region is
// under 400 studs across), so cell centres lie on odd X: a platform from x = 10 puts its first
// floor cell at x = 11, and with an agent radius of 2 its obstacle reaches the ground cell at
// x = 9 (centre within 10 - 2). The nearest walkable ground cell is x = 7, so the only way up is
// a two-cell move over the blocked cell at 9, which is a jump when the rise exceeds 1.1.
TEST(PathFinder, LedgesTable) {
  struct Case {
    const char *what;
    float top;    // platform top
    int can_jump;
    bool up;      // from the ground onto the platform, else down from it
    int status;
    int jumps;
  } cases[] = {
      {"2-stud ledge without jumping", 2, 0, true, PATH_NO_PATH, 0},
      {"2-stud ledge stepped down without jumping", 2, 0, false, PATH_OK, 0},
      {"4-stud ledge with jumping", 4, 1, true, PATH_OK, 1},
      {"6-stud ledge is too high to jump", 6, 1, true, PATH_NO_PATH, 0},
      {"6-stud ledge is dropped from", 6, 0, false, PATH_OK, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The platform stands on the ground from x = 10 to 40, its top at c.top.
    std::string text = std::string(GROUND) + "part plat pos=25," + std::to_string(c.top / 2) +
                       ",0 size=30," + std::to_string(c.top) + ",60 anchored\n";
    World w(text);
    float ground[3] = {0, 0, 0}, plat[3] = {20, c.top, 0};
    Result r = c.up ? find(ground, plat, {2, 5, c.can_jump, 0}) : find(plat, ground, {2, 5, c.can_jump, 0});
    EXPECT_EQ(r.status, c.status);
    if (c.status != PATH_OK) {
      EXPECT_TRUE(r.pts.empty());
      continue;
    }
    EXPECT_EQ(jumps(r), c.jumps);
    ASSERT_GE(r.pts.size(), 2u);
    // The first point is the requested start and the last the requested goal, each at the
    // height of its floor.
    const float *s = c.up ? ground : plat, *g = c.up ? plat : ground;
    EXPECT_FLOAT_EQ(r.pts.front().x, s[0]);
    EXPECT_FLOAT_EQ(r.pts.front().y, s[1]);
    EXPECT_FLOAT_EQ(r.pts.back().x, g[0]);
    EXPECT_FLOAT_EQ(r.pts.back().y, g[1]);
    EXPECT_FLOAT_EQ(r.pts.back().z, g[2]);
    // The jump lands on the platform's first cell, centred on x = 11, at its top.
    for (const PathPoint &p : r.pts)
      if (p.jump) {
        EXPECT_FLOAT_EQ(p.x, 11);
        EXPECT_FLOAT_EQ(p.y, c.top);
      }
  }
}

// Two platforms 60 studs deep along Z, the first from x = -30 to 10, the second from 12 on: the
// cell centred on x = 11 between them holds no floor, so only a two-cell move crosses it, and
// such a move must change floors by more than 1.1. Radius 0 keeps the obstacles to the boxes.
TEST(PathFinder, GapsTable) {
  struct Case {
    const char *what;
    float far_top; // top of the platform across the gap
    int can_jump;
    int status;
  } cases[] = {
      {"same height cannot be crossed", 0, 1, PATH_NO_PATH},
      {"2 higher is jumped", 2, 1, PATH_OK},
      {"2 higher without jumping", 2, 0, PATH_NO_PATH},
      {"2 lower is dropped to", -2, 0, PATH_OK},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "part a pos=-10,-0.5,0 size=40,1,60 anchored\npart b pos=26," +
                       std::to_string(c.far_top - 0.5f) + ",0 size=28,1,60 anchored\n";
    World w(text);
    float s[3] = {0, 0, 0}, g[3] = {20, c.far_top, 0};
    Result r = find(s, g, {0, 5, c.can_jump, 0});
    EXPECT_EQ(r.status, c.status);
    if (c.status == PATH_OK) {
      EXPECT_EQ(jumps(r), c.far_top > 0 ? 1 : 0);
      EXPECT_FLOAT_EQ(r.pts.back().y, c.far_top);
    }
  }
}

// Single-cell pads with radius 0: a diagonal step needs both cells beside it to be standable.
// From x, z = 1 the grid's corner is at -47, so cells are [1, 3], [3, 5] with centres 2 and 4.
// Pads one stud wide on the centres (2, 2) and (4, 4) touch only at a corner of their cells; a
// pad on (4, 2) beside them opens the way round.
TEST(PathFinder, NoCornerCutting) {
  for (int side : {0, 1}) {
    SCOPED_TRACE(side ? "with a pad beside the corner" : "corner only");
    std::string text = "part p1 pos=2,-0.5,2 size=1,1,1 anchored\npart p2 pos=4,-0.5,4 size=1,1,1 anchored\n";
    if (side) text += "part p3 pos=4,-0.5,2 size=1,1,1 anchored\n";
    World w(text);
    float s[3] = {1, 0, 1}, g[3] = {3, 0, 3};
    Result r = find(s, g, {0, 5, 1, 0});
    EXPECT_EQ(r.status, side ? PATH_OK : PATH_NO_PATH);
  }
}

TEST(PathFinder, WallsAndKerbs) {
  // A wall across the whole region between start and goal; a kerb 1 high is stepped over, a wall
  // 1.2 high is not (obstacles block a floor when they rise more than 1.1 above it).
  struct Case {
    float height;
    int status;
  } cases[] = {{1.0f, PATH_OK}, {1.2f, PATH_NO_PATH}, {10, PATH_NO_PATH}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.height);
    std::string text = std::string(GROUND) + "part wall pos=20," + std::to_string(c.height / 2) + ",0 size=2," +
                       std::to_string(c.height) + ",400 anchored\n";
    World w(text);
    float s[3] = {0, 0, 0}, g[3] = {40, 0, 0};
    EXPECT_EQ(find(s, g, {2, 5, 0, 0}).status, c.status);
  }
  // The same high wall inside a character model (a Model with a Humanoid) neither blocks nor
  // carries a route.
  World w(std::string(GROUND) +
          "new Model npc\nnew Humanoid h parent=npc\npart wall parent=npc pos=20,5,0 size=2,10,400 anchored\n");
  float s[3] = {0, 0, 0}, g[3] = {40, 0, 0}, top[3] = {20, 10, 0};
  EXPECT_EQ(find(s, g, {2, 5, 0, 0}).status, PATH_OK);
  EXPECT_EQ(find(top, g, {2, 5, 0, 0}).status, PATH_NO_START);
}

TEST(PathFinder, StartAndGoalWithoutFloor) {
  World w(GROUND);
  const float nan = std::nanf(""), inf = INFINITY;
  struct Case {
    const char *what;
    float s[3], g[3];
    PathParams pp;
    int status;
  } cases[] = {
      // Every floor within two cells is at 0: more than 3.5 below a point is too far.
      {"goal 3.6 above the ground", {0, 0, 0}, {10, 3.6f, 0}, {2, 5, 1, 0}, PATH_NO_GOAL},
      {"start 3.6 above the ground", {0, 3.6f, 0}, {10, 0, 0}, {2, 5, 1, 0}, PATH_NO_START},
      {"points 3.5 above the ground stand on it", {0, 3.5f, 0}, {10, 3.5f, 0}, {2, 5, 1, 0}, PATH_OK},
      {"goal below the ground", {0, 0, 0}, {10, -4, 0}, {2, 5, 1, 0}, PATH_NO_GOAL},
      {"start not a number", {nan, 0, 0}, {10, 0, 0}, {2, 5, 1, 0}, PATH_NO_START},
      {"goal infinite", {0, 0, 0}, {10, 0, inf}, {2, 5, 1, 0}, PATH_NO_GOAL},
      {"radius not a number", {0, 0, 0}, {10, 0, 0}, {nan, 5, 1, 0}, PATH_NO_START},
      {"height infinite", {0, 0, 0}, {10, 0, 0}, {2, inf, 1, 0}, PATH_NO_START},
      // Cells of 1.5e36 studs: no cell centre lies over the ground, so the start has no floor.
      {"huge but finite points", {0, 0, 0}, {3e38f, 0, 0}, {2, 5, 1, 0}, PATH_NO_START},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Result r = find(c.s, c.g, c.pp);
    EXPECT_EQ(r.status, c.status);
    if (c.status != PATH_OK) {
      EXPECT_TRUE(r.pts.empty());
    }
  }
}

TEST(PathFinder, SameCellGivesTheTwoRequestedPoints) {
  World w(GROUND);
  // Both points lie in the cell from x, z = 0 to 2 (corner at 0.5 - 48 = -47.5, 2-stud cells).
  float s[3] = {0.5f, 1, 0.5f}, g[3] = {0.6f, 2, 0.7f};
  Result r = find(s, g);
  ASSERT_EQ(r.status, PATH_OK);
  ASSERT_EQ(r.pts.size(), 2u);
  EXPECT_FLOAT_EQ(r.pts[0].x, 0.5f);
  EXPECT_FLOAT_EQ(r.pts[0].y, 0);
  EXPECT_FLOAT_EQ(r.pts[0].z, 0.5f);
  EXPECT_FLOAT_EQ(r.pts[1].x, 0.6f);
  EXPECT_FLOAT_EQ(r.pts[1].y, 0);
  EXPECT_FLOAT_EQ(r.pts[1].z, 0.7f);
}

// A straight 20-stud walk on open ground straightens to its two ends; spacing adds points at
// every ceil(20 / spacing)-th of the way, and the caller's room cuts the list.
TEST(PathFinder, SpacingAndRoom) {
  World w(GROUND);
  float s[3] = {0, 0, 0}, g[3] = {20, 0, 0};
  struct Case {
    float spacing;
    int room;
    std::vector<float> xs;
  } cases[] = {
      {0, 2048, {0, 20}},
      {0.5f, 2048, {0, 20}},
      {4, 2048, {0, 4, 8, 12, 16, 20}},
      {6, 2048, {0, 5, 10, 15, 20}}, // ceil(20 / 6) = 4 parts
      {4, 3, {0, 4, 8}},
      {4, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "spacing " << c.spacing << " room " << c.room);
    Result r = find(s, g, {2, 5, 1, c.spacing}, c.room);
    EXPECT_EQ(r.status, PATH_OK);
    ASSERT_EQ(r.pts.size(), c.xs.size());
    for (size_t i = 0; i < c.xs.size(); i++) {
      EXPECT_NEAR(r.pts[i].x, c.xs[i], 1e-4);
      EXPECT_FLOAT_EQ(r.pts[i].y, 0);
      EXPECT_FLOAT_EQ(r.pts[i].z, 0);
      EXPECT_EQ(r.pts[i].jump, 0);
    }
  }
}

// Far goals coarsen the cells (at most 200 per side) rather than fail: 1,000 studs plus 96 of
// margin over 200 cells gives cells of 5.48 studs.
TEST(PathFinder, FarGoalOnCoarseGrid) {
  World w("part ground pos=500,-0.5,0 size=1200,1,200 anchored\npart wall pos=500,5,-40 size=4,10,120 anchored\n");
  float s[3] = {0, 0, 0}, g[3] = {1000, 0, 0};
  Result r = find(s, g, {2, 5, 0, 0});
  ASSERT_EQ(r.status, PATH_OK);
  EXPECT_FLOAT_EQ(r.pts.back().x, 1000);
  // The wall spans z from -100 to 20, so the route passes it on the +Z side.
  bool round = false;
  for (const PathPoint &p : r.pts) round = round || p.z > 20;
  EXPECT_TRUE(round);
}

// Storage that cannot be had answers "no path" with one console error, and the next call with
// memory works again. Each growth the finder makes (grid, cell lists, obstacles, nodes, heap)
// is failed in turn from empty storage.
TEST(PathFinder, OutOfMemoryIsNoPathWithAConsoleError) {
  World w(GROUND);
  float s[3] = {0, 0, 0}, g[3] = {20, 0, 0};
  for (int nth = 1; nth <= 12; nth++) {
    SCOPED_TRACE(nth);
    path_release();
    static std::vector<std::string> errors;
    errors.clear();
    g_err_hook = [](const char *text) { errors.emplace_back(text); };
    sim_fail_growth(nth);
    Result r = find(s, g);
    sim_fail_growth(0);
    g_err_hook = nullptr;
    if (r.status == PATH_OK) continue; // fewer growths than nth this time
    EXPECT_EQ(r.status, PATH_NO_PATH);
    EXPECT_TRUE(r.pts.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Path finding ran out of memory.");
    EXPECT_EQ(find(s, g).status, PATH_OK);
  }
}

// The fast search (flat arrays, its own heap code, a shortcut over open ground) against the
// plainly written one on cluttered worlds: platforms at many heights, bridges over other floors
// (cells with several floors), walls, pits and gaps, with and without jumping, including goals
// that cannot be reached. Every status and every point must come out the same, bit for bit:
// a different pop order among equal costs would change the route.
TEST(PathFinder, FastSearchMatchesThePlainOneBitForBit) {
  uint32_t seed = 777;
  auto rnd = [&seed](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * (float)(seed >> 8) / 16777216.0f;
  };
  auto num = [](float v) { return std::to_string(v); };
  int differences = 0, routes = 0, failures = 0;
  for (int world = 0; world < 6; world++) {
    std::string text = "part ground pos=0,-0.5,0 size=300,1,300 anchored\n";
    for (int i = 0; i < 60; i++) {
      float x = rnd(-120, 120), z = rnd(-120, 120), w = rnd(2, 30), d = rnd(2, 30);
      int kind = i % 4;
      float top = kind == 0 ? rnd(0.5f, 6) : kind == 1 ? rnd(8, 14) : kind == 2 ? rnd(-0.5f, 1.5f) : rnd(2, 30);
      float thick = kind == 1 ? 1 : top + 0.5f; // kind 1: a bridge deck with room below it
      text += "part p" + std::to_string(i) + " pos=" + num(x) + "," + num(top - thick / 2) + "," + num(z) +
              " size=" + num(w) + "," + num(thick) + "," + num(d) + " anchored\n";
    }
    World w(text);
    for (int q = 0; q < 12; q++) {
      // Mostly from ground to ground; every fourth query starts or ends at any height.
      float s[3] = {rnd(-140, 140), q % 4 == 3 ? rnd(0, 12) : 0.0f, rnd(-140, 140)};
      float g[3] = {rnd(-140, 140), q % 4 == 1 ? rnd(0, 12) : 0.0f, rnd(-140, 140)};
      PathParams pp = {rnd(0.5f, 3), rnd(2, 6), q % 3 != 0, q % 2 ? 4.0f : 0.0f};
      g_sim.reference = 1;
      Result plain = find(s, g, pp);
      g_sim.reference = 0;
      Result fast = find(s, g, pp);
      routes += plain.status == PATH_OK;
      failures += plain.status == PATH_NO_PATH;
      bool same = plain.status == fast.status && plain.pts.size() == fast.pts.size() &&
                  (plain.pts.empty() || !std::memcmp(plain.pts.data(), fast.pts.data(), plain.pts.size() * sizeof(PathPoint)));
      if (!same) differences++;
      EXPECT_TRUE(same) << "world " << world << " query " << q << ": status " << plain.status << " / " << fast.status
                        << ", points " << plain.pts.size() << " / " << fast.pts.size();
    }
  }
  EXPECT_EQ(differences, 0);
  // The worlds must exercise both outcomes of the search.
  EXPECT_GT(routes, 10);
  EXPECT_GT(failures, 0);
}
