// The look over a job before it prints: things that print without an error
// but not as drawn (an item cut at the page's edge, text in a fallback font
// or with characters the printer's faces lack, a barcode the printer cannot
// make). Each is a warning; in strict
// printing the first is an error. Nothing here writes to the output.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jobfile.h"
#include "runner.h"

namespace kavro::cli {

struct Warning {
  std::string where;  // a file, a file with line and column, or an option
  std::string what;
};

// Where an op of a job came from: the op's indexes in the job and the place
// of its item in the job file.
struct ItemPlace {
  size_t document = 0, page = 0, op = 0;
  Where where;  // made into FILE:LINE:COL only for a warning
  // What a warning calls a picture: an image, unless it is a barcode's.
  const char* noun = nullptr;
  // A barcode item: a field's text box is not where its bars are.
  bool barcode = false;
  std::optional<RECTL> bars;  // a printer field's bars, when known
  int32_t bar_height = 0;  // the height its field's bars were asked to have, which no face size has
};

// A label size that was given, under 10 mm in either direction: likely
// inches written as millimetres.
std::optional<Warning> CheckLabelSize(const std::string& where, std::pair<int, int> tenths);

// A label sized to the first page (no size given) wider than label printers
// print: likely a label on a larger sheet, which --crop-to-label finds.
std::optional<Warning> CheckSizedLabelWidth(const std::string& where, int width_tenths);

// A page image larger than the page, of which only the top left corner
// prints. `sized_to_first` tells that the label was sized to the first
// page image rather than given.
std::optional<Warning> CheckPageImage(const std::string& where, std::pair<int32_t, int32_t> image,
                                      std::pair<int32_t, int32_t> page, bool sized_to_first);

// Barcode data that the symbology cannot encode, as the driver sends it:
// nothing when the printer can make the symbol.
std::optional<std::string> CheckBarcodeData(kavro::host::FaceKind kind, const std::string& text);

// Text in a printer face whose characters print as others (the faces have
// code page 850's characters): each, once, as what prints in its place
// ("'£' as 'ú', 'é' as 'Ú'"), or nothing.
std::optional<std::string> CheckFaceCharacters(const std::string& text);

// The warnings about the job's items: any that leaves the page, text in a
// fallback font, at a size far from the face's, cut by max_lines or with
// characters the face shows as others, barcode data the printer cannot make. Text is planned by the
// same host code that draws it, on a device made from the job's settings
// (only when the job has text). Throws Error on a driver failure.
std::vector<Warning> CheckItems(const host::Job& job, const std::vector<ItemPlace>& places,
                                const host::DriverModule& driver);

}  // namespace kavro::cli
