// Whole labels through the document and page entry points, piece by piece.
#include <gtest/gtest.h>

#include "support/label_device.h"

using kavro::test::LabelDevice;
using kavro::test::Options;
using Pieces = std::vector<std::string>;
using namespace std::string_literals;

namespace {

// Runs one document of `pages` pages; `draw` paints page p.
template <typename Draw>
void RunDocument(LabelDevice& d, int pages, Draw draw, const char16_t* name = u"doc") {
  // The call order the entry points expect: one start, a start and a send around the drawing of
  // each page, one end. Job id 7 is nonzero, so a prefix would go out if the options asked for it.
  // A failed ASSERT leaves only this function, not the calling test.
  ASSERT_TRUE(DrvStartDoc(&d.so, const_cast<PWSTR>(name), 7));
  for (int p = 0; p < pages; ++p) {
    ASSERT_TRUE(DrvStartPage(&d.so));
    draw(p);
    ASSERT_TRUE(DrvSendPage(&d.so));
  }
  ASSERT_TRUE(DrvEndDoc(&d.so, 0));
}

TEST(Label, SinglePixelCroppedBinaryPage) {
  Options o;
  o.width = 100, o.length = 60, o.binary = true, o.crop = true;
  LabelDevice d(o);
  RunDocument(d, 1, [&](int) { d.Black(17, 40); });
  // Cropping works in whole bytes across: dot 17 lies in the byte that starts at 16, as its second
  // bit from the left, hence ^FO16 and 0x40. Rows are cropped exactly, so y stays 40. The last
  // piece is the reset label from DrvEndDoc.
  EXPECT_EQ(d.pieces(), (Pieces{"^XA^MCY^LRN\r\n", "^FO16,40^GFB,1,1,1,", "\x40", "\r\n^FS\r\n^XZ\r\n",
                                "^XA^MCY^LRN^XZ\r\n"}));
}

TEST(Label, TwoByTwoHexadecimalLabel) {
  Options o;  // 16 x 2 dots: two rows of two bytes
  LabelDevice d(o);
  RunDocument(d, 1, [&](int) { d.Black(0, 0), d.Black(15, 1); });
  // The graphic is first stored as TMP, 4 bytes at 2 a row, then placed with ^IM. The leftmost dot
  // is the top bit of its byte: dot 0 gives 8000 and dot 15 gives 0001. The position goes out as
  // separate number pieces.
  EXPECT_EQ(d.pieces(), (Pieces{"^XA^MCY^LRN\r\n", "~DGTMP,4,2,\n", "8000", "\r\n", "0001", "\r\n", "\r\n^FO", "0",
                                ",", "0", "\r\n^IMTMP^FS\r\n^XZ\r\n", "^XA^MCY^LRN^XZ\r\n"}));
}

TEST(Label, CompressedRowsUseFillRepeatAndRunLetters) {
  Options o;
  o.width = 64, o.length = 5, o.compress = true;  // 8 bytes a row
  LabelDevice d(o);
  RunDocument(d, 1, [&](int) {
    for (int x = 0; x < 64; ++x) d.Black(x, 2);   // row 2 all black
    for (int x = 0; x < 12; ++x) d.Black(x, 3);   // row 3: FFF0 then zeros
    d.Black(63, 4);                                // row 4: ends in 01
  });
  // Row 0 white (","), row 1 repeats (":"), row 2 black ("!"), row 3 "FFF", the odd zero and the fill,
  // row 4 fifteen zeros and "1" as run letters.
  EXPECT_EQ(d.pieces(), (Pieces{"^XA^MCY^LRN\r\n", "~DGTMP,40,8,\n", ",", ":", "!", "IF0,", "U01", "\r\n^FO", "0", ",",
                                "0", "\r\n^IMTMP^FS\r\n^XZ\r\n", "^XA^MCY^LRN^XZ\r\n"}));
}

TEST(Label, CopyCountStandsInsideTheLabelAheadOfItsGraphic) {
  Options o;
  o.binary = true, o.copies = 3;
  LabelDevice d(o);
  RunDocument(d, 1, [](int) {});
  const Pieces& p = d.pieces();
  // Stops here if pieces are missing, since the checks below index up to p[4].
  ASSERT_GE(p.size(), 5u);
  EXPECT_EQ((Pieces{p[0], p[1], p[2], p[3]}), (Pieces{"^XA^MCY^LRN\r\n", "\r\n^PQ", "3", ",0,1,Y\r\n"}));
  EXPECT_EQ(p[4], "^FO0,0^GFB,4,4,2,");
}

TEST(Label, DeltaDocumentSendsDifferencesAndSwitchesThePrinter) {
  Options o;
  o.binary = true, o.delta = true;
  LabelDevice d(o);
  RunDocument(d, 3, [&](int page) {
    d.Black(0, 0);
    if (page == 1) d.Black(9, 1);
  });
  const std::string close = "\r\n^FS\r\n^XZ\r\n", cmd = "^FO0,0^GFB,4,4,2,";
  // The first page goes out whole, and its close tells the printer to keep the image (^MCN) and
  // print reversed (^LRY). Later pages send only the dots that changed: dot 9 of row 1 is 0x40 in
  // the second byte. Sending it on page 1 turns it on, and sending it again on page 2 turns it
  // off. The reset label at the end restores normal printing.
  EXPECT_EQ(d.pieces(),
            (Pieces{"^XA^MCY^LRN\r\n", cmd, "\x80\x00"s, "\x00\x00"s, "\r\n^FS\r\n^MCN^LRY^XZ\r\n",  // whole page
                    "^XA\r\n", cmd, "\x00\x00"s, "\x00\x40"s, close,                              // the new dot
                    "^XA\r\n", cmd, "\x00\x00"s, "\x00\x40"s, close,                              // and it goes again
                    "^XA^MCY^LRN^XZ\r\n"}));
}

TEST(Label, DeltaAndCropOnAnUnchangedLabelSendTheBlankRow) {
  Options o;
  o.width = 64, o.length = 4, o.binary = true, o.delta = true, o.crop = true;
  LabelDevice d(o);
  RunDocument(d, 2, [&](int) { d.Black(30, 2); });
  const Pieces& p = d.pieces();
  // Second label: the cropped difference is empty.
  auto second = std::find(p.begin(), p.end(), "^XA\r\n");
  ASSERT_NE(second, p.end());
  // An empty difference still needs a field with data: 4 bytes at 4 a row make one blank row,
  // narrower than the 8 bytes of a full page row.
  EXPECT_EQ(*(second + 1), "^FO0,0^GFB,4,4,4,");
  EXPECT_EQ(*(second + 2), "\x00\x00\x00\x00"s);
}

TEST(Label, CancelAfterSecondRowOfTenRowBinaryField) {
  Options o;
  o.length = 10, o.binary = true;
  LabelDevice d(o);
  ASSERT_TRUE(DrvStartDoc(&d.so, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&d.so));
  // Armed for 2, the abort takes effect once two rows are out. DrvSendPage still reports success
  // and closes the label.
  kavro::host::ArmAbort(2);
  EXPECT_TRUE(DrvSendPage(&d.so));
  kavro::host::ArmAbort(0);
  EXPECT_TRUE(DrvEndDoc(&d.so, ED_ABORTDOC));
  // The field header, with its 20 bytes for ten rows of 2, is written before the rows and so keeps
  // the full size although two rows follow it.
  EXPECT_EQ(d.pieces(), (Pieces{"^XA^MCY^LRN\r\n", "^FO0,0^GFB,20,20,2,", "\0\0"s, "\0\0"s, "Abort or Cancel hit\r\n",
                                "\r\n^FS\r\n^XZ\r\n", "^XA^MCY^LRN^XZ\r\n"}));
}

TEST(Label, CancelledHexadecimalFieldStopsTheRowsAndStillCloses) {
  Options o;
  o.length = 4;
  LabelDevice d(o);
  ASSERT_TRUE(DrvStartDoc(&d.so, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&d.so));
  kavro::host::ArmAbort(1);
  EXPECT_TRUE(DrvSendPage(&d.so));
  kavro::host::ArmAbort(0);
  // One row of the four goes out before the abort line, and the stored graphic is still placed and
  // the label closed. There is no reset label because DrvEndDoc has not been called here.
  EXPECT_EQ(d.pieces(), (Pieces{"^XA^MCY^LRN\r\n", "~DGTMP,8,2,\n", "0000", "\r\n", "Abort or Cancel hit\r\n", "\r\n^FO",
                                "0", ",", "0", "\r\n^IMTMP^FS\r\n^XZ\r\n"}));
}

TEST(Label, PassThroughEscapeReplacesThePage) {
  Options o;
  o.comments = true;
  LabelDevice d(o);
  ASSERT_TRUE(DrvStartDoc(&d.so, const_cast<PWSTR>(u"KPL PASSTHROUGH job 12"), 3));
  ASSERT_TRUE(DrvStartPage(&d.so));
  char cmds[] = "^XA^FDown^XZ";
  // QUERYESCSUPPORT reads the escape number from the input. The first four bytes of this text are
  // not a supported number, so the answer is 0.
  EXPECT_EQ(DrvEscape(&d.so, QUERYESCSUPPORT, 4, cmds, 0, nullptr), 0u);
  EXPECT_EQ(DrvEscape(&d.so, PASSTHROUGH, 12, cmds, 0, nullptr), 1u);
  // A zero length succeeds and writes no data, only the comment lines.
  EXPECT_EQ(DrvEscape(&d.so, PASSTHROUGH, 0, cmds, 0, nullptr), 1u);
  EXPECT_TRUE(DrvSendPage(&d.so));
  EXPECT_EQ(d.pDev->PassThrough, 0u);
  EXPECT_TRUE(DrvEndDoc(&d.so, 0));
  // Neither a label from DrvSendPage nor a reset label from DrvEndDoc appears: the 12 bytes of the
  // escape stand alone for the page.
  EXPECT_EQ(d.pieces(), (Pieces{"^FXDrvStartDoc^FS\r\n", "^FXDrvStartPage^FS\r\n", "^FXDrvEscape^FS\r\n",
                                "^FXDrvEscape^FS\r\n", "^FX     PASSTHROUGH^FS\r\n", "^XA^FDown^XZ",
                                "^FXDrvEscape^FS\r\n", "^FX     PASSTHROUGH^FS\r\n", "^FXDrvSendPage^FS\r\n",
                                "^FXDrvEndDoc^FS\r\n"}));
}

TEST(Label, PassThroughNameIsOnlyItsFirstFifteenCharacters) {
  // One character short, wrong case, and shifted by one: the match is case-sensitive and starts at
  // the first character.
  for (const char16_t* name : {u"KPL PASSTHROUG", u"kpl PASSTHROUGH", u"XKPL PASSTHROUGH"}) {
    LabelDevice d(Options{});
    ASSERT_TRUE(DrvStartDoc(&d.so, const_cast<PWSTR>(name), 3));
    EXPECT_NE(d.pDev->pOutput, nullptr) << "an ordinary document gets its buffers";
    DrvEndDoc(&d.so, 0);
  }
}

TEST(Label, PageOfPassThroughDocumentWithoutEscapeGoesOutWhole) {
  Options o;  // hexadecimal form, but a pass-through document has no row buffers
  LabelDevice d(o);
  ASSERT_TRUE(DrvStartDoc(&d.so, const_cast<PWSTR>(u"KPL PASSTHROUGH"), 3));
  ASSERT_TRUE(DrvStartPage(&d.so));
  ASSERT_TRUE(DrvSendPage(&d.so));
  ASSERT_TRUE(DrvEndDoc(&d.so, 0));
  // Without row buffers the page falls back to the binary field although the options ask for
  // hexadecimal. Having sent a label of its own, the document also ends with the reset label,
  // unlike the one with an escape.
  EXPECT_EQ(d.pieces(), (Pieces{"^XA^MCY^LRN\r\n", "^FO0,0^GFB,4,4,2,", "\0\0"s, "\0\0"s, "\r\n^FS\r\n^XZ\r\n",
                                "^XA^MCY^LRN^XZ\r\n"}));
}

TEST(Label, PrefixOfEightyCharactersWithoutNul) {
  Options o;
  o.send_prefix = true, o.prefix = std::string(80, 'p');
  LabelDevice d(o);
  ASSERT_TRUE(DrvStartDoc(&d.so, nullptr, 5));
  ASSERT_TRUE(DrvEndDoc(&d.so, 0));
  // The prefix goes out as one piece at the start of the document. With no pages, DrvEndDoc adds
  // nothing to it.
  EXPECT_EQ(d.pieces(), (Pieces{std::string(80, 'p')}));
  // Job id 0: no prefix.
  LabelDevice e(o);
  ASSERT_TRUE(DrvStartDoc(&e.so, nullptr, 0));
  EXPECT_TRUE(e.pieces().empty());
  DrvEndDoc(&e.so, 0);
}

TEST(Label, ResetLabelEndsDocumentsWithPagesAndCancelledOnes) {
  LabelDevice d(Options{});
  ASSERT_TRUE(DrvStartDoc(&d.so, nullptr, 1));
  ASSERT_TRUE(DrvEndDoc(&d.so, 0));
  EXPECT_TRUE(d.pieces().empty()) << "an empty document writes nothing";
  ASSERT_TRUE(DrvStartDoc(&d.so, nullptr, 1));
  // The abort flag alone brings the reset label, even though no page was sent.
  ASSERT_TRUE(DrvEndDoc(&d.so, ED_ABORTDOC));
  EXPECT_EQ(d.pieces(), (Pieces{"^XA^MCY^LRN^XZ\r\n"}));
  EXPECT_EQ(d.pDev->pTmp1, nullptr);
  EXPECT_EQ(d.pDev->pPrevBitmap, nullptr);
  EXPECT_NE(d.pDev->pOutput, nullptr) << "pOutput lives until the surface goes";
}

TEST(Label, SecondPageOpensWithShortHeaderAndTextOpenedLabelGetsNone) {
  Options o;
  o.binary = true;
  LabelDevice d(o);
  ASSERT_TRUE(DrvStartDoc(&d.so, nullptr, 1));
  ASSERT_TRUE(DrvStartPage(&d.so));
  ASSERT_TRUE(DrvSendPage(&d.so));
  ASSERT_TRUE(DrvStartPage(&d.so));
  d.pDev->LabelOpen = 1;  // as text output leaves it after writing the header
  ASSERT_TRUE(DrvSendPage(&d.so));
  ASSERT_TRUE(DrvStartPage(&d.so));
  ASSERT_TRUE(DrvSendPage(&d.so));
  // Page one takes the full header, page two none because its label is already open, and page
  // three the short one. DrvSendPage clears LabelOpen, so the setting made for page two does not
  // carry over.
  EXPECT_EQ(std::count(d.pieces().begin(), d.pieces().end(), "^XA^MCY^LRN\r\n"), 1);
  EXPECT_EQ(std::count(d.pieces().begin(), d.pieces().end(), "^XA\r\n"), 1);
  EXPECT_EQ(d.pDev->PageCount, 3);
  EXPECT_EQ(d.pDev->LabelOpen, 0u);
  DrvEndDoc(&d.so, 0);
}

TEST(Label, CommentLinesOfABinaryPageInOrder) {
  Options o;
  o.binary = true, o.crop = true, o.delta = true, o.comments = true;
  LabelDevice d(o);
  RunDocument(d, 1, [](int) {});
  const Pieces& p = d.pieces();
  // The order shows the steps of a page: the difference is made before the crop, so cropping works
  // on the changed dots. The step comments follow ^XA and stand inside the label, while the entry
  // point names come before it.
  EXPECT_EQ((Pieces{p.begin(), p.begin() + 8}),
            (Pieces{"^FXDrvStartDoc^FS\r\n", "^FXDrvStartPage^FS\r\n", "^FXDrvSendPage^FS\r\n", "^XA^MCY^LRN\r\n",
                    "^FX     Deltaing^FS\r\n", "^FX     Crop^FS\r\n", "^FX     Binary Output^FS\r\n",
                    "^FX          Non Compressed^FS\r\n"}));
}

TEST(Label, RefusesInvalidRecordsAndPagesWithoutSize) {
  LabelDevice d(Options{});
  d.pDev->Signature = 0;
  EXPECT_FALSE(DrvStartDoc(&d.so, nullptr, 1));
  EXPECT_FALSE(DrvStartPage(&d.so));
  EXPECT_FALSE(DrvSendPage(&d.so));
  EXPECT_FALSE(DrvEndDoc(&d.so, 0));
  EXPECT_FALSE(DrvResetPDEV(d.so.dhpdev, d.so.dhpdev));
  // With the signature back, the same handle is accepted again. Dpi is cleared next and stays 0
  // while WidthDots is cleared after it.
  d.pDev->Signature = DEVICEINFO_SIGNATURE;
  EXPECT_TRUE(DrvResetPDEV(d.so.dhpdev, d.so.dhpdev));
  d.pDev->Dpi = 0;
  EXPECT_FALSE(DrvSendPage(&d.so));
  EXPECT_EQ(DrvEscape(&d.so, PASSTHROUGH, 0, nullptr, 0, nullptr), 0u);
  d.pDev->WidthDots = 0;
  EXPECT_FALSE(DrvStartDoc(&d.so, nullptr, 1));
  EXPECT_FALSE(DrvStartPage(&d.so));
  EXPECT_TRUE(d.pieces().empty());
}

}  // namespace
