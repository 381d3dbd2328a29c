// hud.h - The player's heads-up display: the panels (chat, console, leaderboard, health, vehicle
// speed, hotbar), the notices and modal prompts (the disconnect screen, the permission and
// web-page prompts), the world interaction prompts (ClickDetectors, ProximityPrompts) and the
// NPC dialogs. The engine program draws them over the game's GUI every frame; everything here
// runs on the game thread, inside the graphics layer's frame.
#pragma once

#include "raylib.h"
#include "textedit.h"

#include <cstdint>

struct Instance;

// ---- Panels: chat, console, leaderboard, health, vehicle, hotbar ----

// (declarations of the panels)

// ---- Notices and modal prompts ----

// Forgets the notice stack (a new game).
void hud_notices_reset();

// ---- World interaction prompts: ClickDetectors and ProximityPrompts ----

// Forgets the prompt and click-detector state, the dialogs' and the notices' (a new game): no
// events fire.
void hud_reset();

// ---- NPC dialogs ----

// Forgets the dialog state (a new game).
void hud_dialogs_reset();

// Draws the speech bubbles over the parts that hold Dialogs near the character and the open
// conversation's panel, opens a Dialog whose bubble is clicked and acts on a clicked row; the
// conversation ends when the character walks 5 studs past the ConversationDistance. camera is
// the frame's camera, pointer the mouse in screen pixels, clicked 1 on the frame the left
// button was clicked. Answers 1 when the click opened a dialog or picked a row, else 0. Handlers
// of DialogChoiceSelected and of the InUse change run inside this call. Nothing without a World.
int hud_dialogs(Camera3D camera, Vector2 pointer, int clicked);
// Ends the open conversation: the Dialog's InUse turns false (when it still lives) and the
// dialog and the answer shown are let go. Nothing when none is open.
void dialog_close();
// The open Dialog, or null when no conversation is open.
Instance *dialog_open();
// Appends the Dialogs under root to out, depth first in child order (each object before its
// children), while *count is below 32 (out holds at least 32). root itself is not looked at.
void find_dialogs(const Instance *root, Instance **out, int *count);
// The colour of a Dialog's Tone: Friendly green, Enemy red, anything else blue.
Color tone_color(const Instance *dialog);
