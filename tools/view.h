// view.h - The vekview tool's parts: its command line, the camera that frames a world, the frame
// it draws and the text form of a capture record.
//
// Contents:
//   ViewOptions, view_parse      the command line and its checks
//   view_frame                   the default camera that frames the world's parts
//   view_draw_frame              one frame in the studio's order (environment, sky, world, effects, GUI)
//   view_capture_text            a capture record as text
//   view_command_text            the script commands handed over in a frame, as text
//   view_run                     the whole tool: load the game, play it, render, write the PNG or text
//
// The picture is the studio's edit view: the effects front end and the world pass draw it, with
// the lighting of the game's Environment, and the game's GUI over it. With --play the game first
// runs in play mode, one frame every 1/60 s, so characters spawn and animate and scripts and
// effects run; with --frames the edit view itself is drawn that many frames 1/60 s apart, so its
// effects (particles, trails, a burst queued as the world loaded) are under way, nothing else
// running. Playing, or with --post, the frame is the engine program's: post effects and the
// realistic look apply.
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
  double play = 0;           // seconds to play before the picture; 0 = edit mode, nothing runs
  int frames = 0;            // edit mode: frames drawn 1/60 s apart before the picture
  int realistic = 0, ultra = 0; // 1 when asked for; otherwise the game's Environment decides
  int post = 0;              // 1: post-processing as the engine program draws it (always when playing)
};

// Smallest and largest picture side the tool renders, in pixels.
constexpr int VIEW_MIN_SIDE = 16;
constexpr int VIEW_MAX_SIDE = 8192;
// The longest --play, in seconds, and the engine step it plays with.
constexpr double VIEW_MAX_PLAY = 3600;
constexpr double VIEW_STEP = 1.0 / 60;
// The most --frames.
constexpr int VIEW_MAX_FRAMES = 3600;

// The usage text of --help.
extern const char *const kViewUsage;

// Reads the command line (argv[1..]). Answers 1 with the options filled, 0 with a one-line
// reason in *err for bad input (unknown option, missing value, a number that is not a finite
// number in range, --frames with --play, no game), and 2 when --help was asked.
int view_parse(int argc, char **argv, ViewOptions *opt, std::string *err);

// A camera that frames the parts: looking at the middle of their boxes from above and in front
// (+z), far enough that a sphere around the boxes fits the vertical field of view. Parts with a
// number that is not finite are left out; without parts it looks at the origin from (0, 10, 20).
Camera3D view_frame(Instance *const *parts, int count, float fovy);

// One frame as the studio's edit view draws it, between the caller's BeginDrawing and
// EndDrawing: the GUI frame's start and the SurfaceGuis rendered into their textures,
// frontend_begin with cam (environment lighting, shadow maps), the clear with
// render_background, 3D mode of cam at the aspect width / height, the sky, draw_world from the
// camera's position with nothing hidden, the effects with GetFrameTime, the surfaces on their
// faces, the end of 3D mode and frontend_post; then the billboards, the ScreenGuis and the GUI
// drawn over the picture. studio 1 takes the GUI from the Screens service, 0 from the local
// player's PlayerGui (as the engine program does). The caller has run frontend_init and
// gui_init. Can't fail.
void view_draw_frame(Camera3D cam, int width, int height, int studio = 1);

// The record as text: a header line, one line per draw call (mode, vertices, texture, shader,
// blend, depth test and writes, culling) and one per uniform upload (with the lit shader's
// uniform names where `lit` has them), then the totals.
std::string view_capture_text(const GfxCapture &cap, Shader lit);

// The engine's queued script commands, which the front end is about to hand over in frame
// `frame` (0: those queued while the game opened), as one line each: "command frame F KIND
// CLASS "NAME" TEXT VALUE" with KIND sound, effect or prompt. "" when none are queued.
std::string view_command_text(long frame);

// After the front end handed over frame `frame`'s commands: "effects frame F particles N burst
// S M", the particles of every emitter record and of the two explosion pools (sparks and
// flashes, smoke).
std::string view_effects_text(long frame);

// The tool: opens the game in edit mode (no scripts, no simulation; opt.frames frames drawn),
// or with opt.play in play mode stepped that long (VIEW_STEP a frame, each frame drawn, scripts
// within the game's normal budget), hands the script commands of every frame (those queued as
// the game opened first) to the front end, renders it as the options say and writes the PNG or
// the capture text (the commands and the effects they left first). Answers the exit code: 0 done, 1 rendering or
// writing failed, 2 bad input (the game cannot be found or its world does not load). Messages
// go to stderr, one line each.
int view_run(const ViewOptions &opt);
