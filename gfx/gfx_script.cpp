/* gfx_script.cpp - The scripted input file of the window programs' test modes: reading its lines
 * and queuing its events into the layer's scripted input. */
#include "gfx_script.h"

#include "gfx_test.h"
#include "raylib.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Key names as the graphics layer's KEY_ constants spell them, without the prefix.
struct KeyName {
    const char *name;
    int key;
};
// Letters, digits and F1 to F12 are not listed because gfx_script_key works them out from the
// name. Names must match exactly, capitals included.
constexpr KeyName kKeys[] = {
    {"SPACE", KEY_SPACE}, {"ENTER", KEY_ENTER}, {"ESCAPE", KEY_ESCAPE}, {"BACKSPACE", KEY_BACKSPACE},
    {"TAB", KEY_TAB}, {"DELETE", KEY_DELETE}, {"LEFT", KEY_LEFT}, {"RIGHT", KEY_RIGHT}, {"UP", KEY_UP},
    {"DOWN", KEY_DOWN}, {"HOME", KEY_HOME}, {"END", KEY_END}, {"PAGE_UP", KEY_PAGE_UP}, {"PAGE_DOWN", KEY_PAGE_DOWN},
    {"LEFT_SHIFT", KEY_LEFT_SHIFT}, {"RIGHT_SHIFT", KEY_RIGHT_SHIFT}, {"LEFT_CONTROL", KEY_LEFT_CONTROL},
    {"RIGHT_CONTROL", KEY_RIGHT_CONTROL}, {"LEFT_ALT", KEY_LEFT_ALT}, {"RIGHT_ALT", KEY_RIGHT_ALT},
    {"SLASH", KEY_SLASH}, {"PERIOD", KEY_PERIOD}, {"COMMA", KEY_COMMA}, {"MINUS", KEY_MINUS}, {"EQUAL", KEY_EQUAL},
    {"GRAVE", KEY_GRAVE}, {"SEMICOLON", KEY_SEMICOLON}, {"APOSTROPHE", KEY_APOSTROPHE},
    {"LEFT_BRACKET", KEY_LEFT_BRACKET}, {"RIGHT_BRACKET", KEY_RIGHT_BRACKET}, {"BACKSLASH", KEY_BACKSLASH},
    {"INSERT", KEY_INSERT},
};

// The text split at blanks, at most max words; the last word keeps the rest of the line.
std::vector<std::string> script_words(const std::string &line, size_t max) {
    std::vector<std::string> out;
    size_t at = 0;
    while (out.size() < max) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string::npos) break;
        // For the last word, end is set after the line's last non-blank, so blanks inside it
        // survive: "12 char a b" with max 2 gives "12" and "char a b".
        size_t end = out.size() + 1 == max ? line.find_last_not_of(" \t\r") + 1 : line.find_first_of(" \t\r", at);
        if (end == std::string::npos) end = line.size();
        out.push_back(line.substr(at, end - at));
        at = end;
    }
    return out;
}

// What an unknown line is told: every event and command the file may hold.
std::string script_kinds(const GfxScriptCommand *commands, int ncommands) {
    std::string s = "key NAME down|up, char TEXT, move X Y, button N down|up, wheel DY, drop FILE";
    for (int i = 0; i < ncommands; i++) {
        s += std::string(", ") + commands[i].name;
        if (commands[i].value) s += std::string(" ") + commands[i].value;
    }
    return s;
}

// One line of the file into *ev; false with *err saying why.
bool script_event(const std::string &line, const GfxScriptCommand *commands, int ncommands, GfxScriptEvent *ev,
                  std::string *err) {
    // Takes off the frame number, then tries the rest against each kind in turn. A line whose kind
    // is right but whose arguments are not falls through every test and gets the closing error.
    std::vector<std::string> w = script_words(line, 2);
    if (w.size() < 2 || !gfx_script_long(w[0].c_str(), 1, 100000000, &ev->frame)) {
        *err = "wants a frame number from 1 and an event";
        return false;
    }
    const std::string &rest = w[1];
    // The fixed forms have at most three words; the fourth is there to expose extras, so "move 1 2
    // 3" splits into four and is refused.
    std::vector<std::string> a = script_words(rest, 4);
    const std::string &kind = a[0];
    double x, y;
    long n;
    // The assignment is part of the test: gfx_script_key answers 0 for an unknown name, which
    // makes the line fail.
    if (kind == "key" && a.size() == 3 && (a[2] == "down" || a[2] == "up") && (ev->code = gfx_script_key(a[1]))) {
        ev->kind = GFX_SCRIPT_KEY;
        ev->down = a[2] == "down";
        return true;
    }
    if (kind == "char" && rest.size() > 5) {
        ev->kind = GFX_SCRIPT_CHAR;
        // Skips "char" and one blank, taking the text from the unsplit rest so that its inner
        // spacing is kept. Any further blanks before the text belong to it.
        ev->text = rest.substr(5);
        return true;
    }
    if (kind == "move" && a.size() == 3 && gfx_script_num(a[1].c_str(), 100000, &x) &&
        gfx_script_num(a[2].c_str(), 100000, &y)) {
        ev->kind = GFX_SCRIPT_MOVE;
        ev->x = (float)x, ev->y = (float)y;
        return true;
    }
    // A button by its number or its name.
    if (kind == "button" && a.size() == 3) {
        // Names become digits so that the one range check below serves both spellings.
        if (a[1] == "left") a[1] = "0";
        else if (a[1] == "right") a[1] = "1";
        else if (a[1] == "middle") a[1] = "2";
    }
    if (kind == "button" && a.size() == 3 && gfx_script_long(a[1].c_str(), 0, 2, &n) &&
        (a[2] == "down" || a[2] == "up")) {
        ev->kind = GFX_SCRIPT_BUTTON;
        ev->code = (int)n;
        ev->down = a[2] == "down";
        return true;
    }
    if (kind == "wheel" && a.size() == 2 && gfx_script_num(a[1].c_str(), 1000, &y)) {
        ev->kind = GFX_SCRIPT_WHEEL;
        ev->y = (float)y;
        return true;
    }
    if (kind == "drop" && a.size() >= 2) {
        ev->kind = GFX_SCRIPT_DROP;
        // Split again with a maximum of two, so that a path with blanks such as "my file.png"
        // stays whole.
        ev->paths.push_back(script_words(rest, 2)[1]);
        return true;
    }
    for (int i = 0; i < ncommands; i++) {
        // A command with a value needs something after its name, and one without must stand alone.
        if (kind != commands[i].name || (commands[i].value ? a.size() < 2 : a.size() != 1)) continue;
        ev->kind = GFX_SCRIPT_COMMAND;
        // The code is the command's index in the caller's table.
        ev->code = i;
        if (commands[i].value) ev->text = script_words(rest, 2)[1];
        return true;
    }
    *err = "is not an event (" + script_kinds(commands, ncommands) + ")";
    return false;
}

} // namespace

// Returns 0 for a name it does not know, which script_event relies on to refuse the line.
int gfx_script_key(const std::string &name) {
    if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return KEY_A + (name[0] - 'A');
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return KEY_ZERO + (name[0] - '0');
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        int n = atoi(name.c_str() + 1);
        // Turning the number back into text refuses spellings atoi lets through: "F01" and "F1x"
        // both give 1, but neither remainder equals "1".
        if (n >= 1 && n <= 12 && std::to_string(n) == name.substr(1)) return KEY_F1 + n - 1;
    }
    for (const KeyName &k : kKeys)
        if (name == k.name) return k.key;
    return 0;
}

bool gfx_script_long(const char *s, long lo, long hi, long *out) {
    // An empty string has to be caught here, since strtol would return 0 for it with end at the
    // terminator, just as for a valid number.
    if (!s || !*s) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old error would look
    // like a new one.
    errno = 0;
    char *end = nullptr;
    long v = strtol(s, &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool gfx_script_num(const char *s, double lim, double *out) {
    if (!s || !*s) return false;
    char *end = nullptr;
    double v = strtod(s, &end);
    // strtod also accepts "inf" and "nan", and a NaN would slip past the limit because comparing
    // it is false.
    if (*end || !std::isfinite(v) || std::fabs(v) > lim) return false;
    *out = v;
    return true;
}

// Appends to *out and stops at the first bad line, with its number in *err. The events before that
// line stay in *out.
bool gfx_script_read(const char *path, const char *setting, const GfxScriptCommand *commands, int ncommands,
                     std::vector<GfxScriptEvent> *out, std::string *err) {
    FILE *f = fopen(path, "rb");
    if (!f) {
        *err = std::string(setting) + ": can't read " + path;
        return false;
    }
    char buf[1024];
    int number = 0;
    bool ok = true;
    while (ok && fgets(buf, sizeof buf, f)) {
        number++;
        std::string line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        // Blank lines and # lines are skipped after being counted, so line numbers in messages
        // match the file.
        if (first == std::string::npos || line[first] == '#') continue;
        GfxScriptEvent ev{};
        std::string why;
        std::string where = std::string(setting) + ": " + path + " line " + std::to_string(number) + " ";
        if (!script_event(line, commands, ncommands, &ev, &why)) {
            *err = where + why;
            ok = false;
        } else if (!out->empty() && ev.frame < out->back().frame) {
            *err = where + "goes back to an earlier frame";
            // Frames may repeat but not go down, so *out stays sorted by frame, with events of one
            // frame in file order.
            ok = false;
        } else if (ev.kind == GFX_SCRIPT_DROP && !out->empty() && out->back().kind == GFX_SCRIPT_DROP &&
                   out->back().frame == ev.frame) {
            // The window layer hands over one list of dropped files at a time.
            out->back().paths.push_back(ev.paths[0]);
        } else {
            // Drops are joined only with the event directly before them: a drop, a move and
            // another drop on one frame stay three events.
            out->push_back(ev);
        }
    }
    fclose(f);
    return ok;
}

// Passes one event to the layer's scripted input. False means the event is a command, which the
// caller has to carry out itself.
bool gfx_script_queue(const GfxScriptEvent &ev) {
    switch (ev.kind) {
    case GFX_SCRIPT_KEY: gfx_input_key(ev.code, ev.down); break;
    case GFX_SCRIPT_CHAR:
        // The text's UTF-8 characters, one codepoint each.
        for (int at = 0; at < (int)ev.text.size();) {
            int len = 0;
            int cp = GetCodepointNext(ev.text.c_str() + at, &len);
            gfx_input_char(cp);
            // Moves at least one byte, so a reported length of 0 cannot hold the loop in place.
            at += len > 0 ? len : 1;
        }
        break;
    case GFX_SCRIPT_MOVE: gfx_input_mouse_move(ev.x, ev.y); break;
    case GFX_SCRIPT_BUTTON: gfx_input_mouse_button(ev.code, ev.down); break;
    case GFX_SCRIPT_WHEEL: gfx_input_wheel(0, ev.y); break;
    case GFX_SCRIPT_DROP: {
        // The pointers borrow from ev.paths, so they are good only while ev exists.
        std::vector<const char *> paths;
        for (const std::string &p : ev.paths) paths.push_back(p.c_str());
        gfx_input_drop_files(paths);
        break;
    }
    case GFX_SCRIPT_COMMAND: return false;
    }
    return true;
}
