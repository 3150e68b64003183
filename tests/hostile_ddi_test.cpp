// Hostile input at the DDI: DEVMODEs, escapes, strings and NULLs as an
// engine, or an application behind it, may hand them over at their worst.
// Every row states what the call answers and checks it, and that the engine
// holds nothing of the driver's once the device is gone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fontobj.h"
#include "fonts/devfont.h"
#include "fonts/entry.h"
#include "output/entry.h"
#include "printer/kpl.h"
#include "support/frame_fixture.h"
#include "support/text_fixture.h"
#include "text/text.h"

namespace {

using namespace kavro;
using host::LabelSettings;
using test::DirectDevice;
using test::EngineHoldings;

std::vector<printer::Label> Read(const std::string& stream, printer::ViewOptions options = {}) {
  const printer::Interpretation read =
      printer::InterpretAll(std::span(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()), options);
  EXPECT_TRUE(read.warnings.empty()) << read.warnings.front().what;
  for (const printer::Label& label : read.labels)
    EXPECT_TRUE(label.warnings.empty()) << label.warnings.front().command << ": " << label.warnings.front().what;
  return read.labels;
}

// ------------------------------------------------------------------ DEVMODEs
enum class Outcome {
  kRefused,    // DrvEnablePDEV answers NULL, writes nothing and keeps nothing
  kNoPage,     // a valid record without page: no surface, documents and escapes refused, no error set
  kNoSurface,  // a page size but no resolution: no surface, no error set
  kEnabled,    // a record with a page the engine is told of (too large to print here)
  kPrints,     // a record whose page prints one label that the printer reads cleanly
};

struct DevmodeCase {
  const char* what;
  LabelSettings settings;
  std::function<void(KAVRODEVMODE&)> edit;
  size_t length;  // bytes of DEVMODE the engine hands over; 0: the whole KAVRODEVMODE
  Outcome outcome;
  LONG widthDots = 0, heightDots = 0;  // kEnabled, kPrints, kNoSurface
};

LabelSettings Dpmm(int8_t dpmm, int16_t width = 1016, int16_t length = 1524) {
  LabelSettings s;
  s.dots_per_mm = dpmm;
  s.label_width = width;
  s.label_length = length;
  return s;
}
// The private label size is used: the public paper fields are rebuilt.
void Rebuild(KAVRODEVMODE& dm) { dm.ls.LabelSizeChanged = 1; }
void FormName(KAVRODEVMODE& dm, const std::u16string& name) {
  ASSERT_EQ(name.size(), size_t{CCHFORMNAME}) << "fills the field, no terminator";
  std::copy(name.begin(), name.end(), dm.dm.dmFormName);
}

void PrintTo(const DevmodeCase& c, std::ostream* os) { *os << c.what; }

class HostileDevmode : public testing::TestWithParam<DevmodeCase> {};

TEST_P(HostileDevmode, HasItsDefinedResult) {
  const DevmodeCase& c = GetParam();
  const EngineHoldings before{};
  {
    DirectDevice d(c.settings);
    if (c.edit) c.edit(d.dm);
    // Exactly the bytes the engine hands over, so that a read past them is
    // caught under AddressSanitizer.
    const size_t length = c.length ? c.length : sizeof d.dm;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[length]);
    std::memcpy(bytes.get(), &d.dm, std::min(length, sizeof d.dm));
    std::vector<uint8_t> original(bytes.get(), bytes.get() + length);
    DEVMODEW* pdm = c.what == std::string("missing") ? nullptr : reinterpret_cast<DEVMODEW*>(bytes.get());

    DHPDEV dhpdev = DrvEnablePDEV(pdm, nullptr, 0, nullptr, sizeof d.gdi, &d.gdi, sizeof d.devinfo, &d.devinfo,
                                  d.engine.handle(), nullptr, d.sink.handle());
    if (c.outcome == Outcome::kRefused) {
      EXPECT_EQ(dhpdev, nullptr);
      EXPECT_TRUE(d.sink.pieces().empty());
      if (c.length && c.length < LABELSETTINGS_END) {
        EXPECT_EQ(std::vector<uint8_t>(bytes.get(), bytes.get() + length), original) << "a short DEVMODE is not written";
      }
    } else {
      ASSERT_NE(dhpdev, nullptr);
      d.engine.set_dhpdev(dhpdev);
      DrvCompletePDEV(dhpdev, d.engine.handle());
      d.pDev = reinterpret_cast<DeviceInfo*>(dhpdev);
      EXPECT_EQ(d.pDev->WidthDots, c.widthDots);
      EXPECT_EQ(d.pDev->HeightDots, c.heightDots);
      EXPECT_EQ(d.gdi.ulHorzRes, static_cast<ULONG>(c.widthDots));
      EXPECT_EQ(d.gdi.ulVertRes, static_cast<ULONG>(c.heightDots));
      host::ClearLastError();
      if (c.outcome == Outcome::kNoPage || c.outcome == Outcome::kNoSurface) {
        EXPECT_EQ(DrvEnableSurface(dhpdev), nullptr);
        // The engine has no page to pass; a SURFOBJ of the record shows
        // what the document calls answer.
        SURFOBJ so{};
        so.dhpdev = dhpdev;
        char data[] = "^XA^XZ";
        EXPECT_EQ(DrvEscape(&so, PASSTHROUGH, 6, data, 0, nullptr), 0u);
        EXPECT_FALSE(DrvSendPage(&so));
        if (c.outcome == Outcome::kNoPage) {
          EXPECT_FALSE(DrvStartDoc(&so, nullptr, 1));
          EXPECT_FALSE(DrvStartPage(&so));
        }
        EXPECT_TRUE(d.sink.pieces().empty());
        EXPECT_EQ(host::LastError(), 0u);
      } else if (c.outcome == Outcome::kPrints) {
        // The engine may ask for the device fonts of any device: each face
        // it is told of has its record.
        ULONG_PTR id = 0;
        const auto faces = reinterpret_cast<ULONG_PTR>(DrvQueryFont(dhpdev, 0, 0, &id));
        for (ULONG i = 1; i <= faces; ++i) {
          const IFIMETRICS* pifi = DrvQueryFont(dhpdev, 0, i, &id);
          ASSERT_NE(pifi, nullptr) << "face " << i;
          EXPECT_EQ(pifi->cjThis, sizeof(DEVFONT));
        }
        const HSURF hsurf = DrvEnableSurface(dhpdev);
        ASSERT_NE(hsurf, nullptr);
        SURFOBJ* pso = host::SurfaceObject(hsurf);
        EXPECT_TRUE(DrvStartDoc(pso, nullptr, 1));  // a NULL name is an ordinary document
        EXPECT_TRUE(DrvStartPage(pso));
        static_cast<BYTE*>(pso->pvScan0)[0] = 0x0F;  // four black dots
        EXPECT_TRUE(DrvSendPage(pso));
        EXPECT_TRUE(DrvEndDoc(pso, 0));
        DrvDisableSurface(dhpdev);
        const std::vector<printer::Label> labels = Read(d.sink.stream());
        ASSERT_EQ(labels.size(), 1u);
        EXPECT_GT(labels[0].image.width, 0);
      }
      d.Disable();
    }
  }
  EXPECT_EQ(EngineHoldings(), before);
}

const std::u16string kUnterminatedX(CCHFORMNAME, u'X');
// 'L' at position 21: the words are compared up to position 29 ("abel Sto"),
// the field ends in "ck" with no terminator anywhere.
const std::u16string kUnterminatedLabelStock = std::u16string(21, u'x') + u"Label Stock";

INSTANTIATE_TEST_SUITE_P(
    Table, HostileDevmode,
    testing::Values(
        DevmodeCase{"missing", {}, nullptr, 0, Outcome::kRefused},
        DevmodeCase{"private part 100 bytes short", {},
                    [](KAVRODEVMODE& dm) { dm.dm.dmDriverExtra = sizeof(LABELSETTINGS) - 100; },
                    sizeof(DEVMODEW) + sizeof(LABELSETTINGS) - 100, Outcome::kRefused},
        DevmodeCase{"no private part", {}, [](KAVRODEVMODE& dm) { dm.dm.dmDriverExtra = 0; }, sizeof(DEVMODEW),
                    Outcome::kRefused},
        DevmodeCase{"sizes that claim too little", {}, [](KAVRODEVMODE& dm) { dm.dm.dmSize = 0; }, 0,
                    Outcome::kRefused},
        DevmodeCase{"negative label width", Dpmm(8, -1016), Rebuild, 0, Outcome::kNoPage},
        DevmodeCase{"negative public length", {}, [](KAVRODEVMODE& dm) { dm.dm.dmPaperLength = -100; }, 0,
                    Outcome::kNoPage},
        DevmodeCase{"zero label width", Dpmm(8, 0), Rebuild, 0, Outcome::kRefused},
        DevmodeCase{"zero label length", Dpmm(8, 1016, 0), Rebuild, 0, Outcome::kRefused},
        DevmodeCase{"zero public length: rebuilt from the label settings", {},
                    [](KAVRODEVMODE& dm) { dm.dm.dmPaperLength = 0; }, 0, Outcome::kPrints, 812, 1219},
        DevmodeCase{"huge: beyond what 32 bits can address", Dpmm(24, 32767, 32767), Rebuild, 0, Outcome::kNoPage},
        DevmodeCase{"huge but addressable", Dpmm(8, 32767, 32767), Rebuild, 0, Outcome::kEnabled, 26213, 26213},
        DevmodeCase{"resolution 0", Dpmm(0), Rebuild, 0, Outcome::kNoPage},
        DevmodeCase{"negative resolution", Dpmm(-8), Rebuild, 0, Outcome::kNoPage},
        DevmodeCase{"print quality 0 in trusted fields", {}, [](KAVRODEVMODE& dm) { dm.dm.dmPrintQuality = 0; },
                    0, Outcome::kNoSurface, 812, 1219},
        DevmodeCase{"resolution 127", Dpmm(127, 100, 80), Rebuild, 0, Outcome::kPrints, 1270, 1016},
        DevmodeCase{"form name without terminator: rebuilt", Dpmm(8, 500, 250),
                    [](KAVRODEVMODE& dm) {
                      dm.dm.dmPaperWidth = 1016;
                      FormName(dm, kUnterminatedX);
                    },
                    0, Outcome::kPrints, 400, 200},
        DevmodeCase{"unterminated name ending in Label Stock: trusted", Dpmm(8, 500, 250),
                    [](KAVRODEVMODE& dm) { FormName(dm, kUnterminatedLabelStock); }, 0, Outcome::kPrints, 400,
                    200}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

// ------------------------------------------------------------------ escapes
// A device with its surface, in a document, on a small page.
class HostileCalls : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(d.Enable(), nullptr);
    hsurf = DrvEnableSurface(d.dhpdev());
    ASSERT_NE(hsurf, nullptr);
    pso = host::SurfaceObject(hsurf);
    char16_t name[] = u"Label";
    ASSERT_TRUE(DrvStartDoc(pso, name, 1));
    ASSERT_TRUE(DrvStartPage(pso));
    d.sink.clear();
  }
  void TearDown() override {
    DrvEndDoc(pso, 0);
    DrvDisableSurface(d.dhpdev());
    d.Disable();
    EXPECT_EQ(EngineHoldings(), before);
  }

  const EngineHoldings before{};
  DirectDevice d{Dpmm(8, 200, 100)};
  HSURF hsurf = nullptr;
  SURFOBJ* pso = nullptr;
};

TEST_F(HostileCalls, EscapeSizesAndBuffers) {
  struct Case {
    const char* what;
    ULONG iEsc;
    ULONG cjIn;
    bool input;  // a buffer of 16 bytes, else NULL
    ULONG result;
    bool written, passThrough;  // the data goes out; the next page is skipped
  } cases[] = {
      {"negative size", PASSTHROUGH, static_cast<ULONG>(-1), true, 0, false, false},
      {"most negative size", PASSTHROUGH, 0x80000000u, true, 0, false, false},
      {"NULL input with a size", PASSTHROUGH, 16, false, 1, false, true},
      {"the size of the buffer", PASSTHROUGH, 16, true, 1, true, true},
      {"query with NULL input", QUERYESCSUPPORT, 4, false, 0, false, false},
      {"unknown escape, huge size", 0xFFFFFFFF, 0xFFFFFFFF, true, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    d.sink.clear();
    d.pDev->PassThrough = 0;
    char input[16] = "^XA^FDpass^XZ\r\n";
    uint32_t output = 0x5A5A5A5A;
    EXPECT_EQ(DrvEscape(pso, c.iEsc, c.cjIn, c.input ? input : nullptr, sizeof output, &output), c.result);
    EXPECT_EQ(output, 0x5A5A5A5Au) << "the output buffer is never touched";
    EXPECT_EQ(d.sink.pieces(), c.written ? std::vector<std::string>{std::string(input, 16)}
                                         : std::vector<std::string>{});
    EXPECT_EQ(d.pDev->PassThrough, c.passThrough ? 1u : 0u);
    EXPECT_EQ(DrvEscape(pso, c.iEsc, c.cjIn, c.input ? input : nullptr, 0, nullptr), c.result)
        << "NULL output buffer";
  }
}

TEST_F(HostileCalls, HugePassThroughGoesOutWholeInOneWrite) {
  std::string data(16 << 20, 'x');
  EXPECT_EQ(DrvEscape(pso, PASSTHROUGH, static_cast<ULONG>(data.size()), data.data(), 0, nullptr), 1u);
  ASSERT_EQ(d.sink.pieces().size(), 1u);
  EXPECT_TRUE(d.sink.pieces()[0] == data);
  d.sink.clear();
  EXPECT_TRUE(DrvSendPage(pso));
  EXPECT_TRUE(d.sink.pieces().empty()) << "the page after the escape sends no raster";
}

// ------------------------------------------------------------------ strings
TEST_F(HostileCalls, MillionCharacterDocumentNames) {
  DrvEndDoc(pso, 0);
  std::u16string name = u"KPL PASSTHROUGH" + std::u16string(1000000, u'x');
  EXPECT_TRUE(DrvStartDoc(pso, name.data(), 1));
  EXPECT_EQ(d.pDev->pPrevBitmap, nullptr) << "a pass-through document";
  DrvEndDoc(pso, 0);
  name[0] = u'k';
  EXPECT_TRUE(DrvStartDoc(pso, name.data(), 1));
  EXPECT_NE(d.pDev->pPrevBitmap, nullptr) << "an ordinary document";
}

class HostileText : public HostileCalls {
 protected:
  BOOL Draw(ULONG face, const std::u16string& s) {
    ULONG_PTR id = 0;
    const auto faces = reinterpret_cast<ULONG_PTR>(DrvQueryFont(d.dhpdev(), 0, 0, &id));
    EXPECT_GE(faces, face);
    host::RealizedFont font;
    font.pifi = DrvQueryFont(d.dhpdev(), 0, face, &id);
    font.fo.flFontType = DEVICE_FONTTYPE;
    chars = s;
    STROBJ str{};
    str.cGlyphs = static_cast<ULONG>(chars.size());
    str.pwszOrg = chars.data();
    CLIPOBJ clip{};
    clip.rclBounds = RECTL{10, 10, 200, 40};
    BRUSHOBJ brush{};
    // NULL wherever the engine may pass NULL: extra and opaque rectangles,
    // the opaque brush and the brush origin.
    return DrvTextOut(pso, &str, font.object(), &clip, nullptr, nullptr, &brush, nullptr, nullptr, 0);
  }
  // The engine's face number of the first face whose name begins so.
  ULONG FaceWith(const char* familyPrefix) {
    ULONG_PTR id = 0;
    const auto faces = reinterpret_cast<ULONG_PTR>(DrvQueryFont(d.dhpdev(), 0, 0, &id));
    for (ULONG i = 1; i <= faces; ++i) {
      const auto* rec = reinterpret_cast<const DEVFONT*>(DrvQueryFont(d.dhpdev(), 0, i, &id));
      if (std::u16string(rec->FaceName).rfind(std::u16string(familyPrefix, familyPrefix + strlen(familyPrefix)), 0) == 0)
        return i;
    }
    ADD_FAILURE() << "no face " << familyPrefix;
    return 1;
  }
  std::u16string chars;
};

TEST_F(HostileText, MillionCharacterStrings) {
  const std::u16string plain(1000000, u'A');
  std::u16string escaped;
  for (int i = 0; i < 500000; ++i) escaped += (i % 2 ? u"^\u00FD" : u",~");
  struct Case {
    const char* what;
    const char* face;
    const std::u16string* s;
  } cases[] = {{"plain text", "Kavro Font A", &plain},
               {"escaped run by run", "Kavro Font A", &escaped},
               {"barcode", "KV 128B 10mil", &plain}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ULONG face = FaceWith(c.face);  // the font records are made here, once
    d.sink.clear();
    const uint64_t live = host::MemoryStats().live_blocks;
    EXPECT_TRUE(Draw(face, *c.s));
    EXPECT_EQ(host::MemoryStats().live_blocks, live) << "the field's buffer is given back";
    ASSERT_FALSE(d.sink.pieces().empty());
    const std::string& field = d.sink.pieces().back();
    EXPECT_GT(field.size(), c.s->size());
    EXPECT_EQ(field.substr(field.size() - 5), "^FS\r\n");
    EXPECT_EQ(field.find('\0'), std::string::npos);
  }
  // The plain field exactly: the command, the million letters, the end.
  d.sink.clear();
  ASSERT_TRUE(Draw(FaceWith("Kavro Font A"), plain));
  const std::string& field = d.sink.pieces().back();
  EXPECT_EQ(field.substr(field.size() - 5 - plain.size() - 5), "\r\n^FV" + std::string(plain.size(), 'A') + "^FS\r\n");
}

TEST_F(HostileText, MillionCharacterStringWithoutMemoryFailsCleanly) {
  const ULONG face = FaceWith("Kavro Font A");
  d.sink.clear();
  host::FailAllAllocations(true);
  host::ClearLastError();
  const BOOL ok = Draw(face, std::u16string(1000000, u'A'));
  host::FailAllAllocations(false);
  EXPECT_FALSE(ok);
  EXPECT_EQ(host::LastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_TRUE(d.sink.pieces().empty()) << "neither field nor label header";
  EXPECT_EQ(d.pDev->LabelOpen, 0u);
}

// ------------------------------------------------------------------ NULL output buffers
TEST_F(HostileText, FontDataIntoNullBuffers) {
  ULONG_PTR id = 0;
  host::RealizedFont font;
  font.pifi = DrvQueryFont(d.dhpdev(), 0, FaceWith("Kavro Font A"), &id);
  font.fo.flFontType = DEVICE_FONTTYPE;
  font.xform = host::ScaleRotateXform(1);
  // The size of the extents, asked for with no buffer; a glyph with no GLYPHDATA.
  EXPECT_EQ(DrvQueryFontData(d.dhpdev(), font.object(), QFD_MAXEXTENTS, 0, nullptr, nullptr, 0),
            static_cast<LONG>(sizeof(FD_DEVICEMETRICS)));
  EXPECT_EQ(DrvQueryFontData(d.dhpdev(), font.object(), QFD_GLYPHANDBITMAP, 65, nullptr, nullptr, 0), 0);
  // The fixed-answer entry points with NULL buffers.
  EXPECT_EQ(DrvGetTrueTypeFile(0, nullptr), nullptr);
  EXPECT_EQ(DrvQueryFontFile(0, QFF_NUMFACES, 0, nullptr), 0);
  EXPECT_EQ(DrvQueryTrueTypeTable(0, 0, 0, 0, 0, nullptr, nullptr, nullptr), 0);
}

}  // namespace
