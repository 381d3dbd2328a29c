// lvekadd.h - The language's own additions: `sandbox`, `web.fetch` and the time budget of game code.
#pragma once

#include "lua.h"

struct sockaddr;

// ---- sandbox ----

// Registry keys shared by the library opener (which records the built-ins once every
// library is open) and the sandbox (which protects them): the built-in names, their values,
// and the string kind's own metatable.
#define VEK_BUILTIN_NAMES "_VEK_BUILTIN_NAMES"
#define VEK_BUILTIN_VALUES "_VEK_BUILTIN_VALUES"
#define VEK_STRING_META "_VEK_STRING_META"

// Sets the global `sandbox` and records, in the registry, the base library's functions that
// every sandbox gets (assert, error, ipairs, next, pairs, pcall, print, select, tonumber,
// tostring, type, xpcall). Call it while those globals are still the base library's own,
// that is right after the base functions are registered and before the built-ins are
// recorded, so that `sandbox` counts as a built-in. Raises when one of the twelve is missing
// or is not a native function, and on memory errors.
LUALIB_API void luaB_opensandbox(lua_State *L);

// sandbox(code): runs `code` (text only) in a fresh environment; returns what the code
// returns and re-raises its error value unchanged.
LUALIB_API int luaB_sandbox(lua_State *L);

// ---- web.fetch ----

// Sets the global `web` to a new table holding `fetch`. Raises only on memory errors.
LUALIB_API void luaB_openweb(lua_State *L);

// web.fetch(url [, options]): one synchronous HTTP or HTTPS request. Answers the body and
// the status, or nil and a message; option errors are raised.
LUALIB_API int luaB_webfetch(lua_State *L);

// What a host allows scripts of one state to fetch. Both callbacks run on the calling
// thread, inside web.fetch.
struct WebPolicy {
  // Nonzero when the script may make a request at all (for example: the game has the
  // internet permission). A refused request answers nil and "no" before any I/O.
  // Null means every request may go on to the address check.
  int (*allow_request)(lua_State *L, void *ud);
  // Nonzero when a connection to `addr` may be made. It is asked for every address that
  // is about to be connected to, redirects included, so the address checked is the address
  // used. Null means web_address_public.
  int (*allow_address)(const struct sockaddr *addr, void *ud);
  void *ud;
};

// Installs a copy of `policy` for the state (null removes it). With a policy installed,
// proxies from the environment are not used, so that the checked address is the server's.
// A bare state has no policy. The policy is kept in the state's native part, out of every
// script's reach. Can't fail.
LUALIB_API void web_set_policy(lua_State *L, const WebPolicy *policy);

// Nonzero when `addr` is an address on the internet: not this computer, not a private,
// shared, link-local, benchmarking or multicast network, not unspecified (IPv4 and IPv6;
// IPv6 forms that carry an IPv4 address by their IPv4 part; any other family is refused).
// The rule is netaddr_is_public's (netaddr.h). Can't fail.
LUALIB_API int web_address_public(const struct sockaddr *addr);

// Switches web.fetch of this state to the dedicated server's form: every call answers nil
// and "web.fetch is currently available only in Windows builds" without looking at its
// arguments. The dedicated server calls it once at start-up. Can't fail.
LUALIB_API void web_use_server_form(lua_State *L);

// ---- The time budget of game code ----

// Gives every resumption of a coroutine by the state's main thread `seconds` of running time
// (0 or less: no limit, as a new state has). Scripts counting past it stop with the error
// "<script>:<line>: script stopped: it ran for more than N seconds without waiting", raised in
// the coroutine, so the resumer gets it as the coroutine's error and goes on. The main thread
// itself is never stopped: the host's own code runs there. Can't fail.
LUA_API void lua_setbudget(lua_State *L, double seconds);

// Starts the running resumption's budget afresh: for a host that held game code still on
// purpose (a debugger's pause). Can't fail.
LUA_API void lua_budgetrestart(lua_State *L);

// Asks every coroutine of every state to stop ("script stopped: the host is stopping"), at its
// next count, for good. Safe to call from a signal handler; can't fail.
LUA_API void lua_stopscripts(void);
