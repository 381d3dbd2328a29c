// options.cpp - The vekengine command line: which game, for whom (a player or the studio), and
// whether it hosts or joins the two-player test; the permission mode that follows from it.
#include "program.h"

#include <string>

const char *const kAppUsage =
    "usage: vekengine GAME [options]\n"
    "Plays a Vek game in a window: GAME is a game folder, or a file with a game packed onto it\n"
    "(a program that carries its game needs none).\n"
    "  --studio              started by the studio: a test run that asks for no permission,\n"
    "                        with the studio link files in studio_link/\n"
    "  --host NAME           with --studio: host the game as NAME (publishing; asks for\n"
    "                        permissions as a player's run does)\n"
    "  --local-test          with --host: the two-player test's host\n"
    "  --join-local NAME     join the two-player test's host on this computer as NAME\n"
    "  -h, --help            this text\n"
    "Player runs take the player's name and look from the profile. Exit codes: 0 the window was\n"
    "closed or the program was stopped, 1 bad input or the game could not start.\n";

int app_parse(int argc, char **argv, int has_pack, AppOptions *opt, std::string *err) {
  *opt = AppOptions{};
  bool host_given = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "-h" || a == "--help") return 2;
    bool takes = a == "--host" || a == "--join-local";
    if (takes && (i + 1 >= argc || argv[i + 1][0] == '\0')) {
      *err = a + " needs a name";
      return 0;
    }
    if (a == "--studio") {
      opt->studio = 1;
    } else if (a == "--local-test") {
      opt->local_test = 1;
    } else if (a == "--host") {
      opt->host = argv[++i];
      host_given = true;
    } else if (a == "--join-local") {
      opt->join_local = argv[++i];
    } else if (!a.empty() && a[0] == '-') {
      *err = "unknown option " + a + " (see vekengine --help)";
      return 0;
    } else if (opt->game.empty()) {
      opt->game = a;
    } else {
      *err = "one game only: \"" + opt->game + "\" and \"" + a + "\"";
      return 0;
    }
  }
  // The names go into the local Player's Name, which holds 39 bytes.
  for (const std::string *name : {&opt->host, &opt->join_local})
    if (name->size() > 39) {
      *err = "the name \"" + *name + "\" is longer than 39 bytes";
      return 0;
    }
  if (host_given && !opt->studio) {
    *err = "--host is for runs started by the studio (--studio)";
    return 0;
  }
  if (opt->local_test && !host_given) {
    *err = "--local-test needs --host";
    return 0;
  }
  if (!opt->join_local.empty() && (opt->studio || host_given)) {
    *err = "--join-local joins a host: not with --studio or --host";
    return 0;
  }
  if (opt->game.empty() && !has_pack) {
    *err = "no game given (see vekengine --help)";
    return 0;
  }
  return 1;
}

int app_perm_mode(const AppOptions &opt) {
  // Test runs grant what the game wants without asking and keep no answer; a player's run and
  // publishing (--host without --local-test) ask the player.
  bool test = (opt.studio && opt.host.empty()) || opt.local_test || !opt.join_local.empty();
  return test ? 0 : 1;
}
