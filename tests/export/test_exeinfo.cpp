// test_exeinfo.cpp - The resources of a Windows export built in memory: version numbers, UTF-16
// texts, the version block read back entry by entry, and the six icon images with their group.
#include "exeinfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace {

uint32_t u16(const ByteBuf &b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t u32(const ByteBuf &b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

TEST(ExeInfo, VersionNumbers) {
  // Each number keeps its low 16 bits: 70000 - 65536 = 4464.
  struct Case {
    const char *text;
    uint32_t ms, ls;
  } cases[] = {
      {"1.2.3", 0x00010002, 0x00030000},
      {"release 2 build 7", 0x00020007, 0},
      {"", 0, 0},
      {nullptr, 0, 0},
      {"1.2.3.4.5", 0x00010002, 0x00030004},
      {"70000", 4464u << 16, 0},
      {"v10-beta.0.9", 0x000A0000, 0x00090000},
  };
  for (const Case &c : cases) {
    uint32_t ms = 1, ls = 1;
    exeinfo_version(c.text, &ms, &ls);
    EXPECT_EQ(ms, c.ms) << (c.text ? c.text : "(null)");
    EXPECT_EQ(ls, c.ls) << (c.text ? c.text : "(null)");
  }
}

TEST(ExeInfo, Utf16Units) {
  struct Case {
    const char *utf8;
    std::vector<uint32_t> units; // without the 0 unit
  } cases[] = {
      {"A", {0x41}},
      {"\xc3\xa9", {0xE9}},                     // é: 0x03 << 6 | 0x29
      {"\xe2\x82\xac", {0x20AC}},               // €
      {"\xf0\x9f\x98\x80", {0xD83D, 0xDE00}},   // U+1F600 as a surrogate pair
      {"\x80", {0x80}},                         // a stray continuation byte stays one unit
      {"\xc3" "A", {0x03, 0x41}},               // a sequence cut short; the next byte is read again
      {"", {}},
  };
  for (const Case &c : cases) {
    ByteBuf b;
    EXPECT_EQ(put_wstr(b, c.utf8), (int)c.units.size() + 1);
    ASSERT_EQ(b.size(), 2 * (c.units.size() + 1));
    for (size_t i = 0; i < c.units.size(); i++) EXPECT_EQ(u16(b, 2 * i), c.units[i]);
    EXPECT_EQ(u16(b, b.size() - 2), 0u);
  }
}

// One entry of a version block: its key, value bytes and children, read back by the layout
// (length, value length, type, key, padding to 4, value, padding, children).
struct Entry {
  std::string key;
  uint32_t type = 0, value_length = 0;
  ByteBuf value;
  std::vector<Entry> children;
};

std::string key_at(const ByteBuf &b, size_t &at) {
  std::string k;
  for (; u16(b, at) != 0; at += 2) k += (char)u16(b, at);
  at += 2;
  return k;
}

Entry read_entry(const ByteBuf &b, size_t start, size_t *end) {
  Entry e;
  const size_t len = u16(b, start);
  e.value_length = u16(b, start + 2);
  e.type = u16(b, start + 4);
  size_t at = start + 6;
  e.key = key_at(b, at);
  at = (at + 3) & ~size_t(3);
  const size_t vbytes = e.type == 1 ? e.value_length * 2 : e.value_length;
  e.value.assign(b.begin() + (long)at, b.begin() + (long)(at + vbytes));
  at += vbytes;
  while (true) {
    at = (at + 3) & ~size_t(3);
    if (at >= start + len) break;
    size_t next;
    e.children.push_back(read_entry(b, at, &next));
    at = next;
  }
  *end = start + len;
  return e;
}

std::string text_of(const ByteBuf &v) {
  std::string s;
  for (size_t i = 0; i + 1 < v.size() && u16(v, i); i += 2) s += (char)u16(v, i);
  return s;
}

TEST(ExeInfo, VersionBlockReadsBack) {
  ByteBuf b = exeinfo_version_block("Tiny Quest", "", "1.2.3", "Tiny.exe");
  size_t end;
  Entry root = read_entry(b, 0, &end);
  EXPECT_EQ(end, b.size()); // the root's length is the whole block
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  ASSERT_EQ(root.value.size(), 52u);
  EXPECT_EQ(u32(root.value, 0), 0xFEEF04BDu);
  EXPECT_EQ(u32(root.value, 8), 0x00010002u);  // file version 1.2
  EXPECT_EQ(u32(root.value, 12), 0x00030000u); // .3.0
  EXPECT_EQ(u32(root.value, 16), 0x00010002u); // product version
  EXPECT_EQ(u32(root.value, 36), 1u);          // an application
  ASSERT_EQ(root.children.size(), 2u);
  const Entry &sfi = root.children[0], &vfi = root.children[1];
  EXPECT_EQ(sfi.key, "StringFileInfo");
  ASSERT_EQ(sfi.children.size(), 1u);
  EXPECT_EQ(sfi.children[0].key, "040904B0");
  std::map<std::string, std::string> strings;
  std::vector<std::string> order;
  for (const Entry &s : sfi.children[0].children) {
    EXPECT_EQ(s.type, 1u);
    EXPECT_EQ(s.value_length, text_of(s.value).size() + 1); // units with the 0 unit
    strings[s.key] = text_of(s.value);
    order.push_back(s.key);
  }
  // The empty company is left out; the others keep their order.
  EXPECT_EQ(order, (std::vector<std::string>{"FileDescription", "FileVersion", "InternalName", "OriginalFilename",
                                             "ProductName", "ProductVersion"}));
  EXPECT_EQ(strings["OriginalFilename"], "Tiny.exe");
  EXPECT_EQ(strings["ProductVersion"], "1.2.3");
  EXPECT_EQ(vfi.key, "VarFileInfo");
  ASSERT_EQ(vfi.children.size(), 1u);
  EXPECT_EQ(vfi.children[0].key, "Translation");
  ASSERT_EQ(vfi.children[0].value.size(), 4u);
  EXPECT_EQ(u16(vfi.children[0].value, 0), 1033u);
  EXPECT_EQ(u16(vfi.children[0].value, 2), 1200u);

  // No version text: 0.0.0.0 and neither version string.
  b = exeinfo_version_block("P", "C", "", "P.exe");
  root = read_entry(b, 0, &end);
  EXPECT_EQ(u32(root.value, 8), 0u);
  order.clear();
  for (const Entry &s : root.children[0].children[0].children) order.push_back(s.key);
  EXPECT_EQ(order, (std::vector<std::string>{"CompanyName", "FileDescription", "InternalName", "OriginalFilename",
                                             "ProductName"}));
}

// A 300 x 150 opaque red picture.
Image wide_red() { return GenImageColor(300, 150, Color{255, 0, 0, 255}); }

TEST(ExeInfo, AWidePictureIsFittedAndCentred) {
  Image pic = wide_red();
  // At 64: height 64 * 150 / 300 = 32, rows (64 - 32) / 2 = 16 to 47.
  Image fit = exeinfo_fit(pic, 64);
  ASSERT_EQ(fit.width, 64);
  ASSERT_EQ(fit.format, PIXELFORMAT_UNCOMPRESSED_R8G8B8A8);
  const unsigned char *px = static_cast<const unsigned char *>(fit.data);
  auto alpha = [&](int x, int y) { return px[(y * 64 + x) * 4 + 3]; };
  for (int x : {0, 31, 63}) {
    EXPECT_EQ(alpha(x, 15), 0) << x;
    EXPECT_EQ(alpha(x, 16), 255) << x;
    EXPECT_EQ(alpha(x, 47), 255) << x;
    EXPECT_EQ(alpha(x, 48), 0) << x;
  }

  // The bitmap form: header, rows bottom up in BGRA, then the mask (2 rows of 4 bytes... here
  // (64 + 31) / 32 * 4 = 8 bytes a row, all zero).
  ByteBuf bmp = exeinfo_icon_image(fit, 64);
  ASSERT_EQ(bmp.size(), 40u + 64 * 64 * 4 + 8 * 64);
  EXPECT_EQ(u32(bmp, 0), 40u);
  EXPECT_EQ(u32(bmp, 4), 64u);
  EXPECT_EQ(u32(bmp, 8), 128u); // double height
  EXPECT_EQ(u16(bmp, 12), 1u);
  EXPECT_EQ(u16(bmp, 14), 32u);
  EXPECT_EQ(u32(bmp, 20), 64u * 64 * 4 + 8 * 64);
  // Image row 16 (the first red one) is bitmap row 63 - 16 = 47; row 15 is 48.
  const size_t row47 = 40 + 47 * 64 * 4, row48 = 40 + 48 * 64 * 4;
  EXPECT_EQ(std::vector<int>(bmp.begin() + (long)row47, bmp.begin() + (long)row47 + 4), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(bmp[row48 + 3], 0);
  for (size_t i = 40 + 64 * 64 * 4; i < bmp.size(); i++) ASSERT_EQ(bmp[i], 0) << i;
  UnloadImage(fit);
  UnloadImage(pic);
}

TEST(ExeInfo, SixImagesAndTheirGroup) {
  Image pic = wide_red();
  ByteBuf images[EXEINFO_ICONS], group;
  ASSERT_EQ(exeinfo_icons(pic, images, &group), 1);
  ASSERT_EQ(group.size(), 6u + 6 * 14);
  EXPECT_EQ(u16(group, 2), 1u);
  EXPECT_EQ(u16(group, 4), 6u);
  const int sizes[] = {256, 64, 48, 32, 24, 16};
  for (int i = 0; i < 6; i++) {
    const size_t e = 6 + 14 * i;
    EXPECT_EQ(group[e], sizes[i] & 0xFF) << i; // 0 stands for 256
    EXPECT_EQ(group[e + 1], sizes[i] & 0xFF) << i;
    EXPECT_EQ(u16(group, e + 4), 1u);
    EXPECT_EQ(u16(group, e + 6), 32u);
    EXPECT_EQ(u32(group, e + 8), images[i].size()) << i;
    EXPECT_EQ(u16(group, e + 12), (uint32_t)i + 1);
    if (sizes[i] != 256) {
      EXPECT_EQ(u32(images[i], 0), 40u) << i;
      EXPECT_EQ(u32(images[i], 8), 2u * sizes[i]) << i;
    }
  }
  // The 256 image is a PNG that reads back at its size.
  ASSERT_GT(images[0].size(), 8u);
  EXPECT_EQ(memcmp(images[0].data(), "\x89PNG\r\n\x1a\n", 8), 0);
  Image back = LoadImageFromMemory(".png", images[0].data(), (int)images[0].size());
  EXPECT_EQ(back.width, 256);
  EXPECT_EQ(back.height, 256);
  UnloadImage(back);
  UnloadImage(pic);
}

TEST(ExeInfo, AnIconThatDoesNotLoadWritesNothing) {
  char err[300] = "";
  EXPECT_EQ(exeinfo_write("/nonexistent/x.exe", "/nonexistent/icon.png", "P", "C", "1", "P.exe", err, sizeof err), 0);
  EXPECT_STREQ(err, "Couldn't open the icon picture /nonexistent/icon.png");
}

} // namespace
