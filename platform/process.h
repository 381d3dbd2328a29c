// process.h - The engine program started, polled and stopped for the studio's test runs.
#pragma once

#include <sys/types.h>

// The life of one test run: the studio asks for a run (plat_play, plat_play_host or
// plat_play_two), which first stops whatever still runs, then starts the engine program with an
// argument vector (never a shell, never a cut command line: every path and name reaches the
// child as one whole argument, quotes and spaces included). The children keep the studio's
// environment and working directory (the engine finds studio_link/ there) but read nothing from
// its standard input. Each frame the studio asks plat_running; once the first program has ended,
// that call collects it and also stops the second program of a two-player test. plat_stop ends
// a run: SIGTERM, then SIGKILL when the program has not ended within 2000 ms, and the child is
// always collected, so no ended program stays behind.
//
// At most one first and one second engine program are known at a time. Single-threaded: call
// these from the studio's thread only.

// Starts the engine program `exe` (a path, used as given: no PATH search) on the game folder
// `game`: "exe game --studio". Stops a running one first. Answers 1 when started, 0 when it could
// not be started (nothing runs then).
int plat_play(const char *exe, const char *game);

// As plat_play, as the game's live host under the user name `name`:
// "exe game --studio --host name".
int plat_play_host(const char *exe, const char *game, const char *name);

// The two-player test: stops a running engine program, starts the host
// "exe game --studio --host Player1 --local-test" and, when that started, at once the second
// player "exe game --join-local Player2". Answers 1 when the first started, else 0; a second
// that fails to start is not reported (the test then runs with one player).
int plat_play_two(const char *exe, const char *game);

// 0 when nothing was started; 1 while the first program runs. When it has ended: collects it,
// stops the second program if it still runs, and answers 0. A second program that ended on its
// own is collected here too. Can't fail.
int plat_running();

// Stops the second program if one runs, then the first: SIGTERM, up to 2000 ms for it to end,
// then SIGKILL; each is collected before this returns. Nothing running: does nothing. Can't fail.
void plat_stop();

// Starts `prog` with the null-ended argument vector `argv` (argv[0] included): its standard
// input /dev/null, the caller's environment and working directory, every signal at its default
// handling and none blocked. `search`: find a prog without a '/' through PATH. `out`: -1 keeps
// the caller's standard output, otherwise the child writes its standard output there. Answers
// the child's process id, or -1 when it could not be started. The caller collects the child.
pid_t plat_spawn(const char *prog, char *const argv[], int search, int out);
