// test_conn.cpp - The opening exchange and the sealed records between a client and a host record, without sockets.
#include <gtest/gtest.h>

#include <cstring>

#include "mp_wire.h"
#include "mptest.h"

namespace {

struct Link {
  MpPeer *c, *h;
};

// Client record 0 and host record 1 in one process; the roles switch as bytes are handed over.
Link link_start(const char *name = "Alice") {
  mp_test_reset();
  Link l = {&g_mp.peers[0], &g_mp.peers[1]};
  g_mp.local_test = 1; // no username tickets (and no device file) in these tests
  l.c->in_use = l.c->ready = 1;
  l.c->id = 1;
  mp_make_keypair(l.c);
  mp_put_enc(l.c, MP_MAGIC, 4);
  mp_put_enc(l.c, l.c->pk, 32);
  std::vector<uint8_t> hello;
  uint8_t avatar[34] = {}, device[16] = {};
  mp_hello_payload(hello, name, avatar, device, "", 0, nullptr);
  mp_msg(l.c, 'H', hello.data(), hello.size());
  g_mp.role = 2;
  mp_flush(l.c);
  l.h->in_use = 1;
  l.h->id = 2;
  return l;
}

// Moves what `from` has for the wire into `to`'s input, step bytes at a time, processing each.
void deliver(MpPeer *from, MpPeer *to, int to_role, size_t step = 1 << 30) {
  g_mp.role = to_role == 1 ? 2 : 1;
  mp_flush(from);
  std::string bytes((const char *)from->sealed_out.data(), from->sealed_out.size());
  from->sealed_out.clear();
  g_mp.role = to_role;
  for (size_t at = 0; at < bytes.size() && to->in_use; at += step) {
    to->raw.append(bytes.data() + at, std::min(step, bytes.size() - at));
    mp_process(to);
  }
}

TEST(MpConn, HelloStaysQueuedUntilTheKeysAreAgreedThenArrivesSealed) {
  Link l = link_start();
  // Only the opening is on the wire; the Hello waits in plain text inside the client.
  EXPECT_EQ(l.c->sealed_out.size(), (size_t)MP_OPENING_BYTES);
  EXPECT_GT(l.c->out.size(), 0u);
  deliver(l.c, l.h, 1);
  EXPECT_TRUE(l.h->sealed);
  EXPECT_FALSE(l.h->hello); // the Hello has not come yet
  deliver(l.h, l.c, 2);
  EXPECT_TRUE(l.c->sealed);
  // Sealed now: the Hello leaves as one record whose plaintext never shows on the wire.
  mp_flush(l.c);
  std::string wire((const char *)l.c->sealed_out.data(), l.c->sealed_out.size());
  EXPECT_EQ(wire.find("Alice"), std::string::npos);
  deliver(l.c, l.h, 1);
  EXPECT_TRUE(l.h->hello);
  EXPECT_STREQ(l.h->uname, "Alice");
  // The Welcome comes back through the host's sealed records.
  deliver(l.h, l.c, 2);
  EXPECT_EQ(g_mp.my_id, 2);
  EXPECT_STREQ(g_mp.my_name, "Alice");
}

TEST(MpConn, RecordsOpenWhetherSplitByteByByteOrManyAtOnce) {
  for (size_t step : {(size_t)1, (size_t)7, (size_t)1 << 30}) {
    Link l = link_start();
    deliver(l.c, l.h, 1, step);
    deliver(l.h, l.c, 2, step);
    deliver(l.c, l.h, 1, step);
    EXPECT_TRUE(l.h->hello) << "step " << step;
  }
}

TEST(MpConn, RecordLengthLimitAndTamperingEndTheConnection) {
  struct Case {
    const char *what;
    int length;     // plaintext length of the record sent
    int tamper;     // flip a ciphertext byte
    int reorder;    // send the second record first
    int survives;
  } cases[] = {
      {"a full 16384-byte record", 16384, 0, 0, 1},
      {"a record announcing 16385 bytes", 16385, 0, 0, 0},
      {"a changed byte", 100, 1, 0, 0},
      {"records out of order", 100, 0, 1, 0},
  };
  for (const Case &k : cases) {
    Link l = link_start();
    deliver(l.c, l.h, 1);
    deliver(l.h, l.c, 2);
    deliver(l.c, l.h, 1);
    ASSERT_TRUE(l.h->hello);
    // One message of an ignored type filling the record, so a record that opens parses cleanly.
    std::vector<uint8_t> plain(std::min(k.length, 16384), 0);
    uint32_t mlen = (uint32_t)plain.size() - 4;
    memcpy(plain.data(), &mlen, 4);
    plain[4] = 'Z';
    std::vector<uint8_t> rec1(plain.size() + 18), rec2(plain.size() + 18);
    mp_seal_record(l.c->send_key, l.c->send_ctr, plain.data(), plain.size(), rec1.data());
    mp_seal_record(l.c->send_key, l.c->send_ctr + 1, plain.data(), plain.size(), rec2.data());
    if (k.length > 16384) rec1[0] = 0x01, rec1[1] = 0x40; // 16385
    if (k.tamper) rec1[20] ^= 1;
    g_mp.role = 1;
    if (k.reorder) l.h->raw.append(rec2.data(), rec2.size());
    l.h->raw.append(rec1.data(), rec1.size());
    mp_process(l.h);
    EXPECT_EQ(l.h->in_use, k.survives) << k.what;
  }
}

TEST(MpConn, ZeroLengthMessageAndOversizedMessageEndTheConnection) {
  for (uint32_t len : {0u, (uint32_t)MP_MSG_MAX + 1}) {
    Link l = link_start();
    deliver(l.c, l.h, 1);
    deliver(l.h, l.c, 2);
    deliver(l.c, l.h, 1);
    uint8_t m[5] = {(uint8_t)len, (uint8_t)(len >> 8), (uint8_t)(len >> 16), (uint8_t)(len >> 24), 'C'};
    mp_put(l.c, m, 5);
    deliver(l.c, l.h, 1);
    EXPECT_FALSE(l.h->in_use) << "length " << len;
  }
}

TEST(MpConn, HostRefusesAWrongMagicInPlainText) {
  mp_test_reset();
  g_mp.role = 1;
  MpPeer *h = &g_mp.peers[1];
  h->in_use = 1;
  h->raw.append("HELLO", 5);
  mp_process(h);
  std::string want = std::string("\x28\0\0\0K", 5) + "This game needs a newer version of Vek.";
  EXPECT_EQ(std::string((const char *)h->sealed_out.data(), h->sealed_out.size()), want);
  EXPECT_TRUE(h->leaving);
  EXPECT_FLOAT_EQ(h->leave_timer, 1.5f);
}

TEST(MpConn, ClientReadsTheHostsRefusalOrAnOlderHost) {
  struct Case {
    std::string bytes, status;
  } cases[] = {
      {std::string("\x13\0\0\0K", 5) + "This game is full.", "This game is full."},
      {"VKE0 and more", "The host runs an older version of Vek."},
  };
  for (const Case &k : cases) {
    Link l = link_start();
    g_mp.role = 2;
    l.c->raw.append(k.bytes.data(), k.bytes.size());
    mp_process(l.c);
    EXPECT_FALSE(l.c->in_use);
    EXPECT_EQ(g_mp.dl_done, -1);
    EXPECT_EQ(std::string(g_mp.status), "Lost the connection to the host (" + k.status + ").");
  }
}

} // namespace
