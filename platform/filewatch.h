// filewatch.h - Telling cheaply that nothing under a folder has changed. A watch covers every
// folder of a tree (through the kernel's file notifications) and turns whatever happens in it
// into a change count. Tools that keep results per file by stamp (the studio's syntax cache and
// line counts) remember the count at which they last looked at a file: while the count stays the
// same, the file is the one they looked at and its stamp need not be read again.
//
// The count is a promise only while the watch works. A tree the watch can't cover whole (a
// symbolic link in it, too many folders, no notifications on this file system or machine)
// answers 0 from plat_watch_poll, and callers then look at every file as before.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

struct PlatWatch {
  int fd = -1;                              // the notification handle; -1 when closed or broken
  std::string root;                         // the folder the watch was opened on
  uint64_t count = 0;                       // the change count; 0 = no promise
  std::unordered_map<int, std::string> dirs; // watched folder of each watch descriptor
};

// Watches the tree under root (closing what w watched before). Answers 1 when every folder of it
// is watched; 0 when it can't be (w then answers 0 from plat_watch_poll until opened again).
int plat_watch_open(PlatWatch *w, const char *root);
// Takes in what happened since the last poll and answers the change count: a number that differs
// from every earlier answer of any watch once anything under the root may have changed (a file
// written, made, removed or renamed, a folder made or removed, events lost), and stays the same
// otherwise. 0 when the watch is closed or broken. Never blocks.
uint64_t plat_watch_poll(PlatWatch *w);
// Stops watching. Can't fail.
void plat_watch_close(PlatWatch *w);
