// view.h - The vekview tool's parts: its command line, the camera that frames a world, the small
// world drawing it renders a game folder with, and the text form of a capture record.
//
// Contents:
//   ViewOptions, view_parse      the command line and its checks
//   view_order                   which parts draw, in which order (opaque, then transparent)
//   view_frame                   the default camera that frames the world's parts
//   view_draw                    one frame of the parts in 3D with the world light
//   view_capture_text            a capture record as text
//   view_run                     the whole tool: load the game, render, write the PNG or text
//
// The drawing here stands in for the world pass: parts only, opaque in tree order, then the
// transparent ones from far to near; no terrain, characters, shadows or water.
#pragma once

#include "raylib.h"

#include <string>
#include <vector>

struct Instance;
struct GfxCapture;

struct ViewOptions {
  std::string game;          // game folder, or a file with a game packed onto it
  std::string out;           // PNG to write (default "view.png")
  std::string capture;       // when set: the capture record goes to this file, no image
  std::string runtime;       // runtime folder; empty = beside the game, else the built one
  int width = 1280, height = 720;
  int has_camera = 0;        // 1 when --camera gave position and target
  Vector3 cam_pos{}, cam_target{};
  float fovy = 70;           // vertical field of view, degrees
  double clock = 0;          // the program time GetTime answers (ForceField pulses)
  int realistic = 0, ultra = 0;
};

// Smallest and largest picture side the tool renders, in pixels.
constexpr int VIEW_MIN_SIDE = 16;
constexpr int VIEW_MAX_SIDE = 8192;

// The usage text of --help.
extern const char *const kViewUsage;

// Reads the command line (argv[1..]). Answers 1 with the options filled, 0 with a one-line
// reason in *err for bad input (unknown option, missing value, a number that is not a finite
// number in range, no game), and 2 when --help was asked.
int view_parse(int argc, char **argv, ViewOptions *opt, std::string *err);

// The parts that draw and their order, seen from cam: every part with Transparency 0 or less in
// the given (tree) order, then those with 0 < Transparency < 1 from the farthest to the nearest
// by their Position (equal distances keep tree order). Parts of Transparency 1 or more, and parts
// whose Position or Transparency is not finite, are left out.
std::vector<Instance *> view_order(Instance *const *parts, int count, Vector3 cam);

// A camera that frames the parts: looking at the middle of their boxes from above and in front
// (+z), far enough that a sphere around the boxes fits the vertical field of view. Parts with a
// number that is not finite are left out; without parts it looks at the origin from (0, 10, 20).
Camera3D view_frame(Instance *const *parts, int count, float fovy);

// Draws the parts (in the order given) inside 3D mode of `cam` (near plane 0.1, far 2500) with
// the world light g_wl: lit_begin binds the world shader, draw_part draws each part, and the
// shader is unbound at the end. The caller has begun drawing and cleared the screen.
void view_draw(const std::vector<Instance *> &order, Camera3D cam);

// The clear colour of the view: World's BackgroundColor in a 2D-mode game, else sky blue
// (152, 196, 236).
Color view_background();

// The record as text: a header line, one line per draw call (mode, vertices, texture, shader,
// blend, depth test and writes, culling) and one per uniform upload (with the lit shader's
// uniform names where `lit` has them), then the totals.
std::string view_capture_text(const GfxCapture &cap, Shader lit);

// The tool: opens the game in edit mode (no scripts, no simulation), renders it as the options
// say and writes the PNG or the capture text. Answers the exit code: 0 done, 1 rendering or
// writing failed, 2 bad input (the game cannot be found or its world does not load). Messages
// go to stderr, one line each.
int view_run(const ViewOptions &opt);
