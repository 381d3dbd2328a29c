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

// Draws the chat window: its last lines (fading after PlayerSetup's ChatFadeSeconds while
// closed) and, when open, the input line showing inputText with the caret and selection of
// editState (mouse placement through the text-edit widget). Nothing when the Chat switch is off.
void hud_draw_chat(int open, const char *inputText, TextEditState *editState);
// Draws the console overlay: the last 24 lines when open, else the last 6 younger than 8 seconds.
void hud_draw_console(int open);
// Draws the local Player's leaderstats panel at the top right; sets the edge the health bar
// sits below.
void hud_draw_leaderboard();
// Draws the local character's health bar while it is hurt and alive.
void hud_draw_health();
// Draws the speedometer while the character sits in a VehicleSeat showing its HeadsUpDisplay.
void hud_draw_vehicle();
// Draws the tool hotbar; the pointer drives the hover look and the tooltip.
void hud_draw_hotbar(Vector2 pointer);
// 1 when the pointer is over a hotbar slot, after asking the runtime to equip that slot
// (equipSlot with the slot counted from 1); else 0.
int hud_hotbar_click(Vector2 pointer);
// 1 when the pointer is over a hotbar slot.
int hud_over_hotbar(Vector2 pointer);
// The tools the hotbar shows, slot by slot (at most 9); the count.
int hud_hotbar_tools(Instance **tools);
// The longest prefix of text of at most max bytes that ends on a UTF-8 character boundary: its
// length in bytes.
int hud_utf8_cut(const char *text, int max);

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
