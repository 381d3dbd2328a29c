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
