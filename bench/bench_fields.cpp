// The printer's text and barcode fields, as a label stream repeats them:
// the same few sizes over many fields with changing data, in both
// orientations a driver sends. Reports fields per second.
#include <benchmark/benchmark.h>

#include <string>

#include "printer/fields.h"

namespace {

using kavro::printer::BarcodeSpec;
using kavro::printer::Rotation;
using kavro::printer::TextSpec;

void BM_DrawText(benchmark::State& state, char font, int32_t height, int32_t width, Rotation rotation) {
  TextSpec field;
  field.font = font, field.height = height, field.width = width, field.rotation = rotation;
  std::string warning;
  int64_t n = 0;
  for (auto _ : state) {
    field.data = "Order 4711-" + std::to_string(n++ % 1000) + " Kavro";
    benchmark::DoNotOptimize(kavro::printer::DrawText(field, &warning));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DrawBarcode(benchmark::State& state, char symbology, Rotation rotation) {
  BarcodeSpec field;
  field.symbology = symbology, field.module = 2, field.height = 100, field.rotation = rotation;
  std::string warning;
  int64_t n = 0;
  for (auto _ : state) {
    field.data = symbology == 'E' ? std::to_string(400638133000 + n++ % 1000) : "KAVRO" + std::to_string(n++ % 1000);
    benchmark::DoNotOptimize(kavro::printer::DrawBarcode(field, &warning));
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(BM_DrawText, FontD_N, 'D', 36, 20, Rotation::kNormal);
BENCHMARK_CAPTURE(BM_DrawText, FontD_B, 'D', 36, 20, Rotation::kBottomUp);
BENCHMARK_CAPTURE(BM_DrawText, Scalable_N, '0', 40, 0, Rotation::kNormal);
BENCHMARK_CAPTURE(BM_DrawBarcode, Code128_N, 'C', Rotation::kNormal);
BENCHMARK_CAPTURE(BM_DrawBarcode, Code128_B, 'C', Rotation::kBottomUp);
BENCHMARK_CAPTURE(BM_DrawBarcode, Ean13_N, 'E', Rotation::kNormal);

}  // namespace

BENCHMARK_MAIN();
