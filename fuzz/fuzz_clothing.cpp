// fuzz_clothing.cpp - libFuzzer target: clothing names ("vek:shirt:" or "vek:pants:" and the
// text after them) read and painted.
//
// The first byte picks shirt or pants; the rest is the text after the prefix. A name either
// gives no image or a whole template; painting stays inside the pixel buffer (the sanitizers
// watch for that).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "clothing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::string name = (data[0] & 1) ? "vek:shirt:" : "vek:pants:";
  name.append((const char *)data + 1, size - 1);
  int style = 0;
  uint32_t rgb = 0;
  int parsed = clothes_parse(name.c_str() + 10, &style, &rgb);
  if (parsed && rgb > 0xffffffu) abort();
  Image img = render_clothes_image(name.c_str());
  if ((img.data != nullptr) != (parsed != 0)) abort();
  if (img.data && (img.width != CLOTHES_W || img.height != CLOTHES_H)) abort();
  UnloadImage(img);
  return 0;
}
