// winplayer.cpp - The stub Windows player the export tests copy: built with mingw-w64 from the
// engine's pack reader, it mounts the pack appended to its own file and lists it, one name a
// line with the size and the first bytes of each file, so that a test run under wine shows that
// the pack reads back unchanged. "winplayer.exe FILE" lists the pack on FILE instead.
#include "vfs.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

extern "C" long vek_no_readlink(const char *, char *, size_t) { return -1; }
void con_add(int level, const char *text) { fprintf(stderr, "[%d] %s\n", level, text); }

int main(int argc, char **argv) {
  char self[MAX_PATH * 2];
  const char *file = argc > 1 ? argv[1] : nullptr;
  if (!file) {
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self) return 3;
    file = self;
  }
  if (!vfs_mount_file(file)) {
    printf("no pack\n");
    return 2;
  }
  char **names = nullptr;
  int count = vfs_names(&names);
  printf("pack %d\n", count);
  for (int i = 0; i < count; i++) {
    size_t len = 0;
    const unsigned char *data = vfs_peek(names[i], &len);
    printf("%s %u ", names[i], (unsigned)len);
    for (size_t k = 0; k < len && k < 12; k++) putchar(data[k] >= 32 && data[k] < 127 ? data[k] : '.');
    putchar('\n');
  }
  vfs_free_names(names, count);
  return 0;
}
