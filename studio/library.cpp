// library.cpp - The open game: opening, saving, the game library and its dialog. Not built yet.
#include "studio.h"

#include "console.h"

void open_game(const char *) { con_add(2, "Opening a game: not built yet."); }
int save_game() {
  con_add(2, "Saving a game: not built yet.");
  return 0;
}
void list_games() {}
int read_last_game(char *buffer, int) {
  buffer[0] = 0;
  return 0;
}
void draw_open_dialog() {}
void new_game(const char *, int) { con_add(2, "Making a game: not built yet."); }
int game_rel_path_ok(const char *path) {
  // A path from a game's files names a file inside the game folder: relative, not empty, and
  // without a ".." component that would climb out of it.
  if (!path || !path[0] || path[0] == '/' || path[0] == '\\') return 0;
  for (const char *c = path; *c;) {
    const char *end = c;
    while (*end && *end != '/' && *end != '\\') end++;
    if (end - c == 2 && c[0] == '.' && c[1] == '.') return 0;
    c = *end ? end + 1 : end;
  }
  return 1;
}
