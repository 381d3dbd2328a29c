// lparser.h - Entry point of the source compiler (the parser drives the code generator).
#pragma once

#include "llimits.h"
#include "lobject.h"
#include "lzio.h"

// The parser's work lists (active variables, pending gotos, labels). Their element types
// belong to the compiler; the loader only zero-initialises the lists and frees them.
struct Vardesc;
struct Labeldesc;

struct Labellist {
  Labeldesc *arr;
  int n;
  int size;
};

struct Dyndata {
  struct {
    Vardesc *arr;
    int n;
    int size;
  } actvar;
  Labellist gt;
  Labellist label;
};

// Compiles source text from z (whose first character is `firstchar`) into a new closure,
// which is left on the stack.
LClosure *luaY_parser(lua_State *L, ZIO *z, Mbuffer *buff, Dyndata *dyd, const char *name, int firstchar);
// Frees the three work lists (safe on zero-initialised lists).
void luaY_freedyndata(lua_State *L, Dyndata *dyd);
