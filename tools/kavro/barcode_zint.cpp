// Symbols drawn by libzint: each module a whole number of dots, read back
// from zint's raster as a one-bit picture.
#include <zint.h>

#include <cctype>
#include <memory>
#include <new>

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

}  // namespace

std::optional<std::string> SymbolDataProblem(const BarcodeItem& b, const std::string& title) {
  Symbol sym = MakeSymbol(b);
  const auto* data = reinterpret_cast<const unsigned char*>(b.data.data());
  if (ZBarcode_Encode(sym.get(), data, static_cast<int>(b.data.size())) >= ZINT_ERROR)
    return title + ": " + ZintMessage(*sym);
  return std::nullopt;
}

host::Pbm DrawSymbol(const BarcodeItem& b, const char* title, int32_t module, std::optional<int32_t> bar_height) {
  Symbol sym = MakeSymbol(b);
  sym->scale = static_cast<float>(module) / 2.0f;  // zint's raster puts two pixels to a module at scale 1
  sym->show_hrt = b.text ? 1 : 0;
  sym->output_options |= BARCODE_QUIET_ZONES;
  if (bar_height) sym->height = static_cast<float>(*bar_height) / static_cast<float>(module);
  const auto* data = reinterpret_cast<const unsigned char*>(b.data.data());
  if (ZBarcode_Encode(sym.get(), data, static_cast<int>(b.data.size())) >= ZINT_ERROR)
    throw Error(b.where.str(), std::string(title) + ": " + ZintMessage(*sym));
  // Refused before zint makes the picture (three bytes a dot): a symbol
  // larger than any label. PDF417 rows are three modules high.
  constexpr int64_t kLargest = 32'000'000;  // dots, a 200 x 300 mm label at 24 dots/mm and more
  const int64_t across = (int64_t{sym->width} + 20) * module;
  const int64_t down = sym->rows > 1 ? (int64_t{sym->rows} * 3 + 8) * module : static_cast<int64_t>(sym->height * static_cast<float>(module)) + 40 * module;
  if (across * down > kLargest)
    throw Error(b.where.str(), std::string(title) + " of " + std::to_string(sym->width) + " x " +
                                   std::to_string(sym->rows) + " modules of " + std::to_string(module) +
                                   " dots is larger than any label");
  if (ZBarcode_Buffer(sym.get(), b.rotate) >= ZINT_ERROR)
    throw Error(b.where.str(), std::string(title) + ": " + ZintMessage(*sym));
  host::Pbm pbm;
  pbm.width = sym->bitmap_width;
  pbm.height = sym->bitmap_height;
  pbm.bits.assign(pbm.row_bytes() * static_cast<size_t>(pbm.height), 0);
  for (int32_t y = 0; y < pbm.height; ++y)
    for (int32_t x = 0; x < pbm.width; ++x)
      if (sym->bitmap[(static_cast<size_t>(y) * pbm.width + x) * 3] < 128)
        pbm.bits[y * pbm.row_bytes() + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return pbm;
}

}  // namespace kavro::cli
