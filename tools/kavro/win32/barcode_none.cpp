// Symbols drawn as pictures in a build without libzint (Windows): refused
// when the job file is read, saying why. Upright barcodes whose bars no
// printer face has print in the nearest face instead, with a warning.
#include "barcode_symbol.h"
#include "cli.h"

namespace kavro::cli {
namespace {

std::string Unavailable(const std::string& title) {
  return title +
         " symbols drawn into the page (2-D kinds, GS1-128, turned barcodes, barcodes without printer faces) are not "
         "available in this build";
}

}  // namespace

bool DrawsSymbols() { return false; }

std::optional<std::string> SymbolDataProblem(const BarcodeItem&, const std::string& title) { return Unavailable(title); }

host::Pbm DrawSymbol(const BarcodeItem& b, const char* title, int32_t, std::optional<int32_t>) {
  throw Error(b.where.str(), Unavailable(title));
}

std::optional<int64_t> FieldBarsWidth(const BarcodeItem&, int32_t) { return std::nullopt; }

}  // namespace kavro::cli
