// The raster encoders on corpus pages, each beside memcpy of the same page
// bytes: the quarter turn as a landscape page calls it, the row text of a
// whole page, and the row text followed by both row compressors. Each
// iteration also times a memcpy of the page bytes before the work: counter
// x_memcpy is the work's median time as a multiple of the memcpy's median,
// from the same iterations.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "corpus.h"
#include "encode/encode.h"

using kavro::bench::BM_Memcpy;

namespace {

using kavro::bench::Page;

// Runs work() once per iteration after a timed memcpy of the page; only the
// work is the iteration's time (the benchmarks use manual time).
template <class Work>
void BesideMemcpy(benchmark::State& state, const Page& page, Work work) {
  using Clock = std::chrono::steady_clock;
  std::vector<uint8_t> copy(page.bits.size());
  std::vector<Clock::rep> copying, working;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::memcpy(copy.data(), page.bits.data(), page.bits.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    const auto copied = Clock::now();
    work();
    benchmark::ClobberMemory();
    const auto done = Clock::now();
    copying.push_back((copied - start).count());
    working.push_back((done - copied).count());
    state.SetIterationTime(std::chrono::duration<double>(done - copied).count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.bits.size()));
  const auto median = [](std::vector<Clock::rep>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return double(v[v.size() / 2]);
  };
  if (!copying.empty() && median(copying) > 0) state.counters["x_memcpy"] = median(working) / median(copying);
}

void BM_RotateBitmap(benchmark::State& state, const char* name) {
  const Page page = kavro::bench::LoadPage(name);
  std::vector<BYTE> dst(size_t(page.height / 8 * 8) * page.row_bytes);
  BesideMemcpy(state, page, [&] {
    kRotateBitmap(dst.data(), page.bits.data(), page.row_bytes, page.height);
    benchmark::DoNotOptimize(dst.data());
  });
}

void BM_HexRows(benchmark::State& state, const char* name) {
  const Page page = kavro::bench::LoadPage(name);
  std::vector<char> text(size_t(page.height) * (2 * size_t(page.row_bytes) + 2));
  BesideMemcpy(state, page, [&] {
    HexRows(text.data(), page.bits.data(), page.row_bytes, page.height);
    benchmark::DoNotOptimize(text.data());
  });
}

// Row text, then every row through Compression and ADCompression in the
// graphic field writer's buffers; counts the bytes that would be sent.
void BM_HexRowsCompressed(benchmark::State& state, const char* name) {
  const Page page = kavro::bench::LoadPage(name);
  const LONG w = page.row_bytes;
  const size_t stride = 2 * size_t(w) + 2;
  std::vector<char> text(size_t(page.height) * stride);
  std::vector<char> tmp1(2 * w + 5), tmp2(2 * w + 5), tmp3(2 * w + 5);
  size_t sent = 0;
  BesideMemcpy(state, page, [&] {
    HexRows(text.data(), page.bits.data(), w, page.height);
    tmp2[0] = '\0';
    sent = 0;
    for (LONG r = 0; r < page.height; ++r) {
      Compression(tmp1.data(), text.data() + r * stride, tmp2.data(), 2 * w + 1);
      ADCompression(tmp3.data(), tmp1.data(), LONG(std::strlen(tmp1.data())));
      sent += std::strlen(tmp3.data()) - 1;
    }
    benchmark::DoNotOptimize(sent);
  });
  state.counters["sent_bytes"] = double(sent);
}

// The same through the one-pass row coder, as the graphic field writer runs it.
void BM_HexRowsCompressRow(benchmark::State& state, const char* name) {
  const Page page = kavro::bench::LoadPage(name);
  const LONG w = page.row_bytes;
  const size_t stride = 2 * size_t(w) + 2;
  const kavro::Isa isa = kavro::BestIsa();
  std::vector<char> text(size_t(page.height) * stride);
  std::vector<char> prev(2 * w + 5), coded(2 * w + 5);
  size_t sent = 0;
  BesideMemcpy(state, page, [&] {
    kavro::HexRowsWith(isa, text.data(), page.bits.data(), w, page.height);
    prev[0] = '\0';
    sent = 0;
    for (LONG r = 0; r < page.height; ++r)
      sent += kavro::CompressRow(isa, coded.data(), text.data() + r * stride, prev.data(), 2 * w + 1) - 1;
    benchmark::DoNotOptimize(sent);
  });
  state.counters["sent_bytes"] = double(sent);
}

#define KAVRO_ENCODE_BENCH(page, label)                                  \
  BENCHMARK_CAPTURE(BM_Memcpy, label, page);                             \
  BENCHMARK_CAPTURE(BM_RotateBitmap, label, page)->UseManualTime();      \
  BENCHMARK_CAPTURE(BM_HexRows, label, page)->UseManualTime();           \
  BENCHMARK_CAPTURE(BM_HexRowsCompressed, label, page)->UseManualTime(); \
  BENCHMARK_CAPTURE(BM_HexRowsCompressRow, label, page)->UseManualTime()

KAVRO_ENCODE_BENCH("shipping-4x6-203", shipping_203);
KAVRO_ENCODE_BENCH("shipping-4x6-304", shipping_304);
KAVRO_ENCODE_BENCH("shipping-4x6-609", shipping_609);
KAVRO_ENCODE_BENCH("photo-4x6-203", photo_203);
KAVRO_ENCODE_BENCH("blank-4x6-203", blank_203);
KAVRO_ENCODE_BENCH("landscape-6x4-203", landscape_203);

}  // namespace

BENCHMARK_MAIN();
