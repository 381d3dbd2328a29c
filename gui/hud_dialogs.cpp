// hud_dialogs.cpp - NPC dialogs: speech bubbles over the parts that hold Dialogs, and the panel
// of the open conversation with the dialog's text and one row per answer.
#include "hud.h"

#include "assets.h"
#include "instance.h"
#include "prelude.h"
#include "props.h"
#include "scripthost.h"
#include "state.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

enum { DLG_FOUND_MAX = 32, DLG_ROWS_MAX = 15, DLG_TEXT = 400 };
enum { FONT_REGULAR = 3, FONT_BOLD = 4 };
constexpr double PURPOSE_QUEST = 0, PURPOSE_SHOP = 2;
constexpr double TONE_FRIENDLY = 1, TONE_ENEMY = 2;

constexpr float PANEL_W = 420;
constexpr float WALK_AWAY = 5; // studs past ConversationDistance that end a conversation
constexpr Color DARK = {30, 30, 30, 255};

// The open conversation. dlg and dlgAt are kept by counted holds (inst_hold): dlg once, and
// dlgAt once more when it is a DialogChoice rather than the Dialog itself.
struct DialogState {
  Instance *dlg;
  int32_t dlgSerial;
  Instance *dlgAt;
  char dlgText[DLG_TEXT];
};
DialogState g_dlg;

// Instances this call keeps alive while script handlers run (the Dialogs still to be drawn and
// their parts, the choice read after its event); let go when the call ends.
std::vector<Instance *> g_frame_holds;

// Keeps inst until the call ends; 0 when the hold could not be taken (then no script may run).
int frame_keep(Instance *inst) {
  if (!inst) return 1;
  if (!inst_hold(inst, 1)) return 0;
  g_frame_holds.push_back(inst);
  return 1;
}

void frame_let_go() {
  for (Instance *inst : g_frame_holds) inst_hold(inst, 0);
  g_frame_holds.clear();
}

// Copies at most 399 bytes of src into out, cut back to the start of a UTF-8 character so
// none is split.
void copy_text(char out[DLG_TEXT], const char *src) {
  if (!src) src = "";
  size_t n = static_cast<size_t>(hud_utf8_cut(src, DLG_TEXT - 1));
  memcpy(out, src, n);
  out[n] = 0;
}

int live(const Instance *inst) { return inst && !inst->destroyed; }

// The Dialog's part when its parent is a live part, else null.
Instance *dialog_part(const Instance *dialog) {
  Instance *p = dialog->parent;
  return live(p) && p->is_part ? p : nullptr;
}

// Horizontal (x and z) distance from the part to the character.
float flat_distance(const Instance *part) {
  const float *c = engine_char_pos();
  float dx = part->position[0] - c[0], dz = part->position[2] - c[2];
  return std::sqrt(dx * dx + dz * dz);
}

// Writes the Dialog's InUse straight into its value, then tells scripts.
void set_in_use(Instance *dialog, int on) {
  static const int in_use_id = prop_intern("InUse");
  PropSlot *s = prop_edit(dialog, in_use_id);
  if (!s) return;
  s->v[0] = on;
  engine_notify(dialog, "InUse");
}

// The screen point of the bubble's anchor over the Dialog's part; 0 when it shows no bubble
// (no live part, the character dead or out of range, the anchor behind the camera).
int bubble_point(const Instance *dialog, Camera3D camera, Vector2 *at) {
  static const int distance_id = prop_intern("ConversationDistance");
  const Instance *part = dialog_part(dialog);
  if (!part || !g_engine.character.alive) return 0;
  if (!(flat_distance(part) <= P_num(dialog, distance_id))) return 0;
  Vector3 anchor = {part->position[0], part->position[1] + part->size[1] / 2 + 1.5f, part->position[2]};
  Vector3 view = {camera.target.x - camera.position.x, camera.target.y - camera.position.y,
                  camera.target.z - camera.position.z};
  Vector3 to = {anchor.x - camera.position.x, anchor.y - camera.position.y, anchor.z - camera.position.z};
  if (!(view.x * to.x + view.y * to.y + view.z * to.z > 0)) return 0;
  *at = GetWorldToScreen(anchor, camera);
  return 1;
}

Rectangle bubble_box(Vector2 s) { return {s.x - 18, s.y - 18, 36, 32}; }

void draw_bubble(const Instance *dialog, Vector2 s) {
  static const int purpose_id = prop_intern("Purpose");
  DrawRectangleRounded(bubble_box(s), 0.4f, 6, WHITE);
  DrawTriangle({s.x - 6, s.y + 13}, {s.x, s.y + 21}, {s.x + 6, s.y + 13}, WHITE);
  double purpose = P_num(dialog, purpose_id);
  const char *sign = purpose == PURPOSE_SHOP ? "$" : purpose == PURPOSE_QUEST ? "!" : "?";
  DrawTextEx(asset_font(FONT_BOLD, 26), sign, {s.x - 5, s.y - 15}, 26, 0, tone_color(dialog));
}

// Opens dialog: it becomes the open Dialog and the node shown, with its InitialPrompt, and its
// InUse turns true. found[from..n) are the Dialogs still to be drawn this frame: they are kept
// before the change handlers run. 0 when the holds could not be taken (nothing opens).
int dialog_begin(Instance *dialog, Instance **found, int from, int n) {
  static const int prompt_id = prop_intern("InitialPrompt");
  if (!frame_keep(dialog->parent)) return 0;
  for (int i = from; i < n; i++)
    if (!frame_keep(found[i]) || !frame_keep(found[i]->parent)) return 0;
  if (!inst_hold(dialog, 1)) return 0;
  g_dlg.dlg = g_dlg.dlgAt = dialog;
  g_dlg.dlgSerial = dialog->serial;
  copy_text(g_dlg.dlgText, P_str(dialog, prompt_id));
  set_in_use(dialog, 1);
  return 1;
}

// The choice picked: DialogChoiceSelected fires on the open Dialog, then the choice's response
// shows and its own answers are offered next.
void dialog_pick(Instance *choice) {
  static const int response_id = prop_intern("ResponseDialog");
  Instance *dialog = g_dlg.dlg;
  if (!frame_keep(choice)) return;
  engine_fire(dialog, "DialogChoiceSelected", {pre_inst(g_engine.player), pre_inst(choice)});
  // A handler may have destroyed the choice; the Dialog's own loss closes it next frame.
  if (g_dlg.dlg != dialog || choice->destroyed || !inst_hold(choice, 1)) return;
  copy_text(g_dlg.dlgText, P_str(choice, response_id));
  if (g_dlg.dlgAt != g_dlg.dlg) inst_hold(g_dlg.dlgAt, 0);
  g_dlg.dlgAt = choice;
}

// Draws the open conversation's panel and acts on a click; 1 when the click picked a row.
int draw_panel(Vector2 pointer, int clicked) {
  static const int distance_id = prop_intern("ConversationDistance"),
                   goodbye_on_id = prop_intern("GoodbyeChoiceActive"),
                   goodbye_id = prop_intern("GoodbyeDialog"), user_id = prop_intern("UserDialog");
  Instance *dialog = g_dlg.dlg;
  const Instance *part = live(dialog) ? dialog_part(dialog) : nullptr;
  if (!part || !g_engine.character.alive ||
      !(flat_distance(part) <= P_num(dialog, distance_id) + WALK_AWAY)) {
    dialog_close();
    return 0;
  }
  float x = (GetScreenWidth() - PANEL_W) / 2, r = 0.45f * GetScreenHeight();
  Color tone = tone_color(dialog);
  DrawRectangleRounded({x, r - 60, PANEL_W, 50}, 0.2f, 6, WHITE);
  DrawRectangle((int)x, (int)(r - 60), 6, 50, tone);
  Font regular = asset_font(FONT_REGULAR, 18);
  DrawTextEx(regular, g_dlg.dlgText, {x + 16, r - 52}, 18, 0, DARK);

  // The rows: the node's DialogChoice children (the first 15), then the goodbye row.
  Instance *at = g_dlg.dlgAt;
  Instance *rows[DLG_ROWS_MAX];
  int n = 0;
  if (live(at))
    for (int32_t i = 0; i < at->child_count && n < DLG_ROWS_MAX; i++) {
      Instance *c = at->children[i];
      if (live(c) && strcmp(c->class_name, "DialogChoice") == 0) rows[n++] = c;
    }
  int goodbye = live(at) && P_bool(at, goodbye_on_id);
  int picked = -1;
  for (int i = 0; i < n + goodbye; i++) {
    Rectangle row = {x, r + 38.0f * i, PANEL_W, 32};
    int under = CheckCollisionPointRec(pointer, row);
    DrawRectangleRounded(row, 0.25f, 6, under ? Color{255, 244, 214, 255} : Color{255, 255, 255, 235});
    const char *text = i < n ? P_str(rows[i], user_id) : P_str(at, goodbye_id);
    if (i == n && (!text || !*text)) text = "Goodbye!";
    DrawTextEx(regular, text ? text : "", {x + 14, row.y + 6}, 18, 0, DARK);
    if (under && clicked) picked = i;
  }
  if (picked < 0) return 0;
  if (picked == n) dialog_close();
  else dialog_pick(rows[picked]);
  return 1;
}

} // namespace

Color tone_color(const Instance *dialog) {
  static const int tone_id = prop_intern("Tone");
  double tone = P_num(dialog, tone_id);
  if (tone == TONE_FRIENDLY) return {90, 190, 100, 255};
  if (tone == TONE_ENEMY) return {220, 80, 70, 255};
  return {70, 140, 220, 255};
}

void find_dialogs(const Instance *root, Instance **out, int *count) {
  if (!root || *count >= DLG_FOUND_MAX) return;
  // An explicit stack: a world's tree may be deeper than the native stack allows.
  std::vector<Instance *> stack;
  for (int32_t i = root->child_count - 1; i >= 0; i--) stack.push_back(root->children[i]);
  while (!stack.empty() && *count < DLG_FOUND_MAX) {
    Instance *inst = stack.back();
    stack.pop_back();
    if (!live(inst)) continue;
    if (strcmp(inst->class_name, "Dialog") == 0) out[(*count)++] = inst;
    for (int32_t i = inst->child_count - 1; i >= 0; i--) stack.push_back(inst->children[i]);
  }
}

Instance *dialog_open() { return g_dlg.dlg; }

void dialog_close() {
  Instance *dialog = g_dlg.dlg, *at = g_dlg.dlgAt;
  int32_t serial = g_dlg.dlgSerial;
  if (!dialog) return;
  g_dlg = DialogState{};
  if (!dialog->destroyed && dialog->serial == serial) set_in_use(dialog, 0);
  if (at && at != dialog) inst_hold(at, 0);
  inst_hold(dialog, 0);
}

void hud_dialogs_reset() { g_dlg = DialogState{}; }

int hud_dialogs(Camera3D camera, Vector2 pointer, int clicked) {
  Instance *world = g_engine.workspace;
  if (!world || !g_engine.L) return 0;
  if (g_dlg.dlg && (g_dlg.dlg->destroyed || g_dlg.dlg->serial != g_dlg.dlgSerial)) dialog_close();
  Instance *found[DLG_FOUND_MAX];
  int n = 0;
  find_dialogs(world, found, &n);

  int result = 0, can_open = clicked && !g_dlg.dlg;
  for (int i = 0; i < n; i++) {
    Instance *dialog = found[i];
    Vector2 s;
    if (!live(dialog) || dialog == g_dlg.dlg || !bubble_point(dialog, camera, &s)) continue;
    draw_bubble(dialog, s);
    if (can_open && CheckCollisionPointRec(pointer, bubble_box(s))) {
      can_open = 0;
      result = dialog_begin(dialog, found, i + 1, n);
    }
  }
  // The click that opened the dialog does not also pick one of its rows.
  if (g_dlg.dlg && draw_panel(pointer, clicked && !result)) result = 1;
  frame_let_go();
  return result;
}
