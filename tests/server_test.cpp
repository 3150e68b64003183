// kavro server as a client sees it: the server of the test's own on a free
// loopback port with a temporary spool and two file devices (203 and
// 304 dpi), driven with ipptool and curl. Its printer passes the IPP
// Everywhere tests that ship with ipptool; PWG raster jobs arrive on the
// file device as streams the printer stand-in reads back into the pages,
// byte for byte what the CUPS filter makes of the same raster; PNGs of every
// kind, JPEGs and PDFs give the labels kavro print gives for the same file;
// KPL arrives unchanged, through IPP and the raw socket; a document it
// cannot read is not printed; a long job cancelled ends with the reset
// label; every web page and every IPP operation answers and leaves the
// server up. The server is stopped at the end of each test, failed or not.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

// After <cstdio>, which it needs.
#include <jpeglib.h>

#include <cairo-pdf.h>
#include <cairo.h>
#include <png.h>

#include "printer/png.h"
#include "support/cups_raster.h"
#include "support/listener.h"
#include "support/printer_view.h"

namespace kavro::test {
namespace {

const char kIpptool[] = "/usr/bin/ipptool";
const char kChromium[] = "/usr/bin/chromium";
const char kIpptoolDir[] = "/usr/share/cups/ipptool";
const char kEverywhereTest[] = "/usr/share/cups/ipptool/ipp-everywhere.test";


// A baseline JPEG of grey levels, with libjpeg.
void WriteJpeg(const std::string& path, const host::GreyImage& g, int quality = 95) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(g.width);
  c.image_height = JDIMENSION(g.height);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(g.luma.data() + size_t(c.next_scanline) * size_t(g.width));
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

size_t CountLabels(const std::string& s) {
  size_t n = 0;
  for (size_t at = s.find("^XZ"); at != std::string::npos; at = s.find("^XZ", at + 1)) ++n;
  return n;
}

// One request of an ipptool test to the printer at $uri: its operation
// attributes after the three every request has, then what to expect.
std::string Request(const std::string& name, const std::string& operation, const std::string& rest) {
  return "{\n\tNAME \"" + name + "\"\n\tOPERATION " + operation +
         "\n\tGROUP operation-attributes-tag\n\tATTR charset attributes-charset utf-8\n"
         "\tATTR naturalLanguage attributes-natural-language en\n\tATTR uri printer-uri $uri\n" +
         rest + "}\n";
}

// Sends a document to a printer (kSubmitTest), then waits for the job to
// end (kWaitTest, also run alone with -d job-id=N); the job's state is shown
// as "job-state (...) = NAME".
const std::string kSubmitTest = Request("Print-Job", "Print-Job", R"(	ATTR name requesting-user-name tester
	ATTR name job-name "label job"
	ATTR mimeMediaType document-format $format
	GROUP job-attributes-tag
	ATTR keyword media $media
	ATTR keyword print-color-mode $color
	ATTR keyword print-scaling $scaling
	ATTR keyword kavro-format $form
	FILE $filename
	STATUS successful-ok
	STATUS client-error-document-format-not-supported
	EXPECT job-id
)");
const std::string kWaitTest = Request("Wait for the job", "Get-Job-Attributes", R"(	ATTR integer job-id $job-id
	STATUS successful-ok
	EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH
	DISPLAY job-state
	DISPLAY job-state-message
)");
const std::string kPrintTest = kSubmitTest + kWaitTest;

// The states of a printer and of one of its jobs, shown once.
const std::string kStateTest =
    Request("Printer state", "Get-Printer-Attributes", R"(	ATTR keyword requested-attributes printer-state,printer-state-reasons
	STATUS successful-ok
	DISPLAY printer-state
	DISPLAY printer-state-reasons
)") +
    Request("Job state", "Get-Job-Attributes", R"(	ATTR integer job-id $job-id
	STATUS successful-ok
	DISPLAY job-state
)");

const std::string kCancelTest = Request("Cancel-Job", "Cancel-Job", R"(	ATTR integer job-id 1
	ATTR name requesting-user-name tester
	STATUS successful-ok
)");

struct Submission {
  std::string format = "image/pwg-raster";
  std::string media = "oe_2x1-label_2x1in";
  std::string color = "monochrome";
  std::string form = "rle";
  std::string scaling = "none";
  std::string extra = "";  // more job attributes, ipptool ATTR lines
};

class KavroServer : public ::testing::Test {
 protected:
  // Printers beyond kavro-1 (203 dpi) and kavro-2 (304 dpi): kavro-3 ...
  virtual std::vector<std::string> MoreDevices() const { return {}; }

  void SetUp() override {
    if (access(kIpptool, X_OK) != 0) {
      if (std::getenv("KAVRO_REQUIRE_CUPS")) FAIL() << "ipptool is missing (cups-ipp-utils; scripts/deps)";
      GTEST_SKIP() << "ipptool is missing (cups-ipp-utils; scripts/deps installs it)";
    }
    port_ = FreePort();
    Start();
  }

  void TearDown() override {
    if (server_ > 0 && waitpid(server_, nullptr, WNOHANG) == server_) {
      // The server runs until told to stop.
      ADD_FAILURE() << "the server ended by itself";
      server_ = -1;
    }
    Stop();
    if (HasFailure()) {
      const std::string log = ReadFile(dir_ / "server.log");
      std::cerr << "the server's log, its end:\n" << log.substr(log.size() - std::min<size_t>(log.size(), 20000));
    }
  }

  // Starts the server on port_ with the spool in the scratch folder; its
  // log goes to server.log there (added to on a restart). A port free a
  // moment ago may have been taken by another test's server by the time
  // this one binds it: this one then says so and ends, and starts again on
  // another port. It is up when its own log says it listens (the port
  // answering could be the other server).
  void Start() {
    const std::string log = dir_ / "server.log";
    for (int attempt = 0;; ++attempt) {
      const size_t from = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
      std::vector<std::string> args{KAVRO_CLI_PATH,
                                    "server",
                                    "--listen",
                                    listen_ + ":" + std::to_string(port_),
                                    "--spool",
                                    dir_ / "spool",
                                    "file://" + (dir_ / "203.kpl"),
                                    "file://" + (dir_ / "304.kpl") + ",dpmm=12"};
      for (const std::string& d : MoreDevices()) args.push_back(d);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      posix_spawn_file_actions_adddup2(&fa, 1, 2);
      ASSERT_EQ(posix_spawn(&server_, argv[0], &fa, nullptr, argv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&fa);
      const ServerStart start = WaitUntilListening(server_, log, from, listen_, port_);
      if (start == ServerStart::kUp) return;
      const bool ended = start == ServerStart::kEnded;
      if (ended) server_ = -1;
      if (ended && attempt < 4 && ReadFile(log).find("Address already in use", from) != std::string::npos) {
        port_ = FreePort();
        continue;
      }
      FAIL() << "the server did not start:\n" << ReadFile(log).substr(from);
    }
  }

  // SIGTERM, then SIGKILL if the server has not ended within 5 seconds.
  void Stop() {
    if (server_ <= 0) return;
    int st = 0;
    kill(server_, SIGTERM);
    for (int i = 0; i < 500 && waitpid(server_, &st, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (waitpid(server_, &st, WNOHANG) == 0) {
      kill(server_, SIGKILL);
      waitpid(server_, &st, 0);
    }
    server_ = -1;
  }

  std::string Uri(int printer) const {
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/kavro-" + std::to_string(printer);
  }

  CliResult Ipptool(const std::vector<std::string>& args) {
    return CliProcess(args, "", kIpptool).Finish();
  }

  // Sends `file` to printer 1 (203 dpi) or 2 (304 dpi) and waits for the job.
  CliResult Print(int printer, const std::string& file, const Submission& s) {
    std::string test = kPrintTest;
    test.insert(test.find("\tFILE $filename"), s.extra);
    // No form: the job names none.
    if (s.form.empty()) {
      const size_t at = test.find("\tATTR keyword kavro-format");
      test.erase(at, test.find('\n', at) + 1 - at);
    }
    dir_.Write("print.test", test);
    return Ipptool({"-t", "-f", file, "-d", "format=" + s.format, "-d", "media=" + s.media, "-d",
                    "color=" + s.color, "-d", "form=" + s.form, "-d", "scaling=" + s.scaling, Uri(printer), dir_ / "print.test"});
  }

  std::string Device(int printer) { return ReadFile(dir_ / (printer == 1 ? "203.kpl" : "304.kpl")); }

  ScratchDir dir_;
  std::string listen_ = "127.0.0.1";  // the address the server listens on
  uint16_t port_ = 0;
  pid_t server_ = -1;
};

TEST_F(KavroServer, PassesTheIppEverywhereTests) {
  ASSERT_EQ(access(kEverywhereTest, R_OK), 0) << kEverywhereTest;
  // The tests and those they include run from the scratch folder, beside the
  // sample documents they name, which Debian does not ship: ipptool wants
  // each to exist even where the test that sends it is skipped. Those this
  // printer is sent (the JPEGs) get a real picture; the others, for formats
  // and resolutions it does not offer, stay empty.
  for (const char* name : {"ipp-everywhere.test", "ipp-2.0.test", "ipp-1.1.test"}) {
    const std::string text = ReadFile(std::string(kIpptoolDir) + "/" + name);
    dir_.Write(name, text);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("FILE ");
      if (at == std::string::npos || line.find('$') != std::string::npos) continue;
      const std::string file = line.substr(at + 5);
      std::filesystem::create_directories(std::filesystem::path(dir_ / file).parent_path());
      if (file.ends_with(".jpg"))
        WriteJpeg(dir_ / file, TestGrey(406, 203, 0));
      else
        dir_.Write(file, "");
    }
  }
  // The print tests send this document, a PNG: PAPPL prints PWG raster as
  // it arrives, so a raster job cannot be held as the hold test asks.
  printer::WritePng(Picture(TestPicture(812, 1218, 3)), dir_ / "page.png");
  // printer-up-time must be above 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const CliResult r = Ipptool({"-V", "2.0", "-t", "-f", dir_ / "page.png", Uri(1), dir_ / "ipp-everywhere.test"});
  // What the tests find missing, beyond these, fails the test: overrides
  // of pages within a document, supply levels (which a printer that only
  // listens cannot report), and the job-state-reasons that PAPPL leaves out
  // of its answer to a Print-Job held until later.
  const std::set<std::string> known_gaps = {"overrides-supported", "printer-supply", "printer-supply-description",
                                            "printer-supply-info-uri", "job-state-reasons"};
  std::istringstream lines(r.out);
  size_t passed = 0;
  for (std::string line; std::getline(lines, line);) {
    passed += line.find("[PASS]") != std::string::npos;
    const size_t at = line.find("EXPECTED: ");
    if (at == std::string::npos) continue;
    std::string what = line.substr(at + 10);
    what = what.substr(0, what.find(' '));
    EXPECT_TRUE(known_gaps.count(what)) << line;
  }
  EXPECT_GT(passed, 25u) << r.out;
  EXPECT_EQ(r.err, "");
}

struct JobCase {
  std::string name;
  int printer;  // 1: 203 dpi, 2: 304 dpi
  std::vector<RasterPage> pages;
  std::vector<host::Pbm> want;
  std::string color, form, filter_options;
  bool apple = false;  // sent as Apple raster (image/urf) in place of PWG raster
};

// Pages of 8-bit grey, what the printer asks for: grey levels to halftone,
// or with `black_and_white` a picture of black and white only.
JobCase Grey(const std::string& name, int printer, int n, const std::string& form, bool black_and_white) {
  const unsigned dpi = printer == 1 ? 203 : 304;
  const int32_t w = int32_t(2 * dpi), h = int32_t(dpi);
  JobCase c{name, printer, {}, {}, "monochrome", form, "KavroFormat=" + form};
  for (int i = 0; i < n; ++i) {
    host::GreyImage g = TestGrey(w, h, i);
    if (black_and_white) {
      const host::Pbm pic = TestPicture(w, h, uint32_t(i + 1));
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          g.luma[size_t(y) * size_t(w) + size_t(x)] =
              pic.bits[size_t(y) * pic.row_bytes() + size_t(x / 8)] & (0x80 >> (x % 8)) ? 0 : 255;
    }
    c.want.push_back(host::Halftone(g, host::DitherCellSize(7)));
    c.pages.push_back(GreyPage(g, dpi, CUPS_CSPACE_SW));
    c.pages.back().points_w = 144;
    c.pages.back().points_h = 72;
  }
  return c;
}

JobCase Apple(JobCase c) {
  c.apple = true;
  return c;
}

void PrintTo(const JobCase& c, std::ostream* os) { *os << c.name; }

class KavroServerJob : public KavroServer, public ::testing::WithParamInterface<JobCase> {};

// Each page, sent as PWG or Apple raster, comes back from the device's stream
// as the label it was, and the stream is the filter's for the same raster
// and settings.
TEST_P(KavroServerJob, RasterPagesArriveAsTheFilterPrintsThem) {
  const JobCase& c = GetParam();
  if (c.form == "lh5" && ArchiveReaderIsStub()) GTEST_SKIP() << "the stand-in's archive reader is a stub here";
  WriteRaster(dir_ / "job.pwg", c.pages, c.apple ? CUPS_RASTER_WRITE_APPLE : CUPS_RASTER_WRITE_PWG);
  ASSERT_EQ(ReadFile(dir_ / "job.pwg").substr(0, 7), c.apple ? "UNIRAST" : "RaS2Pwg");
  const CliResult r = Print(c.printer, dir_ / "job.pwg",
                            {.format = c.apple ? "image/urf" : "image/pwg-raster", .color = c.color, .form = c.form});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("job-state (enum) = completed"), std::string::npos) << r.out;
  const std::string stream = Device(c.printer);
  const printer::Interpretation got = printer::InterpretAll(Bytes(stream), {});
  ASSERT_EQ(got.labels.size(), c.pages.size());
  EXPECT_TRUE(got.warnings.empty());
  for (size_t i = 0; i < c.pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_EQ(PageDifference(got.labels[i].image, c.want[i]), "");
  }
  const CliResult f = CliProcess(FilterArgs("1", c.filter_options, dir_ / "job.pwg"), "", KAVRO_FILTER_PATH).Finish();
  ASSERT_EQ(f.status, 0) << f.err;
  EXPECT_TRUE(f.out == stream) << "the filter's stream is " << f.out.size() << " bytes, the server's "
                               << stream.size();
}

INSTANTIATE_TEST_SUITE_P(Jobs, KavroServerJob,
                         ::testing::Values(Grey("black_and_white_203dpi_three_pages", 1, 3, "rle", true),
                                           Grey("black_and_white_304dpi_two_pages_hex", 2, 2, "hex", true),
                                           Grey("grey_203dpi_two_pages_lh5", 1, 2, "lh5", false),
                                           Grey("grey_304dpi_three_pages", 2, 3, "rle", false),
                                           Apple(Grey("apple_raster_grey_203dpi_two_pages", 1, 2, "rle", false))),
                         [](const auto& info) { return info.param.name; });

// The dots two pictures of the same size differ in.
size_t Differences(const printer::Bitmap& a, const printer::Bitmap& b) {
  size_t n = 0;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x) n += a.Get(x, y) != b.Get(x, y);
  return n;
}

// A picture as 8-bit grey levels: black 0, white 255.
host::GreyImage GreyOf(const host::Pbm& pic) {
  host::GreyImage g{pic.width, pic.height, {}};
  for (int32_t y = 0; y < pic.height; ++y)
    for (int32_t x = 0; x < pic.width; ++x) g.luma.push_back(pic.black(x, y) ? 0 : 255);
  return g;
}

// An 8-bit grey PNG, with libpng's simplified writer.
void WriteGreyPng(const std::string& path, const host::GreyImage& g) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(g.width);
  image.height = png_uint_32(g.height);
  image.format = PNG_FORMAT_GRAY;
  if (!png_image_write_to_file(&image, path.c_str(), 0, g.luma.data(), 0, nullptr))
    throw std::runtime_error("cannot write " + path);
}

// A PNG or JPEG of the label's size at the printer's resolution, scaled to
// fit it, is the label, but for the odd dot where the server's resampling
// or the JPEG's loss lands on the other side of the halftone's threshold.
TEST_F(KavroServer, ImagesArriveAsTheLabel) {
  const host::Pbm pic = TestPicture(406, 203, 9);
  for (const std::string format : {"image/png", "image/jpeg"}) {
    SCOPED_TRACE(format);
    const std::string file = dir_ / (format == "image/png" ? "label.png" : "label.jpg");
    if (format == "image/png")
      WriteGreyPng(file, GreyOf(pic));
    else
      WriteJpeg(file, GreyOf(pic));
    // The file device adds each job's stream to the end of the file.
    const size_t before = Device(1).size();
    const CliResult r = Print(1, file, {.format = format, .scaling = "fit"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("job-state (enum) = completed"), std::string::npos) << r.out;
    const printer::Interpretation got = printer::InterpretAll(Bytes(Device(1).substr(before)), {});
    ASSERT_EQ(got.labels.size(), 1u);
    const printer::Bitmap& image = got.labels[0].image;
    ASSERT_GE(image.width, pic.width);
    ASSERT_GE(image.height, pic.height);
    EXPECT_LT(Differences(image, OnCanvas(pic, image.width, image.height)), size_t(pic.width * pic.height / 50));
  }
}

// GET of a path of the server's web interface with curl: the status and
// the body.
std::pair<int, std::string> HttpGet(uint16_t port, const std::string& path) {
  const CliResult r = CliProcess({"-s", "-w", "\n%{http_code}", "http://127.0.0.1:" + std::to_string(port) + path},
                                 "", "/usr/bin/curl")
                          .Finish();
  const size_t nl = r.out.rfind('\n');
  if (nl == std::string::npos) return {0, ""};
  return {std::atoi(r.out.c_str() + nl + 1), r.out.substr(0, nl)};
}

// The printer's web page links to the previews of its completed jobs, whose
// labels are drawn by the printer stand-in from the stream that was sent,
// and which a restart keeps.
TEST_F(KavroServer, WebInterfaceShowsTheJobsLabels) {
  const host::Pbm a = TestPicture(406, 203, 1), b = TestPicture(406, 203, 2);
  WriteRaster(dir_ / "job.pwg", {GreyPage(GreyOf(a), 203, CUPS_CSPACE_SW), GreyPage(GreyOf(b), 203, CUPS_CSPACE_SW)});
  const CliResult r = Print(1, dir_ / "job.pwg", {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The previews are served within a second or so of the job's end.
  int status = 0;
  std::string page;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::tie(status, page) = HttpGet(port_, "/kavro-1/previews");
  } while (page.find("Job 1:") == std::string::npos && std::chrono::steady_clock::now() < until);
  ASSERT_EQ(status, 200) << page;
  EXPECT_NE(page.find("Job 1: label job (2 labels)"), std::string::npos) << page;
  const printer::Interpretation sent = printer::InterpretAll(Bytes(Device(1)), {});
  ASSERT_EQ(sent.labels.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("label " + std::to_string(i + 1));
    const std::string path = "/kavro-1/previews?job=1&label=" + std::to_string(i + 1);
    EXPECT_NE(page.find("<img src=\"/kavro-1/previews?job=1&amp;label=" + std::to_string(i + 1) + "\""),
              std::string::npos)
        << page;
    const auto [png_status, png] = HttpGet(port_, path);
    EXPECT_EQ(png_status, 200);
    const std::vector<uint8_t> want = printer::EncodePng(sent.labels[i].image);
    EXPECT_TRUE(png == std::string(want.begin(), want.end()));
  }
  // The printer's own page links to it.
  const auto [home_status, home] = HttpGet(port_, "/kavro-1");
  EXPECT_EQ(home_status, 200);
  EXPECT_NE(home.find("/kavro-1/previews"), std::string::npos) << home;

  // The previews are kept in the spool folder: a restarted server shows
  // them again.
  Stop();
  Start();
  const auto [again_status, again] = HttpGet(port_, "/kavro-1/previews");
  EXPECT_EQ(again_status, 200);
  EXPECT_NE(again.find("Job 1: label job (2 labels)"), std::string::npos) << again;
  const auto [png_status, png] = HttpGet(port_, "/kavro-1/previews?job=1&label=2");
  EXPECT_EQ(png_status, 200);
  const std::vector<uint8_t> want = printer::EncodePng(sent.labels[1].image);
  EXPECT_TRUE(png == std::string(want.begin(), want.end()));
}

// Runs headless Chromium on a page of the server: the DOM after loading
// (--dump-dom) or a screenshot written to `screenshot`.
CliResult Chromium(const ScratchDir& dir, const std::string& url, const std::string& screenshot = "") {
  std::vector<std::string> args{"--headless", "--no-sandbox", "--disable-gpu", "--force-device-scale-factor=1",
                                "--window-size=1000,900", "--user-data-dir=" + (dir / "chromium")};
  args.push_back(screenshot.empty() ? "--dump-dom" : "--screenshot=" + screenshot);
  args.push_back(url);
  return CliProcess(args, "", kChromium).Finish();
}

// The web interface in a real browser: the printer's page, and the job's
// preview with its labels drawn, kept as a screenshot in the build tree.
TEST_F(KavroServer, WebInterfaceInABrowser) {
  if (access(kChromium, X_OK) != 0) {
    if (std::getenv("KAVRO_REQUIRE_CUPS")) FAIL() << "chromium is missing (scripts/deps)";
    GTEST_SKIP() << "chromium is missing (scripts/deps installs it)";
  }
  // A label whose left half is black, easy to find in the screenshot.
  host::GreyImage g{406, 203, std::vector<uint8_t>(size_t{406} * 203, 255)};
  for (int32_t y = 0; y < 203; ++y)
    for (int32_t x = 0; x < 203; ++x) g.luma[size_t(y) * 406 + size_t(x)] = 0;
  WriteRaster(dir_ / "job.pwg", {GreyPage(g, 203, CUPS_CSPACE_SW)});
  ASSERT_EQ(Print(1, dir_ / "job.pwg", {}).status, 0);
  const std::string base = "http://127.0.0.1:" + std::to_string(port_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  CliResult previews;
  do {
    previews = Chromium(dir_, base + "/kavro-1/previews");
  } while (previews.out.find("Job 1:") == std::string::npos && std::chrono::steady_clock::now() < until);
  EXPECT_NE(previews.out.find("Job 1: label job (1 label)"), std::string::npos) << previews.out;
  EXPECT_NE(previews.out.find("<img src=\"/kavro-1/previews?job=1&amp;label=1\""), std::string::npos) << previews.out;
  // In PAPPL's frame: its header, the printer's menu and the footer.
  for (const char* want : {"<div class=\"header\">", "href=\"/kavro-1/media\"", "href=\"/kavro-1/printing\"",
                           "Kavro label printers"})
    EXPECT_NE(previews.out.find(want), std::string::npos) << want << "\n" << previews.out;

  const CliResult home = Chromium(dir_, base + "/kavro-1");
  ASSERT_EQ(home.status, 0) << home.err;
  for (const char* want : {"<title>kavro-1 - Kavro</title>", "Kavro 203 dpi", "href=\"/kavro-1/previews\"",
                           "href=\"/kavro-1/media\""})
    EXPECT_NE(home.out.find(want), std::string::npos) << want << "\n" << home.out;

  // The label is drawn in the page: its black half, 400 pixels wide at most
  // there, makes a black square of about 200 x 200 pixels.
  const std::string shot = std::string(KAVRO_BUILD_DIR) + "/test-artifacts/server-previews.png";
  std::filesystem::create_directories(std::filesystem::path(shot).parent_path());
  std::filesystem::remove(shot);
  ASSERT_EQ(Chromium(dir_, base + "/kavro-1/previews", shot).status, 0);
  // Beyond those of the same page of a printer with no jobs (PAPPL's frame,
  // its dark header).
  const std::string empty = dir_ / "empty.png";
  ASSERT_EQ(Chromium(dir_, base + "/kavro-2/previews", empty).status, 0);
  const auto black_pixels = [](const std::string& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, file.c_str())) return size_t{0};
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return size_t{0};
    return size_t(std::count_if(pixels.begin(), pixels.end(), [](uint8_t v) { return v < 16; }));
  };
  const size_t frame = black_pixels(empty), black = black_pixels(shot);
  ASSERT_GT(frame, 0u) << empty;
  EXPECT_GT(black, frame + 190 * 190) << "the label is not drawn in " << shot;
  EXPECT_LT(black, frame + 260 * 260) << shot;
}

// A document the printer cannot print is not printed: the job ends
// aborted, its message and the log say why, and nothing reaches the device.
// PAPPL 1.3 takes a job in any format (it does not hold the format against
// those the printer lists) and aborts one it has no reader for.
TEST_F(KavroServer, DoesNotPrintADocumentItCannotRead) {
  printer::WritePng(Picture(TestPicture(406, 203, 1)), dir_ / "whole.png");
  const std::string png = ReadFile(dir_ / "whole.png");
  const struct {
    std::string format, bytes, log;
  } cases[] = {
      {"application/postscript", "%!PS\nshowpage\n", "Unable to process job with format 'application/postscript'"},
      {"application/pdf", "%PDF-1.4\n%%EOF\n", "the PDF document: "},
      {"image/png", png.substr(0, png.size() / 2), "the image: bad PNG data"},
      {"image/png", "GIF89a", "the image: not a PNG image"},
      {"image/jpeg", "\xFF\xD8\xFF\xE0 not really", "the image: bad JPEG data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + ": " + c.log);
    dir_.Write("bad.doc", c.bytes);
    const size_t log_before = ReadFile(dir_ / "server.log").size();
    const CliResult r = Print(1, dir_ / "bad.doc", {.format = c.format});
    EXPECT_NE(r.out.find("job-state (enum) = aborted"), std::string::npos) << r.out << r.err;
    EXPECT_EQ(Device(1), "");
    EXPECT_NE(ReadFile(dir_ / "server.log").find(c.log, log_before), std::string::npos)
        << ReadFile(dir_ / "server.log").substr(log_before);
  }
}

// A raster page larger than the job's label stock is not printed: the job
// ends aborted, says why, and the device gets nothing.
TEST_F(KavroServer, DoesNotPrintAPageLargerThanTheMedia) {
  WriteRaster(dir_ / "big.pwg", {GreyPage(TestGrey(812, 1218, 0), 203, CUPS_CSPACE_SW)});
  const CliResult r = Print(1, dir_ / "big.pwg", {.media = "oe_2x1-label_2x1in"});
  EXPECT_NE(r.out.find("job-state (enum) = aborted"), std::string::npos) << r.out << r.err;
  EXPECT_EQ(CountLabels(Device(1)), 0u);
  EXPECT_NE(ReadFile(dir_ / "server.log").find("page 1: the page (101.6 x 152.4 mm) is larger than the media "
                                               "oe_2x1-label_2x1in (50.8 x 25.4 mm)"),
            std::string::npos);
}

// A sender that stops inside a page, and gives up waiting: the pages before
// it print, that page does not, and the job ends aborted with the reset
// label.
TEST_F(KavroServer, DoesNotPrintAPageWhoseRasterIsCutShort) {
  const host::Pbm a = TestPicture(406, 203, 6), b = TestPicture(406, 203, 7);
  // The second page ends after 100 of its 203 lines.
  WriteRaster(dir_ / "cut.pwg", {GreyPage(GreyOf(a), 203, CUPS_CSPACE_SW), GreyPage(GreyOf(b), 203, CUPS_CSPACE_SW)},
              CUPS_RASTER_WRITE_COMPRESSED, 406 * 100);
  dir_.Write("submit.test", kSubmitTest);
  Ipptool({"-T", "2", "-t", "-f", dir_ / "cut.pwg", "-d", "format=image/pwg-raster", "-d", "media=oe_2x1-label_2x1in",
           "-d", "color=monochrome", "-d", "form=rle", "-d", "scaling=none", Uri(1), dir_ / "submit.test"});
  dir_.Write("wait.test", kWaitTest);
  const CliResult r = Ipptool({"-t", "-d", "job-id=1", Uri(1), dir_ / "wait.test"});
  EXPECT_NE(r.out.find("job-state (enum) = aborted"), std::string::npos) << r.out << r.err;
  const std::string stream = Device(1);
  EXPECT_TRUE(stream.ends_with("^XZ\r\n^XA^MCY^LRN^XZ\r\n")) << stream;
  EXPECT_EQ(CountLabels(stream), 2u) << "page 1 and the reset label";
  const printer::Interpretation got = printer::InterpretAll(Bytes(stream), {});
  ASSERT_GE(got.labels.size(), 1u);
  EXPECT_EQ(PageDifference(got.labels[0].image, a), "");
  EXPECT_NE(ReadFile(dir_ / "server.log").find("page 2: the raster ends inside the page ("), std::string::npos);
}

// A cancel while a long job prints: the labels sent stay whole, no more
// follow, and the reset label ends the stream.
TEST_F(KavroServer, CancelOfALongJobResetsThePrinter) {
  const host::Pbm pic = TestPicture(812, 1218, 4);
  host::GreyImage g{812, 1218, {}};
  for (int32_t y = 0; y < g.height; ++y)
    for (int32_t x = 0; x < g.width; ++x)
      g.luma.push_back(pic.bits[size_t(y) * pic.row_bytes() + size_t(x / 8)] & (0x80 >> (x % 8)) ? 0 : 255);
  std::vector<RasterPage> pages(200, GreyPage(g, 203, CUPS_CSPACE_SW));
  for (RasterPage& p : pages) p.points_w = 288, p.points_h = 432;
  WriteRaster(dir_ / "long.pwg", pages);
  dir_.Write("print.test", kPrintTest);
  CliProcess print({"-t", "-f", dir_ / "long.pwg", "-d", "format=image/pwg-raster", "-d",
                    "media=oe_4x6-label_4x6in", "-d", "color=monochrome", "-d", "form=hex", "-d", "scaling=none", Uri(1),
                    dir_ / "print.test"},
                   "", kIpptool);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (CountLabels(Device(1)) < 2 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  dir_.Write("cancel.test", kCancelTest);
  const CliResult cancel = Ipptool({"-t", Uri(1), dir_ / "cancel.test"});
  EXPECT_EQ(cancel.status, 0) << cancel.out << cancel.err;
  const CliResult r = print.Finish();
  EXPECT_NE(r.out.find("job-state (enum) = canceled"), std::string::npos) << r.out << r.err;
  const std::string stream = Device(1);
  EXPECT_TRUE(stream.ends_with("^XZ\r\n^XA^MCY^LRN^XZ\r\n")) << stream.substr(stream.size() - std::min<size_t>(40, stream.size()));
  const printer::Interpretation got = printer::InterpretAll(Bytes(stream), {});
  ASSERT_GE(got.labels.size(), 2u);
  EXPECT_LT(got.labels.size(), pages.size());
  for (const printer::Label& l : got.labels)
    EXPECT_EQ(PageDifference(l.image, pic), "");
}

// A printer whose device does not answer yet: a socket on a port nobody
// listens on.
class KavroServerOffline : public KavroServer {
 protected:
  std::vector<std::string> MoreDevices() const override {
    return {"socket://127.0.0.1:" + std::to_string(device_port_)};
  }
  const uint16_t device_port_ = FreePort();
};

// The job waits, the printer says it is stopped and the log why; nothing is
// lost: once the device answers, the job prints whole and completes.
TEST_F(KavroServerOffline, WaitsForADeviceThatDoesNotAnswer) {
  // A PNG, which is taken in whole before it prints (raster streams in as
  // it prints, and so waits with its sender).
  const host::Pbm pic = TestPicture(406, 203, 5);
  WriteGreyPng(dir_ / "label.png", GreyOf(pic));
  dir_.Write("submit.test", kSubmitTest);
  const CliResult submit = Ipptool({"-t", "-f", dir_ / "label.png", "-d", "format=image/png", "-d",
                                    "media=oe_2x1-label_2x1in", "-d", "color=monochrome", "-d", "form=rle", "-d",
                                    "scaling=fit", Uri(3), dir_ / "submit.test"});
  ASSERT_EQ(submit.status, 0) << submit.out << submit.err;
  dir_.Write("state.test", kStateTest);
  CliResult state;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    state = Ipptool({"-t", "-d", "job-id=1", Uri(3), dir_ / "state.test"});
  } while (state.out.find("printer-state (enum) = stopped") == std::string::npos &&
           std::chrono::steady_clock::now() < until);
  EXPECT_NE(state.out.find("printer-state (enum) = stopped"), std::string::npos) << state.out;
  EXPECT_NE(state.out.find("printer-state-reasons (keyword) = paused"), std::string::npos) << state.out;
  EXPECT_NE(state.out.find("job-state (enum) = processing"), std::string::npos) << state.out;
  EXPECT_NE(ReadFile(dir_ / "server.log")
                .find("Unable to open device 'socket://127.0.0.1:" + std::to_string(device_port_) + "'"),
            std::string::npos);

  Listener device(Listener::Mode::kReadAll, 0, device_port_);
  const std::string stream = device.Received();
  const printer::Interpretation got = printer::InterpretAll(Bytes(stream), {});
  ASSERT_EQ(got.labels.size(), 1u) << stream.size() << " bytes came";
  // PAPPL's PNG reader places the picture as it sees fit, to a dot or so.
  const printer::Bitmap& image = got.labels[0].image;
  ASSERT_GE(image.width, pic.width);
  ASSERT_GE(image.height, pic.height);
  EXPECT_LT(Differences(image, OnCanvas(pic, image.width, image.height)), size_t(pic.width * pic.height / 50));
  dir_.Write("wait.test", kWaitTest);
  const CliResult done = Ipptool({"-t", "-d", "job-id=1", Uri(3), dir_ / "wait.test"});
  EXPECT_NE(done.out.find("job-state (enum) = completed"), std::string::npos) << done.out << done.err;
}


// ------------------------------------------------------------ documents
// A PNG of any kind, written here with libpng from grey levels (or colours
// derived from them): its kind, bit depth and the print-scaling it is sent
// with.
struct PngCase {
  std::string name;
  int color_type;  // PNG_COLOR_TYPE_...
  int bits;
  bool interlaced = false;
  int32_t width = 406, height = 203;  // the 2 x 1 in label at 203 dpi unless scaled
  std::string scaling = "none";
};

void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

// Writes the picture `g` (grey levels, with a black and white pattern where
// the kind has only two levels) as a PNG of kind c.
void WritePngKind(const std::string& path, const host::GreyImage& g, const PngCase& c) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    throw std::runtime_error("cannot write " + path);
  }
  png_init_io(png, f);
  const uint32_t w = uint32_t(g.width), h = uint32_t(g.height);
  png_set_IHDR(png, info, w, h, c.bits, c.color_type, c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  if (c.color_type == PNG_COLOR_TYPE_PALETTE) {
    // Colours of every luminance, in an order of their own.
    for (int i = 0; i < (1 << c.bits); ++i) {
      const int v = i * 255 / ((1 << c.bits) - 1);
      palette.push_back({png_byte(v), png_byte(255 - v / 2), png_byte(v / 3)});
    }
    png_set_PLTE(png, info, palette.data(), int(palette.size()));
  }
  png_write_info(png, info);
  if (c.interlaced) png_set_interlace_handling(png);
  const int channels = c.color_type == PNG_COLOR_TYPE_GRAY || c.color_type == PNG_COLOR_TYPE_PALETTE ? 1
                       : c.color_type == PNG_COLOR_TYPE_GRAY_ALPHA                                    ? 2
                       : c.color_type == PNG_COLOR_TYPE_RGB                                           ? 3
                                                                                                      : 4;
  const size_t row_bytes = (size_t(w) * size_t(channels) * size_t(c.bits) + 7) / 8;
  std::vector<std::vector<png_byte>> rows(h, std::vector<png_byte>(row_bytes));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const int v = g.luma[size_t(y) * w + x];
      // The samples of this pixel, at most 16 bits each.
      std::vector<unsigned> s;
      const unsigned max = (1u << c.bits) - 1;
      if (c.color_type == PNG_COLOR_TYPE_GRAY || c.color_type == PNG_COLOR_TYPE_PALETTE) {
        s = {c.bits == 16 ? unsigned(v) * 257 - (x & 3) : unsigned(v) * max / 255};
      } else if (c.color_type == PNG_COLOR_TYPE_RGB) {
        s = {unsigned(v), unsigned(255 - v / 2), unsigned(v / 3)};
        if (c.bits == 16)
          for (unsigned& k : s) k = k * 257 - (y & 1);
      } else {
        // Alpha across the picture, composited on white.
        const unsigned a = (x * 255 / w + y) % 256;
        s = c.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? std::vector<unsigned>{unsigned(v), a}
                                                      : std::vector<unsigned>{unsigned(v), unsigned(v / 2), 40, a};
      }
      for (size_t k = 0; k < s.size(); ++k) {
        const size_t bit = (size_t(x) * size_t(channels) + k) * size_t(c.bits);
        if (c.bits == 16) {
          rows[y][bit / 8] = png_byte(s[k] >> 8);
          rows[y][bit / 8 + 1] = png_byte(s[k]);
        } else {
          rows[y][bit / 8] |= png_byte(s[k] << (8 - c.bits - bit % 8));
        }
      }
    }
  std::vector<png_bytep> pointers;
  for (auto& r : rows) pointers.push_back(r.data());
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// The labels of a stream, as the printer stand-in draws them.
std::vector<printer::Bitmap> LabelsOf(const std::string& stream) {
  std::vector<printer::Bitmap> labels;
  for (printer::Label& l : printer::InterpretAll(Bytes(stream), {}).labels) labels.push_back(std::move(l.image));
  return labels;
}

// kavro print's labels for the same file on the 2 x 1 in label at 203 dpi,
// fitted when the server scales.
std::vector<printer::Bitmap> KavroPrintLabels(const std::string& file, const std::string& scaling) {
  std::vector<std::string> args{"print", "--size", "2x1in"};
  if (scaling != "none") args.push_back("--fit");
  args.push_back(file);
  const CliResult r = RunCli(args);
  EXPECT_EQ(r.status, 0) << r.err;
  return LabelsOf(r.out);
}

class KavroServerPng : public KavroServer, public ::testing::WithParamInterface<PngCase> {};

// Every kind of PNG gives the dots kavro print gives for the same file: the
// server reads it with the same reader and halftones it the same way.
TEST_P(KavroServerPng, PrintsAsKavroPrintDoes) {
  const PngCase& c = GetParam();
  host::GreyImage g = TestGrey(c.width, c.height, 1);
  if (c.bits == 1) g = GreyOf(TestPicture(c.width, c.height, 3));
  WritePngKind(dir_ / "doc.png", g, c);
  const CliResult r = Print(1, dir_ / "doc.png", {.format = "image/png", .scaling = c.scaling});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("job-state (enum) = completed"), std::string::npos) << r.out;
  const std::vector<printer::Bitmap> got = LabelsOf(Device(1)), want = KavroPrintLabels(dir_ / "doc.png", c.scaling);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(want.size(), 1u);
  EXPECT_EQ(FirstDifference(got[0], want[0]), "");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KavroServerPng,
    ::testing::Values(PngCase{"grey_1bit", PNG_COLOR_TYPE_GRAY, 1}, PngCase{"grey_2bit", PNG_COLOR_TYPE_GRAY, 2},
                      PngCase{"grey_4bit", PNG_COLOR_TYPE_GRAY, 4}, PngCase{"grey_8bit", PNG_COLOR_TYPE_GRAY, 8},
                      PngCase{"grey_16bit", PNG_COLOR_TYPE_GRAY, 16},
                      PngCase{"palette_4bit", PNG_COLOR_TYPE_PALETTE, 4},
                      PngCase{"palette_8bit", PNG_COLOR_TYPE_PALETTE, 8}, PngCase{"rgb_8bit", PNG_COLOR_TYPE_RGB, 8},
                      PngCase{"rgb_16bit", PNG_COLOR_TYPE_RGB, 16},
                      PngCase{"grey_alpha_8bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
                      PngCase{"rgba_8bit", PNG_COLOR_TYPE_RGB_ALPHA, 8},
                      PngCase{"grey_8bit_interlaced", PNG_COLOR_TYPE_GRAY, 8, true},
                      PngCase{"grey_2bit_interlaced", PNG_COLOR_TYPE_GRAY, 2, true},
                      PngCase{"rgb_8bit_interlaced", PNG_COLOR_TYPE_RGB, 8, true},
                      // Other sizes than the label's, fitted to it.
                      PngCase{"grey_4bit_smaller_fitted", PNG_COLOR_TYPE_GRAY, 4, false, 300, 100, "fit"},
                      PngCase{"rgb_8bit_larger_fitted", PNG_COLOR_TYPE_RGB, 8, false, 900, 600, "fit"}),
    [](const auto& info) { return info.param.name; });

// A JPEG, grey or colour, gives the dots kavro print gives for a PNG of the
// grey levels libjpeg decodes it to.
TEST_F(KavroServer, JpegPrintsAsKavroPrintPrintsItsGreyLevels) {
  for (const bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "grey");
    const host::GreyImage g = TestGrey(406, 203, 2);
    const std::string file = dir_ / "doc.jpg";
    if (!colour) {
      WriteJpeg(file, g, 80);
    } else {
      FILE* f = std::fopen(file.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      jpeg_compress_struct cinfo{};
      jpeg_error_mgr err{};
      cinfo.err = jpeg_std_error(&err);
      jpeg_create_compress(&cinfo);
      jpeg_stdio_dest(&cinfo, f);
      cinfo.image_width = 406;
      cinfo.image_height = 203;
      cinfo.input_components = 3;
      cinfo.in_color_space = JCS_RGB;
      jpeg_set_defaults(&cinfo);
      jpeg_start_compress(&cinfo, TRUE);
      std::vector<JSAMPLE> row(406 * 3);
      while (cinfo.next_scanline < 203) {
        for (size_t x = 0; x < 406; ++x) {
          const JSAMPLE v = g.luma[size_t(cinfo.next_scanline) * 406 + x];
          row[3 * x] = v, row[3 * x + 1] = JSAMPLE(255 - v / 2), row[3 * x + 2] = JSAMPLE(v / 3);
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
      }
      jpeg_finish_compress(&cinfo);
      jpeg_destroy_compress(&cinfo);
      std::fclose(f);
    }
    // Its grey levels, as libjpeg decodes them.
    host::GreyImage decoded{406, 203, std::vector<uint8_t>(size_t{406} * 203)};
    {
      FILE* f = std::fopen(file.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      jpeg_decompress_struct dinfo{};
      jpeg_error_mgr err{};
      dinfo.err = jpeg_std_error(&err);
      jpeg_create_decompress(&dinfo);
      jpeg_stdio_src(&dinfo, f);
      jpeg_read_header(&dinfo, TRUE);
      dinfo.out_color_space = JCS_GRAYSCALE;
      jpeg_start_decompress(&dinfo);
      while (dinfo.output_scanline < 203) {
        JSAMPROW p = decoded.luma.data() + size_t(dinfo.output_scanline) * 406;
        jpeg_read_scanlines(&dinfo, &p, 1);
      }
      jpeg_finish_decompress(&dinfo);
      jpeg_destroy_decompress(&dinfo);
      std::fclose(f);
    }
    WriteGreyPng(dir_ / "decoded.png", decoded);
    const size_t before = Device(1).size();
    const CliResult r = Print(1, file, {.format = "image/jpeg"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("job-state (enum) = completed"), std::string::npos) << r.out;
    const std::vector<printer::Bitmap> got = LabelsOf(Device(1).substr(before)),
                                       want = KavroPrintLabels(dir_ / "decoded.png", "none");
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(FirstDifference(got[0], want[0]), "");
  }
}

// A PDF drawn with cairo, each page a label rendered at the printer's
// resolution with the project's poppler code: the labels kavro print makes
// of it, at the media's size as it is, and fitted from a larger page.
TEST_F(KavroServer, PdfPrintsAsKavroPrintDoes) {
  const auto write_pdf = [](const std::string& path, double w, double h, int pages) {
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), w, h);
    cairo_t* cr = cairo_create(surface);
    for (int p = 0; p < pages; ++p) {
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_rectangle(cr, 4 + 6 * p, 4, w / 3, h / 2);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
      cairo_arc(cr, w * 0.7, h / 2, h / 3, 0, 6.283);
      cairo_fill(cr);
      cairo_set_line_width(cr, 2);
      cairo_set_source_rgb(cr, 0, 0, 0);
      cairo_move_to(cr, 0, h - 3);
      cairo_line_to(cr, w, 3);
      cairo_stroke(cr);
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  };
  const struct {
    std::string name;
    double w, h;  // points
    int pages;
    std::string scaling;
  } cases[] = {{"2 x 1 in pages", 144, 72, 2, "none"}, {"a 4 x 6 in page fitted", 288, 432, 1, "fit"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_pdf(dir_ / "doc.pdf", c.w, c.h, c.pages);
    const size_t before = Device(1).size();
    const CliResult r = Print(1, dir_ / "doc.pdf", {.format = "application/pdf", .scaling = c.scaling});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("job-state (enum) = completed"), std::string::npos) << r.out;
    const std::vector<printer::Bitmap> got = LabelsOf(Device(1).substr(before)),
                                       want = KavroPrintLabels(dir_ / "doc.pdf", c.scaling);
    ASSERT_EQ(got.size(), size_t(c.pages));
    ASSERT_EQ(want.size(), size_t(c.pages));
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(FirstDifference(got[i], want[i]), "") << "label " << i + 1;
  }
}

// ------------------------------------------------------------ labels on sheets
const char kCropToLabel[] = "\tATTR boolean kavro-crop-to-label true\n";

// A sheet of white, at 203 dpi, with `pic` drawn on it at x, y.
host::GreyImage SheetWith(const host::Pbm& pic, int32_t w, int32_t h, int32_t x0, int32_t y0) {
  host::GreyImage g{w, h, std::vector<uint8_t>(size_t(w) * size_t(h), 255)};
  for (int32_t y = 0; y < pic.height; ++y)
    for (int32_t x = 0; x < pic.width; ++x)
      if (pic.black(x, y)) g.luma[size_t(y0 + y) * size_t(w) + size_t(x0 + x)] = 0;
  return g;
}

// A raster page of a Letter sheet holding a label with kavro-crop-to-label
// on 4 x 6 in media prints one label: the label's ink (a frame, bars,
// noise) centred, dot for dot, upright when it fits so and turned a
// quarter clockwise when it fits only turned. Without the attribute the
// job is aborted, says which attribute would print it, and sends nothing.
TEST_F(KavroServer, RasterSheetsPrintTheirLabelWithCropToLabel) {
  const struct {
    std::string name;
    int32_t w, h;  // the label drawn on the sheet
    bool turned;
  } cases[] = {{"upright", 760, 1160, false}, {"landscape, turned", 1160, 700, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const host::Pbm pic = TestPicture(c.w, c.h, 11);
    RasterPage sheet = GreyPage(SheetWith(pic, 1725, 2233, 300, 500), 203, CUPS_CSPACE_SW);
    sheet.points_w = 612, sheet.points_h = 792;
    WriteRaster(dir_ / "sheet.pwg", {sheet});
    const size_t before = Device(1).size();
    const CliResult r = Print(1, dir_ / "sheet.pwg", {.media = "oe_4x6-label_4x6in", .extra = kCropToLabel});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("job-state (enum) = completed"), std::string::npos) << r.out;
    const std::vector<printer::Bitmap> got = LabelsOf(Device(1).substr(before));
    ASSERT_EQ(got.size(), 1u);
    // 4 x 6 in at 8 dots a mm, the graphic whole bytes wide.
    ASSERT_EQ(got[0].width, 816);
    ASSERT_EQ(got[0].height, 1219);
    const int32_t across = c.turned ? c.h : c.w, along = c.turned ? c.w : c.h;
    const int32_t x0 = (812 - across) / 2, y0 = (1219 - along) / 2;
    printer::Bitmap want(816, 1219);
    for (int32_t y = 0; y < along; ++y)
      for (int32_t x = 0; x < across; ++x)
        if (c.turned ? pic.black(y, c.h - 1 - x) : pic.black(x, y)) want.Set(x0 + x, y0 + y);
    EXPECT_EQ(FirstDifference(got[0], want), "");
  }

  const size_t before = Device(1).size();
  const CliResult r = Print(1, dir_ / "sheet.pwg", {.media = "oe_4x6-label_4x6in"});
  EXPECT_NE(r.out.find("job-state (enum) = aborted"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("job-state-message (textWithoutLanguage) = page 1: the page (215.9 x 279.4 mm) is larger "
                       "than the media oe_4x6-label_4x6in (101.6 x 152.4 mm); kavro-crop-to-label=true prints "
                       "the label found on it"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(CountLabels(Device(1).substr(before)), 0u);

  // As the printer's default, a job that does not name it crops too.
  dir_.Write("default.test", Request("Set-Printer-Attributes", "Set-Printer-Attributes",
                                     "\tGROUP printer-attributes-tag\n\tATTR boolean kavro-crop-to-label-default true\n"
                                     "\tSTATUS successful-ok\n"));
  const CliResult set = Ipptool({"-t", Uri(1), dir_ / "default.test"});
  ASSERT_EQ(set.status, 0) << set.out << set.err;
  const CliResult d = Print(1, dir_ / "sheet.pwg", {.media = "oe_4x6-label_4x6in"});
  EXPECT_NE(d.out.find("job-state (enum) = completed"), std::string::npos) << d.out;
  EXPECT_EQ(LabelsOf(Device(1).substr(before)).size(), 1u);
}

// The printer's defaults, set as the web interface sets them, are what a
// job that names none of the settings gets: the stream kavro print makes
// with the same settings.
TEST_F(KavroServer, PrinterDefaultsApplyToJobsThatNameNoSetting) {
  WriteGreyPng(dir_ / "label.png", GreyOf(TestPicture(406, 203, 12)));
  dir_.Write("defaults.test",
             Request("Set-Printer-Attributes", "Set-Printer-Attributes",
                     "\tGROUP printer-attributes-tag\n\tATTR keyword kavro-format-default hex\n"
                     "\tATTR text kavro-prefix-default \"^FXdefault\"\n\tATTR boolean kavro-crop-default true\n"
                     "\tATTR integer kavro-halftone-default 2\n\tSTATUS successful-ok\n"));
  const CliResult set = Ipptool({"-t", Uri(1), dir_ / "defaults.test"});
  ASSERT_EQ(set.status, 0) << set.out << set.err;
  const CliResult r = Print(1, dir_ / "label.png", {.format = "image/png", .form = ""});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("job-state (enum) = completed"), std::string::npos) << r.out;
  const CliResult k = RunCli({"print", "--size", "2x1in", "--format", "hex", "--prefix", "^FXdefault", "--crop",
                              "--halftone", "2", dir_ / "label.png"});
  ASSERT_EQ(k.status, 0) << k.err;
  EXPECT_TRUE(Device(1) == k.out) << Device(1).substr(0, 60) << "\n" << k.out.substr(0, 60);
}

// The shipping label on a Letter sheet, as a PDF and as a PNG of the sheet
// at 203 dpi, with kavro-crop-to-label on 4 x 6 in media gives the label
// kavro print --crop-to-label --size 4x6in gives, whatever the scaling.
TEST_F(KavroServer, DocumentSheetsPrintTheLabelKavroPrintCropsToLabel) {
  const std::string pdf = std::string(KAVRO_SOURCE_DIR) + "/examples/ship-letter.pdf";
  const CliResult sheet = RunCli({"print", "--size", "8.5x11in", pdf, "-o", dir_ / "sheet.kpl"});
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  const std::vector<printer::Bitmap> sheet_labels = LabelsOf(ReadFile(dir_ / "sheet.kpl"));
  ASSERT_EQ(sheet_labels.size(), 1u);
  printer::WritePng(sheet_labels[0], dir_ / "sheet.png");
  const struct {
    std::string file, format, scaling;
  } cases[] = {{pdf, "application/pdf", "none"},
               {pdf, "application/pdf", "fit"},
               {dir_ / "sheet.png", "image/png", "auto"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format + ", " + c.scaling);
    const CliResult k = RunCli({"print", "--crop-to-label", "--size", "4x6in", c.file});
    ASSERT_EQ(k.status, 0) << k.err;
    const std::vector<printer::Bitmap> want = LabelsOf(k.out);
    ASSERT_EQ(want.size(), 1u);
    const size_t before = Device(1).size();
    const CliResult r = Print(1, c.file, {.format = c.format, .media = "oe_4x6-label_4x6in", .scaling = c.scaling,
                                          .extra = kCropToLabel});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("job-state (enum) = completed"), std::string::npos) << r.out;
    const std::string stream = Device(1).substr(before);
    const std::vector<printer::Bitmap> got = LabelsOf(stream);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(FirstDifference(got[0], want[0]), "");
    EXPECT_TRUE(stream == k.out) << stream.size() << " bytes from the server, " << k.out.size() << " from kavro print";
  }
}

// A KPL document reaches the device unchanged, sent as KPL or as a
// document of unknown format that the server recognises; the preview page
// shows its labels.
TEST_F(KavroServer, KplDocumentsArriveUnchanged) {
  printer::WritePng(Picture(TestPicture(406, 203, 8)), dir_ / "label.png");
  const CliResult k = RunCli({"print", "--format", "hex", "--prefix", "^FXraw", dir_ / "label.png"});
  ASSERT_EQ(k.status, 0) << k.err;
  dir_.Write("label.kpl", k.out);
  std::string sent;
  for (const std::string format : {"application/vnd.kavro-kpl", "application/octet-stream"}) {
    SCOPED_TRACE(format);
    const CliResult r = Print(1, dir_ / "label.kpl", {.format = format});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("job-state (enum) = completed"), std::string::npos) << r.out;
    sent += k.out;
    EXPECT_TRUE(Device(1) == sent) << Device(1).size() << " bytes on the device, " << sent.size() << " sent";
  }
  const auto [status, page] = HttpGet(port_, "/kavro-1/previews");
  EXPECT_EQ(status, 200);
  EXPECT_NE(page.find("(1 label)"), std::string::npos) << page;
}

// The server listening on every address takes raw jobs on port 9099 + N,
// PAPPL's raw socket listener: a KPL stream sent there reaches printer 1's
// device unchanged.
class KavroServerEverywhere : public KavroServer {
 protected:
  void SetUp() override {
    listen_ = "*";
    KavroServer::SetUp();
  }
};

TEST_F(KavroServerEverywhere, TakesRawJobsOnItsSocket) {
  // The raw listener starts just after the IPP one: wait for its line.
  for (int i = 0; i < 500; ++i) {
    const std::string log = ReadFile(dir_ / "server.log");
    if (log.find("socket print listener for '*:9100'") != std::string::npos ||
        log.find("Listening for socket print jobs on '*:9100'") != std::string::npos)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (ReadFile(dir_ / "server.log").find("Unable to create socket print listener for '*:9100'") != std::string::npos)
    GTEST_SKIP() << "port 9100 is taken on this machine";
  ASSERT_NE(ReadFile(dir_ / "server.log").find("Listening for socket print jobs on '*:9100'"), std::string::npos)
      << ReadFile(dir_ / "server.log");
  printer::WritePng(Picture(TestPicture(406, 203, 9)), dir_ / "label.png");
  const CliResult k = RunCli({"print", dir_ / "label.png"});
  ASSERT_EQ(k.status, 0) << k.err;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(9100);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(write(fd, k.out.data(), k.out.size()), ssize_t(k.out.size()));
  close(fd);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Device(1).size() < k.out.size() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(Device(1) == k.out) << Device(1).size() << " bytes on the device, " << k.out.size() << " sent";
}

// ------------------------------------------------------------ every request
// The same-server paths a page links to ("/x" and "http://127.0.0.1:PORT/x").
std::set<std::string> LinksOf(const std::string& page, uint16_t port) {
  std::set<std::string> links;
  const std::string self = "http://127.0.0.1:" + std::to_string(port);
  for (size_t at = page.find("href=\""); at != std::string::npos; at = page.find("href=\"", at + 1)) {
    std::string link = page.substr(at + 6, page.find('"', at + 6) - at - 6);
    if (link.starts_with(self)) link = link.substr(self.size());
    if (link.starts_with("/") && !link.starts_with("//")) links.insert(link.substr(0, link.find('#')));
  }
  return links;
}

// Every page the web interface links to, two links deep from "/" and each
// printer's page (the "Add Printer" page among them, which without
// avahi-daemon says why printers cannot be added there), answers, and the
// server stays up; the printing defaults show the prefix as a text field.
TEST_F(KavroServer, EveryWebPageAnswers) {
  std::set<std::string> seen, next = {"/", "/kavro-1/", "/kavro-2/", "/addprinter"};
  for (int depth = 0; depth < 3 && !next.empty(); ++depth) {
    std::set<std::string> found;
    for (const std::string& path : next) {
      if (!seen.insert(path).second) continue;
      SCOPED_TRACE(path);
      const auto [status, page] = HttpGet(port_, path);
      EXPECT_TRUE(status == 200 || status == 304) << status << "\n" << page;
      ASSERT_EQ(waitpid(server_, nullptr, WNOHANG), 0) << "the server ended";
      if (path == "/kavro-1/printing") {
        EXPECT_NE(page.find("<input type=\"text\" name=\"kavro-prefix\" value=\"\">"), std::string::npos) << page;
        EXPECT_NE(page.find("name=\"kavro-crop-to-label\""), std::string::npos) << page;
      }
      if (path == "/addprinter" && ReadFile(dir_ / "server.log").find("avahi-daemon is not running") != std::string::npos) {
        EXPECT_NE(page.find("avahi-daemon is not running"), std::string::npos) << page;
      }
      for (const std::string& link : LinksOf(page, port_))
        if (!link.ends_with(".png") && !link.ends_with(".css")) found.insert(link);
    }
    next = std::move(found);
  }
  EXPECT_TRUE(seen.count("/kavro-1/previews")) << "the previews page is linked";
  EXPECT_GT(seen.size(), 10u);
}

// Every operation the printer lists in operations-supported, sent with the
// attributes it may need (a job of the printer's, that job's id), is
// answered, and the server stays up; after them all the printer prints.
TEST_F(KavroServer, EveryIppOperationAnswers) {
  dir_.Write("ops.test", Request("Operations", "Get-Printer-Attributes", R"(	ATTR keyword requested-attributes operations-supported
	STATUS successful-ok
	DISPLAY operations-supported
)"));
  const CliResult ops = Ipptool({"-t", Uri(1), dir_ / "ops.test"});
  ASSERT_EQ(ops.status, 0) << ops.out << ops.err;
  const size_t at = ops.out.find("operations-supported (1setOf enum) = ");
  ASSERT_NE(at, std::string::npos) << ops.out;
  std::vector<std::string> names;
  std::istringstream list(ops.out.substr(at + 37, ops.out.find('\n', at) - at - 37));
  for (std::string name; std::getline(list, name, ',');) names.push_back(name);
  EXPECT_GT(names.size(), 20u) << ops.out;
  // A job to hold, release and cancel.
  const host::Pbm pic = TestPicture(406, 203, 4);
  WriteGreyPng(dir_ / "label.png", GreyOf(pic));
  ASSERT_EQ(Print(1, dir_ / "label.png", {.format = "image/png"}).status, 0);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string rest = "\tATTR name requesting-user-name tester\n\tATTR integer job-id 1\n";
    if (name == "Print-Job" || name == "Send-Document")
      rest += "\tATTR boolean last-document true\n\tFILE $filename\n";
    if (name == "Create-Printer-Subscriptions" || name == "Create-Job-Subscriptions")
      rest += "\tGROUP subscription-attributes-tag\n\tATTR uri notify-recipient-uri ippget://\n"
              "\tATTR keyword notify-events job-completed\n\tATTR keyword notify-pull-method ippget\n";
    if (name == "Set-Printer-Attributes")
      rest += "\tGROUP printer-attributes-tag\n\tATTR text kavro-prefix-default \"^FXset\"\n";
    if (name == "Get-Subscription-Attributes" || name == "Renew-Subscription" || name == "Cancel-Subscription" ||
        name == "Get-Notifications")
      rest += "\tATTR integer notify-subscription-id 1\n\tATTR integer notify-subscription-ids 1\n";
    // Any answer: what matters is that there is one.
    rest += "\tSTATUS successful-ok\n\tSTATUS successful-ok-ignored-or-substituted-attributes\n";
    dir_.Write("op.test", Request(name, name, rest));
    const CliResult r = Ipptool({"-tv", "-f", dir_ / "label.png", Uri(1), dir_ / "op.test"});
    EXPECT_NE(r.out.find("status-code = "), std::string::npos) << r.out << r.err;
    ASSERT_EQ(waitpid(server_, nullptr, WNOHANG), 0) << "the server ended";
  }
  // The printer, paused and its new jobs held along the way, takes jobs
  // again and prints them.
  dir_.Write("resume.test", Request("Resume", "Resume-Printer", "\tSTATUS successful-ok\n") +
                                Request("Release", "Release-Held-New-Jobs", "\tSTATUS successful-ok\n") +
                                Request("Enable", "Enable-Printer", "\tSTATUS successful-ok\n"));
  Ipptool({"-t", Uri(1), dir_ / "resume.test"});
  const size_t before = Device(1).size();
  const CliResult r = Print(1, dir_ / "label.png", {.format = "image/png"});
  EXPECT_NE(r.out.find("job-state (enum) = completed"), std::string::npos) << r.out << r.err;
  const std::vector<printer::Bitmap> got = LabelsOf(Device(1).substr(before));
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(PageDifference(got.back(), pic), "");
}

}  // namespace
}  // namespace kavro::test

namespace kavro::test {
namespace {

// What the command line gets wrong ends before any server starts, with one
// line saying where and what.
TEST(KavroServerCommand, RefusesBadArguments) {
  ScratchDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"server", "file:///tmp/x"}, "kavro: server: --spool DIR is required (try 'kavro server --help')\n"},
      {{"server", "--spool", dir / "s", "lpd://host/queue"},
       "kavro: lpd://host/queue: not a device URI the server can print to (socket://HOST[:PORT], usb://..., "
       "file:///PATH)\n"},
      {{"server", "--spool", dir / "s", "file:///tmp/x,dpmm=10"}, "kavro: file:///tmp/x,dpmm=10: dpmm=10 is not one of 6, 8, 12, 24\n"},
      {{"server", "--spool", dir / "s", "--listen", "127.0.0.1"}, "kavro: --listen: '127.0.0.1' is not HOST:PORT\n"},
      {{"server", "--spool", dir / "s", "--listen", "127.0.0.1:0"},
       "kavro: --listen: '0' is not a port from 1 to 65535\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const CliResult r = RunCli(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "s"));
  const CliResult help = RunCli({"server", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: kavro server [options] --spool DIR DEVICE-URI[,dpmm=N] ...\n")) << help.out;
  EXPECT_NE(help.out.find("--listen HOST:PORT"), std::string::npos) << help.out;
}

}  // namespace
}  // namespace kavro::test
