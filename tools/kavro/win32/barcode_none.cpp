// Symbols drawn as pictures in a build without libzint (Windows): refused
// when the job file is read, saying why.
#include "barcode_symbol.h"
#include "cli.h"

namespace kavro::cli {
namespace {

std::string Unavailable(const std::string& title) {
  return title + " symbols drawn into the page (2-D kinds, GS1-128, turned barcodes) are not available in this build";
}

}  // namespace

std::optional<std::string> SymbolDataProblem(const BarcodeItem&, const std::string& title) { return Unavailable(title); }

host::Pbm DrawSymbol(const BarcodeItem& b, const char* title, int32_t, std::optional<int32_t>) {
  throw Error(b.where.str(), Unavailable(title));
}

}  // namespace kavro::cli
