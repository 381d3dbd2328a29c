// names.h - The rules every username and display name must pass before it is used or sent.
#pragma once

// NULL when the name is allowed, else the sentence that says why not (a static text).
const char *vek_name_problem(const char *name, int is_display);
// 1 when name is not NULL and allowed.
int vek_name_ok(const char *name, int is_display);

// Players are told apart by their names compared this way: ASCII letters without regard to case,
// every other byte as it is. The host's unique names and its invite and refuse lists follow it.
// Writes the compared form of name into out (cut to size - 1 bytes; size must be at least 1).
void vek_name_key(const char *name, char *out, int size);
// 1 when a and b are the same name by that rule.
int vek_name_same(const char *a, const char *b);
