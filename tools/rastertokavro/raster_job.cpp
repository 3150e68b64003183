/*
 * Turns a queue's and a job's option texts into JobOptions, a raster page header into label
 * settings, and the page's samples into a one-bit image. Every option value goes through Apply, so
 * PPD defaults, job options and outside callers meet the same checks. For each page, SettingsFor
 * has to accept the header before ReadPage runs, because the pixel code sizes and indexes its
 * buffers from header fields without checking them again. Refused input leaves as a FilterError
 * naming the option or page.
 */
#include "raster_job.h"

#include <cups/cups.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "halftone.h"

namespace kavro::filter {
namespace {

// The default a PPD gives an option: the value of its "*DefaultNAME:" line.
std::string PpdDefault(const std::string& ppd, std::string_view name) {
  // The colon is part of the key, so an option whose name merely begins with this one does not
  // match. The first matching line wins.
  const std::string key = "*Default" + std::string(name) + ":";
  for (size_t at = 0; at < ppd.size();) {
    size_t end = ppd.find('\n', at);
    if (end == std::string::npos) end = ppd.size();
    std::string_view line(ppd.data() + at, end - at);
    // Also ends the loop when the last line has no newline: end is then the text's size and at
    // lands one past it.
    at = end + 1;
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return std::string(line);
  }
  return "";
}

// Setting bit 0x20 maps an ASCII capital to its small letter without the locale: 'T' (0x54)
// becomes 't' (0x74). Sizes are compared first, so std::equal cannot read past the end of b.
bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x | 0x20) == (y | 0x20);
         });
}

bool ParseBool(const std::string& name, const std::string& value) {
  for (const char* yes : {"true", "yes", "on", "1"})
    if (EqualNoCase(value, yes)) return true;
  for (const char* no : {"false", "no", "off", "0"})
    if (EqualNoCase(value, no)) return false;
  throw FilterError(name, "'" + value + "' is not True or False");
}

// The whole text must be the number: from_chars skips no spaces and takes no plus sign, and a stop
// before the end ("12x"), an empty text or an overflowing int all throw.
int ParseNumber(const std::string& name, const std::string& value, int lo, int hi) {
  int n = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size() || n < lo || n > hi)
    throw FilterError(name, "'" + value + "' is not a whole number from " + std::to_string(lo) + " to " +
                                std::to_string(hi));
  return n;
}

// Sets one option from its text; "" leaves it as it is.
void Apply(JobOptions& o, std::string_view name, const std::string& value) {
  if (value.empty()) return;
  const std::string n(name);
  if (name == kFormOption) {
    // The index found here is cast to Form, so this order must match the enumerators; a new form
    // has to be added in both places and to the loop's count.
    static constexpr const char* kForms[] = {"hex", "rle", "binary", "lh5"};
    for (int i = 0; i < 4; ++i)
      if (EqualNoCase(value, kForms[i])) {
        o.form = static_cast<Form>(i);
        return;
      }
    throw FilterError(n, "'" + value + "' is not hex, rle, binary or lh5");
  } else if (name == kCropOption) {
    o.crop = ParseBool(n, value);
  } else if (name == kDeltaOption) {
    o.delta = ParseBool(n, value);
  } else if (name == kHalftoneOption) {
    o.halftone = ParseNumber(n, value, 0, 17);
  } else if (name == kPrefixOption) {
    // "None" sends none; a PPD's custom value comes as "Custom.TEXT" or,
    // by its parameter's name, as "{Text=TEXT}".
    std::string text = value;
    if (EqualNoCase(value, "None"))
      text.clear();
    else if (value.starts_with("Custom."))
      text = value.substr(7);
    else if (value.starts_with("{Text=") && value.ends_with("}"))
      text = value.substr(6, value.size() - 7);
    // The limit applies to the text after its wrapper is removed. For example, "{Text=ABC}" has 10
    // bytes, and substr(6, 3) leaves the 3 bytes "ABC".
    if (text.size() > 80) throw FilterError(n, "the prefix is " + std::to_string(text.size()) + " bytes, at most 80");
    if (text.find('\0') != std::string::npos) throw FilterError(n, "the prefix contains a NUL byte");
    o.prefix = std::move(text);
  } else if (name == kLabelOnSheetOption) {
    // "False", "True" (the 4 x 6 in stock) or a stock by its PageSize name,
    // wWIDTHhLENGTH in points.
    unsigned w = 0, l = 0;
    // Catches trailing text: sscanf returns 3 instead of 2 for "w288h432x", which is then refused.
    char end = 0;
    if (EqualNoCase(value, "False")) {
      o.crop_to_label = {0, 0};
    } else if (EqualNoCase(value, "True")) {
      o.crop_to_label = {1016, 1524};
    } else if (std::sscanf(value.c_str(), "w%uh%u%c", &w, &l, &end) == 2 && w >= 18 && l >= 18 && w <= 2304 &&
               l <= 9288) {
      // Points to tenths of a millimetre, rounded to nearest: 288 gives (731520 + 360) / 720 =
      // 1016. The longest length accepted, 9288 points, gives 32766, which still fits the int16_t
      // of the label settings.
      o.crop_to_label = {int((w * 2540 + 360) / 720), int((l * 2540 + 360) / 720)};
    } else {
      throw FilterError(n, "'" + value + "' is not False, True or a label size such as w288h432");
    }
  }
}

constexpr const char* kOptionNames[] = {kFormOption,   kCropOption,     kDeltaOption,
                                        kPrefixOption, kHalftoneOption, kLabelOnSheetOption};

}  // namespace

JobOptions ReadOptions(const std::string& ppd_text, const char* options, const char* copies) {
  JobOptions o;
  // PPD defaults go in first so that the job's values overwrite them. A bad default throws here
  // even if the job would have replaced it.
  for (const char* name : kOptionNames) Apply(o, name, PpdDefault(ppd_text, name));
  // Frees the parsed options on every way out, including when Apply throws.
  struct Parsed {
    int count = 0;
    cups_option_t* options = nullptr;
    ~Parsed() { cupsFreeOptions(count, options); }
  } job;
  job.count = cupsParseOptions(options ? options : "", 0, &job.options);
  // Looks up the known names rather than walking the job's list, so options meant for other
  // programs are passed over.
  for (const char* name : kOptionNames)
    if (const char* v = cupsGetOption(name, job.count, job.options)) {
      // An empty prefix given in the options clears the queue's.
      if (*v == '\0' && std::string_view(name) == kPrefixOption) o.prefix.clear();
      Apply(o, name, v);
    }
  // Missing copies become "", which ParseNumber refuses. The upper bound lets SettingsFor narrow
  // the count to int16_t without loss.
  o.copies = ParseNumber("copies", copies ? copies : "", 1, INT16_MAX);
  return o;
}

int DotsPerMm(unsigned dpi) {
  switch (dpi) {
    case 150:
    case 152:
      return 6;
    case 200:
    case 203:
      return 8;
    case 300:
    case 304:
      return 12;
    case 600:
    case 609:
      return 24;
    default:
      return 0;
  }
}

host::LabelSettings SettingsFor(const cups_page_header2_t& h, const JobOptions& o, unsigned page,
                                std::string* warning) {
  const std::string where = "page " + std::to_string(page);
  const unsigned bits = h.cupsBitsPerColor;
  if (bits != 1 && bits != 8)
    throw FilterError(where, std::to_string(bits) + " bits per colour; the printer takes 1 or 8");
  const uint32_t space = RawField(h.cupsColorSpace), order = RawField(h.cupsColorOrder);
  if (space != CUPS_CSPACE_K && space != CUPS_CSPACE_W && space != CUPS_CSPACE_SW)
    throw FilterError(where, "colour space " + std::to_string(space) +
                                 " is not black (K) or grey (W, SW); the printer prints one colour");
  // One colour lies the same in every order; another number is no order.
  if (order != CUPS_ORDER_CHUNKED && order != CUPS_ORDER_BANDED && order != CUPS_ORDER_PLANAR)
    throw FilterError(where, "colour order " + std::to_string(order) + " is not chunked, banded or planar");
  if (h.cupsBitsPerPixel != bits)
    throw FilterError(where, std::to_string(h.cupsBitsPerPixel) + " bits per pixel for one colour of " +
                                 std::to_string(bits));
  // The two resolutions need the same class, not the same number: 203 x 200 dpi passes as 8 dots
  // per millimetre.
  const int dpmm = DotsPerMm(h.HWResolution[0]);
  if (!dpmm || DotsPerMm(h.HWResolution[1]) != dpmm)
    throw FilterError(where, "resolution " + std::to_string(h.HWResolution[0]) + "x" +
                                 std::to_string(h.HWResolution[1]) +
                                 " dpi; the printer prints 152, 203, 304 or 609 dpi (150, 200, 300, 600)");
  if (h.cupsWidth == 0 || h.cupsHeight == 0)
    throw FilterError(where, "the page has no dots (" + std::to_string(h.cupsWidth) + " x " +
                                 std::to_string(h.cupsHeight) + ")");
  // Rows must be packed with no padding bytes: 813 dots at 1 bit need exactly 102 bytes.
  // PageFromPixels relies on this when it takes the last byte of a line as the one holding the
  // last dots.
  if (h.cupsBytesPerLine != (uint64_t{h.cupsWidth} * bits + 7) / 8)
    throw FilterError(where, std::to_string(h.cupsBytesPerLine) + " bytes per line for " +
                                 std::to_string(h.cupsWidth) + " dots");
  // Also bounds the buffer ReadPage allocates, as a row never has more bytes than dots. The
  // product is taken in 64 bits so that it cannot wrap.
  if (uint64_t{h.cupsWidth} * h.cupsHeight > host::kMaxImagePixels)
    throw FilterError(where, "a page of " + std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) +
                                 " dots is larger than the engine makes (" + std::to_string(host::kMaxImagePixels) +
                                 " dots)");

  // The page size in tenths of a millimetre (nearest), at least what the
  // raster's dots need at this class. The exact size in points where the
  // header has it, else the whole points.
  bool grown = false;
  // At 8 dots per millimetre, 288 points are nominally 1016 tenths, which hold 1016 * 8 / 10 = 812
  // dots. A raster 813 dots wide does not fit, so the size becomes (8130 + 7) / 8 = 1017 tenths,
  // which hold 813. Header sizes that are not positive, or are absurdly large, fall back to the
  // whole points, keeping the cast in range.
  auto tenths = [dpmm, &grown](float exact, unsigned points, unsigned dots) {
    const double pt = exact > 0 && exact < 1e6f ? double(exact) : double(points);
    const auto nominal = static_cast<uint64_t>(pt * 254 / 72 + 0.5);
    const uint64_t needed = (uint64_t{dots} * 10 + unsigned(dpmm) - 1) / unsigned(dpmm);
    const bool fits = nominal * unsigned(dpmm) / 10 >= dots;
    // A page size of zero means the header gave none, so taking the size from the dots is then no
    // cause for a warning.
    grown = grown || (!fits && nominal > 0);
    return std::max(fits ? nominal : needed, uint64_t{1});
  };
  uint64_t across = tenths(h.cupsPageSize[0], h.PageSize[0], h.cupsWidth),
           along = tenths(h.cupsPageSize[1], h.PageSize[1], h.cupsHeight);
  // A label found on a larger sheet: the job prints on the stock it names.
  if (o.crop_to_label.first > 0) {
    across = uint64_t(o.crop_to_label.first);
    along = uint64_t(o.crop_to_label.second);
    // A raster larger than the stock is expected here, since such pages are cropped later, so the
    // warning is dropped.
    grown = false;
  }
  // Checked while the values are still 64 bits wide; the casts to int16_t below would otherwise
  // change an oversized label silently.
  if (across > INT16_MAX || along > INT16_MAX)
    throw FilterError(where, "the page is larger than the largest label (3276.7 mm)");

  if (grown && warning)
    *warning = where + ": the raster (" + std::to_string(h.cupsWidth) + " x " + std::to_string(h.cupsHeight) +
               " dots) is larger than its page size; the label is " + std::to_string(across / 10) + "." +
               std::to_string(across % 10) + " x " + std::to_string(along / 10) + "." + std::to_string(along % 10) +
               " mm";

  host::LabelSettings s;
  s.dots_per_mm = static_cast<int8_t>(dpmm);
  s.label_width = static_cast<int16_t>(across);
  s.label_length = static_cast<int16_t>(along);
  s.orientation = 1;
  s.copies = static_cast<int16_t>(o.copies);
  // Two flags carry the four forms: hex sets neither, rle only compress, binary only
  // binary_output, and lh5 both.
  s.binary_output = o.form == Form::kBinary || o.form == Form::kLh5;
  s.compress = o.form == Form::kRle || o.form == Form::kLh5;
  s.crop = o.crop;
  s.delta = o.delta;
  s.prefix = o.prefix;
  s.halftone_pattern = static_cast<int16_t>(o.halftone);
  // Not "Label Stock": the driver takes the label size from these settings.
  s.form_name = u"Custom";
  return s;
}

host::Pbm ReadPage(cups_raster_t* raster, const cups_page_header2_t& h, int halftone, unsigned page) {
  const size_t line = h.cupsBytesPerLine, rows = h.cupsHeight;
  std::vector<uint8_t> pixels(line * rows);
  // A short count covers both a truncated stream and a read stopped by a signal. Run in main.cpp
  // tells them apart by g_signal, and treats the second as a cancel rather than an error.
  if (cupsRasterReadPixels(raster, pixels.data(), static_cast<unsigned>(line * rows)) != line * rows)
    throw FilterError("page " + std::to_string(page), "the raster ends inside the page");
  return PageFromPixels(h, std::move(pixels), halftone);
}

host::Pbm PageFromPixels(const cups_page_header2_t& h, std::vector<uint8_t> pixels, int halftone) {
  const size_t line = h.cupsBytesPerLine, rows = h.cupsHeight;
  // Makes the row indexing below valid whatever size the caller passed: extra bytes are cut and
  // missing ones become zero, which is white in K but black in W and SW.
  pixels.resize(line * rows);
  const bool white_is_zero = h.cupsColorSpace == CUPS_CSPACE_K;
  if (h.cupsBitsPerColor == 1) {
    host::Pbm pbm;
    pbm.width = static_cast<int32_t>(h.cupsWidth);
    pbm.height = static_cast<int32_t>(h.cupsHeight);
    pbm.bits = std::move(pixels);
    if (!white_is_zero)
      for (uint8_t& b : pbm.bits) b = static_cast<uint8_t>(~b);
    // Bits past the last dot of a row are white.
    if (const unsigned extra = h.cupsWidth % 8) {
      // With 813 dots, extra is 5 and the mask is 0xF8, keeping the five leftmost dots. This has
      // to follow the inversion above, which would turn zero padding bits into black dots.
      const auto keep = static_cast<uint8_t>(0xFF << (8 - extra));
      for (size_t y = 0; y < rows; ++y) pbm.bits[y * line + line - 1] &= keep;
    }
    return pbm;
  }
  host::GreyImage grey;
  grey.width = static_cast<int32_t>(h.cupsWidth);
  grey.height = static_cast<int32_t>(h.cupsHeight);
  grey.luma = std::move(pixels);
  // In K an 8-bit sample is the ink, in W and SW the light.
  if (white_is_zero)
    for (uint8_t& v : grey.luma) v = static_cast<uint8_t>(255 - v);
  return host::Halftone(grey, host::DitherCellSize(static_cast<uint32_t>(halftone)));
}

std::string DocumentName(const char* title) {
  std::string name = title && *title ? title : "Label";
  // The test is on the start of the name, so any text put in front is enough: "KPL PASSTHROUGH 1"
  // becomes "Job KPL PASSTHROUGH 1".
  if (name.starts_with("KPL PASSTHROUGH")) name.insert(0, "Job ");
  return name;
}

// Unlike in ReadOptions, an empty prefix does not clear the one already set; "None" does. A name
// that is not one of the options changes nothing and does not throw.
void ApplyOption(JobOptions& options, std::string_view name, const std::string& value) { Apply(options, name, value); }

}  // namespace kavro::filter
