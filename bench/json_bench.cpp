// json_bench.cpp - Benchmarks of json.decode on generated documents: throughput (MB/s) and peak script memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace {

// Counts the bytes the state holds, and the most it held.
struct CountAlloc {
  // The sum of the block sizes Lua asked for, without the C heap's own overhead.
  size_t in_use = 0;
  size_t peak = 0;
};

void *count_alloc(void *ud, void *ptr, size_t osize, size_t nsize) {
  CountAlloc *c = static_cast<CountAlloc *>(ud);
  // For a new block Lua passes a kind tag in `osize`, not a size, so it counts only when there is
  // an old block.
  size_t old = ptr != nullptr ? osize : 0;
  if (nsize == 0) {
    std::free(ptr);
    c->in_use -= old;
    return nullptr;
  }
  void *p = std::realloc(ptr, nsize);
  // When realloc fails the old block is still alive and Lua still owns it, so the counts stay as
  // they were.
  if (p != nullptr) {
    // Growing a 40-byte block to 64 with 100 bytes in use gives 100 - 40 + 64 = 124.
    c->in_use = c->in_use - old + nsize;
    if (c->in_use > c->peak) c->peak = c->in_use;
  }
  return p;
}

// A small deterministic generator, so every run decodes the same bytes.
struct Rng {
  // The state must not be zero: shifts and xors would keep it zero for good.
  unsigned long long s = 0x9E3779B97F4A7C15ull;
  unsigned next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return (unsigned)(s >> 11);
  }
  // The fraction runs from 0 to 0.999999, so `hi` itself is not reached; between -180 and 180 the
  // steps are 0.00036.
  double real(double lo, double hi) { return lo + (hi - lo) * (next() % 1000000) / 1000000.0; }
};

const char *const classes[] = {"Part", "WedgePart", "Model", "Script", "SpawnLocation", "Seat", "PointLight"};
const char *const materials[] = {"Plastic", "Wood", "Slate", "Concrete", "Neon", "Grass", "SmoothPlastic"};

void add_vec3(std::string &out, Rng &r, double lo, double hi) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "[%.6g,%.6g,%.6g]", r.real(lo, hi), r.real(lo, hi), r.real(lo, hi));
  out += buf;
}

// One instance with its properties, and children down to `depth` levels.
void add_instance(std::string &out, Rng &r, int depth, int &serial) {
  char buf[160];
  const char *cls = depth == 0 ? "Model" : classes[r.next() % 7];
  std::snprintf(buf, sizeof buf, "{\"ClassName\":\"%s\",\"Name\":\"%s%d\",\"Id\":%d,\"Properties\":{", cls, cls,
                serial, serial);
  // `serial` is shared by reference through the whole recursion, so ids are unique and rise in
  // document order, parents before their children.
  serial++;
  out += buf;
  out += "\"Position\":";
  add_vec3(out, r, -2048, 2048);
  out += ",\"Size\":";
  add_vec3(out, r, 0.2, 64);
  out += ",\"Orientation\":";
  add_vec3(out, r, -180, 180);
  std::snprintf(buf, sizeof buf,
                ",\"Color\":[%u,%u,%u],\"Material\":\"%s\",\"Anchored\":%s,\"CanCollide\":true,"
                "\"Transparency\":%.3g,\"Locked\":false,\"Parent\":null",
                r.next() % 256, r.next() % 256, r.next() % 256, materials[r.next() % 7],
                r.next() % 2 ? "true" : "false", r.real(0, 1));
  out += buf;
  if (r.next() % 8 == 0) {
    out += ",\"Source\":\"local part = script.Parent\\n-- caf\\u00e9 \\\"quoted\\\"\\n"
           "part.Touched:Connect(function(hit)\\n\\tprint(hit.Name)\\nend)\\n\"";
  }
  out += "},\"Attributes\":{";
  int na = (int)(r.next() % 4);
  for (int i = 0; i < na; i++) {
    std::snprintf(buf, sizeof buf, "%s\"attr%d\":%d", i ? "," : "", i, (int)(r.next() % 100000));
    out += buf;
  }
  out += "},\"Tags\":[";
  int nt = (int)(r.next() % 3);
  for (int i = 0; i < nt; i++) out += i ? ",\"tag\"" : "\"tag\"";
  out += "],\"Children\":[";
  // Depths 0 to 2 get 6 to 11 children, depths 3 to 5 get two in about one case of four, and depth
  // 6 ends the recursion. A tree therefore has at least 1 + 6 + 36 + 216 = 259 instances.
  int nc = depth < 3 ? 6 + (int)(r.next() % 6) : (depth < 6 && r.next() % 4 == 0 ? 2 : 0);
  for (int i = 0; i < nc; i++) {
    if (i) out += ',';
    add_instance(out, r, depth + 1, serial);
  }
  out += "]}";
}

// A world-like document of about `target` bytes: a list of model trees.
std::string make_world(size_t target) {
  Rng r;
  int serial = 1;
  std::string out = "{\"Format\":1,\"Name\":\"Bench world\",\"Workspace\":[";
  // The size is checked only between whole trees, so the text stays well formed and may pass
  // `target` by part of a tree.
  for (int i = 0; out.size() < target; i++) {
    if (i) out += ",\n";
    add_instance(out, r, 0, serial);
  }
  out += "]}";
  return out;
}

// Flat arrays of numbers: the integer and float paths.
std::string make_numbers(size_t target) {
  Rng r;
  std::string out = "[";
  char buf[64];
  for (int i = 0; out.size() < target; i++) {
    if (i % 2)
      std::snprintf(buf, sizeof buf, "%s%.17g", i ? "," : "", r.real(-1e6, 1e6));
    else
      std::snprintf(buf, sizeof buf, "%s%u", i ? "," : "", r.next());
    out += buf;
  }
  return out + "]";
}

void decode_doc(benchmark::State &state, const std::string &doc) {
  size_t peak = 0, baseline = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh state each time, so every decode starts from the same heap.
    CountAlloc counts;
    // `counts` is declared before the state and must outlive it, since lua_close still frees
    // through it.
    lua_State *L = lua_newstate(count_alloc, &counts, 1);
    luaL_requiref(L, LUA_JSONLIBNAME, luaopen_json, 0);
    lua_getfield(L, -1, "decode");
    // Lua copies the document here, before the baseline is taken, so the input string is not part
    // of the reported peak.
    lua_pushlstring(L, doc.data(), doc.size());
    baseline = counts.in_use;
    counts.peak = counts.in_use;
    state.ResumeTiming();
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
      // The message belongs to the state, so it is handed over before lua_close.
      state.SkipWithError(lua_tostring(L, -1));
      lua_close(L);
      break;
    }
    state.PauseTiming();
    // The peak was reset to the baseline, so this cannot go below zero; the last iteration's value
    // is the one reported.
    peak = counts.peak - baseline;
    lua_close(L);
    state.ResumeTiming();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)doc.size());
  state.counters["input_MB"] = (double)doc.size() / (1 << 20);
  state.counters["peak_MB"] = (double)peak / (1 << 20);
  state.counters["peak_per_input"] = (double)peak / (double)doc.size();
}

void BM_decode_world_20MB(benchmark::State &state) {
  // Built once, on the first call and outside the timed loop; 20u << 20 is 20,971,520 bytes.
  static const std::string doc = make_world(20u << 20);
  decode_doc(state, doc);
}

void BM_decode_numbers_20MB(benchmark::State &state) {
  static const std::string doc = make_numbers(20u << 20);
  decode_doc(state, doc);
}

}  // namespace

BENCHMARK(BM_decode_world_20MB)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_decode_numbers_20MB)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
