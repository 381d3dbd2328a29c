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

// ---- Shared ----

// The longest prefix of text of at most max bytes that ends on a UTF-8 character boundary: its
// length in bytes.
int hud_utf8_cut(const char *text, int max);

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

// ---- Notices and modal prompts ----

struct EngineNotice;

// Takes the notices scripts queued since the last call (engine_take_notices, at most 8; the
// engine's queue is emptied either way) and draws the stack of at most six, newest at the
// bottom right: each slides in over its first 0.2 seconds and fades over its last 0.4, by the
// graphics layer's clock. A notice past its lifetime is dropped. Can't fail.
void hud_draw_notices();

// How many notices the stack holds now (at most 6). Can't fail.
int hud_notice_count();

// The i-th notice of the stack, oldest first, and into taken (when not null) the clock time it
// was taken at; null when i is out of range. Valid until the next hud_draw_notices or reset.
const EngineNotice *hud_notice_at(int i, double *taken);

// Draws the disconnect screen ("You were disconnected", the engine's reason, "Close the window
// to leave.") over the whole window while the engine holds a reason; otherwise nothing.
void hud_draw_kick();

// Draws the permission prompt for game (its first 60 bytes, cut on a character boundary) with
// one row per bit of asked (2 internet, 4 web pages, 8 playing online, 16 direct connections;
// other bits are never asked). *selection holds the ticked rows: a click on a row toggles its
// bit. note adds "Your answer is kept for this game.". clicked says the left button was
// pressed this frame. Returns 1 for "Play", 2 for "Block all" (it wins when both report a
// click), 0 otherwise. Keeps no state: call it every frame until it answers.
int hud_perm_prompt(const char *game, int32_t asked, int32_t *selection, int note,
                    Vector2 pointer, int clicked);

// Draws the web-page prompt for url: the host that will really open, whole, above the address
// (a longer one than 70 bytes shows its first 66, cut on a character boundary, and "...").
// Returns 1 for "Open", 2 for "Don't" (it wins when both report a click), 0 otherwise.
int hud_link_prompt(const char *url, Vector2 pointer, int clicked);

// One button of the two prompts: rect in colour (18 lighter while the pointer is over it) with
// label centred. Returns 1 when clicked with the pointer over it, else 0.
int perm_button(Rectangle rect, const char *label, Color colour, Vector2 pointer, int clicked);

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
