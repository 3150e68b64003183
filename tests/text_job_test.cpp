// Text in whole jobs through the loaded libkavro.so: device text and
// barcodes as fields of the label ahead of its graphic, and text in system
// fonts rendered by the engine into the page.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_host.h"
#include "output/device.h"
#include "runner.h"
#include "runner_text.h"

using namespace kavro::host;

namespace {

const DriverModule& Driver() {
  static DriverModule driver(KAVRO_MODULE_PATH);
  return driver;
}

const Pbm kDot{3, 2, {0xA0, 0x40}};  // X.X / .X.

// Job of one document; text items taken out when devicetext is false.
Job TwoPages(bool withText) {
  Job job;
  Page first{{Text{"ABC", "Kavro Font D", 40, 20, 30}, Image{kDot, 400, 400},
              Text{"12345", "KV 128B 10mil", 100, 100, 200}}};
  Page second{{Text{"Two", "Kavro Font D", 40, 20, 30}, Image{kDot, 10, 10}}};
  for (Page* p : {&first, &second})
    if (!withText)
      std::erase_if(p->ops, [](const DrawOp& op) { return std::holds_alternative<Text>(op); });
  job.documents.push_back(Document{"text", {first, second}, {}});
  return job;
}

size_t IndexOf(const std::vector<std::string>& pieces, const std::string& piece, size_t from = 0) {
  return static_cast<size_t>(std::find(pieces.begin() + from, pieces.end(), piece) - pieces.begin());
}

// The page's pixels inside and outside a rectangle (0 in the bitmap is black).
struct Ink {
  size_t inside = 0, outside = 0;
};
Ink InkOf(const SURFOBJ* so, const RECTL& r) {
  Ink ink;
  for (LONG y = 0; y < so->sizlBitmap.cy; ++y)
    for (LONG x = 0; x < so->sizlBitmap.cx; ++x) {
      const uint8_t byte = static_cast<const uint8_t*>(so->pvScan0)[y * so->lDelta + x / 8];
      if (byte >> (7 - x % 8) & 1) continue;
      (x >= r.left && x < r.right && y >= r.top && y < r.bottom ? ink.inside : ink.outside)++;
    }
  return ink;
}

std::vector<uint8_t> PageBits(const SURFOBJ* so) {
  const auto* p = static_cast<const uint8_t*>(so->pvScan0);
  return std::vector<uint8_t>(p, p + so->cjBits);
}

// One page with one text item drawn; the page's bits before it is sent.
std::vector<uint8_t> DrawnPage(const Text& text, LabelSettings s = {}) {
  RecordingSink sink;
  DeviceContext dc(Driver(), s, sink);
  dc.StartDoc("text", 1);
  dc.StartPage();
  dc.Draw(text);
  return PageBits(dc.page());
}

}  // namespace

// Device text and a barcode go out as fields right after the label header,
// in the order drawn; the image is the graphic that follows, exactly as
// without them. The second label opens with the short header.
TEST(TextJob, FieldsComeInOneLabelAheadOfTheGraphic) {
  RecordingSink reference, sink;
  RunJob(Driver(), TwoPages(false), reference);
  RunJob(Driver(), TwoPages(true), sink);

  std::vector<std::string> expected = reference.pieces();
  ASSERT_EQ(expected.front(), "^XA^MCY^LRN\r\n");
  expected.insert(expected.begin() + 1, {"^FT20,56^ADN,36,20\r\n^FVABC^FS\r\n",
                                         "^FT100,268^BY2^BCN,42,N,N\r\n^FV12345^FS\r\n"});
  const size_t second = IndexOf(expected, "^XA\r\n");
  ASSERT_LT(second, expected.size());
  EXPECT_EQ(expected[second - 1], "\r\n^IMTMP^FS\r\n^XZ\r\n") << "the first label is closed";
  expected.insert(expected.begin() + second + 1, "^FT20,56^ADN,36,20\r\n^FVTwo^FS\r\n");
  EXPECT_EQ(sink.pieces(), expected);
}

TEST(TextJob, SystemFontTextIsRenderedIntoThePage) {
  LabelSettings s;
  s.debug_comments = true;
  RecordingSink sink;
  DeviceContext dc(Driver(), s, sink);
  dc.StartDoc("text", 1);
  dc.StartPage();
  const size_t before = sink.pieces().size();
  dc.Draw(Text{"Hello", "DejaVu Sans", 40, 10, 20});
  const std::vector<std::string> written(sink.pieces().begin() + before, sink.pieces().end());
  EXPECT_EQ(written, (std::vector<std::string>{"^FXDrvTextOut^FS\r\n", "^FXSend to GDI^FS\r\n"}));

  // All of the ink lies in the text's box: from its corner across the five
  // letters and down by the face's ascent and descent (about 1.2 em).
  const Ink ink = InkOf(dc.page(), RECTL{10, 20, 10 + 5 * 40, 20 + 48});
  EXPECT_GT(ink.inside, 200u);
  EXPECT_EQ(ink.outside, 0u);
  dc.SendPage();
  dc.EndDoc();
  EXPECT_EQ(sink.stream().find("^FT"), std::string::npos) << "no field for engine text";
}

TEST(TextJob, SystemFontsAreFoundByFamily) {
  const std::vector<uint8_t> sans = DrawnPage(Text{"Label 42", "DejaVu Sans", 30, 5, 5});
  EXPECT_EQ(DrawnPage(Text{"Label 42", "dejavu sans", 30, 5, 5}), sans) << "names match in any case";
  EXPECT_EQ(DrawnPage(Text{"Label 42", "No Such Family Kv", 30, 5, 5}), sans) << "the fallback face";
  EXPECT_NE(DrawnPage(Text{"Label 42", "DejaVu Serif", 30, 5, 5}), sans);
  EXPECT_NE(DrawnPage(Text{"Label 42", "DejaVu Sans", 60, 5, 5}), sans) << "the height";
  EXPECT_NE(DrawnPage(Text{"Label 42", "DejaVu Sans", 30, 50, 5}), sans) << "the position";
}

// Without device fonts a printer face name is just a family the system
// lacks: the engine renders the text and the driver writes no field.
TEST(TextJob, WithoutDeviceFontsPrinterFacesAreRenderedByTheEngine) {
  LabelSettings s;
  s.no_device_fonts = true;
  const std::vector<uint8_t> page = DrawnPage(Text{"ABC", "Kavro Font D", 40, 20, 30}, s);
  EXPECT_NE(page, DrawnPage(Text{"", "Kavro Font D", 40, 20, 30}, s));
  RecordingSink sink;
  Job job = TwoPages(true);
  job.settings = s;
  RunJob(Driver(), job, sink);
  EXPECT_EQ(sink.stream().find("^FT"), std::string::npos);
}

TEST(TextJob, SystemFontsStartOnlyForTextInThem) {
  const size_t before = SystemFontsStarted();
  RecordingSink sink;
  RunJob(Driver(), TwoPages(true), sink);
  EXPECT_EQ(SystemFontsStarted(), before) << "device text and images need no system fonts";
  Job job = TwoPages(true);
  job.documents[0].pages[0].ops.push_back(Text{"x", "DejaVu Sans", 20, 0, 0});
  job.documents[0].pages[1].ops.push_back(Text{"y", "DejaVu Sans", 20, 0, 0});
  RunJob(Driver(), job, sink);
  EXPECT_EQ(SystemFontsStarted(), before + 1) << "once per device";
}

// The engine asks for the face count and every face when the device is made;
// the records are the driver's, freed when the device goes away.
TEST(TextJob, DeviceLearnsItsFacesWhenCreated) {
  const uint64_t blocks = MemoryStats().live_blocks;
  {
    RecordingSink sink;
    DeviceContext dc(Driver(), LabelSettings{}, sink);
    EXPECT_EQ(reinterpret_cast<const DeviceInfo*>(dc.dhpdev())->FontCount, 109);
    EXPECT_GE(MemoryStats().live_blocks, blocks + 109);
  }
  EXPECT_EQ(MemoryStats().live_blocks, blocks);
  LabelSettings none;
  none.no_device_fonts = true;
  RecordingSink sink;
  DeviceContext dc(Driver(), none, sink);
  EXPECT_EQ(reinterpret_cast<const DeviceInfo*>(dc.dhpdev())->FontCount, 0);
}

// On a landscape page the field is placed in the printer's frame: across
// from the page's top, along from its right edge (the page is 1219 dots wide).
TEST(TextJob, LandscapeFieldsInThePrintersFrame) {
  LabelSettings s;
  s.orientation = 2;
  RecordingSink sink;
  Job job;
  job.settings = s;
  job.documents.push_back(Document{"turned", {Page{{Text{"ABC", "Kavro Font D", 40, 20, 30}}}}, {}});
  RunJob(Driver(), job, sink);
  ASSERT_GE(sink.pieces().size(), 2u);
  EXPECT_EQ(sink.pieces()[0], "^XA^MCY^LRN\r\n");
  EXPECT_EQ(sink.pieces()[1], "^FT58,1199^ADB,36,20\r\n^FVABC^FS\r\n");
}
