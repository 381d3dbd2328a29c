// main.cpp - The vekengine program's entry.
#include "program.h"

int main(int argc, char **argv) { return app_main(argc, argv); }
