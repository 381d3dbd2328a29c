// llex.h - The lexer: token codes, the lexer's state and the scanning interface.
#pragma once

#include "llimits.h"
#include "lobject.h"
#include "lzio.h"

// Codes of the tokens that are more than one byte. Single-byte tokens use their byte value
// (0..255), so these start at 256. The reserved words come first, in the order of
// luaX_tokens; a reserved word's string carries its position (1-based) in the extra byte.
#define FIRST_RESERVED 256

enum RESERVED {
  // reserved words
  TK_AND = FIRST_RESERVED, TK_BREAK, TK_DO, TK_ELSE, TK_ELSEIF, TK_END, TK_FALSE, TK_FOR, TK_FUNCTION,
  TK_GLOBAL, // keeps its code and text, but is never produced: `global` scans as a name
  TK_GOTO, TK_IF, TK_IN, TK_LOCAL, TK_NIL, TK_NOT, TK_OR, TK_REPEAT, TK_RETURN, TK_THEN, TK_TRUE, TK_UNTIL,
  TK_WHILE,
  // other multi-character symbols
  TK_IDIV, TK_CONCAT, TK_DOTS, TK_EQ, TK_GE, TK_LE, TK_NE, TK_SHL, TK_SHR, TK_DBCOLON,
  // compound assignments: += -= *= /= //= %= ^= ..=
  TK_ADDEQ, TK_SUBEQ, TK_MULEQ, TK_DIVEQ, TK_IDIVEQ, TK_MODEQ, TK_POWEQ, TK_CONCATEQ,
  // token classes
  TK_EOS, TK_FLT, TK_INT, TK_NAME, TK_STRING
};

// Number of reserved words (TK_AND..TK_WHILE).
#define NUM_RESERVED (cast_int(TK_WHILE - FIRST_RESERVED + 1))
// Number of entries of luaX_tokens (every code from FIRST_RESERVED to TK_STRING).
#define NUM_TOKENS (cast_int(TK_STRING - FIRST_RESERVED + 1))

// Texts of the tokens FIRST_RESERVED..TK_STRING, indexed by code - FIRST_RESERVED.
extern const char *const luaX_tokens[NUM_TOKENS];

// Semantic value of a token.
union SemInfo {
  lua_Number r;   // TK_FLT
  lua_Integer i;  // TK_INT
  TString *ts;    // TK_NAME, TK_STRING
};

struct Token {
  int token;
  SemInfo seminfo;
};

// Compiler records the lexer only points at (defined by the parser).
struct FuncState;
struct Dyndata;

#define LEX_NAMECACHE 256 // entries of the lexer's name cache (a power of two)

// State of the lexer (and the parser's handle on the compilation).
struct LexState {
  int current;         // current character (EOZ at the end of the stream)
  int linenumber;      // line of the current character
  int lastline;        // line of the last token consumed
  Token t;             // current token
  Token lookahead;     // look-ahead token (TK_EOS when there is none)
  FuncState *fs;       // function being compiled (NULL while none is open)
  lua_State *L;
  ZIO *z;              // input stream
  Mbuffer *buff;       // token buffer (owned by the loader)
  Table *h;            // anchor table: keeps every string of the chunk alive and shared
  Dyndata *dyd;        // parser lists (active variables, gotos, labels)
  TString *source;     // chunk name, for messages
  TString *envn;       // "_ENV"
  TString *brkn;       // "break"
  TString *glbn;       // "global"
  TString *names[LEX_NAMECACHE]; // recently read names by a hash of their bytes (see read_name)
};

// Character classes, indexed by byte value + 1 (entry 0 is EOZ).
#define LEX_ALPHA 1
#define LEX_DIGIT 2
#define LEX_PRINT 4
#define LEX_SPACE 8
#define LEX_XDIGIT 16
extern const lu_byte luai_ctype_[UCHAR_MAX + 2];

#define lex_testprop(c, p) (luai_ctype_[(c) + 1] & (p))
#define lislalpha(c) lex_testprop(c, LEX_ALPHA)
#define lislalnum(c) lex_testprop(c, (LEX_ALPHA | LEX_DIGIT))
#define lisdigit(c) lex_testprop(c, LEX_DIGIT)
#define lisspace(c) lex_testprop(c, LEX_SPACE)
#define lisprint(c) lex_testprop(c, LEX_PRINT)
#define lisxdigit(c) lex_testprop(c, LEX_XDIGIT)

// Interns "_ENV" and the reserved words and fixes them so they are never collected; each
// reserved word's extra byte gets its 1-based position. Called once while creating a state;
// raises a memory error on allocation failure.
void luaX_init(lua_State *L);
// Prepares ls for one chunk read from z whose first character `firstchar` was already read.
// Makes `global` an ordinary name from then on. Raises memory errors.
void luaX_setinput(lua_State *L, LexState *ls, ZIO *z, TString *source, int firstchar);
// Makes a string of l bytes and returns the copy anchored in the anchor table (equal strings
// of one chunk are returned as the same object). Raises memory errors.
TString *luaX_newstring(LexState *ls, const char *str, size_t l);
// Moves to the next token (the look-ahead when there is one). Raises syntax errors.
void luaX_next(LexState *ls);
// Scans the next token into the look-ahead slot and returns its code; at most once per luaX_next.
int luaX_lookahead(LexState *ls);
// Raises msg as a syntax error at the current line, naming the current token.
[[noreturn]] void luaX_syntaxerror(LexState *ls, const char *msg);
// Pushes and returns a printable text for a token code ("'%c'", "'<\\%d>'", "'and'", "<eof>").
const char *luaX_token2str(LexState *ls, int token);
