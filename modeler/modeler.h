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
