// Barcode symbols drawn into the page as pictures: the 2-D kinds, GS1-128
// and turned 1-D symbols. libzint draws them (barcode_zint.cpp); a build
// without it refuses them (barcode_none.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jobfile.h"
#include "pbm.h"

namespace kavro::cli {

// What is wrong with the item's data for a kind drawn as a picture, or
// nothing; `title` names the kind in the message.
std::optional<std::string> SymbolDataProblem(const BarcodeItem& b, const std::string& title);

// The symbol on whole dots, `module` dots a module, quiet zones included,
// turned by the item's rotation; a 1-D symbol's bars `bar_height` dots high
// when given. Throws Error at the item's place.
host::Pbm DrawSymbol(const BarcodeItem& b, const char* title, int32_t module, std::optional<int32_t> bar_height);

}  // namespace kavro::cli
