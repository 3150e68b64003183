// Barcode symbols drawn into the page as pictures: the 2-D kinds, GS1-128,
// turned 1-D symbols, and upright ones that no printer face can draw (bars
// of a height no face size has, or no printer faces at all). libzint draws
// them (barcode_zint.cpp); a build without it refuses them
// (barcode_none.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jobfile.h"
#include "pbm.h"

namespace kavro::cli {

// Whether this build draws symbols itself.
bool DrawsSymbols();

// What is wrong with the item's data for a kind drawn as a picture, or
// nothing; `title` names the kind in the message.
std::optional<std::string> SymbolDataProblem(const BarcodeItem& b, const std::string& title);

// The symbol on whole dots, `module` dots a module (a Code 39 wide element
// `ratio` modules), quiet zones included, turned by the item's rotation; a
// 1-D symbol's bars `bar_height` dots high when given. Throws Error at the
// item's place.
host::Pbm DrawSymbol(const BarcodeItem& b, const char* title, int32_t module, std::optional<int32_t> bar_height);

// The width in dots of the bars of an upright 1-D kind as the printer draws
// its field (Code 128 in subset B), without quiet zones; nothing when this
// build cannot tell or the data does not encode.
std::optional<int64_t> FieldBarsWidth(const BarcodeItem& b, int32_t module);

}  // namespace kavro::cli
