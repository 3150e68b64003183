// Stand-in for the archive reader until it is built: every archive is
// refused, so that compressed graphic fields warn instead of printing.
#include "lh5.h"

namespace kavro::printer {

Unpacked Unpack(std::span<const uint8_t>, size_t) {
  Unpacked u;
  u.error = "the archive reader is a stub in this build";
  return u;
}

}  // namespace kavro::printer
