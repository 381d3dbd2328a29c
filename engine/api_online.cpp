// api_online.cpp - Engine functions for scripts: requests, WebSockets, permissions, saved data, links and sockets.
#include "api.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "avatar.h"
#include "lauxlib.h"
#include "lua.h"
#include "lvekadd.h"
#include "mp.h"
#include "netaddr.h"
#include "online_api.h"
#include "perms.h"
#include "startup.h"

namespace {

constexpr char MSG_ALREADY[] = "this game is multiplayer already (Leave first)";

// Fills name and display (40 bytes each) from the profile; answers whether the user name is valid.
bool api_identity(char *name, char *display) {
  name[0] = display[0] = '\0';
  return engine_read_identity(name, display) == 1;
}

// Six characters other than blanks and dashes, and no '.' or ':': an online code of the web
// service rather than a join code or an address.
bool api_online_code(const char *text) {
  int n = 0;
  for (const char *p = text; *p; p++) {
    if (*p == '.' || *p == ':') return false;
    if (*p != ' ' && *p != '-') n++;
  }
  return n == 6;
}

} // namespace

int l_mpRole(lua_State *L) {
  lua_pushinteger(L, mp_role());
  return 1;
}

int l_mpCode(lua_State *L) {
  lua_pushstring(L, mp_role() == 1 ? mp_code() : "");
  return 1;
}

int l_mpGuest(lua_State *L) {
  lua_pushboolean(L, mp_is_guest());
  return 1;
}

int l_mpSend(lua_State *L) {
  lua_Integer target = luaL_checkinteger(L, 1);
  size_t n;
  const char *data = luaL_checklstring(L, 2, &n);
  int ok = n <= 32000 && target >= 0 && target <= 0x7fffffff ? mp_remote_send((int)target, data, (int)n) : 0;
  lua_pushboolean(L, ok);
  return 1;
}

// mpKick(id, reason): when hosting, player id is sent the reason (cut to the 255 bytes a kick
// text holds) and disconnected once it had time to arrive. true when hosting, false otherwise.
int l_mpKick(lua_State *L) {
  lua_Integer id = luaL_checkinteger(L, 1);
  size_t n;
  const char *reason = luaL_checklstring(L, 2, &n);
  if (mp_role() != 1) {
    lua_pushboolean(L, 0);
    return 1;
  }
  std::string text(reason, n < 255 ? n : 255);
  text.resize(strlen(text.c_str())); // a zero byte ends a kick text
  if (id >= 1 && id <= 255) mp_kick((int)id, text.c_str());
  lua_pushboolean(L, 1);
  return 1;
}

int l_mpLeave(lua_State *) {
  if (mp_role() == 1) online_host_end();
  mp_close();
  mp_set_guest(0);
  return 0;
}

int l_mpJoinState(lua_State *L) {
  const char *text = nullptr;
  int state = mp_join_state(&text);
  std::string reason = state < 0 ? (text && *text ? text : "The host didn't let this player in.") : "";
  if (state < 0) mp_close();
  lua_pushinteger(L, state);
  lua_pushstring(L, reason.c_str());
  return 2;
}

int l_mpOnline(lua_State *L) {
  if (mp_role() != 1) {
    lua_pushinteger(L, -1);
    lua_pushstring(L, "");
    return 2;
  }
  const char *address = nullptr, *message = nullptr;
  int state = online_host_state(&address, &message);
  lua_pushinteger(L, state);
  lua_pushstring(L, state == 1 ? (address ? address : "") : (message ? message : ""));
  return 2;
}

int l_mpHost(lua_State *L) {
  int list = lua_toboolean(L, 1);
  lua_Integer max = luaL_optinteger(L, 2, 8);
  int is_public = lua_toboolean(L, 3);
  if (!perms_ok(PERM_HOSTING)) return api_fail(L, "no");
  if (mp_role() != 0) return api_fail(L, MSG_ALREADY);
  char name[40], display[40];
  bool valid = api_identity(name, display);
  if (!valid) {
    std::random_device rd;
    snprintf(name, sizeof name, "Guest%04u", 1000 + rd() % 9000);
  }
  mp_set_guest(!valid);
  mp_set_display(display);
  char msg[300] = "";
  if (!mp_host(engine_gamedir(), "runtime", name, msg, sizeof msg)) return api_fail(L, msg);
  int players = max < 2 ? 2 : max > 16 ? 16 : (int)max;
  mp_set_max(players);
  mp_start();
  if (list) {
    const char *address = mp_address();
    const char *colon = strrchr(address, ':');
    int port = colon ? atoi(colon + 1) : 47800;
    online_host_begin(port, name, engine_gamename(), players, 2);
    online_host_private(!is_public);
  }
  lua_pushstring(L, mp_code());
  return 1;
}

int l_mpJoin(lua_State *L) {
  const char *text = luaL_checkstring(L, 1);
  if (!perms_ok(PERM_HOSTING)) return api_fail(L, "no");
  if (mp_role() != 0) return api_fail(L, MSG_ALREADY);
  char address[160] = "", msg[300] = "";
  if (api_online_code(text) && !online_lookup(text, address, sizeof address, msg, sizeof msg)) return api_fail(L, msg);
  char name[40], display[40];
  if (!api_identity(name, display)) snprintf(name, sizeof name, "Guest");
  if (!mp_join_from_game(address[0] ? address : text, name, engine_gamedir(), "runtime", msg, sizeof msg))
    return api_fail(L, msg);
  lua_pushboolean(L, 1);
  return 1;
}

namespace {

// web.fetch in the engine's script states: the internet permission, then the address rules on
// every address connected to.
int api_web_allowed(lua_State *, void *) { return perms_ok(PERM_INTERNET); }
int api_web_address(const struct sockaddr *addr, void *) { return netaddr_game_ok(addr); }

} // namespace

void api_open_online(lua_State *L) {
  static const WebPolicy policy = {api_web_allowed, api_web_address, nullptr};
  web_set_policy(L, &policy);
}

void api_reset_online() {
  online_net_close_all();
  online_net_resolve_reset();
  online_ws_reset();
  perms_save_flush(1);
  online_http_reset();
  perms_reset();
}
