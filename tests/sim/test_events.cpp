// test_events.cpp - What a physics step returns: the touches, deaths, humanoid events and fallen
// parts it saw, recorded with no script state at all, and a record that starts empty each step.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "frame.h"
#include "instance.h"
#include "props.h"
#include "sim.h"
#include "simscene.h"
#include "sleep.h"

namespace {

constexpr float DT = 1.0f / 60;

// A ground whose top is at y = 0, an NPC at rest on it (its root's box reaches 3 below the
// centre), a loose part already below the world's floor and an anchored one beside it.
const char *WORLD = "part ground pos=0,-0.5,0 size=400,1,400 anchored\n"
                    "new Model npc\nnew Humanoid hum parent=npc\n"
                    "part HumanoidRootPart parent=npc pos=0,3,0 size=2,2,1\n"
                    "part lost pos=50,-600,0 size=1,1,1\n"
                    "part pinned pos=60,-600,0 size=1,1,1 anchored\n";

struct EventsTest : ::testing::Test {
  Scene sc;
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(scene_load(&sc, WORLD, &err)) << err;
    Instance *hum = scene_find(&sc, "hum");
    hum->health = hum->max_health = 100;
    hum->walk_speed = 16;
  }
  void TearDown() override { scene_free(&sc); }
  Instance *operator[](const char *name) { return scene_find(&sc, name); }
  const SimEvents *step() { return physics_step(DT, EngineInput{}); }
};

TEST_F(EventsTest, AStepReturnsItsTouchesFallenPartsAndDeaths) {
  // Scene records start with every signal slot 0, so each counts as having Touched and Died.
  const SimEvents *ev = step();
  // The NPC's box reaches the ground: the touch begins in the first step, ground touched by root.
  ASSERT_EQ(ev->ntouches, 1);
  EXPECT_EQ(ev->touches[0].part, (*this)["ground"]);
  EXPECT_EQ(ev->touches[0].other, (*this)["HumanoidRootPart"]);
  // Below y = -500 only the loose part counts as fallen; the anchored one stays.
  ASSERT_EQ(ev->nfallen, 1);
  EXPECT_EQ(ev->fallen[0], (*this)["lost"]);
  EXPECT_EQ(ev->ndied, 0);
  EXPECT_EQ(ev->nevents, 0); // the first state a humanoid takes is not a change
  EXPECT_EQ(ev->seat_request, 0);

  // A touch fires once when it begins; the record of the next step starts empty.
  (*this)["lost"]->position[1] = 0;
  (*this)["lost"]->anchored = 1;
  ev = step();
  EXPECT_EQ(ev->ntouches, 0);
  EXPECT_EQ(ev->nfallen, 0);

  // Out of health: Died, and the state changes from Running (8) to Dead (15).
  Instance *hum = (*this)["hum"];
  hum->health = 0;
  ev = step();
  ASSERT_EQ(ev->ndied, 1);
  EXPECT_EQ(ev->died[0], hum);
  ASSERT_EQ(ev->nevents, 1);
  EXPECT_EQ(ev->events[0].humanoid, hum);
  EXPECT_EQ(ev->events[0].kind, SIM_EV_STATE_CHANGED);
  EXPECT_EQ(ev->events[0].from, 8);
  EXPECT_EQ(ev->events[0].to, 15);
}

TEST_F(EventsTest, WhatNobodyHearsOrWhatDoesNotFitIsDropped) {
  Instance *ground = (*this)["ground"], *hum = (*this)["hum"];
  ground->sig_touched = -2; // no Touched signal: its touch is not recorded
  const SimEvents *ev = step();
  EXPECT_EQ(ev->ntouches, 0);

  // Each list keeps its first entries up to its room, in order.
  SimEvents rec{};
  for (int i = 0; i < SIM_MAX_TOUCH + 3; i++) sim_ev_touch(&rec, hum, ground);
  for (int i = 0; i < SIM_MAX_DIED + 3; i++) sim_ev_died(&rec, hum);
  for (int i = 0; i < SIM_MAX_EVENTS + 3; i++) sim_ev_event(&rec, hum, SIM_EV_RUNNING, i);
  hum->watch_changed = 1;
  for (int i = 0; i < SIM_MAX_CHANGED + 3; i++) sim_ev_changed(&rec, hum, "Sit");
  EXPECT_EQ(rec.ntouches, SIM_MAX_TOUCH);
  EXPECT_EQ(rec.ndied, SIM_MAX_DIED);
  EXPECT_EQ(rec.nevents, SIM_MAX_EVENTS);
  EXPECT_EQ(rec.events[SIM_MAX_EVENTS - 1].value, SIM_MAX_EVENTS - 1);
  EXPECT_EQ(rec.nchanges, SIM_MAX_CHANGED);

  // A Changed notice of an instance no script watches, and a death nobody listens to.
  SimEvents quiet{};
  hum->watch_changed = 0;
  sim_ev_changed(&quiet, hum, "Sit");
  hum->sig_died = -2;
  sim_ev_died(&quiet, hum);
  EXPECT_EQ(quiet.nchanges, 0);
  EXPECT_EQ(quiet.ndied, 0);
  // The last seat request of a step wins.
  sim_ev_seat(&quiet, ground);
  sim_ev_seat(&quiet, nullptr);
  EXPECT_EQ(quiet.seat_request, 1);
  EXPECT_EQ(quiet.seat_wanted, nullptr);
}

// A loose part at rest below the world's floor is reported in every step, also once its
// assembly sleeps and the step no longer reads its record; one moved there from outside while
// asleep is reported in the next step.
TEST(Events, APartAtRestBelowTheFloorIsReportedWhileItSleeps) {
  Scene sc;
  std::string err;
  ASSERT_TRUE(scene_load(&sc,
                         "part floor pos=0,-600.5,0 size=20,1,20 anchored\n"
                         "part crate pos=0,-599,0 size=2,2,2\n"
                         "part plate pos=40,0,0 size=8,1,8 anchored\n"
                         "part box pos=40,1.5,0 size=2,2,2\n",
                         &err))
      << err;
  Instance *crate = scene_find(&sc, "crate"), *box = scene_find(&sc, "box");
  bool slept = false;
  for (int f = 1; f <= 10; f++) {
    const SimEvents *ev = physics_step(DT, EngineInput{});
    ASSERT_EQ(ev->nfallen, 1) << "frame " << f;
    EXPECT_EQ(ev->fallen[0], crate);
    slept = slept || (sleep_part_rests(crate->frame_index) && sleep_part_rests(box->frame_index));
  }
  ASSERT_TRUE(slept) << "the crates never slept: the case does not reach the resting path";
  box->position[1] = -700;
  inst_phys_changed(box);
  const SimEvents *ev = physics_step(DT, EngineInput{});
  ASSERT_EQ(ev->nfallen, 2);
  EXPECT_EQ(ev->fallen[0], crate);
  EXPECT_EQ(ev->fallen[1], box);
  scene_free(&sc);
}

} // namespace
