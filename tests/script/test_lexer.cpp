// test_lexer.cpp - The lexer driven directly: token streams, numerals, strings, lines, messages.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ldo.h"
#include "lgc.h"
#include "llex.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"
#include "lzio.h"

namespace {

// Hands the source out in blocks of at most `chunk` bytes.
struct Source {
  std::string text;
  // Must be at least 1, because a chunk of 0 makes the first read return null and the source looks
  // empty.
  size_t chunk;
  // Never passes text.size(), since each read advances it by at most what is left, so the unsigned
  // subtraction in readsource cannot wrap.
  size_t pos = 0;
};

// The returned pointer goes straight into text without a copy, so the Source must stay alive and
// unchanged while the stream is read. With chunk 2, "abc" arrives as "ab", then "c", then null
// with size 0, which ends the stream.
const char *readsource(lua_State *, void *ud, size_t *size) {
  Source *s = static_cast<Source *>(ud);
  size_t n = std::min(s->chunk, s->text.size() - s->pos);
  *size = n;
  const char *p = s->text.data() + s->pos;
  s->pos += n;
  return n ? p : nullptr;
}

// One token as text: names "n:x", strings "s:x", integers "i:16", floats "f:0.5", the rest
// as their own text ("-=", "'+'", "<eof>").
std::string describe(LexState *ls, const Token &t) {
  char buf[64];
  switch (t.token) {
    case TK_NAME: return "n:" + std::string(getstr(t.seminfo.ts), tsslen(t.seminfo.ts));
    case TK_STRING: return "s:" + std::string(getstr(t.seminfo.ts), tsslen(t.seminfo.ts));
    case TK_INT: std::snprintf(buf, sizeof buf, "i:%lld", static_cast<long long>(t.seminfo.i)); return buf;
    // Seventeen significant digits tell any two doubles apart. Whole floats print without a point,
    // so 0x1p4 gives "f:16" and only the prefix separates it from the integer 16.
    case TK_FLT: std::snprintf(buf, sizeof buf, "f:%.17g", t.seminfo.r); return buf;
    // luaX_token2str may leave the text it formats on the Lua stack, so the caller has to restore
    // the top afterwards.
    default: return luaX_token2str(ls, t.token);
  }
}

struct Scan {
  int status = LUA_OK;
  std::string tokens;          // described tokens separated by blanks, without the final <eof>
  // Tells apart tokens whose text alone could be ambiguous, and lets a test check the numbering of
  // the token enum.
  std::vector<int> codes;      // raw codes
  // A token that spans lines is recorded with the line it ends on.
  std::vector<int> lines;      // line number after each token
  // Bare pointers: scan takes the anchor table off the stack before it returns, so that table no
  // longer keeps these strings alive through a later collection. They are in source order, names
  // and strings mixed.
  std::vector<TString *> strs; // name and string values
  std::string error;
};

class LexerTest : public ::testing::Test {
 protected:
  lua_State *L = nullptr;

  // Follows the lua_Alloc contract: a new size of 0 frees the block and returns null, and realloc
  // with a null pointer acts as malloc for new blocks.
  static void *alloc(void *, void *ptr, size_t, size_t nsize) {
    if (nsize == 0) {
      free(ptr);
      return nullptr;
    }
    return realloc(ptr, nsize);
  }
  void SetUp() override {
    L = lua_newstate(alloc, nullptr, 1234);
    ASSERT_NE(L, nullptr);
  }
  void TearDown() override { lua_close(L); }

  enum Mode { WHOLE, RAISE_AT_FIRST, RAISE_AFTER_LOOKAHEAD, COLLECT_EACH_TOKEN };

  // Scans the whole source, or as far as the first error. The other modes raise a syntax
  // error at the first token, directly or after peeking at the token that follows it.
  // COLLECT_EACH_TOKEN runs a full collection after every token, before the token is read.
  Scan scan(const std::string &text, size_t chunk = 1 << 20, const char *name = "=script", Mode mode = WHOLE,
            int firstline = 1) {
    Scan out;
    Source src{text, chunk};
    // The body must be a lambda without captures to convert to the plain function pointer
    // luaD_rawrunprotected takes, so everything it needs travels through this struct as the user
    // data.
    struct Ctx {
      LexerTest *self;
      Source *src;
      Scan *out;
      const char *name;
      Mode mode;
      int firstline;
      // Lives outside the protected body so that scan can still free it after an error has cut the
      // body short.
      Mbuffer buff;
    } ctx{this, &src, &out, name, mode, firstline, {}};
    luaZ_initbuffer(L, &ctx.buff);
    StkId top = L->top.p;
    auto body = [](lua_State *L, void *ud) {
      Ctx *c = static_cast<Ctx *>(ud);
      // The lexer records the strings it creates in this table. Keeping the table on the stack
      // makes it, and through it those strings, reachable for the collector.
      Table *anchor = luaH_new(L);
      sethvalue2s(L, L->top.p, anchor);
      L->top.p++;
      // Pushed for the same reason as the table: the lexer state is a C structure the collector
      // does not scan.
      TString *source = luaS_new(L, c->name);
      setsvalue2s(L, L->top.p, source);
      L->top.p++;
      ZIO z;
      luaZ_init(L, &z, readsource, c->src);
      LexState ls{};
      ls.h = anchor;
      ls.buff = &c->buff;
      // The lexer works with one character already read, so the first byte is taken here. An empty
      // source passes EOZ and yields the end token at once.
      luaX_setinput(L, &ls, &z, source, zgetc(&z));
      // Has to follow luaX_setinput, which starts the line counters itself and would overwrite a
      // firstline set earlier.
      ls.linenumber = ls.lastline = c->firstline;
      for (;;) {
        luaX_next(&ls);
        if (c->mode == RAISE_AFTER_LOOKAHEAD) luaX_lookahead(&ls);
        // luaX_syntaxerror does not return, so these modes stop at the first token. The check
        // comes before the end-of-stream test, so an empty source raises too and reports "near
        // <eof>".
        if (c->mode == RAISE_AT_FIRST || c->mode == RAISE_AFTER_LOOKAHEAD) luaX_syntaxerror(&ls, "test error");
        // The token's string is not on the Lua stack at this point, so it survives only if the
        // lexer has anchored it.
        if (c->mode == COLLECT_EACH_TOKEN) luaC_fullgc(L, 0);
        if (ls.t.token == TK_EOS) break;
        c->out->codes.push_back(ls.t.token);
        c->out->lines.push_back(ls.linenumber);
        if (ls.t.token == TK_NAME || ls.t.token == TK_STRING) c->out->strs.push_back(ls.t.seminfo.ts);
        if (!c->out->tokens.empty()) c->out->tokens += ' ';
        // describe copies the text into a std::string, so whatever it pushed can be dropped after
        // each token. Otherwise a long source would pile up stack slots.
        StkId before = L->top.p;
        c->out->tokens += describe(&ls, ls.t);
        L->top.p = before;
      }
    };
    // The raw call catches the error but does not restore the stack, so the message is still on
    // top when it returns. Tokens gathered before the error stay in out.
    out.status = luaD_rawrunprotected(L, body, &ctx);
    if (out.status != LUA_OK) {
      const TValue *o = s2v(L->top.p - 1);
      out.error = ttisstring(o) ? std::string(svalue(o), vslen(o)) : "<no message>";
    }
    // Drops the anchor table, the source name and any error message together.
    L->top.p = top;
    // Reached on success and on error alike, as the buffer is not a collectable object.
    luaZ_freebuffer(L, &ctx.buff);
    return out;
  }
};

// Cases turn on the longest match: "x//=2" is one operator, but a blank in "x/ /=2" splits it into
// '/' and '/='. A "--" starts a comment, so nothing after it in "a--=1" is seen. A decimal numeral
// past the integer range becomes a float, while a hexadecimal one wraps, so 0xffffffffffffffff is
// -1.
TEST_F(LexerTest, TokenStreams) {
  struct Case {
    const char *src;
    const char *tokens;
  } cases[] = {
      // compound assignments and the symbols they could be confused with
      {"a-=1", "n:a '-=' i:1"},
      {"a--=1", "n:a"},
      {"a - = 1", "n:a '-' '=' i:1"},
      {"x//=2", "n:x '//=' i:2"},
      {"x/ /=2", "n:x '/' '/=' i:2"},
      {"x//2", "n:x '//' i:2"},
      {"...=", "'...' '='"},
      {"a..=b", "n:a '..=' n:b"},
      {"a..b", "n:a '..' n:b"},
      {"t=1+=2", "n:t '=' i:1 '+=' i:2"},
      {"x ^= 2 x %= 2 x *= 2", "n:x '^=' i:2 n:x '%=' i:2 n:x '*=' i:2"},
      {"== ~= <= >= << >> :: < > ~ : = .", "'==' '~=' '<=' '>=' '<<' '>>' '::' '<' '>' '~' ':' '=' '.'"},
      {"a[1]", "n:a '[' i:1 ']'"},
      // reserved words, and the names that only the parser treats specially
      {"and break do else elseif end false for function goto if in local nil not or repeat return "
       "then true until while",
       "'and' 'break' 'do' 'else' 'elseif' 'end' 'false' 'for' 'function' 'goto' 'if' 'in' 'local' "
       "'nil' 'not' 'or' 'repeat' 'return' 'then' 'true' 'until' 'while'"},
      {"global continue Goto _ENV", "n:global n:continue n:Goto n:_ENV"},
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaand", "n:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaand"},
      // bytes that are no part of any token come out alone
      {"$ ? ! \xC3", "'$' '?' '!' '<\\195>'"},
      // comments
      {"a --[[ long\ncomment ]] b", "n:a n:b"},
      {"a --[==[ ]] ]=] ]==] b", "n:a n:b"},
      {"a --[= not long\nb", "n:a n:b"},
      {"a --[\nb", "n:a n:b"},
      {"a -- line", "n:a"},
      // numerals
      {"0x10 0x1p4 1e+5 .5 3. 0xA.8p0 1E2 0XFF 9007199254740993",
       "i:16 f:16 f:100000 f:0.5 f:3 f:10.5 f:100 i:255 i:9007199254740993"},
      {"9223372036854775807 9223372036854775808 0xffffffffffffffff",
       "i:9223372036854775807 f:9.2233720368547758e+18 i:-1"},
      // strings
      {"'a' \"b\" [[c]] [==[d]]e]==]", "s:a s:b s:c s:d]]e"},
      {"[[\nfirst line dropped]]", "s:first line dropped"},
  };
  for (const Case &c : cases) {
    Scan s = scan(c.src);
    EXPECT_EQ(s.status, LUA_OK) << c.src << ": " << s.error;
    EXPECT_EQ(s.tokens, c.tokens) << c.src;
  }
}

TEST_F(LexerTest, ReaderBlockSizesDoNotChangeTheTokens) {
  // Names, integers, blanks and comments are read within the input block when they end inside
  // it and byte by byte when they reach its end: every block size gives the same tokens.
  std::string manynames, manytokens; // more distinct names than the lexer's name cache holds
  // The second round repeats all 600 names, so names that have already been pushed out of the
  // cache must still come out right.
  for (int round = 0; round < 2; round++)
    for (int i = 0; i < 600; i++) {
      manynames += "v" + std::to_string(i) + " ";
      manytokens += (manytokens.empty() ? "n:v" : " n:v") + std::to_string(i);
    }
  std::string longname(45, 'q'); // longer than a short string
  struct Case {
    std::string src, tokens;
  } cases[] = {
      {"local abc = abd + abc -- note\n  x1\t\t y_2", "'local' n:abc '=' n:abd '+' n:abc n:x1 n:y_2"},
      // 18 digits are read directly; 19 still fit an integer; 20 make a float
      {"123456789012345678 1234567890123456789 99999999999999999999 007 12.5 12e1 0x1F 7 .5",
       "i:123456789012345678 i:1234567890123456789 f:1e+20 i:7 f:12.5 f:120 i:31 i:7 f:0.5"},
      {"a -- comment to the end", "n:a"},
      {"a    ", "n:a"},
      {"a\t\t\t\tb", "n:a n:b"},
      {"and andx x1and", "'and' n:andx n:x1and"},
      {longname + " " + longname + "x " + longname, "n:" + longname + " n:" + longname + "x n:" + longname},
      {manynames, manytokens},
  };
  for (const Case &c : cases) {
    // With blocks of 1 every token reaches a block end; with 8, the leading 18-digit numeral is
    // split over three blocks (8, 8 and 2 digits); with 1 << 20 each source fits in one block.
    for (size_t chunk : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(8), size_t(64), size_t(1) << 20}) {
      Scan s = scan(c.src, chunk);
      EXPECT_EQ(s.status, LUA_OK) << c.src << " in blocks of " << chunk << ": " << s.error;
      EXPECT_EQ(s.tokens, c.tokens) << c.src.substr(0, 60) << " in blocks of " << chunk;
    }
  }
  // A name or integer read in one piece is still in the buffer for messages.
  for (const char *src : {"12345 x", "abcdef x"}) {
    Scan s = scan(src, 1 << 20, "=script", RAISE_AT_FIRST);
    // The expected text is the part of src before its blank, so "12345 x" must report '12345'.
    EXPECT_EQ(s.error, "script:1: test error near '" + std::string(src, std::strchr(src, ' ')) + "'");
  }
}

TEST_F(LexerTest, TokenCodesFollowTheTable) {
  Scan s = scan("and while // :: += ..= 1.5 1 x 'y'");
  // The 23 reserved words take 256 to 278, so "and" is 256, "while" is 278 and "//" follows at
  // 279. The last four are float, integer, name and string, right after the end token's 297.
  std::vector<int> expected = {256, 278, 279, 288, 289, 296, 298, 299, 300, 301};
  EXPECT_EQ(s.codes, expected);
  // "global" has a place among the reserved words, at index 265 - 256 = 9, even though the lexer
  // hands it out as a name in TokenStreams.
  EXPECT_EQ(TK_GLOBAL, 265);
  EXPECT_EQ(TK_EOS, 297);
  EXPECT_EQ(NUM_RESERVED, 23);
  EXPECT_STREQ(luaX_tokens[TK_GLOBAL - FIRST_RESERVED], "global");
}

TEST_F(LexerTest, Escapes) {
  struct Case {
    const char *src;
    // A std::string rather than a C string, so that the value of "\0" keeps its zero byte and its
    // length of 1.
    std::string value;
  } cases[] = {
      {R"("\a\b\f\n\r\t\v\\\"\'")", "\a\b\f\n\r\t\v\\\"'"},
      {R"("\x41\x7a\xFF")", "Az\xFF"},
      {R"("\65\066\0677")", "AB" "C7"},
      {R"("\0")", std::string(1, '\0')},
      {R"("\255")", "\xFF"},
      {R"("\u{41}\u{E9}\u{20AC}\u{10FFFF}")", "A\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF"},
      {R"("\u{7FFFFFFF}")", "\xFD\xBF\xBF\xBF\xBF\xBF"},
      {R"("\u{0000000041}")", "A"},
      {"\"a\\z  \n\t  b\"", "ab"},
      {"\"a\\\nb\"", "a\nb"},
      {"\"a\\\r\nb\"", "a\nb"},
      {"'\"'", "\""},
      {"[==[a\r\nb\n\rc\rd]==]", "a\nb\nc\nd"},
  };
  for (const Case &c : cases) {
    Scan s = scan(c.src);
    ASSERT_EQ(s.status, LUA_OK) << c.src << ": " << s.error;
    // Guards the strs[0] below, and shows that each source is exactly one string.
    ASSERT_EQ(s.strs.size(), 1u) << c.src;
    EXPECT_EQ(std::string(getstr(s.strs[0]), tsslen(s.strs[0])), c.value) << c.src;
  }
}

// A "\r\n" or "\n\r" pair is one break, while "\r\r" and "\n\n" are two.
TEST_F(LexerTest, LineBreaksOfEveryFormCountOnce) {
  // Also handed over one byte at a time, so that "\r\n" pairs straddle reader blocks.
  for (size_t chunk : {size_t(1), size_t(1) << 20}) {
    Scan s = scan("a\nb\r\nc\n\rd\r\re\n\nf --c\ng [[\n\r\n]] h \"\\\r\n\" i", chunk);
    ASSERT_EQ(s.status, LUA_OK) << s.error;
    EXPECT_EQ(s.lines, (std::vector<int>{1, 2, 3, 4, 6, 8, 9, 11, 11, 12, 12})) << chunk;
  }
}

TEST_F(LexerTest, EqualStringsShareOneObject) {
  std::string longtext(60, 'q');
  Scan s = scan("abc 'abc' [[abc]] '" + longtext + "' [[" + longtext + "]]");
  ASSERT_EQ(s.status, LUA_OK) << s.error;
  ASSERT_EQ(s.strs.size(), 5u);
  // Compares pointers, not contents: the name, the quoted string and the bracketed one must be the
  // same object.
  EXPECT_EQ(s.strs[0], s.strs[1]);
  EXPECT_EQ(s.strs[1], s.strs[2]);
  EXPECT_EQ(s.strs[3], s.strs[4]); // long strings are shared by content within a chunk
}

TEST_F(LexerTest, LexicalErrors) {
  struct Case {
    std::string src;
    const char *msg;
  } cases[] = {
      {"x = 3..2", "script:1: malformed number near '3..2'"},
      {"x = 12abc", "script:1: malformed number near '12abc'"},
      {"x = 0x", "script:1: malformed number near '0x'"},
      {"x = 1e", "script:1: malformed number near '1e'"},
      {"\n[=x", "script:2: invalid long string delimiter near '[='"},
      {"x = 'abc\ny'", "script:1: unfinished string near ''abc'"},
      {"x = 'abc", "script:1: unfinished string near <eof>"},
      {"x = 'abc\\", "script:1: unfinished string near <eof>"},
      {"x = [[abc\n\n", "script:3: unfinished long string (starting at line 1) near <eof>"},
      {"\nx = 1 --[==[ never\nclosed", "script:3: unfinished long comment (starting at line 2) near <eof>"},
      {R"(x = "a\qb")", R"(script:1: invalid escape sequence near '"a\q')"},
      {R"(x = "a\xg")", R"(script:1: hexadecimal digit expected near '"a\xg')"},
      {R"(x = "a\x5")", R"(script:1: hexadecimal digit expected near '"a\x5"')"},
      {R"(x = "\256")", R"(script:1: decimal escape too large near '"\256"')"},
      {R"(x = "\u41")", R"(script:1: missing '{' near '"\u4')"},
      {R"(x = "\u{}")", R"(script:1: hexadecimal digit expected near '"\u{}')"},
      {R"(x = "\u{80000000}")", R"(script:1: UTF-8 value too large near '"\u{80000000')"},
      {R"(x = "\u{41")", R"(script:1: missing '}' near '"\u{41"')"},
      {"x = '\\u{41", "script:1: missing '}' near ''\\u{41'"},
  };
  for (const Case &c : cases) {
    Scan s = scan(c.src);
    EXPECT_EQ(s.status, LUA_ERRSYNTAX) << c.src;
    EXPECT_EQ(s.error, c.msg) << c.src;
  }
}

// For names, strings and numerals the message shows the characters as written, so 0x1F is not
// turned into 31.
TEST_F(LexerTest, SyntaxErrorsNameTheCurrentToken) {
  struct Case {
    const char *src;
    bool lookahead;
    const char *msg;
  } cases[] = {
      {"==", false, "script:1: test error near '=='"},
      {"\n\nfoo", false, "script:3: test error near 'foo'"},
      {"'str'", false, "script:1: test error near ''str''"},
      {"0x1F", false, "script:1: test error near '0x1F'"},
      {"\xC3", false, "script:1: test error near '<\\195>'"},
      {"", false, "script:1: test error near <eof>"},
      // After a look-ahead the buffer holds the look-ahead's characters.
      {"a bb", true, "script:1: test error near 'bb'"},
      {"a ;", true, "script:1: test error near ''"},
      {"a", true, "script:1: test error near ''"},
  };
  for (const Case &c : cases) {
    Scan s = scan(c.src, 1 << 20, "=script", c.lookahead ? RAISE_AFTER_LOOKAHEAD : RAISE_AT_FIRST);
    EXPECT_EQ(s.status, LUA_ERRSYNTAX) << c.src;
    EXPECT_EQ(s.error, c.msg) << c.src;
  }
}

TEST_F(LexerTest, TooManyLines) {
  // The name a is on line INT_MAX - 2 and b on INT_MAX - 1. The second break brings the counter to
  // INT_MAX, which is refused before c is read.
  Scan s = scan("a\nb\nc", 1 << 20, "=script", WHOLE, INT_MAX - 2);
  EXPECT_EQ(s.status, LUA_ERRSYNTAX);
  EXPECT_EQ(s.tokens, "n:a n:b");
  EXPECT_EQ(s.error, "script:2147483647: chunk has too many lines");
}

TEST_F(LexerTest, TokenStringsSurviveCollections) {
  std::string longtext(50, 'w');
  std::string src = "name 'short' [[" + longtext + "]] other name '" + longtext + "'";
  Scan plain = scan(src);
  Scan collected = scan(src, 1 << 20, "=script", COLLECT_EACH_TOKEN);
  ASSERT_EQ(collected.status, LUA_OK) << collected.error;
  EXPECT_EQ(collected.tokens, plain.tokens);
  // The strings are, in order, name, short, the long text, other, name and the long text again.
  // Indexes 0 and 4, and 2 and 5, must therefore be the same objects despite the collections
  // between them.
  EXPECT_EQ(collected.strs[0], collected.strs[4]);
  EXPECT_EQ(collected.strs[2], collected.strs[5]);
}

// A leading "@" marks a file name and "=" a literal name, both shown without the mark. Any other
// name is taken as source text and shown as [string "..."], cut at its first line break.
TEST_F(LexerTest, ChunkNamesInMessages) {
  EXPECT_EQ(scan("\n\n'open\n", 1 << 20, "@dir/file.vek").error, "dir/file.vek:3: unfinished string near ''open'");
  EXPECT_EQ(scan("x = 'open\n", 1 << 20, "x = 'open\n").error,
            "[string \"x = 'open...\"]:1: unfinished string near ''open'");
}

TEST_F(LexerTest, TokenToText) {
  LexState ls{};
  // The only field set, as turning a token code into text needs no input, just a state to build
  // the string in.
  ls.L = L;
  struct Case { int token; const char *text; } cases[] = {
      {'+', "'+'"}, {0, "'<\\0>'"}, {200, "'<\\200>'"}, {TK_AND, "'and'"}, {TK_CONCATEQ, "'..='"},
      {TK_EOS, "<eof>"}, {TK_FLT, "<number>"}, {TK_INT, "<integer>"}, {TK_NAME, "<name>"}, {TK_STRING, "<string>"}};
  for (const Case &c : cases) EXPECT_STREQ(luaX_token2str(&ls, c.token), c.text) << c.token;
  L->top.p -= sizeof(cases) / sizeof(cases[0]);
}

TEST_F(LexerTest, LongTokensGrowTheBuffer) {
  std::string big(100000, 'z');
  Scan s = scan("'" + big + "' " + big + " [[" + big + "]] --[[" + big + "\n" + big + "]] 1");
  ASSERT_EQ(s.status, LUA_OK) << s.error;
  // Two quoted or bracketed strings and one name; the long comment leaves nothing here.
  ASSERT_EQ(s.strs.size(), 3u);
  EXPECT_EQ(tsslen(s.strs[0]), big.size());
  EXPECT_EQ(s.strs[1], s.strs[0]); // the name and the string are the same text
  // The numeral comes after the two-line comment, so finding it last shows that the comment was
  // skipped to its proper end.
  EXPECT_EQ(s.codes.back(), TK_INT);
}

} // namespace
