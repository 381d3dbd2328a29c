// vekview.cpp - Development tool: renders a game folder in edit mode to a PNG, or writes what
// the drawing sent to the graphics layer as text (see view.h and vekview --help).
#include <cstdio>
#include <string>

#include "view.h"

int main(int argc, char **argv) {
  ViewOptions opt;
  std::string err;
  int parsed = view_parse(argc, argv, &opt, &err);
  if (parsed == 2) {
    fputs(kViewUsage, stdout);
    return 0;
  }
  if (!parsed) {
    fprintf(stderr, "vekview: %s\n", err.c_str());
    return 2;
  }
  return view_run(opt);
}
