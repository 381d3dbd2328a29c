// textedit.h - The text-edit widget: a caret, a selection, typing, deletion by character and
// by word, caret movement, the clipboard, one level of undo, mouse placement with double- and
// triple-click selection, and the drawing of the caret and selection, over a caller's
// zero-terminated character buffer. Positions are byte offsets that always sit on a UTF-8
// character boundary: the widget moves, deletes and cuts by characters, never inside one.
#pragma once

#include "raylib.h"

#include <cstdint>

// One edited field's state. The widget keeps no text of its own except the undo copy.
struct TextEditState {
  int32_t caret;     // byte position of the caret
  int32_t anchor;    // the selection's other end; equal to caret: no selection
  int32_t dragging;  // a left press in the field is being dragged
  int32_t clicks;    // quick successive presses
  double lastClick;  // time of the last press in seconds
  char *undo;        // the text before the last saved edit (heap, sized to it), or null
  int32_t undoLen, undoCap;
  int32_t undoValid; // undo holds a text
};

enum { TE_CHANGED = 1, TE_ENTER = 2, TE_ESCAPE = 4 };

// Clears the state (no undo, no clicks, not dragging) with caret and anchor at text's end.
void te_reset(TextEditState *state, const char *text);
// Selects all of text.
void te_select_all(TextEditState *state, const char *text);
// Lets go of the undo copy; the state is as after te_reset of an empty text.
void te_free(TextEditState *state);
// Applies this frame's keys to the zero-terminated text in buffer (capacity bytes, terminator
// included). Answers TE_CHANGED, TE_ENTER and TE_ESCAPE bits.
int te_keys(TextEditState *state, char *buffer, int capacity, int multiLine, int noSpaces);
// Applies this frame's left mouse button to a one-line field whose text starts at textX inside
// rect.
void te_mouse(TextEditState *state, const char *text, Font font, float size, float textX, Rectangle rect);
// Draws the selection and the blinking caret of a text drawn from textX on one line at y of
// height height.
void te_draw(const TextEditState *state, const char *text, Font font, float size, float textX, float y,
             float height, Color caret, Color selection);
