// winframe.h - The studio's own window frame: the system caption is removed and the menu bar
// acts as the title bar. Its empty part moves the window and a double click on it maximises or
// restores; the window's edges and corners resize it. All coordinates are window pixels.
//
// Once a frame, before any panel sees the mouse, winframe_mouse runs a move or resize under way
// or starts one on a press; the menu bar tells the frame every frame where the caption lies
// (winframe_layout, winframe_drag_from).
#pragma once

#include "raylib.h"

#include <cstdint>

// What a window point is: client area, the caption, or one of the edges and corners that resize.
enum WinHit {
  HIT_CLIENT, HIT_CAPTION, HIT_LEFT, HIT_RIGHT, HIT_TOP, HIT_BOTTOM, HIT_TOPLEFT, HIT_TOPRIGHT, HIT_BOTTOMLEFT,
  HIT_BOTTOMRIGHT
};

struct WinFrame {
  int32_t attached = 0;   // the window was made undecorated
  int32_t active = 0;     // the own caption is in force (not while full screen)
  int32_t bar = 0;        // height of the studio's title bar
  int32_t dragFrom = 0;   // where the caption begins (after the menu titles)
  int32_t buttonsAt = 0;  // where the caption buttons begin (the caption ends there)
  int32_t canResize = 1;  // the edges and corners resize the window
  // The held left button's work: HIT_CAPTION moves the window, an edge or corner resizes it.
  int32_t grab = HIT_CLIENT;
  Vector2 grabAt = {};    // the pointer on the screen at the press
  Vector2 grabPos = {}, grabSize = {};  // the window's position and size at the press
  Vector2 lastMouse = {}; // the pointer in the window when the grab last acted
  double captionPressAt = -1;           // the clock at the last press on the caption
};
extern WinFrame g_winframe;

// Removes the system caption of the open window. Answers 1 when the own frame is in force (at
// once when already attached), 0 without a window.
int winframe_attach();
// Called by the menu bar every frame: whether the own caption is in force (not in borderless or
// full screen), the bar's height, where the caption buttons begin and whether edges resize.
// Nothing before winframe_attach succeeded.
void winframe_layout(int active, int bar, int buttonsAt, int canResize);
// Where the draggable caption begins: the right edge of the last menu title.
void winframe_drag_from(int x);
// What the point (x, y) of a width x height window is. border is the resizing band's width;
// corners reach twice as far along each edge. Nothing resizes while maximised.
WinHit winframe_hit(const WinFrame &f, float x, float y, float width, float height, float border, int maximised);
// Once a frame, before the panels: continues a move or resize while the left button is held, or
// starts one on a press over the caption, an edge or a corner (a second press on the caption
// within half a second maximises or restores). Sets the resize cursor over an edge. Answers 1
// while the mouse is the frame's this frame (the panels leave it alone).
int winframe_mouse();
