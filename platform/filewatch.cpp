// filewatch.cpp - Folder-tree watches on inotify.
#include "filewatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Counts are handed out from one sequence, so a reopened watch never repeats an earlier count
// and a file looked at under an old watch is looked at again.
std::atomic<uint64_t> g_counts{0};
uint64_t next_count() { return ++g_counts; }

constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                             IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// A game's tree has tens of folders; past this many the watch is not worth its kernel memory.
constexpr size_t kMaxDirs = 4096;

void broken(PlatWatch *w) {
  if (w->fd >= 0) close(w->fd);
  w->fd = -1;
  w->count = 0;
  w->dirs.clear();
}

// Watches dir and every folder below it. 0 when a folder can't be watched or read, or the tree
// holds a symbolic link (its target's changes would not be seen).
int add_tree(PlatWatch *w, const std::string &dir) {
  std::vector<std::string> todo{dir};
  while (!todo.empty()) {
    std::string d = std::move(todo.back());
    todo.pop_back();
    if (w->dirs.size() >= kMaxDirs) return 0;
    int wd = inotify_add_watch(w->fd, d.c_str(), kEvents);
    if (wd < 0) return 0;
    w->dirs[wd] = d;
    DIR *h = opendir(d.c_str());
    if (!h) return 0;
    while (struct dirent *e = readdir(h)) {
      if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
      unsigned char type = e->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (fstatat(dirfd(h), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
      }
      if (type == DT_LNK) {
        closedir(h);
        return 0;
      }
      if (type == DT_DIR) todo.push_back(d + "/" + e->d_name);
    }
    closedir(h);
  }
  return 1;
}

} // namespace

int plat_watch_open(PlatWatch *w, const char *root) {
  plat_watch_close(w);
  w->root = root ? root : "";
  if (w->root.empty()) return 0;
  w->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (w->fd < 0) return 0;
  if (!add_tree(w, w->root)) {
    broken(w);
    return 0;
  }
  w->count = next_count();
  return 1;
}

uint64_t plat_watch_poll(PlatWatch *w) {
  if (w->fd < 0) return 0;
  alignas(struct inotify_event) char buf[16384];
  bool changed = false, rewatch = false;
  for (;;) {
    ssize_t n = read(w->fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && errno != EAGAIN) {
        broken(w);
        return 0;
      }
      break;
    }
    for (ssize_t at = 0; at < n;) {
      const struct inotify_event *e = reinterpret_cast<const struct inotify_event *>(buf + at);
      at += (ssize_t)sizeof *e + e->len;
      changed = true;
      if (e->mask & IN_Q_OVERFLOW) continue; // events were lost: the count moves, that is enough
      auto it = w->dirs.find(e->wd);
      if (e->mask & IN_IGNORED) {
        if (it != w->dirs.end() && it->second == w->root) {
          broken(w); // the root itself went away
          return 0;
        }
        if (it != w->dirs.end()) w->dirs.erase(it);
        continue;
      }
      // A folder renamed keeps its watch under the old path: watch the tree afresh.
      if ((e->mask & IN_ISDIR) && (e->mask & (IN_MOVED_FROM | IN_MOVED_TO))) rewatch = true;
      // A folder made is watched with everything already inside it; a link made in the tree ends
      // the promise.
      else if (it != w->dirs.end() && e->len && (e->mask & (IN_CREATE | IN_MOVED_TO))) {
        const std::string path = it->second + "/" + e->name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && (S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && !add_tree(w, path)))) {
          broken(w);
          return 0;
        }
      }
    }
  }
  if (rewatch) {
    const std::string root = w->root;
    plat_watch_open(w, root.c_str());
    return w->count;
  }
  if (changed) w->count = next_count();
  return w->count;
}

void plat_watch_close(PlatWatch *w) {
  broken(w);
  w->root.clear();
}
