// llex.cpp - The lexer: turns the source text of a chunk into tokens for the parser.
#include "llex.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "ldebug.h"
#include "ldo.h"
#include "lgc.h"
#include "lstate.h"
#include "lstring.h"
#include "ltable.h"

// Character classes, indexed by byte value + 1 (entry 0 is EOZ). Bytes 128..255 belong to no
// class, so they can appear only inside strings and comments.
const lu_byte luai_ctype_[UCHAR_MAX + 2] = {
    0x00, // EOZ
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x00, 0x00, // 0-15
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 16-31
    0x0c, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, // 32-47
    0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, // 48-63
    0x04, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, // 64-79
    0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x04, 0x04, 0x04, 0x04, 0x05, // 80-95
    0x04, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, // 96-111
    0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x05, 0x04, 0x04, 0x04, 0x04, 0x00, // 112-127
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 128-143
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 144-159
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 160-175
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 176-191
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 192-207
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 208-223
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 224-239
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // 240-255
};

const char *const luaX_tokens[NUM_TOKENS] = {
    "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "global", "goto", "if", "in",
    "local", "nil", "not", "or", "repeat", "return", "then", "true", "until", "while",
    "//", "..", "...", "==", ">=", "<=", "~=", "<<", ">>", "::",
    "+=", "-=", "*=", "/=", "//=", "%=", "^=", "..=",
    "<eof>", "<number>", "<integer>", "<name>", "<string>"};

void luaX_init(lua_State *L) {
  TString *e = luaS_newliteral(L, "_ENV");
  luaC_fix(L, obj2gco(e)); // the parser and the loader use it in every chunk
  for (int i = 0; i < NUM_RESERVED; i++) {
    TString *ts = luaS_new(L, luaX_tokens[i]);
    luaC_fix(L, obj2gco(ts)); // reserved words are never collected
    ts->extra = cast_byte(i + 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Reading characters

#define next(ls) ((ls)->current = zgetc((ls)->z))
#define currIsNewline(ls) ((ls)->current == '\n' || (ls)->current == '\r')
#define save_and_next(ls) (save(ls, (ls)->current), next(ls))

[[noreturn]] static void lexerror(LexState *ls, const char *msg, int token);

// Appends a byte to the token buffer, growing it by half its size when full.
static void save(LexState *ls, int c) {
  Mbuffer *b = ls->buff;
  if (luaZ_bufflen(b) + 1 > luaZ_sizebuffer(b)) {
    size_t size = luaZ_sizebuffer(b);
    if (size >= MAX_SIZE / 3 * 2) lexerror(ls, "lexical element too long", 0);
    size_t newsize = size + size / 2;
    if (newsize < LUA_MINBUFFER) newsize = LUA_MINBUFFER; // a tiny buffer would never grow
    luaZ_resizebuffer(ls->L, b, newsize);
  }
  b->buffer[luaZ_bufflen(b)++] = cast_char(c);
}

// Skips the current character when it is c.
static bool check_next1(LexState *ls, int c) {
  if (ls->current == c) {
    next(ls);
    return true;
  }
  return false;
}

// Saves and skips the current character when it is one of the two in set.
static bool check_next2(LexState *ls, const char *set) {
  if (ls->current == set[0] || ls->current == set[1]) {
    save_and_next(ls);
    return true;
  }
  return false;
}

// Consumes a line break: "\n", "\r", "\n\r" or "\r\n" each count as one line.
static void inclinenumber(LexState *ls) {
  int old = ls->current;
  lua_assert(currIsNewline(ls));
  next(ls);
  if (currIsNewline(ls) && ls->current != old) next(ls);
  if (++ls->linenumber >= INT_MAX) lexerror(ls, "chunk has too many lines", 0);
}

// ---------------------------------------------------------------------------------------------
// Messages

const char *luaX_token2str(LexState *ls, int token) {
  if (token < FIRST_RESERVED) {
    if (lisprint(token)) return luaO_pushfstring(ls->L, "'%c'", token);
    return luaO_pushfstring(ls->L, "'<\\%d>'", token);
  }
  const char *s = luaX_tokens[token - FIRST_RESERVED];
  if (token < TK_EOS) return luaO_pushfstring(ls->L, "'%s'", s);
  return luaO_pushfstring(ls->L, "%s", s); // token classes are shown bare
}

// Text of a token for messages: names, strings and numerals show what was scanned.
static const char *txtToken(LexState *ls, int token) {
  switch (token) {
    case TK_NAME: case TK_STRING: case TK_FLT: case TK_INT:
      save(ls, '\0');
      return luaO_pushfstring(ls->L, "'%s'", luaZ_buffer(ls->buff));
    default:
      return luaX_token2str(ls, token);
  }
}

// Raises a syntax error at the current line; token 0 names no token.
static void lexerror(LexState *ls, const char *msg, int token) {
  msg = luaG_addinfo(ls->L, msg, ls->source, ls->linenumber);
  if (token) luaO_pushfstring(ls->L, "%s near %s", msg, txtToken(ls, token));
  luaD_throw(ls->L, LUA_ERRSYNTAX);
}

void luaX_syntaxerror(LexState *ls, const char *msg) { lexerror(ls, msg, ls->t.token); }

// ---------------------------------------------------------------------------------------------
// Strings of the chunk

// Returns the chunk's copy of ts, storing ts in the anchor table when it is the first.
static TString *anchorstr(LexState *ls, TString *ts) {
  lua_State *L = ls->L;
  TValue old;
  if (!tagisempty(luaH_getstr(ls->h, ts, &old))) return tsvalue(&old); // key and value are the same string
  TValue *slot = s2v(L->top.p);
  setsvalue(L, slot, ts); // keeps ts alive while the table grows
  L->top.p++;
  luaH_set(L, ls->h, slot, slot);
  luaC_checkGC(L);
  L->top.p--;
  return ts;
}

TString *luaX_newstring(LexState *ls, const char *str, size_t l) {
  return anchorstr(ls, luaS_newlstr(ls->L, str, l));
}

void luaX_setinput(lua_State *L, LexState *ls, ZIO *z, TString *source, int firstchar) {
  ls->t.token = 0;
  ls->L = L;
  ls->current = firstchar;
  ls->lookahead.token = TK_EOS; // no look-ahead token
  ls->z = z;
  ls->fs = NULL;
  ls->linenumber = 1;
  ls->lastline = 1;
  ls->source = source;
  // All three are fixed strings (luaX_init), so they need no anchoring.
  ls->envn = luaS_newliteral(L, "_ENV");
  ls->brkn = luaS_newliteral(L, "break");
  ls->glbn = luaS_newliteral(L, "global");
  ls->glbn->extra &= STRCLASSKEY; // `global` is a name; the parser recognises it by context
  luaZ_resizebuffer(L, ls->buff, LUA_MINBUFFER);
  std::fill(std::begin(ls->names), std::end(ls->names), nullptr);
}

// Skips i bytes of the current input block and makes the byte after them current, as i + 1
// calls of next() would. The caller has checked that i < z->n.
static inline void skip_inblock(LexState *ls, size_t i) {
  ZIO *z = ls->z;
  ls->current = cast_uchar(z->p[i]);
  z->p += i + 1;
  z->n -= i + 1;
}

// ---------------------------------------------------------------------------------------------
// Numerals

// A decimal integer of at most 18 digits that ends inside the current input block, read without
// the general numeral reader and its conversion; false, having consumed nothing, for any other
// numeral. Its text goes into the token buffer for messages like any numeral's.
static bool read_decimal_inblock(LexState *ls, SemInfo *seminfo) {
  ZIO *z = ls->z;
  const char *p = z->p;
  size_t n = z->n, i = 0;
  lua_Integer v = ls->current - '0';
  while (i < n && i < 17 && lisdigit(cast_uchar(p[i]))) {
    v = v * 10 + (p[i] - '0');
    i++;
  }
  if (i == n) return false;
  int c = cast_uchar(p[i]);
  // Whatever the general reader would take as part of the numeral sends it there.
  if (lisxdigit(c) || c == '.' || lislalpha(c)) return false;
  Mbuffer *b = ls->buff;
  size_t len = luaZ_bufflen(b);
  if (i + 1 > luaZ_sizebuffer(b) - len) return false;
  b->buffer[len] = cast_char(ls->current);
  std::memcpy(b->buffer + len + 1, p, i);
  luaZ_bufflen(b) = len + i + 1;
  skip_inblock(ls, i);
  seminfo->i = v;
  return true;
}

// Scans a numeral. Hexadecimal digits and '.' are taken greedily (and a letter right after), so
// that a numeral touching other text fails as a whole instead of splitting.
static int read_numeral(LexState *ls, SemInfo *seminfo) {
  TValue obj;
  const char *expo = "Ee";
  int first = ls->current;
  lua_assert(lisdigit(ls->current));
  save_and_next(ls);
  if (first == '0' && check_next2(ls, "xX")) expo = "Pp";
  for (;;) {
    if (check_next2(ls, expo)) check_next2(ls, "-+");
    else if (lisxdigit(ls->current) || ls->current == '.') save_and_next(ls);
    else break;
  }
  if (lislalpha(ls->current)) save_and_next(ls);
  save(ls, '\0');
  if (luaO_str2num(luaZ_buffer(ls->buff), &obj) == 0) lexerror(ls, "malformed number", TK_FLT);
  if (ttisinteger(&obj)) {
    seminfo->i = ivalue(&obj);
    return TK_INT;
  }
  seminfo->r = fltvalue(&obj);
  return TK_FLT;
}

// ---------------------------------------------------------------------------------------------
// Long brackets

// Reads '[' or ']' and the '=' signs after it. Returns count + 2 for a complete bracket of
// that level, 1 for a lone bracket, 0 for a bracket with '=' signs but no second bracket.
static size_t skip_sep(LexState *ls) {
  size_t count = 0;
  int s = ls->current;
  lua_assert(s == '[' || s == ']');
  save_and_next(ls);
  while (ls->current == '=') {
    save_and_next(ls);
    count++;
  }
  return ls->current == s ? count + 2 : (count == 0) ? 1 : 0;
}

// Reads a long string (seminfo set) or a long comment (seminfo NULL) of level sep.
static void read_long_string(LexState *ls, SemInfo *seminfo, size_t sep) {
  int line = ls->linenumber;
  save_and_next(ls); // second '['
  if (currIsNewline(ls)) inclinenumber(ls); // a first line break is not part of the text
  for (;;) {
    switch (ls->current) {
      case EOZ: {
        const char *what = seminfo ? "string" : "comment";
        const char *msg = luaO_pushfstring(ls->L, "unfinished long %s (starting at line %d)", what, line);
        lexerror(ls, msg, TK_EOS);
      }
      case ']':
        if (skip_sep(ls) == sep) {
          save_and_next(ls); // second ']'
          goto done;
        }
        break;
      case '\n': case '\r':
        save(ls, '\n');
        inclinenumber(ls);
        if (!seminfo) luaZ_resetbuffer(ls->buff); // comments of any size need no memory
        break;
      default:
        if (seminfo) save_and_next(ls);
        else next(ls);
    }
  }
done:
  if (seminfo) seminfo->ts = luaX_newstring(ls, luaZ_buffer(ls->buff) + sep, luaZ_bufflen(ls->buff) - 2 * sep);
}

// ---------------------------------------------------------------------------------------------
// Short strings and escapes

// Raises an escape error unless c holds; the offending character goes into the message.
static void esccheck(LexState *ls, bool c, const char *msg) {
  if (!c) {
    if (ls->current != EOZ) save_and_next(ls);
    lexerror(ls, msg, TK_STRING);
  }
}

// Saves the current character and reads one hexadecimal digit.
static int gethexa(LexState *ls) {
  save_and_next(ls);
  esccheck(ls, lisxdigit(ls->current), "hexadecimal digit expected");
  return luaO_hexavalue(ls->current);
}

static int readhexaesc(LexState *ls) {
  int r = gethexa(ls);
  r = (r << 4) + gethexa(ls);
  luaZ_buffremove(ls->buff, 2); // 'x' and the first digit
  return r;
}

static unsigned long readutf8esc(LexState *ls) {
  size_t i = 4; // characters to remove: '\', 'u', '{' and the first digit
  save_and_next(ls); // 'u'
  esccheck(ls, ls->current == '{', "missing '{'");
  unsigned long r = cast(unsigned long, gethexa(ls)); // at least one digit
  while (cast_void(save_and_next(ls)), lisxdigit(ls->current)) {
    i++;
    esccheck(ls, r <= (0x7FFFFFFFu >> 4), "UTF-8 value too large");
    r = (r << 4) + cast(unsigned long, luaO_hexavalue(ls->current));
  }
  esccheck(ls, ls->current == '}', "missing '}'");
  next(ls); // '}'
  luaZ_buffremove(ls->buff, i);
  return r;
}

static void utf8esc(LexState *ls) {
  char buff[UTF8BUFFSZ];
  int n = luaO_utf8esc(buff, readutf8esc(ls));
  for (; n > 0; n--) save(ls, buff[UTF8BUFFSZ - n]);
}

static int readdecesc(LexState *ls) {
  int i;
  int r = 0;
  for (i = 0; i < 3 && lisdigit(ls->current); i++) { // at most three digits
    r = 10 * r + ls->current - '0';
    save_and_next(ls);
  }
  esccheck(ls, r <= UCHAR_MAX, "decimal escape too large");
  luaZ_buffremove(ls->buff, cast_sizet(i));
  return r;
}

static void read_string(LexState *ls, int del, SemInfo *seminfo) {
  save_and_next(ls); // the delimiter stays in the buffer for messages
  while (ls->current != del) {
    switch (ls->current) {
      case EOZ: lexerror(ls, "unfinished string", TK_EOS);
      case '\n': case '\r': lexerror(ls, "unfinished string", TK_STRING);
      case '\\': {
        int c;
        save_and_next(ls); // the backslash stays until the escape is decoded
        switch (ls->current) {
          case 'a': c = '\a'; goto read_save;
          case 'b': c = '\b'; goto read_save;
          case 'f': c = '\f'; goto read_save;
          case 'n': c = '\n'; goto read_save;
          case 'r': c = '\r'; goto read_save;
          case 't': c = '\t'; goto read_save;
          case 'v': c = '\v'; goto read_save;
          case 'x': c = readhexaesc(ls); goto read_save;
          case 'u': utf8esc(ls); goto no_save;
          case '\n': case '\r':
            inclinenumber(ls);
            c = '\n';
            goto only_save;
          case '\\': case '"': case '\'':
            c = ls->current;
            goto read_save;
          case EOZ: goto no_save; // the loop reports the unfinished string
          case 'z': {
            luaZ_buffremove(ls->buff, 1); // the backslash
            next(ls);
            while (lisspace(ls->current)) {
              if (currIsNewline(ls)) inclinenumber(ls);
              else next(ls);
            }
            goto no_save;
          }
          default:
            esccheck(ls, lisdigit(ls->current), "invalid escape sequence");
            c = readdecesc(ls);
            goto only_save;
        }
      read_save:
        next(ls);
      only_save:
        luaZ_buffremove(ls->buff, 1); // the backslash
        save(ls, c);
      no_save:
        break;
      }
      default:
        save_and_next(ls);
    }
  }
  save_and_next(ls); // closing delimiter
  seminfo->ts = luaX_newstring(ls, luaZ_buffer(ls->buff) + 1, luaZ_bufflen(ls->buff) - 2);
}

// ---------------------------------------------------------------------------------------------
// The scanner

// Returns the code of the operator c or, when '=' follows, of its compound assignment.
static int withassign(LexState *ls, int c, int compound) {
  next(ls);
  return check_next1(ls, '=') ? compound : c;
}

// Reads a name and returns its string, anchored unless it is a reserved word; the token
// buffer holds the name for messages. A name that ends inside the current input block is
// copied into the buffer at once, and its string looked up in the lexer's name cache first:
// names repeat, and a hit needs no hashing by the string table nor a look-up in the anchor
// table. Cached strings are anchored (or fixed), so they live as long as the cache.
static TString *read_name(LexState *ls) {
  ZIO *z = ls->z;
  const char *p = z->p;
  size_t n = z->n, i = 0;
  unsigned h = cast_uchar(ls->current);
  while (i < n && lislalnum(cast_uchar(p[i]))) {
    h = h * 31 + cast_uchar(p[i]);
    i++;
  }
  Mbuffer *b = ls->buff;
  size_t len = luaZ_bufflen(b);
  TString **cached = nullptr;
  if (i < n && i + 1 <= luaZ_sizebuffer(b) - len) {
    char *name = b->buffer + len;
    name[0] = cast_char(ls->current);
    std::memcpy(name + 1, p, i);
    luaZ_bufflen(b) = len + i + 1;
    skip_inblock(ls, i);
    if (i + 1 <= LUAI_MAXSHORTLEN) {
      cached = &ls->names[(h ^ (h >> 9)) & (LEX_NAMECACHE - 1)];
      TString *ts = *cached;
      if (ts != nullptr && cast_sizet(ts->shrlen) == i + 1 && std::memcmp(getshrstr(ts), name, i + 1) == 0)
        return ts;
    }
  } else {
    do {
      save_and_next(ls);
    } while (lislalnum(ls->current));
  }
  TString *ts = luaS_newlstr(ls->L, luaZ_buffer(b) + len, luaZ_bufflen(b) - len);
  if (!(isreserved(ts) && reservedno(ts) <= NUM_RESERVED)) ts = anchorstr(ls, ts);
  if (cached != nullptr) *cached = ts;
  return ts;
}

static int llex(LexState *ls, SemInfo *seminfo) {
  luaZ_resetbuffer(ls->buff);
  for (;;) {
    switch (ls->current) {
      case '\n': case '\r':
        inclinenumber(ls);
        break;
      case ' ': case '\f': case '\t': case '\v': {
        // Runs of blanks (indentation) are skipped within the input block in one go.
        const char *p = ls->z->p;
        size_t n = ls->z->n, i = 0;
        while (i < n && (p[i] == ' ' || p[i] == '\t')) i++;
        if (i < n) skip_inblock(ls, i);
        else if (n > 0) skip_inblock(ls, n - 1); // blanks to the block's end: the last one stays current
        else next(ls);
        break;
      }
      case '-': {
        next(ls);
        if (check_next1(ls, '=')) return TK_SUBEQ; // tested first: "-=" is never a comment
        if (ls->current != '-') return '-';
        next(ls); // a comment
        if (ls->current == '[') {
          size_t sep = skip_sep(ls);
          luaZ_resetbuffer(ls->buff);
          if (sep >= 2) {
            read_long_string(ls, NULL, sep);
            luaZ_resetbuffer(ls->buff);
            break;
          }
        }
        // A line comment: its bytes up to the line break are skipped within the input block,
        // byte by byte only across the block's end.
        while (!currIsNewline(ls) && ls->current != EOZ) {
          const char *p = ls->z->p;
          size_t n = ls->z->n, i = 0;
          while (i < n && p[i] != '\n' && p[i] != '\r') i++;
          if (i < n) skip_inblock(ls, i);
          else if (n > 0) skip_inblock(ls, n - 1); // no break in the block: its last byte stays current
          else next(ls);
        }
        break;
      }
      case '[': {
        size_t sep = skip_sep(ls);
        if (sep >= 2) {
          read_long_string(ls, seminfo, sep);
          return TK_STRING;
        }
        if (sep == 0) lexerror(ls, "invalid long string delimiter", TK_STRING);
        return '[';
      }
      case '=':
        next(ls);
        return check_next1(ls, '=') ? cast_int(TK_EQ) : '=';
      case '<':
        next(ls);
        if (check_next1(ls, '=')) return TK_LE;
        if (check_next1(ls, '<')) return TK_SHL;
        return '<';
      case '>':
        next(ls);
        if (check_next1(ls, '=')) return TK_GE;
        if (check_next1(ls, '>')) return TK_SHR;
        return '>';
      case '/':
        next(ls);
        if (check_next1(ls, '/')) return check_next1(ls, '=') ? cast_int(TK_IDIVEQ) : cast_int(TK_IDIV);
        return check_next1(ls, '=') ? cast_int(TK_DIVEQ) : '/';
      case '~':
        next(ls);
        return check_next1(ls, '=') ? cast_int(TK_NE) : '~';
      case ':':
        next(ls);
        return check_next1(ls, ':') ? cast_int(TK_DBCOLON) : ':';
      case '+': return withassign(ls, '+', TK_ADDEQ);
      case '*': return withassign(ls, '*', TK_MULEQ);
      case '%': return withassign(ls, '%', TK_MODEQ);
      case '^': return withassign(ls, '^', TK_POWEQ);
      case '"': case '\'':
        read_string(ls, ls->current, seminfo);
        return TK_STRING;
      case '.':
        save_and_next(ls);
        if (check_next1(ls, '.')) {
          if (check_next1(ls, '.')) return TK_DOTS; // tested before '=': "...=" is "..." and '='
          if (check_next1(ls, '=')) return TK_CONCATEQ;
          return TK_CONCAT;
        }
        if (!lisdigit(ls->current)) return '.';
        return read_numeral(ls, seminfo);
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (read_decimal_inblock(ls, seminfo)) return TK_INT;
        return read_numeral(ls, seminfo);
      case EOZ:
        return TK_EOS;
      default: {
        if (lislalpha(ls->current)) {
          TString *ts = read_name(ls);
          if (isreserved(ts) && reservedno(ts) <= NUM_RESERVED) return reservedno(ts) - 1 + FIRST_RESERVED;
          seminfo->ts = ts;
          return TK_NAME;
        }
        // Any other byte is a one-byte token; the parser rejects what it cannot use.
        int c = ls->current;
        next(ls);
        return c;
      }
    }
  }
}

void luaX_next(LexState *ls) {
  ls->lastline = ls->linenumber;
  if (ls->lookahead.token != TK_EOS) {
    ls->t = ls->lookahead;
    ls->lookahead.token = TK_EOS;
  } else {
    ls->t.token = llex(ls, &ls->t.seminfo);
  }
}

int luaX_lookahead(LexState *ls) {
  lua_assert(ls->lookahead.token == TK_EOS);
  ls->lookahead.token = llex(ls, &ls->lookahead.seminfo);
  return ls->lookahead.token;
}
