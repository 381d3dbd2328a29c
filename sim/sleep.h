// sleep.h - Free assemblies at rest: the step passes over an assembly whose last step gave back
// bit for bit the state it started from, while nothing that could change that reaches it.
//
// A step is a function of the state it reads. A free assembly sleeps after a step in which
//   - its members' poses, its velocities and its members' velocities came out exactly as they
//     went in (and the previous pose held the pose),
//   - every part it met in the contact pass was an anchored part alone that no pass placed, no
//     other free assembly pushed it, no constraint or hinge acts on it, no pass placed or held
//     any of its members, and it was not woken during that step.
// Stepped again from the same state among the same parts, it would do exactly the same, so the
// step passes over it (no gravity, integration, contacts or write-back) until something could
// reach it. Its reach box is the union of every box its members took in that step and every box
// its contact queries asked with: the whole of what another assembly could have met of it.
//
// It wakes, before anything of the step could see a difference:
//   - at the step's start, when the grouping of the parts is not the last step's (a part or joint
//     added, removed or changed), the terrain changed, the game is 2D or the reference scan
//     runs, or one of its members' compact copy or box differs from the last step's (a property
//     write, a move or a velocity given from outside, an explosion, the character's vehicle
//     code), or a pass placed or held one of its members;
//   - when a constraint reaches it (sleep_wake from the constraint passes);
//   - in the contact pass, when any box of a part that is not asleep and not an anchored part
//     alone that nothing changed (its box after integration, after each push, or a query's box)
//     meets its reach box.
// A woken assembly is given at once the moves of the phases it missed (gravity, integration),
// which are the same numbers it would have had, so the rest of the step cannot tell.
#pragma once

#include <cstdint>

#include "simstate.h"

enum { SLEEP_AWAKE = 0, SLEEP_ASLEEP = 1, SLEEP_MIXED = 2 };
// How far the step has come: what a woken assembly must be given.
// Outside a step (SLEEP_PH_NONE) nothing counts as asleep: the passes may be run on their own.
enum { SLEEP_PH_NONE = 0, SLEEP_PH_START, SLEEP_PH_GRAVITY, SLEEP_PH_MOVED, SLEEP_PH_CONTACTS, SLEEP_PH_WRITE };

// After the passes that place or hold parts, before gravity: wakes what must wake (see above).
void sleep_begin(float dt);
// The step has come to phase (SLEEP_PH_*).
void sleep_phase(int32_t phase);
// After the contact pass, before the write-back: sends the assemblies at a fixed point to sleep
// (their write-back is passed over too).
void sleep_end();
// After the write-back: the step is over.
inline void sleep_finish() { g_sim.sleep.phase = SLEEP_PH_NONE; }

inline bool sleep_asleep(int32_t bi) {
  const SimSleep &s = g_sim.sleep;
  return s.nasleep > 0 && s.phase != SLEEP_PH_NONE && s.state[static_cast<size_t>(bi)] == SLEEP_ASLEEP;
}
inline bool sleep_part_asleep(int32_t i) {
  const SimSleep &s = g_sim.sleep;
  return s.nasleep > 0 && s.phase != SLEEP_PH_NONE && s.part_rest[static_cast<size_t>(i)];
}

// The marks sleep_part_asleep reads, a byte a part (1: asleep), or NULL while it answers false
// for every part: for loops that hold them in a local.
inline const uint8_t *sleep_asleep_marks() {
  const SimSleep &s = g_sim.sleep;
  return s.nasleep > 0 && s.phase != SLEEP_PH_NONE ? s.part_rest.data() : nullptr;
}

// Part i's assembly sleeps now that the step is over: its record holds the pose the compact
// copy took at the step's start (it came to rest in that pose, or slept through the step). For
// the step that just ended, until the next one begins.
inline bool sleep_part_rests(int32_t i) {
  const SimSleep &s = g_sim.sleep;
  return s.nasleep > 0 && s.part_rest.size() == static_cast<size_t>(g_sim.frame.nparts) &&
         s.part_rest[static_cast<size_t>(i)];
}

// Assembly bi slept when the last step ended (its record is as the step left it). For the
// grouping of that step alone.
inline bool sleep_slept(int32_t bi) {
  const SimSleep &s = g_sim.sleep;
  return s.nasleep > 0 && static_cast<size_t>(bi) < s.state.size() && s.state[static_cast<size_t>(bi)] == SLEEP_ASLEEP;
}

// Wakes assembly bi when it sleeps, giving it the moves of the phases it missed in this step.
void sleep_wake(int32_t bi);
// Assembly bi met something other than an anchored part alone: it does not sleep after this step.
void sleep_mixed(int32_t bi);
// Wakes every sleeper whose reach box meets lo..hi (a box that is not finite meets all).
void sleep_reach_check(const float lo[3], const float hi[3]);
// The same for a box of part i. A part that moves a little from step to step mostly stays
// inside a slightly larger box that met no sleeper when it was looked up: while no sleeper has
// been filed since, the lookup is not made again.
void sleep_reach_check_part(int32_t i, const float lo[3], const float hi[3]);
// The clear boxes sleep_reach_check_part reads, entry i for part i, for a caller that asks for a
// part's entry a few parts ahead of its check: NULL while nothing sleeps or while they do not
// cover the frame's n parts. While they do they stay in place: they grow only for a part beyond
// their end.
inline const SleepClear *sleep_clear_boxes(int32_t n) {
  const SimSleep &s = g_sim.sleep;
  return s.nasleep > 0 && s.clear.size() >= static_cast<size_t>(n) ? s.clear.data() : nullptr;
}
// Assembly bi (awake, free) took or asked with the box lo..hi during the contact pass.
void sleep_track(int32_t bi, const float lo[3], const float hi[3]);
// Part i was (1) or was not an anchored part alone that nothing placed when the contact pass
// last looked at it; 1 for a part it has not looked at yet.
inline bool sleep_was_still(int32_t i) {
  const SimSleep &s = g_sim.sleep;
  return static_cast<size_t>(i) >= s.was_still.size() || s.was_still[static_cast<size_t>(i)];
}
// Inline: the contact pass calls it for every part of the frame.
inline void sleep_note_still(int32_t i, bool still) {
  SimSleep &s = g_sim.sleep;
  const size_t n = static_cast<size_t>(g_sim.frame.nparts);
  if (s.was_still.size() != n) s.was_still.assign(n, 1);
  if (s.was_still[static_cast<size_t>(i)] != still) s.was_still[static_cast<size_t>(i)] = still;
}
// The contact pass turns to assembly bi (in its order).
inline void sleep_turn(int32_t bi) { g_sim.sleep.turn = bi; }

// Something outside the step changed part i (frame index) in a way the step reads: its
// assembly wakes. Nothing for an index outside the frame. The step notices property writes by
// itself through the compact copy; a change mark kept by the property writes may call this.
void sleep_part_changed(int32_t i);
// Wakes every sleeper.
void sleep_wake_all();
