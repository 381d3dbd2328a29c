// online_api.h - The engine's HTTP requests, WebSockets and script sockets for games.
#pragma once

struct lua_State;

// Frees the WebSockets (a connect job still running frees its own record).
void online_ws_reset();
// Frees the finished requests, drops the running ones (their jobs free them) and clears the
// request-rate window.
void online_http_reset();

// Closes every script socket (a connect job still running frees its own record).
void online_net_close_all();
// Frees the finished name look-ups and hands the running ones to their jobs.
void online_net_resolve_reset();

// ---- Natives: web requests and WebSockets (online_http.cpp) ----
int l_httpStart(lua_State *L); // httpStart(method, url, body, headers) -> request id, or nil and why
int l_httpPoll(lua_State *L);  // httpPoll(id) -> nothing while running; then status, body, message
int l_wsOpen(lua_State *L);    // wsOpen(url) -> socket id, or nil and why
int l_wsState(lua_State *L);   // wsState(id) -> 0 connecting, 1 open or -1 closed, and the reason
int l_wsRecv(lua_State *L);    // wsRecv(id) -> the messages since the last call, whether it closed
int l_wsSend(lua_State *L);    // wsSend(id, text) -> true, or nil and why
int l_wsClose(lua_State *L);   // wsClose(id)

// ---- Natives: sockets (online_net.cpp) ----
int l_netTcp(lua_State *L);         // netTcp(host, port) -> socket id, or nil and why
int l_netListen(lua_State *L);      // netListen(port) -> listening socket id, or nil and why
int l_netUdp(lua_State *L);         // netUdp([port]) -> datagram socket id, or nil and why
int l_netState(lua_State *L);       // netState(id) -> 0 connecting, 1 open or -1 closed, and the reason
int l_netRead(lua_State *L);        // netRead(id) -> the bytes since the last call, whether the other side closed
int l_netSend(lua_State *L);        // netSend(id, data) -> true once queued, or nil and why
int l_netAccept(lua_State *L);      // netAccept(id) -> ids of the connections accepted
int l_netRecvFrom(lua_State *L);    // netRecvFrom(id) -> {data, address, port} datagrams
int l_netSendTo(lua_State *L);      // netSendTo(id, address, port, data) -> true, or nil and why
int l_netPeer(lua_State *L);        // netPeer(id) -> the other end's address and port
int l_netClose(lua_State *L);       // netClose(id)
int l_netResolve(lua_State *L);     // netResolve(host) -> look-up id, or nil and why
int l_netResolvePoll(lua_State *L); // netResolvePoll(id) -> nothing while running; then the address ("" when not found)
