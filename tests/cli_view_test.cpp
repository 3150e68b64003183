// kavro view and kavro print --view as a user runs them: one line a label,
// PNG images that hold the label's dots, warnings that name the stream and
// the offset, exit statuses, and nothing half-written.
#include <gtest/gtest.h>

#include "image.h"
#include "support/cli_run.h"
#include "support/printer_view.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

// The trailing slash lets the tests append a file name directly.
const std::string kExamples = std::string(KAVRO_SOURCE_DIR) + "/examples/";

// A PNG file as a picture: black where the grey level is dark.
printer::Bitmap ReadPng(const std::string& path) {
  const std::string bytes = ReadFile(path);
  const host::GreyImage g = host::DecodePng(Bytes(bytes), path);
  printer::Bitmap b(g.width, g.height);
  // Pixels lie row by row with no padding, so dot x, y is at y * width + x; the index is formed in
  // size_t so that the product is not computed in int32_t. Levels 0 to 127 become ink and 128 to
  // 255 stay white.
  for (int32_t y = 0; y < g.height; ++y)
    for (int32_t x = 0; x < g.width; ++x)
      if (g.luma[size_t(y) * size_t(g.width) + size_t(x)] < 128) b.Set(x, y);
  return b;
}

// Gives bare file names, sorted because directory_iterator promises no order and the callers
// compare with a fixed list. A folder that does not exist makes the iterator throw, which fails
// the test.
std::vector<std::string> ScratchDirFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The page as a label of its own size shows it: the picture, cut to the page.
printer::Bitmap Page(const std::string& pbm) { return Picture(host::ReadPbm(pbm)); }

TEST(CliView, OneLineALabelAndItsImageInEveryForm) {
  for (const std::string format : {"hex", "rle", "binary", "lh5"}) {
    SCOPED_TRACE(format);
    // Skipped, not failed, where the archive reader is a stub; the other three formats still run.
    if (format == "lh5" && ArchiveReaderIsStub()) continue;
    ScratchDir dir;
    const CliResult p = RunCli({"print", "--format", format, kExamples + "page.pbm", kExamples + "page-2.pbm", "-o",
                                dir / "job.kpl"});
    ASSERT_EQ(p.status, 0) << p.err;
    const CliResult v = RunCli({"view", dir / "job.kpl", "-o", dir / "labels"});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.err, "");
    EXPECT_EQ(v.out,
              "label 1: 320 x 160 dots, 0 fields, 1 graphic, 1 copy, 0 warnings\n"
              "label 2: 320 x 160 dots, 0 fields, 1 graphic, 1 copy, 0 warnings\n");
    EXPECT_EQ(ScratchDirFiles(dir.path() / "labels"), (std::vector<std::string>{"label-001.png", "label-002.png"}));
    EXPECT_EQ(FirstDifference(ReadPng(dir / "labels/label-001.png"), Page(kExamples + "page.pbm")), "");
    EXPECT_EQ(FirstDifference(ReadPng(dir / "labels/label-002.png"), Page(kExamples + "page-2.pbm")), "");
  }
}

TEST(CliView, StandardInputSizeAndCopies) {
  ScratchDir dir;
  // Without -o the stream goes to standard output, from where p.out feeds it to view's standard
  // input under the name "-".
  const CliResult p = RunCli({"print", "--copies", "3", "--crop", "--size", "50x30", kExamples + "page.pbm"});
  ASSERT_EQ(p.status, 0) << p.err;
  // Cropped, the label alone is as large as its ink; with the size it is the label.
  CliResult v = RunCli({"view", "-"}, p.out);
  EXPECT_EQ(v.status, 0) << v.err;
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(v.out.rfind("label 1: ", 0), 0u) << v.out;
  EXPECT_EQ(v.out.find("label 2"), std::string::npos) << "the reset label makes no image";
  // 50 x 30 mm at 8 dots per mm is 400 x 240 dots. The three copies share one line and one image.
  v = RunCli({"view", "--dpmm", "8", "--size", "50x30", "-o", dir / "out", "-"}, p.out);
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, "label 1: 400 x 240 dots, 0 fields, 1 graphic, 3 copies, 0 warnings\n");
  // Cropping must not move the ink: the expected label is blank except for the whole page, 320 x
  // 160 dots, laid at its top left corner.
  printer::Bitmap want(400, 240);
  const printer::Bitmap page = Page(kExamples + "page.pbm");
  for (int32_t y = 0; y < page.height; ++y)
    for (int32_t x = 0; x < page.width; ++x)
      if (page.Get(x, y)) want.Set(x, y);
  EXPECT_EQ(FirstDifference(ReadPng(dir / "out/label-001.png"), want), "");
}

TEST(CliView, WarningsNameTheStreamAndOffsetStrictMakesThemErrors) {
  ScratchDir dir;
  // Offsets count bytes from 0, and the \x80 is a single byte: ^XA takes 0 to 2, ^FO0,0 3 to 8,
  // ^GFB,1,1,1, 9 to 19, the data byte 20 and ^FS 21 to 23, so ^ZZ is at 24. In the second label
  // ^IM follows at 39.
  const std::string bad = dir.Write("bad.kpl", "^XA^FO0,0^GFB,1,1,1,\x80^FS^ZZ^XZ^XA^FO0,0^IMNONE^FS^XZ");
  CliResult v = RunCli({"view", bad, "-o", dir / "out"});
  EXPECT_EQ(v.status, 0) << "a printer prints what it can";
  EXPECT_EQ(v.err, "kavro: warning: " + bad + ":24: ^ZZ: unknown command, skipped\n" + "kavro: warning: " + bad +
                       ":39: ^IM: no stored graphic 'NONE'\n");
  // The unknown command costs label 1 nothing. Label 2 draws nothing and so measures 0 x 0, but
  // still keeps its line, number and image file.
  EXPECT_EQ(v.out,
            "label 1: 8 x 1 dots, 0 fields, 1 graphic, 1 copy, 1 warning\n"
            "label 2: 0 x 0 dots, 0 fields, 0 graphics, 1 copy, 1 warning\n");
  EXPECT_EQ(ScratchDirFiles(dir.path() / "out"), (std::vector<std::string>{"label-001.png", "label-002.png"}));

  v = RunCli({"view", "--strict", bad, "-o", dir / "strict"});
  EXPECT_EQ(v.status, 1);
  // Strict reports the first warning as the error and only counts the other.
  EXPECT_EQ(v.err, "kavro: " + bad + ":24: ^ZZ: unknown command, skipped (and 1 more warning)\n");
  EXPECT_EQ(v.out, "");
  EXPECT_FALSE(fs::exists(dir.path() / "strict")) << "nothing written";
}

TEST(CliView, ErrorsAreOneLineAndAStatus) {
  ScratchDir dir;
  const std::string stream = dir.Write("s.kpl", "^XA^FO0,0^GFB,1,1,1,\x80^FS^XZ");
  // An ordinary file, used both where a folder is wanted and as the parent of one, so that making
  // the folder fails either way.
  const std::string file = dir.Write("file", "x");
  const struct {
    const char* what;
    std::vector<std::string> args;
    // 2 for a command line that is wrong in itself, 1 for a failure met while carrying it out.
    int status;
    std::string err;  // the start of the one line
  } cases[] = {
      {"no stream", {"view"}, 2, "kavro: view: expected one STREAM"},
      {"two streams", {"view", stream, stream}, 2, "kavro: view: expected one STREAM"},
      {"a stream that is not there", {"view", dir / "none.kpl"}, 1, "kavro: " + dir / "none.kpl" + ": cannot open"},
      {"a folder that cannot be made", {"view", stream, "-o", file + "/sub"}, 1,
       "kavro: " + file + "/sub: cannot make the folder"},
      {"a folder that is a file", {"view", stream, "-o", file}, 1, "kavro: " + file + ": cannot make the folder"},
      {"a bad resolution", {"view", "--dpmm", "7", stream}, 2, "kavro: --dpmm: 7 is not one of 6, 8, 12, 24"},
      {"a print folder that cannot be made", {"print", kExamples + "page.pbm", "--view", file, "-o", dir / "p.kpl"},
       1, "kavro: " + file + ": cannot make the folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, c.status);
    // Only the start is compared, so the detail after it may vary.
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  EXPECT_FALSE(fs::exists(dir.path() / "p.kpl")) << "print stops before it writes";
  // The cases share one scratch folder, so this one check covers what all of them left behind.
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"file", "s.kpl"})) << "no temporary file left";
}

// A label wider or taller than a PNG image takes is named with the limit and
// not written; the labels after it are, and the status tells.
TEST(CliView, ALabelTooLargeForAnImageIsSkippedWithItsLine) {
  ScratchDir dir;
  // An 8 x 8 dot box: put at 999995 it ends at 1000003, three dots past the limit, across in label
  // 2 and down in label 3.
  const std::string box = "^FO0,0^GB8,8,8^FS";
  const std::string stream = dir.Write(
      "s.kpl", "^XA" + box + "^XZ^XA^FO999995,0^GB8,8,8^FS^XZ^XA^FO0,999995^GB8,8,8^FS^XZ^XA" + box + "^XZ");
  const CliResult r = RunCli({"view", stream, "-o", dir / "out"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "kavro: " + stream + ": label 2: 1000003 x 8 dots is larger than a PNG image takes (1000000 dots a "
                   "side): no image written\n" +
                   "kavro: " + stream + ": label 3: 8 x 1000003 dots is larger than a PNG image takes (1000000 dots a "
                   "side): no image written\n" +
                   "kavro: " + stream + ": 2 labels were too large for an image; the others are in " + dir / "out" +
                   "\n");
  // Files keep their label's number, so the skipped ones leave a gap instead of moving label 4 to
  // label-002.
  EXPECT_EQ(ScratchDirFiles(dir.path() / "out"), (std::vector<std::string>{"label-001.png", "label-004.png"}));
  EXPECT_NE(r.out.find("label 4: 8 x 8 dots"), std::string::npos) << r.out;
}

TEST(CliView, PrintViewShowsWhatItPrintsAndPrintsTheSameStream) {
  ScratchDir dir;
  const std::string job = kExamples + "shipping-graphics.json";
  const CliResult plain = RunCli({"print", job, "-o", dir / "plain.kpl"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const CliResult viewed = RunCli({"print", job, "--view", dir / "labels", "-o", dir / "viewed.kpl"});
  ASSERT_EQ(viewed.status, 0) << viewed.err;
  EXPECT_EQ(ReadFile(dir / "viewed.kpl"), ReadFile(dir / "plain.kpl"));
  // print reports the label lines on standard error, where view uses standard output.
  EXPECT_EQ(viewed.err,
            "label 1: 812 x 1219 dots, 0 fields, 1 graphic, 1 copy, 0 warnings\n"
            "label 2: 812 x 1219 dots, 0 fields, 1 graphic, 1 copy, 0 warnings\n");
  EXPECT_EQ(ScratchDirFiles(dir.path() / "labels"), (std::vector<std::string>{"label-001.png", "label-002.png"}));
  // The same as viewing the stream at the label's size.
  const CliResult v = RunCli({"view", "--size", "101.6x152.4", dir / "plain.kpl", "-o", dir / "again"});
  ASSERT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out, viewed.err);
  for (const char* name : {"label-001.png", "label-002.png"})
    EXPECT_EQ(FirstDifference(ReadPng((dir.path() / "labels" / name).string()),
                              ReadPng((dir.path() / "again" / name).string())),
              "");
}

}  // namespace
}  // namespace kavro::test
