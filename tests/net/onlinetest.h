// onlinetest.h - A web-service stand-in process for online tests, in a fresh folder that is the working directory.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "online.h"

// Starts tests/standins/webservice.py, makes a temporary folder the working directory and the
// per-user folder, and points vek_online.txt at the stand-in.
struct OnlineStandin {
  pid_t pid = -1;
  int to_child = -1;
  int port = 0;
  std::string dir;

  void start() {
    char tmpl[] = "/tmp/vek_online_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    ASSERT_EQ(chdir(dir.c_str()), 0);
    setenv("VEK_USER_DIR", dir.c_str(), 1);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::string script = std::string(VEK_NET_TEST_DIR) + "/../standins/webservice.py";
      execl("/usr/bin/python3", "python3", script.c_str(), (char *)nullptr);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_child = in[1];
    char line[32] = "";
    FILE *f = fdopen(out[0], "r");
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    fclose(f);
    port = atoi(line);
    ASSERT_GT(port, 0);
    write_base(base());
  }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }

  static void write_base(const std::string &line) {
    FILE *f = fopen("vek_online.txt", "wb");
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
    online_url_reload();
  }

  void stop() {
    if (to_child >= 0) close(to_child);
    if (pid > 0) waitpid(pid, nullptr, 0);
    pid = -1;
    to_child = -1;
    if (!dir.empty()) {
      std::string cmd = "/bin/rm -rf '" + dir + "'";
      if (system(cmd.c_str()) != 0) {
      }
    }
  }

  std::string post(const char *path, const std::string &body) {
    std::string out(1 << 20, '\0');
    online_http("POST", (base() + path).c_str(), body.c_str(), out.data(), out.size());
    return out.c_str();
  }
  // Queues scripted answers for path: answers is a JSON array text.
  void script(const char *path, const std::string &answers) {
    post("/_script", std::string("{\"path\":\"") + path + "\",\"answers\":" + answers + "}");
  }
  std::string log() {
    std::string out(1 << 20, '\0');
    online_http("GET", (base() + "/_log").c_str(), nullptr, out.data(), out.size());
    return out.c_str();
  }
  // How often `needle` occurs in the log.
  int log_count(const std::string &needle) {
    std::string l = log();
    int n = 0;
    for (size_t at = l.find(needle); at != std::string::npos; at = l.find(needle, at + 1)) n++;
    return n;
  }
};

// Waits up to `seconds` for cond.
inline bool online_wait(const std::function<bool()> &cond, double seconds = 30) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

class OnlineTest : public ::testing::Test {
protected:
  OnlineStandin svc;
  void SetUp() override { svc.start(); }
  void TearDown() override { svc.stop(); }
};
