// vfs.cpp - The game pack file system: mounting, reading and writing packs appended to executables.
#include "vfs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "console.h"

namespace {

const char kMagic[8] = {'V', 'E', 'K', 'P', 'A', 'C', 'K', '1'};

// SplitMix64's increment and output mixing function drive the scrambler's keystream.
constexpr uint64_t kGamma = 0x9e3779b97f4a7c15ULL;
// The scrambler's fixed starting value. Every pack ever written depends on it: changing it
// makes all existing exported games and joiner downloads unreadable. Never change it.
constexpr uint64_t kScrambleSeed = 0x6a09e667f3bcc908ULL;

// Offsets, sizes and the index position are u32 fields, so data plus index must fit in them.
constexpr uint64_t kPackLimit = 0xFFFFFFFFULL;
uint64_t pack_limit = kPackLimit;

uint64_t mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

uint32_t get_u32(const unsigned char *p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
uint64_t get_u64(const unsigned char *p) { return (uint64_t)get_u32(p) | (uint64_t)get_u32(p + 4) << 32; }
void put_u16(std::vector<unsigned char> &v, uint32_t x) {
  v.push_back((unsigned char)x);
  v.push_back((unsigned char)(x >> 8));
}
void put_u32(std::vector<unsigned char> &v, uint32_t x) {
  put_u16(v, x & 0xffff);
  put_u16(v, x >> 16);
}
void put_u64(std::vector<unsigned char> &v, uint64_t x) {
  put_u32(v, (uint32_t)x);
  put_u32(v, (uint32_t)(x >> 32));
}

// The normalised form of a name, not yet cut to VFS_NAME_MAX - 1 bytes.
std::string norm_whole(const char *name) {
  const char *p = name != nullptr ? name : "";
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  while (p[0] == '.' && sep(p[1])) p += 2;
  std::string out;
  for (; *p != 0; p++) {
    char c = *p;
    if (sep(c)) {
      if (out.empty() || out.back() != '/') out += '/';
    } else if (c == '.' && (out.empty() || out.back() == '/') && sep(p[1])) {
      p++; // the "." step and its separator
    } else {
      out += c;
    }
  }
  return out;
}

struct Entry {
  std::string name;
  uint32_t offset;
  uint32_t size;
};

// The mounted pack: the unscrambled data and index, and the entries sorted by name. Allocated
// on mount and never destroyed behind the caller's back, so vfs_peek pointers outlive static
// destructors.
struct Pack {
  std::vector<unsigned char> bytes; // data then index, plus one spare byte
  uint32_t data_len = 0;
  std::vector<Entry> entries;
};
Pack *mounted = nullptr;

bool name_less(const Entry &a, const Entry &b) { return std::strcmp(a.name.c_str(), b.name.c_str()) < 0; }

const Entry *find_entry(const char *path) {
  if (mounted == nullptr || path == nullptr) return nullptr;
  // Names in a pack are shorter than VFS_NAME_MAX; a longer path must not match its cut form.
  std::string whole = norm_whole(path);
  if (whole.size() >= VFS_NAME_MAX) return nullptr;
  const char *name = whole.c_str();
  auto &es = mounted->entries;
  auto it = std::lower_bound(es.begin(), es.end(), name,
                             [](const Entry &e, const char *n) { return std::strcmp(e.name.c_str(), n) < 0; });
  if (it == es.end() || std::strcmp(it->name.c_str(), name) != 0) return nullptr;
  return &*it;
}

// A normalised name that stays inside the folder the pack stands for: not empty, not absolute
// (no leading '/', no drive letter), no ".." step, not ending in a separator.
bool name_is_safe(const char *n, size_t len) {
  if (len == 0 || n[0] == '/' || n[len - 1] == '/') return false;
  if (len >= 2 && n[1] == ':') return false;
  size_t start = 0;
  for (size_t i = 0; i <= len; i++) {
    if (i == len || n[i] == '/') {
      if (i - start == 2 && n[start] == '.' && n[start + 1] == '.') return false;
      start = i + 1;
    }
  }
  return true;
}

enum ParseResult { PARSE_OK, PARSE_NOT_PACK, PARSE_DAMAGED, PARSE_NO_MEMORY };

struct Trailer {
  uint32_t index_offset;
  uint32_t index_len;
  uint64_t base;
};

// Checks the plain trailer against the host file's length.
bool read_trailer(const unsigned char *t, uint64_t file_len, Trailer *out) {
  if (file_len < VFS_TRAILER_SIZE) return false;
  if (std::memcmp(t + 20, kMagic, 8) != 0 || get_u32(t + 16) != VFS_VERSION) return false;
  out->index_offset = get_u32(t);
  out->index_len = get_u32(t + 4);
  out->base = get_u64(t + 8);
  uint64_t pack_len = (uint64_t)out->index_offset + out->index_len; // at most 2^33, no overflow
  uint64_t room = file_len - VFS_TRAILER_SIZE;
  return out->base <= room && room - out->base == pack_len;
}

// Reads the index of an unscrambled pack into entries. Every count, name length and range is
// bounded by the index and data lengths; anything else, and names a writer never stores, make
// the pack damaged.
ParseResult parse_index(Pack *pk) {
  const unsigned char *p = pk->bytes.data() + pk->data_len;
  const unsigned char *end = pk->bytes.data() + pk->bytes.size() - 1;
  if (end - p < 4) return PARSE_DAMAGED;
  uint32_t count = get_u32(p);
  p += 4;
  if (count > (uint64_t)(end - p) / 10) return PARSE_DAMAGED; // each entry takes 10 bytes or more
  pk->entries.reserve(count);
  char normed[VFS_NAME_MAX];
  for (uint32_t i = 0; i < count; i++) {
    if (end - p < 2) return PARSE_DAMAGED;
    size_t len = p[0] | (size_t)p[1] << 8;
    p += 2;
    if (len >= VFS_NAME_MAX || (size_t)(end - p) < len + 8) return PARSE_DAMAGED;
    std::string name((const char *)p, len);
    p += len;
    uint32_t offset = get_u32(p), size = get_u32(p + 4);
    p += 8;
    if (name.find('\0') != std::string::npos || !name_is_safe(name.c_str(), len)) return PARSE_DAMAGED;
    if (std::strcmp(vfs_norm(name.c_str(), normed), name.c_str()) != 0) return PARSE_DAMAGED;
    if (offset > pk->data_len || size > pk->data_len - offset) return PARSE_DAMAGED;
    pk->entries.push_back(Entry{std::move(name), offset, size});
  }
  if (p != end) return PARSE_DAMAGED;
  auto &es = pk->entries;
  std::sort(es.begin(), es.end(), name_less);
  for (size_t i = 1; i < es.size(); i++) {
    if (es[i - 1].name == es[i].name) return PARSE_DAMAGED;
  }
  // The writer lays files end to end: two files sharing bytes mean a forged or damaged index.
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  ranges.reserve(es.size());
  for (const Entry &e : es) {
    if (e.size > 0) ranges.emplace_back(e.offset, e.size);
  }
  std::sort(ranges.begin(), ranges.end());
  for (size_t i = 1; i < ranges.size(); i++) {
    if ((uint64_t)ranges[i - 1].first + ranges[i - 1].second > ranges[i].first) return PARSE_DAMAGED;
  }
  return PARSE_OK;
}

// Builds a pack from a host file through a reader of its bytes, and mounts it when it is valid.
// read(at, n, dest) fills dest with n bytes from position at and answers whether it could.
template <typename Read>
ParseResult mount_from(uint64_t file_len, Read read) {
  if (mounted != nullptr) return PARSE_NOT_PACK;
  unsigned char t[VFS_TRAILER_SIZE];
  Trailer tr;
  if (file_len < VFS_TRAILER_SIZE || !read(file_len - VFS_TRAILER_SIZE, VFS_TRAILER_SIZE, t) ||
      !read_trailer(t, file_len, &tr)) {
    return PARSE_NOT_PACK;
  }
  Pack *pk = new (std::nothrow) Pack;
  if (pk == nullptr) return PARSE_NO_MEMORY;
  ParseResult r = PARSE_OK;
  try {
    uint64_t pack_len = (uint64_t)tr.index_offset + tr.index_len;
    pk->bytes.resize(pack_len + 1);
    pk->data_len = tr.index_offset;
    if (!read(tr.base, pack_len, pk->bytes.data())) {
      r = PARSE_NOT_PACK;
    } else {
      vfs_scramble(pk->bytes.data(), pack_len, 0);
      r = parse_index(pk);
    }
  } catch (const std::bad_alloc &) {
    r = PARSE_NO_MEMORY;
  }
  if (r == PARSE_OK) {
    mounted = pk;
  } else {
    delete pk;
  }
  return r;
}

// Opens a game file on disk. Game files name folders with either separator, as on the platform
// games are made on; here a backslash must become '/' for the folder to read like the pack.
FILE *open_disk(const char *path) {
  if (path == nullptr) return nullptr;
  std::string p = path;
  std::replace(p.begin(), p.end(), '\\', '/');
  return std::fopen(p.c_str(), "rb");
}

// Reads a whole disk file into a new zero-terminated buffer. Folders are not files here, as on
// every platform the game may be exported to.
char *read_disk(const char *path, size_t *len) {
  FILE *f = open_disk(path);
  if (f == nullptr) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(f);
    return nullptr;
  }
  // Regular files are read at their size; other kinds (and a file that grows meanwhile) until
  // the end of the stream.
  size_t cap = S_ISREG(st.st_mode) ? (size_t)st.st_size + 1 : 4096, n = 0;
  char *buf = (char *)std::malloc(cap);
  while (buf != nullptr) {
    size_t want = cap - 1 - n;
    size_t got = std::fread(buf + n, 1, want, f);
    n += got;
    if (got < want) break;
    int c = std::fgetc(f);
    if (c == EOF) break;
    char *more = (char *)std::realloc(buf, cap * 2);
    if (more == nullptr) {
      std::free(buf);
      buf = nullptr;
      break;
    }
    buf = more;
    cap *= 2;
    buf[n++] = (char)c;
  }
  bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (buf == nullptr || failed) {
    std::free(buf);
    return nullptr;
  }
  buf[n] = 0;
  if (len != nullptr) *len = n;
  return buf;
}

// The size vfs_load would give for a source, without reading it.
bool source_size(const char *path, uint64_t *size) {
  if (const Entry *e = find_entry(path)) {
    *size = e->size;
    return true;
  }
  FILE *f = open_disk(path);
  if (f == nullptr) return false;
  struct stat st;
  bool ok = fstat(fileno(f), &st) == 0 && !S_ISDIR(st.st_mode);
  std::fclose(f);
  if (ok) *size = S_ISREG(st.st_mode) ? (uint64_t)st.st_size : 0;
  return ok;
}

void set_err(char *err, size_t err_size, const char *fmt, ...) {
  if (err == nullptr || err_size == 0) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(err, err_size, fmt, ap);
  va_end(ap);
}

const char *const kTooBig = "The game is too big to pack (a pack must stay below 4 GiB)";

char **copy_names(const std::vector<const char *> &names) {
  char **out = (char **)std::calloc(names.empty() ? 1 : names.size(), sizeof(char *));
  if (out == nullptr) return nullptr;
  for (size_t i = 0; i < names.size(); i++) {
    out[i] = strdup(names[i]);
    if (out[i] == nullptr) {
      vfs_free_names(out, (int)i);
      return nullptr;
    }
  }
  return out;
}

} // namespace

void vfs_scramble(unsigned char *data, size_t len, uint64_t pos) {
  size_t i = 0;
  while (i < len) {
    uint64_t p = pos + i;
    uint64_t ks = mix64(kScrambleSeed + (p >> 3) * kGamma);
    for (unsigned k = p & 7; k < 8 && i < len; k++, i++) data[i] ^= (unsigned char)(ks >> (8 * k));
  }
}

char *vfs_norm(const char *name, char *out) {
  std::string n = norm_whole(name);
  size_t len = std::min(n.size(), (size_t)VFS_NAME_MAX - 1);
  std::memcpy(out, n.data(), len);
  out[len] = 0;
  return out;
}

int vfs_mount_file(const char *path) {
  if (mounted != nullptr || path == nullptr) return 0;
  FILE *f = std::fopen(path, "rb");
  if (f == nullptr) return 0;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    return 0;
  }
  ParseResult r = mount_from((uint64_t)st.st_size, [f](uint64_t at, uint64_t n, unsigned char *dest) {
    if (at > (uint64_t)INT64_MAX || fseeko(f, (off_t)at, SEEK_SET) != 0) return false;
    return std::fread(dest, 1, n, f) == n;
  });
  std::fclose(f);
  if (r == PARSE_DAMAGED) {
    char msg[VFS_NAME_MAX + 64];
    std::snprintf(msg, sizeof msg, "The game packed in %s is damaged", path);
    con_add(CON_WARN, msg);
  }
  return r == PARSE_OK;
}

int vfs_mount_self() {
  char path[VFS_NAME_MAX];
  ssize_t n = readlink("/proc/self/exe", path, VFS_NAME_MAX - 1);
  if (n <= 0 || n >= VFS_NAME_MAX - 1) return 0; // a full buffer may hold a cut path
  path[n] = 0;
  return vfs_mount_file(path);
}

int vfs_mount_bytes(const unsigned char *file, size_t size) {
  if (file == nullptr && size > 0) return 0;
  return mount_from(size, [file, size](uint64_t at, uint64_t n, unsigned char *dest) {
           if (at > size || n > size - at) return false;
           if (n > 0) std::memcpy(dest, file + at, n);
           return true;
         }) == PARSE_OK;
}

int vfs_mounted() { return mounted != nullptr; }

void vfs_unmount() {
  delete mounted;
  mounted = nullptr;
}

int vfs_names(char ***out) {
  std::vector<const char *> names;
  if (mounted != nullptr) {
    for (const Entry &e : mounted->entries) names.push_back(e.name.c_str());
  }
  *out = copy_names(names);
  return *out != nullptr ? (int)names.size() : -1;
}

int vfs_list(const char *folder, const char *suffix, char ***out) {
  *out = nullptr;
  if (mounted == nullptr) return 0;
  char dir[VFS_NAME_MAX];
  vfs_norm(folder, dir);
  size_t dlen = std::strlen(dir), slen = suffix != nullptr ? std::strlen(suffix) : 0;
  std::vector<const char *> rests;
  for (const Entry &e : mounted->entries) {
    const std::string &n = e.name;
    if (n.size() <= dlen || n.compare(0, dlen, dir) != 0 || n[dlen] != '/') continue;
    const char *rest = n.c_str() + dlen + 1;
    size_t rlen = n.size() - dlen - 1;
    if (std::strchr(rest, '/') != nullptr || rlen < slen) continue;
    if (slen > 0 && std::memcmp(rest + rlen - slen, suffix, slen) != 0) continue;
    rests.push_back(rest);
  }
  *out = copy_names(rests);
  return *out != nullptr ? (int)rests.size() : -1;
}

void vfs_free_names(char **names, int count) {
  if (names == nullptr) return;
  for (int i = 0; i < count; i++) std::free(names[i]);
  std::free(names);
}

const unsigned char *vfs_peek(const char *path, size_t *len) {
  const Entry *e = find_entry(path);
  if (e == nullptr) return nullptr;
  if (len != nullptr) *len = e->size;
  return mounted->bytes.data() + e->offset;
}

char *vfs_load(const char *path, size_t *len) {
  if (const Entry *e = find_entry(path)) {
    char *buf = (char *)std::malloc((size_t)e->size + 1);
    if (buf == nullptr) return nullptr;
    std::memcpy(buf, mounted->bytes.data() + e->offset, e->size);
    buf[e->size] = 0;
    if (len != nullptr) *len = e->size;
    return buf;
  }
  return read_disk(path, len);
}

char *vfs_load_disk(const char *path, size_t *len) { return read_disk(path, len); }

int vfs_exists(const char *path) {
  if (find_entry(path) != nullptr) return 1;
  FILE *f = open_disk(path);
  if (f == nullptr) return 0;
  struct stat st;
  int ok = fstat(fileno(f), &st) == 0 && !S_ISDIR(st.st_mode);
  std::fclose(f);
  return ok;
}

int vfs_append_pack(FILE *file, const char *const *sources, const char *const *names, int count,
                    char *err, size_t err_size) {
  if (count < 0) count = 0;
  std::vector<std::string> packed(count);
  std::vector<uint32_t> offsets(count), sizes(count);
  // Everything that can be known before writing is checked first, so a refused pack leaves the
  // file as it was.
  uint64_t index_len = 4, data_total = 0;
  for (int i = 0; i < count; i++) {
    const char *raw = names[i] != nullptr ? names[i] : "";
    std::string normed = norm_whole(raw);
    size_t len = normed.size();
    if (len >= VFS_NAME_MAX) {
      set_err(err, err_size, "Can't pack %s: the name is longer than %d bytes", raw, VFS_NAME_MAX - 1);
      return 0;
    }
    if (!name_is_safe(normed.c_str(), len)) {
      set_err(err, err_size, "Can't pack %s: a name in the pack must stay inside the game folder", raw);
      return 0;
    }
    packed[i] = std::move(normed);
    uint64_t size = 0;
    if (!source_size(sources[i], &size)) {
      set_err(err, err_size, "Couldn't read %s", sources[i] != nullptr ? sources[i] : "");
      return 0;
    }
    data_total += size;
    index_len += len + 10;
  }
  std::vector<const std::string *> sorted;
  for (const std::string &n : packed) sorted.push_back(&n);
  std::sort(sorted.begin(), sorted.end(), [](auto *a, auto *b) { return *a < *b; });
  for (size_t i = 1; i < sorted.size(); i++) {
    if (*sorted[i - 1] == *sorted[i]) {
      set_err(err, err_size, "Can't pack %s: two files have that name", sorted[i]->c_str());
      return 0;
    }
  }
  if (data_total > pack_limit || index_len > pack_limit - data_total) {
    set_err(err, err_size, "%s", kTooBig);
    return 0;
  }

  if (fseeko(file, 0, SEEK_END) != 0) {
    set_err(err, err_size, "Couldn't write the .exe");
    return 0;
  }
  off_t base = ftello(file);
  if (base < 0) {
    set_err(err, err_size, "Couldn't write the .exe");
    return 0;
  }
  uint64_t data_len = 0;
  for (int i = 0; i < count; i++) {
    size_t n = 0;
    char *buf = vfs_load(sources[i], &n);
    if (buf == nullptr) {
      set_err(err, err_size, "Couldn't read %s", sources[i] != nullptr ? sources[i] : "");
      return 0;
    }
    // A source that grew since it was measured may still push the pack past the limit.
    if (n > pack_limit - data_len || index_len > pack_limit - data_len - n) {
      std::free(buf);
      set_err(err, err_size, "%s", kTooBig);
      return 0;
    }
    vfs_scramble((unsigned char *)buf, n, data_len);
    size_t wrote = std::fwrite(buf, 1, n, file);
    std::free(buf);
    if (wrote != n) {
      set_err(err, err_size, "Couldn't write the .exe (is the disk full?)");
      return 0;
    }
    offsets[i] = (uint32_t)data_len;
    sizes[i] = (uint32_t)n;
    data_len += n;
  }

  std::vector<unsigned char> index;
  try {
    index.reserve(index_len);
    put_u32(index, (uint32_t)count);
    for (int i = 0; i < count; i++) {
      put_u16(index, (uint32_t)packed[i].size());
      index.insert(index.end(), packed[i].begin(), packed[i].end());
      put_u32(index, offsets[i]);
      put_u32(index, sizes[i]);
    }
  } catch (const std::bad_alloc &) {
    set_err(err, err_size, "Couldn't write the .exe");
    return 0;
  }
  vfs_scramble(index.data(), index.size(), data_len);
  std::vector<unsigned char> trailer;
  put_u32(trailer, (uint32_t)data_len);
  put_u32(trailer, (uint32_t)index.size());
  put_u64(trailer, (uint64_t)base);
  put_u32(trailer, VFS_VERSION);
  trailer.insert(trailer.end(), kMagic, kMagic + 8);
  std::fwrite(index.data(), 1, index.size(), file);
  std::fwrite(trailer.data(), 1, trailer.size(), file);
  if (std::fflush(file) != 0 || std::ferror(file)) {
    set_err(err, err_size, "Couldn't write the .exe");
    return 0;
  }
  return 1;
}

void vfs_test_set_pack_limit(uint64_t limit) { pack_limit = limit != 0 && limit < kPackLimit ? limit : kPackLimit; }
