// perms.h - The game's permissions, its saved data, and the link and clipboard requests.
#pragma once

struct lua_State;

// Permission bits of PlayerSetup's Allow properties.
enum {
  PERM_SAVE = 1,      // AllowSaveData: granted whenever wanted, never asked
  PERM_INTERNET = 2,  // AllowInternet
  PERM_LINKS = 4,     // AllowLinks
  PERM_HOSTING = 8,   // AllowHosting
  PERM_DIRECT = 16,   // AllowDirect
  PERM_ASKABLE = 30,
};

// perms_setup, perms_load and perms_save_flush are declared in pending.h (start-up and the
// frame call them).
int perms_wanted();
int perms_allowed();
int perms_to_ask();               // askable bits wanted and not yet answered
void perms_answer(int bits);      // the player's answer for every wanted askable bit
int perms_ok(int bit);            // nonzero when bit is allowed
const char *perms_key();          // the game's key ("" before perms_load)
const char *perms_save_path();    // the saved-data file of the game (valid until the next call)
const char *perms_link_wanted();  // the pending link while unanswered, else ""
void perms_link_answer(int yes);
// Hands out the pending clipboard text (or null) and clears the request; the text stays valid
// until the next call.
const char *perms_clipboard_take();
// Empties the saved-data, link and clipboard state for engine shutdown; call perms_save_flush(1)
// first, or pending saved data is lost.
void perms_reset();

// The script functions of this file: permState, permWanted, saveRead, saveWrite, linkOpen,
// linkPoll, copyText.
void perms_open(lua_State *L);
