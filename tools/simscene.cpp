// simscene.cpp - Development scenes for the physics step (see simscene.h).
#include "simscene.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "boxgrid.h"
#include "catalog.h"
#include "character.h"
#include "frame.h"
#include "instance.h"
#include "props.h"
#include "sim.h"
#include "state.h"

namespace {

int next_serial = 1; // serials are never reused in a process, as the engine's are

// The index in this table is the number scene_new stores in shape_kind, so the order matters:
// "WedgePart" gives 2. The loop there counts to 9 by hand, so a name added here needs that bound
// raised too. A part class that isn't listed keeps 0, the same as "Part".
const char *const shape_classes[] = {"Part",      "SpawnLocation", "WedgePart", "CornerWedgePart",
                                     "TrussPart", "MeshPart",      "Seat",      "VehicleSeat",
                                     "Sprite"};

// Reads numbers separated by single commas. Each round must consume a number, so "1,,2" and an
// empty text fail, while a trailing comma as in "1,2," is accepted and gives two values. On
// failure, out may hold the numbers read so far.
bool parse_floats(const std::string &text, std::vector<float> *out) {
  out->clear();
  const char *s = text.c_str();
  while (*s) {
    char *end = nullptr;
    double v = strtod(s, &end);
    if (end == s) return false;
    out->push_back(static_cast<float>(v));
    s = end;
    if (*s == ',') s++;
    else if (*s) return false;
  }
  return !out->empty();
}

// Leaves out untouched unless the text holds exactly three numbers, so a refused value never
// half-changes a part's field.
bool vec3(const std::string &text, float out[3]) {
  std::vector<float> v;
  if (!parse_floats(text, &v) || v.size() != 3) return false;
  for (int k = 0; k < 3; k++) out[k] = v[k];
  return true;
}

// The id of a property name, interned once (ids keep their names for the process).
int id_of(const std::string &name) {
  int id = prop_id(name.c_str());
  return id >= 0 ? id : prop_intern(strdup(name.c_str()));
}

// "%.3f", without the sign of a value that prints as zero.
std::string f3(double v) {
  char buf[64];
  snprintf(buf, sizeof buf, "%.3f", v);
  // Comparing the printed text catches small negatives such as -0.0004 as well as negative zero.
  if (!strcmp(buf, "-0.000")) return "0.000";
  return buf;
}

// Appends only: it doesn't take the child out of an earlier parent's list, so it is meant for an
// instance that has none yet. Capacity goes 4, 8, 16 and so on.
void add_child(Instance *parent, Instance *child) {
  if (parent->child_count == parent->child_cap) {
    int ncap = parent->child_cap ? parent->child_cap * 2 : 4;
    parent->children =
        static_cast<Instance **>(realloc(parent->children, sizeof(Instance *) * ncap));
    if (!parent->children) abort();
    parent->child_cap = ncap;
  }
  parent->children[parent->child_count++] = child;
  child->parent = parent;
  inst_tree_changed();
}

} // namespace

// Searches in creation order, so the earliest of several instances with one name wins. The world
// is in the list too, which lets "parent=World" work.
Instance *scene_find(Scene *sc, const std::string &name) {
  for (Instance *inst : sc->all)
    if (name == inst->name) return inst;
  return nullptr;
}

// The record starts zeroed, so whatever isn't set here is 0 or null. Without a parent the instance
// goes under the world; the world itself is made while sc->world is still null and so stays
// without a parent.
Instance *scene_new(Scene *sc, const char *cls, const char *name, Instance *parent) {
  props_init();
  Instance *inst = static_cast<Instance *>(calloc(1, sizeof(Instance)));
  if (!inst) abort();
  const ClassRow *row = class_info(cls);
  if (row) {
    inst->class_name = row->name;
  } else {
    // The caller's text may be short-lived, as the local string in scene_load is, so the scene
    // keeps its own copy until scene_free.
    char *copy = strdup(cls);
    sc->texts.push_back(copy);
    inst->class_name = copy;
  }
  inst->kind = row ? row->kind : 0;
  inst->is_part = inst->kind == KIND_PART;
  snprintf(inst->name, sizeof inst->name, "%s", name ? name : cls);
  inst->keep_ref = -2;
  inst->serial = next_serial++;
  inst->frame_index = -1;
  if (inst->is_part) {
    inst->size[0] = 4, inst->size[1] = 1, inst->size[2] = 2;
    inst->can_collide = inst->can_touch = inst->can_query = 1;
    for (int k = 0; k < 9; k++)
      if (!strcmp(cls, shape_classes[k])) inst->shape_kind = k;
  }
  props_alloc(inst);
  sc->all.push_back(inst);
  if (parent || sc->world) add_child(parent ? parent : sc->world, inst);
  return inst;
}

// Returns 1 when the value was set and 0 when it was refused. For parts the short keys go straight
// to fields of the record; other keys, and the same words on anything that isn't a part, are
// looked up as property names.
int scene_set(Scene *sc, Instance *inst, const std::string &key, const std::string &value) {
  if (inst->is_part) {
    inst_phys_changed(inst); // when the key is one of the fields below
    float *field = key == "pos"      ? inst->position
                   : key == "size"   ? inst->size
                   : key == "rot"    ? inst->orientation
                   : key == "vel"    ? inst->linear_velocity
                   : key == "angvel" ? inst->angular_velocity
                                     : nullptr;
    if (field) return vec3(value, field);
    int32_t *flag = key == "anchored"   ? &inst->anchored
                    : key == "massless" ? &inst->massless
                    : key == "collide"  ? &inst->can_collide
                    : key == "shape"    ? &inst->shape
                                        : nullptr;
    if (flag) {
      *flag = atoi(value.c_str());
      return 1;
    }
  }
  int id = id_of(key);
  int slot = prop_slot(inst, id);
  // id_of gives even an unknown name an id, so the missing slot is what shows that this instance
  // has no such property.
  if (slot < 0) return 0;
  PropSlot *s = &inst->prop_slots[slot];
  prop_touch(inst, slot);
  std::vector<float> v;
  switch (inst->prop_list->descs[slot]->type) {
  case PT_INSTANCE:
    // The target must already exist when this runs. An unknown name leaves the reference null and
    // returns 0.
    s->ref = value == "nil" ? nullptr : scene_find(sc, value);
    return value == "nil" || s->ref != nullptr;
  case PT_CFRAME:
    if (value == "none") {
      prop_set_floats(inst, slot, nullptr, 0);
      return 1;
    }
    if (!parse_floats(value, &v)) return 0;
    prop_set_floats(inst, slot, v.data(), static_cast<int>(v.size()));
    return 1;
  case PT_VECTOR3: {
    float f[3];
    if (!vec3(value, f)) return 0;
    for (int k = 0; k < 3; k++) s->v[k] = f[k];
    return 1;
  }
  case PT_NUMBER:
  case PT_INT:
  case PT_BOOL:
  case PT_ENUM:
    if (!parse_floats(value, &v) || v.size() != 1) return 0;
    s->v[0] = v[0]; // numbers pass through single precision, as scripts store them
    return 1;
  default:
    return 0;
  }
}

// Statements take effect line by line, so an instance must be created above any line that names it
// as a parent, a change's subject or something to print. On failure err gets the line number and
// reason, and what was already built stays in sc for scene_free to release.
int scene_load(Scene *sc, const char *text, std::string *err) {
  props_init();
  sc->world = scene_new(sc, "World", "World", nullptr);
  g_engine.workspace = sc->world;
  std::istringstream in(text);
  std::string line;
  int lineno = 0;
  auto fail = [&](const std::string &why) {
    *err = "line " + std::to_string(lineno) + ": " + why;
    return 0;
  };
  while (std::getline(in, line)) {
    lineno++;
    size_t hash = line.find('#');
    // The cut is made at the first '#' anywhere in the line, so names and values can't contain
    // one.
    if (hash != std::string::npos) line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    const std::string &cmd = w[0];
    if (cmd == "dt" && w.size() == 2) {
      sc->dt = strtof(w[1].c_str(), nullptr);
    } else if (cmd == "frames" && w.size() == 2) {
      sc->frames = atoi(w[1].c_str());
    } else if (cmd == "gravity" && w.size() == 2) {
      sc->gravity = strtof(w[1].c_str(), nullptr);
    } else if (cmd == "part" || cmd == "new" || cmd == "world" || cmd == "at") {
      Instance *inst = nullptr;
      size_t first = 0;
      int frame = 0;
      if (cmd == "world") {
        inst = sc->world;
        first = 1;
      } else if (cmd == "at") {
        if (w.size() < 3) return fail("at needs a frame and a name");
        frame = atoi(w[1].c_str());
        inst = scene_find(sc, w[2]);
        if (!inst) return fail("no instance named " + w[2]);
        first = 3;
      } else {
        std::string cls = "Part", name;
        size_t i = 1;
        if (cmd == "new") {
          if (w.size() < 3) return fail("new needs a class and a name");
          cls = w[1];
          name = w[2];
          i = 3;
        } else {
          if (w.size() < 2) return fail("part needs a name");
          name = w[1];
          i = 2;
        }
        Instance *parent = nullptr;
        // Class and parent are gathered before the instance is made, because its kind and defaults
        // depend on the class. They may stand anywhere among the options, and "class=" overrides
        // the class given to "new".
        for (size_t k = i; k < w.size(); k++) {
          if (w[k].rfind("class=", 0) == 0) cls = w[k].substr(6);
          if (w[k].rfind("parent=", 0) == 0) {
            parent = scene_find(sc, w[k].substr(7));
            if (!parent) return fail("no parent named " + w[k].substr(7));
          }
        }
        inst = scene_new(sc, cls.c_str(), name.c_str(), parent);
        first = i;
      }
      for (size_t k = first; k < w.size(); k++) {
        // A bare word counts as a flag set to 1: "anchored" means "anchored=1".
        std::string key = w[k], value = "1";
        size_t eq = key.find('=');
        if (eq != std::string::npos) {
          value = key.substr(eq + 1);
          key.resize(eq);
        }
        if (key == "class" || key == "parent") continue;
        if (key == "nocollide") key = "collide", value = "0";
        if (key == "ball") key = "shape", value = "1";
        if (key == "cylinder") key = "shape", value = "2";
        // The instance is resolved now but the value only when its frame comes, so a reference set
        // this way may name an instance created further down.
        if (cmd == "at") {
          sc->changes.push_back({frame, inst, key, value});
        } else if (!scene_set(sc, inst, key, value)) {
          return fail("cannot set " + key + " to " + value);
        }
      }
    } else if (cmd == "print" && (w.size() == 2 || w.size() == 3)) {
      Instance *inst = scene_find(sc, w[1]);
      if (!inst) return fail("no instance named " + w[1]);
      sc->prints.push_back({inst, w.size() == 3 ? w[2] : ""});
    } else {
      // A known word with the wrong number of arguments also ends up here, such as "dt" alone.
      return fail("unknown statement " + cmd);
    }
  }
  g_engine.gravity = sc->gravity;
  return 1;
}

// Applies this frame's changes in the order of the text, then takes one step. The caller supplies
// the frame numbers, so a change happens only if its number is passed.
void scene_step(Scene *sc, int frame) {
  for (const SceneChange &c : sc->changes)
    if (c.frame == frame) scene_set(sc, c.inst, c.key, c.value);
  EngineInput input = {};
  engine_respawn_due(sc->dt); // as the engine's frame does before its step
  physics_step(sc->dt, input);
}

// Without print statements it reports the unanchored parts in creation order; otherwise one line
// per print statement, where a missing property name means the full position, rotation and
// velocity line.
std::string scene_report(Scene *sc, int frame) {
  std::string out;
  auto part_line = [&](const Instance *p) {
    out += std::to_string(frame) + " " + p->name + " pos";
    for (int k = 0; k < 3; k++) out += " " + f3(p->position[k]);
    out += " rot";
    for (int k = 0; k < 3; k++) out += " " + f3(p->orientation[k]);
    out += " vel";
    for (int k = 0; k < 3; k++) out += " " + f3(p->linear_velocity[k]);
    out += "\n";
  };
  if (sc->prints.empty()) {
    for (const Instance *p : sc->all)
      if (p->is_part && !p->anchored) part_line(p);
    return out;
  }
  for (const ScenePrint &pr : sc->prints) {
    if (pr.prop.empty()) {
      part_line(pr.inst);
    } else {
      out += std::to_string(frame) + " " + pr.inst->name + " " + pr.prop + " " +
             f3(P_num(pr.inst, id_of(pr.prop))) + "\n";
    }
  }
  return out;
}

void scene_free(Scene *sc) {
  if (g_engine.workspace == sc->world) g_engine.workspace = nullptr;
  // The character's records point into the scene (the parts it stands on and touches), and the
  // humanoid grid describes its parts.
  character_state_reset();
  hbox_forget();
  // sc->all holds each record once, so freeing through it needs no walk of the tree; the children
  // arrays hold only pointers to those same records.
  for (Instance *inst : sc->all) {
    props_free(inst);
    free(inst->children);
    free(inst);
  }
  inst_tree_changed(); // the records are gone: nothing may keep a list of them
  for (char *t : sc->texts) free(t);
  *sc = Scene();
}
