// The raster encoders on corpus pages, each beside memcpy of the same page
// bytes: the quarter turn as a landscape page calls it, the row text of a
// whole page, and the row text followed by both row compressors.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "corpus.h"
#include "encode/encode.h"

using kavro::bench::BM_Memcpy;

namespace {

using kavro::bench::Page;

void SetPageCounters(benchmark::State& state, const Page& page) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.bits.size()));
}

void BM_RotateBitmap(benchmark::State& state, const char* name) {
  const Page page = kavro::bench::LoadPage(name);
  std::vector<BYTE> dst(size_t(page.height / 8 * 8) * page.row_bytes);
  for (auto _ : state) {
    kRotateBitmap(dst.data(), page.bits.data(), page.row_bytes, page.height);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  SetPageCounters(state, page);
}

void BM_HexRows(benchmark::State& state, const char* name) {
  const Page page = kavro::bench::LoadPage(name);
  std::vector<char> text(size_t(page.height) * (2 * size_t(page.row_bytes) + 2));
  for (auto _ : state) {
    HexRows(text.data(), page.bits.data(), page.row_bytes, page.height);
    benchmark::DoNotOptimize(text.data());
    benchmark::ClobberMemory();
  }
  SetPageCounters(state, page);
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
  for (auto _ : state) {
    HexRows(text.data(), page.bits.data(), w, page.height);
    tmp2[0] = '\0';
    sent = 0;
    for (LONG r = 0; r < page.height; ++r) {
      Compression(tmp1.data(), text.data() + r * stride, tmp2.data(), 2 * w + 1);
      ADCompression(tmp3.data(), tmp1.data(), LONG(std::strlen(tmp1.data())));
      sent += std::strlen(tmp3.data()) - 1;
    }
    benchmark::DoNotOptimize(sent);
    benchmark::ClobberMemory();
  }
  SetPageCounters(state, page);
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
  for (auto _ : state) {
    kavro::HexRowsWith(isa, text.data(), page.bits.data(), w, page.height);
    prev[0] = '\0';
    sent = 0;
    for (LONG r = 0; r < page.height; ++r)
      sent += kavro::CompressRow(isa, coded.data(), text.data() + r * stride, prev.data(), 2 * w + 1) - 1;
    benchmark::DoNotOptimize(sent);
    benchmark::ClobberMemory();
  }
  SetPageCounters(state, page);
  state.counters["sent_bytes"] = double(sent);
}

#define KAVRO_ENCODE_BENCH(page, label)                         \
  BENCHMARK_CAPTURE(BM_Memcpy, label, page);                    \
  BENCHMARK_CAPTURE(BM_RotateBitmap, label, page);              \
  BENCHMARK_CAPTURE(BM_HexRows, label, page);                   \
  BENCHMARK_CAPTURE(BM_HexRowsCompressed, label, page);         \
  BENCHMARK_CAPTURE(BM_HexRowsCompressRow, label, page)

KAVRO_ENCODE_BENCH("shipping-4x6-203", shipping_203);
KAVRO_ENCODE_BENCH("shipping-4x6-304", shipping_304);
KAVRO_ENCODE_BENCH("shipping-4x6-609", shipping_609);
KAVRO_ENCODE_BENCH("photo-4x6-203", photo_203);
KAVRO_ENCODE_BENCH("blank-4x6-203", blank_203);

}  // namespace

BENCHMARK_MAIN();
