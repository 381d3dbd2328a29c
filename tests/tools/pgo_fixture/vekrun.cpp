// vekrun.cpp - The fixture's interpreter: exits 1 on a script that says fail, 0 otherwise.
#include <fstream>
#include <iterator>
#include <string>

int fixture_run(const std::string& text);

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream in(argv[1]);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return fixture_run(text) < 0 ? 1 : 0;
}
