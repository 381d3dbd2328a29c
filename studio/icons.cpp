// icons.cpp - The small vector icons of the toolbar and the ribbon, drawn from lines, outlines,
// triangles and rings around a centre.
#include "studio.h"

#include <cstring>

namespace {

// Draws small symbols out of simple raylib shapes, each placed by fixed offsets from a centre
// point, with y growing downward. The icon function picks a picture by comparing its name with
// fixed strings, then draws it through a few short helpers, one of which also evens out the
// winding of triangles. Nothing is kept between calls. Shapes drawn later cover earlier ones, so
// their order matters wherever they overlap.
void line(float x0, float y0, float x1, float y1, float thick, Color c) { DrawLineEx({x0, y0}, {x1, y1}, thick, c); }
void outline(float x, float y, float w, float h, Color c) { DrawRectangleLinesEx({x, y, w, h}, 2, c); }
void fill(float x, float y, float w, float h, Color c) { DrawRectangleRec({x, y, w, h}, c); }
// A triangle whichever way its corners run (the layer draws only one winding).
void tri(Vector2 a, Vector2 b, Vector2 c, Color col) {
  // The sign tells which way the corners turn. For (0,0), (10,0), (0,10) it is 100, clockwise on
  // screen, so the last two are swapped into the counter-clockwise order DrawTriangle expects.
  float cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
  if (cross > 0) DrawTriangle(a, c, b, col);
  else DrawTriangle(a, b, c, col);
}

// An arrowhead pointing from the centre along (dx, dy): its tip 12 out, its base 8 wide at 7.
void arrowhead(float cx, float cy, float dx, float dy, Color c) {
  // The direction must have length 1 for the stated size. For (1, 0) the tip is at (12, 0) and the
  // base corners at (7, 4) and (7, -4).
  Vector2 tip = {cx + dx * 12, cy + dy * 12};
  Vector2 l = {cx + dx * 7 - dy * 4, cy + dy * 7 + dx * 4}, r = {cx + dx * 7 + dy * 4, cy + dy * 7 - dx * 4};
  tri(tip, l, r, c);
}

} // namespace

// Names match exactly, including case, and an unknown one draws nothing. The name must not be
// null, since strcmp reads it.
void icon(const char *name, float cx, float cy, Color c) {
  if (!strcmp(name, "select")) {
    tri({cx - 7, cy - 11}, {cx - 7, cy + 8}, {cx + 7, cy + 3}, c);
    line(cx - 1, cy + 3, cx + 4, cy + 11, 3, c);
  } else if (!strcmp(name, "move")) {
    line(cx - 11, cy, cx + 11, cy, 2.5f, c);
    line(cx, cy - 11, cx, cy + 11, 2.5f, c);
    arrowhead(cx, cy, 1, 0, c), arrowhead(cx, cy, -1, 0, c), arrowhead(cx, cy, 0, 1, c), arrowhead(cx, cy, 0, -1, c);
  } else if (!strcmp(name, "scale")) {
    outline(cx - 10, cy - 4, 14, 14, c);
    line(cx - 1, cy + 1, cx + 9, cy - 9, 2.5f, c);
    tri({cx + 11, cy - 11}, {cx + 3, cy - 10}, {cx + 10, cy - 3}, c);
  } else if (!strcmp(name, "rotate")) {
    // Stopping at 330 degrees leaves a gap at the right, just above the centre line, so the ring
    // reads as a turn and not a circle.
    DrawRing({cx, cy}, 8, 10.5f, 0, 330, 24, c);
    tri({cx + 11, cy - 9}, {cx + 4, cy - 14}, {cx + 4, cy - 5}, c);
  } else if (!strcmp(name, "part")) {
    // A cube seen from above one corner: top, left and right faces, two triangles each.
    Vector2 top = {cx, cy - 11}, l = {cx - 10, cy - 6}, r = {cx + 10, cy - 6}, mid = {cx, cy - 1};
    Vector2 lb = {cx - 10, cy + 6}, rb = {cx + 10, cy + 6}, bottom = {cx, cy + 11};
    // Three opacities of one colour set the faces apart. The faces meet only at their edges, so no
    // overlap shows through as a darker patch.
    tri(top, l, mid, Fade(c, 0.9f)), tri(top, mid, r, Fade(c, 0.9f));
    tri(l, lb, bottom, Fade(c, 0.6f)), tri(l, bottom, mid, Fade(c, 0.6f));
    tri(mid, bottom, rb, Fade(c, 0.75f)), tri(mid, rb, r, Fade(c, 0.75f));
  } else if (!strcmp(name, "spawn")) {
    fill(cx - 11, cy + 3, 22, 6, c);
    // Keeps its own green; only the pad below takes the caller's colour.
    DrawCircleV({cx, cy - 4}, 5, Color{90, 190, 90, 255});
  } else if (!strcmp(name, "model")) {
    outline(cx - 11, cy - 3, 13, 13, c);
    outline(cx - 3, cy - 11, 13, 13, c);
  } else if (!strcmp(name, "folder")) {
    const Color gold = {230, 190, 80, 255};
    fill(cx - 11, cy - 7, 9, 4, gold);
    // Starts one unit above the tab's lower edge so no seam shows between them. Both use the fixed
    // gold and ignore c.
    fill(cx - 11, cy - 4, 22, 14, gold);
  } else if (!strcmp(name, "script")) {
    // The page is opaque, so it has to come before the text bars.
    fill(cx - 8, cy - 11, 16, 22, Color{235, 235, 235, 255});
    fill(cx - 5, cy - 6, 10, 2, Color{90, 190, 90, 255});
    fill(cx - 5, cy + 4, 10, 2, Color{90, 190, 90, 255});
    fill(cx - 5, cy - 1, 8, 2, Color{70, 140, 235, 255});
  } else if (!strcmp(name, "anchor")) {
    DrawRing({cx, cy - 8}, 2.5f, 4.5f, 0, 360, 24, c);
    line(cx, cy - 4, cx, cy + 10, 2.5f, c);
    line(cx - 6, cy - 1, cx + 6, cy - 1, 2.5f, c);
    DrawRing({cx, cy + 2}, 7, 9.5f, 0, 270, 24, c);
  } else if (!strcmp(name, "explorer")) {
    for (int i = 0; i < 4; i++) {
      // Odd rows step 5 to the right, like children in a tree.
      float x = cx - 10 + (i % 2) * 5, y = cy - 10 + 6 * i;
      fill(x, y, 4, 4, c);
      fill(x + 6, y + 0.5f, 12, 3, c);
    }
  } else if (!strcmp(name, "properties")) {
    outline(cx - 10, cy - 11, 20, 22, c);
    // Each bar is 2 high, so starting at y - 1 centres it on its row.
    for (float y : {cy - 6, cy, cy + 6}) fill(cx - 6, y - 1, 12, 2, c);
  } else if (!strcmp(name, "play")) {
    tri({cx + 8, cy}, {cx - 6, cy - 8}, {cx - 6, cy + 8}, c);
  } else if (!strcmp(name, "pause")) {
    fill(cx - 6, cy - 7, 4, 14, c);
    fill(cx + 2, cy - 7, 4, 14, c);
  } else if (!strcmp(name, "stop")) {
    fill(cx - 7, cy - 7, 14, 14, c);
  } else if (!strcmp(name, "output")) {
    outline(cx - 11, cy - 9, 22, 18, c);
    DrawTextEx(GetFontDefault(), ">_", {cx - 7, cy - 5}, 10, 1, c);
  } else if (!strcmp(name, "save")) {
    outline(cx - 10, cy - 10, 20, 20, c);
    fill(cx - 5, cy - 10, 10, 6, c);
  } else if (!strcmp(name, "insert")) {
    outline(cx - 11, cy - 11, 22, 22, c);
    fill(cx - 6, cy - 1, 12, 3, c);
    fill(cx - 1, cy - 6, 3, 12, c);
  } else if (!strcmp(name, "collide")) {
    outline(cx - 11, cy - 6, 12, 12, c);
    // The boxes overlap by 2, exactly the outline's thickness, so they share one upright edge.
    outline(cx - 1, cy - 6, 12, 12, Fade(c, 0.6f));
  }
}
