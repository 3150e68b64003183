// Symbols drawn by libzint: each module a whole number of dots, read back
// from zint's raster as a one-bit picture. zint draws Code 39 with wide
// elements of two modules; other ratios are made by widening those runs.
#include <zint.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <vector>

#include "barcode_symbol.h"
#include "cli.h"

namespace kavro::cli {
namespace {

// zint's symbologies, in the order of BarcodeItem::Kind.
constexpr int kZintIds[] = {BARCODE_CODE128, BARCODE_CODE39, BARCODE_EANX, BARCODE_UPCA, BARCODE_POSTNET,
                            BARCODE_QRCODE,  BARCODE_DATAMATRIX, BARCODE_PDF417, BARCODE_GS1_128};

struct SymbolDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using Symbol = std::unique_ptr<zint_symbol, SymbolDeleter>;

Symbol MakeSymbol(const BarcodeItem& b) {
  Symbol s(ZBarcode_Create());
  if (!s) throw std::bad_alloc();
  s->symbology = kZintIds[b.kind];
  if (b.kind == BarcodeItem::kGs1_128) s->input_mode = GS1_MODE;
  if (b.kind == BarcodeItem::kCode39) s->option_2 = 0;  // no check character
  return s;
}

// zint's message without its "Error NNN: " prefix.
std::string ZintMessage(const zint_symbol& s) {
  std::string m = s.errtxt;
  if (const size_t colon = m.find(": "); m.starts_with("Error ") && colon != std::string::npos) m.erase(0, colon + 2);
  if (!m.empty()) m[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(m[0])));
  return m;
}

bool Dark(const zint_symbol& s, int column) { return s.encoded_data[0][column / 8] >> (column % 8) & 1; }

// The dots of each element (bar or space) of a 1-D symbol's row, left to
// right: a run of zint's modules, `module` dots each, except that in Code
// 39 a two-module run is a wide element of `ratio` modules.
std::vector<int64_t> Elements(const zint_symbol& s, bool code39, int64_t module, int ratio) {
  std::vector<int64_t> out;
  for (int c = 0; c < s.width;) {
    int run = 1;
    while (c + run < s.width && Dark(s, c + run) == Dark(s, c)) ++run;
    out.push_back(code39 && run >= 2 ? ratio * module : run * module);
    c += run;
  }
  return out;
}

void Encode(zint_symbol& sym, const BarcodeItem& b, const char* title) {
  const auto* data = reinterpret_cast<const unsigned char*>(b.data.data());
  if (ZBarcode_Encode(&sym, data, static_cast<int>(b.data.size())) >= ZINT_ERROR)
    throw Error(b.where.str(), std::string(title) + ": " + ZintMessage(sym));
}

// zint's raster, turned by `rotate`, as a one-bit picture.
host::Pbm Raster(zint_symbol& sym, const BarcodeItem& b, const char* title, int rotate) {
  if (ZBarcode_Buffer(&sym, rotate) >= ZINT_ERROR)
    throw Error(b.where.str(), std::string(title) + ": " + ZintMessage(sym));
  host::Pbm pbm;
  pbm.width = sym.bitmap_width;
  pbm.height = sym.bitmap_height;
  pbm.bits.assign(pbm.row_bytes() * static_cast<size_t>(pbm.height), 0);
  for (int32_t y = 0; y < pbm.height; ++y)
    for (int32_t x = 0; x < pbm.width; ++x)
      if (sym.bitmap[(static_cast<size_t>(y) * pbm.width + x) * 3] < 128)
        pbm.bits[y * pbm.row_bytes() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return pbm;
}

void Set(host::Pbm& p, int32_t x, int32_t y) {
  p.bits[static_cast<size_t>(y) * p.row_bytes() + static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
}

// The picture turned clockwise by `rotate` degrees.
host::Pbm Turn(const host::Pbm& src, int rotate) {
  if (rotate == 0) return src;
  host::Pbm out;
  out.width = rotate % 180 ? src.height : src.width;
  out.height = rotate % 180 ? src.width : src.height;
  out.bits.assign(out.row_bytes() * static_cast<size_t>(out.height), 0);
  for (int32_t y = 0; y < out.height; ++y)
    for (int32_t x = 0; x < out.width; ++x) {
      // The source dot that lands at x, y.
      int32_t sx = x, sy = y;
      if (rotate == 90) sx = y, sy = src.height - 1 - x;
      if (rotate == 180) sx = src.width - 1 - x, sy = src.height - 1 - y;
      if (rotate == 270) sx = src.width - 1 - y, sy = x;
      if (src.black(sx, sy)) Set(out, x, y);
    }
  return out;
}

// Refused before zint makes the picture (three bytes a dot): a symbol
// larger than any label. PDF417 rows are three modules high.
void CheckSize(const zint_symbol& sym, const BarcodeItem& b, const char* title, int32_t module) {
  constexpr int64_t kLargest = 32'000'000;  // dots
  const int64_t modules = b.kind == BarcodeItem::kCode39 ? int64_t{sym.width} * b.ratio / 2 : sym.width;
  const int64_t across = (modules + 20) * module;
  const int64_t down = sym.rows > 1 ? (int64_t{sym.rows} * 3 + 8) * module
                                    : static_cast<int64_t>(sym.height * static_cast<float>(module)) + 40 * module;
  if (across * down > kLargest)
    throw Error(b.where.str(), std::string(title) + " of " + std::to_string(sym.width) + " x " +
                                   std::to_string(sym.rows) + " modules of " + std::to_string(module) +
                                   " dots is larger than any label");
}

void Prepare(zint_symbol& sym, int32_t module, std::optional<int32_t> bar_height, bool text) {
  sym.scale = static_cast<float>(module) / 2.0f;  // zint's raster puts two pixels to a module at scale 1
  sym.show_hrt = text ? 1 : 0;
  sym.output_options |= BARCODE_QUIET_ZONES;
  if (bar_height) sym.height = static_cast<float>(*bar_height) / static_cast<float>(module);
}

// An upright Code 39 whose wide elements are `ratio` modules: zint's bars
// redrawn element by element between its quiet zones, and its
// interpretation line centred under them.
host::Pbm WideCode39(const BarcodeItem& b, const char* title, int32_t module, std::optional<int32_t> bar_height) {
  Symbol bars = MakeSymbol(b);
  Prepare(*bars, module, bar_height, false);
  Encode(*bars, b, title);
  CheckSize(*bars, b, title, module);
  const host::Pbm plain = Raster(*bars, b, title, 0);
  std::optional<host::Pbm> line;
  if (b.text) {
    Symbol with_text = MakeSymbol(b);
    Prepare(*with_text, module, bar_height, true);
    Encode(*with_text, b, title);
    line = Raster(*with_text, b, title, 0);
  }
  const std::vector<int64_t> elements = Elements(*bars, true, module, b.ratio);
  const int32_t quiet = (plain.width - bars->width * module) / 2;
  int64_t across = 0;
  for (int64_t e : elements) across += e;
  host::Pbm out;
  out.width = static_cast<int32_t>(across + 2 * quiet);
  out.height = line ? std::max(line->height, plain.height) : plain.height;
  out.bits.assign(out.row_bytes() * static_cast<size_t>(out.height), 0);
  int32_t x = quiet;
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i % 2 == 0)  // bars and spaces alternate, a bar first
      for (int32_t y = 0; y < plain.height; ++y)
        for (int32_t k = 0; k < elements[i]; ++k) Set(out, x + k, y);
    x += static_cast<int32_t>(elements[i]);
  }
  if (line) {
    const int32_t shift = (out.width - line->width) / 2;
    for (int32_t y = plain.height; y < line->height; ++y)
      for (int32_t lx = 0; lx < line->width; ++lx)
        if (line->black(lx, y)) Set(out, lx + shift, y);
  }
  return out;
}

}  // namespace

bool DrawsSymbols() { return true; }

std::optional<std::string> SymbolDataProblem(const BarcodeItem& b, const std::string& title) {
  Symbol sym = MakeSymbol(b);
  const auto* data = reinterpret_cast<const unsigned char*>(b.data.data());
  if (ZBarcode_Encode(sym.get(), data, static_cast<int>(b.data.size())) >= ZINT_ERROR)
    return title + ": " + ZintMessage(*sym);
  return std::nullopt;
}

host::Pbm DrawSymbol(const BarcodeItem& b, const char* title, int32_t module, std::optional<int32_t> bar_height) {
  if (b.kind == BarcodeItem::kCode39 && b.ratio != 2) return Turn(WideCode39(b, title, module, bar_height), b.rotate);
  Symbol sym = MakeSymbol(b);
  Prepare(*sym, module, bar_height, b.text);
  Encode(*sym, b, title);
  CheckSize(*sym, b, title, module);
  return Raster(*sym, b, title, b.rotate);
}

std::optional<int64_t> FieldBarsWidth(const BarcodeItem& b, int32_t module) {
  Symbol sym = MakeSymbol(b);
  if (b.kind == BarcodeItem::kCode128) sym->symbology = BARCODE_CODE128B;  // as the printer encodes its field
  const auto* data = reinterpret_cast<const unsigned char*>(b.data.data());
  if (ZBarcode_Encode(sym.get(), data, static_cast<int>(b.data.size())) >= ZINT_ERROR) return std::nullopt;
  int64_t across = 0;
  for (int64_t e : Elements(*sym, b.kind == BarcodeItem::kCode39, module, b.ratio)) across += e;
  return across;
}

}  // namespace kavro::cli
