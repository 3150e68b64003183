// The printer stand-in reading a 50-label job, in each graphic form, beside
// the driver writing the same 50 labels (DrvSendPage per page) and memcpy
// of the 50 page bitmaps. Every figure is also given as a multiple of that
// memcpy, measured in the same run, so that "reading a form costs at most
// what writing it did" can be read off whatever the machine's speed:
// compare x_memcpy of decode_FORM with encode_FORM.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>

#include "corpus.h"
#include "printer/kpl.h"
#include "support/label_device.h"

namespace {

constexpr int kPages = 50;
constexpr const char* kPage = "shipping-4x6-203";
constexpr int kDpmm = 8;

struct Form {
  const char* name;
  bool binary, compress;
};
constexpr Form kHex{"hex", false, false}, kRle{"rle", false, true}, kBinary{"binary", true, false},
    kLh5{"lh5", true, true};

using Clock = std::chrono::steady_clock;

const kavro::bench::Page& ThePage() {
  static const kavro::bench::Page page = kavro::bench::LoadPage(kPage);
  return page;
}

kavro::test::Options LabelOptions(const Form& form) {
  const auto& page = ThePage();
  kavro::test::Options o;
  o.dpmm = kDpmm;
  o.width = (page.width * 10 + kDpmm - 1) / kDpmm;
  o.length = (page.height * 10 + kDpmm - 1) / kDpmm;
  o.binary = form.binary, o.compress = form.compress;
  return o;
}

// The seconds memcpy takes for the 50 page bitmaps: the best of a few
// tries, measured once in this run.
double MemcpySeconds() {
  static const double seconds = [] {
    const auto& page = ThePage();
    std::vector<uint8_t> dst(page.bits.size() * kPages);
    double best = 1e9;
    for (int k = 0; k < 30; ++k) {
      const auto start = Clock::now();
      for (int i = 0; i < kPages; ++i)
        std::memcpy(dst.data() + size_t(i) * page.bits.size(), page.bits.data(), page.bits.size());
      benchmark::DoNotOptimize(dst.data());
      benchmark::ClobberMemory();
      best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
  }();
  return seconds;
}

// Runs `send` for each of the 50 pages of a document on a fresh device,
// with the page restored before each (preparing a page rewrites it).
template <typename Sink, typename Each>
void Document(const Form& form, Sink& sink, Each each) {
  const auto& page = ThePage();
  kavro::test::LabelDevice d(LabelOptions(form));
  d.pDev->hPrinter = sink.handle();
  const size_t extra = d.so.cjBits - page.bits.size();
  DrvStartDoc(&d.so, nullptr, 1);
  for (int i = 0; i < kPages; ++i) {
    std::memcpy(d.pDev->pvSurface, page.bits.data(), page.bits.size());
    std::memset(d.pDev->pvSurface + page.bits.size(), 0xFF, extra);
    each([&] { DrvSendPage(&d.so); });
  }
  DrvEndDoc(&d.so, 0);
}

// The 50-label stream of a form, made once.
const std::string& Stream(const Form& form) {
  static std::map<std::string, std::string> streams;
  auto it = streams.find(form.name);
  if (it == streams.end()) {
    kavro::host::RecordingSink sink;
    Document(form, sink, [](auto send) { send(); });
    it = streams.emplace(form.name, sink.stream()).first;
  }
  return it->second;
}

void Report(benchmark::State& state, double seconds) {
  state.counters["pages_per_s"] = benchmark::Counter(double(kPages) * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["x_memcpy"] = seconds / double(state.iterations()) / MemcpySeconds();
  state.SetBytesProcessed(int64_t(state.iterations()) * kPages * int64_t(ThePage().bits.size()));
}

void BM_Memcpy50(benchmark::State& state) {
  const auto& page = ThePage();
  std::vector<uint8_t> dst(page.bits.size() * kPages);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int i = 0; i < kPages; ++i)
      std::memcpy(dst.data() + size_t(i) * page.bits.size(), page.bits.data(), page.bits.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    seconds += s;
  }
  Report(state, seconds);
}

// The driver: DrvSendPage for each page, only the calls timed.
void BM_Encode(benchmark::State& state, Form form) {
  double seconds = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    kavro::host::CountingSink sink;
    double s = 0;
    Document(form, sink, [&](auto send) {
      const auto start = Clock::now();
      send();
      s += std::chrono::duration<double>(Clock::now() - start).count();
    });
    state.SetIterationTime(s);
    seconds += s;
    bytes = sink.bytes_written();
  }
  state.counters["stream_bytes"] = double(bytes);
  Report(state, seconds);
}

// The printer stand-in: the whole stream, every label drawn at the label's size.
void BM_Decode(benchmark::State& state, Form form) {
  const std::string& stream = Stream(form);
  const auto o = LabelOptions(form);
  kavro::printer::ViewOptions view;
  view.dpmm = kDpmm;
  view.size = std::pair{int32_t(o.width), int32_t(o.length)};
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
  double seconds = 0;
  for (auto _ : state) {
    size_t labels = 0, warnings = 0;
    const auto start = Clock::now();
    kavro::printer::Interpret(bytes, view, [&](const kavro::printer::Label& l) {
      ++labels;
      warnings += l.warnings.size();
      benchmark::DoNotOptimize(l.image.bits.data());
    });
    const double s = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(s);
    seconds += s;
    if (labels != kPages || warnings) {
      state.SkipWithError("the stream did not read back as 50 clean labels");
      return;
    }
  }
  state.counters["stream_bytes"] = double(stream.size());
  Report(state, seconds);
}

BENCHMARK(BM_Memcpy50)->UseManualTime()->Unit(benchmark::kMillisecond);
#define FORM_BENCHES(form)                                                                     \
  BENCHMARK_CAPTURE(BM_Encode, form, k##form)->UseManualTime()->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_Decode, form, k##form)->UseManualTime()->Unit(benchmark::kMillisecond)
FORM_BENCHES(Hex);
FORM_BENCHES(Rle);
FORM_BENCHES(Binary);
FORM_BENCHES(Lh5);

}  // namespace

BENCHMARK_MAIN();
