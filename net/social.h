// social.h - Friends, playing status, the account's standing, player reports and bug reports.
#pragma once

#include <cstdint>
#include <string>

struct FriendRow {
  char name[32];
  char game[64];
  char code[16];
  int playing;  // 1 when the friend's entry has a "playing" object
};

// Asks for the friends list (when no other action is pending) / sends an action word with a
// name ("list" and the service's own words); results and messages are polled below.
void online_friends_refresh();
void online_friends_do(const char *action, const char *name);
// Copies up to max rows; incoming/outgoing (100 slots of 32 bytes each) and their counts when
// both pointers are given; busy when given. -1 when no list was ever read.
int online_friends_get(FriendRow *rows, int max, char (*incoming)[32], int *incoming_count, char (*outgoing)[32],
                       int *outgoing_count, int *busy);
// A copy of the last message (static buffer, valid until the next call); its time when asked.
const char *online_friends_msg(double *time_out);
// The friends' names each followed by a comma; answers whether a list was ever read.
int online_friends_names(char *buf, int cap);
// The account's own name as the service reported it (static copy).
const char *online_friends_me();

// Standing: 0 good, 1 blocked until a time, 2 blocked with no end.
void online_standing_check(const char *name);
int online_standing(double *seconds_left, const char **msg_out, const char **reason_out, int *busy_out);
const char *online_standing_warning();  // once: a copy, and the record's warning is cleared

// Reads a friends-list answer (exposed for tests): invalid JSON gives no rows and no names.
// Rows end at max_rows; names at 100 each.
int friends_parse(const char *answer, FriendRow *rows, int max_rows, char (*incoming)[32], int *n_in,
                  char (*outgoing)[32], int *n_out, char *me, int me_cap);

// Tells the service the player plays the game with that online code, or (game null) stopped.
// Updates asked for while one is being sent are folded into one more with the latest values.
void online_playing(const char *code, const char *game);
int online_playing_busy();

// Reports a player (device text and name) for a reason, with an optional note, game name and
// screenshot bytes (null or a length <= 0: none), and the last 15 chat lines. Ignored while a
// report is being sent; the outcome is read with online_report_status (static copy).
void online_report(const char *target_hex, const char *target_name, const char *reason, const char *note,
                   const char *game, const uint8_t *shot, int shot_len);
const char *online_report_status(double *time_out);

// Sends a bug report (a kind word, a text, an optional log). Ignored while one is being sent.
void online_bug(const char *kind, const char *text, const char *log);
const char *online_bug_status(int *busy_out);

// The request bodies (exposed for tests).
std::string report_body(const char *target_hex, const char *target_name, const char *reason, const char *note,
                        const char *game, const uint8_t *shot, int shot_len);
std::string bug_body(const char *kind, const char *text, const char *log);
