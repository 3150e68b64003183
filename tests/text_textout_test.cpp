// Text output dispatch: the text field, the label header, the single write,
// the engine path, and the command buffer for strings of any length.
#include <gtest/gtest.h>

#include "engine_host.h"
#include "fontobj.h"
#include "output/kpl.h"
#include "support/label_device.h"
#include "support/text_fixture.h"

namespace {

using namespace kavro::test;
using kavro::PutTextField;

constexpr LONG kWidth = 812;

// The data defaults to empty because the command cases check only position and font; the empty
// field is still written after them.
std::string TextField(const FONTPARAM& face, const RECTL& box, bool landscape, const std::u16string& data = u"") {
  return Build(static_cast<LONG>(data.size()), [&](char* p) {
    return PutTextField(p, box, landscape, kWidth, &face, data.data(), static_cast<LONG>(data.size()));
  });
}

struct TextFieldCase {
  const char* what;
  FONTPARAM face;
  RECTL box;
  bool landscape;
  std::string command;  // before the field data
};

class TextFieldCommand : public testing::TestWithParam<TextFieldCase> {};

TEST_P(TextFieldCommand, IsExact) {
  const TextFieldCase& c = GetParam();
  EXPECT_EQ(TextField(c.face, c.box, c.landscape), c.command + "\r\n^FV^FS\r\n");
}

// Page 812 dots wide.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, TextFieldCommand,
    testing::Values(TextFieldCase{"Font A", kFontA, Box(100, 50, 68), false, "^FT100,62^AAN,18,10"},
                    TextFieldCase{"Font A landscape", kFontA, Box(100, 50, 68), true, "^FT64,712^AAB,18,10"},
                    TextFieldCase{"Font D", kFontD, Box(20, 30, 70), false, "^FT20,56^ADN,36,20"},
                    TextFieldCase{"Font G", kFontG, Box(10, 0, 130), false, "^FT10,28^AGN,120,80"},
                    TextFieldCase{"scalable", kScalable, Box(100, 50, 90), false, "^FT100,82^A0N,40"},
                    TextFieldCase{"scalable landscape", kScalable, Box(100, 50, 90), true, "^FT82,712^A0B,40"}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

// Font A grows by whole factors: 26 dots hold its 9-dot cell twice but not three times, and a box
// of 5 dots still gets factor 1. The scalable face takes the box height itself, with the line at
// 50 + 0.8 x 55 = 94. In landscape the second coordinate is 812 minus the left edge, so a left
// edge of 900 would give -88 and is written as 0. Above the top edge, -40 + 12 is negative and
// becomes 0 too.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, TextFieldCommand,
    testing::Values(
        TextFieldCase{"box lower than a cell: base size", kFontA, Box(100, 50, 55), false, "^FT100,56^AAN,9,5"},
        TextFieldCase{"Font A 26 high: magnification 2", kFontA, Box(100, 50, 76), false, "^FT100,62^AAN,18,10"},
        TextFieldCase{"scalable in 55 dots", kScalable, Box(100, 50, 105), false, "^FT100,94^A0N,55"},
        TextFieldCase{"Font G magnification 3", kFontG, Box(10, 0, 180), false, "^FT10,42^AGN,180,120"},
        TextFieldCase{"landscape uses the full ascent", kFontD, Box(20, 30, 70), true, "^FT58,792^ADB,36,20"},
        TextFieldCase{"landscape box beyond the right edge", kFontD, Box(900, 30, 70), true, "^FT58,0^ADB,36,20"},
        TextFieldCase{"box above the top edge", kFontA, Box(-5, -40, -22), false, "^FT0,0^AAN,18,10"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A portrait page 812 dots wide.
Options Page(bool comments) {
  Options o;
  o.dpmm = 8;
  // 1015 x 8 / 10 gives the 812 dots from which landscape positions are counted.
  o.width = 1015;
  o.length = 200;
  o.comments = comments;
  return o;
}

// A device with a recording printer and the font and string objects the
// engine would pass with a text call.
class TextOut : public testing::Test {
 protected:
  // The record is tied to the call only through font.pifi, so that pointer is the driver's way
  // from the font object to the Param that Draw fills in. DEVICE_FONTTYPE selects the driver's own
  // fields; a test can change it before drawing.
  explicit TextOut(bool comments = false) : dev(Page(comments)) {
    record.ifi.cjThis = sizeof(DEVFONT);
    font.pifi = &record.ifi;
    font.fo.flFontType = DEVICE_FONTTYPE;
  }

  // The box is passed only as the clip bounds, and the field position follows from it; the string
  // object's own rectangle stays zero. cGlyphs carries the length in UTF-16 code units.
  BOOL Draw(const FONTPARAM& face, const RECTL& box, std::u16string s) {
    record.Param = face;
    chars = std::move(s);
    STROBJ str{};
    str.cGlyphs = static_cast<ULONG>(chars.size());
    str.pwszOrg = chars.data();
    CLIPOBJ clip{};
    clip.rclBounds = box;
    BRUSHOBJ brush{};
    POINTL origin{0, 0};
    return DrvTextOut(&dev.so, &str, font.object(), &clip, nullptr, nullptr, &brush, nullptr, &origin,
                      R2_COPYPEN_MIX);
  }
  const std::vector<std::string>& pieces() const { return dev.pieces(); }

  LabelDevice dev;
  // Declared before font, which keeps a pointer into it, so the record is destroyed after font.
  DEVFONT record{};
  kavro::host::RealizedFont font;
  std::u16string chars;
};

// The comments option is fixed when the base fixture builds the device, and TEST_F uses the
// default constructor, so the option needs a fixture of its own.
class TextOutWithComments : public TextOut {
 protected:
  TextOutWithComments() : TextOut(true) {}
};

// The first Draw sets LabelOpen, so the second adds only its field: three writes for two calls.
TEST_F(TextOut, FirstFieldOfADocumentOpensTheLabel) {
  EXPECT_TRUE(Draw(kFontA, Box(100, 50, 68), u"ABC"));
  EXPECT_TRUE(Draw(kFontD, Box(20, 30, 70), u"D"));
  EXPECT_EQ(pieces(), (std::vector<std::string>{"^XA^MCY^LRN\r\n", "^FT100,62^AAN,18,10\r\n^FVABC^FS\r\n",
                                                "^FT20,56^ADN,36,20\r\n^FVD^FS\r\n"}));
  EXPECT_EQ(dev.pDev->LabelOpen, 1u);
}

TEST_F(TextOut, LaterLabelsOpenWithTheShortHeader) {
  dev.pDev->PageCount = 1;
  EXPECT_TRUE(Draw(kCode128, Box(100, 50, 150), u"42"));
  EXPECT_EQ(pieces(), (std::vector<std::string>{"^XA\r\n", "^FT100,130^BY2^BCN,50,N,N\r\n^FV42^FS\r\n"}));
}

TEST_F(TextOut, OpenLabelGetsNoSecondHeader) {
  // Setting this beforehand keeps the header out, so pieces() holds only the field. Several later
  // tests start the same way.
  dev.pDev->LabelOpen = 1;
  EXPECT_TRUE(Draw(kFontA, Box(100, 50, 68), u"x"));
  EXPECT_EQ(pieces(), (std::vector<std::string>{"^FT100,62^AAN,18,10\r\n^FVx^FS\r\n"}));
}

// The main symbol takes the first 12 of the 14 digits, and the remaining "23" goes to the ^BS
// field. The two literals below have no comma between them: they are one string, hence one write.
TEST_F(TextOut, BothFieldsOfAnExtendedSymbolGoInOneWrite) {
  dev.pDev->LabelOpen = 1;
  EXPECT_TRUE(Draw(kEan13, Box(100, 50, 150), Digits(14)));
  EXPECT_EQ(pieces(), (std::vector<std::string>{"^FT128,130^BY2^BEN,50,Y,N\r\n^FV012345678901^FS\r\n"
                                                "^FT331,130^BSN,37,\r\n^FV23^FS\r\n"}));
}

TEST_F(TextOut, LandscapePageTurnsTheField) {
  // Orientation 2 changes the letter N in the commands to B, and the left edge 100 becomes the
  // second coordinate, 812 - 100 = 712, for text and barcode alike.
  dev.pDev->Orientation = 2;
  dev.pDev->LabelOpen = 1;
  EXPECT_TRUE(Draw(kFontA, Box(100, 50, 68), u"A"));
  EXPECT_TRUE(Draw(kCode39, Box(100, 50, 150), u"A"));
  EXPECT_EQ(pieces(), (std::vector<std::string>{"^FT64,712^AAB,18,10\r\n^FVA^FS\r\n",
                                                "^FT130,712^BY2,3.0,50^B3B,N,50,Y,N\r\n^FVA^FS\r\n"}));
}

TEST_F(TextOut, ZeroByteCharacterKeepsTheFieldEnd) {
  dev.pDev->LabelOpen = 1;
  EXPECT_TRUE(Draw(kFontA, Box(100, 50, 68), u"A\u0100B"));
  EXPECT_EQ(pieces(), (std::vector<std::string>{"^FT100,62^AAN,18,10\r\n^FVA\xDF" "B^FS\r\n"}));
}

TEST_F(TextOutWithComments, CommentComesBeforeTheHeader) {
  EXPECT_TRUE(Draw(kFontA, Box(100, 50, 68), u"A"));
  EXPECT_EQ(pieces(), (std::vector<std::string>{"^FXDrvTextOut^FS\r\n", "^XA^MCY^LRN\r\n",
                                                "^FT100,62^AAN,18,10\r\n^FVA^FS\r\n"}));
}

// Fonts that are not device fonts go back to the engine, whatever their
// record holds; this engine cannot render these objects and says so.
TEST_F(TextOutWithComments, OtherFontsGoToTheEngine) {
  // The face is kFontA in both passes, so flFontType alone decides. The sink is cleared because
  // pieces() would otherwise still hold the first pass's comments. LabelOpen must stay 0, since no
  // field was written.
  for (FLONG type : {FLONG{0}, TRUETYPE_FONTTYPE}) {
    SCOPED_TRACE(type);
    dev.sink.clear();
    font.fo.flFontType = type;
    EXPECT_FALSE(Draw(kFontA, Box(100, 50, 68), u"A")) << "the engine's result";
    EXPECT_EQ(pieces(), (std::vector<std::string>{"^FXDrvTextOut^FS\r\n", "^FXSend to GDI^FS\r\n"}));
    EXPECT_EQ(dev.pDev->LabelOpen, 0u);
  }
}

// ------------------------------------------------------------------ the command buffer
std::string EscapedPairs(int pairs) {
  // The field data expected for Pairs(pairs): 18 bytes for each pair and the final 0xFD.
  std::string s;
  for (int i = 0; i < pairs; ++i) s += "~CC\xFD^~CC^~CD\xFE,~CD,";
  return s + "\xFD";
}
// Gives 2 x pairs + 1 code units. The trailing 0xFD forces run-by-run escaping, so every caret and
// comma grows to nine bytes.
std::u16string Pairs(int pairs) {
  std::u16string s;
  for (int i = 0; i < pairs; ++i) s += u"^,";
  return s + u"\u00FD";
}

// Ordinary strings are built on the stack; a string whose worst case does
// not fit there gets one block, freed before the call returns.
TEST_F(TextOut, BufferFromTheEngineOnlyForLongStrings) {
  dev.pDev->LabelOpen = 1;
  struct Case {
    int pairs;
    uint64_t blocks;
  };
  // 43 pairs are 87 code units and still fit on the stack; 44 pairs are 89 and need the block.
  for (const Case& c : {Case{1, 0}, Case{43, 0}, Case{44, 1}, Case{300, 1}}) {
    SCOPED_TRACE(c.pairs);
    dev.sink.clear();
    kavro::host::ResetMemoryStats();
    // Taken just before the call, so a block that Draw did not free would show as a difference.
    const uint64_t live = kavro::host::MemoryStats().live_blocks;
    EXPECT_TRUE(Draw(kCode128, Box(100, 50, 150), Pairs(c.pairs)));
    EXPECT_EQ(kavro::host::AllocationCount(), c.blocks);
    EXPECT_EQ(kavro::host::MemoryStats().live_blocks, live);
    EXPECT_EQ(pieces(), (std::vector<std::string>{"^FT100,130^BY2^BCN,50,N,N\r\n^FV" + EscapedPairs(c.pairs) +
                                                  "^FS\r\n"}));
  }
}

TEST_F(TextOut, MillionCharacterStringIsOneField) {
  dev.pDev->LabelOpen = 1;
  std::u16string s(1000000, u'K');
  // With no substitute byte in the data, the caret's role moves once for the whole field: 500000
  // letters come before the caret and 499999 after it.
  s[500000] = u'^';
  EXPECT_TRUE(Draw(kFontD, Box(20, 30, 70), s));
  ASSERT_EQ(pieces().size(), 1u);
  const std::string expected = "^FT20,56^ADN,36,20\r\n^FV~CC\xFD" + std::string(500000, 'K') + "^" +
                               std::string(499999, 'K') + "~CC^^FS\r\n";
  EXPECT_EQ(pieces()[0], expected);
}

// No room for a long field: nothing of it goes out, not even the label
// header, and the engine learns the call failed for want of memory.
TEST_F(TextOutWithComments, FieldWithoutMemoryFailsTheCallBeforeWriting) {
  kavro::host::ClearLastError();
  kavro::host::FailNthAllocation(1);
  // Written out, this field is only 228 bytes, but the buffer is chosen by the worst case for 200
  // characters. An allocation is therefore made, and it is the one set to fail.
  EXPECT_FALSE(Draw(kFontD, Box(20, 30, 70), std::u16string(200, u'K')));
  // Must come before the second Draw, which needs a block of the same size.
  kavro::host::FailNthAllocation(0);
  EXPECT_EQ(kavro::host::LastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(pieces(), (std::vector<std::string>{"^FXDrvTextOut^FS\r\n"}));
  EXPECT_EQ(dev.pDev->LabelOpen, 0u);

  EXPECT_TRUE(Draw(kFontD, Box(20, 30, 70), std::u16string(200, u'K')));
  // One comment from the failed call, then comment, header and field from the second. The header
  // still appears because the failure left LabelOpen at 0.
  ASSERT_EQ(pieces().size(), 4u);
  EXPECT_EQ(pieces()[2], "^XA^MCY^LRN\r\n");
}

}  // namespace
