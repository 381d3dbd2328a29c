// process.cpp - The engine program started, polled and stopped for the studio's test runs.
#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <initializer_list>
#include <string>
#include <vector>

extern char **environ;

namespace {

// One started engine program. `pid` is only meaningful while `running` is set; until the child
// is collected its id cannot be handed to another process, so signals never reach a stranger.
struct PlatChild {
  pid_t pid = 0;
  int running = 0;
};

PlatChild g_game;   // the first program: a test run, a play run or the live host
PlatChild g_game2;  // the second player of a two-player test

constexpr int kStopWaitMs = 2000;
constexpr long kPollNs = 5 * 1000 * 1000;

long now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Collects the child if it has ended: 1 when it has (or is no longer ours to collect), 0 while
// it runs.
int child_ended(pid_t pid) {
  int status = 0;
  pid_t got = waitpid(pid, &status, WNOHANG);
  if (got == pid) return 1;
  if (got < 0 && errno == ECHILD) return 1;
  return 0; // still running, or interrupted: asked again later
}

// Waits up to ms for the child to end and collects it. 1 when it ended in time.
int child_wait(pid_t pid, int ms) {
  long until = now_ms() + ms;
  for (;;) {
    if (child_ended(pid)) return 1;
    if (now_ms() >= until) return 0;
    timespec nap{0, kPollNs};
    nanosleep(&nap, nullptr);
  }
}

// Ends a running child: SIGTERM lets the engine write its saved data and leave; one that has not
// gone after 2000 ms is killed. Either way it is collected before the record is cleared.
void child_stop(PlatChild &c) {
  if (!c.running) return;
  if (!child_ended(c.pid)) {
    kill(c.pid, SIGTERM);
    if (!child_wait(c.pid, kStopWaitMs)) {
      kill(c.pid, SIGKILL);
      int status = 0;
      while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  c = PlatChild{};
}

// Starts exe with the arguments after it into c. 1 when started.
int child_start(PlatChild &c, const char *exe, std::initializer_list<const char *> args) {
  // posix_spawn takes non-const argument strings; these copies live until it returns.
  std::vector<std::string> held;
  held.reserve(args.size() + 1);
  held.emplace_back(exe);
  for (const char *a : args) held.emplace_back(a);
  std::vector<char *> argv;
  for (std::string &s : held) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = plat_spawn(exe, argv.data(), 0, -1);
  if (pid < 0) return 0;
  c.pid = pid;
  c.running = 1;
  return 1;
}

} // namespace

pid_t plat_spawn(const char *prog, char *const argv[], int search, int out) {
  if (!prog || !argv || !argv[0]) return -1;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return -1;
  }
  // The child reads nothing from the studio's terminal.
  int ok = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0;
  if (ok && out >= 0) ok = posix_spawn_file_actions_adddup2(&actions, out, 1) == 0;
  // Signals the studio ignores or blocks would otherwise stay so in the child, and a child that
  // ignores SIGTERM only ends by SIGKILL, without writing its saved data.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  if (ok) ok = posix_spawnattr_setsigmask(&attr, &none) == 0;
  if (ok) ok = posix_spawnattr_setsigdefault(&attr, &all) == 0;
  if (ok) ok = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
  pid_t pid = -1;
  if (ok) {
    int rc = search ? posix_spawnp(&pid, prog, &actions, &attr, argv, environ)
                    : posix_spawn(&pid, prog, &actions, &attr, argv, environ);
    if (rc != 0) pid = -1;
  }
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int plat_play(const char *exe, const char *game) {
  plat_stop();
  if (!exe || !game) return 0;
  return child_start(g_game, exe, {game, "--studio"});
}

int plat_play_host(const char *exe, const char *game, const char *name) {
  plat_stop();
  if (!exe || !game || !name) return 0;
  return child_start(g_game, exe, {game, "--studio", "--host", name});
}

int plat_play_two(const char *exe, const char *game) {
  plat_stop();
  if (!exe || !game) return 0;
  if (!child_start(g_game, exe, {game, "--studio", "--host", "Player1", "--local-test"})) return 0;
  child_start(g_game2, exe, {game, "--join-local", "Player2"});
  return 1;
}

int plat_running() {
  if (g_game2.running && child_ended(g_game2.pid)) g_game2 = PlatChild{};
  if (!g_game.running) return 0;
  if (!child_ended(g_game.pid)) return 1;
  g_game = PlatChild{};
  // The two-player test ends with its host: the joiner would only wait for a host that is gone.
  child_stop(g_game2);
  return 0;
}

void plat_stop() {
  child_stop(g_game2);
  child_stop(g_game);
}
