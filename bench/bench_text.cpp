// Text in a system font drawn by the engine through the driver, one item a
// turn on a 4 x 6 inch label at 8 dots per millimetre: a line that fits,
// and long lines that run far off the page, which should cost about what
// their visible part does. Reports characters drawn per second.
#include <benchmark/benchmark.h>

#include <string>

#include "engine_host.h"
#include "runner.h"

namespace {

using namespace kavro::host;

const DriverModule& Driver() {
  static DriverModule driver(KAVRO_MODULE_PATH);
  return driver;
}

void BM_SystemText(benchmark::State& state, std::string text, int32_t height, int32_t x, int32_t y) {
  RecordingSink sink;
  DeviceContext dc(Driver(), LabelSettings{}, sink);
  dc.StartDoc("text", 1);
  dc.StartPage();
  const Text item{text, "DejaVu Sans", height, x, y};
  for (auto _ : state) dc.Draw(item);
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// An address line.
BENCHMARK_CAPTURE(BM_SystemText, Visible26, std::string("Kavro Labs 12 Harbour Road"), 32, 32, 240)
    ->Unit(benchmark::kMicrosecond);
// 8,000 characters 10,000 dots high from the corner: one glyph shows.
BENCHMARK_CAPTURE(BM_SystemText, Huge8000, std::string(8000, 'x'), 10000, 0, 0)->Unit(benchmark::kMicrosecond);
// 8,000 characters of a readable size: the first forty or so show.
BENCHMARK_CAPTURE(BM_SystemText, Long8000, std::string(8000, 'x'), 32, 32, 240)->Unit(benchmark::kMicrosecond);
// The same line wholly left of the page.
BENCHMARK_CAPTURE(BM_SystemText, OffPage8000, std::string(8000, 'x'), 32, -200000, 240)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
