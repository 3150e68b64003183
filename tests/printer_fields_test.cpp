// The printer stand-in's text and barcode fields: where their ink lands
// against the driver's text box, bars against libzint's own encoding, the
// four orientations, both origins, and fields refused.
#include <gtest/gtest.h>
#include <zint.h>

#include <string>
#include <vector>

#include "cp850.h"
#include "printer/codepage.h"
#include "printer/fields.h"

namespace {

using namespace kavro::printer;

constexpr Rotation kRotations[] = {Rotation::kNormal, Rotation::kRotated, Rotation::kInverted, Rotation::kBottomUp};

const char* Name(Rotation r) {
  switch (r) {
    case Rotation::kNormal: return "N";
    case Rotation::kRotated: return "R";
    case Rotation::kInverted: return "I";
    case Rotation::kBottomUp: return "B";
  }
  return "?";
}

// The black dots' bounding box on the label, right and bottom exclusive.
struct Box {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return left >= right; }
};

Box InkBox(const Ink& ink) {
  Box b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t y = 0; y < ink.picture.height; ++y) {
    for (int32_t x = 0; x < ink.picture.width; ++x) {
      if (!ink.picture.Get(x, y)) continue;
      b.left = std::min(b.left, ink.left + x), b.right = std::max(b.right, ink.left + x + 1);
      b.top = std::min(b.top, ink.top + y), b.bottom = std::max(b.bottom, ink.top + y + 1);
    }
  }
  return b.left > b.right ? Box{} : b;
}

bool Dot(const Ink& ink, int32_t x, int32_t y) { return ink.picture.Get(x - ink.left, y - ink.top); }

// The upright picture turned as a field of that orientation shows it.
Bitmap Turned(const Bitmap& from, Rotation r) {
  const int32_t w = from.width, h = from.height;
  const bool quarter = r == Rotation::kRotated || r == Rotation::kBottomUp;
  Bitmap to(quarter ? h : w, quarter ? w : h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      if (!from.Get(x, y)) continue;
      if (r == Rotation::kNormal) to.Set(x, y);
      if (r == Rotation::kRotated) to.Set(h - 1 - y, x);
      if (r == Rotation::kInverted) to.Set(w - 1 - x, h - 1 - y);
      if (r == Rotation::kBottomUp) to.Set(y, w - 1 - x);
    }
  }
  return to;
}

void ExpectSamePicture(const Bitmap& a, const Bitmap& b) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  EXPECT_TRUE(a.bits == b.bits);
}

// ------------------------------------------------------------------ text

TextSpec Text(char font, int32_t h, int32_t w, std::string data, int32_t x = 200, int32_t y = 300,
              Rotation r = Rotation::kNormal, Origin o = Origin::kBaseline) {
  TextSpec t;
  t.font = font, t.height = h, t.width = w, t.data = std::move(data), t.x = x, t.y = y, t.rotation = r, t.origin = o;
  return t;
}

Ink MustDraw(const TextSpec& t) {
  std::string warning;
  std::optional<Ink> ink = DrawText(t, &warning);
  EXPECT_TRUE(ink) << warning;
  return ink ? *ink : Ink{};
}

// A device-text box as an application drew it, and the face's cell; the
// field is built the way the driver builds it, and the ink must land in the
// box: the first character at its left edge, cap top to descender filling
// its height (give or take a magnification step), no wider than the cells.
struct TextBoxCase {
  const char* what;
  char font;
  int32_t cell_h, cell_w, ascent, pitch;  // magnification 1; ascent 0: the scalable face
  int32_t left, top, bottom;
  bool landscape;
};

class PrinterTextInBox : public testing::TestWithParam<TextBoxCase> {};

TEST_P(PrinterTextInBox, InkLandsInTheBox) {
  const TextBoxCase& c = GetParam();
  constexpr int32_t kPageWidth = 812;
  const std::string data = "Hg1";
  const int32_t H = c.bottom - c.top;
  TextSpec t;
  int32_t m = 1, cells = 0;
  if (c.ascent) {
    m = std::max(1, H / c.cell_h);
    const int32_t x = c.landscape ? c.top + c.ascent * m : c.left;
    const int32_t y = c.landscape ? kPageWidth - c.left : c.top + (c.ascent - 1) * m;
    t = Text(c.font, m * c.cell_h, m * c.cell_w, data, x, y);
    cells = static_cast<int32_t>(data.size()) * c.pitch * m;
  } else {
    const int32_t x = c.landscape ? c.top + 8 * H / 10 : c.left;
    const int32_t y = c.landscape ? kPageWidth - c.left : c.top + 8 * H / 10;
    t = Text('0', H, 0, data, x, y);
    cells = static_cast<int32_t>(data.size()) * H;  // at most an em a character
  }
  t.rotation = c.landscape ? Rotation::kBottomUp : Rotation::kNormal;
  const Box ink = InkBox(MustDraw(t));
  ASSERT_FALSE(ink.empty());
  // Back into the page's frame: printer x is page y, printer y is the page
  // width less page x.
  const Box page = c.landscape ? Box{kPageWidth - ink.bottom + 1, ink.left, kPageWidth - ink.top + 1, ink.right} : ink;
  const int32_t slack = m + 1;
  EXPECT_GE(page.top, c.top - slack);
  EXPECT_LE(page.top, c.top + slack);
  EXPECT_LE(page.bottom, c.bottom + slack);
  EXPECT_GE(page.bottom, c.top + t.height * 9 / 10);
  EXPECT_GE(page.left, c.left - 1);
  EXPECT_LE(page.left, c.left + t.height / 4 + 1);
  EXPECT_LE(page.right, c.left + cells + 1);
}

// Page 812 dots wide; the cells of the 8 dots/mm resident fonts.
INSTANTIATE_TEST_SUITE_P(
    DriverBoxes, PrinterTextInBox,
    testing::Values(TextBoxCase{"FontA", 'A', 9, 5, 7, 6, 100, 50, 68, false},
                    TextBoxCase{"FontALandscape", 'A', 9, 5, 7, 6, 100, 50, 68, true},
                    TextBoxCase{"FontB", 'B', 11, 7, 11, 9, 40, 10, 43, false},
                    TextBoxCase{"FontD", 'D', 18, 10, 14, 12, 20, 30, 70, false},
                    TextBoxCase{"FontDLandscape", 'D', 18, 10, 14, 12, 20, 30, 70, true},
                    TextBoxCase{"OcrB", 'E', 28, 15, 20, 20, 300, 400, 428, false},
                    TextBoxCase{"FontF", 'F', 26, 13, 21, 16, 5, 5, 83, true},
                    TextBoxCase{"FontG", 'G', 60, 40, 15, 48, 10, 0, 130, false},
                    TextBoxCase{"FontGLandscape", 'G', 60, 40, 15, 48, 10, 0, 130, true},
                    TextBoxCase{"OcrA", 'H', 21, 13, 21, 19, 60, 60, 81, false},
                    TextBoxCase{"Scalable", '0', 0, 0, 0, 0, 100, 50, 90, false},
                    TextBoxCase{"ScalableLandscape", '0', 0, 0, 0, 0, 100, 50, 90, true}),
    [](const auto& info) { return std::string(info.param.what); });

// ^FO and ^FT name two corners of one cell box: a field drawn from the top
// left corner of its cells lands exactly where the baseline form puts it.
TEST(PrinterText, TopLeftOriginIsTheCellBoxCorner) {
  // Font D at 36 x 20: 24-dot pitch, baseline 28 dots below the cell top.
  constexpr int32_t x = 200, y = 300, h = 36, a = 28, cells = 2 * 24;
  struct Corner {
    Rotation r;
    int32_t x, y;
  };
  for (const Corner& c : {Corner{Rotation::kNormal, x, y - a}, Corner{Rotation::kRotated, x - (h - a), y},
                          Corner{Rotation::kInverted, x - cells, y - (h - a)},
                          Corner{Rotation::kBottomUp, x - a, y - cells}}) {
    SCOPED_TRACE(Name(c.r));
    const Ink baseline = MustDraw(Text('D', h, 20, "Ag", x, y, c.r, Origin::kBaseline));
    const Ink top_left = MustDraw(Text('D', h, 20, "Ag", c.x, c.y, c.r, Origin::kTopLeft));
    EXPECT_EQ(top_left.left, baseline.left);
    EXPECT_EQ(top_left.top, baseline.top);
    ExpectSamePicture(top_left.picture, baseline.picture);
  }
}

TEST(PrinterText, TurnedFieldsAreTheUprightPictureTurned) {
  for (char font : {'A', 'D', '0'}) {
    const Ink upright = MustDraw(Text(font, 36, 0, "Kavro 1,2"));
    for (Rotation r : kRotations) {
      SCOPED_TRACE(std::string(1, font) + Name(r));
      ExpectSamePicture(MustDraw(Text(font, 36, 0, "Kavro 1,2", 200, 300, r)).picture, Turned(upright.picture, r));
    }
  }
}

TEST(PrinterText, MissingSizesComeFromTheCell) {
  const Ink full = MustDraw(Text('D', 36, 20, "Ag"));
  struct Case {
    int32_t h, w;
  };
  for (const Case& c : {Case{36, 0}, Case{0, 20}}) {
    SCOPED_TRACE(std::to_string(c.h) + "," + std::to_string(c.w));
    ExpectSamePicture(MustDraw(Text('D', c.h, c.w, "Ag")).picture, full.picture);
  }
  ExpectSamePicture(MustDraw(Text('D', 0, 0, "Ag")).picture, MustDraw(Text('D', 18, 10, "Ag")).picture);
  // Twice the width, the same height: twice as wide in ink.
  const Box narrow = InkBox(full), wide = InkBox(MustDraw(Text('D', 36, 40, "Ag")));
  EXPECT_EQ(wide.bottom - wide.top, narrow.bottom - narrow.top);
  EXPECT_NEAR(wide.right - wide.left, 2 * (narrow.right - narrow.left), 4);
}

// The fixed-cell fonts advance one cell and the printer's gap per character
// (Font A: 6 dots per 5-dot cell); a control byte is a blank cell.
TEST(PrinterText, FixedCellsAdvanceByThePitch) {
  constexpr int32_t pitch = 12;  // Font A at 18 x 10
  const Ink h = MustDraw(Text('A', 18, 10, "H"));
  const Ink b = MustDraw(Text('A', 18, 10, "B", 200 + 2 * pitch));
  const Ink line = MustDraw(Text('A', 18, 10, "H\x01" "B"));
  const Box all = InkBox(line);
  for (int32_t y = all.top - 1; y <= all.bottom; ++y) {
    for (int32_t x = all.left - 1; x <= all.right; ++x) {
      ASSERT_EQ(Dot(line, x, y), Dot(h, x, y) || Dot(b, x, y)) << x << "," << y;
    }
  }
}

// The field data's bytes are the printer's code page 850: 0xDB is a full
// block (in Latin-1 it would be a letter), as wide as its cell.
TEST(PrinterText, BytesAreCodePage850) {
  const Box block = InkBox(MustDraw(Text('D', 36, 20, "\xDB")));
  ASSERT_FALSE(block.empty());
  EXPECT_EQ(block.right - block.left, 20);
  const Ink ink = MustDraw(Text('D', 36, 20, "\xDB"));
  for (int32_t y = block.top; y < block.bottom; ++y)
    for (int32_t x = block.left; x < block.right; ++x) ASSERT_TRUE(Dot(ink, x, y)) << x << "," << y;
}

// The stand-in's code page (the system's IBM850 converter) and the engine's
// glyph set table agree on every byte: two sources, one checking the other.
TEST(PrinterText, TheEnginesCodePageIsTheSystems) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const char32_t engine = b < 0x80 ? char32_t(b) : char32_t(kavro::cp850::kHigh[b - 0x80]);
    EXPECT_EQ(Cp850(uint8_t(b)), engine);
  }
}

TEST(PrinterText, EmptyDataDrawsNothing) {
  std::string warning;
  const std::optional<Ink> ink = DrawText(Text('A', 18, 10, ""), &warning);
  ASSERT_TRUE(ink);
  EXPECT_TRUE(InkBox(*ink).empty());
  EXPECT_EQ(warning, "");
}

// A position far beyond the label leaves the field there, whatever its
// orientation: it never wraps around onto the label.
TEST(PrinterText, FarOffFieldsStayOff) {
  constexpr int32_t far = INT32_MAX - 10;
  for (Rotation r : kRotations) {
    SCOPED_TRACE(Name(r));
    const Ink text = MustDraw(Text('D', 36, 20, "Ag", far, far, r));
    EXPECT_GT(text.left, far / 4);
    EXPECT_GT(text.top, far / 4);
    BarcodeSpec code;
    code.data = "KAVRO", code.x = -far, code.y = -far, code.rotation = r;
    std::string warning;
    const std::optional<Ink> bars = DrawBarcode(code, &warning);
    ASSERT_TRUE(bars) << warning;
    EXPECT_LT(bars->left, -far / 4);
    EXPECT_LT(bars->top, -far / 4);
  }
}

TEST(PrinterText, RefusesSizesTooLargeToDraw) {
  struct Case {
    char font;
    int32_t h, w;
    size_t chars;
  };
  for (const Case& c : {Case{'A', 20000, 0, 1}, Case{'A', 100, 20000, 1}, Case{'A', 12000, 12000, 1},
                        Case{'D', 1000, 1000, 100}, Case{'0', 5000, 0, 10}, Case{'A', -1, 0, 1}, Case{'A', 0, -5, 1}}) {
    SCOPED_TRACE(std::to_string(c.h) + "," + std::to_string(c.w) + " x" + std::to_string(c.chars));
    std::string warning;
    EXPECT_FALSE(DrawText(Text(c.font, c.h, c.w, std::string(c.chars, 'W')), &warning));
    EXPECT_NE(warning, "");
  }
  // Large but within bounds.
  EXPECT_FALSE(InkBox(MustDraw(Text('A', 4000, 2000, "W"))).empty());
}

// ------------------------------------------------------------------ barcodes

BarcodeSpec Code(char symbology, std::string data, int32_t module = 2, int32_t height = 40, bool text = false) {
  BarcodeSpec b;
  b.symbology = symbology, b.data = std::move(data), b.module = module, b.height = height, b.interpretation = text;
  b.x = 50, b.y = 200, b.origin = Origin::kBaseline;
  return b;
}

Ink MustDraw(const BarcodeSpec& b) {
  std::string warning;
  std::optional<Ink> ink = DrawBarcode(b, &warning);
  EXPECT_TRUE(ink) << warning;
  return ink ? *ink : Ink{};
}

// libzint's own modules for the data: the top row and the bottom row (they
// differ only in POSTNET, whose short bars are missing from the top).
struct Modules {
  std::vector<bool> top, bottom;
};

Modules ZintModules(int symbology, const std::string& data, bool check_digit) {
  zint_symbol* s = ZBarcode_Create();
  s->symbology = symbology;
  if (check_digit) s->option_2 = 1;
  Modules m;
  if (ZBarcode_Encode(s, reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size())) < ZINT_ERROR) {
    for (int c = 0; c < s->width; ++c) {
      m.top.push_back(s->encoded_data[0][c / 8] >> (c % 8) & 1);
      m.bottom.push_back(s->encoded_data[s->rows - 1][c / 8] >> (c % 8) & 1);
    }
  }
  ZBarcode_Delete(s);
  return m;
}

// The modules as dots: `module` dots each, except that a Code 39 wide
// element (two modules in zint's pattern) is `wide` dots.
std::vector<bool> Dots(const std::vector<bool>& row, const std::vector<bool>& runs, int32_t module, int32_t wide) {
  std::vector<bool> dots;
  for (size_t c = 0; c < row.size();) {
    size_t run = 1;
    while (c + run < runs.size() && runs[c + run] == runs[c]) ++run;
    if (wide && run == 2) {
      dots.insert(dots.end(), static_cast<size_t>(wide), static_cast<bool>(row[c]));
    } else {
      for (size_t k = 0; k < run; ++k) dots.insert(dots.end(), static_cast<size_t>(module), static_cast<bool>(row[c + k]));
    }
    c += run;
  }
  return dots;
}

struct BarsCase {
  const char* what;
  char symbology;
  int zint;
  std::string data;
  int32_t module;
  double ratio;  // Code 39
  int32_t wide;  // dots of a Code 39 wide element; 0 elsewhere
  bool check_digit;
};

class PrinterBarcodeBars : public testing::TestWithParam<BarsCase> {};

// Every dot of the top and bottom bar rows against zint's modules, nothing
// outside the bars, the bars exactly `height` dots from the baseline up.
TEST_P(PrinterBarcodeBars, MatchZintsModules) {
  const BarsCase& c = GetParam();
  BarcodeSpec field = Code(c.symbology, c.data, c.module, 40);
  field.ratio = c.ratio, field.check_digit = c.check_digit;
  const Ink ink = MustDraw(field);
  const Modules z = ZintModules(c.zint, c.data, c.check_digit);
  ASSERT_FALSE(z.top.empty());
  const std::vector<bool> top = Dots(z.top, z.bottom, c.module, c.wide);
  const std::vector<bool> bottom = Dots(z.bottom, z.bottom, c.module, c.wide);
  const auto width = static_cast<int32_t>(bottom.size());
  const Box box = InkBox(ink);
  EXPECT_EQ(box.left, field.x);
  EXPECT_EQ(box.right, field.x + width);
  EXPECT_EQ(box.top, field.y - 40);
  EXPECT_EQ(box.bottom, field.y);
  for (int32_t i = 0; i < width; ++i) {
    ASSERT_EQ(Dot(ink, field.x + i, field.y - 40), top[static_cast<size_t>(i)]) << "top row, dot " << i;
    ASSERT_EQ(Dot(ink, field.x + i, field.y - 1), bottom[static_cast<size_t>(i)]) << "bottom row, dot " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Symbologies, PrinterBarcodeBars,
    testing::Values(BarsCase{"Code39Ratio3", '3', BARCODE_CODE39, "KAVRO-39", 2, 3.0, 6, false},
                    BarsCase{"Code39Ratio2", '3', BARCODE_CODE39, "A1 $/+%.", 3, 2.0, 6, false},
                    BarsCase{"Code39Ratio25", '3', BARCODE_CODE39, "Z9", 2, 2.5, 5, false},
                    BarsCase{"Code39CheckDigit", '3', BARCODE_CODE39, "AB1", 1, 3.0, 3, true},
                    BarsCase{"Code128", 'C', BARCODE_CODE128B, "Kavro 128", 2, 3.0, 0, false},
                    BarsCase{"Code128DigitsStayInSubsetB", 'C', BARCODE_CODE128B, "123456", 3, 3.0, 0, false},
                    BarsCase{"Ean13", 'E', BARCODE_EANX, "400638133393", 2, 3.0, 0, false},
                    BarsCase{"UpcA", 'U', BARCODE_UPCA, "03600029145", 3, 3.0, 0, false},
                    BarsCase{"AddOn2", 'S', BARCODE_EANX, "12", 2, 3.0, 0, false},
                    BarsCase{"AddOn5", 'S', BARCODE_EANX, "52495", 1, 3.0, 0, false},
                    BarsCase{"Postnet", 'Z', BARCODE_POSTNET, "12345", 4, 3.0, 0, false}),
    [](const auto& info) { return std::string(info.param.what); });

// One pattern written out, apart from zint: the Code 39 start character
// (narrow bar, wide space, narrow bar, narrow space, wide bar, narrow space,
// wide bar, narrow space, narrow bar) at one dot per module, ratio 3.
TEST(PrinterBarcode, Code39StartCharacter) {
  BarcodeSpec field = Code('3', "A", 1, 10);
  const Ink ink = MustDraw(field);
  const std::string expected = "#...#.###.###.#.";
  std::string row;
  for (int32_t i = 0; i < static_cast<int32_t>(expected.size()); ++i) row += Dot(ink, field.x + i, field.y - 1) ? '#' : '.';
  EXPECT_EQ(row, expected);
}

TEST(PrinterBarcode, PostnetShortBarsAreHalfHeight) {
  const Ink ink = MustDraw(Code('Z', "1", 2, 20));
  // The digit 1 is three short bars then two tall ones, after a tall frame bar.
  for (int32_t bar = 0; bar < 6; ++bar) {
    const int32_t x = 50 + bar * 4;
    const bool tall = bar == 0 || bar >= 4;
    SCOPED_TRACE(bar);
    EXPECT_TRUE(Dot(ink, x, 199));
    EXPECT_TRUE(Dot(ink, x, 190));
    EXPECT_EQ(Dot(ink, x, 189), tall);
    EXPECT_EQ(Dot(ink, x, 180), tall);
  }
}

// With the line below, the bars stay as they were and ink appears under
// them; with it above, over them; EAN and UPC guard bars reach down into a
// line below, and their first digit stands left of the bars.
TEST(PrinterBarcode, InterpretationLine) {
  struct Case {
    char symbology;
    const char* data;
  };
  for (const Case& c : {Case{'3', "AB12"}, Case{'C', "Kavro"}, Case{'E', "400638133393"}, Case{'U', "03600029145"},
                        Case{'Z', "12345"}, Case{'S', "52495"}}) {
    SCOPED_TRACE(c.symbology);
    constexpr int32_t m = 2, h = 40, x = 50, y = 200;
    const Ink bare = MustDraw(Code(c.symbology, c.data, m, h, false));
    const Box bars = InkBox(bare);
    const bool eanupc = c.symbology == 'E' || c.symbology == 'U';
    for (bool above : {false, true}) {
      SCOPED_TRACE(above ? "above" : "below");
      BarcodeSpec field = Code(c.symbology, c.data, m, h, true);
      field.line_above = above;
      const Ink ink = MustDraw(field);
      const Box box = InkBox(ink);
      if (above) {
        EXPECT_LT(box.top, y - h - m);
        EXPECT_EQ(box.bottom, y);
      } else {
        EXPECT_EQ(box.top, y - h);
        EXPECT_GT(box.bottom, y + m);
      }
      if (eanupc) {
        EXPECT_LT(box.left, x - m);
        EXPECT_EQ(Dot(ink, x, y + 5 * m - 1), !above);  // the start guard's first bar
        EXPECT_FALSE(Dot(ink, x, y + 5 * m));
      }
      for (int32_t row = y - h; row < y; ++row)
        for (int32_t col = bars.left; col < bars.right; ++col)
          ASSERT_EQ(Dot(ink, col, row), Dot(bare, col, row)) << col << "," << row;
    }
  }
}

TEST(PrinterBarcode, TurnedFieldsAreTheUprightPictureTurned) {
  for (char symbology : {'3', 'C', 'E', 'U', 'Z', 'S'}) {
    const std::string data = symbology == 'E' ? "400638133393" : symbology == 'U' ? "03600029145" : "12345";
    const Ink upright = MustDraw(Code(symbology, data, 2, 40, true));
    for (Rotation r : kRotations) {
      SCOPED_TRACE(std::string(1, symbology) + Name(r));
      BarcodeSpec field = Code(symbology, data, 2, 40, true);
      field.rotation = r;
      ExpectSamePicture(MustDraw(field).picture, Turned(upright.picture, r));
    }
  }
  // Turned bottom up, the bars' bottom left corner stays at x, y: they lie
  // left of x and run up from y.
  BarcodeSpec field = Code('C', "Kavro", 2, 40);
  const Box upright = InkBox(MustDraw(field));
  field.rotation = Rotation::kBottomUp;
  const Box turned = InkBox(MustDraw(field));
  EXPECT_EQ(turned.left, field.x - 40);
  EXPECT_EQ(turned.right, field.x);
  EXPECT_EQ(turned.top, field.y - (upright.right - upright.left));
  EXPECT_EQ(turned.bottom, field.y);
}

// ^FO puts the whole symbol's top left corner, its interpretation line
// included, at x, y in every orientation.
TEST(PrinterBarcode, TopLeftOriginIsTheSymbolCorner) {
  for (Rotation r : kRotations) {
    for (bool above : {false, true}) {
      SCOPED_TRACE(std::string(Name(r)) + (above ? " above" : " below"));
      BarcodeSpec field = Code('E', "400638133393", 3, 60, true);
      field.rotation = r, field.line_above = above;
      const Ink baseline = MustDraw(field);
      field.origin = Origin::kTopLeft;
      const Ink top_left = MustDraw(field);
      const Box box = InkBox(top_left);
      EXPECT_EQ(box.left, field.x);
      EXPECT_EQ(box.top, field.y);
      EXPECT_EQ(top_left.left, field.x);
      EXPECT_EQ(top_left.top, field.y);
      ExpectSamePicture(top_left.picture, baseline.picture);
    }
  }
}

// Short EAN-13 and UPC-A data is filled with zeros on the left; a given
// check digit is checked and then the same symbol is drawn.
TEST(PrinterBarcode, EanAndUpcDataLength) {
  struct Case {
    char symbology;
    const char* given;
    const char* same_as;
  };
  for (const Case& c : {Case{'E', "12345", "000000012345"}, Case{'E', "4006381333931", "400638133393"},
                        Case{'U', "12345", "00000012345"}, Case{'U', "036000291452", "03600029145"}}) {
    SCOPED_TRACE(c.given);
    const Ink given = MustDraw(Code(c.symbology, c.given, 2, 40, true));
    const Ink same = MustDraw(Code(c.symbology, c.same_as, 2, 40, true));
    EXPECT_EQ(given.left, same.left);
    ExpectSamePicture(given.picture, same.picture);
  }
}

struct BadBarcode {
  const char* what;
  BarcodeSpec field;
};

class PrinterBarcodeRefused : public testing::TestWithParam<BadBarcode> {};

TEST_P(PrinterBarcodeRefused, WithAWarning) {
  std::string warning;
  EXPECT_FALSE(DrawBarcode(GetParam().field, &warning));
  EXPECT_NE(warning, "");
}

BarcodeSpec With(BarcodeSpec b, int32_t module, int32_t height) {
  b.module = module, b.height = height;
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    BadFields, PrinterBarcodeRefused,
    testing::Values(BadBarcode{"Code39LowerCase", Code('3', "abc")}, BadBarcode{"Code39Asterisk", Code('3', "A*B")},
                    BadBarcode{"Code39Empty", Code('3', "")}, BadBarcode{"Code128Empty", Code('C', "")},
                    BadBarcode{"Code128TooLong", Code('C', std::string(200, 'K'))},
                    BadBarcode{"Ean13Letter", Code('E', "12345678901a")},
                    BadBarcode{"Ean13WrongCheckDigit", Code('E', "4006381333932")},
                    BadBarcode{"Ean13TooLong", Code('E', "40063813339312")},
                    BadBarcode{"Ean13WithAddOn", Code('E', "400638133393+12")},
                    BadBarcode{"UpcAWrongCheckDigit", Code('U', "036000291450")},
                    BadBarcode{"PostnetLetter", Code('Z', "12a45")}, BadBarcode{"AddOnTooLong", Code('S', "123456")},
                    BadBarcode{"AddOnLetter", Code('S', "1a")}, BadBarcode{"UnknownSymbology", Code('Q', "123")},
                    BadBarcode{"ModuleZero", With(Code('C', "A"), 0, 40)},
                    BadBarcode{"HeightZero", With(Code('C', "A"), 2, 0)},
                    BadBarcode{"HeightAbsurd", With(Code('C', "A"), 2, 20000)},
                    BadBarcode{"ModuleAbsurd", With(Code('C', "KAVRO"), 2000, 40)},
                    BadBarcode{"AreaAbsurd", With(Code('C', "KAVRO"), 100, 12000)}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
