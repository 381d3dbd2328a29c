// test_codes.cpp - Join codes, addresses and the name rules.
#include <gtest/gtest.h>

#include <string>

#include "mp.h"
#include "names.h"

namespace {

TEST(MpCodes, EncodeAndDecode) {
  // 192.168.1.20:47800 is 0xC0A80114 << 16 | 0xBAB8, written as ten 5-bit groups of the alphabet
  // 0123456789ABCDEFGHJKMNPQRSTVWXYZ (worked out by hand from the 48-bit value).
  char code[24];
  mp_encode(0xC0A80114, 47800, code, sizeof code);
  EXPECT_STREQ(code, "60N00-H9ENR");
  struct Case {
    const char *text;
    int ok;
    uint32_t address;
    int port;
  } cases[] = {
      {"60N00-H9ENR", 1, 0xC0A80114, 47800},
      {"60n00 h9enr", 1, 0xC0A80114, 47800},
      {"6ONOO-H9ENR", 1, 0xC0A80114, 47800}, // O reads as 0
      {"60N00-H9ENU", 0, 0, 0},              // U is not in the alphabet
      {"60N00-H9EN", 0, 0, 0},               // nine characters
      {"60N00-H9ENRR", 0, 0, 0},             // eleven
      {"10.0.0.5", 1, 0x0A000005, 47800},
      {"10.0.0.5:50000", 1, 0x0A000005, 50000},
      {"localhost:47805", 1, 0x7F000001, 47805},
      {"localhost", 1, 0x7F000001, 47800},
      {"300.1.1.1", 0, 0, 0},
      {"00000-00000", 0, 0, 0}, // port 0
  };
  for (const Case &k : cases) {
    uint32_t a = 0;
    int p = 0;
    EXPECT_EQ(mp_decode(k.text, &a, &p), k.ok) << k.text;
    if (k.ok) {
      EXPECT_EQ(a, k.address) << k.text;
      EXPECT_EQ(p, k.port) << k.text;
    }
  }
}

TEST(Names, Rules) {
  const char *user_msg = "A username is 3 to 20 letters, numbers or _ (no spaces).";
  const char *disp_msg = "A display name is 3 to 20 letters, numbers, spaces or _.";
  const char *space_msg = "No spaces at the start or end, or two in a row.";
  const char *bad = "That name isn't allowed in Vek. Pick another.";
  struct Case {
    const char *name;
    int display;
    const char *want; // nullptr: allowed
  } cases[] = {
      {"ab", 0, user_msg},
      {"abcdefghijklmnopqrstu", 0, user_msg},
      {"abcdefghijklmnopqrst", 0, nullptr},
      {"ab", 1, disp_msg},
      {"Red Fox", 1, nullptr},
      {"Red Fox", 0, user_msg},
      {" RedFox", 1, space_msg},
      {"RedFox ", 1, space_msg},
      {"Red  Fox", 1, space_msg},
      {"Red-Fox", 1, disp_msg},
      {"Caf\xc3\xa9", 0, user_msg},
      {"Player_1", 0, nullptr},
      // Substring terms through look-alikes and doubled letters.
      {"SH1T_storm", 0, bad},
      {"ffuucckk", 0, bad},
      {"x1488x", 0, bad},
      // Whole-word terms: alone, or as one word of a camel-case or spaced name, but not inside
      // an ordinary word.
      {"Tit", 0, bad},
      {"bigDick", 0, bad},
      {"my ass", 1, bad},
      {"Classic", 0, nullptr},
      {"Password", 0, nullptr},
  };
  for (const Case &k : cases) {
    const char *got = vek_name_problem(k.name, k.display);
    EXPECT_STREQ(got ? got : "(allowed)", k.want ? k.want : "(allowed)") << k.name;
  }
  EXPECT_FALSE(vek_name_ok(nullptr, 0));
}

} // namespace
