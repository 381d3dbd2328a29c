// script.cpp - The fixture's runtime: classifies characters, with branches for the profile to count.
#include <string>

int fixture_run(const std::string& text) {
  int letters = 0, others = 0;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      letters++;
    else
      others++;
  }
  return text.find("fail") != std::string::npos ? -1 : letters + others;
}
