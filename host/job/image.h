// Page images that are not one bit deep: PNG decoding into grey levels,
// which the engine's halftoning turns into the one-bit page.
#pragma once

#include <span>
#include <string>

#include "halftone.h"
#include "pbm.h"

namespace kavro::host {

// True when the bytes start with the PNG signature.
bool IsPng(std::span<const uint8_t> bytes);

// Decodes a PNG of any colour type and depth: alpha composited on white,
// colour reduced to luminance. Images of more than kMaxImagePixels are
// refused before their pixels are decoded. Throws std::runtime_error
// ("NAME: what is wrong").
GreyImage DecodePng(std::span<const uint8_t> bytes, const std::string& name);

}  // namespace kavro::host
