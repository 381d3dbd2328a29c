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

// ---- Set-up, loading and saving (the start-up and the frame call them) ----

// Sets how this program grants permissions (mode 0 and 3: all wanted ones, answers not kept;
// 1: asked, answers kept in the user's file; test_ saved-data files in mode 0) and the owner and
// name that make the game's key.
void perms_setup(int mode, const char *owner, const char *name);
// Reads the game's wanted permissions from PlayerSetup, makes its key and takes the answers
// given before.
void perms_load();
// Hands the game's pending saved data to the saved-data writer, at most once a second unless
// force, and takes the result of the last write: a failed write keeps the text pending and
// warns. The frame never waits for the disk; with force (the stop order) it waits until the text
// is on disk or the write failed.
void perms_save_flush(int force);
// Waits for the saved-data write in progress, if any, and takes its result as perms_save_flush
// does.
void perms_save_wait();

// ---- State for the engine and the interface ----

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

// ---- Natives ----
int l_permState(lua_State *L);  // permState(bit) -> 1 allowed, -1 still to ask, 0 refused or not wanted
int l_permWanted(lua_State *L); // permWanted(bit) -> whether the game wants it
int l_saveRead(lua_State *L);   // saveRead() -> the game's saved data, or nothing
int l_saveWrite(lua_State *L);  // saveWrite(text) -> true, or nil and why
int l_linkOpen(lua_State *L);   // linkOpen(url) -> true once asked, or nil and why
int l_linkPoll(lua_State *L);   // linkPoll() -> the player's answer once given, else nothing
int l_copyText(lua_State *L);   // copyText(text) -> true once queued, or nil and why
