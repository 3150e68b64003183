// Barcode fields: libzint encodes the data into modules, and the bars are
// drawn here at whole dots per module, so that every bar is exactly one
// module (or, in Code 39, one wide element) wide. The interpretation line is
// set in the monospaced face under or over the bars.
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "fields_draw.h"

namespace kavro::printer {
namespace {

using detail::Piece;
using detail::Rect;

struct Symbology {
  char letter;
  int zint;
  const char* name;
};

constexpr Symbology kSymbologies[] = {
    {'3', BARCODE_CODE39, "Code 39"}, {'C', BARCODE_CODE128B, "Code 128"}, {'E', BARCODE_EANX, "EAN-13"},
    {'U', BARCODE_UPCA, "UPC-A"},     {'Z', BARCODE_POSTNET, "POSTNET"},   {'S', BARCODE_EANX, "EAN/UPC add-on"},
};

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

bool Dark(const zint_symbol& s, int row, int column) { return s.encoded_data[row][column / 8] >> (column % 8) & 1; }

// zint's message without its "Error NNN: " prefix, in lower case first.
std::string ZintMessage(const char* text) {
  std::string m(text);
  if (const size_t colon = m.find(": "); colon != std::string::npos && colon < 16) m.erase(0, colon + 2);
  if (!m.empty() && m[0] >= 'A' && m[0] <= 'Z' && !(m.size() > 1 && m[1] >= 'A' && m[1] <= 'Z')) m[0] = static_cast<char>(m[0] - 'A' + 'a');
  return m.empty() ? "cannot be encoded" : m;
}

bool AllDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `data` suits the symbology, checked before zint sees it where zint
// would otherwise change it: Code 39 holds no lower case letters (zint would
// print them as capitals); EAN and UPC data is digits alone (zint reads "+"
// as the start of an add-on), and EAN-13 and UPC-A are zero-filled on the
// left to their data length (zint would make an EAN-8 of a short EAN-13).
bool Prepare(char letter, std::string* data, std::string* why) {
  switch (letter) {
    case '3':
      for (char c : *data) {
        if (!(c >= '0' && c <= '9') && !(c >= 'A' && c <= 'Z') && !std::strchr(" -.$/+%", c)) {
          *why = "cannot encode " + detail::Quote(std::string_view(&c, 1));
          return false;
        }
      }
      return true;
    case 'E':
    case 'U': {
      if (!AllDigits(*data)) {
        *why = "only digits can be encoded";
        return false;
      }
      const size_t digits = letter == 'E' ? 12 : 11;
      if (!data->empty() && data->size() < digits) data->insert(0, digits - data->size(), '0');
      return true;
    }
    case 'S':
      if (!AllDigits(*data)) {
        *why = "only digits can be encoded";
        return false;
      }
      if (data->size() > 5) {
        *why = "an add-on holds 2 or 5 digits, not " + std::to_string(data->size());
        return false;
      }
      return true;
    default:
      return true;
  }
}

// The dot where each module column starts, for columns 0 to width: one
// module is `module` dots; in Code 39 the runs of zint's two-module wide
// elements become `wide` dots.
std::vector<int64_t> ColumnStarts(const zint_symbol& s, char letter, int64_t module, int64_t wide) {
  std::vector<int64_t> at(static_cast<size_t>(s.width) + 1, 0);
  int64_t dot = 0;
  for (int c = 0; c < s.width;) {
    int run = 1;
    while (c + run < s.width && Dark(s, 0, c + run) == Dark(s, 0, c)) ++run;
    const int64_t element = letter == '3' && run >= 2 ? wide : run * module;
    for (int k = 0; k < run; ++k) at[static_cast<size_t>(c + k)] = dot + element * k / run;
    dot += element;
    c += run;
  }
  at[static_cast<size_t>(s.width)] = dot;
  return at;
}

// Modules of EAN-13 and UPC-A whose bars reach down into the interpretation
// line: the guard patterns, and in UPC-A the first and last digits.
bool GuardColumn(char letter, int c) {
  if (letter == 'E') return c < 3 || (c >= 45 && c < 50) || c >= 92;
  return c < 10 || (c >= 45 && c < 50) || c >= 85;
}

std::u32string Utf8ToCodePoints(const unsigned char* s) {
  std::u32string out;
  for (size_t i = 0; s[i];) {
    const unsigned char b = s[i];
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    size_t k = 1;
    for (; k < static_cast<size_t>(n) && (s[i + k] & 0xC0) == 0x80; ++k) c = c << 6 | (s[i + k] & 0x3F);
    out += k == static_cast<size_t>(n) ? c : U'?';
    i += k;
  }
  return out;
}

}  // namespace

std::optional<Ink> DrawBarcode(const BarcodeSpec& field, std::string* warning) {
  auto fail = [&](std::string why) -> std::optional<Ink> {
    if (warning) *warning = std::move(why);
    return std::nullopt;
  };
  const Symbology* sym = nullptr;
  for (const Symbology& s : kSymbologies)
    if (s.letter == field.symbology) sym = &s;
  if (!sym) return fail(std::string("no barcode type ") + detail::Quote(std::string_view(&field.symbology, 1)));
  const std::string name = sym->name;
  if (field.module < 1 || field.module > detail::kMaxSide) {
    return fail(name + ": module width " + std::to_string(field.module) + " dots cannot be drawn");
  }
  if (field.height < 1 || field.height > detail::kMaxSide) {
    return fail(name + ": bar height " + std::to_string(field.height) + " dots cannot be drawn");
  }
  try {
    std::string data = field.data;
    std::string why;
    if (!Prepare(sym->letter, &data, &why)) return fail(name + " field " + detail::Quote(field.data) + ": " + why);

    if (data.size() > 4096) return fail(name + " field " + detail::Quote(field.data) + ": too long to encode");
    Symbol symbol(ZBarcode_Create());
    if (!symbol) return fail(name + ": out of memory");
    symbol->symbology = sym->zint;
    symbol->input_mode = DATA_MODE;
    if (sym->letter == '3' && field.check_digit) symbol->option_2 = 1;
    const int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                   static_cast<int>(data.size()));
    if (rc >= ZINT_ERROR || symbol->rows < 1 || symbol->width < 1) {
      return fail(name + " field " + detail::Quote(field.data) + ": " +
                  (rc >= ZINT_ERROR ? ZintMessage(symbol->errtxt) : std::string("cannot be encoded")));
    }

    // Bars in the upright frame: their top left corner at (0, 0).
    const int64_t m = field.module;
    const double ratio = std::isfinite(field.ratio) ? std::clamp(field.ratio, 2.0, 3.0) : 3.0;
    const auto wide = static_cast<int64_t>(std::lround(ratio * static_cast<double>(m)));
    const std::vector<int64_t> at = ColumnStarts(*symbol, sym->letter, m, wide);
    const int64_t width = at.back(), height = field.height;
    if (!detail::SizeAllowed(width, height)) {
      return fail(name + " field " + detail::Quote(field.data) + ": " + std::to_string(width) + " x " +
                  std::to_string(height) + " dots is too large to draw");
    }

    const bool text = field.interpretation;
    const bool eanupc = sym->letter == 'E' || sym->letter == 'U';
    const int64_t descent = eanupc && text && !field.line_above ? 5 * m : 0;  // the guard bars' extra length
    // POSTNET's short bars: zint's lower row against both rows.
    int64_t short_bar = height;
    if (sym->letter == 'Z' && symbol->rows >= 2) {
      const double total = symbol->row_height[0] + symbol->row_height[1];
      if (total > 0) short_bar = std::max<int64_t>(1, std::lround(static_cast<double>(height) * symbol->row_height[1] / total));
    }
    std::vector<Rect> bars;
    const int last_row = symbol->rows - 1;
    for (int c = 0; c < symbol->width;) {
      int run = 1;
      auto kind = [&](int col) {  // 0 space, 1 bar, 2 long bar, 3 short bar
        if (sym->letter == 'Z') return !Dark(*symbol, last_row, col) ? 0 : Dark(*symbol, 0, col) ? 1 : 3;
        if (!Dark(*symbol, 0, col)) return 0;
        return descent && GuardColumn(sym->letter, col) ? 2 : 1;
      };
      const int k = kind(c);
      while (c + run < symbol->width && kind(c + run) == k) ++run;
      const auto x0 = static_cast<int32_t>(at[static_cast<size_t>(c)]);
      const auto x1 = static_cast<int32_t>(at[static_cast<size_t>(c + run)]);
      if (k == 1) bars.push_back({x0, 0, x1, static_cast<int32_t>(height)});
      if (k == 2) bars.push_back({x0, 0, x1, static_cast<int32_t>(height + descent)});
      if (k == 3) bars.push_back({x0, static_cast<int32_t>(height - short_bar), x1, static_cast<int32_t>(height)});
      c += run;
    }

    // The interpretation line: cells 9 x 5 modules, a module clear of the
    // bars; EAN and UPC digits stand in their groups, the others centred.
    std::vector<Piece> lines;
    if (text) {
      const int64_t cell_h = 9 * m, cell_w = 5 * m;
      const int64_t top = field.line_above ? -m - cell_h : height + m;
      std::u32string shown = sym->letter == 'Z' ? std::u32string(data.begin(), data.end()) : Utf8ToCodePoints(symbol->text);
      auto put = [&](std::u32string_view s, int64_t left, int64_t pitch) -> bool {
        detail::LineStyle style{detail::Face::kMono, static_cast<int32_t>(cell_h), static_cast<int32_t>(cell_w),
                                static_cast<int32_t>(pitch)};
        std::optional<detail::Line> line = detail::RenderLine(s, style, &why);
        if (!line) return false;
        line->ink.left += static_cast<int32_t>(left);
        line->ink.top += static_cast<int32_t>(top);
        lines.push_back(std::move(line->ink));
        return true;
      };
      const int64_t slot = 7 * m, inset = m;  // a digit's modules, and its cell within them
      bool ok = true;
      if (sym->letter == 'E' && shown.size() == 13) {
        ok = put(shown.substr(0, 1), -cell_w - m, slot) && put(shown.substr(1, 6), 3 * m + inset, slot) &&
             put(shown.substr(7, 6), 50 * m + inset, slot);
      } else if (sym->letter == 'U' && shown.size() == 12) {
        ok = put(shown.substr(0, 1), -cell_w - m, slot) && put(shown.substr(1, 5), 10 * m + inset, slot) &&
             put(shown.substr(6, 5), 50 * m + inset, slot) && put(shown.substr(11, 1), width + m, slot);
      } else if (sym->letter == 'S') {
        ok = put(shown, 4 * m + inset, 9 * m);
      } else {
        const int64_t pitch = 6 * m;
        ok = put(shown, (width - static_cast<int64_t>(shown.size()) * pitch + m) / 2, pitch);
      }
      if (!ok) return fail(name + " field " + detail::Quote(field.data) + ": " + why);
    }

    Rect box{};
    if (!detail::Bounds(lines, bars, &box)) {
      return fail(name + " field " + detail::Quote(field.data) + ": too large to draw");
    }
    const Piece upright = detail::Compose(lines, bars);
    int32_t ax = 0, ay = static_cast<int32_t>(height);  // the bars' bottom left corner
    if (field.origin == Origin::kTopLeft) detail::TopLeftCorner(box, field.rotation, &ax, &ay);
    return detail::Place(upright, field.rotation, ax, ay, field.x, field.y);
  } catch (const std::exception& e) {
    return fail(name + " field cannot be drawn: " + e.what());
  }
}

}  // namespace kavro::printer
