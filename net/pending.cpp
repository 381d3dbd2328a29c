// pending.cpp - Stand-ins for the web service's hosted-game listing and online codes until they are
// built: a hosted game is never listed and no code is looked up online.
#include "mp.h"

#include <cstdio>

void online_host_begin(int, const char *, const char *, int, int) {}
void online_host_private(int) {}
int online_host_state(const char **address, const char **message) {
  if (address) *address = "";
  if (message) *message = "online listing is not built yet";
  return -1;
}
void online_host_end() {}
int online_lookup(const char *, char *address, int address_size, char *message, int message_size) {
  if (address && address_size > 0) address[0] = 0;
  if (message && message_size > 0) snprintf(message, (size_t)message_size, "%s", "online codes are not built yet");
  return 0;
}
