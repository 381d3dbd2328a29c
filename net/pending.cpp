// pending.cpp - Stand-ins for the multiplayer code until it is built: no game is hosted or joined.
#include "mp.h"

#include <cstdio>

int mp_role() { return 0; }
void mp_chat(const char *) {}
void mp_step(float) {}
void mp_start() {}
void mp_close() {}
const char *mp_status() { return ""; }

// What the script engine functions call: no game can be hosted or joined yet.

namespace {
constexpr char mp_not_built[] = "multiplayer is not built yet";
void mp_say(char *err, int size, const char *text) {
  if (err && size > 0) snprintf(err, (size_t)size, "%s", text);
}
} // namespace

const char *mp_code() { return ""; }
const char *mp_address() { return ""; }
int mp_host(const char *, const char *, const char *, char *err, int err_size) {
  mp_say(err, err_size, mp_not_built);
  return 0;
}
void mp_set_max(int) {}
void mp_set_guest(int) {}
int mp_is_guest() { return 0; }
void mp_set_display(const char *) {}
int mp_join_from_game(const char *, const char *, const char *, const char *, char *err, int err_size) {
  mp_say(err, err_size, mp_not_built);
  return 0;
}
int mp_join_state(const char **text) {
  if (text) *text = mp_not_built;
  return -1;
}
int mp_remote_send(int, const char *, int) { return 0; }

void online_host_begin(int, const char *, const char *, int, int) {}
void online_host_private(int) {}
int online_host_state(const char **address, const char **message) {
  if (address) *address = "";
  if (message) *message = "online listing is not built yet";
  return -1;
}
void online_host_end() {}
int online_lookup(const char *, char *address, int address_size, char *message, int message_size) {
  mp_say(address, address_size, "");
  mp_say(message, message_size, "online codes are not built yet");
  return 0;
}
