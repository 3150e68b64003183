/*
 * Turns sparse label settings into the full set the driver takes, and converts label sizes between
 * text, tenths of a millimetre and dots. Resolve starts from the option table's defaults, lays the
 * given settings over them with Override, takes the label from the size or else from the image,
 * and measures the page with PageDots. ParseSize works in two steps, ReadLength for number and
 * unit, then Tenths for the conversion. It leaves the range to CheckTenths, which a dimension must
 * pass before Resolve narrows it to 16 bits.
 */
#include "settings.h"

#include <charconv>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include "pbm.h"
#include "settings_table.h"

namespace kavro::cli {
namespace {

[[noreturn]] void Bad(const std::string& what) { throw std::invalid_argument(what); }

}  // namespace

// Walks the table's setting rows, so a field is merged only when a row points to it. Presence
// decides, not value: an optional holding false still replaces true.
void SettingsSpec::Override(const SettingsSpec& o) {
  for (const OptionRow* row : SettingRows())
    std::visit(
        [&](auto member) {
          if constexpr (std::is_same_v<typename MemberOf<decltype(member)>::type, SettingsSpec>)
            if (o.*member) this->*member = o.*member;
        },
        row->field);
}

int CheckTenths(int64_t t) {
  if (t < 1 || t > INT16_MAX) Bad("a label dimension must be from 0.1 to 3276.7 mm");
  return static_cast<int>(t);
}

namespace {

// Lengths above this many millimetres are refused as malformed before any
// arithmetic on them can overflow; the label range check comes later.
constexpr int64_t kLongestMm = 100000;

// One dimension: a decimal number and its unit, "" when it has none.
struct Length {
  int64_t digits = 0;  // the number without its decimal point
  int decimals = 0;    // digits after the point
  std::string_view unit;
};

std::optional<Length> ReadLength(std::string_view text) {
  Length l;
  size_t i = 0;
  bool any = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    any = true;
    // Tested before each multiplication: digits is at most 10^11 here, so the next value stays
    // near 10^12, far inside 64 bits.
    if (l.digits > kLongestMm * 1000000) return std::nullopt;
    l.digits = l.digits * 10 + (c - '0');
    if (point) ++l.decimals;
  }
  // Refuses "." and "4." but takes ".5".
  if (!any || (point && l.decimals == 0) || l.decimals > 6) return std::nullopt;
  l.unit = text.substr(i);
  if (!l.unit.empty() && l.unit != "mm" && l.unit != "in") return std::nullopt;
  return l;
}

std::optional<int64_t> Tenths(const Length& l, std::string_view unit) {
  int64_t scale = 1;
  for (int k = 0; k < l.decimals; ++k) scale *= 10;
  if (l.digits / scale > kLongestMm) return std::nullopt;
  // For 4.25in, digits is 425 and scale 100: (215900 + 100) / 200 = 1080 tenths.
  if (unit == "in") return (l.digits * 254 * 2 + scale) / (2 * scale);  // 254 tenths an inch, to the nearest
  if (l.decimals > 1) return std::nullopt;
  return l.decimals ? l.digits : l.digits * 10;
}

}  // namespace

std::optional<std::pair<int64_t, int64_t>> ParseSize(std::string_view text) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  const auto w = ReadLength(text.substr(0, x)), l = ReadLength(text.substr(x + 1));
  if (!w || !l) return std::nullopt;
  const auto across = Tenths(*w, w->unit.empty() ? l->unit : w->unit), along = Tenths(*l, l->unit);
  if (!across || !along) return std::nullopt;
  return std::pair{*across, *along};
}

std::string Millimetres(int tenths) {
  std::string mm = std::to_string(tenths / 10);
  if (tenths % 10) mm.append(".").append(std::to_string(tenths % 10));
  return mm;
}

host::LabelSettings Resolve(const SettingsSpec& given, std::optional<std::pair<int32_t, int32_t>> image) {
  SettingsSpec wanted = DefaultSettings();
  wanted.Override(given);
  host::LabelSettings s;
  // value() throws on an unset optional, so the rows of dpmm, copies, format and halftone must
  // keep a default_value; form, dereferenced below, needs one too.
  s.dots_per_mm = static_cast<int8_t>(wanted.dpmm.value());
  s.orientation = wanted.landscape.value_or(false) ? 2 : 1;
  s.copies = static_cast<int16_t>(wanted.copies.value());
  const Format format = wanted.format.value();
  s.binary_output = format == Format::kBinary || format == Format::kLh5;
  s.compress = format == Format::kRle || format == Format::kLh5;
  s.crop = wanted.crop.value_or(false);
  s.delta = wanted.delta.value_or(false);
  s.debug_comments = wanted.comments.value_or(false);
  s.prefix = wanted.prefix.value_or("");
  s.no_device_fonts = !wanted.device_fonts.value_or(true);
  s.halftone_pattern = static_cast<int16_t>(wanted.halftone.value());
  s.form_name.assign(wanted.form->begin(), wanted.form->end());

  if (wanted.size) {
    s.label_width = static_cast<int16_t>(wanted.size->first);
    s.label_length = static_cast<int16_t>(wanted.size->second);
  } else if (image) {
    // The smallest label in whole tenths whose page holds the image.
    const auto tenths = [&](int32_t dots) { return (int64_t{dots} * 10 + s.dots_per_mm - 1) / s.dots_per_mm; };
    // Rounded up so that the page is not short: 101 dots at 8 per mm give 127 tenths, and 8 * 127
    // / 10 is 101 again, where 126 would give 100.
    const int64_t across = tenths(image->first), along = tenths(image->second);
    if (across > INT16_MAX || along > INT16_MAX)
      Bad("the image is larger than the largest label (3276.7 mm) at " + std::to_string(s.dots_per_mm) +
          " dots per mm");
    s.SizeToImage(image->first, image->second);
  }
  const auto [w, h] = PageDots(s);
  // The product needs 64 bits: 3276.7 mm at 24 dots per mm is 78640 dots a side.
  if (uint64_t(w) * uint64_t(h) > host::kMaxImagePixels)
    Bad("a page of " + std::to_string(w) + " x " + std::to_string(h) + " dots is larger than the engine makes (" +
        std::to_string(host::kMaxImagePixels) + " dots)");
  return s;
}

std::pair<int32_t, int32_t> PageDots(const host::LabelSettings& s) {
  // Multiplies first, then drops the part dot: 1016 tenths at 8 per mm are 812 dots.
  const int32_t across = s.dots_per_mm * s.label_width / 10, along = s.dots_per_mm * s.label_length / 10;
  return s.orientation == 1 ? std::pair{across, along} : std::pair{along, across};
}

}  // namespace kavro::cli
