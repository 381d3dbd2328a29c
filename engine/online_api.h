// online_api.h - The engine's HTTP requests, WebSockets and script sockets for games.
#pragma once

struct lua_State;

// httpStart, httpPoll, wsOpen, wsState, wsRecv, wsSend, wsClose into the table on top.
void online_http_open(lua_State *L);
// Frees the WebSockets (a connect job still running frees its own record).
void online_ws_reset();
// Frees the finished requests, drops the running ones (their jobs free them) and clears the
// request-rate window.
void online_http_reset();

// netTcp ... netResolvePoll into the table on top.
void online_net_open(lua_State *L);
// Closes every script socket (a connect job still running frees its own record).
void online_net_close_all();
// Frees the finished name look-ups and hands the running ones to their jobs.
void online_net_resolve_reset();
