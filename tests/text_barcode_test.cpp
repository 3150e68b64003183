// Barcode fields: the symbology commands, positions and the extension field.
#include <gtest/gtest.h>

#include "support/fonts_fixture.h"
#include "support/text_fixture.h"

namespace {

using namespace kavro::test;
using kavro::PutBarcode;

constexpr LONG kWidth = 812;

std::string Barcode(const FONTPARAM& face, const RECTL& box, bool landscape, const std::u16string& data,
                    LONG width = kWidth) {
  return Build(static_cast<LONG>(data.size()), [&](char* p) {
    return PutBarcode(p, box, landscape, width, &face, data.data(), static_cast<LONG>(data.size()));
  });
}

std::string Data(const std::string& chars) { return "\r\n^FV" + chars + "^FS\r\n"; }

struct BarcodeCase {
  const char* what;
  FONTPARAM face;
  bool landscape;
  size_t chars;
  std::string main;       // before the main field's data
  std::string extension;  // before the extension's data; empty: none
  size_t mainChars;
};

class BarcodeField : public testing::TestWithParam<BarcodeCase> {};

TEST_P(BarcodeField, IsExact) {
  const BarcodeCase& c = GetParam();
  const std::u16string data = Digits(c.chars);
  std::string expected = c.main + Data(Ascii(data.substr(0, c.mainChars)));
  if (!c.extension.empty()) expected += c.extension + Data(Ascii(data.substr(c.mainChars)));
  EXPECT_EQ(Barcode(c.face, Box(100, 50, 150), c.landscape, data), expected);
}

// Page 812 dots wide; box left 100, top 50, bottom 150.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, BarcodeField,
    testing::Values(
        BarcodeCase{"Code 39 portrait", kCode39, false, 6, "^FT100,130^BY2,3.0,50^B3N,N,50,Y,N", "", 6},
        BarcodeCase{"Code 39 landscape", kCode39, true, 6, "^FT130,712^BY2,3.0,50^B3B,N,50,Y,N", "", 6},
        BarcodeCase{"Code 128 portrait", kCode128, false, 5, "^FT100,130^BY2^BCN,50,N,N", "", 5},
        BarcodeCase{"EAN-13, 12 characters", kEan13, false, 12, "^FT128,130^BY2^BEN,50,Y,N", "", 12},
        BarcodeCase{"EAN-13, 14 characters", kEan13, false, 14, "^FT128,130^BY2^BEN,50,Y,N", "^FT331,130^BSN,37,",
                    12},
        BarcodeCase{"EAN-13, 14 characters, landscape", kEan13, true, 14, "^FT130,684^BY2^BEB,50,Y,N",
                    "^FT130,481^BSB,37,", 12},
        BarcodeCase{"UPC-A, 16 characters, landscape", kUpcA, true, 16, "^FT130,684^BY2^BUB,50,Y,N",
                    "^FT130,488^BSB,37,", 11},
        BarcodeCase{"POSTNET portrait", kPostnet, false, 9, "^FT100,130^BY4^BZN,25,N,N", "", 9}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    ExtensionBoundaries, BarcodeField,
    testing::Values(
        BarcodeCase{"EAN-13, 13 characters", kEan13, false, 13, "^FT128,130^BY2^BEN,50,Y,N", "^FT331,130^BSN,37,",
                    12},
        BarcodeCase{"UPC-A, 11 characters", kUpcA, false, 11, "^FT128,130^BY2^BUN,50,Y,N", "", 11},
        BarcodeCase{"UPC-A, 12 characters", kUpcA, false, 12, "^FT128,130^BY2^BUN,50,Y,N", "^FT331,130^BSN,37,",
                    11},
        BarcodeCase{"Code 128 is never split", kCode128, false, 20, "^FT100,130^BY2^BCN,50,N,N", "", 20}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// In landscape the UPC-A extension has no half digit: with a digit of 21
// dots the two symbologies place it 10 dots apart.
TEST(BarcodeField, LandscapeExtensionsOfEan13AndUpcADifferByHalfADigit) {
  const FONTPARAM ean = BarcodeFace(36, 'E', 3, 'Y'), upc = BarcodeFace(40, 'U', 3, 'Y');
  const std::u16string data = Digits(14);
  const std::string e = Barcode(ean, Box(100, 50, 150), true, data);
  const std::string u = Barcode(upc, Box(100, 50, 150), true, data);
  EXPECT_NE(e.find("^FT130,366^BSB,37,"), std::string::npos) << e;  // 812 - 100 - 336 - 10
  EXPECT_NE(u.find("^FT130,376^BSB,37,"), std::string::npos) << u;  // 812 - 100 - 336
  // Upright, both add the half digit.
  EXPECT_NE(Barcode(upc, Box(100, 50, 150), false, data).find("^FT446,130^BSN,37,"), std::string::npos);
  EXPECT_NE(Barcode(ean, Box(100, 50, 150), false, data).find("^FT446,130^BSN,37,"), std::string::npos);
}

TEST(BarcodeField, OddBoxHeight) {
  // H 101: bars 50, extension 37, the line 20 dots above the bottom.
  EXPECT_EQ(Barcode(kEan13, Box(100, 50, 151), false, Digits(13)),
            "^FT128,131^BY2^BEN,50,Y,N" + Data("012345678901") + "^FT331,131^BSN,37," + Data("2"));
}

TEST(BarcodeField, Code39RatioAndWidthFromTheFace) {
  const FONTPARAM face = BarcodeFace(18, '3', 3, 'N', 2);
  EXPECT_EQ(Barcode(face, Box(0, 0, 100), false, u"A1"), "^FT0,80^BY3,2.0,50^B3N,N,50,N,N" + Data("A1"));
}

TEST(BarcodeField, DataIsMappedAndEscaped) {
  EXPECT_EQ(Barcode(kCode128, Box(100, 50, 150), false, u"A^1"),
            "^FT100,130^BY2^BCN,50,N,N\r\n^FV~CC\xFD" "A^1~CC^^FS\r\n");
}

// A box that starts closer to the right edge than the lead-in would give a
// negative printer y; the field sits at the edge instead.
TEST(BarcodeField, NegativePositionIsWrittenAsTheEdge) {
  EXPECT_EQ(Barcode(kEan13, Box(800, 50, 150), true, Digits(12)),
            "^FT130,0^BY2^BEB,50,Y,N" + Data("012345678901"));
  // Only the extension is beyond the edge: 812 - 700 - 231 < 0.
  EXPECT_EQ(Barcode(kEan13, Box(700, 50, 150), true, Digits(14)),
            "^FT130,84^BY2^BEB,50,Y,N" + Data("012345678901") + "^FT130,0^BSB,37," + Data("23"));
  // Upright text above the page's top edge.
  EXPECT_EQ(Barcode(kCode128, RECTL{-30, -200, 0, -100}, false, u"1"), "^FT0,0^BY2^BCN,50,N,N" + Data("1"));
}

// The faces as the catalogue gives them at 24 dots per millimetre.
TEST(BarcodeField, FacesAt24DotsPerMillimetre) {
  FontDevice device(609, 24);
  const ULONG postnet = FindFace(device, u"KV Postnet");
  const ULONG ean128 = FindFace(device, u"KV EAN13* 128mag");
  ASSERT_NE(postnet, 0u);
  ASSERT_NE(ean128, 0u);
  for (LONG bottom : {60, 150, 1000}) {
    SCOPED_TRACE(bottom);
    const std::string s = Barcode(device.Face(postnet)->Param, Box(10, 50, bottom), false, u"12345");
    EXPECT_EQ(s.find("^BY10^BZN,72,N,N"), s.find("^BY")) << s;
  }
  const std::string e = Barcode(device.Face(ean128)->Param, Box(10, 50, 150), false, Digits(12));
  EXPECT_EQ(e, "^FT164,130^BY11^BEN,50,Y,N" + Data("012345678901"));  // lead-in 2 x 77
}

}  // namespace
