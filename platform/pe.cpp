// pe.cpp - Icon and version resources written into Windows executables (PE32 and PE32+), on any system.
#include "pe.h"

#include "files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// ---- Little-endian access (every read is bounds-checked by its caller) ----

uint16_t rd16(const unsigned char *p) { return (uint16_t)(p[0] | p[1] << 8); }
uint32_t rd32(const unsigned char *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
void wr16(unsigned char *p, uint32_t v) { p[0] = (unsigned char)v, p[1] = (unsigned char)(v >> 8); }
void wr32(unsigned char *p, uint32_t v) { wr16(p, v), wr16(p + 2, v >> 16); }
uint32_t align_up(uint32_t v, uint32_t a) { return a ? (v + a - 1) / a * a : v; }

// ---- The image's headers ----

enum { SECTION_HEADER = 40, DIR_RESOURCE = 2, DIR_SECURITY = 4 };

struct Section {
  size_t header;      // file offset of its 40-byte header
  uint32_t vsize, va, rawsize, rawptr;
};

struct Image {
  size_t coff = 0;        // the COFF file header (after "PE\0\0")
  size_t opt = 0;         // the optional header
  size_t dirs = 0;        // the data directories
  uint32_t ndirs = 0;
  uint32_t sect_align = 0, file_align = 0, size_of_headers = 0;
  std::vector<Section> sections;
};

// Reads the headers. Empty why when the file is a PE image this writer can work on.
void image_read(const std::vector<unsigned char> &f, Image &im, std::string &why) {
  const size_t n = f.size();
  if (n < 64 || f[0] != 'M' || f[1] != 'Z') {
    why = "it isn't a Windows program (no MZ header)";
    return;
  }
  const uint32_t pe = rd32(&f[60]);
  if (pe > n || n - pe < 24 || memcmp(&f[pe], "PE\0\0", 4) != 0) {
    why = "it isn't a Windows program (no PE header)";
    return;
  }
  im.coff = pe + 4;
  const uint32_t nsect = rd16(&f[im.coff + 2]), optsize = rd16(&f[im.coff + 16]);
  im.opt = im.coff + 20;
  if (optsize < 2 || im.opt + optsize > n) {
    why = "its optional header is damaged";
    return;
  }
  const uint16_t magic = rd16(&f[im.opt]);
  size_t nd_at;
  if (magic == 0x10B) nd_at = 92;       // PE32
  else if (magic == 0x20B) nd_at = 108; // PE32+
  else {
    why = "its optional header is of an unknown kind";
    return;
  }
  if (optsize < nd_at + 4) {
    why = "its optional header is too short";
    return;
  }
  im.ndirs = rd32(&f[im.opt + nd_at]);
  im.dirs = im.opt + nd_at + 4;
  if (im.ndirs <= DIR_RESOURCE || (size_t)nd_at + 4 + (size_t)im.ndirs * 8 > optsize) {
    why = "its optional header has no room for resources";
    return;
  }
  im.sect_align = rd32(&f[im.opt + 32]);
  im.file_align = rd32(&f[im.opt + 36]);
  im.size_of_headers = rd32(&f[im.opt + 60]);
  // Powers of two, the file's at most 64 KiB as the format allows (and the section's at most
  // 16 MiB): a damaged value would otherwise pad the file to gigabytes.
  auto pow2 = [](uint32_t v) { return v && !(v & (v - 1)); };
  if (!pow2(im.file_align) || !pow2(im.sect_align) || im.file_align > 0x10000 || im.sect_align > 0x1000000) {
    why = "its alignment values are damaged";
    return;
  }
  const size_t table = im.opt + optsize;
  if (table + (size_t)nsect * SECTION_HEADER > n) {
    why = "its section table is damaged";
    return;
  }
  for (uint32_t i = 0; i < nsect; i++) {
    const unsigned char *h = &f[table + i * SECTION_HEADER];
    Section s{table + i * SECTION_HEADER, rd32(h + 8), rd32(h + 12), rd32(h + 16), rd32(h + 20)};
    if (s.rawsize && ((uint64_t)s.rawptr + s.rawsize > n)) {
      why = "a section lies past the file's end";
      return;
    }
    im.sections.push_back(s);
  }
}

// The file offset of an RVA range inside a section's raw data, or SIZE_MAX.
size_t rva_to_offset(const Image &im, uint32_t rva, uint32_t len) {
  for (const Section &s : im.sections) {
    if (rva >= s.va && (uint64_t)rva - s.va + len <= s.rawsize) return (size_t)s.rawptr + (rva - s.va);
  }
  return SIZE_MAX;
}

// ---- The resource tree ----

// One level's key: a number, or a name (which sorts before every number, as the format wants).
struct Key {
  bool named = false;
  uint16_t id = 0;
  std::u16string name;
  bool operator<(const Key &o) const {
    if (named != o.named) return named;
    return named ? name < o.name : id < o.id;
  }
};
struct Leaf {
  std::vector<unsigned char> data;
  uint32_t codepage = 0;
};
typedef std::map<Key, Leaf> LangMap;
typedef std::map<Key, LangMap> NameMap;
typedef std::map<Key, NameMap> TypeMap;

struct TreeReader {
  const std::vector<unsigned char> &f;
  const Image &im;
  size_t base;     // file offset of the resource directory
  uint32_t size;   // its size as the data directory gives it (bounds for offsets inside it)
  int tables = 0;  // directory tables read, against a loop of offsets

  bool in(uint64_t off, uint64_t len) const { return off + len <= size && base + off + len <= f.size(); }

  bool key(uint32_t raw, Key &k) const {
    if (!(raw & 0x80000000u)) {
      k.named = false;
      k.id = (uint16_t)raw;
      return true;
    }
    const uint32_t at = raw & 0x7FFFFFFFu;
    if (!in(at, 2)) return false;
    const uint16_t len = rd16(&f[base + at]);
    if (!in((uint64_t)at + 2, (uint64_t)len * 2)) return false;
    k.named = true;
    k.name.clear();
    for (uint16_t i = 0; i < len; i++) k.name.push_back((char16_t)rd16(&f[base + at + 2 + i * 2]));
    return true;
  }

  // Reads the table at off (depth 0 types, 1 names, 2 languages) into tree.
  bool table(uint32_t off, int depth, TypeMap &tree, const Key *path) {
    if (++tables > 65536 || !in(off, 16)) return false;
    const unsigned char *h = &f[base + off];
    const uint32_t count = (uint32_t)rd16(h + 12) + rd16(h + 14);
    if (!in((uint64_t)off + 16, (uint64_t)count * 8)) return false;
    for (uint32_t i = 0; i < count; i++) {
      const unsigned char *e = h + 16 + i * 8;
      Key k;
      if (!key(rd32(e), k)) return false;
      const uint32_t to = rd32(e + 4);
      Key keys[3] = {depth > 0 ? path[0] : k, depth > 1 ? path[1] : k, k};
      if (depth < 2) {
        // A subdirectory is expected; a leaf this high up is not a layout any tool makes.
        if (!(to & 0x80000000u) || !table(to & 0x7FFFFFFFu, depth + 1, tree, keys)) return false;
        continue;
      }
      if ((to & 0x80000000u) || !in(to, 16)) return false;
      const unsigned char *d = &f[base + to];
      const uint32_t rva = rd32(d), len = rd32(d + 4);
      const size_t at = rva_to_offset(im, rva, len);
      if (at == SIZE_MAX) return false;
      Leaf &leaf = tree[keys[0]][keys[1]][keys[2]];
      leaf.data.assign(f.begin() + (ptrdiff_t)at, f.begin() + (ptrdiff_t)(at + len));
      leaf.codepage = rd32(d + 8);
    }
    return true;
  }
};

// Encodes the tree as a resource section placed at RVA va.
std::vector<unsigned char> tree_encode(const TypeMap &tree, uint32_t va) {
  // Sizes first: the tables, then the names, then the data entries, then the data.
  uint32_t tables = 16 + 8 * (uint32_t)tree.size(), names = 0, leaves = 0;
  auto name_size = [](const Key &k) { return k.named ? 2 + 2 * (uint32_t)k.name.size() : 0; };
  for (const auto &t : tree) {
    names += name_size(t.first);
    tables += 16 + 8 * (uint32_t)t.second.size();
    for (const auto &nm : t.second) {
      names += name_size(nm.first);
      tables += 16 + 8 * (uint32_t)nm.second.size();
      for (const auto &l : nm.second) names += name_size(l.first), leaves++;
    }
  }
  const uint32_t names_at = tables, entries_at = align_up(names_at + names, 8);
  uint32_t data_at = entries_at + 16 * leaves;
  std::vector<unsigned char> out(data_at);
  uint32_t table_next = 0, name_next = names_at, entry_next = entries_at;

  auto put_key = [&](unsigned char *e, const Key &k) {
    if (!k.named) {
      wr32(e, k.id);
      return;
    }
    wr32(e, 0x80000000u | name_next);
    wr16(&out[name_next], (uint32_t)k.name.size());
    for (size_t i = 0; i < k.name.size(); i++) wr16(&out[name_next + 2 + i * 2], k.name[i]);
    name_next += name_size(k);
  };
  // A table header for a map of keys; answers its offset. The entries are filled by the caller.
  auto begin_table = [&](size_t named, size_t ids) {
    const uint32_t at = table_next;
    wr16(&out[at + 12], (uint32_t)named);
    wr16(&out[at + 14], (uint32_t)ids);
    table_next += 16 + 8 * (uint32_t)(named + ids);
    return at;
  };
  auto counts = [](const auto &m, size_t &named) {
    named = 0;
    for (const auto &x : m) named += x.first.named;
    return m.size() - named;
  };

  size_t nn;
  size_t ids = counts(tree, nn);
  const uint32_t root = begin_table(nn, ids);
  int ti = 0;
  for (const auto &t : tree) {
    unsigned char *te = &out[root + 16 + 8 * ti++];
    put_key(te, t.first);
    ids = counts(t.second, nn);
    const uint32_t nt = begin_table(nn, ids);
    wr32(te + 4, 0x80000000u | nt);
    int ni = 0;
    for (const auto &nm : t.second) {
      unsigned char *ne = &out[nt + 16 + 8 * ni++];
      put_key(ne, nm.first);
      ids = counts(nm.second, nn);
      const uint32_t lt = begin_table(nn, ids);
      wr32(&out[nt + 16 + 8 * (ni - 1) + 4], 0x80000000u | lt);
      int li = 0;
      for (const auto &l : nm.second) {
        // out may grow below, so every pointer into it is taken again after a resize.
        put_key(&out[lt + 16 + 8 * li], l.first);
        wr32(&out[lt + 16 + 8 * li + 4], entry_next);
        li++;
        data_at = align_up((uint32_t)out.size(), 8);
        out.resize(data_at + l.second.data.size());
        if (!l.second.data.empty()) memcpy(&out[data_at], l.second.data.data(), l.second.data.size());
        wr32(&out[entry_next], va + data_at);
        wr32(&out[entry_next + 4], (uint32_t)l.second.data.size());
        wr32(&out[entry_next + 8], l.second.codepage);
        entry_next += 16;
      }
    }
  }
  out.resize(align_up((uint32_t)out.size(), 8));
  return out;
}

} // namespace

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the checksum reads the file's words in place");

// The checksum is the 16-bit words' sum with every carry added back in (a ones'-complement sum).
// As 2^16 leaves 1 modulo 0xFFFF, so does 2^64: the words may be summed eight bytes at a time
// with the 64-bit carry added back, and folded to 16 bits at the end. The result is the same as
// folding after every word, 0 only when every word is 0 either way.
uint64_t ones_add(uint64_t s, uint64_t v) {
  s += v;
  return s + (s < v);
}

// Adds n bytes that start at an even file offset.
uint64_t ones_sum(uint64_t s, const unsigned char *p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t v;
    memcpy(&v, p + i, 8);
    s = ones_add(s, v);
  }
  for (; i < n; i += 2) s = ones_add(s, p[i] | (i + 1 < n ? p[i + 1] << 8 : 0));
  return s;
}

// Adds a block that starts at the even file offset pos, leaving out the 4-byte checksum field.
uint64_t checksum_add(uint64_t sum, const unsigned char *p, size_t n, size_t pos, size_t checksum_at) {
  if (checksum_at + 4 <= pos || checksum_at >= pos + n) return ones_sum(sum, p, n);
  const size_t cut = checksum_at - pos; // the field lies in this block (the headers' first block)
  sum = ones_sum(sum, p, cut);
  return cut + 4 < n ? ones_sum(sum, p + cut + 4, n - cut - 4) : sum;
}

uint32_t checksum_end(uint64_t sum, uint64_t size) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint32_t)(sum + size);
}

} // namespace

uint32_t plat_pe_checksum(const unsigned char *file, size_t size, size_t checksum_at) {
  return checksum_end(checksum_add(0, file, size, 0, checksum_at), size);
}

int plat_pe_fix_checksum(const char *exe) {
  FILE *f = exe ? fopen(exe, "r+b") : nullptr;
  if (!f) return 0;
  std::vector<unsigned char> block(1 << 20);
  size_t got = fread(block.data(), 1, block.size(), f);
  block.resize(got);
  Image im;
  std::string why;
  image_read(block, im, why); // the headers lie within the first block of any real program
  int ok = why.empty();
  uint64_t sum = 0, pos = 0;
  const size_t at = im.opt + 64;
  block.resize(1 << 20);
  if (ok) ok = fseek(f, 0, SEEK_SET) == 0;
  while (ok && (got = fread(block.data(), 1, block.size(), f)) > 0) {
    sum = checksum_add(sum, block.data(), got, pos, at);
    pos += got;
  }
  if (ok && ferror(f)) ok = 0;
  unsigned char field[4];
  wr32(field, checksum_end(sum, pos));
  if (ok) ok = fseek(f, (long)at, SEEK_SET) == 0 && fwrite(field, 1, 4, f) == 4;
  if (fclose(f) != 0) ok = 0;
  return ok;
}

int plat_pe_set_resources(std::vector<unsigned char> &file, const ExeResource *resources, int count,
                          std::string *why) {
  std::string err;
  Image im;
  image_read(file, im, err);
  if (err.empty() && count < 0) err = "the resource list is damaged";
  auto fail = [&](const std::string &text) {
    if (why) *why = text;
    return 0;
  };
  if (!err.empty()) return fail(err);
  if (im.sections.empty()) return fail("it has no sections");

  // The last section: the highest in memory, and its data last in the file.
  size_t last = 0;
  uint32_t raw_end = 0;
  for (size_t i = 0; i < im.sections.size(); i++) {
    if (im.sections[i].va >= im.sections[last].va) last = i;
    if (im.sections[i].rawsize) raw_end = std::max(raw_end, im.sections[i].rawptr + im.sections[i].rawsize);
  }

  // The present resources.
  TypeMap tree;
  const unsigned char *rdir = &file[im.dirs + DIR_RESOURCE * 8];
  const uint32_t rva = rd32(rdir), rsize = rd32(rdir + 4);
  int rewrite = 0;
  if (rva && rsize) {
    const size_t at = rva_to_offset(im, rva, 16);
    if (at == SIZE_MAX) return fail("its resources are damaged");
    TreeReader reader{file, im, at, rsize};
    if (!reader.table(0, 0, tree, nullptr)) return fail("its resources are damaged");
    const Section &s = im.sections[last];
    rewrite = rva == s.va && s.rawptr + s.rawsize == raw_end;
  }
  for (int i = 0; i < count; i++) {
    const ExeResource &r = resources[i];
    if (r.size && !r.data) return fail("the resource list is damaged");
    Key t, n, l;
    t.id = (uint16_t)r.type, n.id = (uint16_t)r.id, l.id = (uint16_t)r.language;
    Leaf &leaf = tree[t][n][l];
    const unsigned char *p = static_cast<const unsigned char *>(r.data);
    leaf.data.assign(p, p + r.size);
    leaf.codepage = 0;
  }

  // The certificate table (its offset is a file offset) ends where the kept bytes end.
  const unsigned char *cdir = im.ndirs > DIR_SECURITY ? &file[im.dirs + DIR_SECURITY * 8] : nullptr;
  size_t kept_end = file.size();
  if (cdir && rd32(cdir) && rd32(cdir + 4) && rd32(cdir) >= raw_end && rd32(cdir) <= file.size())
    kept_end = rd32(cdir);
  // Everything the headers' updates touch lies before kept_from, the end of what is kept as it
  // is; the overlay (kept too) runs from there to the certificate or the file's end.
  size_t kept_from = raw_end;
  const size_t headers_end = std::max(im.dirs + (size_t)im.ndirs * 8, im.sections.back().header + SECTION_HEADER);

  std::vector<unsigned char> out;
  Section sect{};
  uint32_t old_raw = 0;
  if (rewrite) {
    sect = im.sections[last];
    old_raw = sect.rawsize;
    if (sect.rawptr < headers_end) return fail("its headers overlap its sections");
    // The section is rewritten from its start on: no other section's data may lie there.
    for (size_t i = 0; i < im.sections.size(); i++)
      if (i != last && im.sections[i].rawsize && im.sections[i].rawptr + im.sections[i].rawsize > sect.rawptr)
        return fail("its sections overlap");
    out.assign(file.begin(), file.begin() + sect.rawptr);
  } else {
    // A new section after the last one: its header goes after the present ones, into bytes that
    // are zero and lie before every section's data and within the headers' size.
    const size_t at = im.sections.back().header + SECTION_HEADER;
    uint32_t first_raw = im.size_of_headers;
    for (const Section &s : im.sections)
      if (s.rawsize && s.rawptr) first_raw = std::min(first_raw, s.rawptr);
    bool room = at + SECTION_HEADER <= first_raw && at + SECTION_HEADER <= file.size();
    for (size_t i = at; room && i < at + SECTION_HEADER; i++) room = file[i] == 0;
    if (!room) return fail("it has no room for another section header");
    const Section &s = im.sections[last];
    sect.header = at;
    // After the last section in memory, and never over the headers (RVA 0 upwards).
    const uint64_t end = std::max<uint64_t>((uint64_t)s.va + std::max(s.vsize, s.rawsize), std::max(im.size_of_headers, 1u));
    const uint64_t va = (end + im.sect_align - 1) / im.sect_align * im.sect_align;
    if (va >= 0xFFFF0000u) return fail("its sections fill its address space");
    sect.va = (uint32_t)va;
    kept_from = std::max(kept_from, at + SECTION_HEADER);
    sect.rawptr = align_up((uint32_t)kept_from, im.file_align);
    out.assign(file.begin(), file.begin() + (ptrdiff_t)kept_from);
    out.resize(sect.rawptr, 0);
    memcpy(&out[at], ".rsrc\0\0\0", 8);
    wr32(&out[at + 36], 0x40000040u); // initialised data, readable
    wr16(&out[im.coff + 2], (uint32_t)im.sections.size() + 1);
  }
  const size_t overlay_size = kept_end > kept_from ? kept_end - kept_from : 0;
  std::vector<unsigned char> section = tree_encode(tree, sect.va);
  if ((uint64_t)sect.rawptr + section.size() + overlay_size > 0xFFFFFFF0u)
    return fail("it would grow past 4 GiB");
  if ((uint64_t)sect.va + section.size() + im.sect_align >= 0xFFFFFFFFu) return fail("its sections fill its address space");
  sect.vsize = (uint32_t)section.size();
  sect.rawsize = align_up(sect.vsize, im.file_align);
  out.reserve((size_t)sect.rawptr + sect.rawsize + overlay_size);
  out.insert(out.end(), section.begin(), section.end());
  out.resize(sect.rawptr + sect.rawsize, 0);
  out.insert(out.end(), file.begin() + (ptrdiff_t)kept_from, file.begin() + (ptrdiff_t)(kept_from + overlay_size));

  // The headers that follow the section.
  unsigned char *h = &out[sect.header];
  wr32(h + 8, sect.vsize);
  wr32(h + 12, sect.va);
  wr32(h + 16, sect.rawsize);
  wr32(h + 20, sect.rawptr);
  uint64_t image_end = (uint64_t)sect.va + sect.vsize;
  for (const Section &s : im.sections) image_end = std::max(image_end, (uint64_t)s.va + std::max(s.vsize, s.rawsize));
  image_end = (image_end + im.sect_align - 1) / im.sect_align * im.sect_align;
  wr32(&out[im.opt + 56], (uint32_t)std::min<uint64_t>(image_end, 0xFFFFFFFFu));
  wr32(&out[im.opt + 8], rd32(&out[im.opt + 8]) - old_raw + sect.rawsize);
  wr32(&out[im.dirs + DIR_RESOURCE * 8], sect.va);
  wr32(&out[im.dirs + DIR_RESOURCE * 8 + 4], sect.vsize);
  if (im.ndirs > DIR_SECURITY) {
    wr32(&out[im.dirs + DIR_SECURITY * 8], 0);
    wr32(&out[im.dirs + DIR_SECURITY * 8 + 4], 0);
  }
  wr32(&out[im.opt + 64], 0);
  wr32(&out[im.opt + 64], plat_pe_checksum(out.data(), out.size(), im.opt + 64));
  file.swap(out);
  return 1;
}

namespace {

// Replaces the file at path with bytes through a temporary file beside it and a rename, keeping
// its permission bits. Not synced to the disk: the executables changed here are exports being
// built, not the author's work, and the rename alone keeps a reader from seeing half a file.
int replace_file(const char *path, const std::vector<unsigned char> &bytes) {
  struct stat st;
  if (stat(path, &st) != 0) return 0;
  std::string tmp = std::string(path) + ".XXXXXX";
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return 0;
  int ok = fchmod(fd, st.st_mode & 07777) == 0;
  size_t done = 0;
  while (ok && done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = 0;
    else done += (size_t)n;
  }
  if (close(fd) != 0) ok = 0;
  if (ok && rename(tmp.c_str(), path) != 0) ok = 0;
  if (!ok) unlink(tmp.c_str());
  return ok;
}

} // namespace

int plat_set_resources(const char *exe, const ExeResource *resources, int count, char *message, int size) {
  auto say = [&](const std::string &text) {
    if (message && size > 0) snprintf(message, (size_t)size, "%s", text.c_str());
    return 0;
  };
  const std::string name = exe ? exe : "";
  FILE *f = exe ? fopen(exe, "rb") : nullptr;
  if (!f) return say("Couldn't open " + name);
  // One read of the whole file when its size is known; a file that grows meanwhile is read on.
  std::vector<unsigned char> bytes;
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && st.st_size > 0) bytes.resize((size_t)st.st_size);
  size_t have = fread(bytes.data(), 1, bytes.size(), f);
  bytes.resize(have);
  unsigned char block[65536];
  size_t got;
  while ((got = fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + got);
  const bool read_ok = !ferror(f);
  fclose(f);
  if (!read_ok) return say("Couldn't read " + name);
  std::string why;
  if (!plat_pe_set_resources(bytes, resources, count, &why)) return say("Couldn't change " + name + ": " + why);
  if (!replace_file(exe, bytes)) return say("Couldn't write " + name + " (is the disk full?)");
  return 1;
}
