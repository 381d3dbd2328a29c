// writer.cpp - The world file writer: "vek-world" text of the game or a selection, safe saving,
// replacing the world from text and pasting.
#include "writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalog.h"
#include "console.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "prelude.h"
#include "props.h"
#include "startup.h"
#include "state.h"
#include "values.h"

namespace {

// ---- Text building ----

// Numbers go through to_chars, which never looks at the C locale: a host or script that set a
// locale with a decimal comma must not change the file.
void sb_fmt(StrBuf *buf, double x, std::chars_format fmt, int precision) {
  char tmp[64];
  std::to_chars_result r = std::to_chars(tmp, tmp + sizeof tmp, x, fmt, precision);
  sb_add(buf, tmp, r.ec == std::errc() ? (size_t)(r.ptr - tmp) : 0);
}

// Every number a file holds stays valid JSON: NaN is 0 and values beyond +-1e300 (infinities
// included) are +-1e30.
double tame(double x) {
  if (std::isnan(x)) return 0;
  if (x > 1e300) return 1e30;
  if (x < -1e300) return -1e30;
  return x;
}

void sb_g(StrBuf *buf, double x, int precision) { sb_fmt(buf, tame(x), std::chars_format::general, precision); }
void sb_whole(StrBuf *buf, double x) { sb_fmt(buf, tame(x), std::chars_format::fixed, 0); }

void sb_quoted_n(StrBuf *buf, const char *text, size_t n) {
  static const char hex[] = "0123456789abcdef";
  sb_add(buf, "\"", 1);
  size_t run = 0; // bytes copied as they are, added in one go
  for (size_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)text[i];
    if (c >= 32 && c != '"' && c != '\\') continue;
    sb_add(buf, text + run, i - run);
    run = i + 1;
    if (c == '"' || c == '\\') {
      char esc[2] = {'\\', (char)c};
      sb_add(buf, esc, 2);
    } else {
      char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
      sb_add(buf, esc, 6);
    }
  }
  sb_add(buf, text + run, n - run);
  sb_add(buf, "\"", 1);
}

void sb_nums(StrBuf *buf, const double *v, int n) {
  sb_add(buf, "[", 1);
  for (int i = 0; i < n; i++) {
    if (i) sb_add(buf, ", ", 2);
    sb_num(buf, v[i]);
  }
  sb_add(buf, "]", 1);
}

// Three channels 0..1 as 0..255 whole numbers; `single` computes the product in single precision
// as the part and Color3Value fields are kept.
void sb_rgb(StrBuf *buf, const double c[3], bool single) {
  sb_add(buf, "[", 1);
  for (int i = 0; i < 3; i++) {
    if (i) sb_add(buf, ", ", 2);
    sb_whole(buf, single ? (double)((float)c[i] * 255.0f) : c[i] * 255.0);
  }
  sb_add(buf, "]", 1);
}

void sb_rgbf(StrBuf *buf, const float c[3]) {
  const double d[3] = {c[0], c[1], c[2]};
  sb_rgb(buf, d, true);
}

char *sb_take(StrBuf *buf) {
  if (buf->failed || !buf->text) {
    sb_free(buf);
    return nullptr;
  }
  char *text = buf->text;
  buf->text = nullptr;
  buf->len = buf->cap = 0;
  return text;
}

// ---- What the file holds ----

struct Container {
  const char *name;
  Instance **inst;
};

// The thirteen containers in file order.
const Container containers[] = {
    {"World", &g_engine.workspace},          {"Environment", &g_engine.svc.lighting},     {"Shared", &g_engine.svc.replicated},
    {"ServerScripts", &g_engine.svc.scripts},  {"ServerOnly", &g_engine.svc.storage},       {"Screens", &g_engine.svc.startergui},
    {"StartingTools", &g_engine.svc.starterpack}, {"PlayerScripts", &g_engine.svc.playerscripts},
    {"CharacterScripts", &g_engine.svc.charscripts}, {"Teams", &g_engine.svc.teams},     {"Audio", &g_engine.svc.sound},
    {"Chat", &g_engine.svc.textchat},          {"PlayerSetup", &g_engine.svc.starterplayer},
};

// The instances whose own property values are saved, in this order.
Instance **const services[] = {&g_engine.workspace, &g_engine.svc.lighting, &g_engine.svc.starterplayer};

bool is_container(const Instance *inst) {
  for (const Container &c : containers)
    if (*c.inst == inst) return true;
  return false;
}

// Whether the world file holds inst (not looking at its ancestors). The containers are the
// file's sections, never items: PlayerSetup's PlayerScripts is of a catalogued class, and
// writing it as an item would add a second one at every load.
bool saved(const Instance *inst) {
  return inst != g_engine.character.model && !inst->internal && inst->archivable && class_info(inst->class_name) &&
         !is_container(inst);
}

// An Instance property is written only when its target is itself in the file: saved all the way
// up to a container (the container itself being no target).
bool ref_written(const Instance *target) {
  if (!target || target->destroyed || is_container(target)) return false;
  for (const Instance *a = target; a; a = a->parent) {
    if (is_container(a)) return true;
    if (!saved(a)) return false;
  }
  return false;
}

// Referenced instances and their numbers (1-based, in order of first reference). Rebuilt before
// every write; a map keeps the collection linear in the number of references.
std::vector<Instance *> refd_;
std::unordered_map<const Instance *, int> refnum_;

void collect_refs_all() {
  refd_.clear();
  refnum_.clear();
  if (!g_engine.game) return;
  std::vector<Instance *> todo{g_engine.game};
  while (!todo.empty()) {
    Instance *inst = todo.back();
    todo.pop_back();
    if (inst->prop_list && inst->prop_slots)
      for (int i = 0; i < inst->prop_list->count; i++) {
        if (inst->prop_list->descs[i]->type != PT_INSTANCE) continue;
        Instance *target = inst->prop_slots[i].ref;
        if (target && refnum_.emplace(target, (int)refd_.size() + 1).second) refd_.push_back(target);
      }
    for (int i = inst->child_count - 1; i >= 0; i--) todo.push_back(inst->children[i]);
  }
}

int ref_number(const Instance *inst) {
  auto it = refnum_.find(inst);
  return it == refnum_.end() ? 0 : it->second;
}

void sb_sep_name(StrBuf *buf, const char *name) {
  sb_add(buf, ", \"", 3);
  sb_str(buf, name);
  sb_add(buf, "\": ", 3);
}

void write_prop_value(StrBuf *buf, const PropDesc *d, const PropSlot *s) {
  switch (d->type) {
  case PT_NUMBER: case PT_INT: case PT_BRICKCOLOR: sb_num(buf, s->v[0]); break;
  case PT_BOOL: sb_str(buf, s->v[0] != 0 ? "true" : "false"); break; // NaN is not 0: true
  case PT_STRING: case PT_CONTENT: sb_quoted(buf, s->text ? s->text : ""); break;
  case PT_VECTOR3: sb_nums(buf, s->v, 3); break;
  case PT_COLOR3: sb_rgb(buf, s->v, false); break;
  case PT_VECTOR2: case PT_UDIM: case PT_NUMBERRANGE: sb_nums(buf, s->v, 2); break;
  case PT_UDIM2: sb_nums(buf, s->v, 4); break;
  case PT_ENUM: {
    const EnumItemRow *row = d->enum_type ? enum_find(d->enum_type, num_to_int(s->v[0])) : nullptr;
    sb_quoted(buf, row ? row->name : "");
    break;
  }
  case PT_INSTANCE:
    sb_add(buf, "{\"Ref\": ", 8);
    sb_whole(buf, ref_number(s->ref));
    sb_add(buf, "}", 1);
    break;
  default: { // the float arrays
    sb_add(buf, "[", 1);
    int n = s->array ? s->count : 0;
    for (int i = 0; i < n; i++) {
      if (i) sb_add(buf, ", ", 2);
      sb_num(buf, s->array[i]);
    }
    sb_add(buf, "]", 1);
    break;
  }
  }
}

void save_props(StrBuf *buf, const Instance *inst) {
  if (!inst->prop_list || !inst->prop_slots) return;
  bool any = false;
  for (int i = 0; i < inst->prop_list->count; i++) {
    const PropDesc *d = inst->prop_list->descs[i];
    const PropSlot *s = &inst->prop_slots[i];
    if (d->flags & PF_NOSAVE) continue;
    // A styled value is the sheet's, not the object's: saved, it would come back explicit and
    // hold the style off. An explicit value a rule would set is saved even when it is the
    // default, so that it still holds the rule off after a reload.
    if ((s->flags & (PROP_STYLED | PROP_EXPLICIT)) == PROP_STYLED) continue;
    if (d->type == PT_INSTANCE ? !ref_written(s->ref) : (prop_is_default(inst, i) && !(s->flags & PROP_HELD))) continue;
    sb_add(buf, any ? ", \"" : ", \"Props\": {\"", any ? 3 : 13);
    sb_str(buf, d->name);
    sb_add(buf, "\": ", 3);
    write_prop_value(buf, d, s);
    any = true;
  }
  if (any) sb_add(buf, "}", 1);
}

// The string keys of the table on top of the stack, in byte order.
std::vector<std::string> sorted_keys(lua_State *L) {
  std::vector<std::string> keys;
  int t = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, t)) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      size_t n = 0;
      const char *k = lua_tolstring(L, -2, &n);
      keys.emplace_back(k, n);
    }
    lua_pop(L, 1);
  }
  std::sort(keys.begin(), keys.end()); // std::string compares bytes as unsigned chars
  return keys;
}

// One attribute value (on top of the stack) after its name; false when attributes can't hold it.
bool write_attr_value(lua_State *L, StrBuf *buf, const std::string &key, bool any) {
  auto name = [&] {
    sb_add(buf, any ? ", " : ", \"Attributes\": {", any ? 2 : 17);
    sb_quoted_n(buf, key.data(), key.size());
    sb_add(buf, ": ", 2);
  };
  switch (lua_type(L, -1)) {
  case LUA_TSTRING: {
    size_t n = 0;
    const char *s = lua_tolstring(L, -1, &n);
    name();
    sb_quoted_n(buf, s, n);
    return true;
  }
  case LUA_TNUMBER: name(); sb_num(buf, lua_tonumber(L, -1)); return true;
  case LUA_TBOOLEAN: name(); sb_str(buf, lua_toboolean(L, -1) ? "true" : "false"); return true;
  default: break;
  }
  if (const float *v = v3_test(L, -1)) {
    const double d[3] = {v[0], v[1], v[2]};
    name();
    sb_str(buf, "{\"Vector3\": ");
    sb_nums(buf, d, 3);
    sb_add(buf, "}", 1);
    return true;
  }
  if (const float *c = c3_test(L, -1)) {
    const double d[3] = {c[0], c[1], c[2]};
    name();
    sb_str(buf, "{\"Color3\": ");
    sb_nums(buf, d, 3);
    sb_add(buf, "}", 1);
    return true;
  }
  if (const BrickColorRow *row = bc_test(L, -1)) {
    name();
    sb_str(buf, "{\"BrickColor\": ");
    sb_num(buf, row->number);
    sb_add(buf, "}", 1);
    return true;
  }
  for (const char *type : {"UDim2", "UDim", "Vector2", "NumberRange", "CFrame"}) {
    if (!is_dt(L, -1, type)) continue;
    double v[16];
    int n = dt_read(L, lua_gettop(L), v, 16);
    name();
    sb_str(buf, "{\"");
    sb_str(buf, type);
    sb_add(buf, "\": ", 3);
    sb_nums(buf, v, n);
    sb_add(buf, "}", 1);
    return true;
  }
  return false;
}

// Attributes and tags live in the instance's user value: a table with `attrs` and `tags`.
void save_attrs_and_tags(lua_State *L, StrBuf *buf, Instance *inst) {
  if (!L || !lua_checkstack(L, 8)) return;
  int top = lua_gettop(L);
  inst_push(L, inst);
  if (lua_isuserdata(L, -1) && lua_getiuservalue(L, -1, 1) == LUA_TTABLE) {
    int uv = lua_gettop(L);
    if (lua_getfield(L, uv, "attrs") == LUA_TTABLE) {
      std::vector<std::string> keys = sorted_keys(L);
      bool any = false;
      for (const std::string &k : keys) {
        lua_pushlstring(L, k.data(), k.size());
        lua_rawget(L, -2);
        if (write_attr_value(L, buf, k, any)) any = true;
        lua_pop(L, 1);
      }
      if (any) sb_add(buf, "}", 1);
    }
    lua_settop(L, uv);
    if (lua_getfield(L, uv, "tags") == LUA_TTABLE) {
      std::vector<std::string> keys = sorted_keys(L);
      if (!keys.empty()) {
        sb_str(buf, ", \"Tags\": [");
        for (size_t i = 0; i < keys.size(); i++) {
          if (i) sb_add(buf, ", ", 2);
          sb_quoted_n(buf, keys[i].data(), keys[i].size());
        }
        sb_add(buf, "]", 1);
      }
    }
  }
  lua_settop(L, top);
}

// Everything of an instance object up to and including the opening of its Children array.
void save_head(StrBuf *buf, Instance *inst, int level) {
  for (int i = 0; i < level; i++) sb_add(buf, "  ", 2);
  sb_str(buf, "{\"ClassName\": ");
  sb_quoted(buf, inst->class_name);
  sb_str(buf, ", \"Name\": ");
  sb_quoted(buf, inst->name);
  if (int id = ref_number(inst)) {
    sb_str(buf, ", \"Id\": ");
    sb_whole(buf, id);
  }
  if (inst->is_part) {
    sb_v3(buf, "Position", inst->position);
    sb_v3(buf, "Size", inst->size);
    sb_v3(buf, "Orientation", inst->orientation);
    sb_str(buf, ", \"Color\": ");
    sb_rgbf(buf, inst->color);
    sb_str(buf, ", \"Transparency\": ");
    sb_g(buf, inst->transparency, 6);
    sb_str(buf, inst->anchored ? ", \"Anchored\": true" : ", \"Anchored\": false");
    sb_str(buf, inst->can_collide ? ", \"CanCollide\": true" : ", \"CanCollide\": false");
    if (inst->reflectance != 0) {
      sb_str(buf, ", \"Reflectance\": ");
      sb_g(buf, inst->reflectance, 6);
    }
    if (!inst->cast_shadow) sb_str(buf, ", \"CastShadow\": false");
    if (!inst->can_touch) sb_str(buf, ", \"CanTouch\": false");
    if (!inst->can_query) sb_str(buf, ", \"CanQuery\": false");
    if (inst->massless) sb_str(buf, ", \"Massless\": true");
    if (inst->locked) sb_str(buf, ", \"Locked\": true");
    if (inst->shape == 1) sb_str(buf, ", \"Shape\": \"Ball\"");
    if (inst->shape == 2) sb_str(buf, ", \"Shape\": \"Cylinder\"");
  }
  if (inst->kind >= KIND_SCRIPT && inst->kind <= KIND_MODULESCRIPT && inst->source[0]) {
    sb_str(buf, ", \"File\": ");
    sb_quoted(buf, inst->source);
  }
  save_props(buf, inst);
  save_attrs_and_tags(g_engine.L, buf, inst);
  switch (inst->kind) {
  case KIND_STRINGVALUE:
    sb_str(buf, ", \"Value\": ");
    sb_quoted(buf, inst->str_value ? inst->str_value : "");
    break;
  case KIND_NUMBERVALUE: case KIND_INTVALUE:
    sb_str(buf, ", \"Value\": ");
    sb_g(buf, inst->num_value, 17);
    break;
  case KIND_BOOLVALUE: sb_str(buf, inst->bool_value ? ", \"Value\": true" : ", \"Value\": false"); break;
  case KIND_VECTOR3VALUE: sb_v3(buf, "Value", inst->vec_value); break;
  case KIND_COLOR3VALUE:
    sb_str(buf, ", \"Value\": ");
    sb_rgbf(buf, inst->color);
    break;
  default: break;
  }
  sb_str(buf, ", \"Children\": [");
}

// An instance object with its saved subtree at level; closing brackets end the line of the last
// child. The walk keeps its own stack, so a deep tree costs heap, not native stack.
void save_inst(StrBuf *buf, Instance *root, int level) {
  struct Step {
    Instance *inst;
    int next;
    bool any;
  };
  std::vector<Step> walk{{root, 0, false}};
  save_head(buf, root, level);
  while (!walk.empty() && !buf->failed) {
    Step &s = walk.back();
    Instance *child = nullptr;
    while (s.next < s.inst->child_count && !child) {
      Instance *c = s.inst->children[s.next++];
      if (saved(c)) child = c;
    }
    if (!child) {
      sb_add(buf, "]}", 2);
      walk.pop_back();
      continue;
    }
    sb_add(buf, s.any ? ",\n" : "\n", s.any ? 2 : 1);
    s.any = true;
    int child_level = level + (int)walk.size();
    walk.push_back({child, 0, false}); // s may move: not used after this
    save_head(buf, child, child_level);
  }
}

void save_services(StrBuf *buf) {
  bool line = false;
  for (Instance **svc : services) {
    Instance *inst = *svc;
    if (!inst) continue;
    StrBuf props = {};
    save_props(&props, inst);
    if (props.failed) buf->failed = 1;
    if (props.len) {
      sb_str(buf, line ? ", " : "  \"Services\": {");
      line = true;
      sb_quoted(buf, inst->class_name);
      sb_str(buf, ": {\"_\": 0");
      sb_add(buf, props.text, props.len);
      sb_add(buf, "}", 1);
    }
    sb_free(&props);
  }
  if (line) sb_str(buf, "},\n");
}

// ---- Files ----

bool read_whole(const char *path, std::string *out) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  char chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) out->append(chunk, n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Writes text to path through a temporary file in the same folder, flushed to disk before it is
// renamed over path: path holds the old or the new whole text at every moment. On failure the
// reason is left in *why and path is untouched.
bool write_replacing(const char *path, const char *text, size_t len, std::string *why) {
  std::string tmp = std::string(path) + ".tmp";
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *why = strerror(errno);
    return false;
  }
  size_t done = 0;
  bool ok = true;
  while (done < len) {
    ssize_t w = write(fd, text + done, len - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      ok = false;
      break;
    }
    done += (size_t)w;
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (!ok) *why = strerror(errno ? errno : EIO);
  if (close(fd) != 0 && ok) {
    ok = false;
    *why = strerror(errno);
  }
  if (ok && rename(tmp.c_str(), path) != 0) {
    ok = false;
    *why = strerror(errno);
  }
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  write_sync_folder(path);
  return true;
}

// Makes backup hold the old text of path. A second name for the old file costs no copy and
// nothing to flush: the rename that puts the new World.json in place leaves the old text under
// the backup's name. Where the file system has no such names, the text is written out.
bool keep_backup(const char *path, const char *backup, const std::string &old, std::string *why) {
  std::string tmp = std::string(backup) + ".tmp";
  unlink(tmp.c_str());
  if (link(path, tmp.c_str()) == 0) {
    if (rename(tmp.c_str(), backup) == 0) return true;
    unlink(tmp.c_str());
  }
  return write_replacing(backup, old.data(), old.size(), why);
}

// ---- Replacing and pasting ----

void push_container_table(lua_State *L) {
  lua_createtable(L, 0, 13);
  for (const Container &c : containers) {
    inst_push(L, *c.inst);
    lua_setfield(L, -2, c.name);
  }
}

void clear_saved_content(lua_State *L) {
  for (const Container &c : containers) {
    Instance *box = *c.inst;
    if (!box) continue;
    for (int i = box->child_count - 1; i >= 0; i--) {
      if (i >= box->child_count) { // destruction elsewhere shrank the list
        i = box->child_count;
        continue;
      }
      Instance *child = box->children[i];
      if (saved(child) && !child->destroyed) inst_destroy(L, child);
    }
  }
}

// The saved properties of the three services go back to their defaults before a replace: the
// text holds only those away from their defaults, so a value it lacks must read as the default
// afterwards (an undo of a service edit would otherwise keep the edit). References are left
// alone: the World's CurrentCamera is never in a file.
void reset_service_props() {
  for (Instance **svc : services) {
    Instance *inst = *svc;
    if (!inst || !inst->prop_list || !inst->prop_slots) continue;
    for (int i = 0; i < inst->prop_list->count; i++) {
      const PropDesc *d = inst->prop_list->descs[i];
      if (!(d->flags & PF_NOSAVE) && d->type != PT_INSTANCE) prop_set_default(inst, i);
    }
  }
}

// (light userdata: the text): clears the containers and loads the text; one boolean result.
int replace_body(lua_State *L) {
  const char *text = static_cast<const char *>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  clear_saved_content(L);
  reset_service_props();
  lua_pushstring(L, text);
  int ok = load_world_text(L);
  lua_pushboolean(L, ok);
  return 1;
}

// Runs replace_body; answers 1 when the reader accepted the text, 0 on false or error (logged).
int replace_protected(lua_State *L, const char *text) {
  lua_pushcfunction(L, replace_body);
  lua_pushlightuserdata(L, const_cast<char *>(text));
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
    const char *msg = lua_tostring(L, -1);
    con_add(CON_ERROR, msg ? msg : "(error object is not a string)");
    lua_pop(L, 1);
    return 0;
  }
  int ok = lua_toboolean(L, -1);
  lua_pop(L, 1);
  return ok;
}

struct PasteArgs {
  const char *text;
  Instance *parent;
};

int paste_body(lua_State *L) {
  const PasteArgs *a = static_cast<const PasteArgs *>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  lua_createtable(L, 0, 1); // the targets: a paste goes into Items
  inst_push(L, a->parent);
  lua_setfield(L, -2, "Items");
  prelude_invoke(L, PRE_LOAD_WORLD, {pre_string(a->text), pre_stack(1)}, 1);
  return 0;
}

} // namespace

void sb_add(StrBuf *buf, const char *bytes, size_t n) {
  if (buf->failed) return;
  if (buf->cap < buf->len + n + 1) {
    size_t cap = buf->cap ? buf->cap : 4096;
    while (cap < buf->len + n + 1) {
      if (cap > SIZE_MAX / 2) {
        buf->failed = 1;
        return;
      }
      cap *= 2;
    }
    char *grown = static_cast<char *>(realloc(buf->text, cap));
    if (!grown) {
      buf->failed = 1;
      return;
    }
    buf->text = grown;
    buf->cap = cap;
  }
  if (n) memcpy(buf->text + buf->len, bytes, n);
  buf->len += n;
  buf->text[buf->len] = '\0';
}

void sb_str(StrBuf *buf, const char *text) { sb_add(buf, text, strlen(text)); }
void sb_num(StrBuf *buf, double x) { sb_g(buf, x, 9); }
void sb_quoted(StrBuf *buf, const char *text) { sb_quoted_n(buf, text, strlen(text)); }

void sb_v3(StrBuf *buf, const char *name, const float xyz[3]) {
  sb_sep_name(buf, name);
  sb_add(buf, "[", 1);
  for (int i = 0; i < 3; i++) {
    if (i) sb_add(buf, ", ", 2);
    sb_g(buf, xyz[i], 6);
  }
  sb_add(buf, "]", 1);
}

void sb_free(StrBuf *buf) {
  free(buf->text);
  *buf = StrBuf{};
}

char *engine_world_json() {
  if (!g_engine.workspace) return nullptr;
  collect_refs_all();
  StrBuf buf = {};
  sb_str(&buf, "{\n  \"format\": \"vek-world\",\n  \"version\": 1,\n  \"Gravity\": ");
  sb_g(&buf, g_engine.gravity, 6);
  sb_str(&buf, ",\n");
  save_services(&buf);
  for (const Container &c : containers) {
    sb_str(&buf, "  \"");
    sb_str(&buf, c.name);
    sb_str(&buf, "\": [");
    bool any = false;
    if (Instance *box = *c.inst)
      for (int i = 0; i < box->child_count; i++) {
        Instance *child = box->children[i];
        if (!saved(child)) continue;
        sb_str(&buf, any ? ",\n" : "\n");
        any = true;
        save_inst(&buf, child, 2);
      }
    sb_str(&buf, c.inst == &g_engine.svc.starterplayer ? "]\n" : "],\n");
  }
  sb_str(&buf, "}\n");
  return sb_take(&buf);
}

char *studio_copy_json(Instance **list, int n) {
  if (!g_engine.workspace) return nullptr;
  collect_refs_all();
  StrBuf buf = {};
  sb_str(&buf, "{\"format\": \"vek-world\", \"version\": 1, \"Items\": [");
  bool any = false;
  for (int i = 0; list && i < n; i++) {
    if (!list[i] || !saved(list[i])) continue;
    sb_str(&buf, any ? ",\n" : "\n");
    any = true;
    save_inst(&buf, list[i], 1);
  }
  sb_str(&buf, "]}\n");
  return sb_take(&buf);
}

int load_world_text(lua_State *L) {
  push_container_table(L);
  prelude_invoke(L, PRE_LOAD_WORLD, {pre_stack(-2), pre_stack(-1)}, 1);
  int ok = lua_toboolean(L, -1);
  lua_pop(L, 2);
  return ok;
}

int engine_load_world_json(const char *text) {
  if (!g_engine.L || !text || !g_engine.workspace) return 0;
  // The world as it is, to put back when the new text does not load: a failed replace must not
  // leave the containers empty (the next save would make that permanent).
  char *before = engine_world_json();
  if (!before) {
    con_add(CON_ERROR, "The world couldn't be replaced: not enough memory to keep a copy of it first.");
    return 0;
  }
  float gravity = g_engine.gravity;
  int ok = replace_protected(g_engine.L, text);
  if (!ok) {
    g_engine.gravity = gravity;
    if (replace_protected(g_engine.L, before))
      con_add(CON_ERROR, "The new world text didn't load, so the world was put back as it was.");
    else
      con_add(CON_ERROR, "The new world text didn't load, and putting the world back failed too.");
  }
  free(before);
  return ok;
}

int studio_paste_json(const char *text, Instance *parent, Instance **out, int cap) {
  if (!g_engine.L || !text || !parent) return 0;
  if (parent->destroyed) {
    con_add(CON_ERROR, "Can't paste: the place to paste into was deleted.");
    return 0;
  }
  if (parent == g_engine.game) {
    con_add(CON_ERROR, "Can't paste into the game itself: paste into one of its services instead.");
    return 0;
  }
  // A locked instance (the Camera, the player's own folders) belongs to the engine: nothing
  // below it is saved, so a paste there would be lost without a word.
  if (parent->internal) {
    std::string msg =
        std::string("Can't paste into ") + parent->name + ": it belongs to the engine and isn't saved with the world.";
    con_add(CON_ERROR, msg.c_str());
    return 0;
  }
  int before = parent->child_count;
  PasteArgs a = {text, parent};
  lua_State *L = g_engine.L;
  lua_pushcfunction(L, paste_body);
  lua_pushlightuserdata(L, &a);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    const char *msg = lua_tostring(L, -1);
    con_add(CON_ERROR, msg ? msg : "(error object is not a string)");
    lua_pop(L, 1);
    return 0;
  }
  int n = 0;
  for (int i = before; i < parent->child_count && n < cap && out; i++) out[n++] = parent->children[i];
  return n;
}

int engine_save_world() {
  if (engine_open_failed()) {
    con_add(CON_ERROR, "This game didn't open properly (see the error above), so it wasn't saved - its "
                       "World.json is left as it was. Fix the error and open the game again.");
    return 0;
  }
  char *text = engine_world_json();
  if (!text) return 0;
  char path[1100], backup[1100];
  if (snprintf(path, sizeof path, "%s/World.json", engine_gamedir()) >= (int)sizeof path ||
      snprintf(backup, sizeof backup, "%s/World.backup.json", engine_gamedir()) >= (int)sizeof backup) {
    con_add(CON_ERROR, "World.json wasn't saved: the game folder's path is too long.");
    free(text);
    return 0;
  }
  std::string old, why;
  bool holds_world = read_whole(path, &old) && old.find("\"ClassName\"") != std::string::npos;
  if (holds_world && !keep_backup(path, backup, old, &why)) {
    std::string msg = "World.backup.json couldn't be written (" + why + "); World.json is saved without a backup.";
    con_add(CON_WARN, msg.c_str());
  }
  int ok = write_replacing(path, text, strlen(text), &why);
  if (!ok) {
    std::string msg = "World.json couldn't be saved (" + why + "); the file on disk is left as it was.";
    con_add(CON_ERROR, msg.c_str());
  }
  free(text);
  return ok;
}

void write_sync_folder(const char *path) {
  // The rename itself reaches the disk with the folder.
  std::string dir(path);
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : dir.substr(0, slash ? slash : 1);
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}
