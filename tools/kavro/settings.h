// The label settings a print job can choose, as given on the command line or
// in a job file; unset ones keep the defaults or the job file's choice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runner.h"

namespace kavro::cli {

// The four graphic forms: BinaryOutput and Compress clear/clear, clear/set,
// set/clear and set/set. The option table lists their names in this order.
enum class Format { kHex, kRle, kBinary, kLh5 };

struct SettingsSpec {
  std::optional<int> dpmm;
  std::optional<std::pair<int, int>> size;  // width and length, tenths of a millimetre
  std::optional<bool> landscape;
  std::optional<int> copies;
  std::optional<Format> format;
  std::optional<bool> crop, delta, comments;
  std::optional<std::string> prefix;
  std::optional<bool> device_fonts;
  std::optional<int> halftone;
  std::optional<std::string> form;

  // Takes every setting that `over` sets.
  void Override(const SettingsSpec& over);
};

// One label dimension in tenths of a millimetre, as kept; throws
// std::invalid_argument when out of range.
int CheckTenths(int64_t tenths);

// A label size as written on the command line, WIDTHxLENGTH, as tenths of a
// millimetre. Each number may carry "mm" or "in"; a unit after the length
// alone covers the width as well ("4x6in"), and bare numbers are millimetres.
// Millimetres take at most one decimal; inches convert at 25.4 mm each and
// round to the nearest tenth. Nothing when malformed; the dimensions are not
// range-checked here.
std::optional<std::pair<int64_t, int64_t>> ParseSize(std::string_view text);

// A label dimension as text, in millimetres ("4", "101.6").
std::string Millimetres(int tenths);

// The settings for the driver, the option table's defaults where `wanted`
// sets none. `image` is the first page image's size in
// dots as the application sees the page (wide when landscape), which sizes
// the label when no size is given. Throws std::invalid_argument when the page
// would be larger than the engine makes pages.
host::LabelSettings Resolve(const SettingsSpec& wanted, std::optional<std::pair<int32_t, int32_t>> image);

// The page in dots, as the application sees it.
std::pair<int32_t, int32_t> PageDots(const host::LabelSettings& s);

}  // namespace kavro::cli
