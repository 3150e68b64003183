// The characters of the printer's resident faces: code page 850, a byte a
// character. The table is the system's own (iconv's IBM850), not the one
// the driver's engine uses, so that the stand-in checks the engine rather
// than repeating it.
#pragma once

#include <cstdint>

namespace kavro::printer {

// The character a face prints for byte b. Throws std::runtime_error when the
// system has no IBM850 converter.
char32_t Cp850(uint8_t b);

}  // namespace kavro::printer
