// animedit.cpp - The Animation tab: keyframe animations of a blocky character, previewed on the
// character in the 3D view, played back, and saved as the game's animations/<Name>.json files
// that the engine's animation player reads.
#include "anim.h"

#include "studio.h"
#include "view.h"

#include "console.h"
#include "files.h"
#include "geom.h"
#include "instance.h"
#include "process.h"
#include "state.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

// Keeps one animation being edited in g_anim, which the drawing, input, file and preview code
// below all share. Drawing the tab picks the rig from the selection and turns mouse and field
// input into changes of the keys and of animTime. anim_frame then advances animTime and has
// anim_apply sample the keys and write the result into the character's parts. The poses are
// computed from a rest pose captured when posing starts, so the parts must be put back before that
// record is dropped. Sampling expects keys sorted by time, so code that adds, moves or loads keys
// calls anim_sort afterwards. Files are read by small callback-driven JSON helpers that step over
// members they don't know.
AnimEditor g_anim;
const char *const ANIM_LIMBS[ANIM_LIMB_COUNT] = {"Torso", "Head", "Right Arm", "Left Arm", "Right Leg", "Left Leg"};

namespace {

// Indices into ANIM_LIMBS and so into pose and animRest; they must follow a change in the order of
// that table.
enum { LIMB_TORSO = 0, LIMB_HEAD = 1, LIMB_LEFT_ARM = 3, LIMB_LEFT_LEG = 5 };
// FIELD_ANGLE is a base to which the axis is added, so 7710 to 7712 are taken.
enum { FIELD_NAME = 7701, FIELD_LENGTH = 7702, FIELD_KEY_NAME = 7703, FIELD_ANGLE = 7710 };
constexpr Color KEY_SELECTED = {255, 210, 80, 255};
constexpr Color KEY_MOVES = {200, 200, 205, 255};
constexpr Color KEY_STILL = {90, 90, 96, 255};
constexpr Color TIME_LINE = {230, 60, 60, 255};
constexpr float ROW_H = 20;
constexpr const char *NO_FILES = "No saved animations yet (they go in the game's animations folder).";

// References made while there is no game carry run 0 and match as long as there is still none.
int32_t current_run() { return g_engine.game ? g_engine.game->serial : 0; }

// Answers false once something else has claimed the press; a caller that acts on the press sets
// mouseTaken itself.
bool pressed_in(Rectangle r) {
  return !g_studio.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && hovered(r);
}

// Rounds to steps of 0.05 s and then clamps, in that order: 1.23 becomes 1.25, while 1.03 in a
// 1.03 s animation rounds to 1.05 and comes back to 1.03, so the end stays reachable.
float snap_time(float t) {
  t = std::round(t / 0.05f) * 0.05f;
  return std::clamp(t, 0.0f, g_anim.animLen);
}

// The "Open..." button and the box of its pop-up list.
Rectangle open_button(Rectangle r) { return {294, r.y + 6, 60, 22}; }
// The height is 22 per file plus 4 for the borders, up to 200: 3 files give 70, and 9 files would
// give 202 and so stop at 200.
Rectangle file_list_box(Rectangle r) { return {332, r.y + 34, 260, std::min(22.0f * g_anim.nAnimFiles + 4, 200.0f)}; }

// Text cut to size - 1 bytes at a whole UTF-8 character.
void copy_cut(char *dst, size_t size, const char *src) {
  // src[n] is the first byte left out. If it is a continuation byte the cut falls inside a
  // character, so n steps back to that character's lead byte. With size 4, two letters and a
  // 3-byte character, n goes from 3 to 2 and just the letters are kept.
  size_t n = strlen(src);
  if (n >= size) {
    n = size - 1;
    while (n > 0 && ((unsigned char)src[n] & 0xC0) == 0x80) n--;
  }
  memcpy(dst, src, n);
  dst[n] = 0;
}

// A number as read from a file: not finite reads as 0.
float finite_or_zero(double v) { return std::isfinite(v) && std::fabs(v) < 3e38 ? (float)v : 0.0f; }

// The search starts at the parent, so World itself and a null instance both answer false.
bool under_world(const Instance *p) {
  for (const Instance *a = p ? p->parent : nullptr; a; a = a->parent)
    if (a == g_engine.workspace) return true;
  return false;
}

void mat_from(const Mat3 &m, float out[9]) { memcpy(out, m.m, sizeof m.m); }
Mat3 mat_of(const float m[9]) {
  Mat3 r;
  memcpy(r.m, m, sizeof r.m);
  return r;
}
// out must not be the same array as v, since out[0] is written before the later rows read v[0].
void mat_vec(const Mat3 &m, const float v[3], float out[3]) {
  for (int i = 0; i < 3; i++) out[i] = m.m[3 * i] * v[0] + m.m[3 * i + 1] * v[1] + m.m[3 * i + 2] * v[2];
}

// Lets go of the parts without moving them. While animPosed is set, anim_restore has to run first,
// because these entries are the record it restores from.
void forget_rest() {
  for (AnimRestEntry &e : g_anim.animRest) anim_ref_set(&e.part, nullptr);
}

// Stores the rest pose of the rig's limbs; false (nothing stored) without a Torso part.
bool take_rest(Instance *rig) {
  forget_rest();
  for (int k = 0; k < ANIM_LIMB_COUNT; k++) {
    Instance *c = inst_find_child(rig, ANIM_LIMBS[k]);
    // A missing limb leaves its entry empty, and posing and restoring then pass over it.
    if (!c || !c->is_part || c->destroyed) continue;
    AnimRestEntry &e = g_anim.animRest[k];
    anim_ref_set(&e.part, c);
    memcpy(e.pos, c->position, sizeof e.pos);
    memcpy(e.rot, c->orientation, sizeof e.rot);
  }
  // The Torso is required because the other limbs are posed relative to its rest position and
  // orientation.
  if (anim_ref_get(&g_anim.animRest[LIMB_TORSO].part)) return true;
  forget_rest();
  return false;
}

// ---- The file ----

const char *ws(const char *p) {
  while (p && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) p++;
  // Null passes through, so calls can be nested without a check between them.
  return p;
}

// A number at p (after whitespace) into *v; the position after it, or null when no number is there.
const char *read_number(const char *p, double *v) {
  p = ws(p);
  if (!p || !*p || *p == '"' || *p == '{' || *p == '[') return nullptr;
  char *end = nullptr;
  double d = strtod(p, &end);
  // *v is untouched on failure. strtod also accepts "inf" and "nan", so callers have to filter
  // what they get.
  if (end == p) return nullptr;
  *v = d;
  return end;
}

// Calls member(name, value position) for each member of the object at p; answers the position
// after the object, or null when malformed. member answers the position after the value it
// read, or null to have it skipped.
template <typename Member> const char *read_object(const char *p, Member member) {
  p = ws(p);
  if (!p || *p != '{') return nullptr;
  p = ws(p + 1);
  if (*p == '}') return p + 1;
  for (;;) {
    // Longer names are cut to 63 bytes, which can't turn them into a known name because those are
    // all much shorter.
    char name[64];
    p = js_string(ws(p), name, sizeof name);
    if (!p) return nullptr;
    p = ws(p);
    if (*p != ':') return nullptr;
    const char *value = p + 1;
    const char *after = member(name, value);
    // The skip starts again at the value, not where member gave up, so a value of the wrong type
    // is passed over whole and reading goes on with the next member.
    p = after ? after : js_skip(value);
    if (!p) return nullptr;
    p = ws(p);
    if (*p == ',') {
      // A name has to follow the comma: in {"a": 1,} the next js_string finds '}' and the object
      // counts as malformed.
      p = ws(p + 1);
      continue;
    }
    return *p == '}' ? p + 1 : nullptr;
  }
}

// Calls item(value position) for each element of the array at p, as read_object does.
template <typename Item> const char *read_array(const char *p, Item item) {
  p = ws(p);
  if (!p || *p != '[') return nullptr;
  p = ws(p + 1);
  if (*p == ']') return p + 1;
  for (;;) {
    // A null answer means the element is skipped, as in read_object. After a trailing comma both
    // item and js_skip find no value at ']', which makes the array malformed.
    const char *after = item(p);
    p = after ? after : js_skip(p);
    if (!p) return nullptr;
    p = ws(p);
    if (*p == ',') {
      p = ws(p + 1);
      continue;
    }
    return *p == ']' ? p + 1 : nullptr;
  }
}

// The match is exact, including case and the space in names such as "Right Arm".
int limb_index(const char *name) {
  for (int k = 0; k < ANIM_LIMB_COUNT; k++)
    if (strcmp(name, ANIM_LIMBS[k]) == 0) return k;
  return -1;
}

// Fills the members it finds and leaves the others as the caller set them, so the caller passes a
// zeroed key. Unknown members and values of the wrong type are skipped without failing the key.
const char *read_key(const char *p, AnimKey *key) {
  return read_object(p, [&](const char *name, const char *value) -> const char * {
    double v;
    if (strcmp(name, "Time") == 0) {
      const char *after = read_number(value, &v);
      if (after) key->time = finite_or_zero(v);
      return after;
    }
    if (strcmp(name, "Name") == 0) return js_string(ws(value), key->name, sizeof key->name);
    if (strcmp(name, "Pose") != 0) return nullptr;
    return read_object(value, [&](const char *limb, const char *angles) -> const char * {
      int k = limb_index(limb);
      // Null has read_object skip the angles of a limb this editor doesn't have.
      if (k < 0) return nullptr;
      int i = 0;
      return read_array(angles, [&](const char *at) -> const char * {
        const char *after = read_number(at, &v);
        if (after && i < 3) key->pose[k][i] = finite_or_zero(v);
        // Counts elements that aren't numbers too, so later angles keep their axis: [10, "x", 30]
        // stores 10 and 30 on X and Z and leaves Y at 0. Numbers after the third are read but not
        // stored.
        i++;
        return after;
      });
    });
  });
}

void append_escaped(std::string *out, const char *text) {
  // Bytes are taken as unsigned so that UTF-8 bytes from 0x80 up don't compare as negative and
  // fall into the control character branch.
  for (const unsigned char *c = (const unsigned char *)text; *c; c++) {
    if (*c == '"' || *c == '\\') {
      *out += '\\';
      *out += (char)*c;
    } else if (*c < 0x20) {
      char u[8];
      snprintf(u, sizeof u, "\\u%04x", *c);
      *out += u;
    } else {
      *out += (char)*c;
    }
  }
}

// format must take exactly one double. The %g used by the callers keeps six significant digits, so
// 1.2345678 is written as 1.23457.
void appendf(std::string *out, const char *format, double a) {
  char buf[64];
  snprintf(buf, sizeof buf, format, a);
  *out += buf;
}

std::string anim_dir() { return std::string(g_studio.gamedir) + "/animations"; }

// A path in the console's message, cut to fit.
void report_path(int level, const char *format, const std::string &path) {
  char msg[700];
  snprintf(msg, sizeof msg, format, path.c_str());
  con_add(level, msg);
}

// ---- Drawing ----

// The play button's picture: a triangle, or two bars while playing.
void draw_play_icon(Rectangle r, int playing) {
  const float cx = r.x + r.width / 2, cy = r.y + r.height / 2;
  if (playing) {
    DrawRectangleRec({cx - 5, cy - 6, 4, 12}, UI_TEXT);
    DrawRectangleRec({cx + 1, cy - 6, 4, 12}, UI_TEXT);
  } else {
    // raylib wants the corners counter-clockwise on screen; in the other order the triangle is
    // culled and doesn't show.
    DrawTriangle({cx - 4, cy - 7}, {cx - 4, cy + 7}, {cx + 7, cy}, UI_TEXT);
  }
}

// A text field showing a number; answers 1 with *v when a finite number was committed.
int number_field(int id, Rectangle r, double shown, double *v) {
  char text[64], out[64];
  snprintf(text, sizeof text, "%g", shown);
  if (!text_field(id, r, text, out, sizeof out)) return 0;
  char *end = nullptr;
  double d = strtod(out, &end);
  // Text that doesn't start with a number is no commit and leaves *v alone. Trailing text is
  // ignored, so "12abc" commits 12.
  if (end == out || !std::isfinite(d)) return 0;
  *v = d;
  return 1;
}

void set_angle(int axis, double value) {
  // Finds or makes the key before changing it. A new key starts from the sampled pose, so the
  // other limbs and axes stay as they look at this moment.
  int k = anim_key_here();
  g_anim.animPlaying = 0;
  // With the key table full and no key at this time, the edit is dropped, though playback has
  // already stopped.
  if (k < 0) return;
  g_anim.akeys[k].pose[g_anim.animLimb][axis] = (float)std::clamp(value, -360.0, 360.0);
}

// Choosing the character from the selection (step 1 of the tab).
void choose_rig() {
  Instance *rig = anim_find_rig(g_sel.sel);
  // A selection that leads to no character keeps the one chosen before, so work can go on while
  // something else is selected.
  if (!rig) return;
  if (rig != anim_ref_get(&g_anim.animRig)) {
    // The old character must be put back while its rest entries still exist; after forget_rest
    // nothing would know where its parts belong.
    if (g_anim.animPosed) anim_restore();
    forget_rest();
    anim_ref_set(&g_anim.animRig, rig);
  }
  // Selecting a limb part directly under the rig also makes it the limb the side panel edits;
  // other children leave animLimb as it is.
  if (g_sel.sel && g_sel.sel->parent == rig) {
    int k = limb_index(g_sel.sel->name);
    if (k >= 0) g_anim.animLimb = k;
  }
}

void open_list() {
  PlatName names[ANIM_FILES_MAX];
  // Only names that fit the list's slots are listed: a cut name would open another file.
  int n = plat_list_files(anim_dir().c_str(), names, ANIM_FILES_MAX);
  g_anim.nAnimFiles = 0;
  for (int i = 0; i < n; i++) {
    if (strlen(names[i]) >= sizeof g_anim.animFiles[0]) continue;
    snprintf(g_anim.animFiles[g_anim.nAnimFiles++], sizeof g_anim.animFiles[0], "%s", names[i]);
  }
  if (g_anim.nAnimFiles == 0) {
    g_anim.animListOpen = 0;
    con_add(CON_INFO, NO_FILES);
    return;
  }
  g_anim.animListOpen = !g_anim.animListOpen;
  g_anim.animListFrame = g_studio.frameNo;
}

void draw_first_row(Rectangle r, Instance *rig) {
  const float y = r.y + 6;
  ui_text("Animation", 10, y + 4, 14, UI_TEXT);
  char out[1024];
  // An empty name is refused, so the previous one stays.
  if (text_field(FIELD_NAME, {84, y, 160, 22}, g_anim.animName, out, sizeof out) && out[0])
    copy_cut(g_anim.animName, sizeof g_anim.animName, out);
  if (small_button({250, y, 40, 22}, "New")) anim_new();
  if (small_button(open_button(r), "Open...")) open_list();
  if (small_button({358, y, 46, 22}, "Save")) anim_save();
  ui_text("Length", 414, y + 4, 14, UI_DIM);
  double v;
  // Values outside 0.1 to 600 s are ignored rather than clamped. Shortening pulls animTime back to
  // the new end but leaves the keys' times alone.
  if (number_field(FIELD_LENGTH, {462, y, 50, 22}, g_anim.animLen, &v) && v >= 0.1 && v <= 600) {
    g_anim.animLen = (float)v;
    g_anim.animTime = std::min(g_anim.animTime, g_anim.animLen);
  }
  ui_text("s", 516, y + 4, 14, UI_DIM);
  if (checkbox({532, y + 3, 16, 16}, g_anim.animLoop)) g_anim.animLoop = !g_anim.animLoop;
  ui_text("Loops", 554, y + 4, 14, UI_DIM);
  char who[160];
  snprintf(who, sizeof who, "Character: %s", rig->name);
  ui_text(who, r.x + r.width - 10 - ui_text_w(who, 14), y + 4, 14, UI_DIM);
}

void draw_second_row(Rectangle r) {
  const float y = r.y + 34;
  const Rectangle play = {10, y, 28, 22};
  DrawRectangleRec(play, hovered(play) ? UI_HOVER : UI_FILL);
  DrawRectangleLinesEx(play, 1, UI_LINE);
  draw_play_icon(play, g_anim.animPlaying);
  if (pressed_in(play)) {
    g_studio.mouseTaken = 1;
    g_anim.animPlaying = !g_anim.animPlaying;
    // Play pressed at the end starts again from 0; otherwise a non-looping animation would stop
    // again on its next step.
    if (g_anim.animPlaying && g_anim.animTime >= g_anim.animLen) g_anim.animTime = 0;
  }
  char t[64];
  snprintf(t, sizeof t, "%.2f / %.2f s", g_anim.animTime, g_anim.animLen);
  ui_text(t, 46, y + 4, 14, UI_TEXT);
  if (small_button({150, y, 70, 22}, "Add key")) anim_key_here();
  // Read after "Add key" has been handled, so a key just made is the selected one and gets its
  // delete and name controls in this same frame.
  const int k = g_anim.animSelKey;
  if (k < 0 || k >= g_anim.nAKeys) return;
  if (small_button({226, y, 80, 22}, "Delete key")) {
    // Closes the gap by moving the later keys down one place: deleting key 1 of 5 moves 3 keys,
    // and deleting the last moves none.
    memmove(&g_anim.akeys[k], &g_anim.akeys[k + 1], sizeof(AnimKey) * (size_t)(g_anim.nAKeys - k - 1));
    g_anim.nAKeys--;
    g_anim.animSelKey = -1;
    g_anim.animDragKey = -1;
    // Leaves before the name field, since k no longer stands for the deleted key.
    return;
  }
  ui_text("Key name", 314, y + 4, 14, UI_DIM);
  char out[1024];
  if (text_field(FIELD_KEY_NAME, {380, y, 150, 22}, g_anim.akeys[k].name, out, sizeof out))
    copy_cut(g_anim.akeys[k].name, sizeof g_anim.akeys[k].name, out);
  ui_text("(scripts hear it: KeyframeReached)", 538, y + 5, 12, UI_HINT);
}

// The timeline, the limb rows and the keys (steps 4 to 7 of the tab).
void draw_timeline(Rectangle r, Instance *rig) {
  const float top = r.y + 68, x0 = 120;
  // The track leaves 8 pixels free at both ends so that marks at 0 and at the end fit inside. A
  // tab 1000 wide gives a width of 580 and a track of 564, from x 128 to 692. draw_side repeats
  // the width formula and has to change with it.
  const float width = std::max(r.width - 420, 200.0f), track = width - 16, tx = 128;
  const float len = g_anim.animLen;
  auto x_of = [&](float t) { return tx + t * track / len; };
  // The inverse of x_of, then snapped and clamped, so dragging past either end gives 0 or the
  // animation's length.
  auto t_of = [&](float x) { return snap_time((x - tx) / track * len); };
  const float rows = top + 20, bottom = rows + (float)ANIM_LIMB_COUNT * ROW_H;
  DrawRectangleRec({x0, top, width, bottom - top}, UI_FILL);
  // Twenty equal steps with a taller, labelled tick at every fifth; 2 s is labelled 0, 0.5, 1, 1.5
  // and 2.
  for (int i = 0; i <= 20; i++) {
    const float x = x_of(len * i / 20);
    const bool big = i % 5 == 0;
    DrawRectangleRec({x, top + (big ? 2 : 8), 1, big ? 16.0f : 10.0f}, UI_DIM);
    if (big) {
      char label[32];
      snprintf(label, sizeof label, "%.2g", len * i / 20);
      ui_text(label, x + 3, top + 2, 11, UI_DIM);
    }
  }
  // The limb rows.
  for (int k = 0; k < ANIM_LIMB_COUNT; k++) {
    const Rectangle row = {0, rows + k * ROW_H, x0 + width, ROW_H};
    if (k == g_anim.animLimb) DrawRectangleRec(row, UI_HOVER);
    ui_text(ANIM_LIMBS[k], 10, row.y + 3, 13, k == g_anim.animLimb ? UI_TEXT : UI_DIM);
    if (pressed_in({0, row.y, x0, ROW_H})) {
      g_studio.mouseTaken = 1;
      g_anim.animLimb = k;
      Instance *part = inst_find_child(rig, ANIM_LIMBS[k]);
      // choose_rig takes the limb from the selection at each draw, so selecting the part keeps a
      // limb selected earlier from coming back.
      if (part && part->is_part) select_inst(part);
    }
  }
  // The keys.
  const int sel = g_anim.animSelKey;
  for (int i = 0; i < g_anim.nAKeys; i++) {
    const AnimKey &key = g_anim.akeys[i];
    const float x = x_of(key.time);
    DrawRectangleRec({x, top, 1, bottom - top}, Color{255, 255, 255, 40});
    for (int k = 0; k < ANIM_LIMB_COUNT; k++) {
      // A key's mark is brighter for a limb with an angle other than 0. This looks at the key
      // alone, not at whether the limb differs from the key before.
      const bool moves = key.pose[k][0] != 0 || key.pose[k][1] != 0 || key.pose[k][2] != 0;
      const Color c = i == sel ? KEY_SELECTED : moves ? KEY_MOVES : KEY_STILL;
      const Vector2 m = {x, rows + k * ROW_H + ROW_H / 2};
      // The two triangles make one diamond, both with counter-clockwise corners as raylib
      // requires.
      DrawTriangle({m.x, m.y - 5}, {m.x - 5, m.y}, {m.x + 5, m.y}, c);
      DrawTriangle({m.x - 5, m.y}, {m.x, m.y + 5}, {m.x + 5, m.y}, c);
    }
    if (key.name[0]) ui_text(key.name, x - ui_text_w(key.name, 11) / 2, bottom + 3, 11, UI_DIM);
  }
  // A press on a key's mark drags it; elsewhere in the timeline it scrubs.
  const Rectangle area = {x0, top, width, bottom - top};
  if (pressed_in(area)) {
    g_studio.mouseTaken = 1;
    g_studio.activeField = -1;
    const float mx = GetMousePosition().x;
    int hit = -1;
    // The first key within 6 pixels wins, so where marks overlap the earlier key is picked. On a
    // 564 pixel track of 2 s that reach is about 0.02 s.
    for (int i = 0; i < g_anim.nAKeys && hit < 0; i++)
      if (std::fabs(mx - x_of(g_anim.akeys[i].time)) <= 6) hit = i;
    g_anim.animPlaying = 0;
    if (hit >= 0) {
      g_anim.animSelKey = g_anim.animDragKey = hit;
      // The time jumps to the key exactly, so that the side panel edits this key instead of making
      // a new one beside it.
      g_anim.animTime = g_anim.akeys[hit].time;
    } else {
      g_anim.animSelKey = -1;
      g_anim.animScrub = 1;
    }
  }
  // Cleared before the drag step below, so the frame in which the button is up no longer moves the
  // key or the time.
  if (!IsMouseButtonDown(MOUSE_BUTTON_LEFT)) g_anim.animScrub = 0, g_anim.animDragKey = -1;
  if (g_anim.animDragKey >= 0 && g_anim.animDragKey < g_anim.nAKeys) {
    const float t = t_of(GetMousePosition().x);
    g_anim.akeys[g_anim.animDragKey].time = t;
    g_anim.animTime = t;
    // anim_sort follows the selected key, so the dragged key is selected first and its new index
    // read back afterwards. With keys at 0, 0.5 and 1, dragging the middle one to 1.2 turns index
    // 1 into 2, and the drag goes on with 2.
    g_anim.animSelKey = g_anim.animDragKey;
    anim_sort();
    g_anim.animDragKey = g_anim.animSelKey;
  } else if (g_anim.animScrub) {
    g_anim.animTime = t_of(GetMousePosition().x);
  }
  // Drawn after the input so that the line shows the time set in this frame and lies over the
  // keys.
  DrawRectangleRec({x_of(g_anim.animTime) - 1, top, 2, bottom - top}, TIME_LINE);
}

// The angles of animLimb at the current time (step 8 of the tab).
void draw_side(Rectangle r) {
  // Starts 20 pixels to the right of the timeline, using the width formula of draw_timeline.
  const float x = 120 + std::max(r.width - 420, 200.0f) + 20, y = r.y + 68;
  const int limb = std::clamp((int)g_anim.animLimb, 0, ANIM_LIMB_COUNT - 1);
  ui_text(ANIM_LIMBS[limb], x, y, 14, UI_ACCENT);
  float pose[ANIM_LIMB_COUNT][3];
  // Between keys this shows the interpolated angles, which is what an edit there starts from.
  anim_sample(g_anim.animTime, pose);
  static const char *const labels[3] = {"Swing (X)", "Twist (Y)", "Out (Z)"};
  for (int a = 0; a < 3; a++) {
    const float ry = y + 22 + a * 30;
    ui_text(labels[a], x, ry + 4, 13, UI_DIM);
    // Rounded to a tenth of a degree, and the buttons step from the rounded value: 12.34 shows as
    // 12.3 and "+" sets 27.3.
    const float angle = std::round(pose[limb][a] * 10) / 10;
    if (small_button({x + 76, ry, 22, 22}, "-")) set_angle(a, angle - 15.0);
    double v;
    if (number_field(FIELD_ANGLE + a, {x + 102, ry, 64, 22}, angle, &v)) set_angle(a, v);
    if (small_button({x + 170, ry, 22, 22}, "+")) set_angle(a, angle + 15.0);
    ui_text("deg", x + 198, ry + 4, 13, UI_DIM);
  }
  ui_text("X: + forward.  Z: + out to the side.", x, y + 114, 12, UI_HINT);
  ui_text(g_anim.nAKeys ? "Changing an angle makes a keyframe here." : "Change an angle to make the first keyframe.", x,
          y + 130, 12, UI_HINT);
}

// The pop-up list of "Open..." (step 9 of the tab): its box, and its input before the rows so
// that it takes a press over them first.

void file_list_input(Rectangle r) {
  if (!g_anim.animListOpen || !IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) return;
  const Rectangle box = file_list_box(r);
  if (!hovered(box)) {
    // A press on "Open..." toggles the list there; one elsewhere closes it.
    if (g_studio.frameNo != g_anim.animListFrame && !hovered(open_button(r))) g_anim.animListOpen = 0;
    return;
  }
  g_studio.mouseTaken = 1;
  // Rows are 22 high below a 2 pixel border, so a press 50 pixels down gives 48 / 22, row 2.
  const int i = (int)((GetMousePosition().y - box.y - 2) / 22);
  if (i < 0 || i >= g_anim.nAnimFiles) return;
  char file[64];
  snprintf(file, sizeof file, "%s", g_anim.animFiles[i]);
  g_anim.animListOpen = 0;
  anim_open(file);
}

void file_list_draw(Rectangle r) {
  if (!g_anim.animListOpen) return;
  const Rectangle box = file_list_box(r);
  DrawRectangleRec(box, UI_DLG_FILL);
  DrawRectangleLinesEx(box, 1, UI_DLG_BORDER);
  // Clips the rows that go past the box once its height has reached the limit of 200.
  ui_begin_scissor(box);
  for (int i = 0; i < g_anim.nAnimFiles; i++) {
    const Rectangle row = {box.x + 2, box.y + 2 + i * 22.0f, box.width - 4, 22};
    // The box is tested as well so that a row cut off by its edge doesn't light up from the part
    // outside.
    if (hovered(row) && hovered(box)) DrawRectangleRec(row, UI_DLG_CHOSEN);
    ui_text(g_anim.animFiles[i], row.x + 6, row.y + 4, 14, UI_TEXT);
  }
  EndScissorMode();
}

} // namespace

// ---- Kept instances ----

void anim_ref_set(AnimRef *ref, Instance *p) {
  // Setting the instance already kept changes nothing, so one reference accounts for one hold.
  // Null goes on, to release what was kept.
  if (p == anim_ref_get(ref) && p) return;
  // The new hold comes before the old one is released, so the new instance is held throughout the
  // change.
  if (p) view_hold(p, 1);
  // Read after the hold: a hold taken under another game's run lets go of nothing stale.
  Instance *old = anim_ref_get(ref);
  ref->p = p;
  ref->run = current_run();
  if (old) view_hold(old, 0);
}

Instance *anim_ref_get(const AnimRef *ref) {
  // A pointer from another run is rejected by comparing run numbers, without reading through it.
  return ref->p && ref->run == current_run() ? ref->p : nullptr;
}

// ---- Sampling and posing ----

void anim_sample(float t, float pose[ANIM_LIMB_COUNT][3]) {
  const int n = g_anim.nAKeys;
  if (n == 0) {
    memset(pose, 0, sizeof(float) * ANIM_LIMB_COUNT * 3);
    return;
  }
  const AnimKey *keys = g_anim.akeys;
  int a = 0, b = 0;
  // Outside the keys a and b are the same key, which makes d and s 0 below and gives that key's
  // pose unchanged.
  if (t >= keys[n - 1].time) {
    a = b = n - 1;
  } else if (t > keys[0].time) {
    // Relies on keys sorted by time and takes the first pair around t. With keys at 0, 1, 1 and 2,
    // t = 1 gives the first of the two keys at 1.
    for (int i = 0; i + 1 < n; i++)
      if (keys[i].time <= t && t <= keys[i + 1].time) {
        a = i, b = i + 1;
        break;
      }
  }
  const float d = keys[b].time - keys[a].time;
  float s = 0;
  // Also false for two keys at the same time, which would otherwise divide by 0.
  if (d > 0) {
    const float u = (t - keys[a].time) / d;
    // Eases in and out: a quarter of the way, u = 0.25, gives s = 0.15625, so an angle going from
    // 0 to 90 is at about 14. Angles don't take the short way round: 350 to 10 turns back through
    // 340 degrees.
    s = u * u * (3 - 2 * u);
  }
  for (int k = 0; k < ANIM_LIMB_COUNT; k++)
    for (int i = 0; i < 3; i++) pose[k][i] = keys[a].pose[k][i] + (keys[b].pose[k][i] - keys[a].pose[k][i]) * s;
}

void anim_rot3(float x, float y, float z, float out[9]) {
  // One angle per matrix, so that the order of the product is set by the multiplications here and
  // not by how the engine combines a full orientation.
  const float ax[3] = {x, 0, 0}, ay[3] = {0, y, 0}, az[3] = {0, 0, z};
  Mat3 rx, ry, rz, m;
  geom_rot_matrix(ax, &rx);
  geom_rot_matrix(ay, &ry);
  geom_rot_matrix(az, &rz);
  mat3_mul(&rx, &ry, &m);
  // The result overwrites an input, here and in anim_apply, so mat3_mul must read its inputs
  // before it writes.
  mat3_mul(&m, &rz, &m);
  mat_from(m, out);
}

void anim_restore() {
  for (AnimRestEntry &e : g_anim.animRest) {
    Instance *p = anim_ref_get(&e.part);
    // A destroyed part is passed over and the others are still put back.
    if (!p || p->destroyed) continue;
    memcpy(p->position, e.pos, sizeof e.pos);
    memcpy(p->orientation, e.rot, sizeof e.rot);
    inst_phys_changed(p);
  }
  g_anim.animPosed = 0;
}

void anim_apply() {
  Instance *rig = anim_ref_get(&g_anim.animRig);
  // The rig is gone or out of World: the parts that remain are restored first, then the rest
  // entries and the rig are let go.
  if (!rig || rig->destroyed || !under_world(rig)) {
    if (g_anim.animPosed) anim_restore();
    forget_rest();
    anim_ref_set(&g_anim.animRig, nullptr);
    return;
  }
  // The rest pose is captured only on the step from unposed to posed. Later the parts hold the
  // preview's pose, and capturing that as rest would lose the real one.
  if (!g_anim.animPosed) {
    if (!take_rest(rig)) return;
    g_anim.animPosed = 1;
  }
  Instance *torso = anim_ref_get(&g_anim.animRest[LIMB_TORSO].part);
  if (!torso || torso->destroyed) return;
  float pose[ANIM_LIMB_COUNT][3];
  anim_sample(g_anim.animTime, pose);

  const AnimRestEntry &tr = g_anim.animRest[LIMB_TORSO];
  Mat3 R0, R0t, P, W;
  geom_rot_matrix(tr.rot, &R0);
  // The transpose of a rotation is its inverse, so R0t turns world directions into the Torso's
  // rest frame.
  mat3_transpose(&R0, &R0t);
  float m[9];
  anim_rot3(pose[0][0], pose[0][1], pose[0][2], m);
  P = mat_of(m);
  // The pose is applied in the Torso's own frame. W, its posed world orientation, carries the
  // limbs below, while its centre stays at the rest position.
  mat3_mul(&R0, &P, &W);
  geom_matrix_to_orient(torso->orientation, &W);
  memcpy(torso->position, tr.pos, sizeof tr.pos);
  inst_phys_changed(torso);

  for (int k = 1; k < ANIM_LIMB_COUNT; k++) {
    const AnimRestEntry &e = g_anim.animRest[k];
    Instance *limb = anim_ref_get(&e.part);
    if (!limb || limb->destroyed) continue;
    Mat3 Rk, M, L;
    geom_rot_matrix(e.rot, &Rk);
    // M is the limb's rest orientation as seen from the Torso, and q below is its rest centre in
    // that same frame.
    mat3_mul(&R0t, &Rk, &M);
    const float d[3] = {e.pos[0] - tr.pos[0], e.pos[1] - tr.pos[1], e.pos[2] - tr.pos[2]};
    float q[3], j[3];
    mat_vec(R0t, d, q);
    // The joint lies at the end of the limb nearest the body: the bottom of the Head, the top of
    // arms and legs. An arm 2 high has its joint 1 above its centre.
    const float h = k == LIMB_HEAD ? -limb->size[1] / 2 : limb->size[1] / 2;
    const float up[3] = {0, h, 0};
    mat_vec(M, up, j);
    for (int i = 0; i < 3; i++) j[i] += q[i];
    // Z is mirrored for the left limbs so that the same positive angle moves either side outwards.
    const float z = k == LIMB_LEFT_ARM || k == LIMB_LEFT_LEG ? -pose[k][2] : pose[k][2];
    anim_rot3(pose[k][0], pose[k][1], z, m);
    P = mat_of(m);
    // Orientation W * P * M: the limb turns about its joint and follows the Torso.
    mat3_mul(&W, &P, &L);
    mat3_mul(&L, &M, &L);
    geom_matrix_to_orient(limb->orientation, &L);
    // From the joint to the limb's centre. Turning this and adding the joint back swings the
    // centre around it: with centre (1.5, 0, 0) and joint (1.5, 1, 0), a swing of 180 turns (0,
    // -1, 0) into (0, 1, 0) and puts the centre at (1.5, 2, 0), arm straight up.
    const float qj[3] = {q[0] - j[0], q[1] - j[1], q[2] - j[2]};
    float turned[3], local[3], world[3];
    mat_vec(P, qj, turned);
    for (int i = 0; i < 3; i++) local[i] = j[i] + turned[i];
    mat_vec(W, local, world);
    // The result is relative to the Torso's centre, so the Torso's rest position is added last.
    for (int i = 0; i < 3; i++) limb->position[i] = world[i] + tr.pos[i];
    inst_phys_changed(limb);
  }
}

void anim_frame(float dt) {
  const bool active = g_studio.bottomTab == TAB_ANIMATION && g_studio.showOutput &&
                      anim_ref_get(&g_anim.animRig) && !plat_running();
  if (!active) {
    // Leaving the tab, closing the panel or starting a test puts the parts back here, once, as
    // anim_restore clears animPosed.
    if (g_anim.animPosed) anim_restore();
    return;
  }
  if (g_anim.animPlaying && std::isfinite(dt) && dt > 0) {
    g_anim.animTime += dt;
    if (g_anim.animTime >= g_anim.animLen) {
      if (g_anim.animLoop) {
        // The overshoot is kept so a loop doesn't lose time: 2.3 s in a 2 s animation goes on at
        // 0.3.
        g_anim.animTime = std::fmod(g_anim.animTime, g_anim.animLen);
      } else {
        // Stops exactly at the end, so the final pose stays in view.
        g_anim.animTime = g_anim.animLen;
        g_anim.animPlaying = 0;
      }
    }
  }
  // Also runs while paused, so scrubbing and edited angles show on the character.
  anim_apply();
}

void anim_forget_rig() {
  if (g_anim.animPosed) anim_restore();
  forget_rest();
  anim_ref_set(&g_anim.animRig, nullptr);
}

// Drops the references of both tabs, after putting posed parts back while they can still be
// reached.
void anim_world_replaced() {
  anim_forget_rig();
  state_drop_refs();
}

void anim_rest_pose() {
  // The rig stays chosen, so the next active anim_frame captures the rest pose afresh and poses it
  // again.
  if (g_anim.animPosed) anim_restore();
}

Instance *anim_find_rig(Instance *from) {
  // Stops below World and the game root. The Torso is found by name here; take_rest later also
  // asks that it be a part.
  for (Instance *p = from; p && p != g_engine.workspace && p != g_engine.game; p = p->parent)
    if (!p->destroyed && inst_isa(p, "Model") && inst_find_child(p, "Torso") && inst_find_class(p, "Humanoid"))
      return p;
  return nullptr;
}

// ---- Keys ----

int anim_key_here() {
  for (int i = 0; i < g_anim.nAKeys; i++)
    if (std::fabs(g_anim.akeys[i].time - g_anim.animTime) <= 0.005f) return g_anim.animSelKey = i;
  if (g_anim.nAKeys >= ANIM_KEYS_MAX) return -1;
  AnimKey key{};
  key.time = g_anim.animTime;
  // Sampled before the key is added, so the new key holds the pose already showing at this time.
  anim_sample(g_anim.animTime, key.pose);
  g_anim.akeys[g_anim.nAKeys] = key;
  // Selects the key at the end of the array; anim_sort then moves the selection along to its place
  // in time.
  g_anim.animSelKey = g_anim.nAKeys++;
  anim_sort();
  return g_anim.animSelKey;
}

void anim_sort() {
  // The selected key is followed through the moves, so a key dragged onto its neighbour's time
  // stays the one selected (and dragged) rather than handing over to the neighbour.
  int sel = g_anim.animSelKey;
  for (int i = 1; i < g_anim.nAKeys; i++) {
    AnimKey k = g_anim.akeys[i];
    // Noted before the shifts, which change sel themselves: if the selected key 1 moves up to make
    // room for key 2, sel becomes 2, and a test made afterwards would take key 2 for the selected
    // one.
    const bool moving = sel == i;
    int j = i - 1;
    // Comparing with > and not >= leaves keys of equal time in their order.
    for (; j >= 0 && g_anim.akeys[j].time > k.time; j--) {
      g_anim.akeys[j + 1] = g_anim.akeys[j];
      if (sel == j) sel = j + 1;
    }
    g_anim.akeys[j + 1] = k;
    if (moving) sel = j + 1;
  }
  g_anim.animSelKey = sel;
}

void anim_new() {
  g_anim.nAKeys = 0;
  g_anim.animSelKey = g_anim.animDragKey = -1;
  g_anim.animLoop = g_anim.animPlaying = 0;
  g_anim.animTime = 0;
  snprintf(g_anim.animName, sizeof g_anim.animName, "MyAnimation");
  g_anim.animLen = 2;
}

// ---- The file ----

const char *js_string(const char *text, char *out, int size) {
  if (!text || *text != '"') return nullptr;
  int n = 0;
  // Bytes beyond the buffer are dropped but reading goes on, so the position after the closing
  // quote is right even for a cut string.
  auto put = [&](char c) {
    if (out && n < size - 1) out[n++] = c;
  };
  const char *p = text + 1;
  for (; *p && *p != '"'; p++) {
    if (*p != '\\') {
      put(*p);
      continue;
    }
    // A backslash at the very end leaves p on the terminator, and the answer is null.
    if (!*++p) break;
    switch (*p) {
    case 'n': put('\n'); break;
    case 't': put('\t'); break;
    case 'r': put('\r'); break;
    case 'b': put('\b'); break;
    case 'f': put('\f'); break;
    case 'u': {
      unsigned v = 0;
      int i = 0;
      // The digit test fails on the terminating zero, so this doesn't read past the end of the
      // text.
      for (; i < 4 && isxdigit((unsigned char)p[1 + i]); i++)
        v = v * 16 + (unsigned)(isdigit((unsigned char)p[1 + i]) ? p[1 + i] - '0' : (tolower(p[1 + i]) - 'a' + 10));
      if (i < 4) {
        put('u'); // not a full escape: the letter as it stands
        break;
      }
      // Moves to the last hex digit; the loop's own step then passes it.
      p += 4;
      // A whole UTF-8 character or none, so a cut never splits one.
      char u[4];
      int len = v < 0x80 ? 1 : v < 0x800 ? 2 : 3;
      if (len == 1) u[0] = (char)v;
      else if (len == 2) u[0] = (char)(0xC0 | (v >> 6)), u[1] = (char)(0x80 | (v & 63));
      else u[0] = (char)(0xE0 | (v >> 12)), u[1] = (char)(0x80 | ((v >> 6) & 63)), u[2] = (char)(0x80 | (v & 63));
      if (out && n + len <= size - 1)
        for (int c = 0; c < len; c++) put(u[c]);
      break;
    }
    default: put(*p); break; // '"', '\\', '/' and anything else: the character itself
    }
  }
  // Terminates the text even when the closing quote is missing, so out can be read after a null
  // answer.
  if (out && size > 0) out[std::min(n, size - 1)] = 0;
  return *p == '"' ? p + 1 : nullptr;
}

const char *js_skip(const char *text) {
  const char *p = ws(text);
  if (!p || !*p) return nullptr;
  if (*p == '"') return js_string(p, nullptr, 0);
  if (*p == '{' || *p == '[') {
    // Nesting is counted, not recursed into, so a deep file cannot exhaust the stack.
    long depth = 0;
    for (; *p; p++) {
      // Strings are passed over whole so that brackets inside them don't count. p steps back onto
      // the closing quote because the loop moves it on again.
      if (*p == '"') {
        p = js_string(p, nullptr, 0);
        if (!p) return nullptr;
        p--;
      } else if (*p == '{' || *p == '[') {
        depth++;
      } else if (*p == '}' || *p == ']') {
        if (--depth == 0) return p + 1;
      }
    }
    return nullptr;
  }
  const char *start = p;
  while (*p && !strchr(",}] \t\r\n", *p)) p++;
  // An empty token means a value was expected but a comma, bracket or brace stands there.
  return p == start ? nullptr : p;
}

std::string anim_file_text() {
  // A limb with an angle other than 0 in some key is written in all of them, zeros included, so
  // its way back to 0 is in the file. A limb that stays at 0 throughout is left out and reads back
  // as 0.
  bool used[ANIM_LIMB_COUNT] = {};
  for (int i = 0; i < g_anim.nAKeys; i++)
    for (int k = 0; k < ANIM_LIMB_COUNT; k++)
      for (int a = 0; a < 3; a++) used[k] = used[k] || g_anim.akeys[i].pose[k][a] != 0;
  std::string s = "{\n";
  appendf(&s, "  \"Length\": %g,\n", g_anim.animLen);
  s += g_anim.animLoop ? "  \"Looped\": true,\n" : "  \"Looped\": false,\n";
  s += "  \"Keyframes\": [";
  for (int i = 0; i < g_anim.nAKeys; i++) {
    const AnimKey &key = g_anim.akeys[i];
    s += i ? ",\n    { \"Time\": " : "\n    { \"Time\": ";
    appendf(&s, "%g, ", key.time);
    if (key.name[0]) {
      s += "\"Name\": \"";
      append_escaped(&s, key.name);
      s += "\", ";
    }
    s += "\"Pose\": {";
    bool first = true;
    for (int k = 0; k < ANIM_LIMB_COUNT; k++) {
      if (!used[k]) continue;
      char limb[128];
      snprintf(limb, sizeof limb, "%s \"%s\": [%g, %g, %g]", first ? "" : ",", ANIM_LIMBS[k], key.pose[k][0],
               key.pose[k][1], key.pose[k][2]);
      s += limb;
      first = false;
    }
    s += " } }";
  }
  s += "\n  ]\n}\n";
  return s;
}

// Length and loop flag keep their values when the text lacks them, so anim_open sets defaults
// first. Keys arrive in file order and need anim_sort before they are sampled.
void anim_read_text(const char *text) {
  g_anim.nAKeys = 0;
  read_object(text, [&](const char *name, const char *value) -> const char * {
    double v;
    if (strcmp(name, "Length") == 0) {
      const char *after = read_number(value, &v);
      if (after) g_anim.animLen = std::isfinite(v) && v > 0 && v < 3e38 ? (float)v : 1.0f;
      return after;
    }
    if (strcmp(name, "Looped") == 0) {
      g_anim.animLoop = strncmp(ws(value), "true", 4) == 0;
      // The flag is already taken; null has the value itself skipped, whatever its kind.
      return nullptr;
    }
    if (strcmp(name, "Keyframes") != 0) return nullptr;
    const char *p = ws(value);
    if (*p != '[') return nullptr;
    return read_array(p, [&](const char *at) -> const char * {
      if (*ws(at) != '{') return nullptr;
      AnimKey key{};
      const char *after = read_key(at, &key);
      // Keys beyond the 256th are still read, to get past them, but not stored.
      if (after && g_anim.nAKeys < ANIM_KEYS_MAX) g_anim.akeys[g_anim.nAKeys++] = key;
      return after;
    });
  });
  // Catches a positive length too small for a float, such as 1e-50, which became 0 in the
  // conversion; the timeline divides by this length.
  if (!(g_anim.animLen > 0)) g_anim.animLen = 1;
}

int anim_save() {
  char name[64];
  snprintf(name, sizeof name, "%s", g_anim.animName);
  // Cleans a copy, so the name in the tab stays as typed: "Run/Fast" is saved as Run_Fast.json.
  for (char *c = name; *c; c++)
    if (strchr("\\/:*?\"<>|", *c)) *c = '_';
  if (!name[0] || !g_studio.gamedir[0]) return 0;
  const std::string dir = anim_dir(), path = dir + "/" + name + ".json";
  plat_mkdir(dir.c_str());
  const std::string text = anim_file_text();
  if (!plat_write_file(path.c_str(), text.data(), text.size())) {
    report_path(CON_ERROR, "Couldn't save %s", path);
    return 0;
  }
  char msg[400];
  snprintf(msg, sizeof msg,
           "Saved animations/%s.json. Play it: an Animation with AnimationId \"animations/%s.json\", then "
           "humanoid:LoadAnimation(anim):Play()",
           name, name);
  con_add(CON_INFO, msg);
  list_assets();
  return 1;
}

int anim_open(const char *file) {
  // The current animation is emptied before the file is read, so a failed open leaves no keys.
  g_anim.nAKeys = 0;
  g_anim.animSelKey = g_anim.animDragKey = -1;
  g_anim.animLoop = g_anim.animPlaying = 0;
  g_anim.animTime = 0;
  g_anim.animLen = 1;
  const std::string path = anim_dir() + "/" + file;
  std::ifstream in(path, std::ios::binary);
  std::string text;
  if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in || in.bad()) {
    report_path(CON_ERROR, "Couldn't open %s", path);
    return 0;
  }
  anim_read_text(text.c_str());
  // The file may list its keys in a different order, while sampling needs them by time.
  anim_sort();
  snprintf(g_anim.animName, sizeof g_anim.animName, "%s", file);
  // Cuts at the last dot: "Run.v2.json" becomes "Run.v2".
  if (char *dot = strrchr(g_anim.animName, '.')) *dot = 0;
  char msg[200];
  snprintf(msg, sizeof msg, "Opened animations/%s (%d keyframes).", file, g_anim.nAKeys);
  con_add(CON_INFO, msg);
  return 1;
}

// ---- The tab ----

void draw_animation(Rectangle r) {
  if (!g_studio.gamedir[0]) return tab_note(r.y, "Open a game first.");
  choose_rig();
  Instance *rig = anim_ref_get(&g_anim.animRig);
  // Treated as no character for this draw; the kept reference itself is dropped by anim_apply.
  if (rig && (rig->destroyed || !under_world(rig))) rig = nullptr;
  if (!rig) {
    tab_note(r.y, "Select a character to animate: a Model with a Humanoid, Torso, Head, arms and legs.");
    ui_text("No character yet? Insert one: Insert (Ctrl+I) > Rig. Or select PlayerSetup > DefaultCharacter.", 14,
            r.y + 32, 14, UI_HINT);
    return;
  }
  // Handled before the rows are drawn because they react to the mouse while drawing; a press over
  // the open list is claimed before they see it.
  file_list_input(r);
  ui_begin_scissor(r);
  draw_first_row(r, rig);
  draw_second_row(r);
  draw_timeline(r, rig);
  draw_side(r);
  EndScissorMode();
  // Drawn last, after the tab's clipping has ended, so that it covers the rows and is clipped to
  // its own box.
  file_list_draw(r);
}
