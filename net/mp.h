// mp.h - What the engine and the programs call in the multiplayer code.
#pragma once

#include <cstdint>

struct GameListEntry;

// Every call runs on the game thread. Calls that can fail return 1 or 0 and write a plain
// sentence into err (cut to err_size).

int mp_role();              // 0 none, 1 host, 2 client
void mp_chat(const char *text);
void mp_step(float dt);
void mp_start();
void mp_close();
const char *mp_status();    // "" when there is nothing to say

// Hosting and joining.
int mp_host(const char *game_folder, const char *runtime_folder, const char *name, char *err, int err_size);
// address: a join code, a dotted address (with an optional port), "localhost[:port]", or a
// ws:// address.
int mp_join(const char *address, const char *name, char *err, int err_size);
// Joins with the hash of the running game's files, so a host running the same game sends none.
// This is the join a game's script starts: it follows the games' address rule (mp_join_at in
// mp_game.cpp), while mp_join, the player's own, may reach any address.
int mp_join_from_game(const char *address, const char *name, const char *game_folder, const char *runtime_folder,
                      char *err, int err_size);
// Receives the host's game into the file at path: 1 done, 0 running, -1 failed (reason in err).
int mp_download(const char *path, int *got, int *total, char *err, int err_size);
int mp_join_poll();                  // -1 failed or not a client, 0 waiting, 1 downloaded and started
int mp_join_state(const char **text); // -1 failed, 0 waiting, 1 started; text gets the status
void mp_end(const char *reason);     // host: tells every player and closes 2 s later
// Joins address as name, receives the host's game into the file at pack_path and mounts it as the
// game (vfs_mount_file); *bytes gets the game's size when given. Answers 1, or 0 with a sentence
// in err and the connection closed. Blocks until the game is received (about ten seconds for
// the host to begin).
int mp_join_game(const char *address, const char *name, const char *pack_path, long *bytes, char *err,
                 int err_size);

// Messages from the game.
// Sends an opaque script message of 1 to 32000 bytes to player target (0: every player; a
// client always sends to the host); 1 when queued.
int mp_remote_send(int target, const char *data, int len);
void mp_kick(int id, const char *reason);

// Players and settings. A PlayerRow's hex field is the device id as 32 lower-case hex digits.
struct PlayerRow {
  int32_t id;
  int32_t own;
  char name[40];
  char display[40];
  char device_hex[36];
};
int mp_players();
int mp_player_list(PlayerRow *rows, int max);
void mp_set_max(int n);
int mp_max();
// Seconds a joiner may go without a step towards being a player (its Hello, a piece of the game,
// its Ready) before the host drops it; 15 unless set. Kept between 0.1 and 3600.
void mp_set_join_limit(float seconds);
void mp_set_access(int mode, const char *names);
void mp_set_friends(const char *names);
void mp_recheck();
void mp_set_device(const uint8_t device[16]);
void mp_set_avatar(const uint8_t avatar[34]);
void mp_set_display(const char *text);
void mp_set_guest(int flag);
void mp_set_local_test(int flag);
void mp_set_dedicated(int flag, int port);
const char *mp_code();
const char *mp_address();
const char *mp_game_name();
int mp_is_guest();

// Join codes: the IPv4 address (host order) and port as "XXXXX-XXXXX".
void mp_encode(uint32_t address, int port, char *buf, int size);
// 1 with address and port for a dotted address, "localhost[:port]" or a join code; else 0.
int mp_decode(const char *text, uint32_t *address, int *port);

// LAN discovery: announcements of hosts on this network, collected into a caller's list.
struct GameListEntry {
  char address[24];   // join code of the host
  char name[64];      // game name
  char host[40];      // host's name
  int32_t players, max_players;
  double seen;        // the caller's clock when last heard
};
int mp_discover_open();
int mp_discover_poll(GameListEntry *entries, int count, int max, double now);
void mp_discover_close();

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
