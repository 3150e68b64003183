// The archive compressor on the corpus pages, beside zlib's deflate at levels
// 6 and 9 on the same bytes. The pages are taken as the driver sends them:
// 1 bits black, which are the PBM file's bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "archive/archive.h"
#include "corpus.h"

#if __has_include(<zlib.h>)
#include <zlib.h>
#define KAVRO_HAVE_ZLIB 1
#endif

namespace {

using kavro::bench::BM_ARCompression;
using kavro::bench::SentBytes;

const char* const kPages[] = {"shipping-4x6-203", "shipping-4x6-304", "shipping-4x6-609", "product-2x1-203",
                              "photo-4x6-203",    "noise-4x6-203",    "blank-4x6-203",    "black-4x6-203",
                              "landscape-6x4-203", "series-4x6-203-1", "logistics-100x150-152",
                              "asset-100x50-203"};

#ifdef KAVRO_HAVE_ZLIB
void BM_Deflate(benchmark::State& state, const char* name, int level) {
  const std::vector<uint8_t> in = SentBytes(name);
  std::vector<uint8_t> out(compressBound(static_cast<uLong>(in.size())));
  uLongf size = 0;
  for (auto _ : state) {
    size = static_cast<uLongf>(out.size());
    compress2(out.data(), &size, in.data(), static_cast<uLong>(in.size()), level);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
  state.counters["out_bytes"] = double(size);
}
#endif

const int kRegistered = [] {
  for (const char* page : kPages) {
    benchmark::RegisterBenchmark((std::string("ARCompression/") + page).c_str(), BM_ARCompression, page);
#ifdef KAVRO_HAVE_ZLIB
    benchmark::RegisterBenchmark((std::string("Deflate6/") + page).c_str(), BM_Deflate, page, 6);
    benchmark::RegisterBenchmark((std::string("Deflate9/") + page).c_str(), BM_Deflate, page, 9);
#endif
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
