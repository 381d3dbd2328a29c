// modeler.h - The 3D modeler as the studio sees it: opening it on a model of the game (or on a new
// model) and asking whether it shows. The modeler edits one polygon model at a time and saves it
// as models/<Name>.glb with a .vekmesh side file beside it.
#pragma once

#include "raylib.h"

// Opens the modeler on modelRel (models/<Name>.glb, relative to gameDir), or on a new model made
// of one cube when modelRel is null or empty. Returns 1 when the modeler opened; 0 when the model
// was refused, with the reason in err (at most errSize bytes), the modeler staying closed. The
// studio passes its interface font at size 15 and an error buffer of 300 bytes.
int modeler_open(const char *gameDir, const char *modelRel, Font font, float fontSize, char *err,
                 int errSize);

// 1 while the modeler shows (from a successful modeler_open until it saves or closes). Can't fail.
int modeler_is_open();

// One frame of the open modeler over the studio's view area rect (interface units): the top bar,
// the 3D view with its overlays and status lines, and the input of the frame. mouse and keyboard
// say whether the studio leaves them to the modeler this frame. Returns 1 in the frame in which
// Done saved the model (pathBuf receives models/<Name>.glb, at most pathSize bytes, and *isNew
// whether the model was new; the modeler is then closed), else 0: also while closed, and when
// the area leaves a view smaller than 50 x 50 units (nothing is drawn then).
int modeler_frame(Rectangle rect, int mouse, int keyboard, char *pathBuf, int pathSize, int *isNew);

// Unloads the modeler's view texture (the studio calls it as it shuts down). Can't fail.
void modeler_view_unload();
