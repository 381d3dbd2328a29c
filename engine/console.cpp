// console.cpp - The console ring of the last 200 messages and the chat ring of the last 60 lines.
#include "console.h"

#include <cstdio>
#include <cstring>

#include "state.h"

void (*g_con_hook)(int level, const char *text) = nullptr;
void (*g_err_hook)(const char *text) = nullptr;

namespace {

struct ConsoleLine {
  char text[256];
  int level;
  double time;
};

struct ChatLine {
  char name[100];
  char text[201];
  double time;
  int kind;
};

// Both rings last for the process: engine start and shutdown leave them alone.
ConsoleLine con_[CON_LINES];
int con_first = 0, con_n = 0;
ChatLine chat_[CHAT_LINES];
int chat_first = 0, chat_n = 0;

// Copies at most cap - 1 bytes of [s, s + n) into dst and terminates it.
void copy_cut(char *dst, size_t cap, const char *s, size_t n) {
  if (n > cap - 1) n = cap - 1;
  memcpy(dst, s, n);
  dst[n] = '\0';
}

// The next ring entry to write: a free one while the ring fills, then the oldest.
template <class T, int N>
T &ring_next(T (&ring)[N], int &first, int &n) {
  T &e = ring[(first + n) % N];
  if (n < N)
    n++;
  else
    first = (first + 1) % N;
  return e;
}

void con_store(int level, const char *s, size_t n) {
  ConsoleLine &e = ring_next(con_, con_first, con_n);
  copy_cut(e.text, sizeof e.text, s, n);
  e.level = level;
  e.time = g_engine.time;
}

} // namespace

void con_add(int level, const char *text) {
  if (!text) text = "";
  if (g_con_hook) g_con_hook(level, text);
  if (level == CON_ERROR && g_err_hook) g_err_hook(text);
  // One line per segment; a segment after a line feed counts only when something follows, so
  // a trailing line feed adds nothing while an empty line in the middle stays.
  const char *seg = text;
  for (;;) {
    const char *nl = strchr(seg, '\n');
    if (!nl) {
      con_store(level, seg, strlen(seg));
      break;
    }
    con_store(level, seg, (size_t)(nl - seg));
    seg = nl + 1;
    if (!*seg) break;
  }
  if (level == CON_WARN)
    fprintf(stderr, "%s%s\n", "[warn] ", text);
  else if (level == CON_ERROR)
    fprintf(stderr, "%s%s\n", "[error] ", text);
  else
    fprintf(stdout, "%s%s\n", "", text);
  fflush(stdout);
}

int con_count() { return con_n; }

const char *con_line(int i, int *level, double *time) {
  if (i < 0 || i >= con_n) return "";
  const ConsoleLine &e = con_[(con_first + i) % CON_LINES];
  if (level) *level = e.level;
  if (time) *time = e.time;
  return e.text;
}

void chat_add_kind(const char *name, const char *text, int kind) {
  if (!name) name = "";
  if (!text) text = "";
  ChatLine &e = ring_next(chat_, chat_first, chat_n);
  copy_cut(e.name, sizeof e.name, name, strlen(name));
  copy_cut(e.text, sizeof e.text, text, strlen(text));
  e.time = g_engine.time;
  e.kind = kind;
}

int chat_count() { return chat_n; }

const char *chat_line(int i, const char **name, double *time) {
  if (i < 0 || i >= chat_n) return "";
  const ChatLine &e = chat_[(chat_first + i) % CHAT_LINES];
  if (name) *name = e.name;
  if (time) *time = e.time;
  return e.text;
}

int chat_kind(int i) {
  if (i < 0 || i >= chat_n) return 0;
  return chat_[(chat_first + i) % CHAT_LINES].kind;
}
