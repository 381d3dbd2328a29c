// fx_marks.h - The effects that keep no state between frames: Decal and Texture images on part
// faces, Highlight boxes around models and parts, the rope, rod and spring shapes of constraints,
// and the markers of visible Attachments.
//
// Each draws one of the effect lists of g_fx (frontend.h) and is called by the effects draw in
// its order: decals first, then (after the particles) every Highlight, then the constraints and
// last the attachment markers. They read the camera of this frame's effects draw. Main thread
// only, inside a 3D mode the caller began.
#pragma once

struct Instance;

enum {
  FXM_HIGHLIGHT_PARTS = 256, // a Highlight draws at most this many part boxes
  FXM_SPRING_COILS = 1000,   // a spring draws at most this many coils, whatever its Coils says
};

// Draws g_fx.decals: sorts the list in place by ZIndex (lowest first), then draws each Decal or
// Texture whose part is not invisible, whose image loads and whose own Transparency is below 1
// as one textured quad just off its face. A character's face is left to the character renderer.
void fxm_draw_decals();

// Draws one Highlight: a filled and an outlined box around each visible part of its Adornee (its
// parent when no Adornee is set), or one body-sized box around the local living character. The
// depth buffer is not written; with DepthMode AlwaysOnTop it is not tested either. Nothing for a
// disabled Highlight or one without a target or without a visible part.
void draw_highlight(Instance *highlight);

// Draws g_fx.constraints in list order: a straight tube for a RodConstraint, a sagging one for a
// RopeConstraint, a coil for a SpringConstraint, between the world points of the two attachments.
// A constraint whose Visible is false is drawn only in the studio.
void fxm_draw_constraints();

// Draws g_fx.attachments: a green disc 0.7 studs across, facing the camera and seen through walls,
// at every attachment's world point.
void fxm_draw_attachments();

// Appends inst and then everything below it, depth first in child order, to out when it is a part
// with Transparency below 1, starting at out[count]; stops adding once FXM_HIGHLIGHT_PARTS are
// held. Walks with a stack of its own, so any depth of tree is safe. Returns the new count.
int collect_parts(Instance *inst, Instance **out, int count);

// Draws an open six-sided tube of the given radius from `from` to `to`, lit by the world light
// with the colour (red, green, blue); nothing when the ends are closer than 0.0001 studs.
void tube(const float from[3], const float to[3], float radius, unsigned char red, unsigned char green,
          unsigned char blue);
