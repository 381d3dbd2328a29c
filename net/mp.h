// mp.h - What the engine and the programs call in the multiplayer code.
#pragma once

int mp_role();              // 0 none, 1 host, 2 client
void mp_chat(const char *text);
void mp_step(float dt);
void mp_start();
void mp_close();
const char *mp_status();    // "" when there is nothing to say

// ---- What the script engine functions call (stand-ins in pending.cpp until built) ----

// The join code of the hosted game, and its address "a.b.c.d:port"; "" when not hosting.
const char *mp_code();
const char *mp_address();
// Prepares hosting; 1, or 0 with the reason in err.
int mp_host(const char *game_folder, const char *runtime_folder, const char *name, char *err, int err_size);
void mp_set_max(int n);      // clamped to 2..16
void mp_set_guest(int flag);
int mp_is_guest();           // 1 when the guest flag is set and a game is hosted or joined
void mp_set_display(const char *text);
// Starts joining address; 1, or 0 with the reason in err.
int mp_join_from_game(const char *address, const char *name, const char *game_folder, const char *runtime_folder,
                      char *err, int err_size);
// -1 not joined, failed or ended (the reason in text when not null), 0 joining, 1 admitted.
int mp_join_state(const char **text);
// Sends an opaque script message of 1 to 32000 bytes; 1 when sent (see the multiplayer code).
int mp_remote_send(int target, const char *data, int len);

// The hosted-game listing and the online-code look-up of the web service.
void online_host_begin(int port, const char *host_name, const char *game_name, int max_players, int mode);
void online_host_private(int flag);
int online_host_state(const char **address, const char **message); // 1 listed, 0 working, -1 failed, -2 off
void online_host_end();
int online_lookup(const char *code, char *address, int address_size, char *message, int message_size);

// A WebSocket client connection in message mode (each received message whole, at most 1 MiB).
struct WsClient;
WsClient *wsc_open_game(const char *address, char *message, int message_size); // null with a message
int wsc_send_text(WsClient *c, const char *data, int len);                     // 1 sent, 0 closed or failed
int wsc_recv_msg(WsClient *c, char **data, int *len); // 1 a message (caller frees), 0 none, -1 closed
void wsc_close(WsClient *c);                          // closes the connection and frees c; null allowed
