// identity.h - The device identity, the account key, username claims and username tickets.
#pragma once

#include <cstddef>
#include <cstdint>

// Per-user files are found with vek_user_file (platform/onlinejob.h).
const uint8_t *online_device();   // 16-byte device id, made on first use (all zero when no secret could be made)
const char *online_device_hex();  // its 32 lower-case hex digits
// The web service's base address; empty when none is configured (online features are off).
const char *online_base();

// The account key from vek_name.txt (lower-case hex only, else empty); name_key_save stores a
// valid key (owner-only file, replaced whole) and ignores any other text.
void name_key(char *out, size_t cap);
void name_key_save(const char *key);

// Username claims: state 0 none, 1 working, 2 claimed, 3 refused by the service, 4 failed.
void online_name_claim(const char *name);
int online_name_state(char *name_out, int name_cap, char *msg_out, int msg_cap);

// Username tickets. The joiner fetches one for a host (get answers 1 once finished, with the
// ticket possibly empty); the host checks one: result 0 pending, 1 valid, 2 refused (or an id
// whose slot was reused), 3 not checkable (no service or unreachable).
void online_ticket_fetch(const char *host_hex, const char *own_hex);
int online_ticket_get(char *buf, int cap);
int online_ticket_check(const char *ticket, const char *username, const char *joiner_hex);
int online_ticket_result(int id);

// The account's friends from the web service (social.cpp). online_friends_names answers 0
// until a list was read.
void online_friends_refresh();
int online_friends_names(char *buf, int cap);
