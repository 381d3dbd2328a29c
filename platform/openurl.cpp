// openurl.cpp - Opening an agreed web address in the player's browser through xdg-open, and other openers.
#include "openurl.h"

#include "netaddr.h"
#include "process.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Openers started and not yet collected.
std::vector<pid_t> g_openers;

} // namespace

int plat_open_url(const char *url) {
  plat_open_reap(0);
  if (!url) return 0;
  size_t len = strlen(url);
  // The engine took the address when the game asked, but it is checked again here, right before
  // it leaves the program: only a web address may reach the browser, never a file or script.
  if (strncmp(url, "http://", 7) != 0 && strncmp(url, "https://", 8) != 0) return 0;
  if (!netaddr_url_ok(url, len, 0)) return 0;
  return plat_open_with("xdg-open", url);
}

int plat_open_with(const char *prog, const char *arg) {
  plat_open_reap(0);
  if (!prog || !arg) return 0;
  std::string p(prog), a(arg);
  char *argv[] = {p.data(), a.data(), nullptr};
  pid_t pid = plat_spawn(prog, argv, 1, -1);
  if (pid < 0) return 0;
  g_openers.push_back(pid);
  return 1;
}

int plat_open_reap(int wait) {
  for (size_t i = 0; i < g_openers.size();) {
    int status = 0;
    pid_t got = waitpid(g_openers[i], &status, wait ? 0 : WNOHANG);
    if (got < 0 && errno == EINTR && wait) continue;
    if (got == 0 || (got < 0 && errno == EINTR)) {
      i++; // still running (or interrupted: tried again at the next call)
      continue;
    }
    g_openers.erase(g_openers.begin() + static_cast<long>(i)); // ended, or no longer ours
  }
  return static_cast<int>(g_openers.size());
}
