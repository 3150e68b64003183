// Portable bitmaps (PBM, P1 and P4): 1 = black, rows padded to whole bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kavro::host {

struct Pbm {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bits;  // rows top down, (width + 7) / 8 bytes each, MSB leftmost, 1 = black
  size_t row_bytes() const { return (static_cast<size_t>(width) + 7) / 8; }
  bool black(int32_t x, int32_t y) const { return bits[y * row_bytes() + x / 8] >> (7 - x % 8) & 1; }
};

// Largest image accepted, in pixels, so that a hostile header cannot ask for
// an unbounded allocation.
inline constexpr uint64_t kMaxImagePixels = 1ull << 28;

// Reads a P1 or P4 file; throws std::runtime_error("FILE: what is wrong").
Pbm ReadPbm(const std::string& path);
// Parses P1 or P4 bytes; `name` labels errors.
Pbm ParsePbm(const std::string& bytes, const std::string& name);
// P4 bytes of an image.
std::string WritePbm(const Pbm& image);

}  // namespace kavro::host
