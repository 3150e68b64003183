// Portable bitmaps (PBM, P1 and P4): 1 = black, rows padded to whole bytes.
#pragma once

#include <cstdint>
#include <string>

#include "bitmap.h"

namespace kavro::host {

// A PBM file is read into, and written from, the engine's one-bit image.
using Pbm = MonoBitmap;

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
