// The device font records: every IFIMETRICS field, the names and the
// parameter block, for the faces the engine sees.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "engine_host.h"
#include "fonts/catalogue.h"
#include "fonts_fixture.h"

using kavro::test::FindFace;
using kavro::test::FontDevice;
using kavro::test::NameOf;

namespace {

// The fields every record shares, whatever the face.
void ExpectCommonFields(const DEVFONT& f) {
  const IFIMETRICS& i = f.ifi;
  EXPECT_EQ(i.cjThis, 880u);
  EXPECT_EQ(i.cjIfiExtra, 0u);
  EXPECT_EQ(i.dpwszFamilyName, 184);
  EXPECT_EQ(i.dpwszStyleName, 264);
  EXPECT_EQ(i.dpwszFaceName, 344);
  EXPECT_EQ(i.dpwszUniqueName, 424);
  EXPECT_EQ(i.jWinCharSet, 0);
  EXPECT_EQ(i.chFirstChar, 0);
  EXPECT_EQ(i.chLastChar, 255);
  EXPECT_EQ(i.chDefaultChar, 149);
  EXPECT_EQ(i.chBreakChar, 32);
  EXPECT_EQ(i.ptlBaseline.x, 1);
  EXPECT_EQ(i.ptlBaseline.y, 0);
  EXPECT_EQ(i.ptlCaret.x, 0);
  EXPECT_EQ(i.ptlCaret.y, 1);
  EXPECT_EQ(std::memcmp(i.achVendId, "Unkn", 4), 0);
  EXPECT_EQ(i.fwdMacAscender, i.fwdWinAscender);
  EXPECT_EQ(i.fwdTypoAscender, i.fwdWinAscender);
  EXPECT_EQ(i.fwdMacDescender, -i.fwdWinDescender);
  EXPECT_EQ(i.fwdTypoDescender, -i.fwdWinDescender);
  EXPECT_EQ(i.fwdMacLineGap, i.fwdTypoLineGap);
  EXPECT_EQ(i.rclFontBox.left, 0);
  EXPECT_EQ(i.rclFontBox.top, i.fwdWinAscender);
  EXPECT_EQ(i.rclFontBox.right, i.fwdAveCharWidth);
  EXPECT_EQ(i.rclFontBox.bottom, -i.fwdWinDescender);
  EXPECT_STREQ(f.Param.Tag, "FontParam");
  EXPECT_EQ(std::u16string(f.FamilyName), std::u16string(f.FaceName));
  EXPECT_EQ(f.StyleName[0], 0);
  EXPECT_EQ(f.UniqueName[0], 0);
}

// A copy of the record with every field a face sets cleared: what remains
// must be the zeros the record started from, not the pool's junk.
std::vector<BYTE> UnnamedBytes(const DEVFONT& f) {
  DEVFONT c;
  std::memcpy(&c, &f, sizeof c);
  IFIMETRICS& i = c.ifi;
  i.cjThis = 0;
  i.dpwszFamilyName = i.dpwszStyleName = i.dpwszFaceName = i.dpwszUniqueName = 0;
  i.jWinPitchAndFamily = 0;
  i.usWinWeight = 0;
  i.flInfo = 0;
  i.fwdUnitsPerEm = i.fwdWinAscender = i.fwdWinDescender = 0;
  i.fwdMacAscender = i.fwdMacDescender = i.fwdMacLineGap = 0;
  i.fwdTypoAscender = i.fwdTypoDescender = i.fwdTypoLineGap = 0;
  i.fwdAveCharWidth = i.fwdMaxCharInc = 0;
  i.chLastChar = i.chDefaultChar = i.chBreakChar = 0;
  i.ptlBaseline = i.ptlAspect = i.ptlCaret = POINTL{};
  i.rclFontBox = RECTL{};
  std::memset(i.achVendId, 0, sizeof i.achVendId);
  std::memset(c.FamilyName, 0, sizeof c.FamilyName);
  std::memset(c.FaceName, 0, sizeof c.FaceName);
  FONTPARAM& p = c.Param;
  std::memset(p.Tag, 0, sizeof p.Tag);
  p.iFace = p.BarWidth = p.BarRatio = p.FontId = p.CmdLetter = p.HumanReadable = 0;
  p.PostnetHeight = p.CellHeight = p.CellWidth = p.CellAscent = 0;
  const auto* b = reinterpret_cast<const BYTE*>(&c);
  return std::vector<BYTE>(b, b + sizeof c);
}

}  // namespace

TEST(FontRecord, FontAMagnification3At203Dpi) {
  FontDevice d(203, 8);
  ASSERT_EQ(d.Count(), 109);
  const DEVFONT& f = *d.Face(1);
  ExpectCommonFields(f);
  EXPECT_EQ(NameOf(&f), u"Kavro Font A");
  EXPECT_EQ(f.ifi.jWinPitchAndFamily, 0x21);
  EXPECT_EQ(f.ifi.usWinWeight, 700);
  EXPECT_EQ(f.ifi.flInfo, 0x006B1822u);
  EXPECT_EQ(f.ifi.fwdUnitsPerEm, 27);
  EXPECT_EQ(f.ifi.fwdWinAscender, 21);
  EXPECT_EQ(f.ifi.fwdWinDescender, 6);
  EXPECT_EQ(f.ifi.fwdAveCharWidth, 18);
  EXPECT_EQ(f.ifi.fwdMaxCharInc, 18);
  EXPECT_EQ(f.ifi.fwdMacLineGap, 6);
  EXPECT_EQ(f.ifi.fwdTypoLineGap, 6);
  EXPECT_EQ(f.ifi.rclFontBox.top, 21);
  EXPECT_EQ(f.ifi.rclFontBox.right, 18);
  EXPECT_EQ(f.ifi.rclFontBox.bottom, -6);
  EXPECT_EQ(f.ifi.ptlAspect.x, 203);
  EXPECT_EQ(f.ifi.ptlAspect.y, 203);
  EXPECT_EQ(f.Param.iFace, 1);
  EXPECT_EQ(f.Param.FontId, 1);
  EXPECT_EQ(f.Param.CmdLetter, 'A');
  EXPECT_EQ(f.Param.CellHeight, 9);
  EXPECT_EQ(f.Param.CellWidth, 5);
  EXPECT_EQ(f.Param.CellAscent, 7);
  EXPECT_EQ(f.Param.BarWidth, 0);
  EXPECT_EQ(f.Param.BarRatio, 0);
  EXPECT_EQ(f.Param.HumanReadable, 0);
  EXPECT_EQ(f.Param.PostnetHeight, 0);
}

TEST(FontRecord, ScalableFaceIsTheSameAtEveryResolution) {
  for (auto [dpi, dpmm] : {std::pair{152, 6}, std::pair{203, 8}, std::pair{300, 12}, std::pair{609, 24}}) {
    SCOPED_TRACE(dpi);
    FontDevice d(dpi, dpmm);
    const ULONG i = FindFace(d, u"Kavro  Scalable");
    ASSERT_NE(i, 0u);
    const DEVFONT& f = *d.Face(i);
    ExpectCommonFields(f);
    EXPECT_EQ(f.ifi.fwdUnitsPerEm, 33);
    EXPECT_EQ(f.ifi.fwdWinAscender, 24);
    EXPECT_EQ(f.ifi.fwdWinDescender, 9);
    EXPECT_EQ(f.ifi.fwdAveCharWidth, 12);
    EXPECT_EQ(f.ifi.fwdMaxCharInc, 48);
    EXPECT_EQ(f.ifi.fwdMacLineGap, 9);
    EXPECT_EQ(f.ifi.rclFontBox.top, 24);
    EXPECT_EQ(f.ifi.rclFontBox.right, 12);
    EXPECT_EQ(f.ifi.rclFontBox.bottom, -9);
    EXPECT_EQ(f.ifi.usWinWeight, 400);
    EXPECT_EQ(f.ifi.jWinPitchAndFamily, 0x22);
    EXPECT_EQ(f.ifi.flInfo, 0x0008003Au);
    EXPECT_EQ(f.ifi.ptlAspect.x, dpi);
    EXPECT_EQ(f.Param.FontId, 9);
    EXPECT_EQ(f.Param.CmdLetter, '0');
    EXPECT_EQ(f.Param.CellHeight, 15);
    EXPECT_EQ(f.Param.CellWidth, 12);
    EXPECT_EQ(f.Param.CellAscent, 24);
  }
}

TEST(FontRecord, FontGKeepsItsSmallAscentAboveItsLargeDescent) {
  FontDevice d(300, 12);
  const ULONG i = FindFace(d, u"Kavro Font G", 5);
  ASSERT_NE(i, 0u);
  const DEVFONT& f = *d.Face(i);
  EXPECT_EQ(f.ifi.fwdUnitsPerEm, 300);
  EXPECT_EQ(f.ifi.fwdWinAscender, 75);
  EXPECT_EQ(f.ifi.fwdWinDescender, 225);
  EXPECT_EQ(f.ifi.fwdAveCharWidth, 240);
  EXPECT_EQ(f.Param.CellAscent, 15);
}

TEST(FontRecord, BarcodeFaces) {
  struct Case {
    LONG dpi, dpmm;
    std::u16string_view name;
    SHORT em, avg, barWidth, ratio, humanReadable, cellWidth, postnetHeight, cmdLetter, desc, gap;
  };
  const Case cases[] = {
      {300, 12, u"KV EAN13* 77mag", 100, 30, 3, 2, 'Y', 21, 0, 'E', 0, 0},
      {203, 8, u"KV UPCA* 115mag", 67, 33, 3, 2, 'Y', 21, 0, 'U', 0, 0},
      {203, 8, u"KV 39 10mil/3:1", 67, 38, 2, 3, 'N', 0, 0, '3', 0, 0},
      {203, 8, u"KV 39* 15mil/2:1", 67, 48, 3, 2, 'Y', 0, 0, '3', 0, 0},
      {152, 6, u"KV 128B 13mil", 50, 30, 2, 2, 'N', 0, 0, 'C', 0, 0},
      {203, 8, u"KV Postnet", 25, 51, 4, 0, 'N', 0, 25, 'Z', 5, 6},
      {609, 24, u"KV Postnet", 72, 152, 10, 0, 'N', 0, 72, 'Z', 12, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << kavro::test::Ascii(c.name) << " at " << c.dpi);
    FontDevice d(c.dpi, c.dpmm);
    const ULONG i = FindFace(d, c.name);
    ASSERT_NE(i, 0u);
    const DEVFONT& f = *d.Face(i);
    ExpectCommonFields(f);
    EXPECT_EQ(f.ifi.fwdUnitsPerEm, c.em);
    EXPECT_EQ(f.ifi.fwdWinAscender, c.em - c.desc);
    EXPECT_EQ(f.ifi.fwdWinDescender, c.desc);
    EXPECT_EQ(f.ifi.rclFontBox.bottom, -c.desc);
    EXPECT_EQ(f.ifi.fwdAveCharWidth, c.avg);
    EXPECT_EQ(f.ifi.fwdMaxCharInc, c.avg);
    EXPECT_EQ(f.ifi.fwdMacLineGap, c.gap);
    EXPECT_EQ(f.ifi.jWinPitchAndFamily, 0x21);
    EXPECT_EQ(f.Param.BarWidth, c.barWidth);
    EXPECT_EQ(f.Param.BarRatio, c.ratio);
    EXPECT_EQ(f.Param.HumanReadable, c.humanReadable);
    EXPECT_EQ(f.Param.CellWidth, c.cellWidth);
    EXPECT_EQ(f.Param.PostnetHeight, c.postnetHeight);
    EXPECT_EQ(f.Param.CmdLetter, c.cmdLetter);
    EXPECT_EQ(f.Param.CellHeight, 0);
    EXPECT_EQ(f.Param.CellAscent, 0);
  }
}

TEST(FontRecord, EveryOtherByteIsZeroDespiteJunkFromThePool) {
  for (auto [dpi, dpmm] : {std::pair{152, 6}, std::pair{203, 8}, std::pair{304, 12}, std::pair{609, 24}}) {
    SCOPED_TRACE(dpi);
    FontDevice d(dpi, dpmm);
    const std::vector<BYTE> zeros(sizeof(DEVFONT), 0);
    for (LONG i = 1; i <= d.Count(); ++i) {
      SCOPED_TRACE(i);
      const DEVFONT& f = *d.Face(i);
      ExpectCommonFields(f);
      ASSERT_EQ(UnnamedBytes(f), zeros);
      // Readers find the block from the record's size.
      EXPECT_EQ(FontParamOf(&f.ifi), &f.Param);
    }
  }
}

TEST(FontRecord, FailedAllocationDropsOneFaceAndRenumbersTheRest) {
  using namespace kavro::host;
  std::vector<std::u16string> full;
  {
    FontDevice d(203, 8);
    for (LONG i = 1; i <= d.Count(); ++i) full.push_back(NameOf(d.Face(i)));
  }
  ASSERT_EQ(full.size(), 109u);
  // The record of catalogue number n is the nth request: 1..5 are Font A
  // (x3 is face 1), 37 the scalable face (face 28), 198 POSTNET (face 109).
  for (auto [request, lostFace] : {std::pair{3, 1}, std::pair{37, 28}, std::pair{198, 109}}) {
    SCOPED_TRACE(request);
    const uint64_t live = MemoryStats().live_blocks;
    {
      FontDevice d(203, 8);
      FailNthAllocation(request);
      ASSERT_EQ(d.Count(), 108);
      FailNthAllocation(0);
      std::vector<std::u16string> names;
      for (LONG i = 1; i <= d.Count(); ++i) {
        names.push_back(NameOf(d.Face(i)));
        EXPECT_EQ(d.Face(i)->Param.iFace, i);
      }
      std::vector<std::u16string> expected = full;
      expected.erase(expected.begin() + (lostFace - 1));
      EXPECT_EQ(names, expected);
      EXPECT_EQ(MemoryStats().live_blocks, live + 108);
    }
    EXPECT_EQ(MemoryStats().live_blocks, live);
  }
}

TEST(FontRecord, NoMemoryMeansNoFacesUntilTheNextCountQuery) {
  using namespace kavro::host;
  const uint64_t live = MemoryStats().live_blocks;
  FontDevice d(203, 8);
  FailAllAllocations(true);
  EXPECT_EQ(d.Count(), 0);
  FailAllAllocations(false);
  EXPECT_EQ(MemoryStats().live_blocks, live);
  EXPECT_EQ(d.Count(), 109);
}
