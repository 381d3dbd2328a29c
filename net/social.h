// social.h - Friends, and the account's standing with the web service.
#pragma once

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

// Scans a friends-list answer (exposed for tests). Rows end at max_rows; names at 100 each.
int friends_parse(const char *answer, FriendRow *rows, int max_rows, char (*incoming)[32], int *n_in,
                  char (*outgoing)[32], int *n_out, char *me, int me_cap);
