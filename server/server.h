// server.h - The two faces of the vekserver program: the dedicated server and the headless harness.
#pragma once

#include <string>

int server_main(int argc, char **argv, int first); // exit code
int harness_main(int argc, char **argv);           // exit code
