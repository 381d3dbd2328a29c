// api_query.h - What the presentation and the HUD share with the engine functions for scripts:
// the view size, the HUD switches, the mouse, keyboard focus, the frame's commands, notices,
// camera projection and script poses.
#pragma once

#include <cstdint>

struct Instance;

// A sound, effect or prompt command a script queued this frame.
struct EngineCommand {
  Instance *instance; // kept alive while queued
  int32_t kind;       // 0 sound, 1 visual effect, 2 prompt
  char command[16];   // at most 15 bytes
  double value;       // effects only; 0 for sounds and prompts
};

// An on-screen notice a script asked for.
struct EngineNotice {
  char title[100]; // at most 99 bytes
  char text[300];  // at most 299 bytes
  float seconds;
};

enum { ENGINE_MAX_CMDS = 256, ENGINE_MAX_NOTICES = 8, ENGINE_MAX_GUI_AT = 64 };

extern int32_t g_viewW, g_viewH;  // game view in pixels, set by the presentation (1280 x 720)
extern int32_t g_coregui[5];      // HUD parts shown: player list, health, hotbar, chat, all
extern int32_t g_mouse_lock;      // mouse lock mode scripts asked for (MouseBehavior value)
extern int32_t g_mouse_icon;      // 1 while the mouse pointer is shown
extern Instance *g_textfocus;     // the TextBox with keyboard focus, kept alive while focused
// Installed by the GUI layer: writes at most cap GUI instances under the screen point (x, y)
// into out, topmost first, and returns how many it wrote. NULL until then.
extern int (*g_gui_at)(float x, float y, Instance **out, int cap);
extern int ref_poses; // registry reference of the pose table scripts gave; -2 when none

// Projects a world point through a camera (NULL: the current Camera). Writes the pixel and the
// depth along the look direction; answers 1 when the point is in front and inside the view.
// A point 0.01 studs or less in front gives x = y = -1000000 and 0.
int engine_world_to_screen(Instance *camera, const float point[3], float *x, float *y, float *depth);
// The ray through a pixel of the view: the camera position and a unit direction.
void engine_screen_ray(Instance *camera, float x, float y, float origin[3], float direction[3]);

// This frame's commands, in the order scripts queued them; valid until the next engine frame.
int engine_take_cmds(const EngineCommand **list);
// Called at the start of each engine frame: lets the queued instances go and empties the queue.
void engine_cmds_done();
// Copies at most max queued notices into buf, empties the queue and answers how many it copied.
int engine_take_notices(EngineNotice *buf, int max);

// Script poses. engine_pose answers 1 and four numbers (x, y, z, weight) when the pose table
// holds a table for inst with a table field named limb; engine_skin_track answers 1 when it
// holds a "__skin" table: its name (text in a buffer the next call reuses), time and weight.
// Both answer 0 without a script state, a pose table or such an entry. Never raise.
int engine_pose(Instance *inst, const char *limb, float out[4]);
int engine_skin_track(Instance *inst, const char **name, float *time, float *weight);
