// signals.h - Stop requests from the system: SIGINT (Ctrl+C) and SIGTERM (the studio's stop, a
// service manager) turned into a flag the program's loop reads between frames.
#pragma once

// Installs the SIGINT and SIGTERM handlers, which set the stop flag and then call also (when not
// null). also runs inside the signal handler, so it must be async-signal-safe: setting a flag,
// such as the script runtime's stop of every running script, so a script that runs away inside
// a frame cannot keep the stop order (saved data first) from running. Also ignores SIGPIPE:
// writing to a peer that went away must never end the process. Can't fail.
void plat_signals_install(void (*also)());
// 1 once a stop signal came, else 0. Can't fail.
int plat_stop_requested();
// Clears the stop flag (tests that send themselves a signal). Can't fail.
void plat_stop_clear();
