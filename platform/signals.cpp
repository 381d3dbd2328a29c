// signals.cpp - Stop requests from the system turned into a flag the program's loop reads.
#include "signals.h"

#include <csignal>

namespace {

volatile sig_atomic_t g_stop_requested = 0;
void (*volatile g_stop_also)() = nullptr;

void plat_on_stop(int) {
  g_stop_requested = 1;
  if (g_stop_also) g_stop_also();
}

} // namespace

void plat_signals_install(void (*also)()) {
  g_stop_also = also;
  struct sigaction sa = {};
  sa.sa_handler = plat_on_stop;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a frame's sleep or a blocking wait ends at once, so the stop is seen promptly.
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

int plat_stop_requested() { return g_stop_requested ? 1 : 0; }

void plat_stop_clear() { g_stop_requested = 0; }
