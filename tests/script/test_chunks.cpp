// test_chunks.cpp - Precompiled chunks: layout, round trips, fixed buffers and the verifying loader.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lauxlib.h"
#include "ldebug.h"
#include "lfunc.h"
#include "lobject.h"
#include "lopcodes.h"
#include "lstate.h"
#include "ltm.h"
#include "lua.h"
#include "lualib.h"
#include "lundump.h"
#include "statetest.h"
#include "vasm.h"

namespace {

// Collects dumped bytes in the std::string passed as ud. A null block is skipped because append
// must not be given a null pointer. Returning 0 tells the dumper to go on; any other value would
// stop the dump.
int stringwriter(lua_State *, const void *p, size_t sz, void *ud) {
  if (p != nullptr) static_cast<std::string *>(ud)->append(static_cast<const char *>(p), sz);
  return 0;
}

// Raw chunk bytes written by hand, for inputs the dumper would never produce.
struct Bytes {
  std::string b;
  void byte(int x) { b.push_back(static_cast<char>(x)); }
  void raw(const void *p, size_t n) { b.append(static_cast<const char *>(p), n); }
  // Writes x as 7-bit groups, most significant first, with the high bit set on each byte but the
  // last. The buffer is filled from its end backwards: for 300, buf[9] gets 0x2C and buf[8] gets
  // 0x82, so the bytes 82 2C are written. Ten bytes are enough for 64 bits, since nine groups hold
  // 63.
  void varint(unsigned long long x) {
    unsigned char buf[10];
    int n = 0;
    buf[9] = static_cast<unsigned char>(x & 0x7f);
    n = 1;
    while ((x >>= 7) != 0) buf[9 - n++] = static_cast<unsigned char>((x & 0x7f) | 0x80);
    raw(buf + 10 - n, n);
  }
  // Pads with zeros to a multiple of 4 counted from the start of the chunk, not of the current
  // record, so the result depends on everything written before, the header included.
  void align4() {
    while (b.size() % 4 != 0) byte(0);
  }
  // Copies the instruction in the host's byte order.
  void ins(Instruction i) { raw(&i, sizeof(i)); }
  // Writes a string inline: its size plus one, its bytes, then a zero terminator. "a" becomes 02
  // 61 00. Adding one keeps a size of 0 free to mean that no inline string follows.
  void str(const std::string &s) {
    varint(s.size() + 1);
    raw(s.data(), s.size());
    byte(0);
  }
  // The first zero says that no inline string follows, the second is the index of an earlier
  // string. Indices count from 1, so index 0 stands for no string at all.
  void nostr() {
    varint(0);
    varint(0);
  }
  // Writes the 41 header bytes: 12 of signature, version, format and check data, then four
  // size-and-sample pairs of 5, 5, 9 and 9 bytes, then the closure's upvalue count. That count
  // must agree with the one in the main function's record.
  void header(int nup) {
    // The length is given explicitly because the literal holds a zero byte, at which a C string
    // would end.
    raw("\x1bVek\x55\x00\x19\x93\r\n\x1a\n", 12);
    int i = LUAC_INT;
    Instruction in = LUAC_INST;
    lua_Integer li = LUAC_INT;
    lua_Number ln = LUAC_NUM;
    byte(4);
    raw(&i, 4);
    byte(4);
    raw(&in, 4);
    byte(8);
    raw(&li, 8);
    byte(8);
    raw(&ln, 8);
    byte(nup);
  }
  // A main function record: frame of `ms` registers, the given code, then `consts` writes the
  // constants section (count included); no upvalues, nested functions or debug information.
  void function(const std::vector<Instruction> &code, const std::function<void(Bytes &)> &consts, int ms = 2) {
    varint(0);
    varint(0);
    byte(0);
    byte(0);
    byte(ms);
    varint(code.size());
    align4();
    for (Instruction i : code) ins(i);
    // The callback must write the constant count itself, which lets a test give a count that does
    // not match what follows.
    consts(*this);
    varint(0); // upvalues
    varint(0); // nested functions
    nostr();   // source
    varint(0); // line list
    varint(0); // absolute lines
    varint(0); // locals
    varint(0); // upvalue names
  }
};

// The smallest body with a final return, used where the fault under test lies outside the code.
const Instruction RET0 = CREATE_ABCk(OP_RETURN0, 0, 0, 0, 0);

// A state with the failing allocator (for its accounting) and the libraries.
struct ChunkTest : StateTest {
  // A fatal assertion in the base SetUp returns from that function alone, so the failure has to be
  // checked for here before L is used.
  void SetUp() override {
    StateTest::SetUp();
    if (HasFatalFailure()) return; // no state to open the libraries in
    // The mask ~0 opens all the standard libraries; the 0 leaves none to be merely preloaded.
    luaL_openselectedlibs(L, ~0, 0);
  }
  // Homes for chunks loaded in place: they must outlive the state.
  std::vector<uint32_t> home, home2;

  // Dumps the function on top (leaving the stack as it was).
  std::string dump(bool strip) {
    std::string out;
    int top = lua_gettop(L);
    // EXPECT is used because gtest's ASSERT macros need a function returning void. After a failure
    // the caller gets whatever was written so far.
    EXPECT_EQ(lua_dump(L, stringwriter, &out, strip), 0);
    lua_settop(L, top);
    return out;
  }
  // Loads a chunk; on success the function is left on the stack and "" returned, otherwise
  // the error message (status in *st).
  std::string load(const std::string &chunk, const char *mode = "b", const char *name = "=chunk", int *st = nullptr) {
    // The size is passed on its own because chunks contain zero bytes. Mode "b" admits binary
    // chunks alone, so a damaged signature is not quietly parsed as source.
    int status = luaL_loadbufferx(L, chunk.data(), chunk.size(), name, mode);
    if (st != nullptr) *st = status;
    if (status == LUA_OK) return "";
    // The message is copied before the pop, because once off the stack the Lua string may be
    // collected.
    std::string msg = lua_tostring(L, -1);
    lua_pop(L, 1);
    return msg;
  }
  // Expects the chunk to be refused with the given reason.
  void refused(const std::string &chunk, const std::string &reason, const char *mode = "b") {
    int st = -1;
    std::string msg = load(chunk, mode, "=chunk", &st);
    EXPECT_EQ(st, LUA_ERRSYNTAX) << msg;
    EXPECT_EQ(msg, "chunk: bad binary format (" + reason + ")");
  }
  // The slot below L->top must hold a Lua function, which is not checked. The pointer is good only
  // while something, usually that stack slot, keeps the function alive.
  const Proto *topproto() { return getproto(s2v(L->top.p - 1)); }
};

// A function tree exercising every part of the format: all constant kinds, a long string, a
// string shared by three functions, captured registers and shared upvalues, locals, lines.
Vasm sample() {
  Vasm m;
  m.source = "@sample.vek";
  m.maxstack = 4;
  m.ups.push_back({true, 0, "_ENV"});
  // The constants take indices in the order they are added: "shared" is 0, -1 is 1, LUA_MAXINTEGER
  // is 3, 0.5 is 4 and the long string is 8, nine in all.
  int kshared = m.kstr("shared");
  m.kint(-1);
  m.kint(0);
  m.kint(LUA_MAXINTEGER);
  m.kflt(0.5);
  m.knil();
  m.kbool(true);
  m.kbool(false);
  // Sixty characters exceed Lua's limit of 40 for short strings, so this constant goes through the
  // long string path.
  int klong = m.kstr(std::string(60, 'L'));

  Vasm f; // returns "shared" through a shared upvalue's table
  f.linedefined = 3;
  // With false the upvalue is taken from the enclosing function's own upvalue 0, not from one of
  // its registers.
  f.ups.push_back({false, 0, "_ENV"});
  f.line = 4;
  f.abx(OP_LOADK, 0, f.kstr("shared"));
  f.abc(OP_RETURN1, 0);

  Vasm g; // returns the captured register 2 of the main function
  g.linedefined = 6;
  // With true the upvalue is register 2 of the enclosing function, which holds "shared" by the
  // time the closure is made.
  g.ups.push_back({true, 2, "x"});
  g.line = 7;
  g.abc(OP_GETUPVAL, 0, 0);
  g.abc(OP_RETURN1, 0);
  // These last two instructions come after a return and are not reached. They are here so that g
  // also has "shared" among its constants, making it the third function to use that string.
  g.abx(OP_LOADK, 1, g.kstr("shared"));
  g.abc(OP_RETURN1, 1);

  m.line = 1;
  m.abx(OP_LOADK, 2, kshared);
  m.line = 3;
  m.abx(OP_CLOSURE, 0, m.proto(f));
  m.line = 6;
  m.abx(OP_CLOSURE, 1, m.proto(g));
  m.line = 9;
  m.abx(OP_LOADK, 3, klong);
  // B is the number of results plus one, so 5 returns registers 0 to 3. Without the last operand
  // set, register 2 would be left open under g, and the verifier refuses that.
  m.abc(OP_RETURN, 0, 5, 0, 1); // four values; closes the captured register
  // The name is active from instruction 1, just after the load that fills register 2, up to but
  // not including 5, which is the end of the code.
  m.locals.push_back({"x", 1, 5});
  return m;
}

TEST_F(ChunkTest, HeaderFieldsAreThoseOfTheFormat) {
  Vasm m;
  m.abc(OP_RETURN0, 0);
  vasm_push(L, m);
  std::string c = dump(false);
  // Multi-byte samples appear lowest byte first, as on a little-endian host: 88 A9 FF FF is
  // -0x5678, 78 56 34 12 is 0x12345678, and the eight bytes ending in 28 77 C0 are the double
  // -370.5. The closing zero is the upvalue count.
  const unsigned char expected[] = {0x1B, 'V',  'e',  'k',  0x55, 0x00, 0x19, 0x93, 0x0D, 0x0A, 0x1A,
                                    0x0A, 4,    0x88, 0xA9, 0xFF, 0xFF, 4,    0x78, 0x56, 0x34, 0x12,
                                    8,    0x88, 0xA9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 8,    0x00,
                                    0x00, 0x00, 0x00, 0x00, 0x28, 0x77, 0xC0, 0x00};
  // Stops the test when the chunk is too short, so that memcmp does not read past its end.
  ASSERT_GE(c.size(), sizeof(expected));
  EXPECT_EQ(0, std::memcmp(c.data(), expected, sizeof(expected)));

  vasm_push(L, sample());
  // Offset 40 is the last header byte. It was 0 for the function without upvalues above.
  EXPECT_EQ(dump(false)[40], 1); // the main function's one upvalue
}

TEST_F(ChunkTest, RoundTripIsByteIdenticalAndRuns) {
  // The sample stays at the bottom of the stack, and each pass ends with it on top again, ready
  // for the next dump.
  vasm_push(L, sample());
  for (bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "stripped" : "full");
    std::string first = dump(strip);
    ASSERT_EQ(load(first), "");
    // A second dump, this time of the loaded function, shows that nothing was lost or reordered in
    // loading.
    EXPECT_EQ(dump(strip), first);
    // Run it: f, g, "shared", the long string. The sample keeps register 2 live above the
    // closures it makes in registers 0 and 1, which compiled code never does: a collection at
    // a closure's collection check would clear register 2, so none runs meanwhile.
    lua_gc(L, LUA_GCSTOP);
    ASSERT_EQ(lua_pcall(L, 0, 4, 0), LUA_OK) << lua_tostring(L, -1);
    lua_gc(L, LUA_GCRESTART);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), std::string(60, 'L'));
    EXPECT_STREQ(lua_tostring(L, -2), "shared");
    // The results are f, g, "shared" and the long string, so g is at -3. It is called after the
    // main function has returned, so it gives "shared" only if the return closed the captured
    // register.
    lua_pushvalue(L, -3);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    EXPECT_STREQ(lua_tostring(L, -1), "shared");
    // The result of g now lies on top, which moves f from -4 to -5.
    lua_pushvalue(L, -5);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
    EXPECT_STREQ(lua_tostring(L, -1), "shared");
    // Removes the four results and the two strings returned by g and f, uncovering the sample.
    lua_pop(L, 6);
  }
}

TEST_F(ChunkTest, ConstantsAndDebugInformationSurvive) {
  vasm_push(L, sample());
  ASSERT_EQ(load(dump(false)), "");
  const Proto *p = topproto();
  ASSERT_EQ(p->sizek, 9);
  EXPECT_EQ(ivalue(&p->k[1]), -1);
  EXPECT_EQ(ivalue(&p->k[3]), LUA_MAXINTEGER);
  EXPECT_EQ(fltvalue(&p->k[4]), 0.5);
  EXPECT_TRUE(ttisnil(&p->k[5]));
  EXPECT_TRUE(ttistrue(&p->k[6]));
  EXPECT_TRUE(ttisfalse(&p->k[7]));
  EXPECT_TRUE(ttislngstring(&p->k[8]));
  EXPECT_TRUE(ttisshrstring(&p->k[0]));
  EXPECT_STREQ(getstr(p->source), "@sample.vek");
  EXPECT_STREQ(getstr(p->p[1]->upvalues[0].name), "x");
  EXPECT_EQ(p->p[1]->upvalues[0].instack, 1);
  EXPECT_EQ(p->p[1]->upvalues[0].idx, 2);
  // Instruction 3 of the main function loads the long string, which was added while the line was
  // 9.
  EXPECT_EQ(luaG_getfuncline(p, 3), 9);
  EXPECT_EQ(luaG_getfuncline(p->p[0], 0), 4);
  EXPECT_STREQ(luaF_getlocalname(p, 1, 2), "x");
  EXPECT_EQ(p->p[1]->linedefined, 6);
  // Drops the loaded function and the sample it was dumped from.
  lua_pop(L, 2);

  // Stripped: no source, lines, locals or upvalue names; code and upvalues unchanged.
  vasm_push(L, sample());
  std::string stripped = dump(true);
  ASSERT_EQ(load(stripped), "");
  p = topproto();
  EXPECT_EQ(p->source, nullptr);
  EXPECT_EQ(p->p[0]->source, nullptr);
  // Without line information the lookup gives -1.
  EXPECT_EQ(luaG_getfuncline(p, 0), -1);
  EXPECT_EQ(p->sizelocvars, 0);
  EXPECT_EQ(p->p[1]->upvalues[0].name, nullptr);
  EXPECT_EQ(p->p[1]->upvalues[0].idx, 2);
  // Stripping a function that is already stripped changes nothing.
  EXPECT_EQ(dump(true), stripped);
}

TEST_F(ChunkTest, StringsAreWrittenOnceAndIntegersInZigzagForm) {
  vasm_push(L, sample());
  std::string c = dump(true);
  // The first hit is in the main function's constants, which are written before its nested
  // functions. f and g then refer back to it by index.
  size_t first = c.find("shared");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(c.find("shared", first + 1), std::string::npos); // later uses are back-references

  Vasm m;
  // Zigzag form maps 0, -1, 1, -2 to 0, 1, 2, 3, so that small negative numbers stay short. 150
  // becomes 300, which needs two varint bytes.
  m.kint(-1);
  m.kint(0);
  m.kint(150);
  m.abc(OP_RETURN0, 0);
  vasm_push(L, m);
  c = dump(true);
  // tag 3 and the varints of 1, 0 and 300 (0x82 0x2C)
  EXPECT_NE(c.find(std::string("\x03\x01\x03\x00\x03\x82\x2C", 7)), std::string::npos);
}

TEST_F(ChunkTest, FixedBufferLoadPointsIntoTheBuffer) {
  vasm_push(L, sample());
  std::string chunk = dump(false);
  lua_pop(L, 1);
  // The chunk's layout aligns code to 4 bytes from its start; give it an aligned home that
  // outlives the state's use of it.
  home.assign((chunk.size() + 3) / 4, 0);
  char *buf = reinterpret_cast<char *>(home.data());
  std::memcpy(buf, chunk.data(), chunk.size());
  // Mode "B" lets the loader keep pointers into the buffer instead of copying, so the buffer must
  // neither change nor go away while the function or its strings exist.
  ASSERT_EQ(luaL_loadbufferx(L, buf, chunk.size(), "=chunk", "B"), LUA_OK) << lua_tostring(L, -1);
  const Proto *p = topproto();
  for (const Proto *q : {p, static_cast<const Proto *>(p->p[0]), static_cast<const Proto *>(p->p[1])}) {
    EXPECT_TRUE(q->flag & PF_FIXED);
    const char *code = reinterpret_cast<const char *>(q->code);
    EXPECT_TRUE(code >= buf && code < buf + chunk.size());
    EXPECT_EQ((code - buf) % 4, 0);
    const char *lines = reinterpret_cast<const char *>(q->lineinfo);
    EXPECT_TRUE(lines >= buf && lines < buf + chunk.size());
  }
  // An external string keeps its characters outside the string object. Here they lie in the
  // buffer, so its contents are compared by length as well.
  TString *ls = tsvalue(&p->k[8]);
  EXPECT_TRUE(isextstr(ls));
  EXPECT_EQ(std::string(getstr(ls), tsslen(ls)), std::string(60, 'L'));
  // Dumped again, the chunk is the same: the fixed bit is no property of the function.
  EXPECT_EQ(dump(false), chunk);
  // Runs the instructions straight from the buffer.
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  lua_settop(L, 0);

  // Without 'B' nothing points into the buffer and the bit is clear.
  ASSERT_EQ(load(chunk, "b"), "");
  EXPECT_FALSE(topproto()->flag & PF_FIXED);
  EXPECT_FALSE(topproto()->p[1]->flag & PF_FIXED);
  lua_settop(L, 0);

  // An odd address still loads: the code is copied instead.
  home2.assign((chunk.size() + 8) / 4, 0);
  // One byte past an aligned word, so code at a chunk offset divisible by 4 falls on an address
  // that is not.
  char *odd = reinterpret_cast<char *>(home2.data()) + 1;
  std::memcpy(odd, chunk.data(), chunk.size());
  ASSERT_EQ(luaL_loadbufferx(L, odd, chunk.size(), "=chunk", "B"), LUA_OK) << lua_tostring(L, -1);
  EXPECT_EQ(dump(false), chunk);
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), LUA_OK);
  lua_settop(L, 0);
}

// A reader that hands out the chunk in pieces of `step` bytes.
struct Pieces {
  const std::string *s;
  size_t pos = 0;
  size_t step;
};
// With 10 bytes and a step of 7 it hands out 7, then 3, then a null pointer with size 0, which
// tells lua_load that the input has ended.
const char *piecereader(lua_State *, void *ud, size_t *size) {
  Pieces *p = static_cast<Pieces *>(ud);
  size_t left = p->s->size() - p->pos;
  *size = left < p->step ? left : p->step;
  const char *r = p->s->data() + p->pos;
  p->pos += *size;
  return *size ? r : nullptr;
}

TEST_F(ChunkTest, ChunkReadInSmallPiecesLoads) {
  vasm_push(L, sample());
  std::string chunk = dump(false);
  lua_pop(L, 1);
  // A step of 1 splits each multi-byte value, and the odd steps put the splits at changing places
  // in the 4-byte instructions.
  for (size_t step : {1, 3, 7, 64}) {
    Pieces p{&chunk, 0, step};
    ASSERT_EQ(lua_load(L, piecereader, &p, "=chunk", "b"), LUA_OK) << lua_tostring(L, -1);
    EXPECT_EQ(dump(false), chunk);
    lua_pop(L, 1);
  }
  // In place, arrays must lie within one piece.
  Pieces p{&chunk, 0, 7};
  // The main function has five instructions, 20 bytes, which cannot lie within a 7-byte piece.
  // Copying would load it, as the loop above shows, but in-place loading has to refuse.
  ASSERT_EQ(lua_load(L, piecereader, &p, "=chunk", "B"), LUA_ERRSYNTAX);
  EXPECT_STREQ(lua_tostring(L, -1), "chunk: bad binary format (truncated fixed buffer)");
  lua_pop(L, 1);
}

TEST_F(ChunkTest, HeaderFaultsNameTheirReason) {
  vasm_push(L, sample());
  std::string good = dump(false);
  lua_pop(L, 1);
  // Offsets follow the header: signature at 0, version at 4, format at 5, check data at 6, then
  // the size bytes at 12, 17, 22 and 31 with their samples after them, and the upvalue count at
  // 40. Byte 0 is left alone, because without it the input would count as source text.
  struct Case {
    size_t offset;
    unsigned char value;
    const char *reason;
  } cases[] = {
      {1, 'L', "not a binary chunk"},
      {4, 0x54, "version mismatch"},
      {5, 1, "format mismatch"},
      {7, 0x94, "corrupted chunk"},
      {12, 8, "int size mismatch"},
      {13, 0, "int format mismatch"},
      {17, 8, "instruction size mismatch"},
      {18, 0, "instruction format mismatch"},
      {22, 4, "Lua integer size mismatch"},
      {23, 0, "Lua integer format mismatch"},
      {31, 4, "Lua number size mismatch"},
      {39, 0, "Lua number format mismatch"},
      {40, 3, "corrupted chunk"}, // closure upvalues differ from the function's
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    // Works on a fresh copy, so each case has a single wrong byte and its reason cannot come from
    // an earlier one.
    std::string bad = good;
    bad[c.offset] = static_cast<char>(c.value);
    refused(bad, c.reason);
  }
}

TEST_F(ChunkTest, EveryTruncationIsRefused) {
  vasm_push(L, sample());
  std::string good = dump(false);
  lua_pop(L, 1);
  // Starts at 1, because empty input lacks the leading escape byte and would be taken for text. It
  // stops short of the full size, which loads.
  for (size_t len = 1; len < good.size(); len++) {
    SCOPED_TRACE(len);
    refused(good.substr(0, len), "truncated chunk");
  }
  refused(good.substr(0, 20), "truncated chunk");
}

TEST_F(ChunkTest, ChunkNamesAndModes) {
  vasm_push(L, sample());
  std::string good = dump(false);
  lua_pop(L, 1);
  // Thirty bytes end one byte short of the lua_Integer sample, with everything before it correct,
  // so truncation is the one possible reason.
  std::string bad = good.substr(0, 30);
  EXPECT_EQ(load(bad, "b", "@dir/game.vkc"), "dir/game.vkc: bad binary format (truncated chunk)");
  EXPECT_EQ(load(bad, "b", "=name"), "name: bad binary format (truncated chunk)");
  EXPECT_EQ(load(bad, "b", "plain"), "plain: bad binary format (truncated chunk)");
  // The name here is the chunk itself, up to its first zero byte. As it begins with the escape
  // byte, it is replaced by a readable name in the message.
  EXPECT_EQ(load(bad, "b", bad.c_str()), "binary string: bad binary format (truncated chunk)");

  int st = -1;
  // The mode is checked before the chunk is read, so the message carries neither the chunk name
  // nor the bad format wording.
  EXPECT_EQ(load(good, "t", "=chunk", &st), "attempt to load a binary chunk (mode is 't')");
  EXPECT_EQ(st, LUA_ERRSYNTAX);
  EXPECT_EQ(load("return 1", "b", "=chunk", &st), "attempt to load a text chunk (mode is 'b')");
  EXPECT_EQ(st, LUA_ERRSYNTAX);
  EXPECT_EQ(load(good, "bt"), "");
  lua_pop(L, 1);
}

TEST_F(ChunkTest, MalformedEncodingsAreRefused) {
  // Each callback writes the constant count, then the faulty constants. Index 1 fails when no
  // string was read before, and index 2 when there was one. The first overflow packs 42 bits into
  // an int; in the second, the leading group 2 would need bit 64. The malformed strings have
  // another byte where the zero terminator belongs.
  struct Case {
    const char *reason;
    std::function<void(Bytes &)> consts;
  } cases[] = {
      {"invalid constant", [](Bytes &b) { b.varint(1); b.byte(2); }},
      {"bad format for constant string", [](Bytes &b) { b.varint(1); b.byte(LUA_VSHRSTR); b.nostr(); }},
      {"invalid string index", [](Bytes &b) { b.varint(1); b.byte(LUA_VSHRSTR); b.varint(0); b.varint(1); }},
      {"invalid string index",
       [](Bytes &b) { b.varint(2); b.byte(LUA_VSHRSTR); b.str("a"); b.byte(LUA_VSHRSTR); b.varint(0); b.varint(2); }},
      {"integer overflow", [](Bytes &b) { b.raw("\xff\xff\xff\xff\xff\x7f", 6); }},
      {"integer overflow", [](Bytes &b) { b.varint(1); b.byte(LUA_VNUMINT); b.raw("\x82\xff\xff\xff\xff\xff\xff\xff\xff\x7f", 10); }},
      {"malformed string", [](Bytes &b) { b.varint(1); b.byte(LUA_VSHRSTR); b.varint(3); b.raw("ab!", 3); }},
      {"malformed string",
       [](Bytes &b) { b.varint(1); b.byte(LUA_VLNGSTR); b.varint(51); b.raw(std::string(51, 'x').data(), 51); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reason);
    Bytes b;
    b.header(0);
    b.function({RET0}, c.consts);
    refused(b.b, c.reason);
  }
  // A back-reference to a string read earlier is fine.
  Bytes b;
  b.header(0);
  // Two constants: "a" inline, then size 0 with index 1, which names the string just read.
  b.function({RET0}, [](Bytes &k) { k.varint(2); k.byte(LUA_VSHRSTR); k.str("a"); k.byte(LUA_VSHRSTR); k.varint(0); k.varint(1); });
  ASSERT_EQ(load(b.b), "");
  EXPECT_EQ(tsvalue(&topproto()->k[0]), tsvalue(&topproto()->k[1]));
  lua_pop(L, 1);
}

TEST_F(ChunkTest, HugeCountsInATinyChunkAllocateLittle) {
  // INT_MAX passes the integer overflow check, so it is the reading of the array itself that has
  // to cope with a count the input cannot back.
  const unsigned long long big = INT_MAX;
  struct Case {
    const char *what;
    std::function<void(Bytes &)> body;
  } cases[] = {
      {"code", [&](Bytes &b) { b.varint(big); }},
      {"constants", [&](Bytes &b) { b.varint(1); b.align4(); b.ins(RET0); b.varint(big); b.byte(0); }},
      {"nested functions", [&](Bytes &b) { b.varint(1); b.align4(); b.ins(RET0); b.varint(0); b.varint(0); b.varint(big); }},
      {"long string",
       [&](Bytes &b) { b.varint(1); b.align4(); b.ins(RET0); b.varint(1); b.byte(LUA_VLNGSTR); b.varint(1ull << 40); b.raw("xyz", 3); }},
      {"locals",
       [&](Bytes &b) {
         b.varint(1); b.align4(); b.ins(RET0);
         // Empty constants, upvalues, nested functions, source, line list and absolute lines bring
         // the reader to the count of locals.
         b.varint(0); b.varint(0); b.varint(0); b.nostr(); b.varint(0); b.varint(0); b.varint(big);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b;
    b.header(0);
    // Writes the start of a record by hand, as Bytes::function does, so that the body can break
    // off at any section.
    b.varint(0);
    b.varint(0);
    b.byte(0);
    b.byte(0);
    b.byte(2);
    c.body(b);
    size_t before = fa.in_use;
    // Resets the high-water mark to the present use, so that peak minus before is what this load
    // added at its height.
    fa.peak = fa.in_use;
    refused(b.b, "truncated chunk");
    // Allocating the code array up front would take INT_MAX times 4 bytes, about 8 GiB. The bound
    // holds only if memory grows along with the bytes actually read.
    EXPECT_LT(fa.peak - before, 64u * 1024) << "allocated for a " << b.b.size() << "-byte chunk";
  }
}

TEST_F(ChunkTest, MemoryFailuresWhileLoadingAreClean) {
  vasm_push(L, sample());
  std::string chunk = dump(false);
  lua_settop(L, 0);
  for (long i = 1; i < 10000; i++) {
    long failures = fa.failures;
    // Aims at the i-th allocation request from now, so successive passes move the failure one
    // request further into the load.
    fa.fail_at = fa.requests + i;
    fa.fail_once = true;
    int st = luaL_loadbufferx(L, chunk.data(), chunk.size(), "=chunk", "b");
    // Failures are switched off before anything else touches the state, so that the checks below
    // are not hit by one.
    fa.fail_at = -1;
    if (st == LUA_ERRMEM) EXPECT_STREQ(lua_tostring(L, -1), "not enough memory");
    else ASSERT_EQ(st, LUA_OK) << lua_tostring(L, -1);
    // Removes the error message or the loaded function, whichever is there, so both outcomes start
    // the next pass with an empty stack.
    lua_settop(L, 0);
    // Success alone is no reason to stop, because Lua answers a failed request with a full
    // collection and a second try, and the load may then succeed. The loop ends when a load
    // succeeds without the failure having been triggered, which means i lies beyond its last
    // request.
    if (st == LUA_OK && fa.failures == failures) break; // every allocation point was tried
  }
  EXPECT_GT(fa.failures, 20); // the loader allocates at many points; each one failed once
}

TEST_F(ChunkTest, DeeplyNestedFunctionRecordsAreRefused) {
  Bytes b;
  b.header(0);
  // Far more levels than the loader's recursion allows. The records are never completed, so it
  // must give up on the depth before it reaches the end of the input, or the reason would be
  // truncation.
  const int depth = 5000;
  for (int i = 0; i < depth; i++) { // each function's only content is the next one
    b.varint(0);
    b.varint(0);
    b.byte(0);
    b.byte(0);
    b.byte(2);
    b.varint(1);
    b.align4();
    b.ins(RET0);
    b.varint(0);
    b.varint(0);
    // One nested function, whose record is what the next pass writes.
    b.varint(1);
  }
  refused(b.b, "functions nested too deeply");
}

// Faults a verifier must catch: each builds a function that the dumper writes faithfully and
// the loader must refuse.
struct Fault {
  const char *what;
  const char *reason;
  std::function<void(Vasm &)> build;
};

// The child returns at once, so all that matters is its upvalue description, which makes register
// reg of the enclosing function a captured one.
Vasm child_capturing(int reg) {
  Vasm c;
  c.ups.push_back({true, reg, "x"});
  c.abc(OP_RETURN0, 0);
  return c;
}

// With four registers the valid ones are 0 to 3, and several cases go one too far. OP_LOADNIL 2, 2
// clears 2 to 4; OP_CALL 2, 3 uses the function and two arguments in 2 to 4; OP_CALL 2, 1, 4
// leaves three results there; OP_RETURN 3, 3 returns 3 and 4. Counts in B and C are one more than
// the number of values, and 0 means up to the top.
const Fault faults[] = {
    {"opcode 85", "bad opcode", [](Vasm &m) { m.emit(85); m.abc(OP_RETURN0, 0); }},
    {"opcode 127", "bad opcode", [](Vasm &m) { m.emit(127 | (1u << 7)); m.abc(OP_RETURN0, 0); }},
    {"move from outside the frame", "register out of range", [](Vasm &m) { m.abc(OP_MOVE, 0, 4); m.abc(OP_RETURN0, 0); }},
    {"loadnil past the frame", "register out of range", [](Vasm &m) { m.abc(OP_LOADNIL, 2, 2); m.abc(OP_RETURN0, 0); }},
    {"call arguments past the frame", "register out of range", [](Vasm &m) { m.abc(OP_CALL, 2, 3, 1); m.abc(OP_RETURN0, 0); }},
    {"call results past the frame", "register out of range", [](Vasm &m) { m.abc(OP_CALL, 2, 1, 4); m.abc(OP_RETURN0, 0); }},
    {"return past the frame", "register out of range", [](Vasm &m) { m.abc(OP_RETURN, 3, 3); }},
    {"generic for call past the frame", "register out of range",
     [](Vasm &m) { m.abc(OP_TFORCALL, 0, 0, 1); m.abx(OP_TFORLOOP, 0, 2); m.abc(OP_RETURN0, 0); }},
    {"constant past the end", "constant index out of range", [](Vasm &m) { m.kint(1); m.abx(OP_LOADK, 0, 1); m.abc(OP_RETURN0, 0); }},
    {"field key not a string", "constant of wrong type", [](Vasm &m) { m.abc(OP_GETFIELD, 0, 1, m.kint(1)); m.abc(OP_RETURN0, 0); }},
    {"bitwise constant not an integer", "constant of wrong type",
     [](Vasm &m) { m.abc(OP_BANDK, 0, 1, m.kstr("x")); m.abc(OP_MMBINK, 1, 0, TM_BAND); m.abc(OP_RETURN0, 0); }},
    {"upvalue past the end", "upvalue index out of range", [](Vasm &m) { m.abc(OP_GETUPVAL, 0, 0); m.abc(OP_RETURN0, 0); }},
    {"closure of a missing function", "prototype index out of range", [](Vasm &m) { m.abx(OP_CLOSURE, 0, 0); m.abc(OP_RETURN0, 0); }},
    {"jump past the end", "jump out of range", [](Vasm &m) { m.jmp(5); m.abc(OP_RETURN0, 0); }},
    {"jump before the start", "jump out of range", [](Vasm &m) { m.jmp(-3); m.abc(OP_RETURN0, 0); }},
    {"for loop exit past the end", "jump out of range", [](Vasm &m) { m.abx(OP_FORPREP, 0, 9); m.abc(OP_RETURN0, 0); }},
    {"skip past the end", "jump out of range", [](Vasm &m) { m.abc(OP_RETURN0, 0); m.abc(OP_LOADFALSESKIP, 0); m.abc(OP_RETURN0, 0); }},
    {"loadkx without its argument", "missing extra argument", [](Vasm &m) { m.kint(1); m.abx(OP_LOADKX, 0, 0); m.abc(OP_RETURN0, 0); }},
    {"newtable without its argument", "missing extra argument", [](Vasm &m) { m.vabc(OP_NEWTABLE, 0, 0, 0); m.abc(OP_RETURN0, 0); }},
    {"setlist k without its argument", "missing extra argument",
     [](Vasm &m) { m.vabc(OP_NEWTABLE, 0, 0, 0); m.ax(OP_EXTRAARG, 0); m.vabc(OP_SETLIST, 0, 1, 0, 1); m.abc(OP_RETURN0, 0); }},
    {"loadkx argument past the constants", "constant index out of range",
     [](Vasm &m) { m.abx(OP_LOADKX, 0, 0); m.ax(OP_EXTRAARG, 3); m.abc(OP_RETURN0, 0); }},
    {"no final return", "missing final return", [](Vasm &m) { m.abc(OP_MOVE, 0, 1); }},
    {"test without its jump", "bad instruction sequence", [](Vasm &m) { m.abc(OP_EQ, 0, 1); m.abc(OP_RETURN0, 0); }},
    {"arithmetic without its fallback", "bad instruction sequence", [](Vasm &m) { m.abc(OP_ADD, 0, 1, 2); m.abc(OP_RETURN0, 0); }},
    {"fallback without its arithmetic", "bad instruction sequence", [](Vasm &m) { m.abc(OP_MMBIN, 0, 1, TM_ADD); m.abc(OP_RETURN0, 0); }},
    {"arithmetic with another form's fallback", "bad instruction sequence",
     [](Vasm &m) { m.abc(OP_ADDK, 0, 1, m.kint(2)); m.abc(OP_MMBIN, 1, 0, TM_ADD); m.abc(OP_RETURN0, 0); }},
    {"tail call with a variable still to close", "bad closing of variables",
     [](Vasm &m) { m.abc(OP_TBC, 0); m.abc(OP_TAILCALL, 1, 1, 0, 1); m.abc(OP_RETURN, 1, 0, 0, 1); }},
    {"fallback event out of range", "bad metamethod event",
     [](Vasm &m) { m.abc(OP_ADD, 0, 1, 2); m.abc(OP_MMBIN, 1, 2, TM_INDEX); m.abc(OP_RETURN0, 0); }},
    {"open call without a call before", "bad instruction sequence", [](Vasm &m) { m.abc(OP_CALL, 0, 0, 1); m.abc(OP_RETURN0, 0); }},
    {"open call left below its function", "bad instruction sequence",
     [](Vasm &m) { m.abc(OP_CALL, 0, 1, 0); m.abc(OP_CALL, 1, 0, 1); m.abc(OP_RETURN0, 0); }},
    {"open call reached by a jump", "bad instruction sequence",
     [](Vasm &m) { m.jmp(1); m.abc(OP_CALL, 1, 1, 0); m.abc(OP_CALL, 0, 0, 1); m.abc(OP_RETURN0, 0); }},
    {"generic for prepared to no call", "bad instruction sequence", [](Vasm &m) { m.abx(OP_TFORPREP, 0, 0); m.abc(OP_RETURN0, 0); }},
    {"generic for call without its test", "bad instruction sequence", [](Vasm &m) { m.maxstack = 8; m.abc(OP_TFORCALL, 0, 0, 1); m.abc(OP_RETURN0, 0); }},
    {"list into a number", "table register expected",
     [](Vasm &m) { m.asbx(OP_LOADINT, 0, 5); m.vabc(OP_SETLIST, 0, 1, 0); m.abc(OP_RETURN0, 0); }},
    {"list into a table overwritten", "table register expected",
     [](Vasm &m) {
       // Register 0 holds a new table at first, then the integer 5, so having been a table once
       // must not be enough for the list store.
       m.vabc(OP_NEWTABLE, 0, 0, 0); m.ax(OP_EXTRAARG, 0); m.asbx(OP_LOADINT, 0, 5);
       m.vabc(OP_SETLIST, 0, 1, 0); m.abc(OP_RETURN0, 0);
     }},
    {"list into a table on one path only", "table register expected",
     [](Vasm &m) {
       // The jump leads past the table creation straight to the list store, so register 0 is a
       // table on the other path only. The jump is emitted with a dummy offset and patched once
       // the position of its target is known.
       m.abc(OP_TEST, 1, 0); int j = m.jmp(0); m.vabc(OP_NEWTABLE, 0, 0, 0); m.ax(OP_EXTRAARG, 0);
       m.patch(j, m.vabc(OP_SETLIST, 0, 1, 0)); m.abc(OP_RETURN0, 0);
     }},
    {"vararg in a fixed function", "bad vararg use", [](Vasm &m) { m.abc(OP_VARARG, 0, 0, 2); m.abc(OP_RETURN0, 0); }},
    {"vararg read in a fixed function", "bad vararg use", [](Vasm &m) { m.abc(OP_GETVARG, 0, 0, 1); m.abc(OP_RETURN0, 0); }},
    {"vararg preparation late", "bad vararg use", [](Vasm &m) { m.abc(OP_MOVE, 0, 1); m.abc(OP_VARARGPREP, 0); m.abc(OP_RETURN0, 0); }},
    {"vararg function without preparation", "bad vararg use", [](Vasm &m) { m.flag = PF_VAHID; m.abc(OP_RETURN, 0, 1, 1); }},
    {"vararg preparation run twice", "bad vararg use",
     [](Vasm &m) { m.flag = PF_VAHID; m.abc(OP_VARARGPREP, 0); m.jmp(-2); m.abc(OP_RETURN, 0, 1, 1); }},
    {"hidden varargs not undone", "bad vararg use", [](Vasm &m) { m.flag = PF_VAHID; m.abc(OP_VARARGPREP, 0); m.abc(OP_RETURN, 0, 1, 0); }},
    {"hidden varargs and return0", "bad closing of variables", [](Vasm &m) { m.flag = PF_VAHID; m.abc(OP_VARARGPREP, 0); m.abc(OP_RETURN0, 0); }},
    {"table varargs read as hidden", "bad vararg use",
     [](Vasm &m) { m.flag = PF_VATAB; m.abc(OP_VARARGPREP, 0); m.abc(OP_VARARG, 1, 0, 2); m.abc(OP_RETURN0, 0); }},
    {"vararg table register overwritten", "table register expected",
     [](Vasm &m) {
       // The preparation leaves the vararg table in register 0, and the load then replaces it with
       // an integer before the next instruction reads from it.
       m.flag = PF_VATAB; m.abc(OP_VARARGPREP, 0); m.asbx(OP_LOADINT, 0, 1);
       m.abc(OP_VARARG, 1, 0, 2, 1); m.abc(OP_RETURN0, 0);
     }},
    {"captured register left open", "bad closing of variables",
     [](Vasm &m) { m.abx(OP_CLOSURE, 0, m.proto(child_capturing(1))); m.abc(OP_RETURN0, 0); }},
    {"captured register, return without close", "bad closing of variables",
     [](Vasm &m) { m.abx(OP_CLOSURE, 0, m.proto(child_capturing(1))); m.abc(OP_RETURN, 0, 1); }},
    {"capture outside the frame", "bad upvalue description",
     [](Vasm &m) { m.abx(OP_CLOSURE, 0, m.proto(child_capturing(4))); m.abc(OP_RETURN, 0, 1, 0, 1); }},
    {"capture of a missing upvalue", "bad upvalue description",
     [](Vasm &m) {
       // The child asks for upvalue 0 of the enclosing function, which has none.
       Vasm c; c.ups.push_back({false, 0, "y"}); c.abc(OP_RETURN0, 0);
       m.abx(OP_CLOSURE, 0, m.proto(c)); m.abc(OP_RETURN0, 0);
     }},
    {"more parameters than registers", "bad function header", [](Vasm &m) { m.numparams = 5; m.abc(OP_RETURN0, 0); }},
    {"both vararg kinds", "bad function header", [](Vasm &m) { m.flag = PF_VAHID | PF_VATAB; m.abc(OP_RETURN0, 0); }},
    {"more active locals than registers", "bad local variables",
     [](Vasm &m) {
       // Each active local occupies a register, and all five are active at instruction 0 in a
       // frame of four.
       for (const char *n : {"a", "b", "c", "d", "e"}) m.locals.push_back({n, 0, 1});
       m.abc(OP_RETURN0, 0);
     }},
    {"function nested in a faulty one", "register out of range",
     [](Vasm &m) {
       // The bad register is in the child while the outer code is sound, so the verifier has to
       // look into nested functions too.
       Vasm c; c.abc(OP_MOVE, 0, 200); c.abc(OP_RETURN0, 0);
       m.abx(OP_CLOSURE, 0, m.proto(c)); m.abc(OP_RETURN0, 0);
     }},
};

TEST_F(ChunkTest, VerifierRefusesFaultyCode) {
  for (const Fault &f : faults) {
    SCOPED_TRACE(f.what);
    Vasm m;
    // The frame size the cases are written for; a build may override it, as the one that sets 8
    // does.
    m.maxstack = 4;
    f.build(m);
    // The function is put on the stack only to be dumped and is popped without being called, since
    // running such code could corrupt the state.
    vasm_push(L, m, false);
    std::string chunk = dump(false);
    lua_pop(L, 1);
    refused(chunk, f.reason);
  }
}

TEST_F(ChunkTest, VerifierAcceptsTheSoundForms) {
  // Lists into a fresh table, open calls fed by the call before, varargs of both kinds, a
  // captured register closed on return, and a numeric loop: all load and run.
  Vasm m;
  m.maxstack = 6;
  m.flag = PF_VAHID;
  m.abc(OP_VARARGPREP, 0);
  m.vabc(OP_NEWTABLE, 0, 0, 0);
  m.ax(OP_EXTRAARG, 0);
  // C = 0 leaves the number of values open, and the list store right after it, with a count of 0,
  // takes all of them. Nothing may come between the two.
  m.abc(OP_VARARG, 1, 0, 0); // all extra arguments
  m.vabc(OP_SETLIST, 0, 0, 0);
  // Registers 1, 2 and 3 hold start 1, limit 3 and step 1, so the loop body runs three times.
  m.asbx(OP_LOADINT, 1, 1);
  m.asbx(OP_LOADINT, 2, 3);
  m.asbx(OP_LOADINT, 3, 1);
  int prep = m.abx(OP_FORPREP, 1, 0);
  // Arithmetic must be followed directly by its metamethod fallback, which is skipped when both
  // operands are numbers, as here.
  m.abc(OP_ADDIMM, 4, 3, vasm_sc(0));
  m.abc(OP_MMBINIMM, 3, vasm_sc(0), TM_ADD);
  int loop = m.abx(OP_FORLOOP, 1, 0);
  // The offsets are set once both positions are known. FORPREP is at 8 and FORLOOP at 11, so they
  // get 2 and 3: a loop that does not run goes on at 12, and a repeated one returns to 9.
  SETARG_Bx(m.code[prep], loop - prep - 1);
  SETARG_Bx(m.code[loop], loop - prep);
  m.abx(OP_CLOSURE, 5, m.proto(child_capturing(0)));
  // Returns the table in register 0. C = 1 is the parameter count plus one and undoes the hidden
  // varargs; the last operand closes register 0, which the closure above has captured.
  m.abc(OP_RETURN, 0, 2, 1, 1);
  vasm_push(L, m, false);
  std::string chunk = dump(false);
  lua_pop(L, 1);
  ASSERT_EQ(load(chunk), "");
  lua_pushinteger(L, 10);
  lua_pushinteger(L, 20);
  ASSERT_EQ(lua_pcall(L, 2, 1, 0), LUA_OK) << lua_tostring(L, -1);
  ASSERT_TRUE(lua_istable(L, -1));
  // The two arguments are the whole list, so a length of 2 shows that the open count was passed on
  // correctly.
  EXPECT_EQ(lua_rawlen(L, -1), 2u);
  lua_rawgeti(L, -1, 2);
  EXPECT_EQ(lua_tointeger(L, -1), 20);
  lua_settop(L, 0);

  Vasm t; // named vararg parameter kept in a table
  t.maxstack = 4;
  t.numparams = 0;
  t.flag = PF_VATAB;
  t.abc(OP_VARARGPREP, 0);
  t.abc(OP_VARARG, 1, 0, 3, 1); // two values from the table in R[0]
  // C stays 0 here: varargs kept in a table leave no hidden arguments on the stack to undo.
  t.abc(OP_RETURN, 1, 3);
  vasm_push(L, t, false);
  chunk = dump(false);
  lua_pop(L, 1);
  ASSERT_EQ(load(chunk), "");
  lua_pushstring(L, "a");
  lua_pushstring(L, "b");
  ASSERT_EQ(lua_pcall(L, 2, 2, 0), LUA_OK) << lua_tostring(L, -1);
  EXPECT_STREQ(lua_tostring(L, -1), "b");
  lua_settop(L, 0);
}

TEST_F(ChunkTest, LineInformationMustMatchItsMarks) {
  Vasm m;
  for (int i = 0; i < 5; i++) m.abc(OP_MOVE, 0, 1);
  m.abc(OP_RETURN0, 0);
  vasm_push(L, m, false);
  // The live prototype is edited between building and dumping, so the mark reaches the chunk just
  // as the dumper would write a real one.
  Proto *p = getproto(s2v(L->top.p - 1));
  p->lineinfo[2] = ABSLINEINFO; // a mark with no absolute entry
  std::string chunk = dump(false);
  lua_pop(L, 1);
  refused(chunk, "bad line information");
}

// Source chunks covering the compiler's forms; each must survive dump and load unchanged
// and compute the same result.
const char *const programs[] = {
    "local a, b = 10, 20 return a + b, a .. b, a // 3, a % 3, a ^ 2, -a, ~a, a & b, a << 2",
    "local t = {} for i = 1, 100 do t[#t + 1] = i * 2 end local s = 0 "
    "for _, v in ipairs(t) do s = s + v end return s",
    "local function f(...) local n = select('#', ...) return n, ... end return f(1, nil, 3)",
    "local function g(...t) return t.n, t[2] end return g('x', 'y')",
    "local function counter() local c = 0 return function() c = c + 1 return c end end "
    "local k = counter() k() k() return k()",
    "local out = {} do local x <close> = setmetatable({}, {__close = function() out[#out + 1] = 'closed' end}) end "
    "return out[1]",
    "local s = 0 for i = 1, 10 do if i % 2 == 0 then continue end s += i end return s",
    "local t = {1, 2, 3, x = 'y', [10] = 'z', f = function() return 1 end} return #t, t.x, t[10]",
    "local big = {" /* more than one list flush */
    "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,"
    "31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60} "
    "return #big, big[60]",
    "local i = 0 ::top:: i = i + 1 if i < 5 then goto top end return i",
    "local s = 'a' s ..= 'b' s ..= 'c' local n = 1 n *= 7 n -= 2 return s, n",
    "local co = coroutine.wrap(function(a) local b = coroutine.yield(a + 1) return b * 2 end) "
    "return co(1), co(21)",
    "return (function(...) return select(2, ...) end)(1, 2, 3), 'long string constant that is "
    "certainly longer than forty characters'",
    "local x = 1 while x < 1000 do x = x * 3 end repeat x = x - 100 until x < 0 return x",
    "local function f(a, b, ...) return b, a end return f(1, 2, 3, 4)",
    "local t = setmetatable({}, {__index = function(_, k) return k .. '!' end}) return t.hi, t[1]",
    "local a = {} for i = 1, 3 do a[i] = function() return i end end return a[1]() + a[2]() + a[3]()",
    "local function g(x) return x * 7 end "
    "local function f(t) do local c <close> = nil end for _ in pairs(t) do end return g(#t) end return f({1, 2})",
    "local n = 0 for k, v in pairs({a = 1, b = 2}) do if v == 2 then break end n = n + 1 end return n",
};

// Runs the function on top and renders its results as one line.
std::string runToString(lua_State *L) {
  int base = lua_gettop(L) - 1;
  if (lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK) {
    // The text is copied before the stack is cut, after which the message may be collected.
    std::string m = std::string("error: ") + lua_tostring(L, -1);
    lua_settop(L, base);
    return m;
  }
  std::string out;
  for (int i = base + 1; i <= lua_gettop(L); i++) {
    // luaL_tolstring pushes its result, so it is appended first and popped next. It also renders
    // nil and booleans, for which lua_tostring gives null.
    out += luaL_tolstring(L, i, nullptr);
    lua_pop(L, 1);
    out += '|';
  }
  lua_settop(L, base);
  return out;
}

TEST_F(ChunkTest, CompiledProgramsRoundTrip) {
  for (const char *src : programs) {
    SCOPED_TRACE(src);
    ASSERT_EQ(luaL_loadstring(L, src), LUA_OK) << lua_tostring(L, -1);
    // Both dumps are taken before the run, because runToString removes the function.
    std::string full = dump(false);
    std::string stripped = dump(true);
    std::string expected = runToString(L);
    // Searching backwards from position 0 matches at the very start only. Without this check, a
    // program that failed in the same way each time would pass as a round trip.
    EXPECT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
    for (bool strip : {false, true}) {
      const std::string &chunk = strip ? stripped : full;
      ASSERT_EQ(load(chunk, "b", "=chunk"), "");
      EXPECT_EQ(dump(strip), chunk);
      EXPECT_EQ(runToString(L), expected);
    }
  }
}

TEST_F(ChunkTest, LongFunctionsKeepTheirLines) {
  // Enough code for many absolute line entries, and line jumps beyond one byte.
  std::string src = "local x = 0\n";
  for (int i = 0; i < 400; i++) {
    src += "x = x + " + std::to_string(i) + "\n";
    // This holds for i = 0, 97, 194, 291 and 388, so five times. The next statement is then 301
    // lines further on, more than a signed byte can express.
    if (i % 97 == 0) src += std::string(300, '\n');
  }
  src += "error('here')\n";
  ASSERT_EQ(luaL_loadbuffer(L, src.data(), src.size(), "=long"), LUA_OK) << lua_tostring(L, -1);
  std::string chunk = dump(false);
  ASSERT_EQ(load(chunk, "b", "=long"), "");
  EXPECT_EQ(dump(false), chunk);
  ASSERT_NE(lua_pcall(L, 0, 0, 0), LUA_OK);
  // One line for the local, 400 additions, five gaps of 300 and the error line itself make 1902.
  // The message comes from the loaded function, so the line was looked up in what survived the
  // chunk.
  int lines = 1 + 400 + 5 * 300 + 1;
  EXPECT_EQ(std::string(lua_tostring(L, -1)), "long:" + std::to_string(lines) + ": here");
  lua_pop(L, 1);
}

TEST_F(ChunkTest, StringDumpAndLoadFromScripts) {
  // g comes from the full dump and gives 42, h from the stripped one and gives 8. The last load
  // refuses a binary chunk in text mode and returns nil with a message; the parentheses keep just
  // the nil.
  const char *src =
      "local function f(a) return a * 2 end "
      "local s = string.dump(f) "
      "local g = load(s, 'dumped', 'b') "
      "local h = load(string.dump(f, true)) "
      "return g(21), h(4), (load(s, 'x', 't'))";
  ASSERT_EQ(luaL_loadstring(L, src), LUA_OK) << lua_tostring(L, -1);
  EXPECT_EQ(runToString(L), "42|8|nil|");
}

} // namespace
