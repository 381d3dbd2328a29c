// fx_beams.h - Beams and trails: textured ribbons between two Attachments. A Beam is drawn
// afresh each frame along a curve; a Trail keeps a history of where its attachments were and
// draws the band they swept, fading over its Lifetime.
//
// Both are driven by the effects entry points (fx_effects.h): fxe_update ends with the trail
// pass, and fxe_draw draws every beam and then every trail after the decals. Effects time and
// the camera position come from g_fxe. Everything here runs on the game thread.
#pragma once

#include <cstdint>

struct Instance;

// One recorded position of a Trail's two attachments.
struct TrailPoint {
  float p0[3]; // Attachment0's world point
  float p1[3]; // Attachment1's world point
  float t;     // effects time when the point was written
};

// A Trail holds at most this many points plus the newest: the oldest is dropped before adding
// when more are held. A Beam's curve has at most FXE_BEAM_SEGMENTS segments.
enum { FXE_TRAIL_POINTS = 2000, FXE_BEAM_SEGMENTS = 100 };

// Draws one Beam seen from g_fxe.camPos: nothing unless it is Enabled and both attachments have
// a world point. Can't fail.
void draw_beam(Instance *beam);

// The trail pass, the last step of fxe_update: expires old points of every Trail in this
// frame's trails list, records where the attachments of the enabled ones are at g_fxe.now, and
// retires the records of Trails no longer listed. A point the array cannot grow for is refused,
// as a full trail refuses one; a Trail whose record cannot be made records nothing this frame.
void fxe_trail_pass();

// Draws every Beam of this frame's beams list, then every Trail of the
// trails list, in list order: the ribbons step of fxe_draw.
void fxe_ribbons_draw();

// Empties a Trail's record (its array stays allocated); nothing when it has none. The effect
// command "clear" on a Trail does the same.
void fxe_trail_clear(Instance *trail);

// Frees every trail record with its points; the next trail pass makes them again. Called by
// fxe_shutdown.
void fxe_trail_free();

// The points a Trail holds (oldest first) into *points; returns their count, 0 when the Trail
// has no record. Valid until the next trail pass, clear or free. For tests and tools.
int fxe_trail_points(const Instance *trail, const TrailPoint **points);

// ---- Test seams ----

// While on is 1, every growth of a trail's point array fails, as when memory runs out.
void fxe_trail_test_refuse_growth(int on);
