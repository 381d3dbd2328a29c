// Game pack file system: names, the scrambler, the pack layout, reading through a pack, damaged packs and the writer's refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "vfs.h"

namespace fs = std::filesystem;

namespace {

// ---- An encoder written from the documented layout, independent of the engine's writer ----

// SplitMix64's output mixing; checked below against the generator's published first output.
uint64_t splitmix_mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}
constexpr uint64_t kGamma = 0x9e3779b97f4a7c15ULL;
// The engine's scrambler constant. Packs already written depend on it, so this test pins it.
constexpr uint64_t kSeed = 0x6a09e667f3bcc908ULL;

unsigned char key_byte(uint64_t p) { return (unsigned char)(splitmix_mix(kSeed + (p / 8) * kGamma) >> (8 * (p % 8))); }

void xor_stream(std::string &s, uint64_t pos) {
  for (size_t i = 0; i < s.size(); i++) s[i] = (char)(s[i] ^ key_byte(pos + i));
}

void put16(std::string &s, uint32_t v) {
  s += (char)(v & 0xff);
  s += (char)((v >> 8) & 0xff);
}
void put32(std::string &s, uint32_t v) {
  put16(s, v & 0xffff);
  put16(s, v >> 16);
}
void put64(std::string &s, uint64_t v) {
  put32(s, (uint32_t)v);
  put32(s, (uint32_t)(v >> 32));
}
uint32_t get32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; i--) v = v << 8 | (unsigned char)s[at + i];
  return v;
}

struct E {
  std::string name;
  uint32_t offset, size;
};

// A pack described plainly: fields left at -1 are derived the way a correct writer derives them.
struct Plain {
  std::string host = "HOST-PROGRAM-BYTES";
  std::string data;
  std::vector<E> entries;
  int64_t count = -1;
  std::string index_tail; // bytes after the last entry
  std::string raw_index;  // when set, replaces the whole index
  int64_t index_offset = -1, index_len = -1, base = -1;
  uint32_t version = 1;
  std::string magic = "VEKPACK1";
  size_t cut = 0; // bytes dropped from the end of the file

  std::string index() const {
    if (!raw_index.empty()) return raw_index;
    std::string ix;
    put32(ix, count >= 0 ? (uint32_t)count : (uint32_t)entries.size());
    for (const E &e : entries) {
      put16(ix, (uint32_t)e.name.size());
      ix += e.name;
      put32(ix, e.offset);
      put32(ix, e.size);
    }
    return ix + index_tail;
  }
  std::string encode() const {
    std::string ix = index();
    std::string body = data + ix;
    xor_stream(body, 0);
    std::string t;
    put32(t, index_offset >= 0 ? (uint32_t)index_offset : (uint32_t)data.size());
    put32(t, index_len >= 0 ? (uint32_t)index_len : (uint32_t)ix.size());
    put64(t, base >= 0 ? (uint64_t)base : host.size());
    put32(t, version);
    std::string out = host + body + t + magic;
    out.resize(out.size() - cut);
    return out;
  }
};

// The sample pack: "x/a" holds "hello", "x/b" holds "world!", "x/e" is empty; data is 11 bytes,
// the index 4 + 3 * (3 + 10) = 43 bytes.
Plain sample() {
  Plain p;
  p.data = "helloworld!";
  p.entries = {{"x/a", 0, 5}, {"x/b", 5, 6}, {"x/e", 11, 0}};
  return p;
}

int mount_string(const std::string &s) { return vfs_mount_bytes((const unsigned char *)s.data(), s.size()); }

std::string slurp(const fs::path &p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void spit(const fs::path &p, const std::string &s) {
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}

std::string load_string(const char *path, bool *found = nullptr) {
  size_t n = 12345;
  char *b = vfs_load(path, &n);
  if (found != nullptr) *found = b != nullptr;
  if (b == nullptr) return "";
  EXPECT_EQ(b[n], 0) << "no terminating zero for " << path;
  std::string s(b, n);
  std::free(b);
  return s;
}

std::vector<std::string> names_of(char **names, int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; i++) v.push_back(names[i]);
  vfs_free_names(names, n);
  return v;
}

std::vector<std::string> all_names() {
  char **names = nullptr;
  int n = vfs_names(&names);
  EXPECT_NE(names, nullptr);
  return names_of(names, n);
}

// Runs the test in a fresh temporary folder as the working directory; nothing stays mounted.
class Vfs : public testing::Test {
 protected:
  fs::path dir, old_cwd;
  void SetUp() override {
    vfs_unmount();
    std::string tmpl = (fs::temp_directory_path() / "vek_vfs_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    old_cwd = fs::current_path();
    fs::current_path(dir);
  }
  void TearDown() override {
    vfs_unmount();
    vfs_test_set_pack_limit(0);
    fs::current_path(old_cwd);
    fs::remove_all(dir);
  }
  // Appends a pack of (source, name) pairs to the file; "" on success, else the writer's message.
  std::string pack(const fs::path &file, const std::vector<std::pair<std::string, std::string>> &files) {
    FILE *f = std::fopen(file.c_str(), fs::exists(file) ? "r+b" : "w+b");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return "no file";
    std::vector<const char *> src, nm;
    for (auto &p : files) {
      src.push_back(p.first.c_str());
      nm.push_back(p.second.c_str());
    }
    char err[300] = "untouched";
    int ok = vfs_append_pack(f, src.data(), nm.data(), (int)files.size(), err, sizeof err);
    std::fclose(f);
    return ok ? "" : std::string(err);
  }
};

// ---- Names ----

TEST(VfsNorm, NormalisesSeparatorsAndDotStepsOnly) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {".\\scripts\\\\Main.vek", "scripts/Main.vek"}, // leading ".\" dropped, "\\" collapses
      {"a/./b", "a/b"},
      {"/x", "/x"}, // a leading separator stays
      {"\\\\server\\x", "/server/x"},
      {"A.vek", "A.vek"}, // case is kept
      {"././a", "a"},
      {"a//b\\/c", "a/b/c"},
      {"/./x", "/x"},
      {"a/./././b", "a/b"},
      {"a/../b", "a/../b"}, // ".." is not resolved
      {"a/.", "a/."},       // a dot not followed by a separator stays
      {"a/.b/..c", "a/.b/..c"},
      {"", ""},
  };
  char out[VFS_NAME_MAX];
  for (const Case &c : cases) EXPECT_STREQ(vfs_norm(c.in, out), c.out) << c.in;
  std::string long_name(1500, 'n');
  EXPECT_EQ(std::string(vfs_norm(long_name.c_str(), out)), std::string(VFS_NAME_MAX - 1, 'n'));
}

// ---- Scrambler ----

TEST(VfsScramble, KeystreamIsSplitMixOfTheFixedConstant) {
  // SplitMix64 started at 0 gives 0xe220a8397b1dcdaf first: the mix of 0 + gamma.
  ASSERT_EQ(splitmix_mix(kGamma), 0xe220a8397b1dcdafULL);
  // Zero bytes scrambled show the keystream itself; byte k of block n is byte k (least
  // significant first) of mix(S + n * gamma).
  std::vector<unsigned char> z(40, 0);
  vfs_scramble(z.data(), z.size(), 0);
  for (size_t i = 0; i < z.size(); i++) ASSERT_EQ(z[i], key_byte(i)) << "byte " << i;
  // Positions, not buffer offsets, pick the key: an unaligned start and a far position.
  std::vector<unsigned char> y(13, 0);
  vfs_scramble(y.data(), y.size(), 5);
  for (size_t i = 0; i < y.size(); i++) EXPECT_EQ(y[i], key_byte(5 + i));
  unsigned char far = 0;
  vfs_scramble(&far, 1, 0x123456789ULL);
  EXPECT_EQ(far, key_byte(0x123456789ULL));
}

TEST(VfsScramble, PiecesMatchTheWholeAndTwiceRestores) {
  std::string text = "local x = 1\nprint(x)\n-- some game script text, longer than a block";
  std::string whole = text, pieces = text;
  vfs_scramble((unsigned char *)whole.data(), whole.size(), 100);
  vfs_scramble((unsigned char *)pieces.data(), 3, 100);
  vfs_scramble((unsigned char *)pieces.data() + 3, 10, 103);
  vfs_scramble((unsigned char *)pieces.data() + 13, pieces.size() - 13, 113);
  EXPECT_EQ(whole, pieces);
  EXPECT_NE(whole, text);
  vfs_scramble((unsigned char *)whole.data(), whole.size(), 100);
  EXPECT_EQ(whole, text);
}

// ---- Layout ----

TEST_F(Vfs, WriterProducesTheDocumentedBytes) {
  spit("src/a", "hello");
  spit("src/b", "world!");
  spit("src/e", "");
  spit("host.exe", "HOST-PROGRAM-BYTES");
  ASSERT_EQ(pack("host.exe", {{"src/a", "x/a"}, {"src/b", ".\\x\\b"}, {"src/e", "x//e"}}), "");
  // Same files, names normalised, offsets in the order given: the independent encoder's bytes.
  EXPECT_EQ(slurp("host.exe"), sample().encode());
}

TEST_F(Vfs, EmptyPackHasAFourByteIndex) {
  spit("host.exe", "0123456789");
  ASSERT_EQ(pack("host.exe", {}), "");
  std::string s = slurp("host.exe");
  // 10 host bytes + a 4-byte index + the 28-byte trailer.
  ASSERT_EQ(s.size(), 42u);
  EXPECT_EQ(get32(s, 14), 0u); // index offset
  EXPECT_EQ(get32(s, 18), 4u); // index length
  EXPECT_EQ(get32(s, 22), 10u); // base, low half
  EXPECT_EQ(get32(s, 26), 0u);  // base, high half
  EXPECT_EQ(get32(s, 30), 1u);
  EXPECT_EQ(s.substr(34), "VEKPACK1");
  ASSERT_EQ(vfs_mount_file("host.exe"), 1);
  char **names = nullptr;
  EXPECT_EQ(vfs_names(&names), 0);
  EXPECT_NE(names, nullptr); // an allocated empty array
  vfs_free_names(names, 0);
}

TEST_F(Vfs, PackOnAnEmptyFileStartsAtZeroAndHidesItsText) {
  spit("src/s.vek", "print('a secret greeting')");
  ASSERT_EQ(pack("game.pack", {{"src/s.vek", "game/s.vek"}}), "");
  std::string s = slurp("game.pack");
  EXPECT_EQ(s.find("secret"), std::string::npos);
  EXPECT_EQ(s.find("game/s.vek"), std::string::npos);
  ASSERT_EQ(vfs_mount_file("game.pack"), 1);
  EXPECT_EQ(load_string("game/s.vek"), "print('a secret greeting')");
}

// ---- Reading through a pack ----

// The files of a small game; the same relative paths are read from the folder and from the pack.
const std::vector<std::pair<std::string, std::string>> kGame = {
    {"game/World.json", "{\"World\": []}\n"},
    {"game/ServerScripts/a.vek", "print('a')\n"},
    {"game/ServerScripts/B.vek", "print('B')\n"},
    {"game/ServerScripts/c.txt", "not a script"},
    {"game/ServerScripts/sub/b.vek", "print('sub')\n"},
    {"game/ServerScriptsX/d.vek", "print('d')\n"},
    {"game/empty.txt", ""},
    {"game/bin.dat", std::string("\0\1\2\xff\xfe zero inside", 16)},
    {"runtime/prelude.vek", "-- prelude\n"},
};

struct Answer {
  bool found;
  std::string bytes;
  int exists;
  bool operator==(const Answer &o) const { return found == o.found && bytes == o.bytes && exists == o.exists; }
};

std::vector<Answer> ask_all(const std::vector<std::string> &paths) {
  std::vector<Answer> v;
  for (const std::string &p : paths) {
    Answer a;
    a.bytes = load_string(p.c_str(), &a.found);
    a.exists = vfs_exists(p.c_str());
    v.push_back(a);
  }
  return v;
}

TEST_F(Vfs, GameReadsTheSameFromItsPackAsFromItsFolder) {
  std::vector<std::pair<std::string, std::string>> files;
  for (auto &[name, text] : kGame) {
    spit(dir / "folder" / name, text);
    files.push_back({(dir / "folder" / name).string(), name});
  }
  ASSERT_EQ(pack(dir / "player.exe", files), "");
  std::vector<std::string> paths;
  for (auto &[name, text] : kGame) paths.push_back(name);
  // Other spellings of the same files, a folder, and files that exist nowhere.
  for (const char *p : {"./game/World.json", ".\\game\\ServerScripts\\a.vek", "game//empty.txt",
                        "game/./bin.dat", "game/ServerScripts", "game", "game/missing.vek", "GAME/World.json"}) {
    paths.push_back(p);
  }

  fs::current_path(dir / "folder");
  std::vector<Answer> from_folder = ask_all(paths);
  fs::create_directories(dir / "elsewhere");
  fs::current_path(dir / "elsewhere");
  ASSERT_EQ(vfs_mount_file((dir / "player.exe").c_str()), 1);
  EXPECT_EQ(vfs_mounted(), 1);
  std::vector<Answer> from_pack = ask_all(paths);
  ASSERT_EQ(from_pack.size(), from_folder.size());
  for (size_t i = 0; i < paths.size(); i++) {
    EXPECT_TRUE(from_pack[i] == from_folder[i]) << paths[i];
  }
  // Every file of the game was found, with its bytes; the last path exists nowhere.
  for (size_t i = 0; i < kGame.size(); i++) {
    EXPECT_TRUE(from_pack[i].found && from_pack[i].bytes == kGame[i].second) << kGame[i].first;
  }
  EXPECT_FALSE(from_pack[paths.size() - 1].found);

  // Names come sorted byte-wise: upper case before lower case.
  std::vector<std::string> expect;
  for (auto &[name, text] : kGame) expect.push_back(name);
  std::sort(expect.begin(), expect.end());
  EXPECT_EQ(all_names(), expect);

  // Peeking gives the same bytes without copying; an empty file has a pointer and size 0.
  size_t n = 99;
  const unsigned char *p = vfs_peek("game/bin.dat", &n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string((const char *)p, n), kGame[7].second);
  EXPECT_NE(vfs_peek("game/empty.txt", &n), nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(vfs_peek("game/missing.vek", &n), nullptr);
}

TEST_F(Vfs, OverlongPathsDoNotMatchTheirCutForm) {
  std::string name = "game/" + std::string(VFS_NAME_MAX - 1 - 5, 'n'); // the longest name, 1199 bytes
  spit("src", "long");
  ASSERT_EQ(pack("p.exe", {{"src", name}}), "");
  ASSERT_EQ(vfs_mount_file("p.exe"), 1);
  EXPECT_EQ(load_string(name.c_str()), "long");
  EXPECT_EQ(vfs_peek((name + "x").c_str(), nullptr), nullptr);
  EXPECT_EQ(vfs_exists((name + "/more").c_str()), 0);
}

TEST_F(Vfs, DiskFillsInForNamesThePackLacksAndPeekNeverReadsDisk) {
  spit("src/w.json", "packed world");
  ASSERT_EQ(pack("p.exe", {{"src/w.json", "game/World.json"}}), "");
  spit("game/World.json", "disk world");
  spit("game/extra.txt", "only on disk");
  ASSERT_EQ(vfs_mount_file("p.exe"), 1);
  EXPECT_EQ(load_string("game/World.json"), "packed world");
  EXPECT_EQ(load_string("game/extra.txt"), "only on disk");
  EXPECT_EQ(vfs_exists("game/extra.txt"), 1);
  EXPECT_EQ(vfs_peek("game/extra.txt", nullptr), nullptr);
}

TEST_F(Vfs, DiskOnlyLoadIgnoresThePack) {
  spit("src/prelude.vek", "-- packed prelude");
  ASSERT_EQ(pack("p.exe", {{"src/prelude.vek", "runtime/prelude.vek"}, {"src/prelude.vek", "runtime/other.vek"}}), "");
  spit("runtime/prelude.vek", "-- local prelude");
  ASSERT_EQ(vfs_mount_file("p.exe"), 1);
  size_t n = 0;
  char *b = vfs_load_disk("runtime/prelude.vek", &n);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::string(b, n), "-- local prelude");
  std::free(b);
  EXPECT_EQ(vfs_load_disk("runtime/other.vek", &n), nullptr); // only the pack has it
  EXPECT_EQ(load_string("runtime/prelude.vek"), "-- packed prelude");
}

TEST_F(Vfs, ListsOnlyTheFolderItselfWithTheSuffix) {
  char **out = reinterpret_cast<char **>(1);
  EXPECT_EQ(vfs_list("game/ServerScripts", ".vek", &out), 0); // nothing mounted
  EXPECT_EQ(out, nullptr);
  std::vector<std::pair<std::string, std::string>> files;
  for (auto &[name, text] : kGame) {
    spit(name, text);
    files.push_back({name, name});
  }
  ASSERT_EQ(pack("p.exe", files), "");
  ASSERT_EQ(vfs_mount_file("p.exe"), 1);
  int n = vfs_list("game/ServerScripts", ".vek", &out);
  // Not sub/b.vek (deeper), not c.txt (suffix), not ServerScriptsX/d.vek (another folder).
  EXPECT_EQ(names_of(out, n), (std::vector<std::string>{"B.vek", "a.vek"}));
  n = vfs_list(".\\game\\ServerScripts", "", &out);
  EXPECT_EQ(names_of(out, n), (std::vector<std::string>{"B.vek", "a.vek", "c.txt"}));
  n = vfs_list("game/Nothing", ".vek", &out);
  EXPECT_NE(out, nullptr);
  EXPECT_EQ(names_of(out, n), std::vector<std::string>{});
}

TEST_F(Vfs, SecondMountIsRefusedAndKeepsTheFirst) {
  spit("a.txt", "A");
  spit("b.txt", "B");
  ASSERT_EQ(pack("one.exe", {{"a.txt", "one/a.txt"}}), "");
  ASSERT_EQ(pack("two.exe", {{"b.txt", "two/b.txt"}}), "");
  ASSERT_EQ(vfs_mount_file("one.exe"), 1);
  EXPECT_EQ(vfs_mount_file("two.exe"), 0);
  EXPECT_EQ(vfs_mount_bytes((const unsigned char *)"", 0), 0);
  EXPECT_EQ(all_names(), std::vector<std::string>{"one/a.txt"});
  // Unmounting frees it; a second cycle mounts the other pack cleanly.
  vfs_unmount();
  EXPECT_EQ(vfs_mounted(), 0);
  EXPECT_EQ(vfs_peek("one/a.txt", nullptr), nullptr);
  ASSERT_EQ(vfs_mount_file("two.exe"), 1);
  EXPECT_EQ(all_names(), std::vector<std::string>{"two/b.txt"});
  vfs_unmount();
  vfs_unmount(); // nothing mounted: no effect
  EXPECT_EQ(vfs_mounted(), 0);
}

TEST_F(Vfs, RepackingReadsSourcesFromTheMountedPack) {
  spit("src/a.vek", "print(1)");
  ASSERT_EQ(pack("first.exe", {{"src/a.vek", "game/a.vek"}}), "");
  fs::remove_all("src");
  ASSERT_EQ(vfs_mount_file("first.exe"), 1);
  // What a host does to send its running game: the files come out of the mounted pack.
  ASSERT_EQ(pack("second.pack", {{"game/a.vek", "game/a.vek"}}), "");
  vfs_unmount();
  ASSERT_EQ(vfs_mount_file("second.pack"), 1);
  EXPECT_EQ(load_string("game/a.vek"), "print(1)");
}

TEST_F(Vfs, FilesWithoutAPackAreNotMounted) {
  spit("plain.exe", std::string(100, 'x'));
  spit("short.exe", "VEKPACK1");
  fs::create_directories("folder.exe");
  for (const char *p : {"plain.exe", "short.exe", "folder.exe", "missing.exe"}) {
    EXPECT_EQ(vfs_mount_file(p), 0) << p;
    EXPECT_EQ(vfs_mounted(), 0);
  }
}

// ---- Damaged packs ----

TEST_F(Vfs, DamagedPacksAreRefused) {
  struct Case {
    const char *what;
    std::function<void(Plain &)> damage;
    bool mounts;
  } cases[] = {
      {"as written", [](Plain &) {}, true},
      {"files stored out of order", [](Plain &p) {
         p.data = "world!hello";
         p.entries[0].offset = 6;
         p.entries[1].offset = 0;
       }, true},
      {"an empty file inside another's bytes", [](Plain &p) { p.entries[2].offset = 2; }, true},
      {"a gap between files", [](Plain &p) { p.entries[1].size = 5; }, true},
      {"no host before the pack", [](Plain &p) { p.host.clear(); }, true},
      {"trailer cut by one byte", [](Plain &p) { p.cut = 1; }, false},
      {"only part of a trailer", [](Plain &p) {
         p.host.clear();
         p.data.clear();
         p.entries.clear();
         p.cut = 20;
       }, false},
      {"bad magic", [](Plain &p) { p.magic = "VEKPACK2"; }, false},
      {"bad version", [](Plain &p) { p.version = 2; }, false},
      {"base past the host", [](Plain &p) { p.base = (int64_t)p.host.size() + 1; }, false},
      {"base far past the file", [](Plain &p) { p.base = INT64_MAX; }, false},
      {"index length too long for the file", [](Plain &p) { p.index_len = 0xFFFFFFFF; }, false},
      {"index shifted by one byte", [](Plain &p) {
         p.index_offset = 12;
         p.index_len = 42;
       }, false},
      {"index too short for a count", [](Plain &p) { p.raw_index = std::string(3, '\0'); }, false},
      {"count too large", [](Plain &p) { p.count = 4; }, false},
      {"count near 2^32", [](Plain &p) { p.count = 0xFFFFFFFF; }, false},
      {"count too small", [](Plain &p) { p.count = 2; }, false},
      {"bytes after the last entry", [](Plain &p) { p.index_tail = "z"; }, false},
      {"name length past the end", [](Plain &p) {
         std::string ix = p.index();
         ix[30] = (char)0xff; // the third entry's name length becomes 0xffff
         ix[31] = (char)0xff;
         p.raw_index = ix;
       }, false},
      {"empty name", [](Plain &p) { p.entries[0].name = ""; }, false},
      {"name of 1200 bytes", [](Plain &p) { p.entries[0].name = std::string(1200, 'a'); }, false},
      {"offset past the data", [](Plain &p) { p.entries[2].offset = 12; }, false},
      {"offset plus size past the data", [](Plain &p) { p.entries[1].size = 7; }, false},
      {"offset plus size wraps around", [](Plain &p) {
         p.entries[1].offset = 0xFFFFFFFE;
         p.entries[1].size = 3;
       }, false},
      {"overlapping files", [](Plain &p) { p.entries[1].offset = 4; }, false},
      {"the same file twice", [](Plain &p) { p.entries[1] = p.entries[0]; }, false},
      {"duplicate names", [](Plain &p) { p.entries[1].name = "x/a"; }, false},
      {"absolute name", [](Plain &p) { p.entries[0].name = "/etc/passwd"; }, false},
      {"drive letter name", [](Plain &p) { p.entries[0].name = "C:/x"; }, false},
      {"name leaving the folder", [](Plain &p) { p.entries[0].name = "x/../../a"; }, false},
      {"name that is only ..", [](Plain &p) { p.entries[0].name = ".."; }, false},
      {"name not normalised", [](Plain &p) { p.entries[0].name = "x\\a"; }, false},
      {"name with a zero byte", [](Plain &p) { p.entries[0].name = std::string("x/\0a", 4); }, false},
  };
  for (const Case &c : cases) {
    Plain p = sample();
    c.damage(p);
    std::string bytes = p.encode();
    EXPECT_EQ(mount_string(bytes), c.mounts ? 1 : 0) << c.what;
    EXPECT_EQ(vfs_mounted(), c.mounts ? 1 : 0) << c.what;
    if (c.mounts) {
      EXPECT_EQ(load_string("x/a"), "hello") << c.what;
      EXPECT_EQ(load_string("x/b"), p.entries[1].size == 6 ? "world!" : "world") << c.what;
      EXPECT_EQ(load_string("x/e"), "") << c.what;
    }
    vfs_unmount();
  }
}

TEST_F(Vfs, DamagedPackFileWarnsAndReadsGoToDisk) {
  Plain p = sample();
  p.entries[1].size = 7;
  spit("damaged.exe", p.encode());
  spit("x/a", "disk a");
  testing::internal::CaptureStderr();
  EXPECT_EQ(vfs_mount_file("damaged.exe"), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(con_line(con_count() - 1, nullptr, nullptr), std::string("The game packed in damaged.exe is damaged"));
  EXPECT_NE(err.find("damaged.exe"), std::string::npos);
  EXPECT_EQ(vfs_mounted(), 0);
  EXPECT_EQ(load_string("x/a"), "disk a");
  EXPECT_EQ(vfs_exists("x/b"), 0);
}

// ---- The writer's refusals ----

TEST_F(Vfs, WriterRefusesBadNamesAndMissingSourcesBeforeWriting) {
  spit("a", "aaa");
  spit("host.exe", "HOST");
  std::string long_name(1200, 'n');
  struct Case {
    std::string name, source, message;
  } cases[] = {
      {"/abs/a", "a", "Can't pack /abs/a: a name in the pack must stay inside the game folder"},
      {"\\\\server\\a", "a", "Can't pack \\\\server\\a: a name in the pack must stay inside the game folder"},
      {"../a", "a", "Can't pack ../a: a name in the pack must stay inside the game folder"},
      {"game/../../a", "a", "Can't pack game/../../a: a name in the pack must stay inside the game folder"},
      {"C:\\a", "a", "Can't pack C:\\a: a name in the pack must stay inside the game folder"},
      {"", "a", "Can't pack : a name in the pack must stay inside the game folder"},
      {"game/", "a", "Can't pack game/: a name in the pack must stay inside the game folder"},
      {long_name, "a", ("Can't pack " + long_name + ": the name is longer than 1199 bytes").substr(0, 299)},
      {"game/b", "missing", "Couldn't read missing"},
      {"game/b", ".", "Couldn't read ."}, // a folder is not a file
  };
  for (const Case &c : cases) {
    // A good file first: a refusal must still leave the host file as it was.
    EXPECT_EQ(pack("host.exe", {{"a", "game/ok"}, {c.source, c.name}}), c.message);
    EXPECT_EQ(slurp("host.exe"), "HOST");
  }
  // Two names that normalise alike would make one file unreachable.
  EXPECT_EQ(pack("host.exe", {{"a", "game/a"}, {"a", ".\\game\\a"}}), "Can't pack game/a: two files have that name");
  EXPECT_EQ(slurp("host.exe"), "HOST");
  // Names are kept exactly otherwise: ".." inside a file name is not a step.
  EXPECT_EQ(pack("host.exe", {{"a", "game/a..b"}}), "");
}

TEST_F(Vfs, WriterRefusesPacksReachingTheLimit) {
  spit("ten", "0123456789");
  spit("five", "abcde");
  spit("host.exe", "HOST");
  // Data 15 bytes; index 4 + (1 + 10) + (2 + 10) = 27 bytes: the pack is 42 bytes.
  vfs_test_set_pack_limit(41);
  EXPECT_EQ(pack("host.exe", {{"ten", "a"}, {"five", "bb"}}), "The game is too big to pack (a pack must stay below 4 GiB)");
  EXPECT_EQ(slurp("host.exe"), "HOST");
  vfs_test_set_pack_limit(42);
  EXPECT_EQ(pack("host.exe", {{"ten", "a"}, {"five", "bb"}}), "");
  EXPECT_EQ(slurp("host.exe").size(), 4u + 42u + 28u);
}

TEST_F(Vfs, WriterRefusesAFourGibPackWithoutReadingIt) {
  // A sparse file: the writer must refuse it from its size alone, before loading it.
  spit("host.exe", "HOST");
  spit("small", "0123456789");
  // small (10) + big + index 4 + (1 + 10) + (1 + 10) = 2^32 bytes: one byte past the largest pack.
  uint64_t big = (1ULL << 32) - 10 - 26;
  {
    FILE *f = std::fopen("big", "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(ftruncate(fileno(f), (off_t)big), 0);
    std::fclose(f);
  }
  struct stat st;
  ASSERT_EQ(stat("big", &st), 0);
  if ((uint64_t)st.st_blocks * 512 > (1u << 20)) GTEST_SKIP() << "the file system does not keep sparse files";
  EXPECT_EQ(pack("host.exe", {{"small", "s"}, {"big", "b"}}), "The game is too big to pack (a pack must stay below 4 GiB)");
  EXPECT_EQ(slurp("host.exe"), "HOST");
}

TEST_F(Vfs, WriteFailuresAreReported) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  spit("small", "tiny");
  spit("large", std::string(1 << 17, 'L'));
  const char *src[] = {"small", "large"}, *names[] = {"s", "l"};
  char err[300];
  // A file larger than the stream's buffer fails on its own write.
  FILE *f = std::fopen("/dev/full", "r+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(vfs_append_pack(f, src, names, 2, err, sizeof err), 0);
  EXPECT_STREQ(err, "Couldn't write the .exe (is the disk full?)");
  std::fclose(f);
  // Small writes sit in the buffer; the failure shows when the pack is flushed at the end.
  f = std::fopen("/dev/full", "r+b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(vfs_append_pack(f, src, names, 1, err, sizeof err), 0);
  EXPECT_STREQ(err, "Couldn't write the .exe");
  std::fclose(f);
}

// ---- The running program's own pack ----

// Runs only in a copy of this program that carries a pack (started by the test below).
TEST(VfsSelf, DISABLED_ChildMountsItsOwnPack) {
  if (std::getenv("VEK_VFS_SELF_CHILD") == nullptr) GTEST_SKIP();
  ASSERT_EQ(vfs_mount_self(), 1);
  EXPECT_EQ(load_string("game/hello.txt"), "hello from the pack");
  EXPECT_EQ(vfs_mount_self(), 0); // already mounted
  vfs_unmount();
}

TEST_F(Vfs, RunningProgramMountsThePackAppendedToIt) {
  EXPECT_EQ(vfs_mount_self(), 0); // this test program carries no pack
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  fs::copy_file(self, dir / "player");
  spit("hello.txt", "hello from the pack");
  ASSERT_EQ(pack(dir / "player", {{"hello.txt", "game/hello.txt"}}), "");
  std::string cmd = "VEK_VFS_SELF_CHILD=1 '" + (dir / "player").string() +
                    "' --gtest_also_run_disabled_tests --gtest_filter=VfsSelf.DISABLED_ChildMountsItsOwnPack 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  int status = pclose(p);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

} // namespace
