// identity.h - The per-user folder, the device identity and the username tickets.
#pragma once

#include <cstdint>

// Per-user files are found with vek_user_file (platform/onlinejob.h).
const uint8_t *online_device();   // 16-byte device id, made on first use
const char *online_device_hex();  // its 32 lower-case hex digits
// The web service's base address; empty when none is configured (online features are off).
const char *online_base();

// Username tickets. Without a web service the fetch finishes at once with no ticket and a
// check answers 3 (not checkable).
void online_ticket_fetch(const char *host_hex, const char *own_hex);
int online_ticket_get(char *buf, int cap);
int online_ticket_check(const char *ticket, const char *username, const char *joiner_hex);
int online_ticket_result(int id);

// The host's friend list from the web service. Without a service it never loads:
// online_friends_names answers 0.
void online_friends_refresh();
int online_friends_names(char *buf, int cap);
