// Stand-in for text and barcode rendering until it is built: every field is
// refused with a warning.
#include "fields.h"

namespace kavro::printer {

std::optional<Ink> DrawText(const TextSpec&, std::string* warning) {
  if (warning) *warning = "text rendering is a stub in this build";
  return std::nullopt;
}

std::optional<Ink> DrawBarcode(const BarcodeSpec&, std::string* warning) {
  if (warning) *warning = "barcode rendering is a stub in this build";
  return std::nullopt;
}

}  // namespace kavro::printer
