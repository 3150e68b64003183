// Barcode items and lengths. The upright 1-D kinds print as the printer's
// own barcode fields: a text op in the device barcode face whose narrow bar
// is the item's module, which the driver turns into the field. The 2-D kinds,
// GS1-128, turned 1-D symbols and upright ones that no face can draw (bars
// of a height no face size has, or printer faces turned off) are drawn into
// the page by libzint (barcode_symbol.h), each module a whole number of dots.
#include "barcode_item.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "barcode_symbol.h"
#include "cli.h"
#include "utf8.h"

namespace kavro::cli {
namespace {

constexpr std::string_view kKindNames[] = {"code128", "code39", "ean13", "upca", "postnet",
                                           "qr",      "datamatrix", "pdf417", "gs1-128"};
constexpr const char* kKindTitles[] = {"Code 128", "Code 39", "EAN-13", "UPC-A", "POSTNET",
                                       "QR Code",  "Data Matrix", "PDF417", "GS1-128"};
// Relies on the enum listing the kinds with a device face first, up to kPostnet. GS1-128 comes
// after them, so code that treats it as 1-D has to name it separately.
bool Device(BarcodeItem::Kind k) { return k <= BarcodeItem::kPostnet; }

// A character for a message: itself when printable ASCII, else U+XXXX.
std::string Shown(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  char u[16];
  std::snprintf(u, sizeof u, "U+%04X", static_cast<unsigned>(c));
  return u;
}

// The first character outside `allowed`, as a message, or nothing.
template <typename Allowed>
std::optional<std::string> FirstOutside(const std::string& data, Allowed allowed) {
  for (std::string_view rest = data; !rest.empty();) {
    const host::Utf8Char ch = host::DecodeUtf8Char(rest);
    if (!ch.ok) return "is not valid UTF-8";
    if (!allowed(ch.cp)) return Shown(ch.cp);
    rest.remove_prefix(ch.size);
  }
  return std::nullopt;
}

bool Digit(char32_t c) { return c >= '0' && c <= '9'; }

// The GS1 check digit of the digits: weights 3 and 1 from the right.
char CheckDigit(std::string_view digits) {
  // For 123456789012 the digits weighted 3 sum to 22 and the others to 26, so the sum is 3 * 22 +
  // 26 = 92 and the check digit is 8. The outer % 10 turns a 10 into 0 when the sum is already a
  // multiple of ten.
  int sum = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    const int d = digits[digits.size() - 1 - i] - '0';
    sum += i % 2 == 0 ? 3 * d : d;
  }
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Checks EAN-13 or UPC-A data, where `digits` is the length without the check digit. Once the
// first test passes, all characters are ASCII digits, so the byte count below is the digit count.
std::optional<std::string> RetailData(const char* title, size_t digits, std::string& data) {
  if (const auto bad = FirstOutside(data, Digit)) return std::string(title) + " takes digits only, not " + *bad;
  if (data.size() == digits + 1) {
    const char want = CheckDigit(std::string_view(data).substr(0, digits));
    if (data.back() != want)
      return std::string(title) + " check digit is " + want + ", not " + data.back() +
             " (leave it out to have it computed)";
    // Both accepted forms end up the same, without the check digit, so later code sees one length
    // only.
    data.pop_back();
    return std::nullopt;
  }
  if (data.size() != digits)
    return std::string(title) + " takes " + std::to_string(digits) + " digits, or " + std::to_string(digits + 1) +
           " with the check digit, not " + std::to_string(data.size());
  return std::nullopt;
}

// ------------------------------------------------------------ device faces
// The sizes of a barcode face name: the nominal size in its name and the
// narrow bar in dots at 6, 8, 12 and 24 dots per millimetre (0: not offered).
struct FaceSize {
  int nominal;
  // The columns follow ClassIndex: 6, 8, 12, then 24 dots per millimetre.
  int8_t width[4];
};
// Row order matters in these tables: an item without a module gets the first row offered at its
// resolution. At 8 dots/mm Code 39 skips the 7 row, whose width is 0, and takes the 10 row with a
// 2-dot bar.
constexpr FaceSize kCode39Sizes[] = {{7, {1, 0, 2, 8}}, {10, {0, 2, 3, 6}}, {13, {0, 0, 4, 8}}, {15, {0, 3, 0, 9}}};
constexpr FaceSize kCode128Sizes[] = {{7, {1, 0, 2, 8}}, {10, {0, 2, 3, 6}}, {13, {2, 0, 4, 8}}, {15, {0, 3, 0, 9}}};
constexpr FaceSize kRetailSizes[] = {{77, {0, 2, 3, 6}}, {102, {2, 0, 4, 8}}, {115, {0, 3, 0, 9}}, {128, {0, 0, 5, 11}}};
// The nominal size 0 is never printed, as FaceName gives POSTNET a name without a size.
constexpr FaceSize kPostnetSizes[] = {{0, {3, 4, 5, 10}}};
// POSTNET em heights in dots, one for each resolution class, in ClassIndex order.
constexpr int kPostnetEm[] = {19, 25, 37, 72};
// The face sizes' em heights in 1/720 inch; the bars are half the em.
constexpr int kBarEms[] = {240, 300, 360, 1440, 1680};

// Any resolution other than 6, 8 or 12 uses the last column.
int ClassIndex(int dots_per_mm) {
  switch (dots_per_mm) {
    case 6: return 0;
    case 8: return 1;
    case 12: return 2;
    default: return 3;
  }
}

std::span<const FaceSize> Sizes(BarcodeItem::Kind k) {
  switch (k) {
    case BarcodeItem::kCode39: return kCode39Sizes;
    case BarcodeItem::kCode128: return kCode128Sizes;
    case BarcodeItem::kPostnet: return kPostnetSizes;
    default: return kRetailSizes;
  }
}

// Builds the exact name by which the face is asked for, so spacing and punctuation count. Code 39
// at nominal size 10, ratio 3 and with text gives "KV 39* 10mil/3:1". EAN and UPC names carry the
// star regardless of b.text, since AddBarcodeOps refuses those kinds without text.
std::string FaceName(const BarcodeItem& b, const FaceSize& size) {
  const std::string star = b.text ? "*" : "";
  const std::string n = std::to_string(size.nominal);
  switch (b.kind) {
    case BarcodeItem::kCode39: return "KV 39" + star + " " + n + "mil/" + std::to_string(b.ratio) + ":1";
    case BarcodeItem::kCode128: return "KV 128B" + star + " " + n + "mil";
    case BarcodeItem::kEan13: return "KV EAN13* " + n + "mag";
    case BarcodeItem::kUpcA: return "KV UPCA* " + n + "mag";
    default: return "KV Postnet";
  }
}

// The face size with the smallest bar at this resolution (the first of
// those with it).
const FaceSize& SmallestFace(const BarcodeItem& b, int dots_per_mm) {
  const int cls = ClassIndex(dots_per_mm);
  const FaceSize* best = nullptr;
  for (const FaceSize& s : Sizes(b.kind))
    if (s.width[cls] && (!best || s.width[cls] < best->width[cls])) best = &s;
  return *best;
}

// The device face size of the item's module at this resolution, the one of
// the smallest bar when no module is given.
const FaceSize& FaceFor(const BarcodeItem& b, int dots_per_mm) {
  if (!b.module_given) return SmallestFace(b, dots_per_mm);
  const int cls = ClassIndex(dots_per_mm);
  std::vector<int> offered;
  for (const FaceSize& s : Sizes(b.kind)) {
    if (!s.width[cls]) continue;
    if (s.width[cls] == b.module.Dots(dots_per_mm)) return s;
    offered.push_back(s.width[cls]);
  }
  std::sort(offered.begin(), offered.end());
  offered.erase(std::unique(offered.begin(), offered.end()), offered.end());
  std::string list;
  for (int w : offered) list += (list.empty() ? "" : ", ") + std::to_string(w);
  throw Error(b.where.str(), std::string("no ") + kKindTitles[b.kind] + " face has a " +
                                 std::to_string(b.module.Dots(dots_per_mm)) + "-dot module at " +
                                 std::to_string(dots_per_mm) + " dots/mm (its modules there: " + list + ")");
}

// An explicit print quality wins. Otherwise 8 dots/mm gives 8 * 254 / 10 = 203, the fraction
// dropped.
int Dpi(const host::LabelSettings& s) { return s.print_quality ? s.print_quality : s.dots_per_mm * 254 / 10; }

// The em of the face size whose bars are nearest the height asked (the
// middle size when none is asked).
int32_t BarEm(const BarcodeItem& b, const host::LabelSettings& s) {
  const int dpi = Dpi(s);
  if (!b.height_given) return kBarEms[2] * dpi / 720;
  const int32_t want = b.height.Dots(s.dots_per_mm);
  int32_t best = 0;
  for (int v : kBarEms) {
    const int32_t em = v * dpi / 720;
    // Compares bar heights, which are half the em. At 203 dpi the ems are 67, 84, 101, 406 and 473
    // dots; asking for 10 mm at 8 dots/mm wants 80, and the 50-dot bars of em 101 are nearest. On
    // a tie the smaller size stays.
    if (!best || std::abs(em / 2 - want) < std::abs(best / 2 - want)) best = em;
  }
  return best;
}

// ------------------------------------------------------------ pictures
// The module of a symbol drawn as a picture: as given; else for the 1-D
// kinds the bar of the upright field (the smallest face's), so that a turned
// symbol or one drawn without printer faces has the upright one's size, and
// for GS1-128 Code 128's; for the 2-D kinds half a millimetre.
int32_t PictureModule(const BarcodeItem& b, int dpmm) {
  if (b.module_given) return b.module.Dots(dpmm);
  if (Device(b.kind)) return SmallestFace(b, dpmm).width[ClassIndex(dpmm)];
  if (b.kind == BarcodeItem::kGs1_128) {
    BarcodeItem code128 = b;
    code128.kind = BarcodeItem::kCode128;
    return SmallestFace(code128, dpmm).width[ClassIndex(dpmm)];
  }
  return std::max(1, dpmm / 2);
}

// The symbol as a picture, `module` dots a module; the bars of a 1-D
// symbol `bar_height` dots high when given, else the printer's.
host::Pbm Draw(const BarcodeItem& b, const host::LabelSettings& s, int32_t module) {
  const int dpmm = s.dots_per_mm;
  if (module < 1) throw Error(b.where.str(), "module is under one dot");
  std::optional<int32_t> bar_height;
  if (b.kind <= BarcodeItem::kPostnet || b.kind == BarcodeItem::kGs1_128)
    bar_height = b.kind == BarcodeItem::kPostnet ? kPostnetEm[ClassIndex(dpmm)]
                 : b.height_given                ? b.height.Dots(dpmm)
                                                 : BarEm(b, s) / 2;
  return DrawSymbol(b, kKindTitles[b.kind], module, bar_height);
}

// The top left corner of an upright 1-D symbol's bars in its picture: the
// first dot of the top row with ink (every such symbol starts with a bar).
std::pair<int32_t, int32_t> BarsCorner(const host::Pbm& p) {
  for (int32_t y = 0; y < p.height; ++y)
    for (int32_t x = 0; x < p.width; ++x)
      if (p.black(x, y)) return {x, y};
  return {0, 0};
}

// A picture read whole from its source and turned.
class TurnedPicture : public host::PictureSource {
 public:
  // The base class is initialised before source_, so the size is read from `source` before it is
  // moved away. Quarter turns swap width and height.
  TurnedPicture(std::shared_ptr<const host::PictureSource> source, int rotate)
      : PictureSource(rotate % 180 ? source->height() : source->width(),
                      rotate % 180 ? source->width() : source->height()),
        source_(std::move(source)),
        rotate_(rotate) {}

  void ReadRows(const RowsFn& rows) const override {
    const int32_t sw = source_->width(), sh = source_->height();
    const size_t src_bytes = (static_cast<size_t>(sw) + 7) / 8;
    // Turning needs rows from the whole height at once, so the source's bands are first gathered
    // into one buffer, each appended after the last.
    std::vector<uint8_t> src(src_bytes * static_cast<size_t>(sh));
    size_t at = 0;
    source_->ReadRows([&](const uint8_t* r, int32_t count) {
      std::copy_n(r, src_bytes * static_cast<size_t>(count), src.begin() + static_cast<std::ptrdiff_t>(at));
      at += src_bytes * static_cast<size_t>(count);
    });
    const int32_t w = width(), h = height();
    const size_t bytes = (static_cast<size_t>(w) + 7) / 8;
    std::vector<uint8_t> out(bytes * static_cast<size_t>(h), 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // The source dot that lands at x, y when turned clockwise.
        int32_t sx = x, sy = y;
        // In a source 3 wide and 2 high, the result is 2 wide and 3 high; its top right dot (1, 0)
        // reads source (0, 0), the top left, as a clockwise turn requires.
        if (rotate_ == 90) sx = y, sy = sh - 1 - x;
        if (rotate_ == 180) sx = sw - 1 - x, sy = sh - 1 - y;
        if (rotate_ == 270) sx = sw - 1 - y, sy = x;
        if (src[static_cast<size_t>(sy) * src_bytes + static_cast<size_t>(sx) / 8] >> (7 - sx % 8) & 1)
          out[static_cast<size_t>(y) * bytes + static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    // The whole turned picture goes out as a single band.
    rows(out.data(), h);
  }

 private:
  std::shared_ptr<const host::PictureSource> source_;
  int rotate_;
};

}  // namespace

int32_t Length::Dots(int dots_per_mm) const {
  // Micrometres per thousandth of the unit, over 1000.
  static constexpr double kMm[] = {0, 1.0, 25.4, 25.4 / 72};
  // For dots the value is the count itself; for the other units it is in thousandths. So 0.5in is
  // stored as 500 and at 8 dots/mm gives 101.6, rounded to 102.
  if (unit == kDots) return static_cast<int32_t>(value);
  return static_cast<int32_t>(std::llround(static_cast<double>(value) / 1000 * kMm[unit] * dots_per_mm));
}

// Reads the number by hand into integer thousandths. A unit is required, and dots cannot be
// written this way.
std::optional<Length> ParseLength(std::string_view s) {
  Length len;
  if (s.ends_with("mm")) len.unit = Length::kMm;
  else if (s.ends_with("in")) len.unit = Length::kIn;
  else if (s.ends_with("pt")) len.unit = Length::kPt;
  else return std::nullopt;
  s.remove_suffix(2);
  const bool negative = s.starts_with('-');
  if (negative) s.remove_prefix(1);
  int64_t whole = 0, frac = 0;
  // `decimals` is -1 until the point is seen, then counts the digits after it. A second point
  // therefore falls through to the digit test and is refused.
  int digits = 0, decimals = -1;
  for (const char c : s) {
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9' || digits >= 9) return std::nullopt;
    ++digits;
    if (decimals < 0) {
      whole = whole * 10 + (c - '0');
    } else {
      if (++decimals > 3) return std::nullopt;
      frac = frac * 10 + (c - '0');
    }
  }
  // Refuses "mm", "-mm" and "5.mm", while ".5mm" passes.
  if (digits == 0 || decimals == 0) return std::nullopt;
  // Pads the fraction to thousandths: 12.5mm has frac 5, which becomes 500, for a value of 12500.
  // The sign is applied to the sum, so that -0.5mm keeps it although its whole part is 0.
  for (int d = std::max(decimals, 0); d < 3; ++d) frac *= 10;
  len.value = (whole * 1000 + frac) * (negative ? -1 : 1);
  return len;
}

std::optional<BarcodeItem::Kind> BarcodeKind(std::string_view name) {
  for (size_t i = 0; i < std::size(kKindNames); ++i)
    if (kKindNames[i] == name) return static_cast<BarcodeItem::Kind>(i);
  return std::nullopt;
}

std::optional<std::string> CheckBarcodeItemData(BarcodeItem& b) {
  const std::string title = kKindTitles[b.kind];
  if (b.data.empty()) return title + " data is empty";
  switch (b.kind) {
    case BarcodeItem::kCode128:
      if (const auto bad = FirstOutside(b.data, [](char32_t c) { return c >= 0x20 && c < 0x7F; }))
        return "Code 128 has no " + *bad + " (it takes printable ASCII)";
      return std::nullopt;
    case BarcodeItem::kCode39:
      if (const auto bad = FirstOutside(b.data, [](char32_t c) {
            return Digit(c) || (c >= 'A' && c <= 'Z') || c == ' ' || c == '-' || c == '.' || c == '$' || c == '/' ||
                   c == '+' || c == '%';
          }))
        return "Code 39 has no " + *bad + " (it takes digits, capital letters, space and - . $ / + %)";
      return std::nullopt;
    case BarcodeItem::kEan13:
      return RetailData("EAN-13", 12, b.data);
    case BarcodeItem::kUpcA:
      return RetailData("UPC-A", 11, b.data);
    case BarcodeItem::kPostnet:
      if (const auto bad = FirstOutside(b.data, Digit)) return "POSTNET takes digits only, not " + *bad;
      if (b.data.size() != 5 && b.data.size() != 9 && b.data.size() != 11)
        return "POSTNET takes 5, 9 or 11 digits, not " + std::to_string(b.data.size());
      return std::nullopt;
    default:
      return SymbolDataProblem(b, title);
  }
}

const char* BarcodeNoun(BarcodeItem::Kind kind) {
  switch (kind) {
    case BarcodeItem::kQr: return "QR code";
    case BarcodeItem::kDataMatrix: return "Data Matrix symbol";
    case BarcodeItem::kPdf417: return "PDF417 symbol";
    default: return "barcode";
  }
}

BarcodeOps AddBarcodeOps(const BarcodeItem& b, const host::LabelSettings& s, std::vector<host::DrawOp>& ops) {
  const int dpmm = s.dots_per_mm;
  const int32_t x = b.x.Dots(dpmm), y = b.y.Dots(dpmm);
  BarcodeOps drawn;
  if (!Device(b.kind) || b.rotate != 0) {
    ops.emplace_back(host::Image{Draw(b, s, PictureModule(b, dpmm)), x, y});
    return drawn;
  }
  if (!b.text && (b.kind == BarcodeItem::kEan13 || b.kind == BarcodeItem::kUpcA))
    throw Error(b.where.str(), std::string(kKindTitles[b.kind]) + " prints its digits below the bars (\"text\" must be true)");
  if (b.kind == BarcodeItem::kPostnet && b.height_given)
    throw Error(b.where.str(), "POSTNET bars have the printer's own height (leave out \"height\")");
  // Drawn as a picture with its bars' top left at x, y, as the field's are.
  auto picture = [&](int32_t module) {
    host::Pbm pbm = Draw(b, s, module);
    const auto [left, top] = BarsCorner(pbm);
    ops.emplace_back(host::Image{std::move(pbm), x - left, y - top});
    return drawn;
  };
  // Without printer faces the symbol is drawn at the module and the height
  // the field would have.
  if (s.no_device_fonts) return picture(PictureModule(b, dpmm));
  const FaceSize& size = FaceFor(b, dpmm);
  const int32_t module = size.width[ClassIndex(dpmm)];
  // The bars of a field are half its face's em, which comes in five sizes:
  // a height that none has within 5% is drawn at exactly that height.
  const int32_t em = b.kind == BarcodeItem::kPostnet ? kPostnetEm[ClassIndex(dpmm)] : BarEm(b, s);
  const int32_t bars = b.kind == BarcodeItem::kPostnet ? em : em / 2;
  if (b.height_given) {
    const int64_t want = b.height.Dots(dpmm);
    if (std::abs(bars - want) * 20 > want) {
      if (DrawsSymbols()) return picture(module);
      drawn.off_height = static_cast<int32_t>(want);
    }
  }
  // The driver puts the bars' foot a fifth of the box above its bottom and
  // makes them half the box high; EAN and UPC symbols start two digits in.
  host::Text t{b.data, FaceName(b, size), em, x, y};
  if (b.kind == BarcodeItem::kPostnet) {
    t.y = y + 2 * em / 10;
  } else {
    t.y = y - (em - 2 * em / 10 - em / 2);
    if (b.kind == BarcodeItem::kEan13 || b.kind == BarcodeItem::kUpcA) t.x = x - 2 * 7 * module;
  }
  if (const std::optional<int64_t> across = FieldBarsWidth(b, module))
    drawn.field_bars = RECTL{x, y, static_cast<LONG>(x + *across), y + bars};
  ops.emplace_back(std::move(t));
  return drawn;
}

host::Rect RectOp(const RectItem& r, int dots_per_mm) {
  const int32_t x = r.x.Dots(dots_per_mm), y = r.y.Dots(dots_per_mm);
  int32_t w = r.width.Dots(dots_per_mm), h = r.height.Dots(dots_per_mm);
  // Only the sides are swapped; the corner at x, y stays where it is.
  if (r.turned) std::swap(w, h);
  host::Rect rect;
  rect.rect = RECTL{x, y, x + w, y + h};
  rect.filled = r.filled;
  // A line that rounds to nothing still gets one dot.
  rect.line_width = std::max(1, r.line.Dots(dots_per_mm));
  return rect;
}

// A zero turn hands back the same picture. Otherwise the wrapper shares ownership of the source
// and does the turning anew at each ReadRows.
std::shared_ptr<const host::PictureSource> Turned(std::shared_ptr<const host::PictureSource> picture, int rotate) {
  if (rotate == 0) return picture;
  return std::make_shared<const TurnedPicture>(std::move(picture), rotate);
}

}  // namespace kavro::cli
