// The archive-compressed field inside a complete label, and its fallback.
#include <gtest/gtest.h>

#include <random>

#include "support/label_device.h"

using kavro::test::LabelDevice;
using kavro::test::Options;
using Pieces = std::vector<std::string>;

namespace {

// A width of 8 dots packs each row into one byte, so the length in rows is also the number of
// bytes in the field: 81 rows make the 81 and the 1 in "^GFC,42,81,1,".
Options ArchiveForm(int length, bool comments) {
  Options o;
  o.width = 8, o.length = length, o.binary = true, o.compress = true, o.comments = comments;
  return o;
}

TEST(ArchiveLabel, BlankPageOfEightyOneBytesGoesOutAsArchive) {
  for (bool comments : {false, true}) {
    SCOPED_TRACE(comments);
    LabelDevice d(ArchiveForm(81, comments));
    ASSERT_TRUE(DrvStartDoc(&d.so, nullptr, 1));
    ASSERT_TRUE(DrvStartPage(&d.so));
    ASSERT_TRUE(DrvSendPage(&d.so));
    Pieces p = d.pieces();
    // The remaining "^FXDrv" pieces are dropped first, so that fixed indexes into p hold with
    // comments on or off.
    std::erase_if(p, [](const std::string& s) { return s.starts_with("^FXDrv"); });
    // With comments on, two format notes stand after the opening piece and push the field header
    // from p[1] to p[3].
    const size_t c = comments ? 2 : 0;
    ASSERT_EQ(p.size(), 4 + c);
    EXPECT_EQ(p[0], "^XA^MCY^LRN\r\n");
    if (comments) {
      EXPECT_EQ(p[1], "^FX     Binary Output^FS\r\n");
      EXPECT_EQ(p[2], "^FX          Compressed^FS\r\n");
    }
    EXPECT_EQ(p[1 + c], "^FO0,0^GFC,42,81,1,");
    // The header counts 42 bytes, and the end byte makes 43.
    EXPECT_EQ(p[2 + c].size(), 43u);
    EXPECT_EQ(p[2 + c].back(), '\0') << "the archive's end byte goes out though the count leaves it out";
    EXPECT_EQ(p[3 + c], "\r\n^FS\r\n^XZ\r\n");
    DrvEndDoc(&d.so, 0);
  }
}

TEST(ArchiveLabel, DataThatCannotShrinkFallsBackToBinaryField) {
  for (bool comments : {false, true}) {
    SCOPED_TRACE(comments);
    LabelDevice d(ArchiveForm(200, comments));
    ASSERT_TRUE(DrvStartDoc(&d.so, nullptr, 1));
    ASSERT_TRUE(DrvStartPage(&d.so));
    std::mt19937 rng(3);
    // One random byte per row gives 200 bytes of noise. The fixed seed keeps them the same in
    // every run, so the fallback cannot come and go.
    for (int y = 0; y < 200; ++y) d.row(y)[0] = static_cast<BYTE>(rng());
    ASSERT_TRUE(DrvSendPage(&d.so));
    Pieces p = d.pieces();
    std::erase_if(p, [](const std::string& s) { return s.starts_with("^FXDrv"); });
    const size_t c = comments ? 2 : 0;
    if (comments) {
      EXPECT_EQ(p[1], "^FX     Binary Output^FS\r\n");
      EXPECT_EQ(p[2], "^FX          Non Compressed^FS\r\n");
    }
    EXPECT_EQ(p[1 + c], "^FO0,0^GFB,200,200,1,");
    EXPECT_EQ(p.back(), "\r\n^FS\r\n^XZ\r\n");
    DrvEndDoc(&d.so, 0);
  }
}

TEST(ArchiveLabel, FirstDeltaLabelClosesWithThePrinterSwitch) {
  Options o = ArchiveForm(81, false);
  // With delta on, the first label still carries a whole archive field; just its closing piece
  // changes, gaining "^MCN^LRY" before "^XZ".
  o.delta = true;
  LabelDevice d(o);
  ASSERT_TRUE(DrvStartDoc(&d.so, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&d.so));
  ASSERT_TRUE(DrvSendPage(&d.so));
  EXPECT_EQ(d.pieces()[1], "^FO0,0^GFC,42,81,1,");
  EXPECT_EQ(d.pieces().back(), "\r\n^FS\r\n^MCN^LRY^XZ\r\n");
  DrvEndDoc(&d.so, 0);
}

}  // namespace
