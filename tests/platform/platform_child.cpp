// platform_child.cpp - A stand-in for the engine program in the platform tests: it writes down
// how it was started, then runs until the test tells it to end.
//
// Its record, "<role>.run" in the folder $VEK_TEST_CHILD_DIR (role "second" when started with
// --join-local, else "first"), holds its process id, its working directory, "null" or "other"
// for its standard input, then its arguments, each of these ended by a zero byte. The record
// appears whole (written aside, then renamed). The child ends with 0 once "<role>.end" exists
// there, and after 60 s in any case, so a failed test leaves nothing running; ending by itself it
// leaves "<role>.exit" behind (a child killed by a signal leaves none). With
// VEK_TEST_CHILD_STUBBORN set it ignores SIGTERM.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
  const char *dir = getenv("VEK_TEST_CHILD_DIR");
  if (!dir) return 2;
  if (getenv("VEK_TEST_CHILD_STUBBORN")) signal(SIGTERM, SIG_IGN);
  std::string role = "first";
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--join-local") == 0) role = "second";

  std::string rec = std::to_string(getpid());
  rec.push_back('\0');
  char cwd[4096];
  rec += getcwd(cwd, sizeof cwd) ? cwd : "?";
  rec.push_back('\0');
  struct stat in{}, null{};
  bool is_null = fstat(0, &in) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(in.st_mode) &&
                 in.st_rdev == null.st_rdev;
  rec += is_null ? "null" : "other";
  rec.push_back('\0');
  for (int i = 0; i < argc; i++) {
    rec += argv[i];
    rec.push_back('\0');
  }
  std::string path = std::string(dir) + "/" + role + ".run";
  std::string aside = path + ".part";
  FILE *f = fopen(aside.c_str(), "wb");
  if (!f) return 2;
  fwrite(rec.data(), 1, rec.size(), f);
  if (fclose(f) != 0 || rename(aside.c_str(), path.c_str()) != 0) return 2;

  std::string end = std::string(dir) + "/" + role + ".end";
  for (int i = 0; i < 6000 && access(end.c_str(), F_OK) != 0; i++) usleep(10000);
  FILE *exited = fopen((std::string(dir) + "/" + role + ".exit").c_str(), "wb");
  if (exited) fclose(exited);
  return 0;
}
