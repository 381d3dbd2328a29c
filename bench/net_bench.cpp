// net_bench.cpp - Sealed-record throughput of the game connection against a plain memory copy.
//
// At the design cap of the game download (262,143 bytes a step at 60 steps a second, about
// 15 MiB/s) the crypto share of a core is 15 MiB/s divided by the seal rate reported here.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "mp_wire.h"

namespace {

const uint8_t key[32] = {1, 2, 3};

void BM_SealRecord(benchmark::State &state) {
  size_t n = (size_t)state.range(0);
  std::vector<uint8_t> plain(n, 7), rec(n + MP_RECORD_HEAD);
  uint64_t ctr = 0;
  for (auto _ : state) {
    mp_seal_record(key, ctr++, plain.data(), n, rec.data());
    benchmark::DoNotOptimize(rec.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}
BENCHMARK(BM_SealRecord)->Arg(64)->Arg(16384);

void BM_OpenRecord(benchmark::State &state) {
  size_t n = (size_t)state.range(0);
  std::vector<uint8_t> plain(n, 7), rec(n + MP_RECORD_HEAD), out(n + 1);
  mp_seal_record(key, 0, plain.data(), n, rec.data());
  for (auto _ : state) {
    int ok = mp_open_record(key, 0, rec.data(), out.data());
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}
BENCHMARK(BM_OpenRecord)->Arg(16384);

void BM_Memcpy(benchmark::State &state) {
  size_t n = (size_t)state.range(0);
  std::vector<uint8_t> a(n, 7), b(n);
  for (auto _ : state) {
    memcpy(b.data(), a.data(), n);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}
BENCHMARK(BM_Memcpy)->Arg(16384);

} // namespace

int main(int argc, char **argv) {
  mp_crypto_init(); // picks the fast code paths for this processor, as the game does
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
