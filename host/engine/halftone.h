// The engine's halftoning of grey levels into one-bit images.
#pragma once

#include <cstdint>
#include <vector>

#include "bitmap.h"

namespace kavro::host {

// Eight-bit luminance, 0 black to 255 white, rows top down without padding.
struct GreyImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> luma;
};

// The side of the ordered-dither cell the engine uses for a halftone pattern
// size as the device reports it (GDIINFO ulHTPatternSize): the largest power
// of two that fits the pattern, 8 for sizes it does not know.
int DitherCellSize(uint32_t ht_pattern_size);

// Halftones grey levels into a one-bit image (1 = black) with an ordered
// dither of the given cell size (a power of two, 2 to 16), anchored at the
// image's top left: a level of 255 stays white, 0 becomes solid black.
MonoBitmap Halftone(const GreyImage& image, int cell_size);

}  // namespace kavro::host
