// The raster baseline: memcpy of each corpus page bitmap.
#include <benchmark/benchmark.h>

#include <cstring>

#include "corpus.h"

static void BM_Memcpy(benchmark::State& state, const char* name) {
  const auto page = kavro::bench::LoadPage(name);
  // Allocated and zeroed before the loop, so neither that nor loading the page is timed.
  std::vector<uint8_t> dst(page.bits.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), page.bits.data(), page.bits.size());
    // Nothing reads dst afterwards, so without these two barriers the compiler could drop the
    // copy.
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.bits.size()));
}
BENCHMARK_CAPTURE(BM_Memcpy, shipping_203, "shipping-4x6-203");

BENCHMARK_MAIN();
