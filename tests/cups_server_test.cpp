// The whole road an application's job takes: a CUPS server of the test's
// own (its own configuration, spool and port on the loopback address), a
// queue made with lpadmin from packaging/kavro.ppd on a file device, and jobs
// given to `lp` as a PNG, a PDF and a raster that arrive as label streams:
// one label a page at the queue's size and resolution, the PDF's ink where
// poppler puts it at the printer's resolution, and a `cancel` that ends the
// stream with the reset label; a job with no options gets every default of
// the PPD (1-bit Mono pages through either PDF rasteriser), and a job the
// filter refuses ends stopped with its error. Skipped, with the reason, where
// CUPS is not installed (scripts/deps installs it).
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "printer/png.h"
#include "support/cups_raster.h"
#include "support/listener.h"
#include "support/printer_view.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

const char kCupsd[] = "/usr/sbin/cupsd";
const char kCupsLib[] = "/usr/lib/cups";
const char kCupsData[] = "/usr/share/cups";

std::string Which(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"})
    if (access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return std::string(dir) + "/" + name;
  return "";
}

// What is missing for these tests, "" when nothing is.
std::string Missing() {
  std::string missing;
  for (const char* tool : {"cupsd", "lp", "lpadmin", "cancel", "pdftoppm"})
    if (Which(tool).empty()) missing += std::string(" ") + tool;
  for (const char* filter : {"pdftopdf", "imagetoraster"})
    if (access((std::string(kCupsLib) + "/filter/" + filter).c_str(), X_OK) != 0)
      missing += std::string(" ") + filter + " (cups-filters)";
  return missing;
}

CliResult RunTool(const std::string& tool, const std::vector<std::string>& args) {
  return CliProcess(args, "", Which(tool)).Finish();
}


void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// ------------------------------------------------------------------ PDF
// A PDF of pages `width` x `height` points, each drawn by its content
// stream (PDF operators, origin at the bottom left).
std::string MakePdf(double width, double height, const std::vector<std::string>& contents) {
  std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (const std::string& c : contents) {
    const size_t page = objects.size() + 1;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
                      std::to_string(height) + "] /Contents " + std::to_string(page + 1) +
                      " 0 R /Resources << >> >>");
    objects.push_back("<< /Length " + std::to_string(c.size()) + " >>\nstream\n" + c + "\nendstream");
  }
  objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>";
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const size_t o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A 4 x 6 in shipping label: a frame, a black banner, an address block of
// letter-sized bars, a rotated line, a disc and a barcode.
std::string ShippingLabelContent() {
  std::string c = "0 g 0 G 3 w 8 8 272 416 re S\n16 372 256 44 re f\n";
  for (int line = 0; line < 4; ++line)
    for (int word = 0; word < 5; ++word)
      c += std::to_string(24 + word * 48) + " " + std::to_string(330 - line * 22) + " " +
           std::to_string(30 + (word * 7 + line * 3) % 12) + " 12 re f\n";
  c += "6 w 24 150 m 264 236 l S\n";
  // A disc of radius 30 at 220,180 from four curves.
  c += "250 180 m 250 196.6 236.6 210 220 210 c 203.4 210 190 196.6 190 180 c "
       "190 163.4 203.4 150 220 150 c 236.6 150 250 163.4 250 180 c f\n";
  double x = 30;
  for (int i = 0; i < 40; ++i) {
    const double bar = 1.0 + (i * 5 % 4), gap = 1.0 + (i * 3 % 3);
    char r[64];
    std::snprintf(r, sizeof r, "%.1f 24 %.1f 80 re f\n", x, bar);
    c += r;
    x += bar + gap;
  }
  return c;
}

// The PPD is one CUPS takes: cupstestppd passes it, and every option the
// filter reads has its default there.
TEST(CupsPpd, PassesCupstestppdAndNamesEveryFilterOption) {
  if (Which("cupstestppd").empty()) {
    if (std::getenv("KAVRO_REQUIRE_CUPS")) FAIL() << "cupstestppd is missing (cups-client; scripts/deps)";
    GTEST_SKIP() << "cupstestppd is missing (cups-client; scripts/deps installs it)";
  }
  // The filter is not installed where cupstestppd looks: a warning only.
  const CliResult r = RunTool("cupstestppd", {"-W", "filters", KAVRO_PPD_PATH});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("PASS"), std::string::npos) << r.out;
  const std::string ppd = ReadFile(KAVRO_PPD_PATH);
  for (const char* line : {"*DefaultKavroFormat: rle", "*DefaultKavroCrop: False", "*DefaultKavroDelta: False",
                           "*DefaultKavroPrefix: None", "*DefaultKavroLabelOnSheet: False", "*cupsFilter: \"application/vnd.cups-raster 0 rastertokavro\"",
                           "*Resolution 152dpi", "*Resolution 203dpi", "*Resolution 304dpi", "*Resolution 609dpi",
                           "*PageSize w144h72", "*PageSize w216h144", "*PageSize w288h216", "*PageSize w288h432",
                           "*PageSize w283h425", "*CustomPageSize True"})
    EXPECT_NE(ppd.find(line), std::string::npos) << line;
}

// ------------------------------------------------------------------ server
class CupsServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // CI sets KAVRO_REQUIRE_CUPS: there a missing CUPS fails the tests.
    const bool required = std::getenv("KAVRO_REQUIRE_CUPS") != nullptr;
    if (const std::string m = Missing(); !m.empty()) {
      if (required) FAIL() << "CUPS is not installed (missing" << m << "); scripts/deps installs it";
      GTEST_SKIP() << "CUPS is not installed (missing" << m << "); scripts/deps installs it";
    }
    if (geteuid() != 0) {
      if (required) FAIL() << "the CUPS server tests run as root";
      GTEST_SKIP() << "cupsd runs the filters as its own user only when started as root";
    }
    std::string t = (fs::temp_directory_path() / "kavro-cups-XXXXXX").string();
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    dir_ = t;
    // cupsd runs filters as lp, which must reach them and the job files.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    InstallKavro();
    MakeServerTree();
    StartServer();
  }

  void TearDown() override {
    if (cupsd_ > 0) {
      kill(cupsd_, SIGTERM);
      int st = 0;
      for (int i = 0; i < 500 && waitpid(cupsd_, &st, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (waitpid(cupsd_, &st, WNOHANG) == 0) {
        kill(cupsd_, SIGKILL);
        waitpid(cupsd_, &st, 0);
      }
    }
    if (!dir_.empty()) {
      if (HasFailure()) {
        const std::string log = ReadFile(dir_ / "log/error_log");
        std::cerr << "cupsd's log, its end:\n" << log.substr(log.size() - std::min<size_t>(log.size(), 20000));
      }
      std::error_code ec;
      fs::remove_all(dir_, ec);
    }
  }

  // The build installed into the test's tree: the filter, its module and
  // library, and the PPD, as `make install` puts them.
  void InstallKavro() {
    const CliResult r = CliProcess({"--install", KAVRO_BUILD_DIR, "--prefix", (dir_ / "kavro").string()}, "",
                                   KAVRO_CMAKE_COMMAND)
                            .Finish();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  void MakeServerTree() {
    for (const char* d : {"root/ppd", "bin/filter", "bin/backend", "spool/tmp", "cache", "state", "log", "out"})
      fs::create_directories(dir_ / d);
    // CUPS' own programs, and our filter beside its filters.
    for (const auto& e : fs::directory_iterator(kCupsLib)) {
      const std::string name = e.path().filename();
      if (name != "filter" && name != "backend") fs::create_symlink(e.path(), dir_ / "bin" / name);
    }
    // cupsd drops a conversion whose program is missing: a filter left out
    // is never chosen.
    for (const char* sub : {"filter", "backend"})
      for (const auto& e : fs::directory_iterator(fs::path(kCupsLib) / sub))
        if (!left_out_.contains(e.path().filename()))
          fs::create_symlink(e.path(), dir_ / "bin" / sub / e.path().filename());
    fs::create_symlink(dir_ / "kavro/lib/kavro/rastertokavro", dir_ / "bin/filter/rastertokavro");
    // CUPS' data, with the PPD among its models as `make install` links it.
    fs::create_directories(dir_ / "data/model/kavro");
    for (const auto& e : fs::directory_iterator(kCupsData))
      if (e.path().filename() != "model") fs::create_symlink(e.path(), dir_ / "data" / e.path().filename());
    if (fs::is_directory(fs::path(kCupsData) / "model"))
      for (const auto& e : fs::directory_iterator(fs::path(kCupsData) / "model"))
        fs::create_symlink(e.path(), dir_ / "data/model" / e.path().filename());
    fs::create_symlink(dir_ / "kavro/share/kavro/kavro.ppd", dir_ / "data/model/kavro/kavro.ppd");
    // The file device is written by cupsd; the output folder is its.
    const std::string d = dir_.string();
    WriteText(dir_ / "root/cups-files.conf",
              "FileDevice Yes\nServerRoot " + d + "/root\nServerBin " + d + "/bin\nDataDir " + d +
                  "/data\nRequestRoot " + d + "/spool\nTempDir " + d + "/spool/tmp\nCacheDir " + d + "/cache\nStateDir " +
                  d + "/state\nAccessLog " + d + "/log/access_log\nErrorLog " + d + "/log/error_log\nPageLog " + d +
                  "/log/page_log\nSystemGroup root\nUser lp\nGroup lp\n");
  }

  void StartServer() {
    // A port free a moment ago may be taken by the time cupsd binds it: a
    // few tries.
    for (int attempt = 0; attempt < 5 && cupsd_ <= 0; ++attempt) {
      port_ = FreePort();
      WriteText(dir_ / "root/cupsd.conf",
                "Listen 127.0.0.1:" + std::to_string(port_) +
                    "\nLogLevel debug\nBrowsing No\nWebInterface No\nDefaultAuthType None\nJobKillDelay 10\n"
                    "MaxJobTime 120\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n");
      const std::vector<std::string> args{kCupsd, "-f", "-c", (dir_ / "root/cupsd.conf").string(), "-s",
                                          (dir_ / "root/cups-files.conf").string()};
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 1, (dir_ / "log/cupsd.out").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      posix_spawn_file_actions_adddup2(&fa, 1, 2);
      pid_t pid = -1;
      ASSERT_EQ(posix_spawn(&pid, kCupsd, &fa, nullptr, argv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&fa);
      int st = 0;
      for (int i = 0; i < 1000 && !Listening(port_); ++i) {
        if (waitpid(pid, &st, WNOHANG) == pid) {
          pid = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (pid > 0 && Listening(port_)) cupsd_ = pid;
      else if (pid > 0) kill(pid, SIGKILL), waitpid(pid, &st, 0);
    }
    ASSERT_GT(cupsd_, 0) << "cupsd did not start: " << ReadFile(dir_ / "log/cupsd.out")
                         << ReadFile(dir_ / "log/error_log");
    server_ = "127.0.0.1:" + std::to_string(port_);
  }

  // A queue on the PPD, taken from CUPS' models, whose output is
  // out/NAME.kpl; a raw queue (no PPD) on the device `raw_device` when given.
  void AddQueue(const std::string& name, const std::vector<std::string>& options = {},
                const std::string& raw_device = "") {
    WriteText(Output(name), "");
    std::vector<std::string> args{"-h", server_, "-p", name, "-E", "-v",
                                  raw_device.empty() ? "file://" + Output(name) : raw_device};
    if (raw_device.empty()) args.insert(args.end(), {"-m", "kavro/kavro.ppd"});
    for (const std::string& o : options) args.insert(args.end(), {"-o", o});
    const CliResult r = RunTool("lpadmin", args);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::string Output(const std::string& queue) const { return (dir_ / "out" / (queue + ".kpl")).string(); }

  // Submits a file with lp; its job id.
  int Lp(const std::string& queue, const std::string& file, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"-h", server_, "-d", queue};
    for (const std::string& o : options) args.insert(args.end(), {"-o", o});
    args.push_back(file);
    const CliResult r = RunTool("lp", args);
    std::smatch m;
    if (r.status != 0 || !std::regex_search(r.out, m, std::regex("request id is [^ ]+-([0-9]+)"))) {
      ADD_FAILURE() << "lp: " << r.out << r.err;
      return 0;
    }
    return std::stoi(m[1]);
  }

  ipp_jstate_t JobState(int id) {
    http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (!http) return ipp_jstate_t(0);
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(http, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    ipp_jstate_t state = ipp_jstate_t(0);
    for (int i = 0; i < n; ++i)
      if (jobs[i].id == id) state = jobs[i].state;
    cupsFreeJobs(n, jobs);
    httpClose(http);
    return state;
  }

  // The job's state, reasons and message as CUPS tells them.
  struct JobStatus {
    ipp_jstate_t state = ipp_jstate_t(0);
    std::string reasons, message;
  };
  JobStatus JobAttributes(int id) {
    JobStatus st;
    http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (!http) return st;
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://" + server_ + "/jobs/" + std::to_string(id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    if (ipp_t* response = cupsDoRequest(http, request, "/")) {
      if (ipp_attribute_t* a = ippFindAttribute(response, "job-state", IPP_TAG_ENUM))
        st.state = ipp_jstate_t(ippGetInteger(a, 0));
      if (ipp_attribute_t* a = ippFindAttribute(response, "job-state-reasons", IPP_TAG_KEYWORD))
        for (int i = 0; i < ippGetCount(a); ++i) st.reasons += std::string(i ? "," : "") + ippGetString(a, i, nullptr);
      if (ipp_attribute_t* a = ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT))
        st.message = ippGetString(a, 0, nullptr);
      ippDelete(response);
    }
    httpClose(http);
    return st;
  }

  // The lines of cupsd's log about job `id` that contain `text`.
  std::vector<std::string> JobLog(int id, const std::string& text) {
    std::vector<std::string> lines;
    const std::string tag = "[Job " + std::to_string(id) + "] ";
    std::istringstream log(ReadFile(dir_ / "log/error_log"));
    for (std::string line; std::getline(log, line);)
      if (line.find(tag) != std::string::npos && line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
  }

  // Waits until the job has ended, or stopped as CUPS stops a job whose
  // filter failed; its last state.
  ipp_jstate_t WaitForJob(int id) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    ipp_jstate_t s = JobState(id);
    while (s < IPP_JSTATE_STOPPED && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      s = JobState(id);
    }
    return s;
  }

  // Prints a file and waits for it; the stream that arrived.
  std::string PrintAndCollect(const std::string& queue, const std::string& file,
                              const std::vector<std::string>& options = {}, int* job = nullptr) {
    WriteText(Output(queue), "");
    const int id = Lp(queue, file, options);
    if (job) *job = id;
    if (!id) return "";
    EXPECT_EQ(WaitForJob(id), IPP_JSTATE_COMPLETED) << "job " << id;
    return ReadFile(Output(queue));
  }

  fs::path dir_;
  std::set<std::string> left_out_;  // CUPS filters the server does not have
  pid_t cupsd_ = -1;
  uint16_t port_ = 0;
  std::string server_;
};

// The dots of the label page: across and along, from the graphic's size.
std::pair<int32_t, int32_t> LabelDots(const printer::Label& l) { return {l.image.width, l.image.height}; }

TEST_F(CupsServer, PngAndPdfArriveAsOneLabelAPageAtTheQueuesSize) {
  AddQueue("labels");
  // A PNG: one 4 x 6 in label at 203 dpi (812 x 1219 dots; the graphic is
  // whole bytes wide).
  printer::Bitmap pic(406, 609);
  for (int32_t y = 0; y < pic.height; ++y)
    for (int32_t x = 0; x < pic.width; ++x)
      if ((x / 29 + y / 29) % 2) pic.Set(x, y);
  const std::vector<uint8_t> png = printer::EncodePng(pic);
  WriteText(dir_ / "check.png", std::string(png.begin(), png.end()));
  const std::string from_png = PrintAndCollect("labels", (dir_ / "check.png").string());
  const printer::Interpretation a = printer::InterpretAll(Bytes(from_png), {});
  ASSERT_EQ(a.labels.size(), 1u) << from_png.substr(0, 200);
  EXPECT_EQ(LabelDots(a.labels[0]), (std::pair<int32_t, int32_t>{816, 1219}));
  EXPECT_GT(a.labels[0].graphics, 0);
  EXPECT_TRUE(a.warnings.empty());

  // A two-page PDF on 2 x 1 in labels at 609 dpi, lh5 archives, two copies:
  // two labels of 1219 x 609 dots, each with a quantity of 2.
  WriteText(dir_ / "two.pdf", MakePdf(144, 72, {"0 g 10 10 60 40 re f\n", "0 g 80 20 50 30 re f\n2 w 5 5 m 139 67 l S\n"}));
  const std::string from_pdf = PrintAndCollect(
      "labels", (dir_ / "two.pdf").string(),
      {"PageSize=w144h72", "Resolution=609dpi", "KavroFormat=lh5", "copies=2"});
  if (ArchiveReaderIsStub()) return;
  const printer::Interpretation b = printer::InterpretAll(Bytes(from_pdf), {});
  ASSERT_EQ(b.labels.size(), 2u);
  for (const printer::Label& l : b.labels) {
    EXPECT_EQ(LabelDots(l), (std::pair<int32_t, int32_t>{1224, 609}));
    EXPECT_EQ(l.copies, 2);
  }
  EXPECT_NE(from_pdf.find("^GFC"), std::string::npos);
  // The first page's rectangle, 10 pt in and 10 pt up: black there, white
  // beside it.
  EXPECT_TRUE(b.labels[0].image.Get(30 * 609 / 72, (72 - 30) * 609 / 72));
  EXPECT_FALSE(b.labels[0].image.Get(100 * 609 / 72, (72 - 30) * 609 / 72));
}

// A custom label size with a prefix from the PPD's custom choice, and grey
// pages that the driver halftones.
TEST_F(CupsServer, CustomSizesAndGreyPages) {
  AddQueue("labels");
  WriteText(dir_ / "custom.pdf", MakePdf(170.08, 113.39, {"0 g 20 20 100 60 re f\n"}));
  const std::string custom =
      PrintAndCollect("labels", (dir_ / "custom.pdf").string(), {"PageSize=Custom.60x40mm", "KavroPrefix=Custom.~JA"});
  EXPECT_TRUE(custom.starts_with("~JA^XA")) << custom.substr(0, 40);
  const printer::Interpretation a = printer::InterpretAll(Bytes(custom), {});
  ASSERT_EQ(a.labels.size(), 1u);
  EXPECT_EQ(LabelDots(a.labels[0]), (std::pair<int32_t, int32_t>{480, 320}));  // 60 x 40 mm at 8 dots a mm

  // Mid grey: about half the dots of the grey square black, in the pattern.
  WriteText(dir_ / "grey.pdf", MakePdf(144, 72, {"0.5 g 36 18 72 36 re f\n"}));
  const std::string grey =
      PrintAndCollect("labels", (dir_ / "grey.pdf").string(), {"PageSize=w144h72", "ColorModel=Gray"});
  const printer::Interpretation b = printer::InterpretAll(Bytes(grey), {});
  ASSERT_EQ(b.labels.size(), 1u);
  size_t black = 0, dots = 0;
  for (int32_t y = 60; y < 140; ++y)
    for (int32_t x = 110; x < 290; ++x, ++dots) black += b.labels[0].image.Get(x, y);
  EXPECT_GT(black, dots * 3 / 10);
  EXPECT_LT(black, dots * 7 / 10);
}

// A carrier's 4 x 6 in label on a Letter sheet: printed on the sheet's size
// with KavroLabelOnSheet, it comes out as the 4 x 6 in label, the sheet's ink
// centred on it, as kavro print --crop-to-label prints the same PDF.
TEST_F(CupsServer, ALabelOnALetterSheetPrintsOnTheLabel) {
  AddQueue("labels");
  const std::string sheet = std::string(KAVRO_SOURCE_DIR) + "/examples/ship-letter.pdf";
  const std::string stream =
      PrintAndCollect("labels", sheet, {"PageSize=Custom.8.5x11in", "KavroLabelOnSheet=w288h432", "ColorModel=Mono"});
  printer::ViewOptions view;
  view.size = std::pair{1016, 1524};
  const printer::Interpretation got = printer::InterpretAll(Bytes(stream), view);
  ASSERT_EQ(got.labels.size(), 1u);
  const printer::Bitmap& label = got.labels[0].image;
  EXPECT_EQ(LabelDots(got.labels[0]), (std::pair<int32_t, int32_t>{812, 1219}));
  // The label's frame (275 x 419 points with its line) centred: its corners
  // within two dots of where kavro print puts them.
  const int32_t w = int32_t(std::lround(275 * 203.2 / 72)), h = int32_t(std::lround(419 * 203.2 / 72));
  const int32_t x0 = (812 - w) / 2, y0 = (1219 - h) / 2;
  auto inked_near = [&](int32_t x, int32_t y) {
    for (int32_t dy = -2; dy <= 2; ++dy)
      for (int32_t dx = -2; dx <= 2; ++dx)
        if (label.Get(x + dx, y + dy)) return true;
    return false;
  };
  EXPECT_TRUE(inked_near(x0 + 1, y0 + 1) && inked_near(x0 + w - 2, y0 + h - 2));
  EXPECT_FALSE(inked_near(x0 - 6, y0 - 6) || inked_near(x0 + w + 5, y0 + h + 5));
}

// A raw queue on a printer's raw port (a listener on the loopback address,
// reached by CUPS' socket backend) passes a stream made already unchanged.
TEST_F(CupsServer, ARawQueueSendsAStreamAsItIs) {
  Listener printer(Listener::Mode::kReadAll);
  AddQueue("raw", {}, printer.uri());
  const CliResult made = RunCli({"print", std::string(KAVRO_SOURCE_DIR) + "/examples/shipping.json"});
  ASSERT_EQ(made.status, 0) << made.err;
  WriteText(dir_ / "shipping.kpl", made.out);
  const int id = Lp("raw", (dir_ / "shipping.kpl").string(), {"raw"});
  ASSERT_NE(id, 0);
  EXPECT_EQ(WaitForJob(id), IPP_JSTATE_COMPLETED);
  const std::string got = printer.Received();
  EXPECT_EQ(got.size(), made.out.size());
  EXPECT_TRUE(got == made.out);
}

// A long job cancelled with `cancel` while it prints: the labels sent stay
// whole and the stream ends with the label that resets the printer.
TEST_F(CupsServer, CancelEndsTheStreamWithTheResetLabel) {
  AddQueue("long", {"KavroFormat=lh5"});
  const host::Pbm pic = TestPicture(2436, 3654, 9);
  std::vector<RasterPage> pages(400, OneBitPage(pic, 609));
  WriteRaster((dir_ / "long.ras").string(), pages);
  const int id = Lp("long", (dir_ / "long.ras").string());
  ASSERT_NE(id, 0);
  // The first label arrives, then the cancel.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (ReadFile(Output("long")).find("^XZ") == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const CliResult c = RunTool("cancel", {"-h", server_, std::to_string(id)});
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(WaitForJob(id), IPP_JSTATE_CANCELED);
  // The filter's end is written after cupsd marks the job: wait for it.
  std::string out;
  for (int i = 0; i < 200 && !(out = ReadFile(Output("long"))).ends_with("^XA^MCY^LRN^XZ\r\n"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(out.ends_with("^XA^MCY^LRN^XZ\r\n")) << out.substr(out.size() - std::min<size_t>(out.size(), 60));
  if (ArchiveReaderIsStub()) return;
  const printer::Interpretation got = printer::InterpretAll(Bytes(out), {});
  ASSERT_GE(got.labels.size(), 1u);
  EXPECT_LT(got.labels.size(), pages.size());
  EXPECT_EQ(PageDifference(got.labels[0].image, pic), "");
}

size_t Ink(const printer::Bitmap& b) {
  size_t n = 0;
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x) n += b.Get(x, y);
  return n;
}

// What an application prints: a 4 x 6 in PDF shipping label through the
// queue arrives as one label with the PDF's ink at 203 dpi, as poppler
// renders the same PDF in black and white, within two dots at the edges.
TEST_F(CupsServer, AShippingLabelPdfArrivesWithItsInkAtThePrintersResolution) {
  AddQueue("shipping");
  WriteText(dir_ / "ship.pdf", MakePdf(288, 432, {ShippingLabelContent()}));
  const std::string stream = PrintAndCollect("shipping", (dir_ / "ship.pdf").string());
  printer::ViewOptions view;
  view.dpmm = 8;
  view.size = std::pair{1016, 1524};
  const printer::Interpretation got = printer::InterpretAll(Bytes(stream), view);
  ASSERT_EQ(got.labels.size(), 1u);
  const printer::Bitmap& label = got.labels[0].image;
  EXPECT_EQ(LabelDots(got.labels[0]), (std::pair<int32_t, int32_t>{812, 1219}));

  const CliResult r = RunTool("pdftoppm", {"-mono", "-r", "203", "-singlefile", (dir_ / "ship.pdf").string(),
                                       (dir_ / "poppler").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const printer::Bitmap want = Picture(host::ReadPbm((dir_ / "poppler.pbm").string()));
  ASSERT_EQ(want.width, 812);
  ASSERT_GE(want.height, 1218);
  EXPECT_GT(Ink(want), size_t(812 * 1218 / 20));  // the label has ink to compare
  EXPECT_LT(std::max(Ink(label), Ink(want)) - std::min(Ink(label), Ink(want)), Ink(want) / 10);
  EXPECT_EQ(DifferencesBeyondEdges(label, want, 2), 0u);
  EXPECT_EQ(DifferencesBeyondEdges(want, label, 2), 0u);
}

// A server whose only rasteriser of PDF pages is the one named: cupsd then
// takes it for every PDF job.
class CupsRasteriser : public CupsServer, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    if (access((std::string(kCupsLib) + "/filter/" + GetParam()).c_str(), X_OK) != 0) {
      if (std::getenv("KAVRO_REQUIRE_CUPS")) FAIL() << GetParam() << " is missing (cups-filters; scripts/deps)";
      GTEST_SKIP() << GetParam() << " is missing (cups-filters; scripts/deps installs it)";
    }
    for (const char* f : {"gstoraster", "pdftoraster", "mupdftoraster"})
      if (f != GetParam()) left_out_.insert(f);
    CupsServer::SetUp();
  }

 public:
  // The rasteriser cupsd ran for the job, from its log.
  std::string RasteriserOf(int id) {
    for (const std::string& line : JobLog(id, "Started filter "))
      for (const char* f : {"gstoraster", "pdftoraster", "mupdftoraster"})
        if (line.find(std::string("/filter/") + f + " ") != std::string::npos) return f;
    return "";
  }

  // The bits per colour of the job's first page as the filter read it (its
  // DEBUG line), -1 when it logged none.
  int PageOneBits(int id) {
    std::smatch m;
    for (const std::string& line : JobLog(id, "rastertokavro: page 1: "))
      if (std::regex_search(line, m, std::regex(", ([0-9]+) bits, colour space"))) return std::stoi(m[1]);
    return -1;
  }
};

// A PDF job with no options prints in the PPD's default colour model, Mono:
// 1-bit pages, the stream of `-o ColorModel=Mono`, the ink where poppler's
// black-and-white rendering puts it. `-o ColorModel=Gray` gets 8-bit pages
// that the driver halftones, as does a job with no options on a queue whose
// default lpadmin made Gray.
TEST_P(CupsRasteriser, APdfJobWithNoOptionsPrintsInThePpdsColourModel) {
  AddQueue("labels");
  // The shipping label, then a page with a mid-grey square.
  WriteText(dir_ / "ship.pdf", MakePdf(288, 432, {ShippingLabelContent(), "0.5 g 72 144 144 144 re f\n"}));
  const std::string pdf = (dir_ / "ship.pdf").string();
  int plain = 0, mono = 0, grey = 0, queue_grey = 0;
  const std::string none = PrintAndCollect("labels", pdf, {}, &plain);
  const std::string as_mono = PrintAndCollect("labels", pdf, {"ColorModel=Mono"}, &mono);
  const std::string as_grey = PrintAndCollect("labels", pdf, {"ColorModel=Gray"}, &grey);
  AddQueue("grey", {"ColorModel=Gray"});
  const std::string grey_queue = PrintAndCollect("grey", pdf, {}, &queue_grey);

  for (const int id : {plain, mono, grey, queue_grey}) EXPECT_EQ(RasteriserOf(id), GetParam()) << "job " << id;
  EXPECT_EQ(PageOneBits(plain), 1);
  EXPECT_EQ(PageOneBits(mono), 1);
  EXPECT_EQ(PageOneBits(grey), 8);
  EXPECT_EQ(PageOneBits(queue_grey), 8);
  EXPECT_TRUE(none == as_mono) << none.size() << " bytes with no options, " << as_mono.size() << " with Mono";
  EXPECT_TRUE(grey_queue == as_grey) << grey_queue.size() << " bytes on the Gray queue, " << as_grey.size()
                                     << " with Gray";

  printer::ViewOptions view;
  view.dpmm = 8;
  view.size = std::pair{1016, 1524};
  const printer::Interpretation got = printer::InterpretAll(Bytes(none), view);
  ASSERT_EQ(got.labels.size(), 2u);
  const CliResult r = RunTool("pdftoppm", {"-mono", "-r", "203", "-f", "1", "-l", "1", "-singlefile", pdf,
                                           (dir_ / "poppler").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  printer::Bitmap want = Picture(host::ReadPbm((dir_ / "poppler.pbm").string()));
  // pdftoraster of cups-filters 1.28 inks one dot of every 16 x 16 in white
  // (the 1-bit dither's zero threshold; cups-filters issue 483): those
  // dots are not compared.
  if (GetParam() == "pdftoraster")
    for (int32_t y = 15; y < want.height; y += 16)
      for (int32_t x = 0; x < want.width; x += 16) want.Set(x, y);
  EXPECT_EQ(DifferencesBeyondEdges(got.labels[0].image, want, 2), 0u);
  EXPECT_EQ(DifferencesBeyondEdges(want, got.labels[0].image, 2), 0u);

  // The grey square of the Gray job: about half its dots black, in the
  // driver's pattern, which is not the rasteriser's.
  const printer::Interpretation halftoned = printer::InterpretAll(Bytes(as_grey), view);
  ASSERT_EQ(halftoned.labels.size(), 2u);
  size_t black = 0, dots = 0;
  for (int32_t y = (432 - 270) * 203 / 72; y < (432 - 162) * 203 / 72; ++y)
    for (int32_t x = 90 * 203 / 72; x < 198 * 203 / 72; ++x, ++dots) black += halftoned.labels[1].image.Get(x, y);
  EXPECT_GT(black, dots * 3 / 10);
  EXPECT_LT(black, dots * 7 / 10);
  EXPECT_FALSE(halftoned.labels[1].image.bits == got.labels[1].image.bits);
}

INSTANTIATE_TEST_SUITE_P(PdfRasterisers, CupsRasteriser, ::testing::Values("pdftoraster", "gstoraster"),
                         [](const auto& info) { return info.param; });

// Every default of the PPD is what a job with no options gets: the stream of
// a job that names the default is the one of a job that names nothing, and
// one that names another value gets another stream (so the option reaches
// the stream at all). Two pages, the second with a grey bar, so that
// differences, cropping and grey show.
TEST_F(CupsServer, AJobWithNoOptionsGetsEveryDefaultOfThePpd) {
  AddQueue("labels");
  const std::string first = ShippingLabelContent();
  WriteText(dir_ / "two.pdf", MakePdf(288, 432, {first, first + "0.5 g 40 250 60 20 re f\n"}));
  const std::string pdf = (dir_ / "two.pdf").string();
  const std::string none = PrintAndCollect("labels", pdf);
  ASSERT_EQ(printer::InterpretAll(Bytes(none), {}).labels.size(), 2u);
  const struct {
    const char* option;
    const char* default_value;
    const char* other_value;
  } cases[] = {
      {"ColorModel", "Mono", "Gray"},       {"Resolution", "203dpi", "304dpi"},
      {"PageSize", "w288h432", "w288h216"}, {"KavroFormat", "rle", "hex"},
      {"KavroCrop", "False", "True"},       {"KavroDelta", "False", "True"},
      {"KavroPrefix", "None", "Custom.~JA"},
  };
  const std::string ppd = ReadFile(KAVRO_PPD_PATH);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_NE(ppd.find(std::string("*Default") + c.option + ": " + c.default_value + "\n"), std::string::npos);
    const std::string given = PrintAndCollect("labels", pdf, {std::string(c.option) + "=" + c.default_value});
    EXPECT_TRUE(given == none) << given.size() << " bytes with " << c.default_value << ", " << none.size()
                               << " with no options";
    const std::string other = PrintAndCollect("labels", pdf, {std::string(c.option) + "=" + c.other_value});
    EXPECT_FALSE(other.empty());
    EXPECT_FALSE(other == none) << c.other_value;
  }
}

// A job the filter cannot print fails in CUPS: the filter's ERROR line is
// the job's message and cupsd stops the job (processing-stopped,
// job-completed-with-errors), never completes it; labels sent before a bad
// page are followed by the reset label. The queue then prints the next job.
TEST_F(CupsServer, AJobTheFilterRefusesIsStoppedWithItsErrorNotCompleted) {
  AddQueue("labels");
  const host::Pbm pic = TestPicture(400, 200, 5);
  RasterPage colour = GreyPage(host::GreyImage{400, 200, std::vector<uint8_t>(400 * 200, 255)}, 203);
  colour.space = CUPS_CSPACE_RGB;
  const struct {
    const char* name;
    std::vector<RasterPage> pages;
    const char* message;
    size_t labels;
  } cases[] = {
      {"colour page", {colour}, "page 1: colour space 1 is not black", 0},
      {"later page at another resolution", {OneBitPage(pic, 203), OneBitPage(pic, 304)},
       "page 2: another resolution or label size than page 1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRaster((dir_ / "bad.ras").string(), c.pages);
    WriteText(Output("labels"), "");
    const int id = Lp("labels", (dir_ / "bad.ras").string());
    ASSERT_NE(id, 0);
    EXPECT_EQ(WaitForJob(id), IPP_JSTATE_STOPPED);
    const JobStatus st = JobAttributes(id);
    EXPECT_EQ(st.state, IPP_JSTATE_STOPPED);
    EXPECT_NE(st.reasons.find("job-completed-with-errors"), std::string::npos) << st.reasons;
    EXPECT_NE(st.message.find(c.message), std::string::npos) << st.message;
    const std::string name = "labels-" + std::to_string(id) + " ";
    EXPECT_EQ(RunTool("lpstat", {"-h", server_, "-W", "completed", "-o", "labels"}).out.find(name), std::string::npos);
    EXPECT_NE(RunTool("lpstat", {"-h", server_, "-W", "not-completed", "-o", "labels"}).out.find(name),
              std::string::npos);
    const std::string out = ReadFile(Output("labels"));
    if (c.labels == 0) {
      EXPECT_EQ(out, "");
    } else {
      EXPECT_TRUE(out.ends_with("^XA^MCY^LRN^XZ\r\n")) << out.substr(out.size() - std::min<size_t>(out.size(), 60));
      EXPECT_EQ(printer::InterpretAll(Bytes(out), {}).labels.size(), c.labels);
    }
  }
  WriteRaster((dir_ / "good.ras").string(), {OneBitPage(pic, 203)});
  const std::string good = PrintAndCollect("labels", (dir_ / "good.ras").string());
  EXPECT_EQ(printer::InterpretAll(Bytes(good), {}).labels.size(), 1u);
}

}  // namespace
}  // namespace kavro::test
