// Settings intake: the form test, the rebuild of the paper fields, the
// copied settings and the page geometry.
#include <gtest/gtest.h>

#include <cstring>

#include "output/device.h"

using namespace kavro;

namespace {

// Builds a DEVMODE whose public paper fields (500 x 300, quality 999) differ from what the label
// settings give, so a test can tell kept fields from rebuilt ones. dmDriverExtra reaches exactly
// to LABELSETTINGS_END, the shortest length NormalizeDevmode accepts.
KAVRODEVMODE Devmode(const char16_t* form, short width = 1016, short length = 1524) {
  KAVRODEVMODE dm{};
  dm.dm.dmSize = sizeof(DEVMODEW);
  dm.dm.dmDriverExtra = LABELSETTINGS_END - sizeof(DEVMODEW);
  dm.dm.dmOrientation = 1;
  dm.dm.dmPaperWidth = 500;
  dm.dm.dmPaperLength = 300;
  dm.dm.dmPrintQuality = 999;
  std::char_traits<char16_t>::copy(dm.dm.dmFormName, form, std::char_traits<char16_t>::length(form));
  dm.ls.DotsPerMm = 8;
  dm.ls.LabelWidth = width;
  dm.ls.LabelLength = length;
  return dm;
}

struct FormCase {
  const char16_t* name;
  bool kept;  // the public paper fields stand as they are
};

TEST(SettingsIntake, FormTestDecidesWhetherPaperFieldsAreRebuilt) {
  const FormCase cases[] = {
      {u"Label Stock", true},
      {u"4.00 x 6.00 Label Stock", true},      // first 'L' at position 12
      {u"Label Stock 4x6", false},             // something after "Stock"
      {u"Large Label Stock", false},           // the first 'L' begins another word
      {u"abcdefghijklmnopqrstuvwxyLabel Stock", false},  // first 'L' at 25
      {u"abcdefghijklmnopqrsLabel StockXY", true},       // 'L' at 19: compared up to 29 only
      {u"abcdefghijklmnopqrsLabel Stoxx", false},
      {u"label stock", false},
      {u"", false},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    KAVRODEVMODE dm = Devmode(c.name);
    ASSERT_TRUE(NormalizeDevmode(&dm.dm));
    // The label settings are in tenths of a millimetre and replace the paper size unchanged. The
    // resolution is derived: 8 dots per mm times 25.4 is 203.2, cut to 203.
    EXPECT_EQ(dm.dm.dmPaperWidth, c.kept ? 500 : 1016);
    EXPECT_EQ(dm.dm.dmPaperLength, c.kept ? 300 : 1524);
    EXPECT_EQ(dm.dm.dmPrintQuality, c.kept ? 999 : 203);
  }
}

TEST(SettingsIntake, RebuildWritesEveryPaperFieldAndClearsTheChangeFlag) {
  // This form name on its own would keep the paper fields, so the rebuild checked below is due to
  // LabelSizeChanged.
  KAVRODEVMODE dm = Devmode(u"Label Stock");
  dm.ls.LabelSizeChanged = 1;
  dm.ls.DotsPerMm = 12;
  dm.dm.dmScale = 7;
  ASSERT_TRUE(NormalizeDevmode(&dm.dm));
  EXPECT_EQ(dm.ls.LabelSizeChanged, 0);
  EXPECT_EQ(dm.dm.dmPaperSize, 0);
  EXPECT_EQ(dm.dm.dmScale, 100);
  EXPECT_EQ(dm.dm.dmPrintQuality, 304);
  EXPECT_EQ(dm.dm.dmYResolution, 304);
  // Resolutions are cut, not rounded: 24 dots per mm is 609.6 dpi and gives 609, just as 12 gives
  // 304 from 304.8.
  for (auto [dpmm, dpi] : {std::pair{6, 152}, {8, 203}, {24, 609}}) {
    KAVRODEVMODE d = Devmode(u"x");
    d.ls.DotsPerMm = static_cast<int8_t>(dpmm);
    ASSERT_TRUE(NormalizeDevmode(&d.dm));
    EXPECT_EQ(d.dm.dmPrintQuality, dpi);
  }
  // Any nonzero paper size, or a zero dimension, also rebuilds.
  KAVRODEVMODE sized = Devmode(u"Label Stock");
  // The form name matches and the change flag is clear, which leaves the paper size as the reason
  // for the rebuild.
  sized.dm.dmPaperSize = 9;
  ASSERT_TRUE(NormalizeDevmode(&sized.dm));
  EXPECT_EQ(sized.dm.dmPaperWidth, 1016);
}

TEST(SettingsIntake, RejectsDevmodesWithoutLabelSizeOrTooShort) {
  // A zero width is refused only after the rebuild has run, so the call fails and has still
  // written to the record.
  KAVRODEVMODE dm = Devmode(u"x", 0, 1524);
  EXPECT_FALSE(NormalizeDevmode(&dm.dm));
  EXPECT_EQ(dm.dm.dmPaperWidth, 0) << "the rebuilt fields stay in the caller's DEVMODE";
  EXPECT_FALSE(NormalizeDevmode(nullptr));
  KAVRODEVMODE shortDm = Devmode(u"x");
  // One byte less than the settings need. The length is tested before any write, unlike the zero
  // width above.
  shortDm.dm.dmDriverExtra = LABELSETTINGS_END - sizeof(DEVMODEW) - 1;
  EXPECT_FALSE(NormalizeDevmode(&shortDm.dm));
  EXPECT_EQ(shortDm.dm.dmPaperWidth, 500) << "a DEVMODE too short for the settings is not touched";
}

// Runs the intake in its required order: the paper fields are normalized in place before the other
// two calls read the DEVMODE. EXPECT is used because ASSERT cannot return from a function with a
// result.
DeviceInfo Intake(KAVRODEVMODE& dm) {
  DeviceInfo dev{};
  EXPECT_TRUE(NormalizeDevmode(&dm.dm));
  CopySettings(&dev, &dm.dm);
  SetupGeometry(&dev, &dm.dm);
  return dev;
}

TEST(SettingsIntake, GeometryFollowsOrientation) {
  KAVRODEVMODE dm = Devmode(u"x");
  DeviceInfo portrait = Intake(dm);
  // 1016 tenths of a millimetre at 8 dots per mm are 812.8 dots, cut to 812; 1524 gives 1219.
  // Landscape swaps the dots and the tenths alike.
  EXPECT_EQ(portrait.WidthDots, 812);
  EXPECT_EQ(portrait.HeightDots, 1219);
  EXPECT_EQ(portrait.Dpi, 203);
  dm = Devmode(u"x");
  dm.dm.dmOrientation = 2;
  DeviceInfo landscape = Intake(dm);
  EXPECT_EQ(landscape.WidthDots, 1219);
  EXPECT_EQ(landscape.HeightDots, 812);
  EXPECT_EQ(landscape.WidthTenthMm, 1524);
}

TEST(SettingsIntake, SizesWithoutUsableDotsLeaveNoPage) {
  struct Case {
    int8_t dpmm;
    short width, length;
  } cases[] = {{0, 1016, 1524}, {-8, 1016, 1524}, {8, -1016, 1524}, {8, 1, 1524}, {127, 32767, 32767}};
  // NormalizeDevmode accepts all of these; it is SetupGeometry that drops the page. A width of 1
  // gives 0.8 dots, cut to 0, and clears the height too, though 1524 alone would give 1219. The
  // last case comes to 416140 dots a side and is refused as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.dpmm) << " " << c.width << "x" << c.length);
    KAVRODEVMODE dm = Devmode(u"x", c.width, c.length);
    dm.ls.DotsPerMm = c.dpmm;
    DeviceInfo dev = Intake(dm);
    EXPECT_EQ(dev.WidthDots, 0);
    EXPECT_EQ(dev.HeightDots, 0);
  }
}

TEST(SettingsIntake, CopiesTheOptionsAndAFullPrefix) {
  KAVRODEVMODE dm = Devmode(u"x");
  dm.ls.BinaryOutput = 1, dm.ls.Compress = 2, dm.ls.SendPrefix = 3, dm.ls.Crop = 4, dm.ls.Delta = 5;
  dm.ls.DebugComments = 6;
  dm.dm.dmCopies = -2;
  // No NUL among the 80 characters: the length of 80 below holds only if the copy in DeviceInfo is
  // terminated after them.
  std::memset(dm.ls.Prefix, 'z', 80);
  DeviceInfo dev = Intake(dm);
  EXPECT_EQ(dev.BinaryOutput + dev.Compress + dev.SendPrefix + dev.Crop + dev.Delta, 15);
  EXPECT_EQ(dev.DebugComments, 6);
  EXPECT_EQ(dev.Copies, -2);
  EXPECT_EQ(std::strlen(dev.Prefix), 80u);
}

}  // namespace
