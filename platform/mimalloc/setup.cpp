// setup.cpp - Allocator settings for programs linked with mimalloc, applied before anything allocates.
#include <mimalloc.h>

namespace {

// Large OS pages stay off, whatever the environment says. A 2 MiB page is resident whole as
// soon as one byte of it is touched: with them every program, a trivial script included, paid
// 2 MiB for the allocator's first few KiB, and a script heap of a few MiB spread over its
// segments held several part-used 2 MiB pages (components peaked at 16.3 MiB with them, 12.7
// without). The fault per 4 KiB page they save is small on this kind of heap: the system time
// of the table-heavy programs did not move. Heaps that do get big take large pages where it
// pays, without the allocator: the script pool's mappings past 32 MiB and every block of 1 MiB
// or more (script/lalloc.cpp, script/lauxlib.cpp).
// The setting must be in place before the allocator's first request for memory from the
// system, which happens while the shared libraries start: hence the pre-initialisation array,
// which runs before any library's constructor. Setting an option only stores a value.
void vek_alloc_setup() { mi_option_set(mi_option_large_os_pages, 0); }

__attribute__((section(".preinit_array"), used)) void (*const vek_alloc_setup_entry)() = vek_alloc_setup;

}  // namespace

