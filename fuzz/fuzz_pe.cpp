// fuzz_pe.cpp - libFuzzer target: the executable resource writer on arbitrary player programs.
//
// Each input is taken as a Windows program and given a version resource. The writer either
// refuses it and leaves every byte as it was, or gives a program whose checksum holds and which
// takes a second resource again (its own output is a program it can read).
//
// `fuzz_pe --write-seeds DIR` writes the seed corpus (small PE32+ and PE32 images with one code
// section, one of them with a resource section last) and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_seeds.h"
#include "pe.h"

namespace {

typedef std::vector<unsigned char> Bytes;

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "resource writer fault: %s\n", what);
  std::abort();
}

void put(Bytes &b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; i++) b[at + i] = (unsigned char)(v >> (8 * i));
}

// A program of 1024 bytes: headers, then one 512-byte section at file offset 512.
Bytes tiny_program(bool plus) {
  Bytes b(1024, 0);
  b[0] = 'M', b[1] = 'Z';
  put(b, 60, 64, 4);
  memcpy(&b[64], "PE\0\0", 4);
  const size_t opt_size = plus ? 240 : 224, opt = 88;
  put(b, 68, plus ? 0x8664 : 0x14C, 2);
  put(b, 70, 1, 2);
  put(b, 84, (uint32_t)opt_size, 2);
  put(b, opt, plus ? 0x20B : 0x10B, 2);
  put(b, opt + 32, 0x1000, 4); // section alignment
  put(b, opt + 36, 0x200, 4);  // file alignment
  put(b, opt + 56, 0x2000, 4); // image size
  put(b, opt + 60, 0x200, 4);  // headers
  put(b, opt + (plus ? 108 : 92), 16, 4);
  const size_t sect = opt + opt_size;
  memcpy(&b[sect], ".text", 5);
  put(b, sect + 8, 0x200, 4);
  put(b, sect + 12, 0x1000, 4);
  put(b, sect + 16, 0x200, 4);
  put(b, sect + 20, 0x200, 4);
  return b;
}

uint32_t checksum_at(const Bytes &b) { return (b[60] | b[61] << 8) + 24 + 64; }

const char kVersion[] = "version";
const ExeResource kResource[] = {{16, 1, 1033, kVersion, sizeof kVersion}};

void write_seeds(const char *dir) {
  Bytes last = tiny_program(true);
  std::string why;
  if (!plat_pe_set_resources(last, kResource, 1, &why)) fail(why.c_str());
  const Bytes plus = tiny_program(true), pe32 = tiny_program(false);
  fuzz_write_seed(dir, "pe0", plus.data(), plus.size());
  fuzz_write_seed(dir, "pe1", pe32.data(), pe32.size());
  fuzz_write_seed(dir, "pe2", last.data(), last.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  fuzz_seeds_option(*argc, *argv, write_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const Bytes input(data, data + size);
  Bytes file = input;
  std::string why;
  if (!plat_pe_set_resources(file, kResource, 1, &why)) {
    if (file != input) fail("a refused program was changed");
    return 0;
  }
  const uint32_t at = checksum_at(file);
  const uint32_t stored = file[at] | file[at + 1] << 8 | file[at + 2] << 16 | (uint32_t)file[at + 3] << 24;
  if (plat_pe_checksum(file.data(), file.size(), at) != stored) fail("the checksum does not hold");
  if (!plat_pe_set_resources(file, kResource, 1, &why)) fail(("its own output was refused: " + why).c_str());
  return 0;
}
