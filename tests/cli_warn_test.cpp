// kavro print's warnings through the real binary: output that would not come
// out as drawn prints unchanged with one warning line, and --strict makes it
// an error with no output. Also the label size units, --fit, and the
// smaller mends (-h, the resolution message, signals before the job).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <tuple>

#include "support/cli_run.h"

namespace kavro::test {
namespace {

using namespace std::string_literals;

// A P4 image whose dot x, y is black where ink(x, y) holds.
std::string Bitmap(int width, int height, const std::function<bool(int, int)>& ink) {
  std::string s = "P4\n" + std::to_string(width) + " " + std::to_string(height) + "\n";
  // Each row is padded to whole bytes: 10 dots take 2 bytes, and the unused low bits stay 0.
  const int row = (width + 7) / 8;
  for (int y = 0; y < height; ++y) {
    std::string bytes(static_cast<size_t>(row), '\0');
    // The leftmost dot is the highest bit: x = 10 goes to byte 1 under the mask 0x80 >> 2, which
    // is 0x20.
    for (int x = 0; x < width; ++x)
      if (ink(x, y)) bytes[static_cast<size_t>(x / 8)] = static_cast<char>(bytes[x / 8] | (0x80 >> (x % 8)));
    s += bytes;
  }
  return s;
}

// A pattern with ink in every region, so that any clipping shows.
bool Stripes(int x, int y) { return (x * 7 + y * 3) % 5 == 0; }

// A job file of one page: its settings, then the item alone on line 3.
std::string Job(const std::string& settings, const std::string& item) {
  return "{\"settings\": {" + settings + "},\n\"pages\": [{\"items\": [\n" + item + "]}]}";
}

std::string TextItem(const std::string& text, const std::string& font, int height, int x, int y) {
  // The text goes in without escaping, so a caller must pass what JSON allows between quotes; the
  // tab in one case is therefore written as a backslash and a t.
  return "{\"text\": \"" + text + "\", \"font\": \"" + font + "\", \"height\": " + std::to_string(height) +
         ", \"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) + "}";
}

// The scratch files every case may use.
const std::map<std::string, std::string>& Files() {
  // Built at the first call and shared. Stripes depends only on x and y, so a smaller image equals
  // the top left part of a larger one, which is what lets the -cut files stand for a clipped
  // image: on a 10 x 10 mm label, 80 x 80 dots, big.pbm keeps 80 x 80, and strip.pbm placed at x
  // 60 keeps 80 - 60 = 20 columns.
  static const std::map<std::string, std::string> files = {
      {"big.pbm", Bitmap(120, 100, Stripes)},
      {"big-cut.pbm", Bitmap(80, 80, Stripes)},  // its part on a 10 x 10 mm label
      {"first.pbm", Bitmap(40, 41, Stripes)},
      {"second.pbm", Bitmap(60, 60, Stripes)},
      {"second-cut.pbm", Bitmap(40, 41, Stripes)},
      {"strip.pbm", Bitmap(40, 10, Stripes)},
      {"strip-cut.pbm", Bitmap(20, 10, Stripes)},
      {"small.pbm", Bitmap(32, 48, Stripes)},  // 4 x 6 mm at 8 dots per mm
  };
  return files;
}

// "@name" in an argument stands for the file of that name in the scratch
// folder (and "@name:..." for that path followed by the rest).
std::vector<std::string> Expand(const ScratchDir& dir, const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& a : args) out.push_back(a.starts_with("@") ? dir / a.substr(1) : a);
  return out;
}

std::vector<std::string> Print(std::vector<std::string> args) {
  args.insert(args.begin(), "print");
  return args;
}

// One condition that print warns of. The test runs args twice, plain and with --strict, and judges
// the plain stream by same_as if that is not empty, otherwise by holds. A case needs one of the
// two, because an empty holds is found in any stream.
struct WarnCase {
  const char* name;
  std::map<std::string, std::string> jobs;  // job files for this case, by name
  std::vector<std::string> args;
  std::string where, what;  // the warning
  // The stream is that of this run, which draws the same without the
  // condition and gives no warning...
  std::vector<std::string> same_as;
  // ...or, where no such run exists, it holds these bytes as the driver writes them.
  std::string holds = {};
};

TEST(CliWarnings, EachPrintsUnchangedWithOneLineAndStrictMakesItAnError) {
  const std::string kFontD = "Kavro Font D";
  // Numbers behind the messages: at 8 dots per mm, 4 x 6 mm is 32 x 48 dots, the size of
  // small.pbm. The printer face's sizes end at 36 and 90 dots, so a height of 5000 is above 2 x 90
  // and 10 is below 36 / 2. HELLO at height 36 is 5 x 24 = 120 dots wide: from 790 it ends at 910,
  // past 812, and from -200 at -80, left of the page. A case must raise exactly one warning, since
  // the whole error output is compared.
  const WarnCase cases[] = {
      {"image larger than the given label", {}, {"--size", "10x10", "@big.pbm"}, "@big.pbm",
       "the 120 x 100 dot image is larger than the 80 x 80 dot label: it is cut to the label's top left 80 x 80 "
       "dots (--fit scales images to the label)",
       {"--size", "10x10", "@big-cut.pbm"}},
      {"later image larger than the label sized to the first", {}, {"@first.pbm", "@second.pbm"}, "@second.pbm",
       "the 60 x 60 dot image is larger than the 40 x 41 dot label, which is sized to the first image: it is cut "
       "to the label's top left 40 x 41 dots (--size sets the label, --fit scales images to it)",
       {"@first.pbm", "@second-cut.pbm"}},
      {"job image beyond the page",
       {{"job.json", Job("\"size\": [10, 10]", "{\"image\": \"strip.pbm\", \"x\": 60, \"y\": 0}")},
        {"same.json", Job("\"size\": [10, 10]", "{\"image\": \"strip-cut.pbm\", \"x\": 60, \"y\": 0}")}},
       {"@job.json"}, "@job.json:3:11",
       "the 40 x 10 dot image at 60,0 extends beyond the 80 x 80 dot page and is cut at its edge",
       {"@same.json"}},
      {"label size in inches written as millimetres", {}, {"--size", "4x6", "@small.pbm"}, "--size",
       "a label of 4 x 6 mm is under 10 mm both ways; sizes without a unit are millimetres (for inches write "
       "4x6in)",
       {"@small.pbm"}},
      {"misspelt face",
       {{"job.json", Job("", TextItem("Label 42", "Kavro Fnt D", 30, 50, 5))},
        {"same.json", Job("", TextItem("Label 42", "DejaVu Sans", 30, 50, 5))}},
       {"@job.json"}, "@job.json:3:1",
       "font \"Kavro Fnt D\" is neither a printer face nor an installed font: the text is drawn in DejaVu Sans",
       {"@same.json"}},
      {"printer face with printer faces off",
       {{"job.json", Job("\"device_fonts\": false", TextItem("Label", kFontD, 30, 50, 5))},
        {"same.json", Job("\"device_fonts\": false", TextItem("Label", "DejaVu Sans", 30, 50, 5))}},
       {"@job.json"}, "@job.json:3:1",
       "font \"Kavro Font D\" is neither a printer face nor an installed font: the text is drawn in DejaVu Sans "
       "(printer faces are turned off)",
       {"@same.json"}},
      {"height far above the largest size",
       {{"job.json", Job("", TextItem("HI", kFontD, 5000, 20, 30))},
        {"same.json", Job("", TextItem("HI", kFontD, 90, 20, 30))}},
       {"@job.json"}, "@job.json:3:1",
       "no size of \"Kavro Font D\" is within a factor of 2 of height 5000: it prints at its 90-dot size",
       {"@same.json"}},
      {"height far below the smallest size",
       {{"job.json", Job("", TextItem("HI", kFontD, 10, 20, 30))},
        {"same.json", Job("", TextItem("HI", kFontD, 36, 20, 30))}},
       {"@job.json"}, "@job.json:3:1",
       "no size of \"Kavro Font D\" is within a factor of 2 of height 10: it prints at its 36-dot size",
       {"@same.json"}},
      {"text box partly beyond the page", {{"job.json", Job("", TextItem("HELLO", kFontD, 36, 790, 30))}},
       {"@job.json"}, "@job.json:3:1", "the text box from 790,30 to 910,66 extends beyond the 812 x 1219 dot page",
       {}, "^XA^MCY^LRN\r\n^FT790,56^ADN,36,20\r\n^FVHELLO^FS\r\n"},
      {"text box wholly outside the page", {{"job.json", Job("", TextItem("HELLO", kFontD, 36, -200, 30))}},
       {"@job.json"}, "@job.json:3:1", "the text box from -200,30 to -80,66 lies outside the 812 x 1219 dot page",
       {}, "^XA^MCY^LRN\r\n^FT0,56^ADN,36,20\r\n^FVHELLO^FS\r\n"},
      {"EAN-13 with its check digit",
       {{"job.json", Job("", TextItem("4006381333931", "KV EAN13* 77mag", 100, 10, 300))}}, {"@job.json"},
       "@job.json:3:1",
       "barcode data \"4006381333931\" in \"KV EAN13* 77mag\": EAN-13 takes 12 digits, or 14 or 17 with a 2- or "
       "5-digit add-on, not 13",
       {}, "^FT38,368^BY2^BEN,42,Y,N\r\n^FV400638133393^FS\r\n^FT241,368^BSN,31,\r\n^FV1^FS\r\n"},
      {"UPC-A with a letter", {{"job.json", Job("", TextItem("0361000029A", "KV UPCA* 77mag", 100, 10, 300))}},
       {"@job.json"}, "@job.json:3:1",
       "barcode data \"0361000029A\" in \"KV UPCA* 77mag\": UPC-A takes digits only, not 'A'",
       {}, "^BUN,42,Y,N\r\n^FV0361000029A^FS\r\n"},
      {"Code 39 in small letters", {{"job.json", Job("", TextItem("abc", "KV 39 10mil/2:1", 100, 10, 500))}},
       {"@job.json"}, "@job.json:3:1",
       "barcode data \"abc\" in \"KV 39 10mil/2:1\": Code 39 has no 'a' (it takes digits, capital letters, space "
       "and - . $ / + %)",
       {}, "^FT10,568^BY2,2.0,42^B3N,N,42,N,N\r\n^FVabc^FS\r\n"},
      {"Code 128 beyond ASCII", {{"job.json", Job("", TextItem("caf\u00e9", "KV 128B 10mil", 100, 10, 500))}},
       {"@job.json"}, "@job.json:3:1",
       "barcode data \"caf\u00e9\" in \"KV 128B 10mil\": Code 128 subset B has no U+00E9 (it takes printable ASCII)",
       {}, "^BCN,42,N,N\r\n^FVcaf\xE9^FS\r\n"},
      {"Code 128 past the right edge",
       {{"job.json", Job("", R"({"barcode": "code128", "data": "KV-1234", "x": 700, "y": 40, "height": 42})")}},
       {"@job.json"}, "@job.json:3:1",
       "the 224 x 42 dot barcode at 700,40 extends beyond the 812 x 1219 dot page and is cut at its edge, which "
       "does not scan",
       {}, "^FT700,82^BY2^BCN,42,Y,N\r\n^FVKV-1234^FS\r\n"},
      {"EAN-13 past the right edge", {{"job.json", Job("", R"({"barcode": "ean13", "data": "400638133393", "x": 700, "y": 40})")}},
       {"@job.json"}, "@job.json:3:1",
       "the 190 x 50 dot barcode at 700,40 extends beyond the 812 x 1219 dot page and is cut at its edge, which "
       "does not scan",
       {}, "^FT700,90^BY2^BEN,50,Y,N\r\n^FV400638133393^FS\r\n"},
      {"turned Code 128 past the bottom",
       {{"job.json", Job("\"size\": [40, 30]", R"({"barcode": "code128", "data": "KV9", "x": 40, "y": 200, "rotate": 90})")}},
       {"@job.json"}, "@job.json:3:1",
       "the 66 x 176 dot barcode at 40,200 extends beyond the 320 x 240 dot page and is cut at its edge, which does "
       "not scan",
       {}, "~DGTMP,"},
      {"QR code past the right edge", {{"job.json", Job("", R"({"barcode": "qr", "data": "KV", "x": 780, "y": 40})")}},
       {"@job.json"}, "@job.json:3:1",
       "the 116 x 116 dot QR code at 780,40 extends beyond the 812 x 1219 dot page and is cut at its edge, which "
       "does not scan",
       {}, "~DGTMP,"},
      {"rectangle past the right edge",
       {{"job.json", Job("", R"({"rect": [700, 0, 200, 50], "fill": true})")},
        {"same.json", Job("", R"({"rect": [700, 0, 112, 50], "fill": true})")}},
       {"@job.json"}, "@job.json:3:1",
       "the 200 x 50 dot rectangle at 700,0 extends beyond the 812 x 1219 dot page and is cut at its edge",
       {"@same.json"}},
      {"rectangle in millimetres wholly above the page",
       {{"job.json", Job("", R"({"rect": ["10mm", "-10mm", "20mm", "5mm"], "line": "1mm"})")},
        {"same.json", Job("", "")}},
       {"@job.json"}, "@job.json:3:1",
       "the 160 x 40 dot rectangle at 80,-80 lies outside the 812 x 1219 dot page and is cut at its edge",
       {"@same.json"}},
      {"pound and e acute in a printer face",
       {{"job.json", Job("", TextItem("\u00a34.99 caf\u00e9", kFontD, 36, 32, 40))}}, {"@job.json"}, "@job.json:3:1",
       "the printer face \"Kavro Font D\" prints '\u00a3' as '\u00fa', '\u00e9' as '\u00da' (its characters are code "
       "page 850's): a system font such as \"DejaVu Sans\" prints the text as written",
       {}, "^FV\xA3" "4.99 caf\xE9^FS"},
      {"letters beyond Latin-1 and a tab, each said once",
       {{"job.json", Job("", TextItem("\u0141\u00f3d\u017a\\t\u03b1 \u0141", "kavro font d", 36, 32, 40))}},
       {"@job.json"}, "@job.json:3:1",
       "the printer face \"kavro font d\" prints '\u0141' as 'A', '\u00f3' as '\u00be', '\u017a' as 'z', U+0009 as "
       "'\u2580', '\u03b1' as '\u00d3' (its characters are code page 850's): a system font such as \"DejaVu Sans\" "
       "prints the text as written",
       {}, "^FVA\xF3" "dz\xDF\xE0 A^FS"},
      {"POSTNET with a dash", {{"job.json", Job("", TextItem("12345-6789", "KV Postnet", 25, 10, 700))}},
       {"@job.json"}, "@job.json:3:1",
       "barcode data \"12345-6789\" in \"KV Postnet\": POSTNET takes digits only, not '-'",
       {}, "^BZN,25,N,N\r\n^FV12345-6789^FS\r\n"},
  };
  for (const WarnCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (const auto& [name, bytes] : Files()) dir.Write(name, bytes);
    for (const auto& [name, bytes] : c.jobs) dir.Write(name, bytes);
    // Taken after the inputs are written and before the first run, so that a file added by a run
    // shows.
    const std::vector<std::string> before = dir.Files();
    const std::string where = c.where.starts_with("@") ? dir / c.where.substr(1) : c.where;

    const CliResult r = RunCli(Print(Expand(dir, c.args)));
    ASSERT_EQ(r.status, 0) << r.err;
    // Equality on the whole text also proves that there is one warning and no other line.
    EXPECT_EQ(r.err, "kavro: warning: " + where + ": " + c.what + "\n");
    if (!c.same_as.empty()) {
      const CliResult same = RunCli(Print(Expand(dir, c.same_as)));
      ASSERT_EQ(same.status, 0) << same.err;
      EXPECT_EQ(same.err, "") << "the run to compare with must be free of the condition";
      EXPECT_EQ(r.out, same.out);
    } else {
      EXPECT_NE(r.out.find(c.holds), std::string::npos) << r.out.substr(0, 200);
    }

    std::vector<std::string> strict = Expand(dir, c.args);
    // The options go in front here and Print then puts the command before them. The output name is
    // one that no input uses, so its absence can be seen in the file list.
    strict.insert(strict.begin(), {"--strict", "-o", dir / "out.kpl"});
    const CliResult s = RunCli(Print(strict));
    EXPECT_EQ(s.status, 1);
    // The same words without "warning: ", and no count at the end because there was only one.
    EXPECT_EQ(s.err, "kavro: " + where + ": " + c.what + "\n");
    EXPECT_EQ(s.out, "");
    EXPECT_EQ(dir.Files(), before) << "no output file";
  }
}

TEST(CliWarnings, EncodableDataAndFittingItemsWarnOfNothing) {
  ScratchDir dir;
  dir.Write("strip.pbm", Files().at("strip.pbm"));
  struct Item {
    const char* text;
    const char* face;
    int height;
  };
  std::string items;
  // The digit counts cover the accepted lengths: 12, 14 and 17 for EAN-13, 11, 13 and 16 for
  // UPC-A, that is bare or with a 2- or 5-digit add-on. The "kavro  font d" entry differs in case
  // and spacing from the face's name, and its height of 100 is within a factor of 2 of 90.
  for (const Item& i : {Item{"400638133393", "KV EAN13* 77mag", 84},
                        Item{"40063813339312", "KV EAN13* 77mag", 84},
                        Item{"40063813339312345", "KV EAN13* 77mag", 84},
                        Item{"03600002914", "KV UPCA* 77mag", 84},
                        Item{"0360000291412", "KV UPCA* 77mag", 84},
                        Item{"0360000291412345", "KV UPCA* 77mag", 84},
                        Item{"CODE-39 $/+%. 0", "KV 39 10mil/2:1", 150},
                        Item{"Code 128 ~^,{}", "KV 128B 10mil", 40},
                        Item{"123456789", "KV Postnet", 40},
                        Item{"\u2013A", "KV 39 10mil/2:1", 84},  // the en dash is sent as "-"
                        Item{"It\u2019s \u201cok\u201d \u2013 1\u20442 \u2500\u2591\u2302 ^,~", "Kavro Font D", 36},
                        Item{"Any text", "kavro  font d", 100},
                        Item{"Any text", "Kavro Scalable", 100}}) {
    items += TextItem(i.text, i.face, i.height, 10, 10) + ",\n";
  }
  // Edges are exclusive: 772 + 40 = 812 and 1209 + 10 = 1219, exactly the page, so one dot more
  // either way would warn.
  items += "{\"image\": \"strip.pbm\", \"x\": 772, \"y\": 1209},\n";  // touches the bottom right corner
  // The first rectangle ends at 812 and 1219 too; the second has no size, so it does not warn
  // although it starts off the page.
  items += "{\"rect\": [712, 1119, 100, 100], \"fill\": true}, {\"rect\": [-5, -5, 0, 0]},\n";
  // The barcode is 224 dots wide, as its warning case shows, and 588 + 224 = 812. The QR code
  // after it is 116 dots a side: 696 + 116 = 812 and 1103 + 116 = 1219.
  items += "{\"barcode\": \"code128\", \"data\": \"KV-1234\", \"x\": 588, \"y\": 0, \"height\": 42},\n";
  items += "{\"barcode\": \"qr\", \"data\": \"KV\", \"x\": 696, \"y\": 1103},\n";
  items += "{\"text\": \"\u00a34.99 caf\u00e9\", \"font\": \"DejaVu Sans\", \"height\": 30, \"x\": 10, \"y\": 600}";
  dir.Write("job.json", Job("", items));
  // With --strict a single warning would give status 1, so one run clears the whole list.
  const CliResult r = RunCli({"print", "--strict", dir / "job.json", "-o", dir / "out.kpl"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const CliResult fitted = RunCli({"print", "--strict", "--fit", "--size", "10x10", dir / "strip.pbm"});
  EXPECT_EQ(fitted.status, 0) << "a fitted image is never larger than the label";
  EXPECT_EQ(fitted.err, "");
}

TEST(CliWarnings, StatsCountThemAndStrictNamesTheRest) {
  ScratchDir dir;
  const std::string small = dir.Write("small.pbm", Files().at("small.pbm"));
  const std::string big = dir.Write("big.pbm", Files().at("big.pbm"));
  // 4 x 6 mm is 32 x 48 dots: the size warns once, small.pbm fits exactly, and big.pbm at 120 x
  // 100 warns as too large. With the stats line that makes three lines.
  const CliResult r = RunCli({"print", "--stats", "--size", "4x6", small, big, "-o", dir / "out.kpl"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 3) << r.err;
  EXPECT_NE(r.err.find(", copies 1, warnings 2, bytes "), std::string::npos) << r.err;
  // The size warning comes first and so becomes the error; the image's is only counted.
  const CliResult s = RunCli({"print", "--strict", "--size", "4x6", small, big});
  EXPECT_EQ(s.status, 1);
  EXPECT_TRUE(s.err.starts_with("kavro: --size: a label of 4 x 6 mm")) << s.err;
  EXPECT_TRUE(s.err.ends_with("(and 1 more warning)\n")) << s.err;
}

TEST(CliSizes, UnitsGiveTheSameLabel) {
  ScratchDir dir;
  const std::string page = dir.Write("page.pbm", Files().at("big.pbm"));
  // Uses EXPECT because gtest's ASSERT macros return without a value and so cannot stand in a
  // lambda that returns one.
  auto stream = [&](const std::string& size) {
    const CliResult r = RunCli({"print", "--format", "binary", "--size", size, page});
    EXPECT_EQ(r.status, 0) << size << ": " << r.err;
    return r.out;
  };
  const std::string mm = stream("101.6x152.4");
  // A unit at the end serves both sides, as in 4x6in; each side may also have its own. 4 in is
  // 101.6 mm and 6 in is 152.4 mm, and zeros after the point change nothing.
  for (const char* size : {"4x6in", "101.6x152.4mm", "4inx152.4mm", "101.6mmx6in", "4.000x6in"}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(stream(size), mm);
  }
  // Inches round to the nearest tenth of a millimetre: 53.975 mm is 54.0.
  EXPECT_EQ(stream("0.5x2.125in"), stream("12.7x54"));
  // Gives the check above its worth: 53.9 mm is 431 whole dots and 54 mm is 432, so rounding to
  // the wrong tenth would be seen.
  EXPECT_NE(stream("12.7x53.9"), stream("12.7x54"));
  // Refused are other units, a single side, a point with no digit after it, two decimals in
  // millimetres, seven decimals in inches, a unit in front and spaces.
  for (const char* bad : {"4x6cm", "4in", "4x6inch", "4.x6", "4x6.25", "4x6.1234567in", "in4x6", "4 x 6"}) {
    SCOPED_TRACE(bad);
    const CliResult r = RunCli({"print", "--size", bad, page, "-o", dir / "out.kpl"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.starts_with("kavro: --size: '"s + bad + "' is not WIDTHxLENGTH")) << r.err;
  }
}

// The ink of each label of a binary stream: the bounding box of the black
// dots of its graphic field, in page dots, and how many there are.
struct Ink {
  // Starting values that the first dot replaces. With no ink, left stays INT32_MAX and right stays
  // -1, so an empty field cannot pass for one with ink.
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;  // right and bottom exclusive
  size_t dots = 0;
  int width = 0, height = 0;  // the field's size in dots (width to whole bytes)
};

// Gives one entry for each ^FO that a ^GFB graphic follows directly, in stream order; other fields
// are passed over. The stream must be in the binary format, whose data bytes are the dots
// themselves.
std::vector<Ink> InkOfLabels(const std::string& stream) {
  std::vector<Ink> labels;
  // The search resumes one byte on, so data bytes are searched as well; a chance ^FO among them is
  // dropped unless a graphic header follows.
  for (size_t at = stream.find("^FO"); at != std::string::npos; at = stream.find("^FO", at + 1)) {
    int x = 0, y = 0, total = 0, total2 = 0, row = 0;
    int used = 0;
    // %n stores how many characters were read and does not add to the result, so a match is five
    // numbers; used then gives the start of the data.
    if (std::sscanf(stream.c_str() + at, "^FO%d,%d^GFB,%d,%d,%d,%n", &x, &y, &total, &total2, &row, &used) != 5)
      continue;
    // Cut by length, because the dots may contain zero bytes that would end a C string.
    const std::string bits = stream.substr(at + static_cast<size_t>(used), static_cast<size_t>(total));
    Ink ink;
    ink.width = row * 8;
    ink.height = row ? total / row : 0;
    // Byte i lies in row i / row, and its highest bit is the leftmost dot. With 10 bytes a row, i
    // = 205 is row 20, byte 5, so its first dot is at x + 40, y + 20.
    for (int i = 0; i < total; ++i)
      for (int b = 0; b < 8; ++b)
        if (static_cast<uint8_t>(bits[static_cast<size_t>(i)]) & (0x80 >> b)) {
          const int px = x + (i % row) * 8 + b, py = y + i / row;
          ink.left = std::min(ink.left, px);
          ink.top = std::min(ink.top, py);
          ink.right = std::max(ink.right, px + 1);
          ink.bottom = std::max(ink.bottom, py + 1);
          ++ink.dots;
        }
    labels.push_back(ink);
  }
  return labels;
}

// A PNG of 8-bit grey with stored deflate blocks.
std::string GreyPng(int width, int height, const std::function<uint8_t(int, int)>& level) {
  // CRC-32 as PNG wants it, worked bit by bit from the low end: it starts at all ones and is
  // inverted at the end.
  auto crc = [](const std::string& s) {
    uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : s) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
    }
    return ~c;
  };
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  auto chunk = [&](const std::string& type, const std::string& data) {
    // The length counts the data alone, while the checksum covers type and data. Both are stored
    // high byte first.
    return be32(static_cast<uint32_t>(data.size())) + type + data + be32(crc(type + data));
  };
  std::string raw;
  for (int y = 0; y < height; ++y) {
    // Each row begins with its filter type, 0 for none, which counts towards the data: a row of
    // 200 pixels takes 201 bytes.
    raw += '\0';
    for (int x = 0; x < width; ++x) raw += static_cast<char>(level(x, y));
  }
  // Adler-32 over the uncompressed bytes, which closes the zlib stream: a starts at 1, b at 0,
  // both modulo 65521.
  uint32_t a = 1, b = 0;
  for (unsigned char ch : raw) a = (a + ch) % 65521, b = (b + a) % 65521;
  // A stored block holds its length in 16 bits, and one block is written, so height x (width + 1)
  // must not exceed 65535. The largest image here needs 100 x 201 = 20100.
  const auto n = static_cast<uint16_t>(raw.size());
  // The zlib header, a byte that marks a stored and final block, the length and its complement
  // with the low byte first, the bytes as they are, then the checksum with the high byte first.
  const std::string z = "\x78\x01\x01"s + char(n & 0xFF) + char(n >> 8) + char(~n & 0xFF) +
                        char((~n >> 8) & 0xFF) + raw + be32(b << 16 | a);
  // Depth 8, colour type 0 for grey, then the standard compression and filter methods and no
  // interlacing. The s suffix keeps the zero bytes, at the first of which a plain literal would
  // end.
  const std::string ihdr = be32(width) + be32(height) + "\x08\x00\x00\x00\x00"s;
  return "\x89PNG\r\n\x1a\n"s + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

TEST(CliFit, ImagesAreScaledToTheLabelAndCentred) {
  ScratchDir dir;
  // Every image is twice as wide as high with its left half black: on a
  // 10 x 10 mm label (80 x 80 dots) it becomes 80 x 40 dots at row 20, and
  // its ink the solid 40 x 40 dots on the left.
  auto left_half = [](int w) { return [w](int x, int) { return x < w / 2; }; };
  struct Case {
    const char* name;
    std::string file, bytes;
  };
  // The scales run both ways, 400 and 200 dots down to 80, 10 and 20 up to 80, for one-bit and
  // grey images alike.
  const Case cases[] = {
      {"large one-bit image", "large.pbm", Bitmap(400, 200, left_half(400))},
      {"small one-bit image", "small.pbm", Bitmap(10, 5, left_half(10))},
      {"large grey image", "large.png", GreyPng(200, 100, [](int x, int) { return x < 100 ? 0 : 255; })},
      {"small grey image", "small.png", GreyPng(20, 10, [](int x, int) { return x < 10 ? 0 : 255; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CliResult r =
        RunCli({"print", "--fit", "--size", "10x10", "--format", "binary", dir.Write(c.file, c.bytes)});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<Ink> labels = InkOfLabels(r.out);
    ASSERT_EQ(labels.size(), 1u);
    const Ink& ink = labels[0];
    // The field spans the whole label, white margins included, so the rows above and below the
    // image are sent too.
    EXPECT_EQ(ink.width, 80);
    EXPECT_EQ(ink.height, 80);
    EXPECT_EQ(ink.left, 0);
    EXPECT_EQ(ink.top, 20);
    EXPECT_EQ(ink.right, 40);
    EXPECT_EQ(ink.bottom, 60);
    // As many dots as the box around them has room for, so there is no hole in the black and no
    // stray dot in the white.
    EXPECT_EQ(ink.dots, 40u * 40u) << "solid, with sharp edges";
  }
  {
    SCOPED_TRACE("a tall image on a wide landscape page");
    const CliResult r = RunCli({"print", "--fit", "--landscape", "--size", "10x20", "--format", "binary",
                                dir.Write("tall.pbm", Bitmap(30, 60, [](int, int) { return true; }))});
    ASSERT_EQ(r.status, 0) << r.err;
    // The page is 160 x 80 dots as drawn, so the image is 40 x 80 at column
    // 60; the label turns it into rows 60 to 99 of the 80-dot-wide label.
    const std::vector<Ink> labels = InkOfLabels(r.out);
    ASSERT_EQ(labels.size(), 1u);
    // 3200 dots in 40 rows of an 80-dot-wide label fill those rows, so left and right need no
    // check.
    EXPECT_EQ(labels[0].dots, 40u * 80u);
    EXPECT_EQ(labels[0].top, 60);
    EXPECT_EQ(labels[0].bottom, 100);
  }
}

TEST(CliFit, WithoutASizeTheFirstImageSetsTheLabelAndLaterOnesFitIt) {
  ScratchDir dir;
  // One dot in the far corner: scaling, moving or trimming the first image would change its place
  // or its count.
  const std::string first = dir.Write("first.pbm", Bitmap(40, 41, [](int x, int y) { return x == 39 && y == 40; }));
  const std::string later = dir.Write("later.pbm", Bitmap(10, 5, [](int, int) { return true; }));
  const CliResult r = RunCli({"print", "--fit", "--format", "binary", first, later});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<Ink> labels = InkOfLabels(r.out);
  ASSERT_EQ(labels.size(), 2u);
  // The first prints as it is, its one dot in the label's last corner.
  EXPECT_EQ(labels[0].dots, 1u);
  EXPECT_EQ(labels[0].right, 40);
  EXPECT_EQ(labels[0].bottom, 41);
  // The later one becomes 40 x 20 dots, centred down the 41 rows.
  EXPECT_EQ(labels[1].dots, 40u * 20u);
  EXPECT_EQ(labels[1].left, 0);
  // (41 - 20) / 2 = 10.5 goes down to 10, which leaves the odd row below the image.
  EXPECT_EQ(labels[1].top, 10);
  EXPECT_EQ(labels[1].right, 40);
  EXPECT_EQ(labels[1].bottom, 30);
  // An option that does not apply is a usage error, status 2, even for a job with no pages.
  const CliResult job = RunCli({"print", "--fit", dir.Write("job.json", "{\"pages\": []}")});
  EXPECT_EQ(job.status, 2);
  EXPECT_EQ(job.err, "kavro: --fit: scales page images; a job file places its own images\n");
}

// Image items with a width, a height or both: scaled to it (either alone
// keeps the proportions), 1-bit images by the nearest dot so that edges stay
// sharp, grey ones averaged and then halftoned; a turn comes after.
TEST(CliImageItems, AreScaledToTheirWidthAndHeight) {
  ScratchDir dir;
  // 10 x 5 dots, the left half black, as a PBM and as a grey PNG.
  dir.Write("half.pbm", Bitmap(10, 5, [](int x, int) { return x < 5; }));
  dir.Write("half.png", GreyPng(10, 5, [](int x, int) { return x < 5 ? 0 : 255; }));
  dir.Write("grey.png", GreyPng(4, 4, [](int, int) { return 128; }));
  struct Case {
    const char* name;
    const char* item;  // at 16, 8
    Ink ink;           // left, top, right, bottom, dots
  };
  // All start at 16, 8. A width of 80 makes 10 x 5 into 80 x 40, whose black half is 40 x 40 and
  // ends at 56, 48; 5 mm is 40 dots and gives the same. A width of 4 gives 4 x 2 with 2 x 2 black.
  // Turned by 90 the image is 40 x 80 with the black half on top, in the same place; turned by 180
  // the black half is on the right, from 16 + 40 = 56 to 96.
  const Case cases[] = {
      {"width alone", R"("image": "half.pbm", "width": 80)", {16, 8, 56, 48, 40 * 40}},
      {"height alone", R"("image": "half.pbm", "height": "5mm")", {16, 8, 56, 48, 40 * 40}},
      {"both, proportions changed", R"("image": "half.pbm", "width": 40, "height": 40)", {16, 8, 36, 48, 20 * 40}},
      {"smaller", R"("image": "half.pbm", "width": 4)", {16, 8, 18, 10, 2 * 2}},
      {"grey, averaged", R"("image": "half.png", "width": 80)", {16, 8, 56, 48, 40 * 40}},
      {"turned after scaling", R"("image": "half.pbm", "width": 80, "rotate": 90)", {16, 8, 56, 48, 40 * 40}},
      {"turned a half", R"("image": "half.pbm", "width": 80, "rotate": 180)", {56, 8, 96, 48, 40 * 40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 20 mm is 160 dots, so no case passes the page edge and --strict stays quiet.
    const std::string job = Job("\"size\": [20, 20], \"format\": \"binary\"", std::string("{") + c.item + R"(, "x": 16, "y": 8})");
    const CliResult r = RunCli({"print", "--strict", dir.Write("job.json", job)});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Ink> labels = InkOfLabels(r.out);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(std::tuple(labels[0].left, labels[0].top, labels[0].right, labels[0].bottom, labels[0].dots),
              std::tuple(c.ink.left, c.ink.top, c.ink.right, c.ink.bottom, c.ink.dots));
  }
  {
    SCOPED_TRACE("mid grey halftoned after averaging: about half the dots");
    const std::string job = Job("\"size\": [20, 20], \"format\": \"binary\"", R"({"image": "grey.png", "width": 64})");
    const CliResult r = RunCli({"print", dir.Write("job.json", job)});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Ink> labels = InkOfLabels(r.out);
    ASSERT_EQ(labels.size(), 1u);
    // 64 x 64 is 4096 dots; half is 2048, and a tenth, about 410, is allowed either way because
    // the test does not fix the halftone's exact count.
    EXPECT_NEAR(double(labels[0].dots), 64.0 * 64 / 2, 64.0 * 64 / 10);
    EXPECT_EQ(labels[0].right, 64);
    EXPECT_EQ(labels[0].bottom, 64);
  }
  {
    SCOPED_TRACE("a PDF page is rendered at the size");
    const std::string job = Job("\"format\": \"binary\"", R"({"image": ")" + std::string(KAVRO_SOURCE_DIR) +
                                                               R"(/examples/ship.pdf", "width": 406})");
    const CliResult r = RunCli({"print", "--strict", dir.Write("job.json", job)});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Ink> labels = InkOfLabels(r.out);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_LE(labels[0].right, 406);
    EXPECT_GT(labels[0].right, 300) << "scaled, not cut";
    EXPECT_LE(labels[0].bottom, 610);
  }
  {
    SCOPED_TRACE("a sized image past the page is warned of at its size");
    // 10 x 5 at width 200 is 200 x 100, and 16 + 200 = 216 passes the 160 dot page. Column 11
    // points at the image's name.
    const std::string job = Job("\"size\": [20, 20]", R"({"image": "half.pbm", "width": 200, "x": 16})");
    const std::string file = dir.Write("job.json", job);
    const CliResult r = RunCli({"print", file, "-o", dir / "out.kpl"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "kavro: warning: " + file +
                         ":3:11: the 200 x 100 dot image at 16,0 extends beyond the 160 x 160 dot page and is cut at "
                         "its edge\n");
  }
  // The position is that of the offending value: in the first item, 0 stands at column 32. In the
  // last, 100000 is accepted as a height by itself, but 5 rows to 100000 is a factor of 20000, so
  // the width becomes 200000 and the product passes the limit.
  const struct {
    const char* item;
    std::string line;
  } refusals[] = {
      {R"({"image": "half.pbm", "width": 0})", ":3:32: width is out of range (1 to 100000)\n"},
      {R"({"image": "half.pbm", "height": "1in", "width": 1.5})", ":3:49: width must be a whole number\n"},
      {R"({"image": "half.pbm", "height": 100000})",
       ":3:33: the image scaled to 200000 x 100000 dots is larger than 67108864 dots\n"},
  };
  for (const auto& bad : refusals) {
    SCOPED_TRACE(bad.item);
    // A folder of its own for the output, so that the list is empty unless the run leaves
    // something.
    ScratchDir out;
    const std::string file = dir.Write("job.json", Job("", bad.item));
    const CliResult r = RunCli({"print", file, "-o", out / "out.kpl"});
    // 1 and not 2: the command line is fine, the job file is not.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "kavro: " + file + bad.line);
    EXPECT_EQ(out.Files(), std::vector<std::string>{});
  }
}

TEST(CliMends, ShortHelpAndOneResolutionMessage) {
  for (const char* command : {"print", "fonts"}) {
    SCOPED_TRACE(command);
    const CliResult h = RunCli({command, "-h"}), help = RunCli({command, "--help"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.err, "");
    EXPECT_EQ(h.out, help.out);
    EXPECT_TRUE(h.out.starts_with("usage: kavro "s + command));
  }
  ScratchDir dir;
  const std::string page = dir.Write("page.pbm", Files().at("small.pbm"));
  // The last value is too large for the built-in integer types; the message repeats each argument
  // as it was typed.
  for (const char* dpmm : {"7", "300", "0", "-8", "256", "99999999999999999999999"}) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"print", "--dpmm", dpmm, page}, {"fonts", "--dpmm", dpmm}}) {
      SCOPED_TRACE(args[0] + " --dpmm " + dpmm);
      const CliResult r = RunCli(args);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, "kavro: --dpmm: "s + dpmm + " is not one of 6, 8, 12, 24\n");
    }
  }
}

// A signal before the job has written anything still ends it with its line
// and leaves no file. Named pipes hold kavro at the two slow points: reading
// an input (opening the pipe's writing end shows the reader, and so its
// signal handlers, are there) and opening the output.
TEST(CliMends, SigtermBeforeTheJobStartsExitsWithItsLine) {
  ScratchDir dir;
  const std::string in = dir / "in.pbm", out = dir / "out.kpl";
  ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
  {
    SCOPED_TRACE("while reading the input");
    CliProcess p({"print", in, "-o", out});
    const int fd = open(in.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // An unfinished header, and fd stays open: kavro can neither complete the image nor see the
    // end of its input, so it is still waiting when the signal comes.
    ASSERT_EQ(write(fd, "P4\n8", 4), 4);
    p.Signal(SIGTERM);
    const CliResult r = p.Finish();
    // Closed only after the process has ended; an earlier close would end the input and let the
    // run fail on a cut-off image instead.
    close(fd);
    // The shell's convention for an end by signal: 128 + 15 = 143.
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.err, "kavro: " + out + ": cancelled by SIGTERM\n");
  }
  {
    SCOPED_TRACE("while opening the output");
    const std::string fifo_out = dir / "out.fifo";
    ASSERT_EQ(mkfifo(fifo_out.c_str(), 0600), 0);
    CliProcess p({"print", in, "-o", fifo_out});
    const int fd = open(in.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string page = Files().at("small.pbm");
    // Header and dots are 9 + 4 x 48 = 201 bytes, which an empty pipe takes in one write.
    ASSERT_EQ(write(fd, page.data(), page.size()), ssize_t(page.size()));
    // Ends the input, so kavro can finish reading and go on to the output pipe, which has no
    // reader and so keeps its open waiting.
    close(fd);
    // kavro now waits for a reader of its output pipe, or is about to.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    p.Signal(SIGTERM);
    const CliResult r = p.Finish();
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_EQ(r.err, "kavro: " + fifo_out + ": cancelled by SIGTERM\n");
  }
  // Both pipes were made by the test itself; the out.kpl of the first part must not exist.
  EXPECT_EQ(dir.Files(), (std::vector<std::string>{"in.pbm", "out.fifo"}));
}

}  // namespace
}  // namespace kavro::test
