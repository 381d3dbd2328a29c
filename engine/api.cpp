// api.cpp - Registration and reset of the engine functions for scripts.
#include "api.h"

#include <string>

#include "console.h"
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
static_assert(sizeof api_names / sizeof api_names[0] == 72);

} // namespace

void api_register(lua_State *L) {
  api_open_query(L);
  api_open_online(L);
  api_open_character(L);
  api_open_path(L);
  // Every name the prelude may wrap must be there: a missing one is a fault of this program.
  for (const char *name : api_names) {
    if (lua_getfield(L, -1, name) != LUA_TFUNCTION) con_add(CON_ERROR, (std::string("engine function ") + name + " is missing").c_str());
    lua_pop(L, 1);
  }
}

void api_reset() {
  api_reset_online();
  api_reset_query();
}
