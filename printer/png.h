// Label images as PNG files: one bit a pixel, grey, one dot a pixel, black
// where the label has ink.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap.h"

namespace kavro::printer {

// The widest and tallest image written: libpng's own limit for the images it
// makes and reads unless told otherwise, which is what PNG readers take.
inline constexpr int32_t kMaxPngSide = 1000000;
inline bool FitsPng(const Bitmap& image) { return image.width <= kMaxPngSide && image.height <= kMaxPngSide; }

// The PNG bytes of `image`. An image without pixels (0 wide or 0 high) gives
// one white pixel, as PNG has no empty images. Throws std::runtime_error
// when libpng fails (out of memory).
std::vector<uint8_t> EncodePng(const Bitmap& image);

// Writes EncodePng(image) to `path`: under a temporary name in the same
// folder first, renamed to `path` once complete, so that no half-written
// file is ever seen under its name. Throws std::runtime_error("PATH: what").
void WritePng(const Bitmap& image, const std::string& path);

}  // namespace kavro::printer
