// findtab.h - The Find tab of the bottom panel: searching every script file of the open game on
// disk, the list of matching lines, and Replace all with its confirming click (findtab.cpp).
//
// A search walks the game's script list (collect_scripts_in) in tree order, reads each script's
// file, and adds at most one row per matching line. A row holds its script under a hold taken
// in the game the search ran in, so a script deleted or undone since is never followed; when
// another game runs, the rows are dropped.
#pragma once

#include "raylib.h"

#include <cstdint>

struct Instance;

enum { FIND_TEXT = 200, FIND_ROW_TEXT = 160, FIND_MAX_HITS = 1000 };

// One result row.
struct FindHit {
  Instance *script;          // held while the row lives
  int32_t line;              // 1-based
  int32_t col;               // byte offset of the match in text; negative inside the indentation
  char text[FIND_ROW_TEXT];  // the line without its leading spaces and tabs, at most 159 bytes
};

struct FindState {
  char findText[FIND_TEXT] = "";
  char replaceText[FIND_TEXT] = "";
  int32_t findCase = 0;      // Match case: bytes compared exactly, else ASCII case ignored
  int32_t findWord = 0;      // Whole word
  FindHit hits[FIND_MAX_HITS];
  int32_t nHits = 0;
  int32_t nHitScripts = 0;   // scripts with a matching line, also those whose rows did not fit
  int32_t findMore = 0;      // a matching line was found when the rows were full
  int32_t replaceArmed = 0;  // Replace all waits for its confirming click
  // The scripts the rows hold, each once, and the game they were found in.
  Instance *held[1024];
  int32_t nHeld = 0;
  int32_t heldRun = 0;
};
extern FindState g_find;

// The position of the first match of findText in s (len bytes) at or after start, or -1; nothing
// matches when findText is empty or longer than the rest. Whole word: the bytes either side are
// no ASCII letter, digit or "_" (bytes of 0x80 and above count as non-word). Can't fail.
int find_in(const char *s, int len, int start);
// Empties the rows (letting go of their scripts), the counts, the armed button and the tab's
// scroll. Can't fail.
void find_clear();
// Saves every editor tab, then rebuilds the rows from the script files of the open game. Callers
// clear the results first. Files that are missing, unreadable or outside the game folder are
// skipped.
void run_find();
// Replaces every match in every script file of the open game, each file written once through a
// temporary file ("Couldn't save %s" when that fails; the file is then left as it was); clean
// editor tabs of rewritten files reload at once. Notices "Replaced %d match%s in %d script%s.",
// asks the Problems list to check again, clears and searches again.
void find_replace_all();
// The script a row holds, or null when it was destroyed or its game is no longer open.
Instance *find_row_script(int row);
