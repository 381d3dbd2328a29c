// startup.cpp - Engine start-up and shutdown: the script state, the prelude, the fixed tree, the world.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api.h"
#include "avatar.h"
#include "catalog.h"
#include "chat.h"
#include "console.h"
#include "frame.h"
#include "instance.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
#include "lvekadd.h"
#include "perms.h"
#include "prelude.h"
#include "profiler.h"
#include "props.h"
#include "script_face.h"
#include "scripthost.h"
#include "sim.h"
#include "startup.h"
#include "state.h"
#include "styles.h"
#include "values.h"
#include "vfs.h"

namespace {

int open_failed = 1;
long script_memory_mib = 0; // 0: not set, the environment or the default holds

// VEK_SCRIPT_MEMORY in MiB; 0 when it is not set, -1 when it holds no number in range.
long env_script_memory() {
  const char *env = getenv("VEK_SCRIPT_MEMORY");
  if (!env) return 0;
  char *end = nullptr;
  long v = strtol(env, &end, 10);
  return end != env && !*end && v >= ENGINE_SCRIPT_MEMORY_MIN && v <= ENGINE_SCRIPT_MEMORY_MAX ? v : -1;
}
int world_failed = 0; // an existing World.json did not load: saving would destroy the user's file
char gamedir_[1024];
char gamename_[256];

// The seconds one run of game code may take before it is stopped (docs/api.md, "Scripts"):
// VEK_SCRIPT_BUDGET when it holds a positive number, so tests can make it short, else 10.
double engine_script_budget() {
  const char *text = getenv("VEK_SCRIPT_BUDGET");
  char *end = nullptr;
  double seconds = text ? strtod(text, &end) : 0;
  return (text && end != text && *end == 0 && seconds > 0) ? seconds : 10;
}

// The thirteen containers the world reader fills, by name, in this order under the root.
constexpr const char *containers[] = {"World",  "Players", "Environment",   "Shared",  "ServerScripts",
                                      "ServerOnly", "Screens", "StartingTools", "PlayerSetup", "Teams",
                                      "Audio",  "Chat",    "Loop"};
// The services made under the root after the containers.
constexpr const char *more[] = {"Tweens",     "Input",       "Actions", "Cleanup",   "Tags",
                                "Web",        "Prompts",     "UI",      "Shop",      "Pathfinding",
                                "Teleport",   "Saves",       "Collisions", "Text",   "Languages",
                                "Badges",     "Links",       "Clipboard", "Multiplayer", "Net"};

void copy_cut(char *dst, size_t cap, const char *src) {
  size_t n = strlen(src);
  if (n > cap - 1) n = cap - 1;
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// Makes an instance named after its class, parents it and pins it: the fixed tree outlives any
// script that might unparent or forget it.
Instance *fixed(lua_State *L, const char *cls, Instance *parent) {
  Instance *inst = inst_create(L, cls, nullptr);
  set_parent_raw(L, inst, parent);
  inst_pin(L, inst, 1);
  lua_pop(L, 1);
  return inst;
}

Instance *find_named_container(const char *name) { return inst_find_class(g_engine.game, name); }

// The table of containers by name that the world reader fills.
void push_containers(lua_State *L) {
  lua_createtable(L, 0, 13);
  for (const char *name : containers) {
    if (!strcmp(name, "Players") || !strcmp(name, "Loop")) continue;
    inst_push(L, find_named_container(name));
    lua_setfield(L, -2, name);
  }
  inst_push(L, g_engine.svc.playerscripts);
  lua_setfield(L, -2, "PlayerScripts");
  inst_push(L, g_engine.svc.charscripts);
  lua_setfield(L, -2, "CharacterScripts");
}

// The default world: a baseplate and a spawn, for a game without a (loadable) World.json.
void build_default_world(lua_State *L) {
  Instance *base = inst_create(L, "Part", "Baseplate");
  base->size[0] = 512;
  base->size[1] = 16;
  base->size[2] = 512;
  base->position[1] = -8;
  base->anchored = 1;
  base->color[0] = 99 / 255.0f;
  base->color[1] = 95 / 255.0f;
  base->color[2] = 98 / 255.0f;
  set_parent_raw(L, base, g_engine.workspace);
  lua_pop(L, 1);
  Instance *spawn = inst_create(L, "SpawnLocation", nullptr);
  spawn->position[1] = 0.5f;
  set_parent_raw(L, spawn, g_engine.workspace);
  lua_pop(L, 1);
}

// Whether a Script, LocalScript or ModuleScript below inst already uses this source path.
bool source_in_use(const Instance *inst, const char *path) {
  for (int i = 0; i < inst->child_count; i++) {
    const Instance *c = inst->children[i];
    if (c->kind >= KIND_SCRIPT && c->kind <= KIND_MODULESCRIPT && !strcmp(c->source, path)) return true;
    if (source_in_use(c, path)) return true;
  }
  return false;
}

// The names of ServerScripts/*.vek: from the mounted pack when there is one, else from the
// folder, directories skipped, in byte order.
std::vector<std::string> loose_script_names(const char *game_dir) {
  std::vector<std::string> names;
  char folder[1200];
  snprintf(folder, sizeof folder, "%s/ServerScripts", game_dir);
  if (vfs_mounted()) {
    char **list = nullptr;
    int n = vfs_list(folder, ".vek", &list);
    for (int i = 0; i < n; i++) {
      names.emplace_back(list[i]);
      free(list[i]);
    }
    free(list);
  } else if (DIR *d = opendir(folder)) {
    while (dirent *e = readdir(d)) {
      size_t len = strlen(e->d_name);
      if (len < 4 || strcmp(e->d_name + len - 4, ".vek")) continue;
      std::string full = std::string(folder) + "/" + e->d_name;
      struct stat st;
      if (stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      names.emplace_back(e->d_name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end()); // std::string compares bytes as unsigned chars
  return names;
}

void add_loose_scripts(lua_State *L, const char *game_dir) {
  for (const std::string &file : loose_script_names(game_dir)) {
    char path[200];
    if (snprintf(path, sizeof path, "ServerScripts/%s", file.c_str()) >= (int)sizeof path) continue;
    if (source_in_use(g_engine.game, path)) continue;
    std::string name = file.size() > 4 ? file.substr(0, file.size() - 4) : file;
    Instance *s = inst_create(L, "Script", name.c_str());
    copy_cut(s->source, sizeof s->source, path);
    set_parent_raw(L, s, g_engine.svc.scripts);
    lua_pop(L, 1);
  }
}

// Builds the fixed tree of the game root, its containers and services and the local player.
void build_tree(lua_State *L) {
  g_engine.game = inst_create(L, "DataModel", "Game");
  inst_pin(L, g_engine.game, 1);
  lua_pop(L, 1);
  Instance **slots[] = {&g_engine.workspace,  &g_engine.svc.players,  &g_engine.svc.lighting, &g_engine.svc.replicated, &g_engine.svc.scripts,
                        &g_engine.svc.storage,  &g_engine.svc.startergui, &g_engine.svc.starterpack, &g_engine.svc.starterplayer, &g_engine.svc.teams,
                        &g_engine.svc.sound,    &g_engine.svc.textchat, &g_engine.svc.run};
  for (int i = 0; i < 13; i++) *slots[i] = fixed(L, containers[i], g_engine.game);
  for (const char *name : more) {
    Instance *svc = fixed(L, name, g_engine.game);
    if (!strcmp(name, "Input")) g_engine.svc.uis = svc;
    if (!strcmp(name, "Prompts")) g_engine.svc.pps = svc;
  }
  g_engine.svc.playerscripts = fixed(L, "PlayerScripts", g_engine.svc.starterplayer);
  g_engine.svc.charscripts = fixed(L, "CharacterScripts", g_engine.svc.starterplayer);

  g_engine.player = inst_create(L, "Player", g_engine.player_name[0] ? g_engine.player_name : "Player1");
  inst_pin(L, g_engine.player, 1);
  lua_pop(L, 1);
  static int display_id = -1;
  if (display_id < 0) display_id = prop_intern("DisplayName");
  int slot = prop_slot(g_engine.player, display_id);
  if (slot >= 0) prop_set_string(g_engine.player, slot, g_engine.player_display[0] ? g_engine.player_display : g_engine.player->name);
  if (!g_engine.dedicated) set_parent_raw(L, g_engine.player, g_engine.svc.players);
  Instance **own[] = {&g_engine.playergui, &g_engine.backpack, nullptr};
  const char *own_cls[] = {"PlayerGui", "Backpack", "PlayerScripts"};
  for (int i = 0; i < 3; i++) {
    Instance *c = fixed(L, own_cls[i], g_engine.player);
    c->internal = 1;
    c->archivable = 0;
    if (own[i]) *own[i] = c;
  }
  g_engine.camera = fixed(L, "Camera", g_engine.workspace);
  g_engine.camera->internal = 1;
  g_engine.camera->archivable = 0;
  static int camera_id = -1;
  if (camera_id < 0) camera_id = prop_intern("CurrentCamera");
  int cam_slot = prop_slot(g_engine.workspace, camera_id);
  if (cam_slot >= 0) engine_set_ref(L, g_engine.workspace, cam_slot, g_engine.camera);
}

struct MainArgs {
  const char *game_dir;
  const char *runtime_dir;
};

// The start-up proper, run under a protected call: any script error aborts the start.
int engine_main(lua_State *L) {
  const MainArgs *a = static_cast<const MainArgs *>(lua_touserdata(L, 1));
  lua_settop(L, 0);
  engine_open_types(L); // property lists, value and Instance metatables, instance map, pinned set
  int types = lua_gettop(L);

  // The prelude comes only from the local runtime folder: a game pack (a downloaded game, say)
  // could otherwise replace the code that sandboxes every game script.
  char path[1200];
  snprintf(path, sizeof path, "%s/prelude.vek", a->runtime_dir);
  if (load_local_chunk(L, path, "t") != LUA_OK) lua_error(L);
  lua_call(L, 0, 1);
  if (!lua_istable(L, -1)) luaL_error(L, "prelude.vek must return a table");
  engine_set_prelude(L, -1);
  lua_pop(L, 1);

  build_tree(L);

  engine_push_native_table(L, types, a->runtime_dir);
  api_open(L);
  prelude_invoke(L, PRE_SETUP, {pre_stack(-1)});
  lua_pop(L, 1);

  snprintf(path, sizeof path, "%s/World.json", a->game_dir);
  size_t len = 0;
  char *text = static_cast<char *>(vfs_load(path, &len));
  int loaded = 0;
  if (text) {
    lua_pushlstring(L, text, len);
    free(text);
    push_containers(L);
    prelude_invoke(L, PRE_LOAD_WORLD, {pre_stack(-2), pre_stack(-1)}, 1);
    loaded = lua_toboolean(L, -1);
    lua_pop(L, 3);
    // An existing world that did not load must never be saved over: the user's file is the
    // only copy of their work.
    if (!loaded) {
      world_failed = 1;
      con_add(CON_ERROR, "World.json could not be loaded; the game opens with a default world and will not be saved over it.");
    }
  }
  if (!loaded) build_default_world(L);

  terrain_free();
  terrain_sync();
  if (inst_find_class(g_engine.workspace, "Terrain")) {
    snprintf(path, sizeof path, "%s/terrain.bin", a->game_dir);
    if (!terrain_load(path)) con_add(CON_WARN, "World has a Terrain, but terrain.bin is missing or damaged.");
  }
  if (!g_engine.editmode && !g_engine.dedicated) engine_spawn_character();
  perms_load();
  add_loose_scripts(L, a->game_dir);
  if (g_engine.editmode) return 0;

  lua_newtable(L);
  int n = 0;
  gather_scripts(L, g_engine.workspace, KIND_SCRIPT, &n);
  gather_scripts(L, g_engine.svc.scripts, KIND_SCRIPT, &n);
  if (!g_engine.dedicated) gather_scripts(L, g_engine.svc.playerscripts, KIND_LOCALSCRIPT, &n);
  run_list(L);
  lua_pop(L, 1);
  if (!g_engine.dedicated) prelude_invoke(L, PRE_PLAYER_JOINED, {});
  return 0;
}

int engine_init_mode(const char *game_dir, const char *runtime_dir, int edit) {
  open_failed = 1;
  world_failed = 0;
  g_engine.editmode = edit;
  if (g_engine.L) engine_shutdown(); // one engine at a time
  g_engine.L = luaL_newstate();
  if (!g_engine.L) {
    con_add(CON_ERROR, "engine failed to start: not enough memory for the script state");
    return 0;
  }
  if (!script_memory_mib && env_script_memory() < 0) {
    char msg[160];
    snprintf(msg, sizeof msg, "VEK_SCRIPT_MEMORY must be a whole number of MiB from %ld to %ld; the game has %ld MiB.",
             ENGINE_SCRIPT_MEMORY_MIN, ENGINE_SCRIPT_MEMORY_MAX, ENGINE_SCRIPT_MEMORY_DEFAULT);
    con_add(CON_WARN, msg);
  }
  lua_setmemlimit(g_engine.L, engine_script_memory());
  luaL_openlibs(g_engine.L);
  lua_setbudget(g_engine.L, engine_script_budget());
  copy_cut(gamedir_, sizeof gamedir_, game_dir);
  const char *slash = strrchr(game_dir, '/');
  const char *back = strrchr(game_dir, '\\');
  copy_cut(gamename_, sizeof gamename_, slash ? slash + 1 : back ? back + 1 : game_dir);

  MainArgs a = {game_dir, runtime_dir};
  lua_pushcfunction(g_engine.L, engine_main);
  lua_pushlightuserdata(g_engine.L, &a);
  if (lua_pcall(g_engine.L, 1, 0, 0) != LUA_OK) {
    const char *msg = lua_tostring(g_engine.L, -1);
    con_add(CON_ERROR, msg ? msg : "engine start failed (error object is not a string)");
    lua_settop(g_engine.L, 0);
    return 0;
  }
  open_failed = 0;
  return 1;
}

} // namespace

int engine_init(const char *game_dir, const char *runtime_dir) { return engine_init_mode(game_dir, runtime_dir, 0); }
int engine_init_edit(const char *game_dir, const char *runtime_dir) {
  return engine_init_mode(game_dir, runtime_dir, 1);
}

int engine_set_script_memory(long mib) {
  if (mib < ENGINE_SCRIPT_MEMORY_MIN || mib > ENGINE_SCRIPT_MEMORY_MAX) return 0;
  script_memory_mib = mib;
  if (g_engine.L) lua_setmemlimit(g_engine.L, engine_script_memory());
  return 1;
}

size_t engine_script_memory() {
  long mib = script_memory_mib ? script_memory_mib : env_script_memory();
  return (size_t)(mib > 0 ? mib : ENGINE_SCRIPT_MEMORY_DEFAULT) << 20;
}

int engine_open_failed() { return open_failed || world_failed; }
lua_State *engine_state() { return g_engine.L; }
const char *engine_gamedir() { return gamedir_; }
const char *engine_gamename() { return gamename_; }
void engine_set_gamename(const char *name) { copy_cut(gamename_, sizeof gamename_, name ? name : ""); }
Instance *engine_player() { return g_engine.player; }
Instance *engine_camera() { return g_engine.camera; }
Instance *engine_player_gui() { return g_engine.playergui; }

Instance *engine_service(const char *class_name) { return g_engine.game ? inst_find_class(g_engine.game, class_name) : nullptr; }

int engine_is_2d() {
  static int id = -1;
  if (id < 0) id = prop_intern("Mode2D");
  return g_engine.workspace ? P_bool(g_engine.workspace, id) : 0;
}

void engine_shutdown() {
  engine_bubbles_clear();
  terrain_reset();
  if (g_engine.L) {
    engine_char_leave();
    g_engine.character.model = g_engine.character.root = g_engine.character.humanoid = nullptr;
    g_engine.character.seat = nullptr;
    lua_close(g_engine.L); // finalises every instance
    g_engine.L = nullptr;
  }
  styles_reset(); // its rules and values were the closed state's
  g_engine.game = g_engine.workspace = g_engine.player = nullptr;
  g_engine.svc.players = g_engine.svc.lighting = g_engine.svc.replicated = g_engine.svc.scripts = g_engine.svc.storage = g_engine.svc.startergui = nullptr;
  g_engine.svc.starterpack = g_engine.svc.starterplayer = g_engine.svc.teams = g_engine.svc.sound = g_engine.svc.textchat = g_engine.svc.run = nullptr;
  g_engine.svc.uis = g_engine.svc.pps = g_engine.svc.playerscripts = g_engine.svc.charscripts = nullptr;
  g_engine.playergui = g_engine.backpack = g_engine.camera = nullptr;
  g_engine.ref.prelude = g_engine.ref.instmap = g_engine.ref.pinned = g_engine.ref.types = -2;
  // The debugger's tables were references of the closed state: a later state must not release
  // its own registry slots under those numbers.
  g_dbg_state_ref = g_dbg_lines_ref = g_dbg_online_ref = -2;
  engine_spawned_reset();
  sim_reset();
  api_reset();
  engine_frame_reset();
}
