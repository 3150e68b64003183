// rastertokavro as CUPS runs it: raster written by libcups' own writer in,
// a label stream out that the printer stand-in reads back into the pages'
// pixels; the stream kavro print makes of the same pages; the options of
// the queue and the job; refusals with an "ERROR:" line and no label; and a
// cancel that leaves the printer reset.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "raster_job.h"
#include "support/cups_raster.h"
#include "support/printer_view.h"

namespace kavro::test {
namespace {

using filter::FilterError;
using filter::Form;

// The input is handed over in Finish and reaches the filter's standard input. Tests that name a
// raster file in the arguments leave it out.
CliResult RunFilter(const std::vector<std::string>& args, const std::string& input = "") {
  return CliProcess(args, "", KAVRO_FILTER_PATH).Finish(input);
}

// The stream is read with default settings, so labels and warnings depend on the bytes alone.
printer::Interpretation View(const std::string& stream) { return printer::InterpretAll(Bytes(stream), {}); }

// A 1-bit picture from grey levels as the filter halftones them.
host::Pbm Halftoned(const host::GreyImage& g) { return host::Halftone(g, host::DitherCellSize(7)); }

// The two lists run in parallel: want[i] is the picture expected on the label made from pages[i].
struct JobCase {
  std::string name;
  std::vector<RasterPage> pages;
  std::vector<host::Pbm> want;  // what each label must show
};

// Each page gets its own seed, i + 1, so labels that are swapped or repeated show up as
// differences. The picture is stored in want first because the raster page is then built from
// want.back().
JobCase OneBitJob(const std::string& name, unsigned dpi, cups_cspace_t space, int32_t w, int32_t h, int n) {
  JobCase c{name, {}, {}};
  for (int i = 0; i < n; ++i) {
    c.want.push_back(TestPicture(w, h, uint32_t(i + 1)));
    c.pages.push_back(OneBitPage(c.want.back(), dpi, space));
  }
  return c;
}

// The page carries the grey levels, but the expected label is their halftone, since a label has
// only black and white dots. Both come from the same g, so the comparison tests the filter's own
// conversion in each colour space.
JobCase GreyJob(const std::string& name, unsigned dpi, cups_cspace_t space, int32_t w, int32_t h, int n) {
  JobCase c{name, {}, {}};
  for (int i = 0; i < n; ++i) {
    host::GreyImage g = TestGrey(w, h, i);
    c.want.push_back(Halftoned(g));
    c.pages.push_back(GreyPage(g, dpi, space));
  }
  return c;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of JobCase.
// Without it a failing case would be shown as a dump of the struct's bytes.
void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

// The fixture holds no state; it only ties the JobCase parameter to the TEST_P below.
class CupsFilterJob : public ::testing::TestWithParam<JobCase> {};

TEST_P(CupsFilterJob, RasterPagesComeBackAsLabelsInEveryForm) {
  const JobCase& c = GetParam();
  ScratchDir dir;
  // One raster file serves all the forms, so only the KavroFormat option differs between the runs.
  WriteRaster(dir / "job.ras", c.pages);
  for (const std::string form : {"hex", "rle", "binary", "lh5"}) {
    SCOPED_TRACE(form);
    if (form == "lh5" && ArchiveReaderIsStub()) continue;
    const CliResult r = RunFilter(FilterArgs("1", "KavroFormat=" + form, dir / "job.ras"));
    ASSERT_EQ(r.status, 0) << r.err;
    const printer::Interpretation got = View(r.out);
    // This has to be an ASSERT: the loop below indexes got.labels by page number and would read
    // past the end if a label were missing.
    ASSERT_EQ(got.labels.size(), c.pages.size());
    EXPECT_TRUE(got.warnings.empty());
    for (size_t i = 0; i < c.pages.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      EXPECT_EQ(PageDifference(got.labels[i].image, c.want[i]), "");
      // The PAGE: line carries the page number, counted from 1, and then the copies, which are 1
      // here.
      EXPECT_NE(r.err.find("PAGE: " + std::to_string(i + 1) + " 1\n"), std::string::npos) << r.err;
    }
    // The stream ends with its last label; no reset label after a job that went well.
    EXPECT_TRUE(r.out.ends_with("^XZ\r\n"));
    EXPECT_EQ(r.err.find("ERROR:"), std::string::npos) << r.err;
  }
}

// The case names become part of the test names, where GoogleTest takes only letters, digits and
// underscores, and they must differ from each other.
INSTANTIATE_TEST_SUITE_P(
    Pages, CupsFilterJob,
    ::testing::Values(OneBitJob("black_203dpi_three_pages", 203, CUPS_CSPACE_K, 406, 203, 3),
                      OneBitJob("white_is_one_609dpi", 609, CUPS_CSPACE_W, 1219, 610, 2),
                      OneBitJob("nominal_300dpi_odd_width", 300, CUPS_CSPACE_K, 301, 150, 2),
                      GreyJob("grey_304dpi", 304, CUPS_CSPACE_W, 360, 240, 2),
                      GreyJob("grey_as_ink_152dpi", 152, CUPS_CSPACE_K, 300, 150, 2),
                      GreyJob("srgb_grey_600dpi", 600, CUPS_CSPACE_SW, 600, 300, 1)),
    [](const auto& info) { return info.param.name; });

// The stream is the one kavro print makes of the same pages with the same
// settings, byte for byte: the same runner, module and calls.
TEST(CupsFilter, StreamIsWhatKavroPrintMakesOfTheSamePages) {
  // Options and copies go to the filter, while print holds the kavro arguments that ask for the
  // same thing. Both sides of a row have to change together.
  struct Case {
    std::string options, copies;
    std::vector<std::string> print;
  } cases[] = {
      {"", "1", {}},
      {"KavroFormat=hex", "1", {"--format", "hex"}},
      {"KavroFormat=lh5 KavroCrop=True", "2", {"--format", "lh5", "--crop", "--copies", "2"}},
      {"KavroDelta=yes KavroPrefix=~JA", "1", {"--delta", "--prefix", "~JA"}},
      {"KavroFormat=binary KavroPrefix=Custom.^XA^PW812^XZ", "3",
       {"--format", "binary", "--prefix", "^XA^PW812^XZ", "--copies", "3"}},
  };
  ScratchDir dir;
  // At 203 dpi, 406 x 203 dots is 2 x 1 inches, which is the 50.8 x 25.4 mm given to print below.
  // At 8 dots per mm that size gives 406.4 x 203.2, cut to 406 x 203, so both programs work on the
  // same label.
  const host::Pbm a = TestPicture(406, 203, 1), b = TestPicture(406, 203, 2);
  dir.Write("a.pbm", host::WritePbm(a));
  dir.Write("b.pbm", host::WritePbm(b));
  WriteRaster(dir / "job.ras", {OneBitPage(a, 203), OneBitPage(b, 203)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const CliResult f = RunFilter(FilterArgs(c.copies, c.options, dir / "job.ras"));
    ASSERT_EQ(f.status, 0) << f.err;
    std::vector<std::string> args{"print", "--size", "50.8x25.4", dir / "a.pbm", dir / "b.pbm"};
    args.insert(args.end(), c.print.begin(), c.print.end());
    const CliResult p = RunCli(args);
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_EQ(f.out, p.out);
    EXPECT_NE(f.err.find("PAGE: 2 " + c.copies + "\n"), std::string::npos) << f.err;
  }
}

// Standard input serves as well as a file, and the copies become the
// label's quantity.
TEST(CupsFilter, ReadsStandardInputAndSendsCopiesAsTheQuantity) {
  ScratchDir dir;
  WriteRaster(dir / "job.ras", {OneBitPage(TestPicture(200, 100, 3), 203)});
  // No file argument is given, so the filter has to take the raster from its standard input.
  const CliResult r = RunFilter(FilterArgs("4", ""), ReadFile(dir / "job.ras"));
  ASSERT_EQ(r.status, 0) << r.err;
  const printer::Interpretation got = View(r.out);
  ASSERT_EQ(got.labels.size(), 1u);
  EXPECT_EQ(got.labels[0].copies, 4);
  EXPECT_NE(r.err.find("PAGE: 1 4\n"), std::string::npos);
}

TEST(CupsFilter, QueueDefaultsThenJobOptions) {
  // The text mixes \r\n and \n line ends, and neither may end up in a value. Its last line
  // describes a choice of KavroFormat and is no default, so the format must stay lh5.
  const std::string ppd =
      "*PPD-Adobe: \"4.3\"\n*DefaultKavroFormat: lh5\r\n*DefaultKavroCrop: True\n*DefaultKavroDelta: False\n"
      "*DefaultKavroPrefix: Custom.~JA\n*KavroFormat hex/Hexadecimal: \"\"\n";
  // The rows build on each other: no queue defaults, the defaults alone, then job options that
  // override some of them and leave the rest. An empty KavroPrefix or None clears the queue's
  // prefix. The copies=9 in the last row has no effect, because the count comes from the separate
  // copies argument.
  struct Case {
    std::string ppd, options;
    Form form;
    bool crop, delta;
    std::string prefix;
    int copies;
  } cases[] = {
      {"", "", Form::kRle, false, false, "", 1},
      {ppd, "", Form::kLh5, true, false, "~JA", 1},
      {ppd, "KavroFormat=HEX KavroCrop=false KavroDelta=on", Form::kHex, false, true, "~JA", 1},
      {ppd, "KavroPrefix=None", Form::kLh5, true, false, "", 1},
      {ppd, "KavroPrefix={Text=^XA^MD5^XZ}", Form::kLh5, true, false, "^XA^MD5^XZ", 1},
      {ppd, "KavroPrefix=", Form::kLh5, true, false, "", 1},
      {"", "KavroPrefix='^XA^LH10,10^XZ' media=w288h432 copies=9", Form::kRle, false, false, "^XA^LH10,10^XZ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const filter::JobOptions o = filter::ReadOptions(c.ppd, c.options.c_str(), "1");
    EXPECT_EQ(o.form, c.form);
    EXPECT_EQ(o.crop, c.crop);
    EXPECT_EQ(o.delta, c.delta);
    EXPECT_EQ(o.prefix, c.prefix);
    EXPECT_EQ(o.copies, c.copies);
  }
  // 32767 is the largest count accepted; the refused values below include 0, just under the
  // smallest.
  EXPECT_EQ(filter::ReadOptions("", "", "32767").copies, 32767);
  for (const auto& [options, copies, what] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"KavroFormat=zip", "1", "KavroFormat: 'zip' is not hex, rle, binary or lh5"},
           {"KavroCrop=maybe", "1", "KavroCrop: 'maybe' is not True or False"},
           {"KavroHalftone=18", "1", "KavroHalftone: '18' is not a whole number from 0 to 17"},
           {"KavroPrefix=" + std::string(81, 'A'), "1", "KavroPrefix: the prefix is 81 bytes, at most 80"},
           {"", "0", "copies: '0' is not a whole number from 1 to 32767"},
           {"", "2x", "copies: '2x' is not a whole number from 1 to 32767"},
       }) {
    SCOPED_TRACE(options + " " + copies);
    // A call that returns reaches ADD_FAILURE, which records the failure and lets the other rows
    // run. An exception of another type is not caught here and fails the test.
    try {
      filter::ReadOptions("", options.c_str(), copies.c_str());
      ADD_FAILURE() << "accepted";
    } catch (const FilterError& e) {
      EXPECT_EQ(std::string(e.what()), what);
    }
  }
}

TEST(CupsFilter, ResolutionsMapToTheirDotsPerMillimetreClass) {
  // Each class takes its exact and its nominal resolution, such as 203 and 200 for 8 dots per mm.
  // These are single values and not ranges: 151 lies between 150 and 152 and still gives 0, which
  // stands for no class.
  const std::pair<unsigned, int> cases[] = {{152, 6}, {150, 6}, {203, 8}, {200, 8}, {304, 12}, {300, 12},
                                            {609, 24}, {600, 24}, {0, 0},  {72, 0},  {151, 0},  {204, 0},
                                            {406, 0},  {610, 0},  {1200, 0}};
  for (const auto& [dpi, dpmm] : cases) EXPECT_EQ(filter::DotsPerMm(dpi), dpmm) << dpi << " dpi";
}

TEST(CupsFilter, PageSizeBecomesTheLabelSize) {
  // Page sizes are in points, 72 to the inch, and label sizes in tenths of a millimetre: 288
  // points are 4 inches, 101.6 mm, so 1016. For the raster that is too wide, 420 dots at 8 per mm
  // need 52.5 mm, so the width is 525 and not 508. With no page size the raster decides: 300 dots
  // at 12 per mm are 25 mm, so 250.
  struct Case {
    std::string name;
    unsigned dpi, width, height;
    float points_w, points_h;
    int dpmm, tenths_w, tenths_l;
  } cases[] = {
      {"4x6 in at 203", 203, 812, 1218, 288, 432, 8, 1016, 1524},
      {"4x6 in at 609", 609, 2436, 3654, 288, 432, 24, 1016, 1524},
      {"4x6 in at nominal 600", 600, 2400, 3600, 288, 432, 24, 1016, 1524},
      {"100x150 mm at 203", 203, 799, 1199, 283.46f, 425.2f, 8, 1000, 1500},
      {"2x1 in at 152", 152, 304, 152, 144, 72, 6, 508, 254},
      // A raster a few dots wider than its page: the label grows to hold it.
      {"raster wider than the page", 203, 420, 203, 144, 72, 8, 525, 254},
      {"no page size", 304, 300, 600, 0, 0, 12, 250, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RasterPage p;
    p.dpi_x = p.dpi_y = c.dpi;
    p.width = c.width;
    p.height = c.height;
    p.points_w = c.points_w;
    p.points_h = c.points_h;
    cups_page_header2_t h = HeaderOf(p);
    // The header holds the page size twice, in whole points and as floats. Both are cleared, or
    // the size could still be read from the other.
    if (c.points_w == 0) h.PageSize[0] = h.PageSize[1] = 0, h.cupsPageSize[0] = h.cupsPageSize[1] = 0;
    std::string warning;
    const host::LabelSettings s = filter::SettingsFor(h, {}, 1, &warning);
    // Only a label that grows past its page size is worth a warning.
    EXPECT_EQ(warning.empty(), c.name != "raster wider than the page") << warning;
    EXPECT_EQ(s.dots_per_mm, c.dpmm);
    EXPECT_EQ(s.label_width, c.tenths_w);
    EXPECT_EQ(s.label_length, c.tenths_l);
    // The whole-number division rounds down, so a tenth too little would already cut the raster: 8
    // * 525 / 10 is 420 dots, but 8 * 524 / 10 is 419.
    EXPECT_GE(s.dots_per_mm * s.label_width / 10, int(c.width));
    EXPECT_GE(s.dots_per_mm * s.label_length / 10, int(c.height));
  }
}

// A carrier's label on a Letter sheet: with KavroLabelOnSheet the sheet's
// inked rectangle is printed on the label stock it names, centred; a page that
// fits the stock prints as it is, at its top left.
TEST(CupsFilter, PrintsTheLabelFoundOnALargerSheet) {
  const host::Pbm label = TestPicture(700, 1100, 9);
  host::Pbm sheet;
  sheet.width = 1727;  // 8.5 x 11 in at 203 dpi
  sheet.height = 2235;
  sheet.bits.assign(sheet.row_bytes() * size_t(sheet.height), 0);
  for (int32_t y = 0; y < label.height; ++y)
    for (int32_t x = 0; x < label.width; ++x)
      if (label.black(x, y))
        sheet.bits[size_t(100 + y) * sheet.row_bytes() + size_t(100 + x) / 8] |= uint8_t(0x80 >> ((100 + x) % 8));
  for (const std::string option : {"KavroLabelOnSheet=w288h432", "KavroLabelOnSheet=True"}) {
    SCOPED_TRACE(option);
    ScratchDir dir;
    WriteRaster(dir / "sheet.ras", {OneBitPage(sheet, 203)});
    const CliResult r = RunFilter(FilterArgs("1", option, dir / "sheet.ras"));
    ASSERT_EQ(r.status, 0) << r.err;
    const printer::Interpretation got = View(r.out);
    ASSERT_EQ(got.labels.size(), 1u);
    // The 4 x 6 in label, 812 x 1219 dots, holds the picture centred.
    const printer::Bitmap& image = got.labels[0].image;
    const int32_t x0 = (812 - 700) / 2, y0 = (1219 - 1100) / 2;
    int32_t wrong = 0;
    for (int32_t y = 0; y < image.height; ++y)
      for (int32_t x = 0; x < image.width; ++x) {
        const bool inside = x >= x0 && y >= y0 && x < x0 + 700 && y < y0 + 1100;
        wrong += image.Get(x, y) != (inside && label.black(x - x0, y - y0));
      }
    EXPECT_EQ(wrong, 0);
  }
  // A page no larger than the stock prints as the page does without it.
  ScratchDir dir;
  WriteRaster(dir / "small.ras", {OneBitPage(label, 203)});
  const CliResult with = RunFilter(FilterArgs("1", "KavroLabelOnSheet=w288h432", dir / "small.ras"));
  ASSERT_EQ(with.status, 0) << with.err;
  const printer::Interpretation got = View(with.out);
  ASSERT_EQ(got.labels.size(), 1u);
  EXPECT_TRUE(got.labels[0].image.Get(0, 0) && got.labels[0].image.Get(699, 1099));
  const CliResult bad = RunFilter(FilterArgs("1", "KavroLabelOnSheet=letter", dir / "small.ras"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("KavroLabelOnSheet: 'letter' is not False, True or a label size such as w288h432"),
            std::string::npos)
      << bad.err;
}

// Input the printer cannot print: one "ERROR:" line, status 1, and not a
// byte on the printer's stream.
TEST(CupsFilter, RefusesWhatItCannotPrintBeforeWritingAnything) {
  const host::Pbm pic = TestPicture(64, 32, 5);
  auto page = [&](auto change) {
    RasterPage p = OneBitPage(pic, 203);
    change(p);
    p.data.resize(size_t(p.bytes_per_line()) * p.height, 0);
    return p;
  };
  struct Case {
    std::string name;
    std::vector<RasterPage> pages;  // none: `bytes` is the input
    std::string bytes, options, what;
  } cases[] = {
      {"not_raster", {}, "%PDF-1.4 not a raster\n", "", "job.ras: not a CUPS raster stream"},
      {"empty", {}, "", "", "job.ras: not a CUPS raster stream, or empty"},
      {"sixteen_bits", {page([](RasterPage& p) { p.bits = 16; })}, "", "", "page 1: 16 bits per colour"},
      {"rgb", {page([](RasterPage& p) { p.space = CUPS_CSPACE_RGB; p.bits = 8; })}, "", "", "page 1: colour space 1"},
      {"cmyk_1bit", {page([](RasterPage& p) { p.space = CUPS_CSPACE_CMYK; })}, "", "", "page 1: colour space 6"},
      {"unknown_space", {page([](RasterPage& p) { p.raw_space = 1218; })}, "", "", "page 1: colour space 1218"},
      {"unknown_order", {page([](RasterPage& p) { p.raw_order = 7; })}, "", "", "page 1: colour order 7"},
      {"250_dpi", {page([](RasterPage& p) { p.dpi_x = p.dpi_y = 250; })}, "", "", "page 1: resolution 250x250 dpi"},
      {"uneven_dpi", {page([](RasterPage& p) { p.dpi_y = 406; })}, "", "", "page 1: resolution 203x406 dpi"},
      {"72_dpi", {page([](RasterPage& p) { p.dpi_x = p.dpi_y = 72; })}, "", "", "page 1: resolution 72x72 dpi"},
      {"bad_option", {page([](RasterPage&) {})}, "", "KavroFormat=zip", "KavroFormat: 'zip' is not"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (c.pages.empty())
      dir.Write("job.ras", c.bytes);
    else
      WriteRaster(dir / "job.ras", c.pages);
    const CliResult r = RunFilter(FilterArgs("1", c.options, dir / "job.ras"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ERROR: rastertokavro: ")) << r.err;
    EXPECT_NE(r.err.find(c.what), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  const CliResult usage = RunFilter({"1", "user", "title", "1"});
  EXPECT_EQ(usage.status, 1);
  EXPECT_TRUE(usage.err.starts_with("Usage: rastertokavro job-id user title copies options [file]")) << usage.err;
  EXPECT_EQ(usage.out, "");
}

// A later page that cannot be printed ends the job there: the labels before
// it are whole, the printer is reset, no label is made of the bad page, and
// the job fails.
TEST(CupsFilter, ABadLaterPageEndsTheJobWithTheResetLabel) {
  const host::Pbm pic = TestPicture(200, 100, 6);
  RasterPage other_dpi = OneBitPage(pic, 304);
  // The bad page is the last one in each row, and the label count below relies on that.
  // last_page_bytes cuts the data of that page: a row of 200 dots takes 25 bytes, so 25 * 30 ends
  // it after 30 of its 100 rows, while SIZE_MAX leaves it whole.
  struct Case {
    std::string name;
    std::vector<RasterPage> pages;
    size_t last_page_bytes;
    std::string what;
  } cases[] = {
      {"ends_inside_page_2", {OneBitPage(pic, 203), OneBitPage(pic, 203)}, 25 * 30,
       "page 2: the raster ends inside the page"},
      {"page_2_at_another_resolution", {OneBitPage(pic, 203), other_dpi}, SIZE_MAX,
       "page 2: another resolution or label size than page 1"},
      {"page_3_in_colour", {OneBitPage(pic, 203), OneBitPage(pic, 203), GreyPage(TestGrey(200, 100, 0), 203, CUPS_CSPACE_RGB)},
       SIZE_MAX, "page 3: colour space 1"},
  };
  // Colour pages need three samples a dot.
  cases[2].pages[2].bits = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    WriteRaster(dir / "job.ras", c.pages, CUPS_RASTER_WRITE_COMPRESSED, c.last_page_bytes);
    const CliResult r = RunFilter(FilterArgs("1", "", dir / "job.ras"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR: rastertokavro: " + c.what), std::string::npos) << r.err;
    const printer::Interpretation got = View(r.out);
    // Every page but the bad last one gives a label. The reset label at the end of the stream is
    // not counted, as it makes no label in the interpretation.
    EXPECT_EQ(got.labels.size(), c.pages.size() - 1);
    for (const printer::Label& l : got.labels)
      EXPECT_EQ(PageDifference(l.image, pic), "");
    // The first ^XZ closes the last good label and the rest is the reset label. The min keeps
    // substr within range when the output is shorter than 40 bytes and the failure text is built.
    EXPECT_TRUE(r.out.ends_with("^XZ\r\n^XA^MCY^LRN^XZ\r\n")) << r.out.substr(r.out.size() - std::min<size_t>(40, r.out.size()));
  }
}

// SIGTERM, CUPS' cancel, while the filter waits for the next page: it
// stops at once, the labels sent stay whole, and the reset label follows.
TEST(CupsFilter, SigtermCancelsAndResetsThePrinter) {
  ScratchDir dir;
  const host::Pbm pic = TestPicture(400, 200, 7);
  ASSERT_EQ(mkfifo((dir / "in.ras").c_str(), 0600), 0);
  // The filter has to be started before the pipe is opened below: opening a named pipe for writing
  // blocks until a reader has it open. Its output goes to a file so that the test can follow it
  // while the filter runs.
  CliProcess filter(FilterArgs("1", "", dir / "in.ras"), dir / "out.kpl", KAVRO_FILTER_PATH);
  const int fd = open((dir / "in.ras").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED);
  RasterPage page = OneBitPage(pic, 203);
  cups_page_header2_t h = HeaderOf(page);
  // Both pages reuse one header and one picture. In a CUPS raster stream each page's header must
  // come before its pixels.
  for (int i = 0; i < 2; ++i) {
    cupsRasterWriteHeader2(r, &h);
    cupsRasterWritePixels(r, page.data.data(), unsigned(page.data.size()));
  }
  // Half of a third page, then nothing more: the filter waits inside it.
  cupsRasterWriteHeader2(r, &h);
  cupsRasterWritePixels(r, page.data.data(), unsigned(page.data.size() / 2));
  // Both whole pages arrive on the printer's stream before the cancel.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string out;
  // Each label ends with ^XZ, so the number of these marks is the number of labels that have
  // arrived whole.
  auto labels_closed = [](const std::string& s) {
    size_t n = 0;
    for (size_t at = s.find("^XZ"); at != std::string::npos; at = s.find("^XZ", at + 1)) ++n;
    return n;
  };
  // The comma operator reads the file anew in every round before the count is tested. After 30
  // seconds the loop gives up without failing, and the checks at the end report what is missing.
  while ((out = ReadFile(dir / "out.kpl"), labels_closed(out) < 2) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The writing end of the pipe is still open here and is closed only after Finish. Closing it
  // sooner would end the input inside page 3, and the filter could report a broken raster in place
  // of the cancel.
  filter.Signal(SIGTERM);
  const CliResult res = filter.Finish();
  cupsRasterClose(r);
  // cupsRasterClose frees the raster stream but leaves the descriptor open, so it is closed
  // separately.
  close(fd);
  EXPECT_EQ(res.status, 128 + SIGTERM);
  EXPECT_NE(res.err.find("INFO: rastertokavro: job cancelled by SIGTERM"), std::string::npos) << res.err;
  // A cancel is reported as INFO: and is not an error, although the exit status is not 0.
  EXPECT_EQ(res.err.find("ERROR:"), std::string::npos) << res.err;
  // The file is read again because the reset label is written only after the signal, later than
  // the last read in the loop.
  out = ReadFile(dir / "out.kpl");
  EXPECT_TRUE(out.ends_with("^XZ\r\n^XA^MCY^LRN^XZ\r\n"));
  const printer::Interpretation got = View(out);
  // Two labels and no more: the half page sent before the signal must not come out as a third.
  ASSERT_EQ(got.labels.size(), 2u);
  EXPECT_EQ(PageDifference(got.labels[1].image, pic), "");
}

}  // namespace
}  // namespace kavro::test
