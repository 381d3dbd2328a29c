// natives.cpp - The one table of natives the prelude receives, and its registration.
#include "natives.h"

#include <string_view>

#include "api_camera.h"
#include "api_character.h"
#include "api_game.h"
#include "api_humanoid.h"
#include "api_interface.h"
#include "api_online.h"
#include "api_path.h"
#include "api_terrain.h"
#include "api_world.h"
#include "chat.h"
#include "online_api.h"
#include "perms.h"
#include "profiler.h"
#include "script_face.h"
#include "scripthost.h"
#include "styles.h"
#include "values.h"
#include "worldread.h"

// Declared extern in natives.h, so this constant table keeps external linkage.
constexpr EngineNative engine_natives[] = {
    // Console lines and the clock (scripthost.cpp).
    {"print", l_print, NATIVE_CONSOLE},
    {"warn", l_warn, NATIVE_CONSOLE},
    {"errorOut", l_errorOut, NATIVE_CONSOLE},
    {"infoOut", l_infoOut, NATIVE_CONSOLE},
    {"time", l_time, NATIVE_CONSOLE},
    // The game's files and scripts (scripthost.cpp, api_game.cpp).
    {"loadFile", l_loadFile, NATIVE_GAME},
    {"readScript", l_readScript, NATIVE_GAME},
    {"setFile", l_setFile, NATIVE_GAME},
    {"readGameFile", l_readGameFile, NATIVE_GAME},
    {"runScripts", l_runScripts, NATIVE_GAME},
    {"isRunning", l_isRunning, NATIVE_GAME},
    // Instances and types (script_face.cpp, values.cpp).
    {"registerTypes", l_registerTypes, NATIVE_TYPES},
    {"canCreate", face_canCreate, NATIVE_TYPES},
    {"setRaw", face_setRaw, NATIVE_TYPES},
    {"isPart", face_isPart, NATIVE_TYPES},
    {"markSignals", face_markSignals, NATIVE_TYPES},
    {"serial", face_serial, NATIVE_TYPES},
    {"superclass", face_superclass, NATIVE_TYPES},
    {"propList", face_propList, NATIVE_TYPES},
    {"fullName", face_fullName, NATIVE_TYPES},
    {"chunkName", face_chunkName, NATIVE_TYPES},
    {"styleTouch", styles_native_touch, NATIVE_TYPES},
    // The world reader (worldread.cpp).
    {"readWorld", l_readWorld, NATIVE_TYPES},
    // World queries (api_world.cpp).
    {"raycast", l_raycast, NATIVE_WORLD},
    {"partsInBox", l_partsInBox, NATIVE_WORLD},
    {"partBounds", l_partBounds, NATIVE_WORLD},
    {"angularImpulse", l_angularImpulse, NATIVE_WORLD},
    {"joints", l_joints, NATIVE_WORLD},
    {"connectedParts", l_connectedParts, NATIVE_WORLD},
    {"descendantsOfClass", l_descendantsOfClass, NATIVE_WORLD},
    {"classInWorld", l_classInWorld, NATIVE_WORLD},
    // The camera (api_camera.cpp).
    {"worldToScreen", l_worldToScreen, NATIVE_CAMERA},
    {"screenRay", l_screenRay, NATIVE_CAMERA},
    {"viewport", l_viewport, NATIVE_CAMERA},
    // Humanoids and poses (api_humanoid.cpp).
    {"humanoidMoveTo", l_humanoidMoveTo, NATIVE_HUMANOID},
    {"humanoidMove", l_humanoidMove, NATIVE_HUMANOID},
    {"humanoidState", l_humanoidState, NATIVE_HUMANOID},
    {"humanoidMotion", l_humanoidMotion, NATIVE_HUMANOID},
    {"npcRemote", l_npcRemote, NATIVE_HUMANOID},
    {"setPoses", l_setPoses, NATIVE_HUMANOID},
    // The player and the character (avatar.cpp, api_character.cpp, frame.cpp).
    {"newPlayer", l_newPlayer, NATIVE_CHARACTER},
    {"dress", l_dress, NATIVE_CHARACTER},
    {"skinLength", l_skinLength, NATIVE_CHARACTER},
    {"respawn", l_respawn, NATIVE_CHARACTER},
    {"lastSpawn", l_lastSpawn, NATIVE_CHARACTER},
    {"kick", l_kick, NATIVE_CHARACTER},
    {"bubble", l_bubble, NATIVE_CHARACTER},
    // The interface (api_interface.cpp).
    {"setFocus", l_setFocus, NATIVE_INTERFACE},
    {"getFocus", l_getFocus, NATIVE_INTERFACE},
    {"setCoreGui", l_setCoreGui, NATIVE_INTERFACE},
    {"getCoreGui", l_getCoreGui, NATIVE_INTERFACE},
    {"notify", l_notify, NATIVE_INTERFACE},
    {"chat", l_chat, NATIVE_INTERFACE},
    {"setMouseLock", l_setMouseLock, NATIVE_INTERFACE},
    {"setMouseIcon", l_setMouseIcon, NATIVE_INTERFACE},
    {"keyName", l_keyName, NATIVE_INTERFACE},
    {"guiAt", l_guiAt, NATIVE_INTERFACE},
    // Commands for the presentation (api_interface.cpp).
    {"soundCommand", l_soundCommand, NATIVE_COMMANDS},
    {"effectCommand", l_effectCommand, NATIVE_COMMANDS},
    {"promptCommand", l_promptCommand, NATIVE_COMMANDS},
    // Terrain (api_terrain.cpp).
    {"terrainHeight", l_terrainHeight, NATIVE_TERRAIN},
    {"terrainMaterial", l_terrainMaterial, NATIVE_TERRAIN},
    {"terrainWater", l_terrainWater, NATIVE_TERRAIN},
    // Path finding (api_path.cpp).
    {"computePath", l_computePath, NATIVE_PATH},
    // Web requests and WebSockets (online_http.cpp).
    {"httpStart", l_httpStart, NATIVE_WEB},
    {"httpPoll", l_httpPoll, NATIVE_WEB},
    {"wsOpen", l_wsOpen, NATIVE_WEB},
    {"wsState", l_wsState, NATIVE_WEB},
    {"wsRecv", l_wsRecv, NATIVE_WEB},
    {"wsSend", l_wsSend, NATIVE_WEB},
    {"wsClose", l_wsClose, NATIVE_WEB},
    // Multiplayer (api_online.cpp).
    {"mpRole", l_mpRole, NATIVE_MULTIPLAYER},
    {"mpCode", l_mpCode, NATIVE_MULTIPLAYER},
    {"mpGuest", l_mpGuest, NATIVE_MULTIPLAYER},
    {"mpSend", l_mpSend, NATIVE_MULTIPLAYER},
    {"mpKick", l_mpKick, NATIVE_MULTIPLAYER},
    {"mpHost", l_mpHost, NATIVE_MULTIPLAYER},
    {"mpOnline", l_mpOnline, NATIVE_MULTIPLAYER},
    {"mpJoin", l_mpJoin, NATIVE_MULTIPLAYER},
    {"mpJoinState", l_mpJoinState, NATIVE_MULTIPLAYER},
    {"mpLeave", l_mpLeave, NATIVE_MULTIPLAYER},
    // Sockets (online_net.cpp).
    {"netTcp", l_netTcp, NATIVE_SOCKETS},
    {"netListen", l_netListen, NATIVE_SOCKETS},
    {"netUdp", l_netUdp, NATIVE_SOCKETS},
    {"netState", l_netState, NATIVE_SOCKETS},
    {"netRead", l_netRead, NATIVE_SOCKETS},
    {"netSend", l_netSend, NATIVE_SOCKETS},
    {"netAccept", l_netAccept, NATIVE_SOCKETS},
    {"netRecvFrom", l_netRecvFrom, NATIVE_SOCKETS},
    {"netSendTo", l_netSendTo, NATIVE_SOCKETS},
    {"netPeer", l_netPeer, NATIVE_SOCKETS},
    {"netClose", l_netClose, NATIVE_SOCKETS},
    {"netResolve", l_netResolve, NATIVE_SOCKETS},
    {"netResolvePoll", l_netResolvePoll, NATIVE_SOCKETS},
    // Permissions, saved data, links and the clipboard (perms.cpp).
    {"permState", l_permState, NATIVE_PERMS},
    {"permWanted", l_permWanted, NATIVE_PERMS},
    {"saveRead", l_saveRead, NATIVE_PERMS},
    {"saveWrite", l_saveWrite, NATIVE_PERMS},
    {"linkOpen", l_linkOpen, NATIVE_PERMS},
    {"linkPoll", l_linkPoll, NATIVE_PERMS},
    {"copyText", l_copyText, NATIVE_PERMS},
    // The debugger and the profiler (profiler.cpp).
    {"debugOn", l_debugOn, NATIVE_DEBUG},
    {"debugInit", l_debugInit, NATIVE_DEBUG},
    {"debugLine", l_debugLine, NATIVE_DEBUG},
    {"profOn", l_profOn, NATIVE_DEBUG},
    {"profSample", l_profSample, NATIVE_DEBUG},
    {"gameHook", l_gameHook, NATIVE_DEBUG},
};

constexpr int engine_native_count = (int)(sizeof engine_natives / sizeof engine_natives[0]);

namespace {

// A name given twice, an empty name or an area out of range is a fault of this program: the build
// stops on it rather than a game finding one native shadowing another. (A function's address is
// no constant the sanitizer builds may compare, so the test of the natives checks those.)
constexpr bool natives_well_formed() {
  for (int i = 0; i < engine_native_count; i++) {
    if (!engine_natives[i].name[0]) return false;
    if (engine_natives[i].area < 0 || engine_natives[i].area >= NATIVE_AREAS) return false;
    for (int j = i + 1; j < engine_native_count; j++)
      if (std::string_view(engine_natives[i].name) == engine_natives[j].name) return false;
  }
  return true;
}
static_assert(natives_well_formed(), "every native has a function, an area and a name of its own");

constexpr const char *area_titles_[NATIVE_AREAS] = {
    "Console and clock",      "Game files and scripts", "Instances and types", "World queries",
    "Camera",                 "Humanoids and poses",    "Player and character", "Interface",
    "Presentation commands",  "Terrain",                "Path finding",         "Web requests and WebSockets",
    "Multiplayer",            "Sockets",                "Permissions and saved data", "Debugger and profiler",
};

} // namespace

const char *engine_native_area_title(int area) { return area >= 0 && area < NATIVE_AREAS ? area_titles_[area] : ""; }

void engine_set_natives(lua_State *L, int index, int area) {
  index = lua_absindex(L, index);
  for (const EngineNative &n : engine_natives) {
    if (area != NATIVE_ALL && n.area != area) continue;
    lua_pushcfunction(L, n.fn);
    lua_setfield(L, index, n.name);
  }
}
