// fuzz_webjson.cpp - libFuzzer target: the web service's answer reader on arbitrary bytes.
//
// A parse either gives a tree or refuses and leaves null behind; the look-ups answer on any
// tree; the object-end scan never reads past the text's terminating zero and, when it answers,
// answers a place inside the text just after a closing brace.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "webjson.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  WebValue v;
  if (!webjson_parse(text.data(), text.size(), &v) && v.kind != WEB_NULL) abort();
  char out[32];
  webjson_str(v, "code", out, 31);
  (void)webjson_int(v, "port", 0);
  (void)webjson_num(v, "left", 0);
  (void)webjson_true(v, "ok");
  const char *c = text.c_str();
  for (size_t i = 0; i < text.size(); i++) {
    if (c[i] != '{') continue;
    const char *end = webjson_object_end(c + i);
    if (end && (end <= c + i || end > c + text.size() || end[-1] != '}')) abort();
  }
  return 0;
}
