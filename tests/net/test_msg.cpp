// test_msg.cpp - The host's and the client's handling of game messages: Hello checks, chat and RemoteEvent limits, downloads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "console.h"
#include "mptest.h"
#include "state.h"

namespace {

std::vector<uint8_t> hello_of(const char *name, const char *display = "", int guest = 0, int version = 9) {
  std::vector<uint8_t> h;
  uint8_t avatar[34] = {}, device[16] = {};
  mp_hello_payload(h, name, avatar, device, display, guest, nullptr);
  h[0] = (uint8_t)version;
  return h;
}

// The reply to a Hello on a fresh connection of a host: the Kick text, or "" when welcomed.
std::string hello_reply(MpPeer *p, const std::vector<uint8_t> &hello) {
  p->in_use = 1;
  mp_handle(p, 'H', hello.data(), hello.size());
  for (auto &m : mp_test_take(p))
    if (m.first == 'K') return m.second;
  return p->hello ? "" : "(nothing)";
}

TEST(MpMsg, HelloChecksRunInOrder) {
  std::string name31(31, 'a'), name30(30, 'a');
  // Names longer than 20 fail the username rules; 30 passes the length field check, so the
  // 31-byte case must be built by hand (a sender cuts at 30).
  std::vector<uint8_t> long_name = hello_of("abc");
  long_name[2] = 31;
  long_name.insert(long_name.begin() + 3, 28, 'a');
  struct Case {
    const char *what;
    std::vector<uint8_t> hello;
    int access;
    const char *reply;
  } cases[] = {
      {"other version", hello_of("Alice", "", 0, 8), 0, "This game was made with a different version of Vek."},
      {"only the version", {9, 0}, 0, "Something went wrong joining."},
      {"username length byte 31", long_name, 0, "Something went wrong joining."},
      {"bad username", hello_of("a b"), 0, "Pick a username in the Vek app (Settings) to play."},
      {"guest on an invite-only game", hello_of("alice", "", 1), 1,
       "Only invited players can join this game (guests can't)."},
      {"not on the invite list", hello_of("bob"), 1, "This game is invite-only, and you're not on the list."},
      {"on the refuse list", hello_of("alice"), 2, "The host doesn't let you join this game."},
      {"friends list not loaded", hello_of("alice"), 3,
       "The host's friends list isn't loaded yet. Try again in a moment."},
      {"welcome", hello_of("alice"), 0, ""},
      {"on the invite list", hello_of("Alice"), 1, ""},
  };
  for (const Case &k : cases) {
    mp_test_reset();
    g_mp.role = 1;
    mp_set_access(k.access, "alice, Carol");
    EXPECT_EQ(hello_reply(&g_mp.peers[0], k.hello), k.reply) << k.what;
  }
}

TEST(MpMsg, HelloOfExactlyTheBaseLengthJoinsWithoutHashAndDisplayNamesOfFortyAreDropped) {
  mp_test_reset();
  g_mp.role = 1;
  g_mp.pack.assign(1000, 1);
  auto h = hello_of("alice");
  h.resize(3 + 5 + 50); // n + 53: no display length byte, no flags, no hash
  EXPECT_EQ(hello_reply(&g_mp.peers[0], h), "");
  EXPECT_EQ(g_mp.peers[0].pack_pos, 0); // the game will be sent
  EXPECT_FALSE(g_mp.peers[0].guest);

  // A sender cuts display names at 30; one of 40 is built by hand: length byte 58, text after it.
  auto d = hello_of("carol");
  d[58] = 40;
  d.insert(d.begin() + 59, 40, 'x');
  EXPECT_EQ(hello_reply(&g_mp.peers[1], d), "");
  EXPECT_STREQ(g_mp.peers[1].display, "");
}

TEST(MpMsg, UniqueNamesCountUpPastTheHostAndOtherPlayers) {
  mp_test_reset();
  g_mp.role = 1;
  snprintf(g_mp.my_name, sizeof g_mp.my_name, "Ann");
  EXPECT_EQ(hello_reply(&g_mp.peers[0], hello_of("Ann")), "");
  EXPECT_EQ(hello_reply(&g_mp.peers[1], hello_of("Ann")), "");
  EXPECT_STREQ(g_mp.peers[0].uname, "Ann (2)");
  EXPECT_STREQ(g_mp.peers[1].uname, "Ann (3)");
}

TEST(MpMsg, NamesThatDifferOnlyInCapitalsAreOneNameForInvitesAndForUniqueness) {
  // One rule for both: the invite for "Ann " (cleaned to ann) admits every spelling of Ann, and
  // each spelling after the first is renamed as an exact repeat would be. The join line names
  // the checked, unique name, never the display name a joiner chose for itself.
  mp_test_reset();
  g_mp.role = 1;
  g_mp.local_test = 1;
  snprintf(g_mp.my_name, sizeof g_mp.my_name, "Hosty");
  mp_set_access(1, "Ann , bob, hosty");
  struct Case {
    const char *name, *display, *shown; // shown: the unique name, or the refusal
  } cases[] = {
      {"ANN", "", "ANN"},
      {"ann", "", "ann (2)"},
      {"Ann", "", "Ann (3)"},
      {"bob", "", "bob"},
      {"BOB", "Ann", "BOB (2)"},  // a display name does not make BOB look like Ann
      {"HOSTY", "", "HOSTY (2)"}, // the host's own name is taken too
      {"Annie", "", "This game is invite-only, and you're not on the list."},
  };
  int slot = 0;
  for (const Case &k : cases) {
    MpPeer *p = &g_mp.peers[slot++];
    p->id = slot + 1;
    std::string reply = hello_reply(p, hello_of(k.name, k.display));
    if (!reply.empty()) {
      EXPECT_EQ(reply, k.shown) << k.name;
      continue;
    }
    EXPECT_STREQ(p->uname, k.shown) << k.name;
    mp_handle(p, 'R', nullptr, 0);
    EXPECT_EQ(std::string(chat_line(chat_count() - 1, nullptr, nullptr)), std::string(k.shown) + " joined the game.")
        << k.name;
  }
}

TEST(MpMsg, FullGameRefusesAtHello) {
  mp_test_reset();
  g_mp.role = 1;
  mp_set_max(2); // the host's own player and one more
  EXPECT_EQ(hello_reply(&g_mp.peers[0], hello_of("alice")), "");
  EXPECT_EQ(hello_reply(&g_mp.peers[1], hello_of("bobby")), "This game is full.");
}

TEST(MpMsg, ChatRepeatsAndBursts) {
  MpPeer *p = mp_test_host_with_player("alice");
  auto chat = [&](const char *text) {
    std::string b = std::string(1, '\x07') + text;
    mp_handle(p, 'C', (const uint8_t *)b.data(), b.size());
    for (auto &m : mp_test_take(p))
      if (m.first == 'N') return m.second;
    return std::string();
  };
  // Same line three times (with other capitals and spacing): the third is refused.
  EXPECT_EQ(chat("Hello there"), "");
  EXPECT_EQ(chat("hello  THERE"), "");
  EXPECT_EQ(chat("HelloThere"), "You already said that.");
  // The bucket held 5 and two lines were taken: three more pass, the next is too fast.
  EXPECT_EQ(chat("one"), "");
  EXPECT_EQ(chat("two"), "");
  EXPECT_EQ(chat("three"), "");
  EXPECT_EQ(chat("four"), "You're sending messages too fast.");
  g_mp.clock += 1.5; // one token back
  EXPECT_EQ(chat("five"), "");
  EXPECT_EQ(chat("six"), "You're sending messages too fast.");
}

TEST(MpMsg, RemoteEventsBeyondTheBucketAreDroppedWithOneWarning) {
  MpPeer *p = mp_test_host_with_player("alice");
  int before = con_count();
  uint8_t payload[10] = {1};
  for (int i = 0; i < 401; i++) mp_handle(p, 'X', payload, sizeof payload);
  EXPECT_FLOAT_EQ(p->ev_tokens, 0); // 400 taken; the 401st was dropped
  for (int i = 0; i < 5; i++) mp_handle(p, 'X', payload, sizeof payload);
  int warnings = 0;
  for (int i = before; i < con_count(); i++)
    if (strstr(con_line(i, nullptr, nullptr), "sends RemoteEvents too fast")) warnings++;
  EXPECT_EQ(warnings, 1);
}

TEST(MpMsg, ClientDownloadRefusesChunksPastTheAnnouncedSizeAndIgnoresChunksWithoutAFile) {
  mp_test_reset();
  g_mp.role = 2;
  MpPeer *h = &g_mp.peers[0];
  h->in_use = 1;
  uint8_t chunk[10] = {};
  mp_handle(h, 'P', chunk, 10); // no file open: ignored
  EXPECT_EQ(g_mp.dl_got, 0);
  char path[] = "/tmp/vek_dl_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  g_mp.dl_file = fopen(path, "wb");
  g_mp.dl_total = 15;
  mp_handle(h, 'P', chunk, 10);
  EXPECT_EQ(g_mp.dl_got, 10);
  mp_handle(h, 'P', chunk, 10); // would reach 20 of 15
  EXPECT_EQ(g_mp.dl_done, -1);
  EXPECT_EQ(g_mp.dl_file, nullptr);
  unlink(path);
}

TEST(MpMsg, MoveBackWithANonFiniteCoordinateChangesNothing) {
  mp_test_reset();
  g_mp.role = 2;
  MpPeer *h = &g_mp.peers[0];
  h->in_use = 1;
  CharacterState saved = g_engine.character;
  g_engine.character.alive = 1;
  float *pos = engine_char_pos();
  pos[0] = 5, pos[1] = 6, pos[2] = 7;
  float xyz[3] = {1, NAN, 3};
  uint8_t b[20];
  memcpy(b, xyz, 12);
  memcpy(b + 12, "flying", 6);
  mp_handle(h, 'T', b, 18);
  EXPECT_EQ(pos[0], 5);
  xyz[1] = 2;
  memcpy(b, xyz, 12);
  mp_handle(h, 'T', b, 18);
  EXPECT_EQ(pos[0], 1);
  EXPECT_EQ(pos[1], 2);
  g_engine.character = saved;
}

TEST(MpMsg, PlayerIdsWrapFrom250AndSkipIdsInUse) {
  mp_test_reset();
  g_mp.role = 1;
  g_mp.peers[0].in_use = 1;
  g_mp.peers[0].id = 2; // still connected since before the wrap
  g_mp.next_id = 250;
  EXPECT_EQ(mp_test_take_id(), 250);
  EXPECT_EQ(mp_test_take_id(), 3); // 2 is in use
  EXPECT_EQ(mp_test_take_id(), 4);
}

TEST(MpMsg, NameListsAndSetters) {
  char list[1024];
  mp_name_list("Ann, bob7", list, sizeof list);
  EXPECT_STREQ(list, ",ann,bob7,");
  mp_name_list("", list, sizeof list);
  EXPECT_STREQ(list, ",");
  mp_set_max(1);
  EXPECT_EQ(mp_max(), 2);
  mp_set_max(40);
  EXPECT_EQ(mp_max(), 16);
  mp_set_access(5, "x");
  EXPECT_EQ(g_mp.access_mode, 0);
  EXPECT_EQ(mp_remote_send(0, "x", 0), 0);
  std::vector<char> big(32001);
  EXPECT_EQ(mp_remote_send(0, big.data(), 32001), 0);
}

} // namespace

namespace {

TEST(MpMsg, RepeatedHelloLeavesQuicklyAndAnEndedGameClosesAfterTwoSeconds) {
  MpPeer *p = mp_test_host_with_player("alice");
  auto h = hello_of("alice");
  mp_handle(p, 'H', h.data(), h.size());
  EXPECT_TRUE(p->leaving);
  EXPECT_FLOAT_EQ(p->leave_timer, 0.2f);
  EXPECT_TRUE(mp_test_take(p).empty()); // nothing is sent for it

  p = mp_test_host_with_player("alice");
  g_engine.kick_msg[0] = 0;
  mp_end("The host closed the game.");
  auto sent = mp_test_take(p);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, 'K');
  EXPECT_EQ(sent[0].second, "The host closed the game.");
  EXPECT_STREQ(g_engine.kick_msg, "The host closed the game.");
  for (int i = 0; i < 119; i++) mp_step(1.0f / 60);
  EXPECT_EQ(mp_role(), 1); // just under 2 s
  mp_step(0.05f);
  EXPECT_EQ(mp_role(), 0);
  g_engine.kick_msg[0] = 0;
}

} // namespace
