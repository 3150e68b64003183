// Corpus pages for the benchmarks, as the driver's page bitmap holds them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kavro::bench {

struct Page {
  std::string name;
  int32_t width = 0;   // pixels
  int32_t height = 0;  // rows
  int32_t row_bytes = 0;
  std::vector<uint8_t> bits;  // 1 = white, as in the page bitmap
};

// Loads tests/data/corpus/<name>.pbm, inverted into page-bitmap polarity.
Page LoadPage(const std::string& name);

// The baseline of every raster benchmark: memcpy of the page's bitmap.
void BM_Memcpy(benchmark::State& state, const char* name);

// The page's bytes with 1 = black, as the driver sends them.
std::vector<uint8_t> SentBytes(const char* name);

// ARCompression of the page's sent bytes, or of any bytes; counter
// out_bytes is the archive's size (0 when the input does not pack).
void BM_ARCompression(benchmark::State& state, const char* name);
void BM_ARCompressionOf(benchmark::State& state, const std::vector<uint8_t>& in);

}  // namespace kavro::bench
