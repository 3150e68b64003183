// One-bit pictures of the printer stand-in: what a label prints, and what a
// field draws before it is placed on the label.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavro::printer {

// width x height dots, rows top down, each row stride() bytes, the most
// significant bit of a byte the leftmost dot, 1 = black (as in PBM).
struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bits;  // stride() * height bytes

  Bitmap() = default;
  Bitmap(int32_t w, int32_t h) : width(w), height(h), bits(static_cast<size_t>((w + 7) / 8) * static_cast<size_t>(h)) {}
  size_t stride() const { return static_cast<size_t>((width + 7) / 8); }
  bool Get(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width && y < height && (bits[y * stride() + x / 8] >> (7 - x % 8) & 1);
  }
  void Set(int32_t x, int32_t y) {
    if (x >= 0 && y >= 0 && x < width && y < height) bits[y * stride() + x / 8] |= uint8_t(0x80 >> (x % 8));
  }
};

// What one field draws: its picture with its top left corner at left, top on
// the label (either may be negative; what falls off the label is lost).
struct Ink {
  int32_t left = 0;
  int32_t top = 0;
  Bitmap picture;
};

}  // namespace kavro::printer
