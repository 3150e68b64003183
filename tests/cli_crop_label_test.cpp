// kavro print --crop-to-label: a label on a larger page (a carrier's label on
// a Letter sheet) printed on the label, its inked rectangle centred, turned
// when it fits only turned; without the option, a label sized to such a page
// is a warning.
#include <gtest/gtest.h>

#include "label_crop.h"
#include "printer/kpl.h"
#include "support/cli_run.h"
#include "support/printer_view.h"

namespace kavro::test {
namespace {

const std::string kExamples = std::string(KAVRO_SOURCE_DIR) + "/examples/";

// The labels of a stream, as the printer stand-in draws them, 4 x 6 in
// (812 x 1219 dots at 8 dots/mm).
std::vector<host::Pbm> Labels(const std::string& stream) {
  printer::ViewOptions view;
  view.size = std::pair{1016, 1524};  // tenths of a millimetre
  std::vector<host::Pbm> labels;
  for (const printer::Label& l : printer::InterpretAll(Bytes(stream), view).labels)
    labels.push_back(host::Pbm{l.image.width, l.image.height, l.image.bits});
  return labels;
}

TEST(CliCropToLabel, FindsTheLabelOnALetterSheet) {
  ScratchDir dir;
  const CliResult r = RunCli({"print", "--crop-to-label", "--strict", kExamples + "ship-letter.pdf", "-o", dir / "l.kpl"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<host::Pbm> labels = Labels(ReadFile(dir / "l.kpl"));
  ASSERT_EQ(labels.size(), 1u);
  // The label's frame, 272 x 416 points with its 3-point line, fills the 4 x 6 in label, centred.
  const host::InkRect ink = host::FindInk(labels[0]);
  EXPECT_NEAR(ink.width, 275 * 203.2 / 72, 2);
  EXPECT_NEAR(ink.height, 419 * 203.2 / 72, 2);
  EXPECT_NEAR(ink.x, 812 - ink.x - ink.width, 1);
  EXPECT_NEAR(ink.y, 1219 - ink.y - ink.height, 1);
}

TEST(CliCropToLabel, TurnsInkThatFitsOnlyTurnedAndLeavesPagesThatFit) {
  ScratchDir dir;
  host::Pbm wide{2000, 600, {}};
  wide.bits.assign(wide.row_bytes() * 600, 0);
  for (int32_t y = 100; y < 500; ++y)
    for (int32_t x = 300; x < 1300; ++x) wide.bits[size_t(y) * wide.row_bytes() + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
  const std::string page = dir.Write("wide.pbm", host::WritePbm(wide));
  const CliResult r = RunCli({"print", "--crop-to-label", "--size", "4x6in", page, "-o", dir / "w.kpl"});
  ASSERT_EQ(r.status, 0) << r.err;
  const host::InkRect ink = host::FindInk(Labels(ReadFile(dir / "w.kpl")).at(0));
  EXPECT_EQ(ink.width, 400);
  EXPECT_EQ(ink.height, 1000);
  // A page that fits the label prints as it does without the option.
  const CliResult fits = RunCli({"print", "--crop-to-label", kExamples + "page.pbm", "-o", dir / "a.kpl"});
  const CliResult plain = RunCli({"print", "--size", "101.6x152.4", kExamples + "page.pbm", "-o", dir / "b.kpl"});
  ASSERT_EQ(fits.status, 0) << fits.err;
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(ReadFile(dir / "a.kpl"), ReadFile(dir / "b.kpl"));
}

TEST(CliCropToLabel, ALabelSizedToASheetIsAWarningAndTheOptionsThatClashAreRefused) {
  ScratchDir dir;
  const std::string sheet = kExamples + "ship-letter.pdf";
  const std::string warning = "kavro: warning: " + sheet +
                              ": the label, sized to the first page, is 215.9 mm wide, wider than label printers "
                              "print (108 mm): for a label on a larger sheet try --crop-to-label, or give --size\n";
  const CliResult loose = RunCli({"print", sheet, "-o", dir / "s.kpl"});
  EXPECT_EQ(loose.status, 0);
  EXPECT_EQ(loose.err, warning);
  const CliResult strict = RunCli({"print", "--strict", sheet, "-o", dir / "t.kpl"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_EQ(strict.err, "kavro: " + warning.substr(std::string("kavro: warning: ").size())) << strict.err;
  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"print", "--crop-to-label", "--fit", sheet},
       "kavro: --crop-to-label: and --fit both place the page on the label: choose one\n"},
      {{"print", "--crop-to-label", kExamples + "product.json"},
       "kavro: --crop-to-label: finds labels on page images; a job file places its own images\n"},
  };
  for (const auto& c : refused) {
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
}  // namespace kavro::test
