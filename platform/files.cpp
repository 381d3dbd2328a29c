// files.cpp - The studio's files and folders: opening them in the system's programs, the file picker, lists and copies.
#include "files.h"

#include "openurl.h"
#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// ---- Folder reading ----

enum EntryKind { ENTRY_FILE, ENTRY_DIR, ENTRY_OTHER };

struct Entry {
  std::string name;
  EntryKind kind;
};

// What a folder entry is, without following a symbolic link (a link is ENTRY_OTHER).
EntryKind entry_kind(const std::string &folder, const dirent *d) {
  if (d->d_type == DT_REG) return ENTRY_FILE;
  if (d->d_type == DT_DIR) return ENTRY_DIR;
  if (d->d_type != DT_UNKNOWN) return ENTRY_OTHER;
  struct stat st{};
  if (lstat((folder + "/" + d->d_name).c_str(), &st) != 0) return ENTRY_OTHER;
  if (S_ISREG(st.st_mode)) return ENTRY_FILE;
  if (S_ISDIR(st.st_mode)) return ENTRY_DIR;
  return ENTRY_OTHER;
}

// The entries of folder but "." and "..", sorted by name. 1 when the whole folder was read.
int folder_read(const std::string &folder, std::vector<Entry> &out) {
  out.clear();
  DIR *dir = opendir(folder.c_str());
  if (!dir) return 0;
  int ok = 1;
  for (;;) {
    errno = 0;
    const dirent *d = readdir(dir);
    if (!d) {
      ok = errno == 0;
      break;
    }
    if (strcmp(d->d_name, ".") == 0 || strcmp(d->d_name, "..") == 0) continue;
    out.push_back({d->d_name, entry_kind(folder, d)});
  }
  closedir(dir);
  std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) { return a.name < b.name; });
  return ok;
}

// Sub-folders whose names begin with "." (".git" and the like) belong to tools, not to the game.
bool dir_listed(const Entry &e) { return e.kind == ENTRY_DIR && e.name[0] != '.'; }
bool file_listed(const Entry &e) { return e.kind == ENTRY_FILE; }

int list_into(const char *folder, PlatName *slots, int max, bool (*take)(const Entry &)) {
  if (!folder || !slots || max <= 0) return 0;
  std::vector<Entry> entries;
  folder_read(folder, entries);
  int n = 0;
  for (const Entry &e : entries) {
    if (n >= max) break;
    if (!take(e) || e.name.size() >= sizeof(PlatName)) continue;
    memcpy(slots[n], e.name.c_str(), e.name.size() + 1);
    n++;
  }
  return n;
}

// 1 when path is a folder itself (a link to one is not).
int is_dir(const std::string &path) {
  struct stat st{};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- Paths and programs ----

// The path made absolute against the working directory, so that an opener never reads it as an
// option and it means the same file in a program started elsewhere. Empty when it can't be.
std::string path_absolute(const char *path) {
  if (!path || !*path) return "";
  if (path[0] == '/') return path;
  std::vector<char> cwd(PATH_MAX);
  while (!getcwd(cwd.data(), cwd.size())) {
    if (errno != ERANGE) return "";
    cwd.resize(cwd.size() * 2);
  }
  std::string out = cwd.data();
  if (out.back() != '/') out += '/';
  return out + path;
}

// The full path of an executable program named name in a folder of PATH, or empty.
std::string path_find(const char *name) {
  const char *path = getenv("PATH");
  if (!path) return "";
  std::string all = path;
  size_t at = 0;
  while (at <= all.size()) {
    size_t end = all.find(':', at);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(at, end - at);
    at = end + 1;
    // An empty entry would mean the working directory, where a game's own files could sit.
    if (dir.empty()) continue;
    std::string file = dir + "/" + name;
    struct stat st{};
    if (stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(file.c_str(), X_OK) == 0) return file;
  }
  return "";
}

// zenity's filter arguments for the picker's filter text: every label and its patterns become
// "--file-filter=LABEL | P1 P2", with "*.*" (every file) turned into zenity's "*".
void picker_filters(const char *filter, std::vector<std::string> &args) {
  if (!filter) return;
  std::vector<std::string> parts;
  std::string part;
  for (const char *c = filter;; c++) {
    if (*c == '|' || *c == 0) {
      parts.push_back(part);
      part.clear();
      if (*c == 0) break;
    } else {
      part += *c;
    }
  }
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns, one;
    for (size_t k = 0; k <= parts[i + 1].size(); k++) {
      char c = k < parts[i + 1].size() ? parts[i + 1][k] : ';';
      if (c != ';') {
        one += c;
        continue;
      }
      if (one == "*.*") one = "*";
      if (!one.empty()) patterns += (patterns.empty() ? "" : " ") + one;
      one.clear();
    }
    if (!patterns.empty()) args.push_back("--file-filter=" + parts[i] + " | " + patterns);
  }
}

// Runs the zenity picker and reads the chosen path. 1 when the user chose one.
int picker_run(const char *title, const char *filter, std::string &chosen) {
  std::vector<std::string> args = {"zenity", "--file-selection"};
  if (title && *title) args.push_back(std::string("--title=") + title);
  picker_filters(filter, args);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return 0;
  pid_t pid = plat_spawn("zenity", argv.data(), 1, fds[1]);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return 0;
  }
  char buf[4096];
  for (;;) {
    ssize_t got = read(fds[0], buf, sizeof buf);
    if (got > 0) {
      chosen.append(buf, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  // zenity ends with 0 when a file was chosen, 1 when the dialog was cancelled or closed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  size_t line = chosen.find('\n');
  if (line != std::string::npos) chosen.resize(line);
  return !chosen.empty();
}

// ---- Copies ----

// Writes all n bytes. 1 when they were written.
int write_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    ssize_t put = write(fd, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return 0;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return 1;
}

// Copies every byte of in to out in blocks of 65536. 1 when all were read and written.
int copy_bytes(int in, int out) {
  std::vector<char> block(65536);
  for (;;) {
    ssize_t got = read(in, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 0;
    if (got == 0) return 1;
    if (!write_all(out, block.data(), static_cast<size_t>(got))) return 0;
  }
}

// Copies the tree from into to, adding the files copied to count. 1 when all were copied.
int tree_copy(const std::string &from, const std::string &to, int &count) {
  if (mkdir(to.c_str(), 0777) != 0 && !(errno == EEXIST && is_dir(to))) return 0;
  std::vector<Entry> entries;
  if (!folder_read(from, entries)) return 0;
  for (const Entry &e : entries) {
    if (!file_listed(e)) continue;
    if (!plat_copy_file((from + "/" + e.name).c_str(), (to + "/" + e.name).c_str())) return 0;
    count++;
  }
  for (const Entry &e : entries)
    if (dir_listed(e) && !tree_copy(from + "/" + e.name, to + "/" + e.name, count)) return 0;
  return 1;
}

// Where distributions install DejaVu Sans, Debian's folder first.
constexpr const char *kFontFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu-sans-fonts/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/local/share/fonts/DejaVuSans.ttf",
};

} // namespace

int plat_open_file(const char *path) {
  std::string abs = path_absolute(path);
  if (abs.empty()) return 0;
  std::string editor = path_find("code");
  if (!editor.empty() && plat_open_with(editor.c_str(), abs.c_str())) return 1;
  return plat_open_with("xdg-open", abs.c_str());
}

int plat_open_folder(const char *path) {
  std::string abs = path_absolute(path);
  if (abs.empty()) return 0;
  return plat_open_with("xdg-open", abs.c_str());
}

int plat_pick_file(const char *title, const char *filter, char *out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  std::string chosen;
  if (const char *given = getenv("VEK_PICK_FILE")) {
    chosen = given;
  } else if (!picker_run(title, filter, chosen)) {
    return 0;
  }
  if (chosen.empty() || chosen.size() >= static_cast<size_t>(size)) return 0;
  memcpy(out, chosen.c_str(), chosen.size() + 1);
  return 1;
}

int plat_mkdir(const char *path) {
  if (!path || !*path) return 0;
  if (mkdir(path, 0777) == 0) return 1;
  struct stat st{};
  return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int plat_exists(const char *path) {
  struct stat st{};
  return path && *path && stat(path, &st) == 0;
}

int plat_list_dirs(const char *folder, PlatName *slots, int max) { return list_into(folder, slots, max, dir_listed); }

int plat_list_files(const char *folder, PlatName *slots, int max) { return list_into(folder, slots, max, file_listed); }

int plat_list_all(const char *folder, std::vector<std::string> *files, std::vector<std::string> *dirs) {
  std::vector<Entry> entries;
  int ok = folder && *folder && folder_read(folder, entries);
  for (Entry &e : entries) {
    if (files && file_listed(e)) files->push_back(std::move(e.name));
    else if (dirs && dir_listed(e)) dirs->push_back(std::move(e.name));
  }
  return ok;
}

namespace {

// Writes data to a new temporary file beside path, with path's permission bits (the usual ones
// for a new file), flushed to the disk when sync is set. Answers 1 with the temporary file's name
// in tmp; 0 when anything failed, and then no temporary file remains.
int write_temp(const char *path, const void *data, size_t size, int sync, std::string *tmp) {
  if (!path || !*path) return 0;
  *tmp = std::string(path) + ".XXXXXX";
  int fd = mkostemp(tmp->data(), O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  mode_t mode;
  if (stat(path, &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  int ok = fchmod(fd, mode) == 0;
  const char *bytes = static_cast<const char *>(data);
  size_t done = 0;
  while (ok && done < size) {
    ssize_t n = write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = 0;
    else done += (size_t)n;
  }
  if (ok && sync && fsync(fd) != 0) ok = 0;
  if (close(fd) != 0) ok = 0;
  if (!ok) unlink(tmp->c_str());
  return ok;
}

// Flushes one file to the disk. 0 when it can't be opened or flushed.
int sync_file(const char *path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int ok = fsync(fd) == 0;
  close(fd);
  return ok;
}

} // namespace

int plat_write_file(const char *path, const void *data, size_t size) {
  std::string tmp;
  if (!write_temp(path, data, size, 1, &tmp)) return 0;
  if (rename(tmp.c_str(), path) == 0) return 1;
  unlink(tmp.c_str());
  return 0;
}

int plat_batch_add(PlatWriteBatch *b, const char *path, const void *data, size_t size) {
  std::string tmp;
  if (!write_temp(path, data, size, 0, &tmp)) return 0;
  b->items.push_back({tmp, path});
  return 1;
}

int plat_batch_commit(PlatWriteBatch *b, std::vector<std::string> *failed) {
  // Every file's write-back is started first, then the files are flushed from several threads at
  // once: the file system commits flushes that wait together as one, so the batch waits for the
  // disk a few times instead of once a file (and, unlike a flush of the whole file system, not
  // for other programs' writes). A file whose flush fails is not renamed into place.
  const size_t n = b->items.size();
  std::vector<char> ok(n, 0);
  for (size_t i = 0; i < n; i++) {
    int fd = open(b->items[i].tmp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    close(fd);
    ok[i] = 1;
  }
  std::atomic<size_t> next{0};
  auto flush = [&] {
    for (size_t i; (i = next++) < n;)
      if (ok[i] && !sync_file(b->items[i].tmp.c_str())) ok[i] = 0;
  };
  const size_t threads = std::min<size_t>(16, n);
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; t++) pool.emplace_back(flush);
  flush();
  for (std::thread &t : pool) t.join();
  int placed = 0;
  for (size_t i = 0; i < n; i++) {
    const PlatWriteBatch::Item &it = b->items[i];
    if (ok[i] && rename(it.tmp.c_str(), it.path.c_str()) == 0) {
      placed++;
      continue;
    }
    unlink(it.tmp.c_str());
    if (failed) failed->push_back(it.path);
  }
  b->items.clear();
  return placed;
}

void plat_batch_abort(PlatWriteBatch *b) {
  for (const PlatWriteBatch::Item &it : b->items) unlink(it.tmp.c_str());
  b->items.clear();
}

int plat_copy_file(const char *from, const char *to) {
  if (!from || !to || !*to) return 0;
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 0;
  struct stat st{};
  if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(in);
    return 0;
  }
  // The temporary file sits in the target's folder, so the rename stays on one file system and
  // replaces the target in one step: the target is either the old file or the whole copy.
  std::string target = to;
  size_t slash = target.rfind('/');
  std::string tmp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + ".vekcopy-XXXXXX";
  int out = mkostemp(tmp.data(), O_CLOEXEC);
  if (out < 0) {
    close(in);
    return 0;
  }
  int ok = copy_bytes(in, out) && fchmod(out, st.st_mode & 0777) == 0;
  close(in);
  if (close(out) != 0) ok = 0;
  if (ok && rename(tmp.c_str(), to) != 0) ok = 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

int plat_copy_tree(const char *from, const char *to) {
  if (!from || !to || !*from || !*to) return -1;
  int count = 0;
  return tree_copy(from, to, count) ? count : -1;
}

const char *plat_font_path() {
  for (const char *file : kFontFiles) {
    struct stat st{};
    if (stat(file, &st) == 0 && S_ISREG(st.st_mode)) return file;
  }
  return nullptr;
}
