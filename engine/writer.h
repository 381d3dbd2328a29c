// writer.h - The world file writer: the "vek-world" text of a whole game or of a selection
// (the clipboard form), saving World.json safely, replacing the world from text, pasting.
#pragma once

#include <cstddef>

struct lua_State;
struct Instance;

// A growable text. `text` is NUL-terminated once anything was appended. When memory runs out
// `failed` is set and every later append does nothing: a failed text is never handed out.
struct StrBuf {
  char *text;
  size_t len, cap;
  int failed;
};

void sb_add(StrBuf *buf, const char *bytes, size_t n);
void sb_str(StrBuf *buf, const char *text); // a plain text, unquoted
// A number in the property format: "%.9g"; NaN as 0, beyond +-1e300 as +-1e30. Never depends on
// the C locale.
void sb_num(StrBuf *buf, double x);
// The text in double quotes; '"' and '\\' get a backslash, bytes 0..31 become \u00XX.
void sb_quoted(StrBuf *buf, const char *text);
// `, "name": [x, y, z]` with each number in "%.6g".
void sb_v3(StrBuf *buf, const char *name, const float xyz[3]);
void sb_free(StrBuf *buf);

// The whole game as "vek-world" text (the caller frees it with free), or NULL when no world
// runs or memory ran out.
char *engine_world_json();
// The clipboard form of the n instances in list, in list order; NULL entries and instances the
// world file would not hold are skipped. NULL when no world runs or memory ran out.
char *studio_copy_json(Instance **list, int n);
// Pastes clipboard text under parent and stores up to cap of the children it added, in child
// order, into out; answers how many it stored. 0 without a script state, for NULL text or
// parent, for a destroyed or locked (internal) parent or the game root, and when the paste
// failed (logged).
int studio_paste_json(const char *text, Instance *parent, Instance **out, int cap);
// Writes World.json in the game folder: the new text goes to a temporary file beside it that is
// flushed and renamed over the old one, so the file always holds a whole world. The old text is
// kept in World.backup.json first when it holds a world. Answers 1 when the new world is in
// place; 0 (logged) when it is not, the old file then being untouched. Refused after a failed
// open.
int engine_save_world();
// Replaces the saved content of the thirteen containers with the world in text; answers 1 when
// the reader accepted it. When it did not, the world as it was before is restored.
int engine_load_world_json(const char *text);
// With a world text on top of the stack, calls the prelude's loadWorld(text, containers) and
// answers its result as a boolean, leaving the stack as it was. Raises what the prelude raises.
int load_world_text(lua_State *L);
// Flushes the folder that holds path to disk, so a rename into it outlives a power cut. Errors
// are ignored: the file itself is already on disk.
void write_sync_folder(const char *path);
