// console.h - The console (the last 200 messages) and the chat log (the last 60 chat lines).
#pragma once

enum { CON_LINES = 200, CHAT_LINES = 60 };

// Console levels.
enum { CON_PRINT = 0, CON_WARN = 1, CON_ERROR = 2, CON_INFO = 3 };

// Host hooks, NULL unless the hosting program sets them. g_con_hook sees every message,
// g_err_hook every level-2 message, both before the message is stored.
extern void (*g_con_hook)(int level, const char *text);
extern void (*g_err_hook)(const char *text);

// Logs a message: one console line per line of text (each cut to 255 bytes, stamped with the
// game time), echoed whole to standard error ("[warn] ", "[error] ") or standard output.
// Never fails.
void con_add(int level, const char *text);
int con_count();
// The i-th line from the oldest; fills level and time when given. "" for an index out of range.
const char *con_line(int i, int *level, double *time);

void chat_add_kind(const char *name, const char *text, int kind); // kind 0 player, 1 system
int chat_count();
const char *chat_line(int i, const char **name, double *time);
int chat_kind(int i);
