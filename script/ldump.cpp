// ldump.cpp - Writes a prototype tree as a precompiled chunk.
#include <cstring>

#include "ldo.h"
#include "lgc.h"
#include "lobject.h"
#include "lstate.h"
#include "ltable.h"
#include "lundump.h"

namespace {

struct DumpState {
  lua_State *L;
  lua_Writer writer;
  void *data;
  int strip;
  int status;
  size_t offset;   // bytes written so far, counted from the first signature byte
  Table *h;        // string -> its number in the chunk
  lua_Unsigned nstr; // strings written so far
};

// Alignment filler comes from here; 8 bytes cover every alignment we ask for.
const char dump_zeros[8] = {0};

// Every byte of the chunk goes through here: once the writer has failed nothing more is
// written, but the offset keeps counting so the layout logic stays simple.
void dumpBlock(DumpState *D, const void *b, size_t size) {
  if (D->status == 0 && size > 0)
    D->status = D->writer(D->L, b, size, D->data);
  D->offset += size;
}

void dumpAlign(DumpState *D, unsigned align) {
  unsigned padding = align - cast_uint(D->offset % align);
  if (padding < align) dumpBlock(D, dump_zeros, padding);
}

void dumpByte(DumpState *D, int y) {
  lu_byte x = cast_byte(y);
  dumpBlock(D, &x, 1);
}

// Groups of 7 bits, most significant first, bit 7 set on every byte but the last.
void dumpVarint(DumpState *D, lua_Unsigned x) {
  lu_byte buff[(sizeof(lua_Unsigned) * 8 + 6) / 7];
  unsigned n = 1;
  buff[sizeof(buff) - 1] = cast_byte(x & 0x7f);
  while ((x >>= 7) != 0) {
    n++;
    buff[sizeof(buff) - n] = cast_byte((x & 0x7f) | 0x80);
  }
  dumpBlock(D, buff + sizeof(buff) - n, n);
}

void dumpInt(DumpState *D, int x) {
  lua_assert(x >= 0);
  dumpVarint(D, cast(lua_Unsigned, cast_uint(x)));
}

void dumpSize(DumpState *D, size_t x) { dumpVarint(D, cast(lua_Unsigned, x)); }

void dumpNumber(DumpState *D, lua_Number x) { dumpBlock(D, &x, sizeof(x)); }

// Zigzag form: small magnitudes of either sign stay short.
void dumpInteger(DumpState *D, lua_Integer x) {
  lua_Unsigned u = l_castS2U(x);
  lua_Unsigned cx = (u << 1) ^ (0u - (u >> 63));
  dumpVarint(D, cx);
}

// A string is written in full once; later occurrences (also long strings equal by content)
// are a zero followed by its number.
void dumpString(DumpState *D, TString *ts) {
  if (ts == NULL) {
    dumpSize(D, 0);
    dumpSize(D, 0);
    return;
  }
  TValue idx;
  lu_byte tag = luaH_getstr(D->h, ts, &idx);
  if (!tagisempty(tag)) {
    lua_assert(ttisinteger(&idx));
    dumpSize(D, 0);
    dumpVarint(D, l_castS2U(ivalue(&idx)));
    return;
  }
  size_t size;
  const char *s = getlstr(ts, size);
  dumpSize(D, size + 1);
  dumpBlock(D, s, size);
  dumpByte(D, 0);
  D->nstr++;
  TValue key, value;
  setsvalue(D->L, &key, ts);
  setivalue(&value, l_castU2S(D->nstr));
  luaH_set(D->L, D->h, &key, &value);
}

void dumpCode(DumpState *D, const Proto *f) {
  dumpInt(D, f->sizecode);
  dumpAlign(D, sizeof(f->code[0]));
  dumpBlock(D, f->code, cast_sizet(f->sizecode) * sizeof(f->code[0]));
}

void dumpFunction(DumpState *D, const Proto *f);

void dumpConstants(DumpState *D, const Proto *f) {
  int n = f->sizek;
  dumpInt(D, n);
  for (int i = 0; i < n; i++) {
    const TValue *o = &f->k[i];
    int tt = ttypetag(o);
    dumpByte(D, tt);
    switch (tt) {
      case LUA_VNUMFLT: dumpNumber(D, fltvalue(o)); break;
      case LUA_VNUMINT: dumpInteger(D, ivalue(o)); break;
      case LUA_VSHRSTR:
      case LUA_VLNGSTR: dumpString(D, tsvalue(o)); break;
      default: lua_assert(tt == LUA_VNIL || tt == LUA_VFALSE || tt == LUA_VTRUE);
    }
  }
}

void dumpProtos(DumpState *D, const Proto *f) {
  int n = f->sizep;
  dumpInt(D, n);
  for (int i = 0; i < n; i++) dumpFunction(D, f->p[i]);
}

void dumpUpvalues(DumpState *D, const Proto *f) {
  int n = f->sizeupvalues;
  dumpInt(D, n);
  for (int i = 0; i < n; i++) {
    dumpByte(D, f->upvalues[i].instack);
    dumpByte(D, f->upvalues[i].idx);
    dumpByte(D, f->upvalues[i].kind);
  }
}

void dumpDebug(DumpState *D, const Proto *f) {
  int n = D->strip ? 0 : f->sizelineinfo;
  dumpInt(D, n);
  if (n > 0) dumpBlock(D, f->lineinfo, cast_sizet(n));
  n = D->strip ? 0 : f->sizeabslineinfo;
  dumpInt(D, n);
  if (n > 0) {
    // Aligned so that a chunk loaded in place can use the pairs directly.
    dumpAlign(D, sizeof(int));
    dumpBlock(D, f->abslineinfo, cast_sizet(n) * sizeof(AbsLineInfo));
  }
  n = D->strip ? 0 : f->sizelocvars;
  dumpInt(D, n);
  for (int i = 0; i < n; i++) {
    dumpString(D, f->locvars[i].varname);
    dumpInt(D, f->locvars[i].startpc);
    dumpInt(D, f->locvars[i].endpc);
  }
  n = D->strip ? 0 : f->sizeupvalues;
  dumpInt(D, n);
  for (int i = 0; i < n; i++) dumpString(D, f->upvalues[i].name);
}

void dumpFunction(DumpState *D, const Proto *f) {
  dumpInt(D, f->linedefined);
  dumpInt(D, f->lastlinedefined);
  dumpByte(D, f->numparams);
  // Whether the prototype was loaded in place is no property of the function: the bit is
  // left out so that a chunk does not depend on how its source was loaded.
  dumpByte(D, f->flag & ~PF_FIXED);
  dumpByte(D, f->maxstacksize);
  dumpCode(D, f);
  dumpConstants(D, f);
  dumpUpvalues(D, f);
  dumpProtos(D, f);
  dumpString(D, D->strip ? NULL : f->source);
  dumpDebug(D, f);
}

void dumpHeader(DumpState *D) {
  dumpBlock(D, LUA_SIGNATURE, sizeof(LUA_SIGNATURE) - 1);
  dumpByte(D, LUAC_VERSION);
  dumpByte(D, LUAC_FORMAT);
  dumpBlock(D, LUAC_DATA, sizeof(LUAC_DATA) - 1);
  int i = LUAC_INT;
  Instruction ins = LUAC_INST;
  lua_Integer li = LUAC_INT;
  lua_Number ln = LUAC_NUM;
  dumpByte(D, sizeof(i));
  dumpBlock(D, &i, sizeof(i));
  dumpByte(D, sizeof(ins));
  dumpBlock(D, &ins, sizeof(ins));
  dumpByte(D, sizeof(li));
  dumpBlock(D, &li, sizeof(li));
  dumpByte(D, sizeof(ln));
  dumpBlock(D, &ln, sizeof(ln));
}

} // namespace

int luaU_dump(lua_State *L, const Proto *f, lua_Writer w, void *data, int strip) {
  DumpState D;
  D.L = L;
  D.writer = w;
  D.data = data;
  D.strip = strip;
  D.status = 0;
  D.offset = 0;
  D.nstr = 0;
  luaD_checkstack(L, 1);
  D.h = luaH_new(L);
  sethvalue2s(L, L->top.p, D.h); // anchors the numbering while the writer runs
  L->top.p++;
  dumpHeader(&D);
  dumpByte(&D, f->sizeupvalues);
  dumpFunction(&D, f);
  if (D.status == 0) // the end mark, only after a complete chunk
    D.status = w(L, NULL, 0, data);
  return D.status;
}
