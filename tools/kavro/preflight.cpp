// The preflight's checks. Text is judged by its plan, which is what the
// runner will draw; barcode data by the bytes the driver will send for it.
#include "preflight.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>

#include "cli.h"
#include "cp850.h"
#include "settings.h"
#include "text/text.h"
#include "utf8.h"

namespace kavro::cli {
namespace {

// The unit is singular because callers go on with a noun or a plural: {812, 1218} gives "812 x
// 1218 dot", to which they add " page", " image" or "s".
std::string DotSize(std::pair<int32_t, int32_t> dots) {
  return std::to_string(dots.first) + " x " + std::to_string(dots.second) + " dot";
}

std::string Point(LONG x, LONG y) { return std::to_string(x) + "," + std::to_string(y); }

// A character of the string for a message: itself when printable ASCII.
std::string Shown(char16_t c) {
  // 0x7F is left out because it is a control character, so it goes on to the U+ form below.
  if (c >= 0x20 && c < 0x7F) return std::string("'") + static_cast<char>(c) + "'";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string u = "U+";
  // Takes four bits at a time from the top, so there are always four digits: 0x00E9 gives 0, 0, E,
  // 9 and so "U+00E9". A surrogate is shown as its own unit, not as the character its pair stands
  // for.
  for (int shift = 12; shift >= 0; shift -= 4) u += kHex[(c >> shift) & 0xF];
  return u;
}

// A character for a message: itself in quotes when it shows as a glyph,
// else U+XXXX.
std::string Quoted(const std::u32string& chars) {
  std::string out;
  for (const char32_t c : chars) {
    // One control character, no-break space (0xA0) or soft hyphen (0xAD) settles the whole answer:
    // its code is returned and what was collected so far is dropped. The cast loses nothing, as
    // these values are all below 0x100.
    if (c < 0x20 || (c >= 0x7F && c < 0xA1) || c == 0xAD) return Shown(static_cast<char16_t>(c));
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return "'" + out + "'";
}

// What a resident face shows for a byte of field data.
char32_t FaceShows(BYTE b) {
  if (b == 0x7F) return U'\u2302';
  // Below 0x80 the byte is its own character. The table starts at 0x80, so byte 0xE9 reads entry
  // 0x69; without the subtraction the index would run past the upper half.
  return b < 0x80 ? char32_t{b} : char32_t{cp850::kHigh[b - 0x80]};
}

bool Digit(BYTE b) { return b >= '0' && b <= '9'; }

// These are Code 39's 43 data characters: 10 digits, 26 capitals and 7 others. The asterisk is
// refused because the symbology keeps it for start and stop, and small letters have no code of
// their own.
bool Code39Character(BYTE b) {
  return Digit(b) || (b >= 'A' && b <= 'Z') || b == ' ' || b == '-' || b == '.' || b == '$' || b == '/' ||
         b == '+' || b == '%';
}

// The first character whose printer byte is not allowed; nothing when all are.
template <typename Allowed>
std::optional<size_t> FirstOutside(const std::vector<BYTE>& bytes, Allowed allowed) {
  // Gives the index and not the byte, so that a caller can name the character the user typed at
  // that place rather than the byte it became.
  for (size_t i = 0; i < bytes.size(); ++i)
    if (!allowed(bytes[i])) return i;
  return std::nullopt;
}

// EAN-13 and UPC-A: the main symbol's digits, then optionally a 2- or
// 5-digit add-on, which the driver sends as the extension symbol.
std::optional<std::string> CheckRetailCode(const char* name, size_t main_digits, const std::u16string& chars,
                                           const std::vector<BYTE>& bytes) {
  // Checked before the length, so the count below is only ever reported for data that is all
  // digits.
  if (const auto bad = FirstOutside(bytes, Digit))
    return std::string(name) + " takes digits only, not " + Shown(chars[*bad]);
  const size_t n = bytes.size();
  // main_digits leaves out the check digit. EAN-13 comes here with 12, so 12, 14 and 17 digits
  // pass; UPC-A comes with 11, so 11, 13 and 16 pass.
  if (n == main_digits || n == main_digits + 2 || n == main_digits + 5) return std::nullopt;
  return std::string(name) + " takes " + std::to_string(main_digits) + " digits, or " +
         std::to_string(main_digits + 2) + " or " + std::to_string(main_digits + 5) +
         " with a 2- or 5-digit add-on, not " + std::to_string(n);
}

bool IsBarcode(kavro::host::FaceKind kind) {
  using enum kavro::host::FaceKind;
  return kind == Code39 || kind == Code128 || kind == Ean13 || kind == UpcA || kind == Postnet;
}

// Whether two rectangles, right and bottom exclusive, share a dot.
bool Overlap(const RECTL& a, const RECTL& b) {
  // The strict comparisons follow from the exclusive edges: on an 800-dot page, a box whose left
  // is 800 only touches the page and counts as outside it.
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// The sizes are tenths of a millimetre, across first and then along. A label given as 4x6 arrives
// as 40 and 60, is small both ways, and the message offers the same numbers again with "in".
// Exactly 10 mm passes.
std::optional<Warning> CheckLabelSize(const std::string& where, std::pair<int, int> tenths) {
  constexpr int kSmallest = 100;  // 10 mm
  const bool across = tenths.first < kSmallest, along = tenths.second < kSmallest;
  if (!across && !along) return std::nullopt;
  const std::string w = Millimetres(tenths.first), l = Millimetres(tenths.second);
  return Warning{where, "a label of " + w + " x " + l + " mm is under 10 mm " +
                            (across && along ? "both ways" : across ? "across" : "along") +
                            "; sizes without a unit are millimetres (for inches write " + w + "x" + l + "in)"};
}

std::optional<Warning> CheckSizedLabelWidth(const std::string& where, int width_tenths) {
  // In tenths of a millimetre, so 108 mm; a label of exactly that width passes.
  constexpr int kWidest = 1080;  // 4.25 in, the widest label printers print
  if (width_tenths <= kWidest) return std::nullopt;
  return Warning{where, "the label, sized to the first page, is " + Millimetres(width_tenths) +
                            " mm wide, wider than label printers print (" + Millimetres(kWidest) +
                            " mm): for a label on a larger sheet try --crop-to-label, or give --size"};
}

std::optional<Warning> CheckPageImage(const std::string& where, std::pair<int32_t, int32_t> image,
                                      std::pair<int32_t, int32_t> page, bool sized_to_first) {
  // Both sides must fit. An image narrower than the label but longer than it still gets the
  // warning, since its lower part is lost.
  if (image.first <= page.first && image.second <= page.second) return std::nullopt;
  std::string what = "the " + DotSize(image) + " image is larger than the " + DotSize(page) + " label";
  if (sized_to_first) what += ", which is sized to the first image";
  what += ": it is cut to the label's top left " + DotSize(page) + "s";
  const std::string fit = OptionName(&CommandOptions::fit);
  // When the label took its size from the first image, a later larger image can be cured by
  // setting the size or by scaling, so both options are named. With a given size only scaling is
  // offered.
  what += sized_to_first ? " (" + OptionName(&SettingsSpec::size) + " sets the label, " + fit + " scales images to it)"
                         : " (" + fit + " scales images to the label)";
  return Warning{where, what};
}

std::optional<std::string> CheckBarcodeData(kavro::host::FaceKind kind, const std::string& text) {
  if (!IsBarcode(kind)) return std::nullopt;
  const std::u16string chars = host::Utf16(text);
  // The bytes the driver sends as the field data.
  std::vector<BYTE> bytes(chars.size());
  // The buffer has one byte for each UTF-16 unit, so an index into bytes is also an index into
  // chars. The messages below rely on this to show the original character.
  ConvertToKPL(bytes.data(), reinterpret_cast<const WCHAR*>(chars.data()), static_cast<LONG>(chars.size()));
  // Must come before the switch: FirstOutside finds nothing wrong in empty data, so an empty Code
  // 39 or Code 128 field would otherwise pass.
  if (bytes.empty()) return "the barcode has no data";
  switch (kind) {
    case kavro::host::FaceKind::Code39:
      if (const auto bad = FirstOutside(bytes, Code39Character))
        return "Code 39 has no " + Shown(chars[*bad]) +
               " (it takes digits, capital letters, space and - . $ / + %)";
      return std::nullopt;
    case kavro::host::FaceKind::Code128:
      if (const auto bad = FirstOutside(bytes, [](BYTE b) { return b >= 0x20 && b < 0x7F; }))
        return "Code 128 subset B has no " + Shown(chars[*bad]) + " (it takes printable ASCII)";
      return std::nullopt;
    case kavro::host::FaceKind::Ean13:
      return CheckRetailCode("EAN-13", 12, chars, bytes);
    case kavro::host::FaceKind::UpcA:
      return CheckRetailCode("UPC-A", 11, chars, bytes);
    case kavro::host::FaceKind::Postnet:
      if (const auto bad = FirstOutside(bytes, Digit)) return "POSTNET takes digits only, not " + Shown(chars[*bad]);
      return std::nullopt;
    // Not reached, as IsBarcode lets through just the five kinds handled above; it stands for the
    // other values of FaceKind.
    default:
      return std::nullopt;
  }
}

std::optional<std::string> CheckFaceCharacters(const std::string& text) {
  std::string said;
  std::set<char32_t> seen;
  // Each turn takes one character off the front of rest, so the loop ends only if the decoder
  // reports a size of at least 1.
  for (std::string_view rest = text; !rest.empty();) {
    const host::Utf8Char ch = host::DecodeUtf8Char(rest);
    rest.remove_prefix(ch.size);
    // Printable ASCII is taken to print as itself. Control characters are not skipped and go
    // through the comparison below.
    if (ch.cp >= 0x20 && ch.cp < 0x7F) continue;
    // The bytes the driver sends for it, and what the face shows for them.
    std::u16string code;
    if (ch.cp < 0x10000) {
      code.push_back(static_cast<char16_t>(ch.cp));
    } else {
      // Splits a character above U+FFFF into a surrogate pair, as the driver takes UTF-16. For
      // U+1F600 the offset is 0xF600: its top bits 0x3D give 0xD83D and its low ten bits 0x200
      // give 0xDE00.
      code.push_back(static_cast<char16_t>(0xD800 + ((ch.cp - 0x10000) >> 10)));
      code.push_back(static_cast<char16_t>(0xDC00 + ((ch.cp - 0x10000) & 0x3FF)));
    }
    std::vector<BYTE> bytes(code.size());
    ConvertToKPL(bytes.data(), reinterpret_cast<const WCHAR*>(code.data()), static_cast<LONG>(code.size()));
    std::u32string shown;
    // Zero bytes are left out of what shows, so a character that becomes nothing but zeros leaves
    // shown empty and is reported as "nothing".
    for (const BYTE b : bytes)
      if (b) shown += FaceShows(b);
    // The character is fine when the face shows exactly it. If é is sent as byte 0xE9, the face
    // shows Ú there, the two differ and the check goes on.
    if (shown == std::u32string{ch.cp}) continue;
    // The driver sends typographic quotes, dashes and slashes as their ASCII
    // look-alikes on purpose; a byte that is only the character's low byte
    // is not one.
    if (ch.cp > 0xFF && bytes.size() == 1 && bytes[0] >= 0x20 && bytes[0] < 0x7F && bytes[0] != (ch.cp & 0xFF))
      continue;
    // Only characters about to be reported enter the set, so the list keeps the order in which
    // they first appear in the text.
    if (!seen.insert(ch.cp).second) continue;
    said += (said.empty() ? "" : ", ") + Quoted({ch.cp}) + " as " +
            (shown.empty() ? std::string("nothing") : Quoted(shown));
  }
  if (said.empty()) return std::nullopt;
  return said;
}

std::vector<Warning> CheckItems(const host::Job& job, const std::vector<ItemPlace>& places,
                                const host::DriverModule& driver) {
  std::vector<Warning> warnings;
  const auto page = PageDots(job.settings);
  // Right and bottom are exclusive, as Overlap expects.
  const RECTL page_box{0, 0, page.first, page.second};
  const std::string page_text = DotSize(page) + " page";

  // A device to plan text on, made on the first text item.
  host::CountingSink sink;
  // Declared after sink, so it is destroyed before the sink it was given. It stays null for a job
  // without text, which then needs no device at all.
  std::unique_ptr<host::DeviceContext> device;

  // An item's box against the page: nothing when inside it.
  auto leaves = [&](const ItemPlace& place, const RECTL& box, const char* noun) {
    // A box that ends exactly at the page's width or height is inside, because its right and
    // bottom are exclusive.
    if (box.left >= 0 && box.top >= 0 && box.right <= page.first && box.bottom <= page.second) return;
    const std::pair<int32_t, int32_t> size{box.right - box.left, box.bottom - box.top};
    warnings.push_back({place.where.str(), std::string("the ") + DotSize(size) + " " + noun + " at " +
                                               Point(box.left, box.top) +
                                               (Overlap(box, page_box) ? " extends beyond the " : " lies outside the ") +
                                               page_text + " and is cut at its edge" +
                                               (place.barcode ? ", which does not scan" : "")});
  };

  for (const ItemPlace& place : places) {
    // The indexes must come from this same job: at() throws std::out_of_range for a place that no
    // longer matches it.
    const host::DrawOp& op = job.documents.at(place.document).pages.at(place.page).ops.at(place.op);
    if (const auto* image = std::get_if<host::Image>(&op)) {
      const auto [width, height] = image->size();
      // The far edges are added in 64 bits, since a large position plus the image's size could
      // overflow a 32-bit sum, which is undefined for signed numbers.
      leaves(place,
             RECTL{image->x, image->y, static_cast<LONG>(int64_t{image->x} + width),
                   static_cast<LONG>(int64_t{image->y} + height)},
             place.noun ? place.noun : "image");
      continue;
    }
    if (const auto* rect = std::get_if<host::Rect>(&op)) {
      const RECTL& r = rect->rect;
      // An empty or reversed rectangle has no area to cut, so it gets no warning wherever it lies.
      if (r.right > r.left && r.bottom > r.top) leaves(place, r, "rectangle");
      continue;
    }
    // Done before the text test, so the bars are judged whatever the op is. place.noun must be set
    // whenever bars is: unlike the image case there is no fallback, and a null pointer cannot be
    // added to a string.
    if (place.bars) leaves(place, *place.bars, place.noun);
    const auto* text = std::get_if<host::Text>(&op);
    if (!text) continue;
    if (!device) {
      try {
        device = std::make_unique<host::DeviceContext>(driver, job.settings, sink);
      } catch (const host::DriverError& e) {
        throw Error(driver.path(), e.what());
      }
    }
    host::TextPlan plan;
    std::string drawn = text->text;  // the characters drawn: a laid-out text's lines, without the breaks
    try {
      // The plan of the whole text supplies the face, kind and em used by the later checks; for a
      // laid-out text only its box is replaced below.
      plan = device->PlanText(*text);
      if (text->laid_out()) {
        // Judged as drawn: line by line, the box around them all.
        const host::TextLines laid = device->LayOutText(*text);
        // Refilled from the laid-out lines alone, so characters in lines that max_lines leaves out
        // are not reported as misprinted.
        drawn.clear();
        for (const host::Text& line : laid.lines) drawn += line.text;
        for (size_t i = 0; i < laid.lines.size(); ++i) {
          const host::TextPlan line = device->PlanText(laid.lines[i]);
          if (i == 0) {
            // The first line's box replaces the whole text's and the others widen it to the left,
            // right and bottom; the top stays the first line's. With no lines at all, the whole
            // text's box remains.
            plan.box = line.box;
          } else {
            plan.box.left = std::min(plan.box.left, line.box.left);
            plan.box.right = std::max(plan.box.right, line.box.right);
            plan.box.bottom = std::max(plan.box.bottom, line.box.bottom);
          }
        }
        // The total is the lines kept plus those dropped: 3 kept and 2 dropped reads as "wraps
        // into 5 lines", leaving out the last 2.
        if (laid.dropped)
          warnings.push_back({place.where.str(), "the text wraps into " + std::to_string(laid.lines.size() + laid.dropped) +
                                                   " lines: max_lines " + std::to_string(text->max_lines) +
                                                   " leaves out the last " + std::to_string(laid.dropped)});
      }
    } catch (const host::DriverError& e) {
      throw Error(driver.path(), e.what());
    }
    const std::string face = "\"" + text->face + "\"";
    if (!plan.device && !plan.family_matched)
      warnings.push_back({place.where.str(), "font " + face + " is neither a printer face nor an installed font: the text "
                                       "is drawn in " + plan.face +
                                       (job.settings.no_device_fonts ? " (printer faces are turned off)" : "")});
    // Scalable faces are exempt, as the message is about faces with set sizes. For a height of
    // 100, an em of 50 to 200 passes while 49 and 201 warn. The doubling is done in 64 bits so
    // that it cannot overflow.
    if (plan.device && plan.kind != kavro::host::FaceKind::Scalable &&
        (int64_t{plan.em} * 2 < text->height || plan.em > int64_t{text->height} * 2))
      warnings.push_back({place.where.str(), "no size of " + face + " is within a factor of 2 of height " +
                                           std::to_string(text->height) + ": it prints at its " +
                                           std::to_string(plan.em) + "-dot size"});
    const RECTL& box = plan.box;
    // A barcode is left out because its text box does not tell where the bars are; they were
    // judged above when known.
    if (!place.barcode && (box.left < 0 || box.top < 0 || box.right > page.first || box.bottom > page.second))
      warnings.push_back({place.where.str(), "the text box from " + Point(box.left, box.top) + " to " +
                                           Point(box.right, box.bottom) +
                                           (Overlap(box, page_box) ? " extends beyond the " : " lies outside the ") +
                                           page_text});
    // A device barcode's bars are half its face's em, which comes in five
    // sizes; a height far from all of them that this build cannot draw
    // itself prints at the nearest.
    if (place.barcode && place.bar_height > 0 && plan.device && IsBarcode(plan.kind))
      warnings.push_back({place.where.str(), "the printer's barcode faces have no bars near " +
                                                 std::to_string(place.bar_height) + " dots high: they print " +
                                                 std::to_string(plan.em / 2) + " dots high"});
    // Uses the field's own text and not drawn, since this is the data to encode. CheckBarcodeData
    // returns nothing for faces that are not barcodes, so no test of the kind is needed here.
    if (plan.device)
      if (auto why = CheckBarcodeData(plan.kind, text->text))
        warnings.push_back({place.where.str(), "barcode data \"" + text->text + "\" in " + face + ": " + *why});
    // Barcode faces are skipped because their bytes become bars, not the glyphs that
    // CheckFaceCharacters compares.
    if (plan.device && !IsBarcode(plan.kind))
      if (auto shown = CheckFaceCharacters(drawn))
        warnings.push_back({place.where.str(), "the printer face " + face + " prints " + *shown +
                                                   " (its characters are code page 850's): a system font such as "
                                                   "\"DejaVu Sans\" prints the text as written"});
  }
  // An item of a series is drawn once for each row: the same warning for
  // the same place is said once.
  std::set<std::pair<std::string, std::string>> said;
  // The emplace fails for a pair already in the set, which marks the repeat for removal; the first
  // one stays, in its place. Both parts must match, so rows of a series that differ in size or
  // data keep their own warnings.
  std::erase_if(warnings, [&](const Warning& w) { return !said.emplace(w.where, w.what).second; });
  return warnings;
}

}  // namespace kavro::cli
