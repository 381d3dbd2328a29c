// vektool.cpp - Development tool: prints what the engine's class, enum, BrickColor and property
// catalog holds, for checking the tables by eye and in tests.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "catalog.h"
#include "props.h"
#include "startup.h"
#include "writer.h"

namespace {

// The list of defaults at the end describes what format_value prints, so the two have to change
// together.
const char usage_text[] =
    "usage: vektool catalog\n"
    "       vektool class NAME\n"
    "       vektool enum NAME\n"
    "       vektool brickcolor R G B\n"
    "       vektool resave GAME [RUNTIME]\n"
    "\n"
    "catalog     the size of every catalog table, counted from the tables.\n"
    "class       the superclass chain (\"TextButton < GuiButton < ... < Instance\"), then one\n"
    "            line per property in slot order: name, type and default, separated by tabs.\n"
    "enum        one line per item in table order: name, tab, value; an alias (a second\n"
    "            name for a value) adds a tab and \"alias of PRIMARY\".\n"
    "brickcolor  the nearest BrickColor to the colour R G B (each 0..255): name, tab, number.\n"
    "resave      opens the game folder GAME in edit mode and saves its World.json again, as the\n"
    "            studio would (the old text goes to World.backup.json). RUNTIME is the runtime\n"
    "            folder; without it, a runtime folder beside GAME, else the one this tool was\n"
    "            built with. Exit status 0 when the world was saved.\n"
    "\n"
    "Defaults in the class listing are the value a new instance's slot holds:\n"
    "  number, int      %.9g\n"
    "  bool             true or false\n"
    "  string, content  in double quotes, with \\\" \\\\ \\n \\t escaped\n"
    "  Vector3, Vector2 x, y, z (or x, y)\n"
    "  Color3           r, g, b in 0..255\n"
    "  UDim             {scale, offset}\n"
    "  UDim2            {x scale, x offset}, {y scale, y offset}\n"
    "  enum             the item name (the type column reads \"enum TYPE\")\n"
    "  Instance         nil when empty\n"
    "  NumberRange      min, max\n"
    "  NumberSequence   one (time, value, envelope) per key, separated by \", \"\n"
    "  ColorSequence    one (time, r, g, b) per key, colours in 0..255\n"
    "  CFrame           x, y, z, then the nine rotation numbers row by row\n"
    "  BrickColor       name and number, \"Medium stone grey 194\"\n"
    "  Ray              origin x, y, z, direction x, y, z\n";

// Hands the status back so that main can print and return in one statement: 0 on standard output
// for requested help, 1 on standard error for a wrong call.
int usage(FILE *out, int status) {
  fputs(usage_text, out);
  return status;
}

// Nine significant digits are enough to tell any two floats apart, and whole numbers print without
// a decimal point.
std::string num(double v) {
  char buf[40];
  snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// The scale serves colours, which are stored as 0..1 and shown as 0..255: 0.5 becomes 127.5.
std::string nums(const double *v, int n, double scale = 1) {
  std::string s;
  for (int i = 0; i < n; i++) {
    if (i) s += ", ";
    s += num(v[i] * scale);
  }
  return s;
}

std::string quoted(const char *text) {
  std::string s = "\"";
  // A null text prints as an empty pair of quotes.
  for (const char *p = text ? text : ""; *p; p++) {
    switch (*p) {
    case '"': s += "\\\""; break;
    case '\\': s += "\\\\"; break;
    case '\n': s += "\\n"; break;
    case '\t': s += "\\t"; break;
    default: s += *p;
    }
  }
  return s + "\"";
}

// Keys of a sequence array: `per` floats a key, colours scaled to 0..255.
std::string keys(const PropSlot &slot, int per, bool colour) {
  std::string s;
  // An incomplete key at the end is left out: with 4 floats a key and a count of 9, keys start at
  // 0 and 4, and the ninth float is skipped.
  for (int k = 0; k + per <= slot.count; k += per) {
    if (k) s += ", ";
    s += "(";
    for (int i = 0; i < per; i++) {
      if (i) s += ", ";
      // The first float of a key is its time and keeps its value; only the colour channels are
      // scaled. The key 0.5, 1, 0, 0 prints as (0.5, 255, 0, 0).
      s += num(slot.array[k + i] * (colour && i > 0 ? 255.0 : 1.0));
    }
    s += ")";
  }
  return s;
}

// Prints as many numbers as the slot's array holds, so an empty array gives an empty string.
std::string floats(const PropSlot &slot) {
  std::string s;
  for (int i = 0; i < slot.count; i++) {
    if (i) s += ", ";
    s += num(slot.array[i]);
  }
  return s;
}

// The descriptor's type decides which member of the slot is read: v for numbers, vectors and the
// like, text for strings, ref for instances, and array with count for sequences, CFrame and Ray.
std::string format_value(const PropDesc *d, const PropSlot &slot) {
  const double *v = slot.v;
  switch (d->type) {
  case PT_NUMBER:
  case PT_INT: return num(v[0]);
  case PT_BOOL: return v[0] != 0 ? "true" : "false";
  case PT_STRING:
  case PT_CONTENT: return quoted(slot.text);
  case PT_VECTOR3: return nums(v, 3);
  case PT_COLOR3: return nums(v, 3, 255);
  case PT_VECTOR2: return nums(v, 2);
  case PT_UDIM: return "{" + nums(v, 2) + "}";
  // The four numbers stand as x scale, x offset, y scale, y offset, so the second pair starts at v
  // + 2.
  case PT_UDIM2: return "{" + nums(v, 2) + "}, {" + nums(v + 2, 2) + "}";
  case PT_ENUM: {
    const EnumItemRow *item = enum_find(d->enum_type, static_cast<int>(v[0]));
    // A value that no item of the enum has is shown as its number.
    return item ? item->name : num(v[0]);
  }
  // Only whether a reference is set is shown, not which instance it is.
  case PT_INSTANCE: return slot.ref ? "(instance)" : "nil";
  case PT_NUMBERRANGE: return nums(v, 2);
  case PT_NUMBERSEQUENCE: return keys(slot, 3, false);
  case PT_COLORSEQUENCE: return keys(slot, 4, true);
  case PT_CFRAME:
  case PT_RAY: return floats(slot);
  case PT_BRICKCOLOR: {
    int number = static_cast<int>(v[0]);
    int count = 0;
    const BrickColorRow *rows = brickcolor_list(&count);
    for (int i = 0; i < count; i++)
      if (rows[i].number == number) return std::string(rows[i].name) + " " + num(number);
    // A number outside the BrickColor table is printed without a name.
    return num(v[0]);
  }
  }
  return "?";
}

// A class name the catalog knows: a registry row, a class with properties, or a class some
// known class descends from.
bool known_class(const char *name) {
  // The direct lookups come first; the scans below are needed only for a class that appears solely
  // as an ancestor of others.
  if (class_info(name) || props_for(name)) return true;
  int count = 0;
  const ClassRow *rows = class_list(&count);
  // Climbs from each registered class to the root, where superclass gives null.
  for (int i = 0; i < count; i++)
    for (const char *c = superclass(rows[i].name); c; c = superclass(c))
      if (strcmp(c, name) == 0) return true;
  // Repeats the climb for classes in the traits table, which ends at a null class_name instead of
  // having a count.
  for (const TraitsRow *t = traits_list(); t->class_name; t++)
    for (const char *c = superclass(t->class_name); c; c = superclass(c))
      if (strcmp(c, name) == 0) return true;
  return false;
}

int cmd_catalog() {
  int classes = 0, colours = 0, lists = 0;
  class_list(&classes);
  brickcolor_list(&colours);
  const PropListRow *list_rows = prop_lists(&lists);
  int types = 0, items = 0;
  const char *last_type = nullptr;
  for (const EnumItemRow *row = enum_list(); row->type; row++, items++) {
    // Rows of one type stand together, so a type starts where the name changes.
    if (!last_type || strcmp(last_type, row->type) != 0) types++;
    last_type = row->type;
  }
  int descs = 0;
  // Each list ends at a descriptor with a null name. A descriptor is counted once for every list
  // row that holds it.
  for (int i = 0; i < lists; i++)
    for (const PropDesc *d = list_rows[i].descs; d->name; d++) descs++;
  int traits = 0;
  for (const TraitsRow *t = traits_list(); t->class_name; t++) traits++;
  printf("classes %d, enums %d, enum items %d, brickcolors %d, property types %d, "
         "property lists %d, descriptors %d, traits %d\n",
         classes, types, items, colours, static_cast<int>(std::size(type_names)), lists, descs,
         traits);
  return 0;
}

int cmd_class(const char *name) {
  // Checked before anything is printed, so an unknown name leaves standard output empty.
  if (!known_class(name)) {
    fprintf(stderr, "vektool: no class named \"%s\" in the catalog\n", name);
    return 1;
  }
  std::string chain = name;
  for (const char *c = superclass(name); c; c = superclass(c)) chain += std::string(" < ") + c;
  printf("%s\n", chain.c_str());
  const ClassProps *cp = props_for(name);
  // A class can be known and still have no property table; then cp is null and only the chain is
  // printed.
  for (int i = 0; cp && i < cp->count; i++) {
    const PropDesc *d = cp->descs[i];
    // Starting from zero leaves text and array null for types that don't use them, and free
    // accepts null.
    PropSlot slot = {};
    set_default(&slot, d);
    std::string type = type_names[d->type];
    if (d->type == PT_ENUM) type += std::string(" ") + d->enum_type;
    printf("%s\t%s\t%s\n", d->name, type.c_str(), format_value(d, slot).c_str());
    // The slot's text and array belong to this pass of the loop; format_value has already copied
    // what it needed into its string.
    free(slot.text);
    free(slot.array);
  }
  return 0;
}

int cmd_enum(const char *name) {
  bool found = false;
  for (const EnumItemRow *row = enum_list(); row->type; row++) {
    if (strcmp(row->type, name) != 0) continue;
    found = true;
    // A repeated row (same name and value) is invisible to every reader: list it once.
    if (enum_find_name(name, row->name) != row) continue;
    // Rows are compared by address: the row enum_find returns for a value is the primary, and any
    // other row with that value is listed as its alias.
    const EnumItemRow *primary = enum_find(name, row->value);
    if (primary != row)
      printf("%s\t%d\talias of %s\n", row->name, row->value, primary->name);
    else
      printf("%s\t%d\n", row->name, row->value);
  }
  if (!found) {
    fprintf(stderr, "vektool: no enum named \"%s\" in the catalog\n", name);
    return 1;
  }
  return 0;
}

// A colour channel 0..255, written as a decimal number.
bool parse_channel(const char *text, float *out) {
  char *end = nullptr;
  double v = strtod(text, &end);
  // Refuses empty text, trailing characters as in "12x", and values out of range. The isfinite
  // test is needed for NaN, which passes both range comparisons.
  if (end == text || *end != '\0' || !std::isfinite(v) || v < 0 || v > 255) return false;
  *out = static_cast<float>(v / 255.0);
  return true;
}

// Expects argv to start at the R argument; main passes it already advanced, having checked that
// three channels are there.
int cmd_brickcolor(char **argv) {
  float c[3];
  for (int i = 0; i < 3; i++) {
    if (!parse_channel(argv[i], &c[i])) {
      fprintf(stderr, "vektool: colour channel \"%s\" is not a number from 0 to 255\n", argv[i]);
      return 1;
    }
  }
  // The channels are 0..1 by now, as parse_channel divided them by 255.
  const BrickColorRow *row = brickcolor_nearest(c[0], c[1], c[2]);
  printf("%s\t%d\n", row->name, row->number);
  return 0;
}

bool is_dir(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An edit-mode open and a save: what the studio does when the author opens and saves a game.
int cmd_resave(const char *game, const char *runtime) {
  std::string rt;
  if (runtime) {
    rt = runtime;
  } else {
    // Trailing slashes are removed so that the last one left separates the game from its parent:
    // "games/demo/" leads to "games/runtime", and plain "demo" to "runtime" in the working
    // directory.
    std::string g = game;
    while (g.size() > 1 && g.back() == '/') g.pop_back();
    size_t slash = g.rfind('/');
    rt = (slash == std::string::npos ? std::string() : g.substr(0, slash + 1)) + "runtime";
    // Only the guessed folder is tested; a RUNTIME given by the user goes to the engine as it is.
    if (!is_dir(rt)) rt = VEK_BUILT_RUNTIME_DIR;
  }
  if (!engine_init_edit(game, rt.c_str())) {
    fprintf(stderr, "vektool: %s didn't open; nothing was saved\n", game);
    // The engine is shut down after a failed open too.
    engine_shutdown();
    return 1;
  }
  // The save has to come before the shutdown, so its result is kept and reported afterwards.
  int ok = engine_save_world();
  engine_shutdown();
  if (!ok) {
    fprintf(stderr, "vektool: %s/World.json wasn't saved\n", game);
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) return usage(stderr, 1);
  const char *cmd = argv[1];
  if (strcmp(cmd, "-h") == 0 || strcmp(cmd, "--help") == 0 || strcmp(cmd, "help") == 0)
    return usage(stdout, 0);
  // Each command also requires its exact argument count, so a known command with too few or too
  // many arguments falls through to the usage text at the end.
  if (strcmp(cmd, "catalog") == 0 && argc == 2) return cmd_catalog();
  if (strcmp(cmd, "class") == 0 && argc == 3) return cmd_class(argv[2]);
  if (strcmp(cmd, "enum") == 0 && argc == 3) return cmd_enum(argv[2]);
  if (strcmp(cmd, "brickcolor") == 0 && argc == 5) return cmd_brickcolor(argv + 2);
  if (strcmp(cmd, "resave") == 0 && (argc == 3 || argc == 4)) return cmd_resave(argv[2], argc == 4 ? argv[3] : nullptr);
  return usage(stderr, 1);
}
