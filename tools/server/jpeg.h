// JPEG documents decoded to grey levels with libjpeg, for the server to
// halftone as the job runner halftones a PNG page.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "halftone.h"

namespace kavro::cli {

// True when the bytes start as a JPEG file does.
bool IsJpeg(std::span<const uint8_t> bytes);

// Decodes a baseline or progressive JPEG, grey, colour or CMYK, into grey
// levels (colour reduced to luminance by libjpeg). Images of more than
// host::kMaxImagePixels are refused before their pixels are decoded. Throws
// std::runtime_error ("NAME: what is wrong").
host::GreyImage DecodeJpeg(std::span<const uint8_t> bytes, const std::string& name);

}  // namespace kavro::cli
