// libFuzzer target: any bytes as a KPL stream for the printer stand-in.
//
// The input is the stream itself, so that the seed corpus is real streams
// as the driver writes them. Its length chooses the options: a fixed label
// size or a canvas that grows, and the resolution. The bounds are smaller
// than the interpreter's defaults, so that an input that asks for the most
// memory a bound allows still runs in milliseconds; what is checked is the
// same: no crash, no read or write outside a buffer (ASan), no undefined
// behaviour (UBSan), no hang (-timeout) and memory within the bounds
// (-rss_limit_mb).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "printer/kpl.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kavro::printer;
  ViewOptions options;
  static constexpr int kDpmm[] = {6, 8, 12, 24};
  options.dpmm = kDpmm[size % 4];
  if (size % 3 == 0) options.size = std::pair{int32_t(100 + size % 500), int32_t(50 + size % 300)};
  options.max_canvas_dots = uint64_t{1} << 22;
  options.max_graphic_bytes = size_t{1} << 20;
  options.max_warnings = 20;

  size_t labels = 0;
  const StreamSummary summary = Interpret(
      std::span<const uint8_t>(data, size), options,
      [&](const Label& label) {
        ++labels;
        // Every image holds its dots and stays inside the bounds.
        const Bitmap& b = label.image;
        Check(b.width >= 0 && b.height >= 0);
        Check(uint64_t(b.width) * uint64_t(b.height) <= options.max_canvas_dots);
        Check(b.bits.size() == b.stride() * size_t(b.height));
        Check(label.warnings.size() <= options.max_warnings + 1);
        Check(label.copies >= 1);
      },
      [](const Warning&) {});
  Check(summary.labels == labels);
  return 0;
}
