// pending.cpp - Stand-ins for engine functions built later; each says plainly that it is not built yet.
#include "pending.h"

#include "api.h"

#include "lauxlib.h"
#include "lua.h"

namespace {

// The engine functions' names in registration order.
constexpr const char *api_names[] = {
    "raycast",    "partsInBox",  "partBounds",   "angularImpulse", "joints",        "connectedParts",
    "worldToScreen", "screenRay", "viewport",    "humanoidMoveTo", "humanoidMove",  "humanoidState",
    "humanoidMotion", "npcRemote", "setPoses",   "readGameFile",   "runScripts",    "isRunning",
    "soundCommand", "effectCommand", "promptCommand", "setFocus",  "getFocus",      "setCoreGui",
    "getCoreGui", "notify",      "chat",         "respawn",        "lastSpawn",     "kick",
    "setMouseLock", "setMouseIcon", "keyName",   "guiAt",          "computePath",   "descendantsOfClass",
    "permState",  "permWanted",  "httpStart",    "httpPoll",       "saveRead",      "saveWrite",
    "linkOpen",   "linkPoll",    "copyText",     "mpRole",         "mpSend",        "mpHost",
    "mpOnline",   "mpJoin",      "mpJoinState",  "mpLeave",        "mpGuest",       "mpCode",
    "netTcp",     "netListen",   "netUdp",       "netState",       "netRead",       "netSend",
    "netAccept",  "netRecvFrom", "netSendTo",    "netPeer",        "netClose",      "netResolve",
    "netResolvePoll", "wsOpen",  "wsState",      "wsRecv",         "wsSend",        "wsClose"};
// Stops the build when a name is added or dropped without changing the count.
static_assert(sizeof api_names / sizeof api_names[0] == 72);

// One body serves all the names: each closure carries its own name as upvalue 1, which goes into
// the error. luaL_error doesn't return.
int not_built(lua_State *L) {
  return luaL_error(L, "%s is not built yet", lua_tostring(L, lua_upvalueindex(1)));
}

} // namespace

// Needs the target table on top of the stack: lua_setfield pops each closure and leaves the table
// there for the next name.
void api_register(lua_State *L) {
  for (const char *name : api_names) {
    lua_pushstring(L, name);
    lua_pushcclosure(L, not_built, 1);
    lua_setfield(L, -2, name);
  }
  // The openers run after the loop so that a function they set under a listed name replaces
  // not_built; run first, they would be overwritten by it.
  api_open_query(L);
  api_open_online(L);
  api_open_character(L);
  api_open_path(L);
}

void api_reset() {
  api_reset_online();
  api_reset_query();
}
