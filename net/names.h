// names.h - The rules every username and display name must pass before it is used or sent.
#pragma once

// NULL when the name is allowed, else the sentence that says why not (a static text).
const char *vek_name_problem(const char *name, int is_display);
// 1 when name is not NULL and allowed.
int vek_name_ok(const char *name, int is_display);
