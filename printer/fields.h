// Text and barcode fields as the printer stand-in draws them: text in a
// FreeType face scaled into the field's character cell, barcodes by libzint.
// Both are approximations of the printer's own rendering in size and place,
// exact in what a barcode encodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "bitmap.h"

namespace kavro::printer {

// Field orientation letters: N normal, R turned 90 degrees clockwise,
// I turned 180, B turned 270 (reads from bottom to top).
enum class Rotation { kNormal, kRotated, kInverted, kBottomUp };

// Where a field's origin is: "^FO" gives the top left corner of the field,
// "^FT" the start of its baseline (for a barcode, the bottom of the bars).
enum class Origin { kTopLeft, kBaseline };

struct TextSpec {
  char font = 'A';  // the ^A font letter or digit
  Rotation rotation = Rotation::kNormal;
  int32_t height = 0;  // character cell height in dots (0: the font's own)
  int32_t width = 0;   // character cell width in dots (0: from the height)
  int32_t x = 0, y = 0;
  Origin origin = Origin::kTopLeft;
  std::string data;  // the field data as bytes, role changes already undone
};

struct BarcodeSpec {
  char symbology = 'C';  // '3' Code 39, 'C' Code 128, 'E' EAN-13, 'U' UPC-A, 'Z' POSTNET, 'S' EAN/UPC add-on
  Rotation rotation = Rotation::kNormal;
  int32_t module = 2;           // narrow bar width in dots (^BY)
  double ratio = 3.0;           // wide to narrow (^BY; Code 39)
  int32_t height = 10;          // bar height in dots
  bool interpretation = true;   // the human-readable line
  bool line_above = false;      // that line above the code
  bool check_digit = false;     // Code 39's mod 43 digit
  int32_t x = 0, y = 0;
  Origin origin = Origin::kTopLeft;
  std::string data;
};

// The ink of a field, placed on the label's coordinates; nothing (and
// `warning` says why) when the field cannot be drawn, e.g. barcode data the
// symbology cannot encode or a cell too large to render. Never throws.
std::optional<Ink> DrawText(const TextSpec& field, std::string* warning);
std::optional<Ink> DrawBarcode(const BarcodeSpec& field, std::string* warning);

}  // namespace kavro::printer
