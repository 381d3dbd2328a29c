// character.h - The local character controller's helpers that other simulation code shares: the
// box tests against the frame's parts, the ground and step rules, MoveTo with its pinned part,
// and the rig hooks the character maker calls.
#pragma once

struct Instance;
struct Mat3;

// The character's box around its centre: 2 studs wide and deep, from 3 below to 2 above.
constexpr float CHAR_HALF_W = 1.0f;
constexpr float CHAR_BELOW = 3.0f;
constexpr float CHAR_ABOVE = 2.0f;
// The highest ledge a walking character steps onto.
constexpr float CHAR_MAX_STEP = 1.1f;

// 1 when the box lo..hi overlaps (strictly, by collision boxes) a part of the list that can
// collide and is not skipped by skip(part). The character's own parts are the usual skip.
int char_box_blocked(Instance **parts, int n, const float lo[3], const float hi[3],
                     int (*skip)(const Instance *part));

// Forgets the ground the character stood on and the yaw last written to its root part (a new
// character starts from scratch). Releases the pin on the ground part.
void char_forget_ground();

// Starts a MoveTo of the local character toward target, following part when it is not NULL
// (the goal then keeps its offset from the part). The part stays pinned while it is held.
void char_move_to(const float target[3], Instance *part);
// Ends any MoveTo of the local character and lets go of its part.
void char_move_to_clear();

// The spawn point the local player would get now in world (and the list it was chosen from is
// refilled); NULL when world has none.
Instance *find_spawn(Instance *world);

// Forget every held pointer after the script state closed (engine shutdown).
void character_state_reset();
void spawn_state_reset();
