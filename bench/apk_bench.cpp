// apk_bench.cpp - The Android package's costs: SHA-256 throughput, one RSA-2048 signature, the
// zip plus v2 signature of a 50 MB package, and making a key.
//
// Goals: SHA-256 at 200 MB/s or more on one core; zip and v2 signing of a 50 MB package within
// 500 ms; one signature within 40 ms; key making within 2 s (median of 20 keys).
#include "apkzip.h"
#include "der.h"
#include "rsa.h"
#include "sha256.h"

#include <benchmark/benchmark.h>

#include <sys/random.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int system_random(uint8_t *buf, size_t n) { return getrandom(buf, n, 0) == (ssize_t)n; }

// One key and certificate for the signing benchmarks.
struct BenchKey {
  RsaKey key;
  ByteBuf cert;
  BenchKey() {
    if (!apk_key_make(&key, system_random) || !apk_cert_make(&key, system_random, 1700000000, cert)) {
      fprintf(stderr, "apk_bench: couldn't make a key\n");
      exit(1);
    }
  }
};
const BenchKey &bench_key() {
  static BenchKey k;
  return k;
}

std::vector<uint8_t> filler(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = (uint8_t)(i * 2654435761u >> 13);
  return v;
}

void BM_Sha256(benchmark::State &state) {
  std::vector<uint8_t> data = filler(16 << 20);
  uint8_t out[32];
  for (auto _ : state) {
    apk_sha256(data.data(), data.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond);

void BM_RsaSign(benchmark::State &state) {
  const BenchKey &k = bench_key();
  std::vector<uint8_t> data = filler(1200); // about the size of a package's signed data
  uint8_t sig[256];
  for (auto _ : state) {
    apk_rsa_sign(&k.key, data.data(), data.size(), sig);
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(BM_RsaSign)->Unit(benchmark::kMillisecond);

// A template's worth of small entries (a manifest, 15 icons, resources, a library, the asset
// list, mostly stored) and a 50 MB game pack, zipped and signed.
void BM_ZipAndSign50MB(benchmark::State &state) {
  const BenchKey &k = bench_key();
  std::vector<ApkEntry> entries(20);
  for (size_t i = 0; i + 1 < entries.size(); i++) {
    char name[64];
    snprintf(name, sizeof name, i == 3 ? "lib/x86_64/libvek%zu.so" : "res/mipmap-hdpi-v4/file%zu.png", i);
    apk_entry_stored(&entries[i], name, filler(i == 3 ? (2 << 20) : 3000 + 100 * i));
  }
  apk_entry_stored(&entries.back(), "assets/game.pack", filler(50 << 20));
  for (auto _ : state) {
    ByteBuf zip, apk;
    uint32_t cdOffset, cdSize;
    std::string err;
    if (!apk_zip_write(entries.data(), entries.size(), zip, &cdOffset, &cdSize, err) ||
        !apk_sign_v2(&k.key, k.cert.data(), k.cert.size(), zip.data(), zip.size(), cdOffset, apk, err))
      state.SkipWithError(err.c_str());
    benchmark::DoNotOptimize(apk.data());
  }
}
BENCHMARK(BM_ZipAndSign50MB)->Unit(benchmark::kMillisecond);

void BM_KeyMake(benchmark::State &state) {
  for (auto _ : state) {
    RsaKey key;
    if (!apk_key_make(&key, system_random)) state.SkipWithError("no key");
    benchmark::DoNotOptimize(key.n.limb[0]);
  }
}
BENCHMARK(BM_KeyMake)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(20)->ReportAggregatesOnly(true);

} // namespace

BENCHMARK_MAIN();
