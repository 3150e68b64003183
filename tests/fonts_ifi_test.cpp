// The device font records: every IFIMETRICS field, the names and the
// parameter block, for the faces the engine sees.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine_host.h"
#include "fonts/catalogue.h"
#include "support/fonts_fixture.h"

using kavro::test::FindFace;
using kavro::test::FontDevice;
using kavro::test::NameOf;

namespace {

// The fields every record shares, whatever the face.
void ExpectCommonFields(const DEVFONT& f) {
  // These values do not depend on the resolution or the face, so both the per-face examples and
  // the sweep over whole lists call this. A failed EXPECT here lets the caller carry on with its
  // own checks.
  const IFIMETRICS& i = f.ifi;
  EXPECT_EQ(i.cjThis, 880u);
  EXPECT_EQ(i.cjIfiExtra, 0u);
  // The four names sit 80 bytes apart (184, 264, 344, 424), which is 40 UTF-16 units from one name
  // to the next. The offsets count from the start of the IFIMETRICS, so a change to the layout in
  // front of the names moves them all.
  EXPECT_EQ(i.dpwszFamilyName, 184);
  EXPECT_EQ(i.dpwszStyleName, 264);
  EXPECT_EQ(i.dpwszFaceName, 344);
  EXPECT_EQ(i.dpwszUniqueName, 424);
  EXPECT_EQ(i.jWinCharSet, 0);
  EXPECT_EQ(i.chFirstChar, 0);
  EXPECT_EQ(i.chLastChar, 255);
  EXPECT_EQ(i.chDefaultChar, 149);
  EXPECT_EQ(i.chBreakChar, 32);
  // Text runs along +x and the caret stands along +y; these are direction vectors, not positions.
  EXPECT_EQ(i.ptlBaseline.x, 1);
  EXPECT_EQ(i.ptlBaseline.y, 0);
  EXPECT_EQ(i.ptlCaret.x, 0);
  EXPECT_EQ(i.ptlCaret.y, 1);
  EXPECT_EQ(std::memcmp(i.achVendId, "Unkn", 4), 0);
  // The Win descender is stored as a positive depth, while the Mac and Typo descenders carry a
  // minus sign. Font A at 203 dpi has a Win descender of 6, so the other two must hold -6.
  EXPECT_EQ(i.fwdMacAscender, i.fwdWinAscender);
  EXPECT_EQ(i.fwdTypoAscender, i.fwdWinAscender);
  EXPECT_EQ(i.fwdMacDescender, -i.fwdWinDescender);
  EXPECT_EQ(i.fwdTypoDescender, -i.fwdWinDescender);
  EXPECT_EQ(i.fwdMacLineGap, i.fwdTypoLineGap);
  // The box spans one average character from the origin, with y growing upwards. For Font A at 203
  // dpi it is left 0, top 21, right 18, bottom -6, and its height of 27 equals the units per em.
  EXPECT_EQ(i.rclFontBox.left, 0);
  EXPECT_EQ(i.rclFontBox.top, i.fwdWinAscender);
  EXPECT_EQ(i.rclFontBox.right, i.fwdAveCharWidth);
  EXPECT_EQ(i.rclFontBox.bottom, -i.fwdWinDescender);
  EXPECT_STREQ(f.Param.Tag, "FontParam");
  EXPECT_EQ(std::u16string(f.FamilyName), std::u16string(f.FaceName));
  // Just the terminator is looked at here. UnnamedBytes leaves the style and unique names
  // uncleared, so the rest of both arrays is compared with zero there.
  EXPECT_EQ(f.StyleName[0], 0);
  EXPECT_EQ(f.UniqueName[0], 0);
}

// A copy of the record with every field a face sets cleared: what remains
// must be the zeros the record started from, not the pool's junk.
std::vector<BYTE> UnnamedBytes(const DEVFONT& f) {
  DEVFONT c;
  // A byte copy keeps padding as it is in the record, which a member-wise assignment need not do,
  // so junk left in the padding would show up too.
  std::memcpy(&c, &f, sizeof c);
  IFIMETRICS& i = c.ifi;
  // A field that a face sets to something other than zero must be cleared below, or the zero
  // comparison fails for it. Fields expected to be zero, such as cjIfiExtra, jWinCharSet and
  // chFirstChar, are left alone on purpose so that they stay under test.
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
  // Both arrays are cleared whole, so characters behind the terminator of these two names are not
  // compared.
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

// One face size as the engine and text output must see it.
struct FaceCase {
  // Used as the test's name suffix, so it must be unique in the table and hold just letters,
  // digits and underscores.
  const char* label;
  LONG dpi, dpmm;
  std::u16string_view name;
  // Counts from 1. Font G at 300 dpi uses 5 to reach the face of 300 units.
  int size;    // nth size of the name in the list
  ULONG face;  // expected face index; 0: not pinned
  // In every row em is asc plus desc: 21 + 6 = 27 for Font A, 75 + 225 = 300 for Font G. Bar codes
  // other than POSTNET have no descent.
  FWORD em, asc, desc, avg, maxInc, gap;
  BYTE pitch;
  USHORT weight;
  FLONG info;
  // letter holds a character code, and humanReadable holds 'Y', 'N' or, for the text fonts, 0. The
  // cell sizes are those before magnification.
  SHORT fontId, letter, cellH, cellW, cellAsc, barWidth, ratio, humanReadable, postnetHeight;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaceCase. Without it a failure would print the parameter as raw bytes.
void PrintTo(const FaceCase& c, std::ostream* os) { *os << c.label; }

// The low bits are the pitch, 1 for fixed and 2 for variable, and 0x20 is the Swiss family.
constexpr BYTE kFixed = 0x21, kVariable = 0x22;
constexpr FLONG kFixedInfo = 0x006B1822, kScalableInfo = 0x0008003A;

// For text fonts the metrics are the cell times the magnification. Font A has a cell 9 high with
// ascent 7, so magnification 3 gives 27 and 21, leaving a descent of 6. The scalable face has the
// same metrics at all four resolutions; what changes is its face index, pinned at 152 and 203 dpi.
const FaceCase kFaceCases[] = {
    {"FontAx3At203", 203, 8, u"Kavro Font A", 1, 1, 27, 21, 6, 18, 18, 6, kFixed, 700, kFixedInfo, 1, 'A', 9, 5, 7, 0, 0, 0, 0},
    {"ScalableAt152", 152, 6, u"Kavro  Scalable", 1, 31, 33, 24, 9, 12, 48, 9, kVariable, 400, kScalableInfo, 9, '0', 15, 12, 24,
     0, 0, 0, 0},
    {"ScalableAt203", 203, 8, u"Kavro  Scalable", 1, 28, 33, 24, 9, 12, 48, 9, kVariable, 400, kScalableInfo, 9, '0', 15, 12, 24,
     0, 0, 0, 0},
    {"ScalableAt300", 300, 12, u"Kavro  Scalable", 1, 0, 33, 24, 9, 12, 48, 9, kVariable, 400, kScalableInfo, 9, '0', 15, 12, 24,
     0, 0, 0, 0},
    {"ScalableAt609", 609, 24, u"Kavro  Scalable", 1, 0, 33, 24, 9, 12, 48, 9, kVariable, 400, kScalableInfo, 9, '0', 15, 12, 24,
     0, 0, 0, 0},
    // Font G: ascent 15 and descent 45 per step, in that order; 72 points exactly.
    {"FontGx5At300", 300, 12, u"Kavro Font G", 5, 0, 300, 75, 225, 240, 240, 225, kFixed, 700, kFixedInfo, 6, 'G', 60, 40, 15, 0,
     0, 0, 0},
    {"Ean13_77magAt300", 300, 12, u"KV EAN13* 77mag", 1, 0, 100, 100, 0, 30, 30, 0, kFixed, 700, kFixedInfo, 34, 'E', 0, 21, 0, 3, 2,
     'Y', 0},
    {"UpcA115magAt203", 203, 8, u"KV UPCA* 115mag", 1, 0, 67, 67, 0, 33, 33, 0, kFixed, 700, kFixedInfo, 40, 'U', 0, 21, 0, 3, 2, 'Y',
     0},
    {"Code39_10mil3to1At203", 203, 8, u"KV 39 10mil/3:1", 1, 0, 67, 67, 0, 38, 38, 0, kFixed, 700, kFixedInfo, 21, '3', 0, 0, 0, 2, 3, 'N',
     0},
    {"Code39Star15milTallestAt203", 203, 8, u"KV 39* 15mil/2:1", 5, 0, 473, 473, 0, 48, 48, 0, kFixed, 700, kFixedInfo, 16, '3', 0, 0, 0, 3, 2,
     'Y', 0},
    {"Code128_13milAt152", 152, 6, u"KV 128B 13mil", 1, 0, 50, 50, 0, 30, 30, 0, kFixed, 700, kFixedInfo, 32, 'C', 0, 0, 0, 2, 2, 'N', 0},
    {"PostnetAt203", 203, 8, u"KV Postnet", 1, 109, 25, 20, 5, 51, 51, 6, kFixed, 700, kFixedInfo, 42, 'Z', 0, 0, 0, 4, 0, 'N', 25},
    {"PostnetAt609", 609, 24, u"KV Postnet", 1, 180, 72, 60, 12, 152, 152, 20, kFixed, 700, kFixedInfo, 42, 'Z', 0, 0, 0, 10, 0,
     'N', 72},
};

// Needs no state of its own: each case builds its device inside the test body.
class FontRecordExample : public testing::TestWithParam<FaceCase> {};

TEST_P(FontRecordExample, FieldByField) {
  const FaceCase& c = GetParam();
  {
    FontDevice d(c.dpi, c.dpmm);
    const ULONG i = FindFace(d, c.name, c.size);
    // Faces count from 1, so 0 means the name or that size of it was not found. The test has to
    // stop here, because the lines below read the record.
    ASSERT_NE(i, 0u);
    // A zero in the table leaves the position in the list unchecked; the fields are still
    // compared.
    if (c.face) {
      EXPECT_EQ(i, c.face);
    }
    const DEVFONT& f = *d.Face(i);
    ExpectCommonFields(f);
    const IFIMETRICS& m = f.ifi;
    EXPECT_EQ(m.fwdUnitsPerEm, c.em);
    EXPECT_EQ(m.fwdWinAscender, c.asc);
    EXPECT_EQ(m.fwdWinDescender, c.desc);
    EXPECT_EQ(m.fwdAveCharWidth, c.avg);
    EXPECT_EQ(m.fwdMaxCharInc, c.maxInc);
    EXPECT_EQ(m.fwdMacLineGap, c.gap);
    EXPECT_EQ(m.fwdTypoLineGap, c.gap);
    // ExpectCommonFields compares the box with the record's own ascender, descender and width.
    // Here it is held against the table, which also pins the numbers.
    EXPECT_EQ(m.rclFontBox.top, c.asc);
    EXPECT_EQ(m.rclFontBox.right, c.avg);
    EXPECT_EQ(m.rclFontBox.bottom, -c.desc);
    EXPECT_EQ(m.jWinPitchAndFamily, c.pitch);
    EXPECT_EQ(m.usWinWeight, c.weight);
    EXPECT_EQ(m.flInfo, c.info);
    // Horizontal and vertical resolution are equal, so both parts of the aspect are the dpi.
    EXPECT_EQ(m.ptlAspect.x, c.dpi);
    EXPECT_EQ(m.ptlAspect.y, c.dpi);
    const FONTPARAM& p = f.Param;
    // The block stores the index as a SHORT. The longest list in these tests has 180 faces, far
    // below its limit.
    EXPECT_EQ(p.iFace, static_cast<SHORT>(i));
    EXPECT_EQ(p.FontId, c.fontId);
    EXPECT_EQ(p.CmdLetter, c.letter);
    EXPECT_EQ(p.CellHeight, c.cellH);
    EXPECT_EQ(p.CellWidth, c.cellW);
    EXPECT_EQ(p.CellAscent, c.cellAsc);
    EXPECT_EQ(p.BarWidth, c.barWidth);
    EXPECT_EQ(p.BarRatio, c.ratio);
    EXPECT_EQ(p.HumanReadable, c.humanReadable);
    EXPECT_EQ(p.PostnetHeight, c.postnetHeight);
  }
}

// The label replaces the running number in the test name, so one face can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, FontRecordExample, testing::ValuesIn(kFaceCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(FontRecord, EveryOtherByteIsZeroDespiteJunkFromThePool) {
  for (auto [dpi, dpmm] : {std::pair{152, 6}, std::pair{203, 8}, std::pair{304, 12}, std::pair{609, 24}}) {
    SCOPED_TRACE(dpi);
    FontDevice d(dpi, dpmm);
    const std::vector<BYTE> zeros(sizeof(DEVFONT), 0);
    // The first Count() builds the list and the later ones return the same list, so calling it on
    // every turn neither rebuilds the records nor moves them.
    for (LONG i = 1; i <= d.Count(); ++i) {
      SCOPED_TRACE(i);
      const DEVFONT& f = *d.Face(i);
      ExpectCommonFields(f);
      // An assertion rather than an expectation: if one face carries junk the others probably do
      // too, and each failure prints two whole records.
      ASSERT_EQ(UnnamedBytes(f), zeros);
      // Readers find the block from the record's size.
      EXPECT_EQ(FontParamOf(&f.ifi), &f.Param);
    }
  }
}

TEST(FontRecord, FailedAllocationDropsOneFaceAndRenumbersTheRest) {
  using namespace kavro::host;
  // Names from a device with no failure, in face order. The scope around it frees that device
  // before any block count is taken.
  std::vector<std::u16string> full;
  {
    FontDevice d(203, 8);
    for (LONG i = 1; i <= d.Count(); ++i) full.push_back(NameOf(d.Face(i)));
  }
  ASSERT_EQ(full.size(), 109u);
  // The record of catalogue number n is the nth request: 1..5 are Font A
  // (x3 is face 1), 37 the scalable face (face 28), 198 POSTNET (face 109).
  for (auto [request, lostFace] : {std::pair{3, 1}, std::pair{37, 28}, std::pair{198, 109}}) {
    // Requests outnumber faces: POSTNET is request 198 but face 109. A request number therefore
    // cannot serve as a face index, and the pairs name both.
    SCOPED_TRACE(request);
    // Taken before the device exists, so the same number must come back once the scope below has
    // closed.
    const uint64_t live = MemoryStats().live_blocks;
    {
      FontDevice d(203, 8);
      // Armed after the device is built; its own record would otherwise use up the first request
      // and shift every number by one.
      FailNthAllocation(request);
      // The list is built inside this call, with one record refused. The loss of one face must not
      // end the build, so 108 of 109 remain.
      ASSERT_EQ(d.Count(), 108);
      // Disarmed before anything else asks for memory.
      FailNthAllocation(0);
      std::vector<std::u16string> names;
      for (LONG i = 1; i <= d.Count(); ++i) {
        names.push_back(NameOf(d.Face(i)));
        // The stored index follows the position in the shortened list. With face 28 lost, the
        // former face 29 must report 28.
        EXPECT_EQ(d.Face(i)->Param.iFace, i);
      }
      std::vector<std::u16string> expected = full;
      // lostFace counts from 1 and the vector from 0. For 109 this drops the last name, so the
      // order of the rest is checked with no renumbering.
      expected.erase(expected.begin() + (lostFace - 1));
      EXPECT_EQ(names, expected);
      EXPECT_EQ(MemoryStats().live_blocks, live + 1 + 108);  // the device record and its fonts
    }
    EXPECT_EQ(MemoryStats().live_blocks, live);
  }
}

TEST(FontRecord, NoMemoryMeansNoFacesUntilTheNextCountQuery) {
  using namespace kavro::host;
  const uint64_t live = MemoryStats().live_blocks;
  // Built before the failure is switched on, so that the device record exists and just the font
  // records are refused.
  FontDevice d(203, 8);
  FailAllAllocations(true);
  // An empty result is not kept as the final answer: the query at the end starts a fresh build and
  // finds all 109 faces.
  EXPECT_EQ(d.Count(), 0);
  FailAllAllocations(false);
  EXPECT_EQ(MemoryStats().live_blocks, live + 1);  // the device record alone
  EXPECT_EQ(d.Count(), 109);
}
