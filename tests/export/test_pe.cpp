// test_pe.cpp - Resources written into the stub Windows players (PE32+ and PE32): added in a new
// section, replaced in place once that section is the last, the player's own manifest kept, the
// checksum right; files that are no PE or have no room are left as they were.
#include "pe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

Bytes load(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void save(const std::string &path, const Bytes &b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), (std::streamsize)b.size());
}

uint32_t u16(const Bytes &b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t u32(const Bytes &b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

// The headers a test looks at, and the resource leaves by (type, id, language), read the way
// the format lays them out (numbered entries only: the players have no named ones).
struct PeView {
  size_t opt = 0, dirs = 0, table = 0;
  uint32_t nsect = 0;
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, Bytes> leaves;

  explicit PeView(const Bytes &f) {
    const size_t pe = u32(f, 60);
    nsect = u16(f, pe + 6);
    opt = pe + 24;
    dirs = opt + (u16(f, opt) == 0x20B ? 112 : 96);
    table = opt + u16(f, pe + 20);
    const uint32_t rva = u32(f, dirs + 16);
    if (!rva) return;
    const size_t base = offset(f, rva);
    for (const auto &[type, t_off] : entries(f, base, 0))
      for (const auto &[id, n_off] : entries(f, base, t_off & 0x7FFFFFFF))
        for (const auto &[lang, d_off] : entries(f, base, n_off & 0x7FFFFFFF)) {
          const size_t d = base + d_off;
          const size_t at = offset(f, u32(f, d));
          leaves[{type, id, lang}] = Bytes(f.begin() + (long)at, f.begin() + (long)(at + u32(f, d + 4)));
        }
  }
  size_t offset(const Bytes &f, uint32_t rva) const {
    for (uint32_t i = 0; i < nsect; i++) {
      const size_t h = table + 40 * i;
      if (rva >= u32(f, h + 12) && rva < u32(f, h + 12) + u32(f, h + 16)) return u32(f, h + 20) + rva - u32(f, h + 12);
    }
    return 0;
  }
  static std::vector<std::pair<uint32_t, uint32_t>> entries(const Bytes &f, size_t base, size_t off) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    const uint32_t n = u16(f, base + off + 12) + u16(f, base + off + 14);
    for (uint32_t i = 0; i < n; i++) out.push_back({u32(f, base + off + 16 + 8 * i), u32(f, base + off + 20 + 8 * i)});
    return out;
  }
  std::string section_name(const Bytes &f, uint32_t i) const {
    return std::string(reinterpret_cast<const char *>(&f[table + 40 * i]), strnlen(reinterpret_cast<const char *>(&f[table + 40 * i]), 8));
  }
};

uint32_t stored_checksum(const Bytes &f) { return u32(f, PeView(f).opt + 64); }
uint32_t computed_checksum(const Bytes &f) { return plat_pe_checksum(f.data(), f.size(), PeView(f).opt + 64); }

const char *const kPlayers[] = {VEK_WINPLAYER64, VEK_WINPLAYER32};

TEST(PeWriter, TheLinkersChecksumIsOurs) {
  // The stub players' checksums were written by mingw-w64's linker: an outside computation.
  for (const char *p : kPlayers) {
    Bytes f = load(p);
    ASSERT_GT(f.size(), 1000u) << p;
    EXPECT_NE(stored_checksum(f), 0u);
    EXPECT_EQ(computed_checksum(f), stored_checksum(f)) << p;
  }
}

TEST(PeWriter, AddsASectionThenRewritesItInPlace) {
  const std::string icon(3000, 'i'), group(90, 'g'), version(700, 'v'), shorter(100, 'w');
  for (const char *p : kPlayers) {
    SCOPED_TRACE(p);
    Bytes f = load(p);
    const PeView before(f);
    ASSERT_FALSE(before.leaves.empty()); // the manifest
    const ExeResource first[] = {{3, 1, 1033, icon.data(), (uint32_t)icon.size()},
                                 {14, 1, 1033, group.data(), (uint32_t)group.size()},
                                 {16, 1, 1033, version.data(), (uint32_t)version.size()}};
    std::string why;
    ASSERT_EQ(plat_pe_set_resources(f, first, 3, &why), 1) << why;
    PeView after(f);
    // The old resource section lies before .reloc: a section is added after the last one.
    EXPECT_EQ(after.nsect, before.nsect + 1);
    EXPECT_EQ(after.section_name(f, after.nsect - 1), ".rsrc");
    for (const auto &[key, bytes] : before.leaves) EXPECT_EQ(after.leaves[key], bytes);
    EXPECT_EQ(after.leaves[std::make_tuple(3u, 1u, 1033u)], Bytes(icon.begin(), icon.end()));
    EXPECT_EQ(after.leaves[std::make_tuple(16u, 1u, 1033u)], Bytes(version.begin(), version.end()));
    EXPECT_EQ(after.leaves.size(), before.leaves.size() + 3);
    EXPECT_EQ(computed_checksum(f), stored_checksum(f));
    // The image size covers the new section, rounded to the section alignment.
    const size_t last = after.table + 40 * (after.nsect - 1);
    const uint32_t align = u32(f, after.opt + 32);
    EXPECT_EQ(u32(f, after.opt + 56), (u32(f, last + 12) + u32(f, last + 8) + align - 1) / align * align);

    // Now the resource section is the last one: a replacement rewrites it, adding no section.
    const ExeResource again[] = {{16, 1, 1033, shorter.data(), (uint32_t)shorter.size()}};
    const size_t grown = f.size();
    ASSERT_EQ(plat_pe_set_resources(f, again, 1, &why), 1) << why;
    PeView third(f);
    EXPECT_EQ(third.nsect, after.nsect);
    EXPECT_LT(f.size(), grown);
    EXPECT_EQ(third.leaves[std::make_tuple(16u, 1u, 1033u)], Bytes(shorter.begin(), shorter.end()));
    EXPECT_EQ(third.leaves[std::make_tuple(3u, 1u, 1033u)], Bytes(icon.begin(), icon.end()));
    EXPECT_EQ(third.leaves.size(), after.leaves.size());
    EXPECT_EQ(computed_checksum(f), stored_checksum(f));
  }
}

TEST(PeWriter, ACertificateIsDroppedAndAnOverlayKept) {
  Bytes f = load(VEK_WINPLAYER64);
  const size_t dirs = PeView(f).dirs;
  // An overlay, then a certificate table at the end that the security directory names.
  const std::string overlay = "OVERLAY-BYTES";
  f.insert(f.end(), overlay.begin(), overlay.end());
  while (f.size() % 8) f.push_back(0);
  const uint32_t cert_at = (uint32_t)f.size();
  f.insert(f.end(), 64, 0xCE);
  for (int i = 0; i < 4; i++) f[dirs + 32 + i] = (unsigned char)(cert_at >> (8 * i)), f[dirs + 36 + i] = i == 0 ? 64 : 0;
  const std::string v = "version";
  const ExeResource r[] = {{16, 1, 1033, v.data(), (uint32_t)v.size()}};
  std::string why;
  ASSERT_EQ(plat_pe_set_resources(f, r, 1, &why), 1) << why;
  EXPECT_EQ(u32(f, dirs + 32), 0u);
  EXPECT_EQ(u32(f, dirs + 36), 0u);
  EXPECT_NE(f.back(), 0xCE);
  const std::string tail(f.end() - 24, f.end());
  EXPECT_NE(tail.find(overlay), std::string::npos);
  EXPECT_EQ(computed_checksum(f), stored_checksum(f));
}

TEST(PeWriter, RefusalsLeaveTheBytesAsTheyWere) {
  const std::string v = "version";
  const ExeResource r[] = {{16, 1, 1033, v.data(), (uint32_t)v.size()}};
  Bytes no_room = load(VEK_WINPLAYER64);
  {
    // Something that is not zero right after the section table: no room for one more header.
    PeView view(no_room);
    no_room[view.table + 40 * view.nsect + 5] = 1;
  }
  Bytes mz_only(200, 0);
  mz_only[0] = 'M', mz_only[1] = 'Z', mz_only[60] = 100;
  struct Case {
    const char *what;
    Bytes bytes;
    const char *why;
  } cases[] = {
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "no MZ header"},
      {"MZ only", mz_only, "no PE header"},
      {"no room", no_room, "no room for another section header"},
  };
  for (Case &c : cases) {
    Bytes f = c.bytes;
    std::string why;
    EXPECT_EQ(plat_pe_set_resources(f, r, 1, &why), 0) << c.what;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
    EXPECT_EQ(f, c.bytes) << c.what;
  }
}

TEST(PeWriter, OnAFileTheModeStaysAndFailuresNameIt) {
  char dir[] = "/tmp/vekpeXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string exe = std::string(dir) + "/p.exe", text = std::string(dir) + "/t.exe";
  save(exe, load(VEK_WINPLAYER32));
  chmod(exe.c_str(), 0755);
  save(text, Bytes{'n', 'o'});
  const std::string v = "version";
  const ExeResource r[] = {{16, 1, 1033, v.data(), (uint32_t)v.size()}};
  char msg[300] = "";
  EXPECT_EQ(plat_set_resources(exe.c_str(), r, 1, msg, sizeof msg), 1) << msg;
  struct stat st;
  ASSERT_EQ(stat(exe.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(PeView(load(exe)).leaves.count(std::make_tuple(16u, 1u, 1033u)), 1u);
  EXPECT_EQ(plat_set_resources(text.c_str(), r, 1, msg, sizeof msg), 0);
  EXPECT_EQ(std::string(msg), "Couldn't change " + text + ": it isn't a Windows program (no MZ header)");
  EXPECT_EQ(load(text), (Bytes{'n', 'o'}));
  unlink(exe.c_str());
  unlink(text.c_str());
  rmdir(dir);
}

} // namespace
