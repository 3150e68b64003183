// Page preparation: the quarter turn of landscape pages, and documents whose
// allocations fail one after another.
#include <gtest/gtest.h>

#include "support/label_device.h"

using kavro::test::LabelDevice;
using kavro::test::Options;
using namespace std::string_literals;

namespace {

Options Landscape4x6() {
  Options o;
  o.dpmm = 8, o.width = 1016, o.length = 1524, o.orientation = 2, o.binary = true;
  return o;
}

TEST(LandscapePage, KeepsWidthDotsRowsOfTheTurnedPage) {
  LabelDevice d(Landscape4x6());
  ASSERT_EQ(d.pDev->WidthDots, 1219);
  ASSERT_EQ(d.so.lDelta, 153);  // 1224 pixels: five spare bits per row
  ASSERT_TRUE(DrvStartDoc(&d.so, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&d.so));
  d.Black(1218, 0);  // last page column: first sent row
  d.Black(0, 807);   // first page column, last turned row (808 to 811 are dropped): last sent row
  ASSERT_TRUE(DrvSendPage(&d.so));
  const auto& p = d.pieces();
  ASSERT_EQ(p[1], "^FO0,0^GFB,123119,123119,101,");
  ASSERT_EQ(p.size(), 2u + 1219u + 1u);
  EXPECT_EQ(p[2], "\x80"s + std::string(100, '\0'));
  EXPECT_EQ(p[2 + 1218], std::string(100, '\0') + "\x01"s);
  for (int r = 1; r < 1218; ++r) ASSERT_EQ(p[2 + r], std::string(101, '\0')) << r;
  DrvEndDoc(&d.so, 0);
}

TEST(LandscapePage, CroppedDotLandsAtItsTurnedPosition) {
  Options o = Landscape4x6();
  o.crop = true;
  LabelDevice d(o);
  ASSERT_TRUE(DrvStartDoc(&d.so, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&d.so));
  d.Black(100, 41);  // page (x, y) goes to sent row 1218 - x, dot column y
  ASSERT_TRUE(DrvSendPage(&d.so));
  EXPECT_EQ(d.pieces()[1], "^FO40,1118^GFB,1,1,1,");
  EXPECT_EQ(d.pieces()[2], "\x40");
  DrvEndDoc(&d.so, 0);
}

// Every allocation of a document fails in turn: the document either fails at
// its start and keeps nothing, or goes on with less (no difference, no crop).
// Labels that go out whole leave the printer printing normally: a whole label
// printed reversed over the one before would be a wrong label.
TEST(DocumentAllocations, EachFailureInTurnIsSurvivedWithoutLeaks) {
  Options o;
  o.width = 40, o.length = 8, o.crop = true, o.delta = true, o.compress = true;
  const uint64_t baseline = kavro::host::MemoryStats().live_blocks;
  for (uint64_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    bool hit;
    {
      LabelDevice d(o);
      kavro::host::ResetMemoryStats();
      kavro::host::FailNthAllocation(nth);
      const BOOL started = DrvStartDoc(&d.so, nullptr, 1);
      const bool differences = d.pDev->pDeltaBitmap && d.pDev->pPrevBitmap;
      if (started) {
        for (int page = 0; page < 2; ++page) {
          ASSERT_TRUE(DrvStartPage(&d.so));
          d.Black(3 + page, 4);
          ASSERT_TRUE(DrvSendPage(&d.so));
        }
        ASSERT_TRUE(DrvEndDoc(&d.so, 0));
        EXPECT_EQ(d.pieces().back(), "^XA^MCY^LRN^XZ\r\n");
        EXPECT_EQ(std::count(d.pieces().begin(), d.pieces().end(), "\r\n^IMTMP^FS\r\n^MCN^LRY^XZ\r\n"),
                  differences ? 1 : 0);
      } else {
        EXPECT_TRUE(nth >= 3 && nth <= 6) << "only the row and output buffers are required";
        EXPECT_EQ(d.pDev->pOutput, nullptr);
        EXPECT_EQ(d.pDev->pDeltaBitmap, nullptr);
        EXPECT_TRUE(d.pieces().empty());
      }
      hit = kavro::host::AllocationCount() >= nth;
      kavro::host::FailNthAllocation(0);
    }
    EXPECT_EQ(kavro::host::MemoryStats().live_blocks, baseline);
    if (!hit) break;
  }
}

}  // namespace
