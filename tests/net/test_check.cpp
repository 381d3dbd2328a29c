// test_check.cpp - The host's character-state checks, with the default rules and no world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "console.h"
#include "mptest.h"

namespace {

// Sends a state at multiplayer clock `at` and reports the MoveBack, if any.
std::string state_at(MpPeer *p, double at, float x, float y, float z, int alive = 1) {
  g_mp.clock = at;
  uint8_t s[30];
  const float pos[3] = {x, y, z}, vel[3] = {0, 0, 0};
  mp_state_payload(s, 0, pos, 0, vel, alive ? 3 : 1);
  mp_handle(p, 'S', s, 30);
  for (auto &m : mp_test_take(p))
    if (m.first == 'T') return m.second.substr(12);
  return "";
}

MpPeer *fresh() {
  mp_check_reset_rules();
  MpPeer *p = mp_test_host_with_player("alice");
  p->mv.back_cd = p->mv.con_cd = 0;
  return p;
}

// Default rules: speed limit = max(16, 1.2 x 0) x 1.5 + 6 = 30 studs a second, the budget
// capped at 30 + 10 = 40.
TEST(MpCheck, HorizontalBudget) {
  MpPeer *p = fresh();
  EXPECT_EQ(state_at(p, 0.0, 0, 3, 0), "");   // baseline, grace until 1.0
  EXPECT_EQ(state_at(p, 1.0, 40, 3, 0), "");  // budget 30 + 1 x 30 capped at 40: exactly spent
  EXPECT_EQ(state_at(p, 1.5, 55, 3, 0), "");  // 0.5 s refills 15, moved 15
  EXPECT_EQ(state_at(p, 1.6, 58.5f, 3, 0), "moving too fast"); // 0.1 s refills 3, moved 3.5
  // The player is sent back to the last good position.
  g_mp.clock = 10; // cooldowns are stepped by mp_step; reset by hand here
  p->mv.back_cd = 0;
  EXPECT_EQ(state_at(p, 10, 1000, 3, 0), "moving too fast");
  EXPECT_FLOAT_EQ(p->mv.good[0], 55);
}

// Jump limit with gravity 196.2 and jump power 50: 2500 / 392.4 x 1.4 + 3 = 11.919...; from a
// baseline at y = 3 the ground height is 0, so the ceiling is 14.919.
TEST(MpCheck, FlyingAboveTheJumpHeight) {
  struct Case {
    const char *what;
    float y;
    double dt;
    int steps;
    const char *want;
  } cases[] = {
      {"below the ceiling for 2 s", 14.5f, 0.25, 8, ""},
      {"7 above the ceiling for 1.25 s", 22, 0.25, 5, "flying"},
      {"8.08 above the ceiling at once", 23, 0.25, 1, "flying"},
  };
  for (const Case &k : cases) {
    MpPeer *p = fresh();
    state_at(p, 0, 0, 3, 0);
    state_at(p, 1.0, 0, 3, 0);
    std::string got;
    double t = 1.0;
    for (int i = 0; i < k.steps && got.empty(); i++) {
      t += k.dt;
      got = state_at(p, t, 0, k.y, 0);
    }
    EXPECT_EQ(got, k.want) << k.what;
  }
}

TEST(MpCheck, ImpossibleCoordinatesAndCooldowns) {
  MpPeer *p = fresh();
  state_at(p, 0, 0, 3, 0);
  int before = con_count();
  EXPECT_EQ(state_at(p, 2.0, 0, 1e7f, 0), "that wasn't a real place");
  EXPECT_EQ(state_at(p, 2.1, 0, NAN, 0), ""); // a second violation within 0.4 s sends nothing
  int lines = 0;
  for (int i = before; i < con_count(); i++)
    if (strstr(con_line(i, nullptr, nullptr), "alice was moved back (that wasn't a real place)")) lines++;
  EXPECT_EQ(lines, 1);
}

TEST(MpCheck, RespawnAfterASecondDeadStartsAnywhere) {
  MpPeer *p = fresh();
  state_at(p, 0, 0, 3, 0);
  state_at(p, 2.0, 0, 3, 0);
  EXPECT_EQ(state_at(p, 2.5, 0, 3, 0, 0), ""); // dead: relayed without checks
  EXPECT_EQ(state_at(p, 3.6, 0, 3, 0, 0), "");
  EXPECT_EQ(state_at(p, 3.7, 500, 3, 500), ""); // alive again after 1.2 s dead
  EXPECT_FLOAT_EQ(p->mv.good[0], 500);
}

} // namespace
