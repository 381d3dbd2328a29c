// setup.cpp - Allocator settings for programs linked with mimalloc, applied before anything allocates.
#include <mimalloc.h>

namespace {

// Script heaps grow by many small objects, and on virtual machines every fresh 4 KiB page
// costs a trap into the hypervisor on first touch. With large OS pages the allocator asks the
// kernel for 2 MiB pages where it grants them (transparent huge pages on request), so a heap
// takes one fault per 2 MiB instead of one per 4 KiB, for a few MiB more of resident memory.
// The setting must be in place before the allocator's first request for memory from the
// system, which happens while the shared libraries start: hence the pre-initialisation array,
// which runs before any library's constructor. Setting an option only stores a value.
void vek_alloc_setup() { mi_option_set(mi_option_large_os_pages, 1); }

__attribute__((section(".preinit_array"), used)) void (*const vek_alloc_setup_entry)() = vek_alloc_setup;

}  // namespace
