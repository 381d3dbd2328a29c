// test_pack.cpp - The game's file set and hash, pacing the pack out, and the device identity.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "identity.h"
#include "mp_wire.h"
#include "mptest.h"
#include "scratchgame.h"

namespace {

std::string hash_of(const ScratchGame &g) {
  uint8_t h[32];
  mp_game_hash(g.game.c_str(), g.runtime.c_str(), h);
  return std::string((const char *)h, 32);
}

TEST(MpPack, HashFollowsNamesAndContentsOnly) {
  ScratchGame g;
  g.make("vek_mphash_");
  scratch_write(g.runtime + "/prelude.vek", "return {}");
  scratch_write(g.game + "/World.json", "{}");
  std::filesystem::create_directory(g.game + "/scripts");
  scratch_write(g.game + "/scripts/main.vek", "print(1)");
  std::string base = hash_of(g);
  struct Change {
    const char *what;
    void (*apply)(const ScratchGame &);
    void (*undo)(const ScratchGame &);
    bool same;
  } changes[] = {
      {"a backup world", [](const ScratchGame &s) { scratch_write(s.game + "/scripts/World.backup.json", "x"); },
       [](const ScratchGame &s) { unlink((s.game + "/scripts/World.backup.json").c_str()); }, true},
      {"a dot file", [](const ScratchGame &s) { scratch_write(s.game + "/.hidden", "x"); },
       [](const ScratchGame &s) { unlink((s.game + "/.hidden").c_str()); }, true},
      {"a non-script runtime file", [](const ScratchGame &s) { scratch_write(s.runtime + "/notes.txt", "x"); },
       [](const ScratchGame &s) { unlink((s.runtime + "/notes.txt").c_str()); }, true},
      {"the device secret", [](const ScratchGame &s) { scratch_write(s.game + "/vek_device.txt", "x"); },
       [](const ScratchGame &s) { unlink((s.game + "/vek_device.txt").c_str()); }, true},
      {"a link out of the game folder",
       [](const ScratchGame &s) { symlink("/etc", (s.game + "/etc").c_str()); },
       [](const ScratchGame &s) { unlink((s.game + "/etc").c_str()); }, true},
      {"a renamed file",
       [](const ScratchGame &s) { rename((s.game + "/scripts/main.vek").c_str(), (s.game + "/scripts/m.vek").c_str()); },
       [](const ScratchGame &s) { rename((s.game + "/scripts/m.vek").c_str(), (s.game + "/scripts/main.vek").c_str()); },
       false},
      {"changed contents", [](const ScratchGame &s) { scratch_write(s.game + "/scripts/main.vek", "print(2)"); },
       [](const ScratchGame &s) { scratch_write(s.game + "/scripts/main.vek", "print(1)"); }, false},
  };
  for (const Change &c : changes) {
    c.apply(g);
    EXPECT_EQ(hash_of(g) == base, c.same) << c.what;
    c.undo(g);
    EXPECT_EQ(hash_of(g), base) << c.what << " undone";
  }
  // An empty file and an unreadable one hash alike (length 0, no content).
  scratch_write(g.game + "/empty.txt", "");
  std::string with_empty = hash_of(g);
  chmod((g.game + "/empty.txt").c_str(), 0);
  if (access((g.game + "/empty.txt").c_str(), R_OK) != 0) {
    EXPECT_EQ(hash_of(g), with_empty);
  }
  g.remove();
}

TEST(MpPack, PacingKeepsTheQueueNearItsLimitAndEndsWithPackEnd) {
  mp_test_reset();
  g_mp.role = 1;
  MpPeer *p = &g_mp.peers[0];
  p->in_use = 1;
  p->hello = 1;
  struct Case {
    size_t pack;
    int chunks; // chunk messages queued by one pacing step with an empty queue
    int ended;
  } cases[] = {
      {32768, 1, 1},     // one full chunk and the end
      {32769, 2, 1},     // a full chunk and a one-byte chunk
      {1 << 20, 8, 0},   // 8 x 32768 = 262144 bytes queued passes 262143: the step stops there
  };
  for (const Case &k : cases) {
    g_mp.pack.assign(k.pack, 5);
    p->pack_pos = 0;
    p->out.clear();
    mp_pace_pack(p);
    int chunks = 0, ended = 0;
    for (auto &m : mp_test_take(p)) {
      chunks += m.first == 'P';
      ended += m.first == 'E';
    }
    EXPECT_EQ(chunks, k.chunks) << k.pack;
    EXPECT_EQ(ended, k.ended) << k.pack;
  }
}

TEST(MpIdentity, DeviceIdComesFromTheSecretFileAndStaysForTheProcess) {
  // VEK_USER_DIR is read once per process; this test runs where no folder is set, so the
  // secret file lands in the working directory of a scratch folder.
  ScratchGame g;
  g.make("vek_mpid_");
  std::string old = std::filesystem::current_path();
  std::filesystem::current_path(g.root);
  const char *hex = online_device_hex();
  std::string text = scratch_read(g.root + "/vek_device.txt");
  EXPECT_EQ(text.size(), 65u);
  struct stat st;
  ASSERT_EQ(stat((g.root + "/vek_device.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u); // the secret is the owner's alone
  uint8_t secret[32], id[16];
  for (int i = 0; i < 32; i++) secret[i] = (uint8_t)std::stoi(text.substr(2 * i, 2), nullptr, 16);
  mp_device_id(secret, id);
  EXPECT_EQ(0, memcmp(id, online_device(), 16));
  unlink((g.root + "/vek_device.txt").c_str());
  EXPECT_STREQ(online_device_hex(), hex); // never changes within the process
  std::filesystem::current_path(old);
  g.remove();
}

} // namespace
