// Page images that are not one bit deep: PNG decoding and the engine's
// halftoning of grey levels into the one-bit page.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "pbm.h"

namespace kavro::host {

// Eight-bit luminance, 0 black to 255 white, rows top down without padding.
struct GreyImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> luma;
};

// True when the bytes start with the PNG signature.
bool IsPng(std::span<const uint8_t> bytes);

// Decodes a PNG of any colour type and depth: alpha composited on white,
// colour reduced to luminance. Images of more than kMaxImagePixels are
// refused before their pixels are decoded. Throws std::runtime_error
// ("NAME: what is wrong").
GreyImage DecodePng(std::span<const uint8_t> bytes, const std::string& name);

// The side of the ordered-dither cell the engine uses for a halftone pattern
// size as the device reports it (GDIINFO ulHTPatternSize): the largest power
// of two that fits the pattern, 8 for sizes it does not know.
int DitherCellSize(uint32_t ht_pattern_size);

// Halftones grey levels into a one-bit image (1 = black) with an ordered
// dither of the given cell size (a power of two, 2 to 16), anchored at the
// image's top left: a level of 255 stays white, 0 becomes solid black.
Pbm Halftone(const GreyImage& image, int cell_size);

}  // namespace kavro::host
