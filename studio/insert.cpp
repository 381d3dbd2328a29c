// insert.cpp - New objects: the Insert Object window with its search, and the commands behind it
// that decide where an object really goes (GUI into a ScreenGui, post effects into Environment,
// lights onto a part), give new scripts a file of their own and build the ready-made rig.
#include "studio.h"

#include "view.h"

#include "bridge.h"
#include "catalog.h"
#include "console.h"
#include "editor.h"
#include "gui.h"
#include "instance.h"
#include "props.h"
#include "startup.h"
#include "state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float kPanelW = 460, kPanelH = 560;
constexpr float kListX = 8, kListY = 64, kListW = 444, kListH = 452;
constexpr float kRowH = 22, kHeadH = 24;
constexpr float kWheelStep = 66;
constexpr int kSearchField = 95;
constexpr Color kAccent = ui_rgba32(0xFFE68C30);
constexpr Color kRowText = ui_rgba32(0xFFDEDEDE);

// Classes whose objects only work on a part.
constexpr const char *kNeedPart[] = {"PointLight", "SpotLight", "SurfaceLight", "Fire", "Smoke",
                                     "Sparkles", "ParticleEmitter", "Decal", "Texture", "ClickDetector",
                                     "ProximityPrompt", "Attachment", "SurfaceGui", "BillboardGui", "Dialog"};

// The first contents of a new script file, by kind (Script, LocalScript, ModuleScript).
constexpr const char *kScriptText[3] = {
    "-- A Script. It runs when the game starts if it's in\n"
    "-- World or ServerScripts.\n"
    "print(\"Hello world!\")\n",
    "-- A LocalScript. It runs for the player when it's in\n"
    "-- PlayerSetup > PlayerScripts (or CharacterScripts).\n"
    "print(\"Hello from a LocalScript!\")\n",
    "-- A ModuleScript. Other scripts get what it returns with require().\n"
    "local module = {}\n"
    "\n"
    "function module.hello()\n"
    "  print(\"Hello from a module!\")\n"
    "end\n"
    "\n"
    "return module\n"};

// The name counting of new script files never ends while names are taken; this many tries that
// fail for another reason than a taken name give up.
constexpr long kMaxScriptNames = 1000000;

bool is_class(const Instance *p, const char *name) { return p && strcmp(p->class_name, name) == 0; }

const char *superclass_of(const Instance *p) {
  const ClassRow *row = p ? class_info(p->class_name) : nullptr;
  return row && row->superclass ? row->superclass : "";
}

bool gui_class(const char *superclass) { return !strcmp(superclass, "GuiObject") || !strcmp(superclass, "GuiButton"); }
bool is_gui_object(const Instance *p) { return p && gui_class(superclass_of(p)); }
bool is_layer_collector(const Instance *p) { return !strcmp(superclass_of(p), "LayerCollector"); }

bool inside(const Instance *x, const Instance *anc) {
  for (; x; x = x->parent)
    if (x == anc) return true;
  return false;
}

bool need_part(const char *cls) {
  for (const char *n : kNeedPart)
    if (!strcmp(n, cls)) return true;
  return false;
}

bool insertable(const ClassRow &row) { return row.category && strcmp(row.category, "None") != 0; }

void notice(const char *text) { con_add(CON_INFO, text); }

// The target to use: itself when it can hold children, else World.
Instance *usable(Instance *target) { return can_hold(target) ? target : g_engine.workspace; }

// The spawn point for a height of 0, taken before a new part exists: the view's ray would
// otherwise hit the new part itself where it was made.
Vector3 spawn_base() { return spawn_point(0); }

// Stands a new part on the spawn point taken before it was made, raised by half its height.
void place_at_spawn(Instance *part, Vector3 base) {
  if (!part || !part->is_part) return;
  part->position[0] = base.x, part->position[1] = base.y + part->size[1] / 2, part->position[2] = base.z;
  inst_phys_changed(part);
}

// Creates the first free scripts/<base>[N].vek exclusively and writes text into it; rel gets the
// game-relative path. False when no file could be made or written (nothing is left behind).
bool create_script_file(const char *base, const char *text, char *rel, int size) {
  const std::string game = engine_gamedir() ? engine_gamedir() : ".";
  mkdir((game + "/scripts").c_str(), 0755);
  for (long n = 1; n <= kMaxScriptNames; n++) {
    if (n == 1) snprintf(rel, size, "scripts/%s.vek", base);
    else snprintf(rel, size, "scripts/%s%ld.vek", base, n);
    const std::string path = game + "/" + rel;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    const size_t len = strlen(text);
    bool ok = write(fd, text, len) == (ssize_t)len;
    ok = close(fd) == 0 && ok;
    if (!ok) unlink(path.c_str());
    return ok;
  }
  return false;
}

void insert_script(const ClassRow &row, Instance *target) {
  char rel[200];
  if (!create_script_file(row.name, kScriptText[row.kind - KIND_SCRIPT], rel, sizeof rel)) {
    con_add(CON_ERROR, "Couldn't create the script file.");
    return;
  }
  undo_push();
  Instance *s = studio_new(row.name, target, row.name);
  if (!s) return;
  snprintf(s->source, sizeof s->source, "%s", rel);
  select_inst(s);
  const std::string path = std::string(engine_gamedir() ? engine_gamedir() : ".") + "/" + rel;
  editor_open(path.c_str(), s->name, 0);
  char line[400];
  snprintf(line, sizeof line, "Inserted a %s (file %s).", row.name, rel);
  notice(line);
}

// Where an object of the class goes when the author aimed at target; says why when it moves.
Instance *parent_for(const ClassRow &row, Instance *target) {
  char line[300];
  const char *cls = row.name;
  Instance *screens = engine_service("Screens");
  if (!strcmp(cls, "ScreenGui") && target != screens && !is_gui_object(target) && screens) {
    notice("ScreenGuis go in Screens (that's where they show up).");
    return screens;
  }
  if (gui_class(row.superclass ? row.superclass : "") && !is_gui_object(target) && !is_layer_collector(target) &&
      screens) {
    Instance *gui = inst_find_class(screens, "ScreenGui");
    if (!gui) {
      gui = studio_new("ScreenGui", screens, "ScreenGui");
      expand_add(screens);
    }
    if (gui) {
      snprintf(line, sizeof line, "GUI objects go in a ScreenGui: put the %s in Screens > %s.", cls, gui->name);
      notice(line);
      return gui;
    }
  }
  Instance *env = engine_service("Environment");
  const bool sky = !strcmp(cls, "Sky") || !strcmp(cls, "Atmosphere") || !strcmp(cls, "Clouds");
  const bool post = row.superclass && !strcmp(row.superclass, "PostEffect");
  if (env && target != env && (sky || (post && !is_class(target, "Camera")))) {
    snprintf(line, sizeof line, "%s works in Environment, so it went there.", cls);
    notice(line);
    return env;
  }
  if (!strcmp(cls, "Team") && !is_class(target, "Teams") && engine_service("Teams")) return engine_service("Teams");
  if (!strcmp(cls, "TextChatCommand") && !is_class(target, "Chat") && engine_service("Chat"))
    return engine_service("Chat");
  const bool layer = !strcmp(cls, "SurfaceGui") || !strcmp(cls, "BillboardGui");
  if (need_part(cls) && !target->is_part && !is_class(target, "Attachment") && !(layer && target == screens)) {
    const Vector3 base = spawn_base();
    Instance *part = studio_new("Part", g_engine.workspace, "Part");
    if (part) {
      part->anchored = 1;
      place_at_spawn(part, base);
      snprintf(line, sizeof line, "A %s needs a part, so I made one for it.", cls);
      notice(line);
      return part;
    }
  }
  return target;
}

// A GUI object put straight into a ScreenGui starts in its middle.
void centre_in_screen_gui(Instance *gui) {
  static const int position = prop_intern("Position"), anchor = prop_intern("AnchorPoint");
  if (!is_gui_object(gui)) return;
  PropSlot *pos = prop_edit(gui, position);
  if (!pos) return;
  if (is_class(gui->parent, "ScreenGui")) pos->v[0] = 0.5, pos->v[2] = 0.5;
  PropSlot *ap = prop_edit(gui, anchor);
  if (pos->v[0] == 0.5 && ap) ap->v[0] = 0.5, ap->v[1] = 0.5;
}

// The ready-made character built by a script, relative to base (the root part's centre).
constexpr const char *kRigScript = R"(local bx, by, bz = %g, %g, %g
local rig = Instance.new("Model")
rig.Name = "Rig"
local function part(name, sx, sy, sz, ox, oy, oz)
  local p = Instance.new("Part")
  p.Name = name
  p.Size = Vector3.new(sx, sy, sz)
  p.Position = Vector3.new(bx + ox, by + oy, bz + oz)
  p.CanCollide = false
  p.Parent = rig
  return p
end
local root = part("HumanoidRootPart", 2, 2, 1, 0, 0, 0)
root.Transparency = 1
root.CanCollide = true
part("Torso", 2, 2, 1, 0, 0, 0)
local head = part("Head", 2, 1, 1, 0, 1.5, 0)
local face = Instance.new("Decal")
face.Name = "face"
face.Texture = "vek:face"
face.Parent = head
part("Left Arm", 1, 2, 1, -1.5, 0, 0)
part("Right Arm", 1, 2, 1, 1.5, 0, 0)
part("Left Leg", 1, 2, 1, -0.5, -2, 0)
part("Right Leg", 1, 2, 1, 0.5, -2, 0)
Instance.new("BodyColors").Parent = rig
Instance.new("Humanoid").Parent = rig
rig.PrimaryPart = root
rig.Parent = game.World
)";

// ---- The window ----

// One line of the window's list: a heading or an insertable row (the rig has no class row).
struct ListLine {
  float y;             // from the list's top, before scrolling
  const char *heading; // non-null for a heading
  const ClassRow *row; // the class of a row; null for a heading and for the rig
};

// The list for a query, in drawing order; answers the content height.
float build_list(const char *query, std::vector<ListLine> *out) {
  float y = 0;
  if (matches("Rig", query) || matches("Ready-made", query) || matches("Characters", query)) {
    out->push_back({y, "Ready-made", nullptr});
    y += kHeadH;
    out->push_back({y, nullptr, nullptr});
    y += kRowH;
  }
  int n = 0;
  const ClassRow *rows = class_list(&n);
  const char *last = nullptr;
  for (int i = 0; i < n; i++) {
    const ClassRow &r = rows[i];
    if (!insertable(r) || !(matches(r.name, query) || matches(r.category, query))) continue;
    if (!last || strcmp(last, r.category) != 0) {
      out->push_back({y, r.category, nullptr});
      y += kHeadH;
    }
    last = r.category;
    out->push_back({y, nullptr, &r});
    y += kRowH;
  }
  return y;
}

// Enter in the search field: the rig for a search inside "Rig", else the first class (listed or
// not) whose name holds the search. Answers 0 when nothing matches.
int insert_first_match(const char *query, Instance *target) {
  if (query[0] && matches("Rig", query)) {
    insert_rig(target);
    return 1;
  }
  int n = 0;
  const ClassRow *rows = class_list(&n);
  for (int i = 0; i < n; i++)
    if (matches(rows[i].name, query)) {
      insert_object(rows[i].name, target);
      return 1;
    }
  return 0;
}

void set_target(Instance *t) {
  StudioState &s = g_studio;
  if (t == s.insertTarget) return;
  view_hold(t, 1);
  Instance *old = s.insertTarget;
  s.insertTarget = t;
  view_hold(old, 0);
}

void focus_search() {
  g_studio.activeField = kSearchField;
  snprintf(g_field.fieldBuf, sizeof g_field.fieldBuf, "%s", g_studio.insertSearch);
  g_field.fieldLastId = -1; // the field takes the text and puts the caret at its end
}

// Closes the window; the target it held is let go once the insert that closed it is done.
void close_window() {
  g_studio.insertOpen = 0;
  g_studio.activeField = -1;
}

} // namespace

bool matches(const char *text, const char *query) {
  if (!query || !query[0]) return true;
  if (!text) return false;
  const size_t n = strlen(query);
  for (const char *t = text; *t; t++) {
    size_t k = 0;
    while (k < n && t[k] && tolower((unsigned char)t[k]) == tolower((unsigned char)query[k])) k++;
    if (k == n) return true;
  }
  return false;
}

Instance *container_for_new() { return usable(g_sel.sel); }

void open_insert(Instance *target) {
  StudioState &s = g_studio;
  set_target(can_hold(target) ? target : container_for_new());
  s.insertSearch[0] = 0;
  s.insertScroll = 0;
  s.insertFresh = 1;
  s.activeField = -1;
  s.ctxOpen = 0;
  s.popupFrame = s.frameNo;
  s.insertOpen = 1;
}

void insert_object(const char *className, Instance *target) {
  const ClassRow *row = class_info(className);
  if (!row || !g_engine.game || !g_engine.workspace) return;
  target = usable(target);
  if (row->kind >= KIND_SCRIPT && row->kind <= KIND_MODULESCRIPT) {
    insert_script(*row, target);
    return;
  }
  undo_push();
  Instance *parent = parent_for(*row, target);
  const Vector3 base = spawn_base();
  Instance *inst = studio_new(row->name, parent, row->name);
  if (!inst) return;
  place_at_spawn(inst, base);
  centre_in_screen_gui(inst);
  select_inst(inst);
  if (!row->supported) {
    char line[300];
    snprintf(line, sizeof line, "Inserted a %s. It can be placed and saved, but it doesn't do anything yet.", row->name);
    notice(line);
  }
}

void insert_part(const char *className) {
  if (!g_engine.game || !class_info(className)) return;
  undo_push();
  const Vector3 base = spawn_base();
  Instance *p = studio_new(className, container_for_new(), nullptr);
  if (!p) return;
  place_at_spawn(p, base);
  select_inst(p);
  char line[200];
  snprintf(line, sizeof line, "Inserted a %s.", className);
  notice(line);
}

void insert_container(const char *className) {
  if (!g_engine.game || !class_info(className)) return;
  undo_push();
  Instance *p = studio_new(className, container_for_new(), nullptr);
  if (p) select_inst(p);
}

void new_script() {
  if (!g_engine.game) return;
  Instance *sel = g_sel.sel;
  insert_object("Script", can_hold(sel) && sel != g_engine.workspace ? sel : engine_service("ServerScripts"));
}

void insert_rig(Instance *target) {
  Instance *world = g_engine.workspace;
  if (!g_engine.game || !world) return;
  const Vector3 p = spawn_point(5);
  Instance *parent = can_hold(target) && inside(target, world) ? target : world;
  undo_push();
  char script[2048];
  snprintf(script, sizeof script, kRigScript, p.x, p.y + 0.5, p.z);
  engine_command(script);
  view_drop_destroyed();
  Instance *rig = world->child_count > 0 ? world->children[world->child_count - 1] : nullptr;
  if (rig && !strcmp(rig->name, "Rig")) {
    if (parent != world) studio_set_parent(rig, parent);
    expand_add(rig);
    select_inst(rig);
  }
  notice("Inserted a Rig: color it with its BodyColors, change its face (Head > face), or rename and script it.");
}

void draw_insert_window() {
  StudioState &s = g_studio;
  if (!s.insertOpen) return;
  if (s.insertTarget && s.insertTarget->destroyed) set_target(g_engine.workspace);
  const float W = GetScreenWidth() / g_ui_scale, H = GetScreenHeight() / g_ui_scale;
  const float px = std::floor((W - kPanelW) / 2), py = std::floor((H - kPanelH) / 2);
  const Rectangle panel = {px, py, kPanelW, kPanelH};
  DrawRectangleRec({0, 0, W, H}, Fade(BLACK, 0.35f));
  DrawRectangleRec(panel, UI_DLG_FILL);
  DrawRectangleLinesEx(panel, 1, UI_DLG_BORDER);
  char title[200];
  snprintf(title, sizeof title, "Insert Object into %s", s.insertTarget ? s.insertTarget->name : "World");
  panel_header(px, py, kPanelW, title);

  // 1. The search field has the focus from the first frame, and the opening press stays ours.
  if (s.insertFresh) {
    s.insertFresh = 0;
    s.insertSearch[0] = 0;
    focus_search();
    s.mouseTaken = 1;
  }

  // 2. The search. Enter inserts the first match; any other commit gives the focus back, so
  // typing always filters.
  ui_text("Search", px + 14, py + 36, 15, UI_DLG_GREY);
  Instance *target = s.insertTarget;
  if (text_field(kSearchField, {px + 70, py + 32, 376, 24}, s.insertSearch, s.insertSearch, sizeof s.insertSearch)) {
    const bool enter = IsKeyPressed(KEY_ENTER) || IsKeyPressed(KEY_KP_ENTER);
    if (enter && insert_first_match(s.insertSearch, target)) {
      close_window();
      set_target(nullptr);
      s.mouseTaken = 1;
      return;
    }
    focus_search();
  }
  const char *query = s.activeField == kSearchField ? g_field.fieldBuf : s.insertSearch;

  // 3. The list, scrolled by the wheel and clipped to its area.
  const Rectangle area = {px + kListX, py + kListY, kListW, kListH};
  std::vector<ListLine> lines;
  const float content = build_list(query, &lines);
  if (hovered(area)) s.insertScroll -= GetMouseWheelMove() * kWheelStep;
  s.insertScroll = std::clamp(s.insertScroll, 0.0f, std::max(0.0f, content - kListH));
  const bool inArea = hovered(area);
  const ClassRow *clicked = nullptr;
  bool clickedRig = false;
  ui_begin_scissor(area);
  for (const ListLine &l : lines) {
    const float y = area.y + l.y - s.insertScroll;
    const float h = l.heading ? kHeadH : kRowH;
    if (y + h <= area.y || y >= area.y + area.height) continue;
    if (l.heading) {
      ui_text(l.heading, area.x + 8, y + 5, 14, kAccent);
      continue;
    }
    const Rectangle r = {area.x, y, area.width, kRowH};
    const bool over = inArea && hovered(r);
    if (over) DrawRectangleRec(r, UI_DLG_CHOSEN);
    const char *name = l.row ? l.row->name : "Rig";
    const char *note = !l.row ? "a whole body" : l.row->supported ? nullptr : "coming soon";
    ui_text(name, r.x + 20, r.y + 3, 15, l.row && !l.row->supported ? UI_DLG_GREY : kRowText);
    if (note) ui_text(note, r.x + r.width - 10 - ui_text_w(note, 13), r.y + 4, 13, UI_DLG_GREY);
    if (over && !s.mouseTaken && IsMouseButtonPressed(MOUSE_BUTTON_LEFT)) {
      s.mouseTaken = 1;
      clicked = l.row;
      clickedRig = !l.row;
    }
  }
  EndScissorMode();

  // 6. A click on a row inserts it into the target.
  if (clicked || clickedRig) {
    close_window();
    if (clickedRig) insert_rig(target);
    else insert_object(clicked->name, target);
    set_target(nullptr);
    s.mouseTaken = 1;
    return;
  }

  // 7. The notes.
  if (lines.empty()) ui_text("Nothing matches.", px + 18, py + 72, 15, UI_DLG_GREY);
  int n = 0;
  const ClassRow *rows = class_list(&n);
  if (std::any_of(rows, rows + n, [](const ClassRow &r) { return insertable(r) && !r.supported; }))
    ui_text("Greyed out = coming soon: you can place and save it, but it doesn't work yet.", px + 12, py + 524,
            12, UI_DLG_GREY);

  // 8. Close, Esc, or a press outside the panel (not the one that opened it).
  bool close = small_button({px + 364, py + 530, 86, 24}, "Close") || IsKeyPressed(KEY_ESCAPE);
  if (IsMouseButtonPressed(MOUSE_BUTTON_LEFT) && !hovered(panel) && s.popupFrame != s.frameNo) close = true;
  if (close) {
    close_window();
    set_target(nullptr);
  }
  s.mouseTaken = 1;
}
