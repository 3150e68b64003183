// The archive compressor on the corpus pages, beside zlib's deflate at levels
// 6 and 9 on the same bytes. The pages are taken as the driver sends them:
// 1 bits black, which are the PBM file's bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// ARCompression and deflate-6 in turn on the same page, each timed on its
// own, so that both see the same machine: medians of their MB/s and the
// ratio ARCompression / deflate (1 or more: the archive is as fast).
void BM_ArchiveVsDeflate6(benchmark::State& state, const std::vector<uint8_t>& in) {
  std::vector<uint8_t> ar_out(2 * in.size() + 64);
  std::vector<uint8_t> z_out(compressBound(static_cast<uLong>(in.size())));
  std::vector<double> ar_mbps, z_mbps;
  ULONG ar_size = 0;
  uLongf z_size = 0;
  using Clock = std::chrono::steady_clock;
  const double mb = double(in.size()) / 1e6;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    kavro::ARCompression(ar_out.data(), static_cast<LONG>(ar_out.size()), in.data(), static_cast<LONG>(in.size()),
                         &ar_size, "TMP.AR");
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    z_size = static_cast<uLongf>(z_out.size());
    compress2(z_out.data(), &z_size, in.data(), static_cast<uLong>(in.size()), 6);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    ar_mbps.push_back(mb / std::chrono::duration<double>(t1 - t0).count());
    z_mbps.push_back(mb / std::chrono::duration<double>(t2 - t1).count());
  }
  const double ar = Median(ar_mbps), z = Median(z_mbps);
  state.counters["ar_MBps"] = ar;
  state.counters["deflate6_MBps"] = z;
  state.counters["ar_vs_deflate6"] = z > 0 ? ar / z : 0;
  state.counters["ar_bytes"] = ar_size ? double(ar_size + 34) : 0;  // 0: not packable
  state.counters["deflate6_bytes"] = double(z_size);
}
#endif

// The difference of two labels of a series, as a page of changed dots (1 =
// changed): mostly zero bytes around the few rows where the serial differs.
std::vector<uint8_t> SeriesDifference() {
  std::vector<uint8_t> a = SentBytes("series-4x6-203-1");
  const std::vector<uint8_t> b = SentBytes("series-4x6-203-2");
  for (size_t i = 0; i < a.size(); ++i) a[i] ^= b[i];
  return a;
}

const int kRegistered = [] {
  benchmark::RegisterBenchmark("ARCompression/series-difference-1-2", [](benchmark::State& state) {
    kavro::bench::BM_ARCompressionOf(state, SeriesDifference());
  });
#ifdef KAVRO_HAVE_ZLIB
  benchmark::RegisterBenchmark("ArchiveVsDeflate6/series-difference-1-2",
                               [](benchmark::State& state) { BM_ArchiveVsDeflate6(state, SeriesDifference()); });
#endif
  for (const char* page : kPages) {
    benchmark::RegisterBenchmark((std::string("ARCompression/") + page).c_str(), BM_ARCompression, page);
#ifdef KAVRO_HAVE_ZLIB
    benchmark::RegisterBenchmark((std::string("Deflate6/") + page).c_str(), BM_Deflate, page, 6);
    benchmark::RegisterBenchmark((std::string("Deflate9/") + page).c_str(), BM_Deflate, page, 9);
    benchmark::RegisterBenchmark((std::string("ArchiveVsDeflate6/") + page).c_str(),
                                 [page](benchmark::State& state) { BM_ArchiveVsDeflate6(state, SentBytes(page)); });
#endif
  }
  return 0;
}();

}  // namespace

BENCHMARK_MAIN();
