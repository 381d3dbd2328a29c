/* gfx_script.h - Vek's own addition for tests and tools: a file of scripted input by frame, read
 * once and queued into the layer's scripted input (gfx_test.h) frame by frame. The programs with
 * a window (vekengine, vekstudio) read their test mode's input with it, so both take the same
 * lines. Nothing here is part of the raylib interface.
 *
 * One event a line, frames from 1 and never going back; blank lines and lines starting with "#"
 * are skipped:
 *   FRAME key NAME down|up     NAME as the KEY_ constants spell it without the prefix (A, F5,
 *                              LEFT_CONTROL ...)
 *   FRAME char TEXT            the text typed, one character event per UTF-8 character (a frame
 *                              takes at most 16: type a longer text over several frames)
 *   FRAME move X Y             the pointer to window pixels (X, Y)
 *   FRAME button N down|up     mouse button 0 left, 1 right, 2 middle (or the words left,
 *                              right, middle)
 *   FRAME wheel DY             the wheel turned by DY
 *   FRAME drop FILE            a file dropped on the window (the rest of the line); several drop
 *                              lines of one frame are one drop of several files
 *   FRAME COMMAND [VALUE]      a command of the program's own table (close, shot FILE, quit ...)
 * An event of frame F takes effect at the input poll that starts frame F. */
#ifndef GFX_SCRIPT_H
#define GFX_SCRIPT_H

#include <string>
#include <vector>

enum GfxScriptKind {
    GFX_SCRIPT_KEY,
    GFX_SCRIPT_CHAR,
    GFX_SCRIPT_MOVE,
    GFX_SCRIPT_BUTTON,
    GFX_SCRIPT_WHEEL,
    GFX_SCRIPT_DROP,
    GFX_SCRIPT_COMMAND   /* one of the program's commands: the layer leaves it to the program */
};

struct GfxScriptEvent {
    long frame;
    GfxScriptKind kind;
    int code;                /* key, button; command: its index in the program's table */
    int down;
    float x, y;              /* move: the pointer; wheel: y the wheel */
    std::string text;        /* char: the text typed; command: its value */
    std::vector<std::string> paths; /* drop: the files dropped */
};

/* A command the program adds to the events: its word and the name of its value in messages
 * (null when it takes none). */
struct GfxScriptCommand {
    const char *name;
    const char *value;
};

/* Reads the file at path into *out, in frame order. Answers true, or false with *err saying
 * "SETTING: can't read PATH" or "SETTING: PATH line N ..." (what the line lacks, "is not an
 * event (...)" listing every event and command, or "goes back to an earlier frame"). */
bool gfx_script_read(const char *path, const char *setting, const GfxScriptCommand *commands, int ncommands,
                     std::vector<GfxScriptEvent> *out, std::string *err);

/* Queues one input event into the layer's scripted input (gfx_input_*). Answers false, queuing
 * nothing, for a command: the program carries those out itself. */
bool gfx_script_queue(const GfxScriptEvent &ev);

/* The key a name gives (A to Z, 0 to 9, F1 to F12, SPACE, ENTER, ESCAPE, LEFT_CONTROL ...);
 * 0 when none. */
int gfx_script_key(const std::string &name);

/* A whole number of the whole text within lo..hi. */
bool gfx_script_long(const char *s, long lo, long hi, long *out);
/* A finite number of the whole text within -lim..lim. */
bool gfx_script_num(const char *s, double lim, double *out);

#endif /* GFX_SCRIPT_H */
