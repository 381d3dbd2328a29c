// openurl.h - Opening an agreed web address in the player's browser through xdg-open, and other openers.
#pragma once

// The life of one opening: the player agrees to a game's link; plat_open_url checks the address
// once more and starts `xdg-open` with the address as its one argument (an argument vector,
// never a shell, so no byte of the address is read as a command); the opener runs on its own
// and plat_open_reap collects it once it has ended, so no finished child stays behind.

// Starts xdg-open (found through PATH) on url. Only an http:// or https:// address that passes
// netaddr_url_ok is opened. Answers 1 when the opener was started, 0 when the address is
// refused (nothing is started) or the program could not be started. Never waits for it.
int plat_open_url(const char *url);

// Starts `prog` (found through PATH) with `arg` as its one argument, as an opener that
// plat_open_reap collects; it reads nothing from the terminal. Answers 1 when started, 0 when
// it could not be (or prog or arg is null). Never waits for it; `arg` is not checked here.
int plat_open_with(const char *prog, const char *arg);

// Collects openers that have ended; with wait, waits until every one has. Answers how many still
// run. Can't fail.
int plat_open_reap(int wait);
