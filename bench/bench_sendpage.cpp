// DrvSendPage in each output form on corpus pages, beside memcpy of the same
// page bitmap. The page is restored before each call, since preparing a page
// rewrites it in place; only the call itself is timed. The restore is a
// memcpy of the page, timed too: counter x_memcpy is the call's median time
// as a multiple of the memcpy's median, both taken in the same iterations,
// which keeps the ratio steady on a busy machine. The landscape page goes through the quarter turn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "corpus.h"
#include "support/label_device.h"

using kavro::bench::BM_Memcpy;

namespace {

using Clock = std::chrono::steady_clock;

// The times of each iteration's memcpy and timed work; x_memcpy is the ratio
// of their medians, which one preempted iteration does not move.
class BesideMemcpy {
 public:
  void Add(Clock::duration copy, Clock::duration work) {
    copies_.push_back(copy.count());
    works_.push_back(work.count());
  }
  void Report(benchmark::State& state) {
    if (copies_.empty()) return;
    const double copy = Median(copies_), work = Median(works_);
    if (copy > 0) state.counters["x_memcpy"] = work / copy;
  }

 private:
  static double Median(std::vector<Clock::rep>& v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return double(v[v.size() / 2]);
  }
  std::vector<Clock::rep> copies_, works_;
};

struct Form {
  bool binary, compress;
};
constexpr Form kHex{false, false}, kRle{false, true}, kBinary{true, false}, kArchive{true, true};

// How the page goes out besides its form: turned, and cropped to the
// difference from the page before, with the pages alternating between name
// and next so that each differs from the one before it as labels of a series
// do.
struct Setup {
  bool landscape = false;
  const char* next = nullptr;  // with crop and difference when set
};

void BM_SendPage(benchmark::State& state, const char* name, Form form, int dpmm, Setup setup = {}) {
  const bool landscape = setup.landscape;
  const auto page = kavro::bench::LoadPage(name);
  const auto next = setup.next ? kavro::bench::LoadPage(setup.next) : page;
  if (next.bits.size() != page.bits.size()) {
    state.SkipWithError("the pages of a series differ in size");
    return;
  }
  kavro::test::Options o;
  o.dpmm = dpmm;
  // The smallest label whose page holds the image at this resolution; a
  // landscape page lies across the label.
  const int across = (page.width * 10 + dpmm - 1) / dpmm, down = (page.height * 10 + dpmm - 1) / dpmm;
  o.width = landscape ? down : across;
  o.length = landscape ? across : down;
  o.orientation = landscape ? 2 : 1;
  o.binary = form.binary, o.compress = form.compress;
  o.crop = o.delta = setup.next != nullptr;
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
  BesideMemcpy ratio;
  bool odd = false;
  for (auto _ : state) {
    const auto& bits = (odd = !odd) ? page.bits : next.bits;
    const auto start = Clock::now();
    std::memcpy(d.pDev->pvSurface, bits.data(), bits.size());
    benchmark::ClobberMemory();
    const auto copied = Clock::now();
    std::memset(d.pDev->pvSurface + page.bits.size(), 0xFF, extra);
    const uint64_t before = counter.bytes_written();
    const auto sendStart = Clock::now();
    DrvSendPage(&d.so);
    const auto sent = Clock::now();
    ratio.Add(copied - start, sent - sendStart);
    state.SetIterationTime(std::chrono::duration<double>(sent - sendStart).count());
    state.counters["out_bytes"] = static_cast<double>(counter.bytes_written() - before);
  }
  DrvEndDoc(&d.so, 0);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.bits.size()));
  ratio.Report(state);
}

// What every form pays whatever its encoder: one piece per row (two in the
// plain hexadecimal form, the digits and the line end) through the engine's
// write service and one abort check per row, on a page of the same shape,
// beside the same memcpy. The floor under the multiple of memcpy.
void BM_RowPieces(benchmark::State& state, const char* name, int piecesPerRow) {
  const auto page = kavro::bench::LoadPage(name);
  std::vector<uint8_t> copy(page.bits.size());
  kavro::host::CountingSink counter;
  const HANDLE hPrinter = counter.handle();
  SURFOBJ so{};
  BesideMemcpy ratio;
  for (auto _ : state) {
    const auto start = Clock::now();
    std::memcpy(copy.data(), page.bits.data(), page.bits.size());
    benchmark::ClobberMemory();
    const auto copied = Clock::now();
    const uint8_t* row = copy.data();
    for (int32_t r = 0; r < page.height; ++r, row += page.row_bytes) {
      DWORD written;
      EngWritePrinter(hPrinter, const_cast<uint8_t*>(row), DWORD(page.row_bytes), &written);
      if (piecesPerRow > 1) EngWritePrinter(hPrinter, const_cast<char*>("\r\n"), 2, &written);
      if (EngCheckAbort(&so)) break;
    }
    const auto done = Clock::now();
    ratio.Add(copied - start, done - copied);
    state.SetIterationTime(std::chrono::duration<double>(done - copied).count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.bits.size()));
  ratio.Report(state);
}
BENCHMARK_CAPTURE(BM_RowPieces, shipping_203_one_per_row, "shipping-4x6-203", 1)->UseManualTime();
BENCHMARK_CAPTURE(BM_RowPieces, shipping_203_two_per_row, "shipping-4x6-203", 2)->UseManualTime();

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

// The quarter turn: a page drawn landscape, turned to the label's width.
BENCHMARK_CAPTURE(BM_Memcpy, landscape_203, "landscape-6x4-203");
constexpr Setup kTurned{.landscape = true};
BENCHMARK_CAPTURE(BM_SendPage, landscape_203_hex, "landscape-6x4-203", kHex, 8, kTurned)->UseManualTime();
BENCHMARK_CAPTURE(BM_SendPage, landscape_203_rle, "landscape-6x4-203", kRle, 8, kTurned)->UseManualTime();
BENCHMARK_CAPTURE(BM_SendPage, landscape_203_binary, "landscape-6x4-203", kBinary, 8, kTurned)->UseManualTime();

// Labels of a series, each sent as its difference from the one before,
// cropped: the serial number alone changes.
constexpr Setup kSeries{.next = "series-4x6-203-2"};
BENCHMARK_CAPTURE(BM_Memcpy, series_203, "series-4x6-203-1");
BENCHMARK_CAPTURE(BM_SendPage, series_203_hex_delta_crop, "series-4x6-203-1", kHex, 8, kSeries)->UseManualTime();
BENCHMARK_CAPTURE(BM_SendPage, series_203_rle_delta_crop, "series-4x6-203-1", kRle, 8, kSeries)->UseManualTime();
BENCHMARK_CAPTURE(BM_SendPage, series_203_binary_delta_crop, "series-4x6-203-1", kBinary, 8, kSeries)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
