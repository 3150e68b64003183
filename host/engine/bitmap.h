// The engine's one-bit images: what halftoning makes of grey levels and what
// the job runner copies onto a page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavro::host {

// 1 = black; rows top down, (width + 7) / 8 bytes each, MSB leftmost.
struct MonoBitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bits;
  size_t row_bytes() const { return (static_cast<size_t>(width) + 7) / 8; }
  bool black(int32_t x, int32_t y) const { return bits[y * row_bytes() + x / 8] >> (7 - x % 8) & 1; }
};

}  // namespace kavro::host
