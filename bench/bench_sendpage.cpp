// DrvSendPage in each output form on corpus pages, beside memcpy of the same
// page bitmap. The page is restored before each call, since preparing a page
// rewrites it in place; only the call itself is timed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "corpus.h"
#include "support/label_device.h"

using kavro::bench::BM_Memcpy;

namespace {

struct Form {
  bool binary, compress;
};
constexpr Form kHex{false, false}, kRle{false, true}, kBinary{true, false}, kArchive{true, true};

void BM_SendPage(benchmark::State& state, const char* name, Form form, int dpmm) {
  const auto page = kavro::bench::LoadPage(name);
  kavro::test::Options o;
  o.dpmm = dpmm;
  // The smallest label whose page holds the image at this resolution.
  o.width = (page.width * 10 + dpmm - 1) / dpmm;
  o.length = (page.height * 10 + dpmm - 1) / dpmm;
  o.binary = form.binary, o.compress = form.compress;
  kavro::test::LabelDevice d(o);
  kavro::host::CountingSink counter;
  d.pDev->hPrinter = counter.handle();
  // Tenths of a millimetre cannot always give the image's rows exactly: the
  // page then has a few more white rows below it.
  if (d.so.lDelta != page.row_bytes || d.so.sizlBitmap.cy < page.height) {
    state.SkipWithError("page does not fit the label");
    return;
  }
  const size_t extra = d.so.cjBits - page.bits.size();
  DrvStartDoc(&d.so, nullptr, 1);
  for (auto _ : state) {
    std::memcpy(d.pDev->pvSurface, page.bits.data(), page.bits.size());
    std::memset(d.pDev->pvSurface + page.bits.size(), 0xFF, extra);
    const uint64_t before = counter.bytes_written();
    const auto start = std::chrono::steady_clock::now();
    DrvSendPage(&d.so);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    state.counters["out_bytes"] = static_cast<double>(counter.bytes_written() - before);
  }
  DrvEndDoc(&d.so, 0);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.bits.size()));
}

#define PAGE_BENCHES(tag, name, dpmm)                                                \
  BENCHMARK_CAPTURE(BM_Memcpy, tag, name);                                           \
  BENCHMARK_CAPTURE(BM_SendPage, tag##_hex, name, kHex, dpmm)->UseManualTime();       \
  BENCHMARK_CAPTURE(BM_SendPage, tag##_rle, name, kRle, dpmm)->UseManualTime();       \
  BENCHMARK_CAPTURE(BM_SendPage, tag##_binary, name, kBinary, dpmm)->UseManualTime(); \
  BENCHMARK_CAPTURE(BM_SendPage, tag##_lh5, name, kArchive, dpmm)->UseManualTime()

PAGE_BENCHES(shipping_203, "shipping-4x6-203", 8);
PAGE_BENCHES(shipping_304, "shipping-4x6-304", 12);
PAGE_BENCHES(shipping_609, "shipping-4x6-609", 24);
PAGE_BENCHES(photo_203, "photo-4x6-203", 8);
PAGE_BENCHES(blank_203, "blank-4x6-203", 8);

}  // namespace

BENCHMARK_MAIN();
