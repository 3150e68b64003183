// Barcode items, lengths with units and the turned pictures of job files:
// what the reader checks as it meets them, and the drawing ops each becomes
// once the label's resolution is known.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jobfile.h"
#include "runner.h"

namespace kavro::cli {

inline constexpr char kBarcodeKinds[] = "code128, code39, ean13, upca, postnet, qr, datamatrix, pdf417, gs1-128";

std::optional<BarcodeItem::Kind> BarcodeKind(std::string_view name);

// "12.5mm", "0.5in", "9pt": at most three decimals; nothing when malformed.
std::optional<Length> ParseLength(std::string_view s);

// What is wrong with the item's data for its symbology, or nothing. An
// EAN-13 or UPC-A check digit given is checked, then taken off.
std::optional<std::string> CheckBarcodeItemData(BarcodeItem& b);

// What a warning calls a barcode item of the kind: "barcode", "QR code", ...
const char* BarcodeNoun(BarcodeItem::Kind kind);

// How a barcode item was drawn, for the look over the job.
struct BarcodeOps {
  // A printer field: the box of its bars in page dots, when this build can
  // tell.
  std::optional<RECTL> field_bars;
  // A printer field whose bars were asked to be this many dots high, which
  // no face size has within 5% (only in a build that draws no symbols).
  int32_t off_height = 0;
};

// The ops that draw the barcode at the label's resolution: a text op in the
// device barcode face of its module for the upright 1-D kinds, else a
// picture of the symbol drawn by libzint on whole dots (an upright one with
// its bars' top left at x, y). Throws Error at the item's place when no face
// has the module.
BarcodeOps AddBarcodeOps(const BarcodeItem& b, const host::LabelSettings& settings, std::vector<host::DrawOp>& ops);

// The rectangle in dots at `dots_per_mm`.
host::Rect RectOp(const RectItem& r, int dots_per_mm);

// A picture turned clockwise by `rotate` degrees (0, 90, 180 or 270).
std::shared_ptr<const host::PictureSource> Turned(std::shared_ptr<const host::PictureSource> picture, int rotate);

}  // namespace kavro::cli
