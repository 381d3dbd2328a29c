// server.h - The two faces of the vekserver program: the dedicated server and the headless harness.
#pragma once

#include <string>

int server_main(int argc, char **argv, int first); // exit code
int harness_main(int argc, char **argv);           // exit code

// The runtime folder for a game path: beside the game first, then the working directory, then
// beside the program.
std::string server_runtime_dir(const char *game_path, const char *argv0);
