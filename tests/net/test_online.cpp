// test_online.cpp - The web-service client against its stand-in: texts, identity, listing, discovery, friends.
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "console.h"
#include "discovery.h"
#include "identity.h"
#include "listing.h"
#include "mp.h"
#include "mptest.h"
#include "onlinetest.h"
#include "portopen.h"
#include "social.h"
#include "state.h"
#include "tunnel.h"
#include "webjson.h"

namespace {

// Returns the whole file as raw bytes. A file that can't be opened gives an empty string, so the
// size and content checks built on it fail instead of crashing.
std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(OnlineText, EscapeAndEncode) {
  char out[200];
  struct Case {
    const char *src;
    size_t cap;
    const char *want;
  } escapes[] = {
      {"a\tb\nc", 200, "abc"},                // control bytes are dropped
      {"say \"hi\" \\o/", 200, "say \\\"hi\\\" \\\\o/"},
      {"abcdef", 4, "ab"},                    // stops once two bytes short of the capacity
      {"\"x", 4, "\\\""},                     // an escape counts two
      {"a\"x", 4, "a\\\""},                   // ... so written last it may end one short
      {"caf\xc3\xa9", 200, "caf\xc3\xa9"},    // UTF-8 passes through
  };
  for (const Case &c : escapes) {
    // A character is begun while at least two bytes besides the terminator are free. With a
    // capacity of 4, "abcdef" stops after "ab", but a quote after "a" still starts and makes 3
    // bytes, which fill the buffer exactly with the terminator.
    jescape(c.src, out, c.cap);
    EXPECT_STREQ(out, c.want) << c.src;
  }
  struct Enc {
    const char *src, *want;
  } encs[] = {
      {"a b~", "a%20b%7E"},
      {"Az09-._", "Az09-._"},
      {"O'Brien $(id)", "O%27Brien%20%24%28id%29"},
      {"\xc3\xa9", "%C3%A9"},
  };
  for (const Enc &e : encs) {
    // urlenc is given no capacity, so its output buffer must hold at least 200 bytes.
    urlenc(e.src, out);
    EXPECT_STREQ(out, e.want) << e.src;
  }
  // A long text stops once the output passed 195 characters: 66 encoded bytes make 198.
  std::string many(100, ' ');
  // Each blank becomes three bytes. After 65 of them the output is 195 long, which is not yet past
  // the mark, so one more is written: 198 bytes and the terminator use 199 of the 200.
  urlenc(many.c_str(), out);
  EXPECT_EQ(strlen(out), 198u);
  // RFC 4648 section 10.
  struct B64 {
    const char *src, *want;
  } b64s[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const B64 &b : b64s) {
    base64((const uint8_t *)b.src, strlen(b.src), out);
    EXPECT_STREQ(out, b.want) << b.src;
  }
}

TEST(OnlineText, KeysAndStrings) {
  // The word code stands in escaped quotes inside an earlier value, and the real key has blanks
  // around its colon. A plain text search for the key would stop at the wrong place or miss it.
  const char *answer = "{\"note\":\"the \\\"code\\\" is x\", \"code\" : \"AB\\\"C\", \"n\": 42, \"f\":2.5}";
  WebValue reply;
  ASSERT_TRUE(webjson_parse(answer, &reply));
  char out[40];
  // The size given to webjson_str counts characters without the terminator, so a 40-byte buffer is
  // passed as 39. The call with 2 below shows it: two characters come back, and the terminator
  // goes after them.
  webjson_str(reply, "code", out, 39);
  EXPECT_STREQ(out, "AB\"C");  // the escaped quote inside the note is not the key
  webjson_str(reply, "code", out, 2);
  EXPECT_STREQ(out, "AB");
  webjson_str(reply, "n", out, 39);
  EXPECT_STREQ(out, "");  // not a string
  webjson_str(reply, "missing", out, 39);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(webjson_int(reply, "n", -1), 42);
  EXPECT_EQ(webjson_int(reply, "missing", -1), -1);
  EXPECT_DOUBLE_EQ(webjson_num(reply, "f", 0), 2.5);
}

// The address is the first word of the file with its closing slashes removed. Each rewrite takes
// effect on the next call, so the three parts of this test need no restart in between.
TEST_F(OnlineTest, BaseAddressFromFile) {
  OnlineStandin::write_base(svc.base() + "/ trailing words");
  EXPECT_EQ(std::string(online_url()), svc.base());
  OnlineStandin::write_base("http://127.0.0.1:1///");
  EXPECT_STREQ(online_url(), "http://127.0.0.1:1");
  // An empty first line turns online features off.
  OnlineStandin::write_base("");
  EXPECT_STREQ(online_url(), "");
  // With no address there is nothing to wait for: the claim is already in state 4 when the call
  // returns. Hosting reports the same lack through its polled state, hence the wait further down.
  online_name_claim("Bob");
  char msg[200];
  EXPECT_EQ(online_name_state(nullptr, 0, msg, sizeof msg), 4);
  EXPECT_STREQ(msg, "Usernames aren't set up in this copy of Vek yet.");
  char addr[160];
  EXPECT_EQ(online_lookup("ABCDEF", addr, sizeof addr, msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "Online games aren't set up in this copy of Vek yet.");
  online_host_begin(47800, "Host", "Game", 8, 2);
  const char *code = nullptr, *message = nullptr;
  EXPECT_TRUE(online_wait([&] { return online_host_state(&code, &message) == -1; }));
  EXPECT_STREQ(message, "Online games aren't set up in this copy of Vek yet.");
  online_host_end();
  EXPECT_EQ(svc.log_count("\"path\""), 0);
}

TEST_F(OnlineTest, RequestsAndAnswers) {
  // Values with quotes, apostrophes and shell words reach the service as they are.
  std::string odd = "O'Brien $(id>/tmp/p) `x`";
  char esc[200], body[400];
  // The text has to be escaped before it goes into the hand-made body, or its quotes would end the
  // JSON string early. The service sends the name back, so one comparison covers escaping, sending
  // and parsing.
  jescape(odd.c_str(), esc, sizeof esc);
  snprintf(body, sizeof body, "{\"name\":\"%s\"}", esc);
  char out[1000];
  EXPECT_EQ(online_http("POST", (svc.base() + "/api/name").c_str(), body, out, sizeof out), 200);
  WebValue reply;
  ASSERT_TRUE(webjson_parse(out, &reply));
  char name[80];
  webjson_str(reply, "name", name, 79);
  EXPECT_EQ(std::string(name), odd);
  // Counted before the next POST, which sends the same kind of body again.
  EXPECT_EQ(svc.log_count("application/json"), 1);
  // An answer larger than the buffer is cut to the buffer less one byte.
  char small[10];
  // Cutting the answer does not change the status: the call still returns 200, with nine
  // characters and the terminator in the ten bytes.
  EXPECT_EQ(online_http("POST", (svc.base() + "/api/name").c_str(), body, small, sizeof small), 200);
  EXPECT_EQ(strlen(small), 9u);
  // A connection closed without an answer, and schemes other than http(s).
  svc.script("/api/standing", "[{\"close\":true}]");
  // A return of 0 means no HTTP answer was had, whatever the cause: a closed connection, a scheme
  // that isn't handled, or a port where nothing listens.
  EXPECT_EQ(online_http("GET", (svc.base() + "/api/standing").c_str(), nullptr, out, sizeof out), 0);
  EXPECT_EQ(online_http("GET", ("ftp://127.0.0.1:" + std::to_string(svc.port) + "/").c_str(), nullptr, out, sizeof out), 0);
  EXPECT_EQ(online_http("GET", "http://127.0.0.1:1/", nullptr, out, sizeof out), 0);
  // The buffer held the echoed name after the first request, so failed requests have to empty it
  // rather than leave the old answer to be read as new.
  EXPECT_STREQ(out, "");
}

TEST_F(OnlineTest, DeviceAndKeyFilesAreOwnerOnly) {
  std::string hex = online_device_hex();
  EXPECT_EQ(hex.size(), 32u);
  std::string text = read_file(svc.dir + "/vek_device.txt");
  // The file holds 64 characters and a line feed, while the id given out has 32, so the id is
  // never the whole stored text.
  ASSERT_EQ(text.size(), 65u);
  EXPECT_EQ(text[64], '\n');
  struct stat st;
  ASSERT_EQ(stat((svc.dir + "/vek_device.txt").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type, which st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The id never changes within a run, even when the file goes.
  unlink((svc.dir + "/vek_device.txt").c_str());
  EXPECT_EQ(std::string(online_device_hex()), hex);

  // Only lower-case hex keys are stored.
  char key[80];
  name_key_save("ABCDEF");
  name_key_save("");
  name_key_save("12ab; rm");
  name_key(key, sizeof key);
  EXPECT_STREQ(key, "");
  // A refused key must not even create the file. This has to be checked before the valid save
  // below, which does create it.
  EXPECT_NE(access((svc.dir + "/vek_name.txt").c_str(), F_OK), 0);
  name_key_save("00ff");
  name_key(key, sizeof key);
  EXPECT_STREQ(key, "00ff");
  ASSERT_EQ(stat((svc.dir + "/vek_name.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary files are left beside them.
  std::string listing;
  // The directory stands in single quotes because popen hands the line to a shell. The -a makes ls
  // show names that begin with a dot too.
  FILE *p = popen(("ls -a '" + svc.dir + "'").c_str(), "r");
  char line[200];
  while (fgets(line, sizeof line, p)) listing += line;
  pclose(p);
  // A temporary name made by adding a dot and a suffix to either file's name would contain
  // ".txt.", while the finished files end in ".txt" and don't match.
  EXPECT_EQ(listing.find(".txt."), std::string::npos) << listing;
}

TEST_F(OnlineTest, DeviceFileWithUpperCaseDigitsIsKept) {
  // Sixty-four upper-case digits are a valid stored secret, although a name key in upper case is
  // refused. If they were rejected and a new secret written, the comparison below would catch it.
  std::string secret(64, 'A');
  std::ofstream(svc.dir + "/vek_device.txt") << secret << "\n";
  online_device_hex();
  EXPECT_EQ(read_file(svc.dir + "/vek_device.txt"), secret + "\n");
}

// A claim runs in the background and is followed by polling its state: 1 while it waits, 2 when
// the name is granted, 3 when the service refuses it, and 4 when the service fails or can't be
// reached. The key that comes with a granted name is saved by the client itself, so name_key finds
// it without a further call.
TEST_F(OnlineTest, NameClaims) {
  char name[40], msg[200];
  online_name_claim("Bob's");
  ASSERT_TRUE(online_wait([] { return online_name_state(nullptr, 0, nullptr, 0) != 1; }));
  EXPECT_EQ(online_name_state(name, sizeof name, msg, sizeof msg), 2);
  EXPECT_STREQ(name, "Bob's");
  EXPECT_STREQ(msg, "");
  char key[80];
  name_key(key, sizeof key);
  EXPECT_STREQ(key, "0123abcd0123abcd0123abcd0123abcd");  // the stand-in's key
  EXPECT_EQ(svc.log_count("\\\"key\\\": \\\"\\\""), 0);

  struct Case {
    const char *script;
    int state;
    const char *msg;
  } cases[] = {
      {"[{\"status\":409,\"body\":\"{}\"}]", 3,
       "Couldn't reach the Vek website. Picking a username needs the internet (just once)."},
      {"[{\"status\":403,\"body\":\"{\\\"error\\\":\\\"Not that name.\\\"}\"}]", 3, "Not that name."},
      {"[{\"status\":500,\"body\":\"oops\"}]", 4,
       "Couldn't reach the Vek website. Picking a username needs the internet (just once)."},
      {"[{\"close\":true}]", 4, "Couldn't reach the Vek website. Picking a username needs the internet (just once)."},
  };
  // A 4xx answer ends in state 3, while a 500 or a dropped connection ends in state 4. The
  // service's own error text is shown if it sent one; the 409 without one falls back to the
  // general message.
  for (const Case &c : cases) {
    svc.script("/api/name", c.script);
    // The claim must put the state back to 1 before it returns. Otherwise the wait below would end
    // at once on the result of the previous case.
    online_name_claim("Ann");
    ASSERT_TRUE(online_wait([] { return online_name_state(nullptr, 0, nullptr, 0) != 1; }));
    EXPECT_EQ(online_name_state(nullptr, 0, msg, sizeof msg), c.state) << c.script;
    EXPECT_STREQ(msg, c.msg) << c.script;
  }
}

// The joiner's side fetches a ticket made for a host's device, and the host's side checks it
// against the name and device the joiner gave. A check returns an id at once, whose result is 0
// until it settles: 1 valid, 2 refused, 3 service not reached.
TEST_F(OnlineTest, TicketsFetchedAndChecked) {
  const char *own = online_device_hex();
  online_ticket_fetch("ffffffffffffffffffffffffffffffff", own);
  char ticket[100];
  ASSERT_TRUE(online_wait([&] { return online_ticket_get(ticket, sizeof ticket) == 1; }));
  EXPECT_EQ(std::string(ticket), std::string("t-") + own);
  // Both checks are under way together, so each result must be kept under its own id and not in
  // one shared place.
  int good = online_ticket_check(ticket, "Bob", own);
  int bad = online_ticket_check("t-forged", "Bob", own);
  ASSERT_TRUE(online_wait([&] { return online_ticket_result(good) && online_ticket_result(bad); }));
  EXPECT_EQ(online_ticket_result(good), 1);
  EXPECT_EQ(online_ticket_result(bad), 2);
  // An id whose slot has been taken by a check 64 later answers refused.
  EXPECT_EQ(online_ticket_result(good + 64), 2);
}

// A joiner's ticket names the device it sent in its Hello (whatever the program set with
// mp_set_device), so the host's check compares the same id: the ticket is fetched when the
// host's Welcome arrives.
TEST_F(OnlineTest, AJoinersTicketNamesTheDeviceItSent) {
  mp_test_reset();
  g_mp.role = 2;
  MpPeer *host = &g_mp.peers[0];
  host->in_use = 1;
  host->id = 1;
  uint8_t device[16];
  // Sixteen bytes of 0x5a print as the 32 digits expected in the ticket. The host's device below
  // is filled with 0xee, so a mix-up of the two would show.
  memset(device, 0x5a, sizeof device);
  mp_set_device(device);
  // The 4 is the length of the name "Host" that follows it. After the name come 16 device bytes,
  // and then the game's name, which has no length byte and runs to the end of the message.
  std::vector<uint8_t> welcome = {2, 0, 0, 0, 0, 4, 'H', 'o', 's', 't'};
  welcome.insert(welcome.end(), 16, 0xee);  // the host's device
  for (char c : std::string("Game")) welcome.push_back((uint8_t)c);
  mp_handle(host, 'W', welcome.data(), welcome.size());
  char ticket[100];
  ASSERT_TRUE(online_wait([&] { return online_ticket_get(ticket, sizeof ticket) == 1; }));
  EXPECT_STREQ(ticket, "t-5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a");
  // g_mp is shared by the tests of the program, so the joiner's role and the connection in slot 0
  // are cleared again.
  mp_test_reset();
}

TEST_F(OnlineTest, TicketCheckRetriesThenUnreachable) {
  // 503, 503, then valid: the waits are 2 s and 4 s.
  svc.script("/api/ticket", "[{\"status\":503},{\"status\":503},{\"status\":200,\"body\":\"{\\\"ok\\\":true}\"}]");
  int id = online_ticket_check("t-x", "Bob", "00");
  // Read straight after the start, the check is still open. A 503 must leave it at 0 as well,
  // since the wait below ends on the first other value.
  EXPECT_EQ(online_ticket_result(id), 0);
  ASSERT_TRUE(online_wait([&] { return online_ticket_result(id) != 0; }, 15));
  EXPECT_EQ(online_ticket_result(id), 1);
  EXPECT_EQ(svc.log_count("/api/ticket"), 3);
  OnlineStandin::write_base("http://127.0.0.1:1");
  id = online_ticket_check("t-x", "Bob", "00");
  // The 3 s allowed are less than the 6 s that the two waits above add up to. A service that can't
  // be reached must therefore settle as 3 without going through both of them.
  ASSERT_TRUE(online_wait([&] { return online_ticket_result(id) != 0; }, 3));
  EXPECT_EQ(online_ticket_result(id), 3);
}

// The names and game titles hold braces, brackets and escaped quotes, and one note contains the
// word incoming in quotes. Counting brackets or searching for keys in the plain text would split
// the rows wrongly or take the note for the incoming list.
TEST(OnlineParse, FriendsListWithBracesInStrings) {
  const char *answer =
      "{\"me\":\"Ann\",\"friends\":["
      "{\"name\":\"Bob}\",\"playing\":{\"game\":\"Obby {2} [hard]\",\"code\":\"QX7K2M\"}},"
      "{\"name\":\"Cy\\\"d\"},"
      "{\"name\":\"Dee\",\"note\":\"has \\\"incoming\\\": ] in it\"}"
      "],\"incoming\":[\"Eve\",\"F]x\"],\"outgoing\":[]}";
  FriendRow rows[10];
  char in[100][32], out[100][32], me[32];
  // Starting at -1 shows that the counts are really written: the empty outgoing list has to store
  // a 0.
  int n_in = -1, n_out = -1;
  int n = friends_parse(answer, rows, 10, in, &n_in, out, &n_out, me, sizeof me);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(rows[0].name, "Bob}");
  EXPECT_EQ(rows[0].playing, 1);
  EXPECT_STREQ(rows[0].game, "Obby {2} [hard]");
  EXPECT_STREQ(rows[0].code, "QX7K2M");
  EXPECT_STREQ(rows[1].name, "Cy\"d");
  EXPECT_EQ(rows[1].playing, 0);
  EXPECT_STREQ(rows[2].name, "Dee");
  ASSERT_EQ(n_in, 2);
  EXPECT_STREQ(in[0], "Eve");
  EXPECT_STREQ(in[1], "F]x");
  EXPECT_EQ(n_out, 0);
  EXPECT_STREQ(me, "Ann");
  // No friends list at all: no rows.
  EXPECT_EQ(friends_parse("{\"error\":\"x\"}", rows, 10, in, &n_in, out, &n_out, me, sizeof me), 0);
}

TEST_F(OnlineTest, FriendsRefreshAndNames) {
  char names[200];
  // A return of 0 means no list has been loaded yet, which a caller must tell apart from a loaded
  // list without friends.
  EXPECT_EQ(online_friends_names(names, sizeof names), 0);
  svc.post("/_friends", "{\"me\":\"Ann\",\"friends\":[{\"name\":\"Bob\"},{\"name\":\"Cy\"}],\"incoming\":[]}");
  online_friends_refresh();
  ASSERT_TRUE(online_wait([&] { return online_friends_names(names, sizeof names) == 1; }));
  // Every name is followed by a comma, the last one too.
  EXPECT_STREQ(names, "Bob,Cy,");
  EXPECT_STREQ(online_friends_me(), "Ann");
  // A refused action leaves the list and says why.
  svc.script("/api/friends", "[{\"status\":404,\"body\":\"{\\\"error\\\":\\\"No such player.\\\"}\"}]");
  online_friends_do("add", "Zed");
  ASSERT_TRUE(online_wait([&] { return online_friends_msg(nullptr)[0] != 0; }));
  EXPECT_STREQ(online_friends_msg(nullptr), "No such player.");
  // The return value is the number of rows copied, so with no room it is 0 even though two friends
  // are held. The call with four rows below shows that the refused action left them in place.
  EXPECT_EQ(online_friends_get(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  FriendRow rows[4];
  EXPECT_EQ(online_friends_get(rows, 4, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
}

TEST_F(OnlineTest, AnActionIsFollowedByTheListInTheSameJob) {
  svc.post("/_friends", "{\"me\":\"Ann\",\"friends\":[{\"name\":\"Bob\"}],\"incoming\":[]}");
  online_friends_do("add", "Cy");
  // The busy mark has to stay set from the action until the list has been read. If it dropped
  // between the two requests, the log below could be taken before the second arrived.
  ASSERT_TRUE(online_wait([&] {
    int busy = 1;
    online_friends_get(nullptr, 0, nullptr, nullptr, nullptr, nullptr, &busy);
    return busy == 0;
  }));
  // The action answered 200 without a message: no message, and the lists were read after it.
  EXPECT_STREQ(online_friends_msg(nullptr), "");
  std::string log = svc.log();
  // The log is JSON that keeps each request body as a string, so a quote in a body appears there
  // as a backslash and a quote. The search text needs both.
  size_t add = log.find("\\\"action\\\":\\\"add\\\"");
  size_t list = log.find("\\\"action\\\":\\\"list\\\"");
  ASSERT_NE(add, std::string::npos) << log;
  ASSERT_NE(list, std::string::npos) << log;
  EXPECT_LT(add, list);
  EXPECT_EQ(online_friends_get(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// Requests of one path from the stand-in's log, their bodies parsed.
std::vector<nlohmann::json> bodies(OnlineStandin &svc, const std::string &path) {
  std::vector<nlohmann::json> out;
  // The log is parsed first, and then each body in it, which is JSON held as text. The parser
  // throws on malformed input, so a body whose escaping went wrong fails the calling test.
  nlohmann::json log = nlohmann::json::parse(svc.log());
  for (auto &r : log["requests"])
    if (r["path"] == path) out.push_back(nlohmann::json::parse(r["body"].get<std::string>()));
  return out;
}

TEST_F(OnlineTest, PlayingUpdatesFoldWhileOneIsSent) {
  // The first update is held by the service for a while; the two calls made meanwhile become one
  // more update carrying the latest values.
  svc.script("/api/friends", "[{\"delay_ms\":400}]");
  online_playing("AAAAAA", "First");
  // The first request must have reached the service before the next two calls are made. Otherwise
  // it might not have left yet and could be folded in with them.
  ASSERT_TRUE(online_wait([&] { return svc.log_count("AAAAAA") == 1; }));
  online_playing("BBBBBB", "Second");
  online_playing("CCCCCC", "Third \"quoted\"");
  ASSERT_TRUE(online_wait([] { return online_playing_busy() == 0; }));
  auto sent = bodies(svc, "/api/friends");
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["code"], "AAAAAA");
  EXPECT_EQ(sent[1]["action"], "playing");
  EXPECT_EQ(sent[1]["code"], "CCCCCC");
  EXPECT_EQ(sent[1]["game"], "Third \"quoted\"");
  // A null code reports that playing has stopped. The log keeps growing within a test, so this is
  // the third entry and the two earlier ones remain.
  online_playing(nullptr, nullptr);
  ASSERT_TRUE(online_wait([] { return online_playing_busy() == 0; }));
  sent = bodies(svc, "/api/friends");
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2]["action"], "stopped");
  EXPECT_FALSE(sent[2].contains("code"));
}

TEST_F(OnlineTest, PlayerReports) {
  for (int i = 1; i <= 40; i++) chat_add_kind("Bob", ("line " + std::to_string(i)).c_str(), 0);
  chat_add_kind("", "a system line", 1);
  snprintf(g_engine.player_name, sizeof g_engine.player_name, "Ann");
  // The picture contains a zero byte, so its length has to be passed along and can't be found by
  // looking for a terminator.
  const uint8_t shot[] = {'P', 'N', 'G', 0, 1};
  online_report("ab\"cd", "Bob", "spam", "said \"buy\"", "Fun Game", shot, sizeof shot);
  // An empty status means the report is still being sent. Each new report must clear the old text
  // before it returns, or the later waits would end on the previous result.
  ASSERT_TRUE(online_wait([] { return online_report_status(nullptr)[0] != 0; }));
  EXPECT_STREQ(online_report_status(nullptr), "Report sent. Thanks for keeping Vek safe.");
  auto sent = bodies(svc, "/api/report");
  ASSERT_EQ(sent.size(), 1u);
  const auto &r = sent[0];
  EXPECT_EQ(r["reporter"], online_device_hex());
  EXPECT_EQ(r["reporterName"], "Ann");
  EXPECT_EQ(r["target"], "ab\"cd");  // a peer's text cannot break out of its string
  EXPECT_EQ(r["note"], "said \"buy\"");
  EXPECT_EQ(r["version"], 9);
  // The last 15 lines, oldest first: Bob's lines 27..40 and the system line without a name.
  ASSERT_EQ(r["chat"].size(), 15u);
  EXPECT_EQ(r["chat"][0], "Bob: line 27");
  EXPECT_EQ(r["chat"][13], "Bob: line 40");
  EXPECT_EQ(r["chat"][14], "a system line");
  EXPECT_EQ(r["shot"], "UE5HAAE=");  // "PNG\0\1" in base64
  // Refusals and an unreachable service.
  svc.script("/api/report", "[{\"status\":403,\"body\":\"{\\\"error\\\":\\\"Too many reports.\\\"}\"},{\"close\":true}]");
  // The two scripted answers are used up in order: this report gets the refusal and the next one
  // the closed connection.
  online_report("00", "Bob", "spam", nullptr, nullptr, nullptr, 0);
  ASSERT_TRUE(online_wait([] { return online_report_status(nullptr)[0] != 0; }));
  EXPECT_STREQ(online_report_status(nullptr), "Report not sent: Too many reports.");
  online_report("00", "Bob", "spam", nullptr, nullptr, nullptr, 0);
  ASSERT_TRUE(online_wait([] { return online_report_status(nullptr)[0] != 0; }));
  EXPECT_STREQ(online_report_status(nullptr), "Report not sent: couldn't reach the Vek website.");
  // Index 1 is the refused report, which was sent without a picture. The key is left out
  // altogether instead of being sent empty.
  EXPECT_FALSE(bodies(svc, "/api/report")[1].contains("shot"));
  OnlineStandin::write_base("");
  online_report("00", "Bob", "spam", nullptr, nullptr, nullptr, 0);
  // No wait is needed here: without an address the status is set before online_report returns.
  EXPECT_STREQ(online_report_status(nullptr), "Report not sent: online games aren't set up in this copy of Vek.");
  g_engine.player_name[0] = 0;
}

TEST_F(OnlineTest, BugReports) {
  online_bug("crash", "It fell over", "say \"hi\"\\path\n\tindented\x01");
  int busy = 1;
  // The bug status is followed through its busy mark and not, as with reports, through its text
  // becoming non-empty.
  ASSERT_TRUE(online_wait([&] {
    online_bug_status(&busy);
    return busy == 0;
  }));
  EXPECT_STREQ(online_bug_status(nullptr), "Sent, thanks. It's Anonymous #1, and shows on the Bugs page once it's checked.");
  auto sent = bodies(svc, "/api/bug");
  ASSERT_EQ(sent.size(), 1u);
  // Quotes, backslashes and line feeds kept (escaped on the wire); the tab and the 0x01 dropped.
  EXPECT_EQ(sent[0]["log"], "say \"hi\"\\path\nindented");
  EXPECT_EQ(sent[0]["kind"], "crash");
  EXPECT_EQ(sent[0]["version"], "net 9");
  svc.script("/api/bug", "[{\"status\":500,\"body\":\"{\\\"error\\\":\\\"Down for maintenance.\\\"}\"}]");
  online_bug("idea", "More hats", nullptr);
  ASSERT_TRUE(online_wait([&] {
    online_bug_status(&busy);
    return busy == 0;
  }));
  EXPECT_STREQ(online_bug_status(nullptr), "Not sent: Down for maintenance.");
  // A long log is cut so that the body stays within its buffer, still valid JSON.
  std::string log(5000, 'x');
  std::string body = bug_body("k", "t", log.c_str());
  // Escaping can at most double a character, so the bound allows two bytes for each one in the log
  // and 2000 for the rest: 12,000 here. The 5000 plain letters need no escaping and come back
  // whole.
  EXPECT_LE(body.size(), 2000 + 2 * log.size());
  EXPECT_EQ(nlohmann::json::parse(body)["log"], log);
  OnlineStandin::write_base("");
  online_bug("idea", "x", nullptr);
  EXPECT_STREQ(online_bug_status(nullptr), "Not sent: online isn't set up in this copy of Vek.");
}

TEST_F(OnlineTest, Standing) {
  svc.script("/api/standing",
             "[{\"status\":200,\"body\":\"{\\\"blocked\\\":true,\\\"left\\\":90000,\\\"reason\\\":\\\"spam\\\"}\"}]");
  online_standing_check("O'Brien");
  int busy = 1;
  ASSERT_TRUE(online_wait([&] {
    online_standing(nullptr, nullptr, nullptr, &busy);
    return busy == 0;
  }));
  double left = 0;
  const char *reason = nullptr;
  EXPECT_EQ(online_standing(&left, nullptr, &reason, nullptr), 1);
  // The time left arrives in milliseconds and is read in seconds, counting down from the answer.
  // The range of 80 to 90 leaves room for the time spent polling.
  EXPECT_GT(left, 80);  // 90,000 ms
  EXPECT_LE(left, 90);
  EXPECT_STREQ(reason, "spam");
  // The name travels in the address and not in a body, so the apostrophe must be percent-encoded.
  EXPECT_EQ(svc.log_count("name=O%27Brien"), 1);
}

TEST(OnlineParse, GamesList) {
  const char *answer =
      "{\"games\":[{\"game\":\"A {x}\",\"host\":\"h\",\"ip\":\"1.2.3.4\",\"players\":2,\"version\":9},"
      "{\"game\":\"Old\",\"ip\":\"1.2.3.5\",\"version\":8},"
      "{\"game\":\"Both\",\"ip\":\"1.2.3.6\",\"port\":5000,\"url\":\"wss://a.example\",\"thumb\":true},"
      "{\"game\":\"Neither\"},"
      "{\"game\":\"Port\",\"ip\":\"1.2.3.7\",\"port\":5001}]}";
  OnlineGameEntry e[10];
  // Three of the five entries remain: "Old" has another version and "Neither" has no address. An
  // entry that gives no version is accepted. A url wins over ip and port, a missing port becomes
  // 47800 and a missing max becomes 16.
  int n = online_list_parse(answer, e, 10);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(e[0].game, "A {x}");
  EXPECT_STREQ(e[0].address, "1.2.3.4:47800");
  EXPECT_EQ(e[0].players, 2);
  EXPECT_EQ(e[0].max, 16);
  EXPECT_STREQ(e[1].address, "wss://a.example");
  EXPECT_EQ(e[1].thumbnail, 1);
  EXPECT_STREQ(e[2].address, "1.2.3.7:5001");
  // Sixty objects keep the first fifty.
  std::string many = "[";
  for (int i = 0; i < 60; i++) many += "{\"game\":\"g" + std::to_string(i) + "\",\"ip\":\"1.1.1.1\"},";
  many += "]";
  // The array has room for all sixty, so it is the 50 passed below that ends the list. This text
  // is also a bare array with a comma after its last entry, and both are accepted.
  OnlineGameEntry big[60];
  EXPECT_EQ(online_list_parse(many.c_str(), big, 50), 50);
  EXPECT_STREQ(big[49].game, "g49");
  // A list cut off by the answer's buffer keeps the games before the cut; a key written inside a
  // description is not the entry's own; a damaged entry is passed over.
  const char *cut =
      "{\"games\":[{\"game\":\"Kept\",\"desc\":\"not \\\"version\",\"ip\":\"1.2.3.4\",\"max\":4},"
      "{\"game\":\"Bad\",\"ip\":\"1.2.3.5\",},"
      "{\"game\":\"Cut\",\"ip\":\"1.2";
  // "Bad" fails on the comma before its closing brace and "Cut" never closes, so neither is kept.
  // "Kept" must still have its max read correctly after the escaped quote in its description.
  n = online_list_parse(cut, e, 10);
  ASSERT_EQ(n, 1);
  EXPECT_STREQ(e[0].game, "Kept");
  EXPECT_STREQ(e[0].description, "not \"version");
  EXPECT_EQ(e[0].max, 4);
}

// A listing through the tunnel stand-in: the texts, the check-ins every 60 s of ticks, the stop.
class ListingTest : public OnlineTest {
protected:
  std::string tunnel_log;
  void SetUp() override {
    OnlineTest::SetUp();
    tunnel_log = svc.dir + "/tunnel.log";
    setenv("VEK_CLOUDFLARED", (std::string(VEK_NET_TEST_DIR) + "/../standins/cloudflared.py").c_str(), 1);
    setenv("VEK_TUNNEL_MODE", "ok", 1);
    setenv("VEK_TUNNEL_LOG", tunnel_log.c_str(), 1);
  }
  int state(const char **code = nullptr, const char **msg = nullptr) { return online_host_state(code, msg); }
  // State 0 means the listing is still being set up. It leaves 0 for 1 when listed or for -1 when
  // it failed, and a live listing can later fall to -2.
  bool settled() { return state() != 0; }
};

TEST_F(ListingTest, ListedCheckedInAndStopped) {
  online_host_begin(47811, "O'Brien $(id>pwned)", "My \"Game\"", 8, 2);
  ASSERT_TRUE(online_wait([&] { return settled(); }, 45));
  const char *code = nullptr, *msg = nullptr;
  EXPECT_EQ(state(&code, &msg), 1) << msg;
  EXPECT_STREQ(code, "QX7K2M");
  EXPECT_EQ(online_host_tunnel(), 1);
  std::string log = svc.log();
  EXPECT_NE(log.find("O'Brien $(id>pwned)"), std::string::npos) << log;
  EXPECT_NE(log.find("wss://calm-river-stone-bird.trycloudflare.com"), std::string::npos);
  EXPECT_NE(access((svc.dir + "/pwned").c_str(), F_OK), 0);  // nothing ran it
  EXPECT_EQ(svc.log_count("/api/host"), 1);
  // The first tick after listing checks in at once; then every 60 s of ticks.
  online_host_tick(0.016f, 3);
  ASSERT_TRUE(online_wait([&] { return svc.log_count("/api/host") == 2; }));
  EXPECT_EQ(svc.log_count("\\\"players\\\":3"), 1);
  // The interval is counted in the seconds handed to the ticks, not in real time. These add up to
  // 59 since the last check-in, so one more second below brings the next.
  for (int i = 0; i < 59; i++) online_host_tick(1.0f, 3);
  // A request that should not happen can't be waited for. The pause gives a check-in sent too
  // early time to show up in the log.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(svc.log_count("/api/host"), 2);
  online_host_tick(1.0f, 3);
  ASSERT_TRUE(online_wait([&] { return svc.log_count("/api/host") == 3; }));
  // The log shows that the check-in arrived, not that its answer was read. The pause lets the
  // client store the new token, which the stop has to carry.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  online_host_end();
  // Checked without waiting: online_host_end must not return before the stop has reached the
  // service.
  EXPECT_EQ(svc.log_count("\\\"stop\\\":true"), 1);
  EXPECT_EQ(svc.log_count("\\\"token\\\":\\\"tok-3\\\""), 1);  // the stop carries the last token
  // The tunnel program was asked for the game port, and stopped with the listing.
  std::string targs = read_file(tunnel_log);
  EXPECT_NE(targs.find("tunnel\n--no-autoupdate\n--url\nhttp://127.0.0.1:47811\n"), std::string::npos) << targs;
  EXPECT_NE(targs.find("TERM"), std::string::npos);
  EXPECT_EQ(online_host_tunnel(), 0);
}

TEST_F(ListingTest, FirstCheckInRefused) {
  struct Case {
    const char *script;
    std::string msg;
  } cases[] = {
      {"[{\"status\":500,\"body\":\"x\"}]", "The Vek website answered with error 500."},
      {"[{\"status\":401,\"body\":\"x\"}]", "The Vek website is private (error 401): make it public on Netlify."},
      {"[{\"status\":400,\"body\":\"{\\\"error\\\":\\\"Bad name.\\\"}\"}]", "The Vek website said no: Bad name."},
      {"[{\"status\":403,\"body\":\"{\\\"blocked\\\":true,\\\"error\\\":\\\"Blocked.\\\"}\"}]", "Blocked."},
      {"[{\"close\":true}]", "Couldn't reach the Vek website (" + svc.base() + ")."},
  };
  for (const Case &c : cases) {
    // The answer is scripted before hosting begins, because the check-in is sent from the
    // background as soon as the tunnel is up.
    svc.script("/api/host", c.script);
    online_host_begin(47812, "Host", "Game", 8, 2);
    ASSERT_TRUE(online_wait([&] { return settled(); }, 45)) << c.script;
    const char *msg = nullptr;
    EXPECT_EQ(state(nullptr, &msg), -1) << c.script;
    EXPECT_EQ(std::string(msg), c.msg);
    // Ending the failed attempt takes the state back, so that the next case starts anew and its
    // wait doesn't end on this failure.
    online_host_end();
  }
  EXPECT_EQ(svc.log_count("\\\"stop\\\":true"), 0);  // never listed, nothing to stop
}

TEST_F(ListingTest, TakenOffTheListAndLostConnection) {
  online_host_begin(47813, "Host", "Game", 8, 2);
  ASSERT_TRUE(online_wait([&] { return settled(); }, 45));
  ASSERT_EQ(state(), 1);
  // A check-in that gets no answer keeps the listing.
  svc.script("/api/host", "[{\"close\":true}]");
  online_host_tick(0.1f, 1);
  ASSERT_TRUE(online_wait([&] { return svc.log_count("/api/host") == 2; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const char *code = nullptr, *msg = nullptr;
  EXPECT_EQ(state(&code, &msg), 1);
  EXPECT_STREQ(code, "QX7K2M");
  svc.script("/api/host", "[{\"status\":410,\"body\":\"{}\"}]");
  // One tick of 60 s reaches the interval in a single step. The 410 answer means the service has
  // dropped the game, so the code is cleared and ending the listing sends no stop.
  online_host_tick(60.0f, 1);
  ASSERT_TRUE(online_wait([&] { return state() == -2; }));
  EXPECT_EQ(state(&code, &msg), -2);
  EXPECT_STREQ(msg, "This game was taken off the list.");
  EXPECT_STREQ(code, "");
  online_host_end();
  EXPECT_EQ(svc.log_count("\\\"stop\\\":true"), 0);
}

TEST_F(ListingTest, LocalOnlySendsNothing) {
  // The last argument is 0 here and 2 in the other listings. With 0 the refusal is in place as
  // soon as the call returns, so there is nothing to wait for.
  online_host_begin(47814, "Host", "Game", 8, 0);
  const char *msg = nullptr;
  EXPECT_EQ(state(nullptr, &msg), -1);
  EXPECT_STREQ(msg, "You chose Wi-Fi only.");
  online_host_end();
  EXPECT_EQ(svc.log_count("\"path\""), 0);
}

TEST_F(ListingTest, PictureAndLookupAndList) {
  // The bytes include values above 127, a carriage return and line feeds, so treating the picture
  // as text on the way up or down would change it.
  const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};
  online_host_picture(png, sizeof png);  // set before the listing is live
  online_host_begin(47815, "Host", "Game", 8, 2);
  ASSERT_TRUE(online_wait([&] { return settled(); }, 45));
  ASSERT_TRUE(online_wait([&] { return svc.log_count("/api/thumb") == 1; }));
  // The picture comes back through the thumbnail download, decoded.
  unsigned char *got = nullptr;
  int len = 0;
  // A return of 2 hands over the decoded picture once, in memory the caller must free. Asking
  // again for the same code gives 4 and no data.
  ASSERT_TRUE(online_wait([&] { return online_thumb("QX7K2M", &got, &len) == 2; }));
  ASSERT_EQ(len, (int)sizeof png);
  EXPECT_EQ(memcmp(got, png, sizeof png), 0);
  free(got);
  EXPECT_EQ(online_thumb("QX7K2M", nullptr, nullptr), 4);
  // The code typed in lower case with a hyphen resolves to the tunnel's address.
  char addr[160], msg[200];
  EXPECT_EQ(online_lookup("qx7-k2m", addr, sizeof addr, msg, sizeof msg), 1) << msg;
  EXPECT_STREQ(addr, "wss://calm-river-stone-bird.trycloudflare.com");
  EXPECT_EQ(online_lookup("ZZZZZZ", addr, sizeof addr, msg, sizeof msg), 0);
  EXPECT_STREQ(msg, "No game is using the code ZZZZZZ right now.");
  online_list_refresh();
  OnlineGameEntry e[4];
  int busy = 1;
  ASSERT_TRUE(online_wait([&] {
    online_list_get(e, 4, &busy);
    return busy == 0;
  }));
  ASSERT_EQ(online_list_get(e, 4, nullptr), 1);
  EXPECT_STREQ(e[0].game, "Game");
  EXPECT_STREQ(e[0].code, "QX7K2M");
  online_host_end();
}

TEST_F(ListingTest, TunnelFailures) {
  tunnel_testing_poll_ms(20);  // 400 polls in 8 s
  struct Case {
    const char *mode;
    const char *msg;
  } cases[] = {
      {"silent", "Cloudflare's tunnel didn't start (are you online?)."},
      {"error", "Cloudflare's tunnel didn't start: failed to request quick Tunnel: Post \"https://api\": dial tcp: no route"},
      {"exit", "The tunnel program stopped: failed to request quick Tunnel: Post \"https://api\": dial tcp: no route"},
  };
  for (const Case &c : cases) {
    setenv("VEK_TUNNEL_MODE", c.mode, 1);
    // The log is removed before each case, so a TERM found afterwards was written in this case and
    // not in an earlier one.
    unlink(tunnel_log.c_str());
    char address[200], err[200];
    EXPECT_EQ(tunnel_open(47816, address, sizeof address, err, sizeof err, nullptr), 0) << c.mode;
    EXPECT_STREQ(err, c.msg);
    EXPECT_STREQ(address, "");
    // In the exit case the program has already ended by itself, so no signal is expected in its
    // log.
    if (strcmp(c.mode, "exit") != 0) {
      EXPECT_NE(read_file(tunnel_log).find("TERM"), std::string::npos) << c.mode;  // stopped
    }
  }
  // An address without a registration still counts after 300 polls.
  setenv("VEK_TUNNEL_MODE", "noreg", 1);
  char address[200], err[200];
  EXPECT_EQ(tunnel_open(47816, address, sizeof address, err, sizeof err, nullptr), 1);
  EXPECT_STREQ(address, "wss://calm-river-stone-bird.trycloudflare.com");
  // A successful open leaves the tunnel program running, unlike the failures above, so it has to
  // be closed here.
  tunnel_close();
  // No program at all.
  setenv("VEK_CLOUDFLARED", "", 1);
  // The value is copied into a string because the pointer from getenv may no longer be valid once
  // setenv has changed the variable.
  std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(tunnel_open(47816, address, sizeof address, err, sizeof err, nullptr), 0);
  setenv("PATH", path.c_str(), 1);
  EXPECT_STREQ(err, "The tunnel program (cloudflared) isn't installed: install it, or set VEK_CLOUDFLARED to its path.");
}

} // namespace
