// Whole jobs through the loaded libkavro.so: the exact stream, cancels, the
// engine's drawing, and every allocation of a job failing in turn.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/frame_fixture.h"

using namespace kavro::host;
using kavro::test::EngineHoldings;

namespace {

const std::string kCorpus = KAVRO_CORPUS_DIR;
constexpr char kHeaderFirst[] = "^XA^MCY^LRN\r\n";
constexpr char kHeader[] = "^XA\r\n";
constexpr char kReset[] = "^XA^MCY^LRN^XZ\r\n";
constexpr char kPassData[] = "^XA^FO20,20^A0N,30,30^FDown commands^FS^XZ\r\n";

const DriverModule& Driver() {
  static DriverModule driver(KAVRO_MODULE_PATH);
  return driver;
}

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) ++n;
  return n;
}

// The page's rows as the printer gets them (1 = black): the image's rows,
// whose padding bits are white, then white rows to the page's height.
std::string WireRows(const Pbm& image, size_t rowBytes, size_t rows) {
  std::string bits(rowBytes * rows, '\0');
  for (size_t y = 0; y < std::min(size_t(image.height), rows); ++y)
    std::copy_n(image.bits.begin() + y * image.row_bytes(), image.row_bytes(), bits.begin() + y * rowBytes);
  return bits;
}

// Three corpus pages in one document, then a pass-through document.
Job TwoDocumentJob(const LabelSettings& settings) {
  Job job;
  job.settings = settings;
  Document labels;
  labels.name = "Parts labels";
  for (int i = 1; i <= 3; ++i)
    labels.pages.push_back(Page{{Image{ReadPbm(kCorpus + "/series-4x6-203-" + std::to_string(i) + ".pbm")}}});
  Document pass;
  pass.name = "KPL PASSTHROUGH";
  pass.pages.push_back(Page{{PassThrough{kPassData}}});
  job.documents = {labels, pass};
  return job;
}

class JobStream : public ::testing::Test {
 protected:
  void SetUp() override { blocksBefore = MemoryStats().live_blocks; }
  void TearDown() override { EXPECT_EQ(MemoryStats().live_blocks, blocksBefore) << "after DrvDisablePDEV"; }
  uint64_t blocksBefore = 0;
};

TEST_F(JobStream, BinaryFormIsExact) {
  LabelSettings s;
  s.binary_output = true;
  s.compress = false;
  Job job = TwoDocumentJob(s);
  RecordingSink sink;
  const JobResult result = RunJob(Driver(), job, sink);
  EXPECT_EQ(result.pages_sent, 4u);

  // 812 x 1219 dots: rows of 102 bytes.
  const size_t w = 102, h = 1219, n = w * h;
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    expected.push_back(i == 0 ? kHeaderFirst : kHeader);
    expected.push_back("^FO0,0^GFB," + std::to_string(n) + "," + std::to_string(n) + "," + std::to_string(w) + ",");
    const std::string rows = WireRows(std::get<Image>(job.documents[0].pages[i].ops[0]).image, w, h);
    for (size_t r = 0; r < h; ++r) expected.push_back(rows.substr(r * w, w));
    expected.push_back("\r\n^FS\r\n^XZ\r\n");
  }
  expected.push_back(kReset);
  // The pass-through document: the application's bytes, no raster; it ends
  // with the reset label, as its page count goes on from the first document.
  expected.push_back(kPassData);
  expected.push_back(kReset);

  ASSERT_EQ(sink.pieces().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(sink.pieces()[i], expected[i]);
  }
}

TEST_F(JobStream, PlainHexadecimalFormIsExact) {
  LabelSettings s;
  s.compress = false;
  Job job = TwoDocumentJob(s);
  job.documents[0].pages.resize(1);
  RecordingSink sink;
  RunJob(Driver(), job, sink);

  const size_t w = 102, h = 1219;
  const std::string rows = WireRows(std::get<Image>(job.documents[0].pages[0].ops[0]).image, w, h);
  std::string expected = std::string(kHeaderFirst) + "~DGTMP," + std::to_string(w * h) + "," + std::to_string(w) + ",\n";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (size_t r = 0; r < h; ++r) {
    for (size_t i = 0; i < w; ++i) {
      const auto b = static_cast<uint8_t>(rows[r * w + i]);
      expected += kDigits[b >> 4];
      expected += kDigits[b & 15];
    }
    expected += "\r\n";
  }
  expected += std::string("\r\n^FO0,0\r\n^IMTMP^FS\r\n^XZ\r\n") + kReset + kPassData + kReset;
  EXPECT_EQ(sink.stream(), expected);
}

TEST_F(JobStream, CompressedFormsHaveTheirFrame) {
  struct Case {
    const char* what;
    bool binary;
    std::string field;  // how each label's graphic begins
    std::string close;
  } cases[] = {{"run-length hexadecimal", false, "~DGTMP,124338,102,\n", "\r\n^FO0,0\r\n^IMTMP^FS\r\n^XZ\r\n"},
               {"archive", true, "^FO0,0^GF", "\r\n^FS\r\n^XZ\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LabelSettings s;
    s.binary_output = c.binary;
    s.compress = true;
    RecordingSink sink;
    RunJob(Driver(), TwoDocumentJob(s), sink);
    const std::string stream = sink.stream();
    EXPECT_EQ(stream.rfind(kHeaderFirst, 0), 0u);
    EXPECT_EQ(Count(stream, kHeader), 2u);
    EXPECT_EQ(Count(stream, c.field), 3u);
    EXPECT_EQ(Count(stream, c.close), 3u);
    if (!c.binary) {
      EXPECT_LT(stream.size(), 3 * 124338u) << "compressed";
    }
    const std::string tail = std::string(kReset) + kPassData + kReset;
    EXPECT_EQ(stream.substr(stream.size() - tail.size()), tail);
  }
}

TEST_F(JobStream, CancelEndsTheDocumentAsAborted) {
  LabelSettings s;
  s.binary_output = true;
  s.compress = false;
  Job job = TwoDocumentJob(s);
  job.documents[0].cancel = CancelPoint{1, 2};  // during the second page, after its second row
  RecordingSink sink;
  const JobResult result = RunJob(Driver(), job, sink);
  EXPECT_EQ(result.pages_sent, 3u) << "two labels, then the pass-through page";
  EXPECT_EQ(result.documents_cancelled, 1u);

  const std::string stream = sink.stream();
  const std::string second = std::string(kHeader) + "^FO0,0^GFB,124338,124338,102,";
  const size_t at = stream.find(second);
  ASSERT_NE(at, std::string::npos);
  const std::string rows = WireRows(std::get<Image>(job.documents[0].pages[1].ops[0]).image, 102, 2);
  EXPECT_EQ(stream.substr(at + second.size()),
            rows + "Abort or Cancel hit\r\n" + "\r\n^FS\r\n^XZ\r\n" + kReset + kPassData + kReset);

  // Cancelled before a page starts: nothing of it but the reset label; no
  // label was counted, so the pass-through document ends without one.
  job.documents[0].cancel = CancelPoint{0, 0};
  RecordingSink before;
  EXPECT_EQ(RunJob(Driver(), job, before).pages_sent, 1u);
  EXPECT_EQ(before.stream(), std::string(kReset) + kPassData);
}

// A document given up after text began its label (a later call of the page
// failed): the label is ended before the reset label, which would otherwise
// be read as part of it.
TEST_F(JobStream, AbortedDocumentEndsTheLabelItsTextBegan) {
  for (const FLONG fl : {FLONG{ED_ABORTDOC}, FLONG{0}}) {
    SCOPED_TRACE(fl);
    LabelSettings s;
    s.SizeToImage(400, 200);
    RecordingSink sink;
    DeviceContext dc(Driver(), s, sink);
    dc.StartDoc("given up", 1);
    dc.StartPage();
    dc.Draw(Text{"LOT 7", "Kavro Font D", 36, 10, 10});
    dc.EndDoc(fl);
    const std::string stream = sink.stream();
    EXPECT_EQ(stream.rfind(kHeaderFirst, 0), 0u);
    const std::string tail = std::string("^XZ\r\n") + (fl ? kReset : "");
    EXPECT_EQ(stream.substr(stream.size() - tail.size()), tail) << stream;
    EXPECT_EQ(Count(stream, "^XA"), Count(stream, "^XZ"));
  }
}

TEST_F(JobStream, EngineDrawsImagesRectanglesAndLinesClippedToThePage) {
  LabelSettings s;
  s.SizeToImage(20, 12);
  RecordingSink sink;
  DeviceContext dc(Driver(), s, sink);
  ASSERT_EQ(dc.gdi_info().ulHorzRes, 20u);
  ASSERT_EQ(dc.gdi_info().ulVertRes, 12u);
  dc.StartDoc("drawing", 1);
  dc.StartPage();
  Pbm dot{3, 2, {0xA0, 0x40}};  // X.X / .X.
  dc.Draw(Image{dot, 18, 10});   // hangs over the right edge
  dc.Draw(Rect{{2, 1, 7, 5}, false, 1});
  dc.Draw(Rect{{-5, 11, 3, 40}, true, 1});
  dc.Draw(Line{{10, 2}, {13, 5}, 1});

  std::vector<std::string> expected = {
      "....................",  //
      "..#####.............",  //
      "..#...#...#.........",  //
      "..#...#....#........",  //
      "..#####.....#.......",  //
      ".............#......",  //
      "....................",  //
      "....................",  //
      "....................",  //
      "....................",  //
      "..................#.",  //
      "###................#",  //
  };
  const SURFOBJ* so = dc.page();
  for (int y = 0; y < 12; ++y) {
    std::string row;
    for (int x = 0; x < 24; ++x) {
      const uint8_t byte = static_cast<const uint8_t*>(so->pvScan0)[y * so->lDelta + x / 8];
      row += (byte >> (7 - x % 8) & 1) ? '.' : '#';
    }
    EXPECT_EQ(row, expected[y] + "....") << "row " << y;
  }
  dc.SendPage();
  dc.EndDoc();
}

TEST_F(JobStream, DerivesTheLabelSizeFromAnImage) {
  struct Case {
    int8_t dpmm;
    int16_t orientation;
    int32_t w, h;
  } cases[] = {{8, 1, 812, 1218}, {8, 2, 1218, 812}, {12, 1, 1218, 1827}, {6, 1, 600, 900}, {8, 1, 406, 203}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << int(c.dpmm) << " orientation " << c.orientation);
    LabelSettings s;
    s.dots_per_mm = c.dpmm;
    s.orientation = c.orientation;
    s.SizeToImage(c.w, c.h);
    RecordingSink sink;
    DeviceContext dc(Driver(), s, sink);
    EXPECT_EQ(dc.gdi_info().ulHorzRes, ULONG(c.w));
    EXPECT_EQ(dc.gdi_info().ulVertRes, ULONG(c.h));
  }
}

TEST(JobErrors, NameTheRefusingCall) {
  LabelSettings s;
  s.label_width = 0;
  s.form_name = u"";
  RecordingSink sink;
  try {
    RunJob(Driver(), Job{s, {}}, sink);
    FAIL() << "a job without a label size ran";
  } catch (const DriverError& e) {
    EXPECT_EQ(e.call(), "DrvEnablePDEV");
    EXPECT_EQ(std::string(e.what()).rfind("DrvEnablePDEV: ", 0), 0u);
  }
  EXPECT_THROW(DriverModule("/nonexistent/libkavro.so"), DriverError);
}

// Every allocation of a job fails in turn, until the job runs through without
// reaching the failing one. Each time the job either completes or stops at a
// call allowed to fail for want of memory, and the teardown the engine does
// leaves nothing of the driver's behind.
TEST(JobAllocationFailures, EveryIndexFailsCleanly) {
  LabelSettings s;
  s.crop = true;
  s.delta = true;
  s.copies = 2;
  const Pbm image = ReadPbm(kCorpus + "/product-2x1-203.pbm");
  s.SizeToImage(image.width, image.height);
  Job job;
  job.settings = s;
  job.documents.push_back(Document{"first", {Page{{Image{image}, Rect{{0, 0, 40, 40}, false, 3}}}, Page{{Image{image}}}}, {}});
  job.documents.push_back(Document{"KPL PASSTHROUGH", {Page{{PassThrough{kPassData}}}}, {}});
  job.documents.push_back(Document{"second", {Page{{Image{image}}}}, {}});

  RecordingSink reference;
  RunJob(Driver(), job, reference);
  const EngineHoldings before;

  for (uint64_t i = 1;; ++i) {
    SCOPED_TRACE(testing::Message() << "allocation " << i);
    RecordingSink sink;
    ResetMemoryStats();
    FailNthAllocation(i);
    std::string failed;
    try {
      RunJob(Driver(), job, sink);
    } catch (const DriverError& e) {
      failed = e.call();
    }
    const bool reached = AllocationCount() >= i;
    FailNthAllocation(0);
    ASSERT_EQ(EngineHoldings(), before);
    if (!reached) {
      EXPECT_EQ(failed, "");
      EXPECT_EQ(sink.stream(), reference.stream());
      EXPECT_GT(i, 3u);
      break;
    }
    const std::string stream = sink.stream();
    if (i == 1) {
      EXPECT_EQ(failed, "DrvEnablePDEV") << "the record is the first allocation";
    }
    if (!failed.empty()) {
      EXPECT_TRUE(failed == "DrvEnablePDEV" || failed == "DrvEnableSurface" || failed == "DrvStartDoc") << failed;
      EXPECT_EQ(reference.stream().rfind(stream, 0), 0u) << "what went out is the start of the job";
    }
    // Every label that was begun is closed.
    EXPECT_EQ(Count(stream, "^XA"), Count(stream, "^XZ"));
    ASSERT_LT(i, 1000u);
  }
}

}  // namespace
