// libFuzzer target: random UTF-16 strings through the driver's text path.
//
// The first byte chooses the text face and the page's orientation, the rest
// is the string (little-endian code units; an odd last byte is dropped).
// DrvTextOut writes the field on an open label; the printer stand-in reads
// the label back. Checked: the call makes one write that ends with "^FS\r\n";
// the printer finds exactly that one field, with no warning but its own bound
// on what it draws, and its data, with the role changes undone, are the
// mapped bytes of the string, whatever escaping was chosen; and the stream
// goes on as plain commands after it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fonts/devfont.h"
#include "fontobj.h"
#include "fuzz_driver.h"
#include "printer/kpl.h"
#include "support/label_device.h"
#include "support/text_fixture.h"
#include "text/text.h"

namespace {

using namespace kavro;

const FONTPARAM kFaces[] = {test::kFontA, test::kFontD, test::kFontG, test::kScalable};

// Options of a page 400 dots wide, portrait or landscape.
test::Options Page(bool landscape) {
  test::Options o;
  o.dpmm = 8;
  o.width = 500;
  o.length = 100;
  o.orientation = landscape ? 2 : 1;
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const FONTPARAM& face = kFaces[data[0] & 3];
  std::u16string chars;
  for (size_t i = 1; i + 1 < size; i += 2) chars.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));

  std::string field;
  {
    test::LabelDevice dev(Page(data[0] & 4));
    dev.pDev->LabelOpen = 1;
    DEVFONT record{};
    record.ifi.cjThis = sizeof(DEVFONT);
    record.Param = face;
    host::RealizedFont font;
    font.pifi = &record.ifi;
    font.fo.flFontType = DEVICE_FONTTYPE;
    STROBJ str{};
    str.cGlyphs = static_cast<ULONG>(chars.size());
    str.pwszOrg = chars.data();
    CLIPOBJ clip{};
    clip.rclBounds = RECTL{20, 10, 300, 10 + face.CellHeight};
    BRUSHOBJ brush{};
    POINTL origin{0, 0};
    FUZZ_CHECK(DrvTextOut(&dev.so, &str, font.object(), &clip, nullptr, nullptr, &brush, nullptr, &origin, 0));
    FUZZ_CHECK(dev.pieces().size() == 1);
    field = dev.pieces()[0];
  }
  fuzz::CheckNothingHeld();  // a long string's buffer is given back too
  FUZZ_CHECK(field.size() >= 5 && field.compare(field.size() - 5, 5, "^FS\r\n") == 0);
  FUZZ_CHECK(field.find('\0') == std::string::npos);

  std::vector<BYTE> mapped(chars.size());
  ConvertToKPL(mapped.data(), chars.data(), static_cast<LONG>(chars.size()));

  // The label as the printer gets it, with a field after this one that
  // reads only if the roles were given back.
  const std::string stream = "^XA\r\n" + field + "^FO0,0^AAN,9,5^FDend^FS\r\n^XZ\r\n";
  printer::ViewOptions options;
  options.size = std::pair{int32_t{500}, int32_t{100}};
  options.max_field_data = chars.size() + 16;
  const printer::Interpretation read =
      printer::InterpretAll(std::span(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()), options);
  FUZZ_CHECK(read.labels.size() == 1);
  const printer::Label& label = read.labels[0];
  // The only warning allowed is the printer's own bound on what it draws
  // (a line of text wider than its largest canvas side): the field was read
  // whole before that.
  for (const printer::Warning& w : label.warnings) {
    const bool drawBound = w.what.ends_with("too large to draw");
    if (!drawBound) std::fprintf(stderr, "warning: %s at %zu: %s\n", w.command.c_str(), w.offset, w.what.c_str());
    FUZZ_CHECK(drawBound);
  }
  FUZZ_CHECK(read.warnings.empty());
  FUZZ_CHECK(label.records.size() == 2);
  FUZZ_CHECK(label.records[0].data == std::string(mapped.begin(), mapped.end()));
  FUZZ_CHECK(label.records[1].data == "end");
  return 0;
}
