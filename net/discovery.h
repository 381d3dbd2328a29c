// discovery.h - The web service's games list, online-code look-ups and listing pictures.
#pragma once

// One game of the web service's list.
struct OnlineGameEntry {
  char address[160];  // a wss:// address, or host:port
  char game[64];
  char host[40];
  char code[16];
  char description[124];
  char genre[16];
  int players, max;
  int thumbnail;  // the listing has a picture
};

void online_list_refresh();  // starts a refresh unless one runs or online is off
// Copies up to max entries; the busy flag through busy_out when given. Returns the number copied.
int online_list_get(OnlineGameEntry *dst, int max, int *busy_out);
// Parses a games-list answer (exposed for tests); keeps at most max entries.
int online_list_parse(const char *answer, OnlineGameEntry *out, int max);
// State of a code's listing picture: 0 ask later, 1 loading, 2 ready (handed over through
// png_out, caller frees with free()), 3 none or failed, 4 already handed out.
int online_thumb(const char *code, unsigned char **png_out, int *len_out);
