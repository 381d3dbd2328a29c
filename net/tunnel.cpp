// tunnel.cpp - The tunnel program as a child: found (never downloaded), started, its address read, stopped.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "portopen.h"
#include "tunnel.h"

namespace {

// Runs cloudflared as a child process in front of a local port and reports the public wss address
// read from its output. tunnel_open finds the program, closes the previous tunnel and starts a
// detached thread in cf_reader, which forks the child, hands its output to cf_line line by line
// and reaps it. Both sides meet in cf under cf_lock: tunnel_open polls it for an address, and
// tunnel_close signals the child and waits for the reader to reap it. The run number ties a reader
// to its start, so a reader left from an earlier start can't change the fields of a later one.
constexpr char TUNNEL_DOMAIN[] = ".trycloudflare.com";
constexpr int POLLS_REGISTER = 300;  // with an address, success without registration after this many polls
constexpr int POLLS_ADDRESS = 400;   // without an address, failure after this many polls

pthread_mutex_t cf_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t cf_changed = PTHREAD_COND_INITIALIZER;
int cf_poll_ms = 100;

struct Tunnel {
  unsigned run;     // which start the fields belong to
  pid_t pid;        // the child, 0 when none
  int launched;     // 0 starting, 1 running, -1 could not start
  int ended;        // its output ended
  int reaped;       // it was waited for
  int registered;
  char address[200];
  char error[161];
  char program[600];
  int port;
} cf;

// Allocated by tunnel_open and deleted by cf_reader, so tunnel_open may free it only when the
// thread didn't start.
struct Reader {
  unsigned run;
  char program[600];
  int port;
};

void cf_line(const char *line) {
  const char *https = strstr(line, "https://");
  const char *domain = https ? strstr(https + 8, TUNNEL_DOMAIN) : nullptr;
  if (domain && !cf.address[0]) {
    snprintf(cf.address, sizeof cf.address, "wss://%.*s%s", (int)(domain - (https + 8)), https + 8, TUNNEL_DOMAIN);
  }
  if (strstr(line, "Registered tunnel connection")) cf.registered = 1;
  // Errors count only until an address is known, and the latest replaces the one before. "ERR" and
  // the spaces after it are cut, so "ERR  no route" is kept as "no route".
  if (!cf.address[0]) {
    const char *err = strstr(line, "ERR");
    const char *text = nullptr;
    if (strstr(line, "failed to request quick Tunnel") || strstr(line, "failed to unmarshal quick Tunnel"))
      text = err ? err + 3 : line;
    else if (err)
      text = err + 3;
    if (text) {
      while (*text == ' ') text++;
      snprintf(cf.error, sizeof cf.error, "%.160s", text);
    }
  }
}

// Starts the child from this long-lived thread (the child's parent-death signal follows the
// thread that forked it) and reads its output to the end, then reaps it.
void *cf_reader(void *arg) {
  Reader r = *static_cast<Reader *>(arg);
  delete static_cast<Reader *>(arg);
  int fds[2];
  pid_t pid = -1;
  char port_arg[40];
  snprintf(port_arg, sizeof port_arg, "http://127.0.0.1:%d", r.port);
  pid_t parent = getpid();
  if (pipe2(fds, O_CLOEXEC) == 0) {
    pid = fork();
    if (pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the parent died before prctl took effect, its death signal would never come, so the
      // child checks that its parent is still the same process.
      if (getppid() != parent) _exit(127);
      // The copies made by dup2 lack the close-on-exec flag, so they outlive execv as stdout and
      // stderr while the pipe's own descriptors close.
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      char *argv[] = {r.program, (char *)"tunnel", (char *)"--no-autoupdate", (char *)"--url", port_arg, nullptr};
      execv(r.program, argv);
      // The fork has succeeded by now, so a failed execv isn't reported through launched:
      // tunnel_open sees the output end and says the program stopped.
      _exit(127);
    }
    // With the write end still open here, read would never report the end of the child's output.
    close(fds[1]);
    if (pid < 0) close(fds[0]);
  }
  pthread_mutex_lock(&cf_lock);
  bool mine = cf.run == r.run;
  if (mine) {
    cf.launched = pid > 0 ? 1 : -1;
    cf.pid = pid > 0 ? pid : 0;
  }
  pthread_cond_broadcast(&cf_changed);
  pthread_mutex_unlock(&cf_lock);
  if (pid <= 0) return nullptr;
  // A later start has taken over and never learns this pid, so the child is stopped here; its
  // output is still drained and the child reaped below.
  if (!mine) kill(pid, SIGTERM);

  std::string line;
  char buf[4096];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; i++) {
      char ch = buf[i];
      if (ch == '\r') continue;
      if (ch != '\n') {
        // Only the first 1023 characters of a line are kept; the rest is dropped up to the
        // newline.
        if (line.size() < 1023) line += ch;
        continue;
      }
      pthread_mutex_lock(&cf_lock);
      if (cf.run == r.run) cf_line(line.c_str());
      pthread_mutex_unlock(&cf_lock);
      line.clear();
    }
  }
  close(fds[0]);
  pthread_mutex_lock(&cf_lock);
  if (cf.run == r.run) cf.ended = 1;
  pthread_mutex_unlock(&cf_lock);
  // Waits without the lock, so tunnel_open can go on polling and tunnel_close can time its wait.
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  pthread_mutex_lock(&cf_lock);
  if (cf.run == r.run) {
    cf.reaped = 1;
    cf.pid = 0;
  }
  pthread_cond_broadcast(&cf_changed);
  pthread_mutex_unlock(&cf_lock);
  return nullptr;
}

// The program's path: VEK_CLOUDFLARED when set, else "cloudflared" on the PATH. 0 when neither.
int cf_find(char *out, size_t cap) {
  const char *env = getenv("VEK_CLOUDFLARED");
  // The variable's path is taken unchecked; a wrong one shows only when execv fails.
  if (env && env[0]) {
    snprintf(out, cap, "%s", env);
    return 1;
  }
  const char *path = getenv("PATH");
  std::string dirs = path ? path : "";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(start, colon - start);
    if (!dir.empty()) {
      std::string file = dir + "/cloudflared";
      struct stat st;
      if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) {
        snprintf(out, cap, "%s", file.c_str());
        return 1;
      }
    }
    start = colon + 1;
  }
  return 0;
}

void say_err(char *err, size_t cap, const char *text) {
  if (err && cap > 0) snprintf(err, cap, "%s", text);
}

} // namespace

void tunnel_testing_poll_ms(int ms) { cf_poll_ms = ms > 0 ? ms : 100; }

int tunnel_open(int port, char *address, size_t address_size, char *err, size_t err_size, void (*say)(const char *)) {
  if (address && address_size > 0) address[0] = 0;
  say_err(err, err_size, "");
  char program[600];
  if (!cf_find(program, sizeof program)) {
    say_err(err, err_size,
            "The tunnel program (cloudflared) isn't installed: install it, or set VEK_CLOUDFLARED to its path.");
    return 0;
  }
  tunnel_close();  // one tunnel at a time
  pthread_mutex_lock(&cf_lock);
  // The number must outlive the reset of cf, or an old reader would match the new start.
  unsigned run = cf.run + 1;
  cf = Tunnel{};
  cf.run = run;
  pthread_mutex_unlock(&cf_lock);
  if (say) say("Starting the Cloudflare tunnel...");

  Reader *r = new Reader{run, {}, port};
  snprintf(r->program, sizeof r->program, "%s", program);
  pthread_attr_t attr;
  pthread_t t;
  bool started = false;
  if (pthread_attr_init(&attr) == 0) {
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    started = pthread_create(&t, &attr, cf_reader, r) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!started) {
    delete r;
    say_err(err, err_size, "Couldn't start the tunnel program.");
    return 0;
  }
  // The reader broadcasts once the fork has succeeded or failed; a changed run also ends the wait.
  pthread_mutex_lock(&cf_lock);
  while (cf.run == run && cf.launched == 0) pthread_cond_wait(&cf_changed, &cf_lock);
  int launched = cf.launched;
  pthread_mutex_unlock(&cf_lock);
  if (launched < 0) {
    say_err(err, err_size, "Couldn't start the tunnel program.");
    return 0;
  }

  int ok = 0;
  char own_error[161] = "";
  bool ended = false;
  for (int polls = 1;; polls++) {
    usleep((useconds_t)cf_poll_ms * 1000);
    pthread_mutex_lock(&cf_lock);
    if (address && address_size > 0) snprintf(address, address_size, "%s", cf.address);
    bool known = cf.address[0] != 0, registered = cf.registered != 0;
    ended = cf.ended != 0;
    snprintf(own_error, sizeof own_error, "%s", cf.error);
    pthread_mutex_unlock(&cf_lock);
    // Registration ends the wait at once; without it an address is accepted on poll 301, about 30
    // seconds at 100 ms.
    if (known && (registered || polls > POLLS_REGISTER)) {
      ok = 1;
      break;
    }
    if (ended) {
      if (!known) {
        char text[220];
        snprintf(text, sizeof text, "The tunnel program stopped%s%s", own_error[0] ? ": " : ".", own_error);
        say_err(err, err_size, text);
      }
      break;
    }
    if (!known && polls >= POLLS_ADDRESS) break;
  }
  if (ok) return 1;
  if (!ended) {
    char text[240];
    snprintf(text, sizeof text, "Cloudflare's tunnel didn't start%s%s", own_error[0] ? ": " : " (are you online?).",
             own_error);
    say_err(err, err_size, text);
  }
  // Stops a child that may still be running; the address is then cleared because an earlier poll
  // may have copied one out.
  tunnel_close();
  if (address && address_size > 0) address[0] = 0;
  return 0;
}

void tunnel_close() {
  pthread_mutex_lock(&cf_lock);
  pid_t pid = cf.pid;
  unsigned run = cf.run;
  if (pid > 0) kill(pid, SIGTERM);
  // The reader reaps the child; give it a few seconds to go before forcing it.
  for (int i = 0; pid > 0 && i < 50 && cf.run == run && !cf.reaped; i++) {
    struct timespec until;
    // The condition variable has default attributes, so its deadline is on the realtime clock. The
    // nanoseconds must stay below one second: 950 ms plus 100 ms becomes the next second and 50
    // ms.
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_nsec += 100 * 1000 * 1000;
    if (until.tv_nsec >= 1000000000) {
      until.tv_sec++;
      until.tv_nsec -= 1000000000;
    }
    pthread_cond_timedwait(&cf_changed, &cf_lock, &until);
  }
  // Reached unreaped after up to 50 waits of 100 ms, about 5 seconds.
  if (pid > 0 && cf.run == run && !cf.reaped) kill(pid, SIGKILL);
  cf.pid = 0;
  pthread_mutex_unlock(&cf_lock);
}
