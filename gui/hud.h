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

// Once a frame with the mouse ray (any length of direction) and whether the GUI took the mouse
// (blocked): finds the ClickDetector of the nearest queryable, not fully transparent part the
// ray meets within 2000 studs (the part's own, else the nearest ancestor's below World) and,
// while the character lives and the hit lies within its MaxActivationDistance, hovers it
// (MouseHoverEnter, the pointing-hand cursor) and fires MouseClick on a left click, else
// RightMouseClick on a right click. Otherwise the hovered one gets MouseHoverLeave and the
// cursor goes back to the default. Answers 1 when a click went to a ClickDetector.
int hud_click_detectors(Ray ray, int blocked, int leftClicked, int rightClicked);

// Once a frame inside the graphics layer's frame, after the 3D scene: shows the ProximityPrompt
// nearest to the character among those enabled, in reach and (when they ask) in sight,
// firing PromptShown and PromptHidden; draws it with camera; reads its key (unless keysBlocked)
// and a click at pointer (clicked) on its box, and fires the trigger and hold events. dt is the
// frame time in seconds. Answers 1 on the frame the player activated the prompt.
int hud_prompts(Camera3D camera, float dt, int keysBlocked, Vector2 pointer, int clicked);

// A script's prompt command: "begin" begins a hold of prompt (Triggered at once when its
// HoldDuration is not positive, else PromptButtonHoldBegan); any other text ends a hold it
// holds with TriggerEnded. Nothing for no prompt, a destroyed one or a 65th prompt.
void hud_prompt_command(Instance *prompt, const char *text);

// Forgets the prompt and click-detector state, the dialogs' and the notices' (a new game): no
// events fire. The instances the prompts held are let go of while the engine that held them
// still runs; a new game's engine is never asked about the old one's.
void hud_reset();

// ---- NPC dialogs ----

// Forgets the dialog state (a new game).
void hud_dialogs_reset();
