// kavro server behind CUPS' driverless queues: a cupsd of the test's own
// (its own configuration, spool and loopback port, CUPS' own filters and
// backends) with a queue made by `lpadmin -m everywhere` against a kavro
// server of the test's own on a file device. The queue's generated PPD
// takes the server's 4 x 6 in default; a PDF, a PNG and a JPEG printed with
// no options each arrive as one 4 x 6 in label, the PDF and the PNG as
// kavro print makes them; driver settings given with `lp -o` reach the
// server only through a queue without a PPD, as CUPS' ipp backend sends a
// PPD queue's standard options only; a document the server cannot read
// is aborted there and nothing is printed. Skipped, with the reason, where
// CUPS or ipptool is missing or not run as root (required under .ci/run).
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

// After <cstdio>, which it needs.
#include <jpeglib.h>

#include "support/cli_run.h"
#include "support/listener.h"
#include "support/printer_view.h"

namespace kavro::test {
namespace {

namespace fs = std::filesystem;

std::string Tool(const std::string& name) {
  for (const char* dir : {"/usr/sbin", "/usr/bin"})
    if (access((std::string(dir) + "/" + name).c_str(), X_OK) == 0) return std::string(dir) + "/" + name;
  return "";
}

CliResult RunTool(const std::string& tool, const std::vector<std::string>& args) {
  return CliProcess(args, "", Tool(tool)).Finish();
}

// Starts `argv` with its output in `log`; its pid.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// SIGTERM, then SIGKILL after 5 seconds.
void Stop(pid_t& pid) {
  if (pid <= 0) return;
  int st = 0;
  kill(pid, SIGTERM);
  for (int i = 0; i < 500 && waitpid(pid, &st, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (waitpid(pid, &st, WNOHANG) == 0) kill(pid, SIGKILL), waitpid(pid, &st, 0);
  pid = -1;
}

class ServerCupsEverywhere : public ::testing::Test {
 protected:
  void SetUp() override {
    const bool required = std::getenv("KAVRO_REQUIRE_CUPS") != nullptr;
    std::string missing;
    for (const char* t : {"cupsd", "lpadmin", "lp", "lpstat", "ipptool"})
      if (Tool(t).empty()) missing += std::string(" ") + t;
    if (!missing.empty()) {
      if (required) FAIL() << "missing" << missing << " (scripts/deps)";
      GTEST_SKIP() << "missing" << missing << " (scripts/deps installs them)";
    }
    if (geteuid() != 0) {
      if (required) FAIL() << "the CUPS server tests run as root";
      GTEST_SKIP() << "cupsd runs its backends as its own user only when started as root";
    }
    // cupsd's filters and backends run as lp, which must reach the tree.
    fs::permissions(dir_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    StartKavro();
    StartCupsd();
  }

  void TearDown() override {
    Stop(cupsd_);
    Stop(kavro_);
    if (HasFailure()) {
      for (const std::string log : {"kavro.log", "cups/log/error_log"}) {
        const std::string text = ReadFile(dir_ / log);
        std::cerr << log << ", its end:\n" << text.substr(text.size() - std::min<size_t>(text.size(), 8000));
      }
    }
  }

  // The server on a free loopback port, printer kavro-1 (203 dpi) on the
  // file device labels.kpl; up when its log says it listens.
  void StartKavro() {
    for (int attempt = 0; attempt < 5 && kavro_ <= 0; ++attempt) {
      kavro_port_ = FreePort();
      const size_t from = ReadFile(dir_ / "kavro.log").size();
      kavro_ = Spawn({KAVRO_CLI_PATH, "server", "--listen", "127.0.0.1:" + std::to_string(kavro_port_), "--spool",
                      dir_ / "spool", "file://" + (dir_ / "labels.kpl")},
                     dir_ / "kavro.log");
      const std::string listening = "Listening for connections on '127.0.0.1:" + std::to_string(kavro_port_) + "'";
      for (int i = 0; i < 1500 && ReadFile(dir_ / "kavro.log").find(listening, from) == std::string::npos; ++i) {
        if (waitpid(kavro_, nullptr, WNOHANG) == kavro_) {
          kavro_ = -1;
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    ASSERT_GT(kavro_, 0) << ReadFile(dir_ / "kavro.log");
  }

  // cupsd with its own tree and CUPS' own programs and data.
  void StartCupsd() {
    const std::string c = dir_ / "cups";
    for (const char* d : {"root/ppd", "spool/tmp", "cache", "state", "log"}) fs::create_directories(c + "/" + d);
    dir_.Write("cups/root/cups-files.conf", "FileDevice Yes\nServerRoot " + c + "/root\nServerBin /usr/lib/cups\n"
                                            "DataDir /usr/share/cups\nRequestRoot " + c + "/spool\nTempDir " + c +
                                                "/spool/tmp\nCacheDir " + c + "/cache\nStateDir " + c +
                                                "/state\nAccessLog " + c + "/log/access_log\nErrorLog " + c +
                                                "/log/error_log\nPageLog " + c +
                                                "/log/page_log\nSystemGroup root\nUser lp\nGroup lp\n");
    for (int attempt = 0; attempt < 5 && cupsd_ <= 0; ++attempt) {
      cups_port_ = FreePort();
      dir_.Write("cups/root/cupsd.conf",
                 "Listen 127.0.0.1:" + std::to_string(cups_port_) +
                     "\nLogLevel debug\nBrowsing No\nWebInterface No\nDefaultAuthType None\nMaxJobTime 120\n"
                     "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n"
                     "    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n");
      cupsd_ = Spawn({Tool("cupsd"), "-f", "-c", c + "/root/cupsd.conf", "-s", c + "/root/cups-files.conf"},
                     c + "/log/cupsd.out");
      for (int i = 0; i < 1000 && cupsd_ > 0 && !Listening(cups_port_); ++i) {
        if (waitpid(cupsd_, nullptr, WNOHANG) == cupsd_) cupsd_ = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ASSERT_GT(cupsd_, 0) << ReadFile(dir_ / "cups/log/cupsd.out") << ReadFile(dir_ / "cups/log/error_log");
    cups_ = "127.0.0.1:" + std::to_string(cups_port_);
  }

  std::string PrinterUri() const {
    return "ipp://127.0.0.1:" + std::to_string(kavro_port_) + "/ipp/print/kavro-1";
  }

  // A queue for the server's printer: driverless (`-m everywhere`), or with
  // no PPD at all.
  void AddQueue(const std::string& name, bool everywhere) {
    std::vector<std::string> args{"-h", cups_, "-p", name, "-E", "-v", PrinterUri()};
    if (everywhere) args.insert(args.end(), {"-m", "everywhere"});
    const CliResult r = RunTool("lpadmin", args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // cupsd writes the queue's PPD a moment after lpadmin returns.
    const std::string ppd = dir_ / ("cups/root/ppd/" + name + ".ppd");
    for (int i = 0; everywhere && i < 200 && ReadFile(ppd).find("*CloseUI") == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // Prints `file` and waits until CUPS is done with the job; its id.
  int Lp(const std::string& queue, const std::string& file, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args{"-h", cups_, "-d", queue};
    for (const std::string& o : options) args.insert(args.end(), {"-o", o});
    args.push_back(file);
    const CliResult r = RunTool("lp", args);
    std::smatch m;
    if (r.status != 0 || !std::regex_search(r.out, m, std::regex("request id is [^ ]+-([0-9]+)"))) {
      ADD_FAILURE() << "lp: " << r.out << r.err;
      return 0;
    }
    const int id = std::stoi(m[1]);
    const std::string name = queue + "-" + std::to_string(id) + " ";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (RunTool("lpstat", {"-h", cups_, "-W", "not-completed", "-o", queue}).out.find(name) != std::string::npos &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return id;
  }

  bool Completed(const std::string& queue, int id) {
    return RunTool("lpstat", {"-h", cups_, "-W", "completed", "-o", queue})
               .out.find(queue + "-" + std::to_string(id) + " ") != std::string::npos;
  }

  // What the file device got since `from` bytes, as the stand-in's labels.
  std::vector<printer::Label> LabelsSince(size_t from) {
    // The server writes the stream as the job ends, which CUPS may report
    // a moment before.
    std::string stream;
    for (int i = 0; i < 100; ++i) {
      stream = ReadFile(dir_ / "labels.kpl").substr(std::min(from, ReadFile(dir_ / "labels.kpl").size()));
      if (stream.ends_with("^XZ\r\n")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return printer::InterpretAll(Bytes(stream), {}).labels;
  }

  size_t DeviceSize() { return ReadFile(dir_ / "labels.kpl").size(); }

  ScratchDir dir_;
  pid_t kavro_ = -1, cupsd_ = -1;
  uint16_t kavro_port_ = 0, cups_port_ = 0;
  std::string cups_;
};

// A JPEG of a black frame and bar on white, 2 x 3 in at 203 dpi.
void WriteFrameJpeg(const std::string& path) {
  const int w = 406, h = 609;
  std::vector<JSAMPLE> pixels(size_t(w) * h, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (x < 12 || y < 12 || x >= w - 12 || y >= h - 12 || (y > 200 && y < 260)) pixels[size_t(y) * w + x] = 0;
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = pixels.data() + size_t(c.next_scanline) * w;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

// The generated queue takes the server's default, 4 x 6 in; a PDF, a PNG
// and a JPEG printed with no options each arrive as one 4 x 6 in label at
// 203 dpi, the PDF and the PNG as kavro print makes them on that label (a
// picture fitted to it, the server's print-scaling default, as CUPS sends
// none), and each job completes in CUPS.
TEST_F(ServerCupsEverywhere, DocumentsWithNoOptionsArriveAsFourBySixLabels) {
  AddQueue("label", true);
  const std::string ppd = ReadFile(dir_ / "cups/root/ppd/label.ppd");
  EXPECT_NE(ppd.find("*DefaultPageSize: 4x6\n"), std::string::npos) << ppd.substr(0, 3000);
  EXPECT_NE(ppd.find("*PageSize 4x6: \"<</PageSize[288 432]>>setpagedevice\""), std::string::npos);

  WriteFrameJpeg(dir_ / "frame.jpg");
  const std::string examples = std::string(KAVRO_SOURCE_DIR) + "/examples/";
  const struct {
    std::string file;
    std::vector<std::string> kavro_print;  // the same label from kavro print; none for JPEG, which it does not read
  } cases[] = {
      {examples + "ship.pdf", {"print", "--size", "4x6in", examples + "ship.pdf"}},
      {examples + "logo.png", {"print", "--size", "4x6in", "--fit", examples + "logo.png"}},
      {dir_ / "frame.jpg", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const size_t before = DeviceSize();
    const int id = Lp("label", c.file);
    ASSERT_NE(id, 0);
    EXPECT_TRUE(Completed("label", id));
    const std::vector<printer::Label> got = LabelsSince(before);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].image.width, 816);  // 812 dots, whole bytes
    EXPECT_EQ(got[0].image.height, 1219);
    if (c.kavro_print.empty()) {
      // Fitted: 2 x 3 in scaled to 4 x 6 in, the frame at the label's edges.
      EXPECT_TRUE(got[0].image.Get(6, 600));
      EXPECT_TRUE(got[0].image.Get(805, 600));
      EXPECT_FALSE(got[0].image.Get(406, 300));
      continue;
    }
    const CliResult k = RunCli(c.kavro_print);
    ASSERT_EQ(k.status, 0) << k.err;
    const std::vector<printer::Label> want = printer::InterpretAll(Bytes(k.out), {}).labels;
    ASSERT_EQ(want.size(), 1u);
    EXPECT_EQ(FirstDifference(got[0].image, want[0].image), "");
  }
}

// `lp -o kavro-format=lh5` through the driverless queue does not reach the
// server: CUPS' ipp backend sends a PPD queue's standard options only, so
// the job prints in the printer's default form, the stream of a job with no
// option. Through a queue without a PPD the backend sends every option as
// a job attribute, and the job is the lh5 stream kavro print makes.
TEST_F(ServerCupsEverywhere, DriverSettingsReachTheServerOnlyThroughAQueueWithoutAPpd) {
  if (ArchiveReaderIsStub()) GTEST_SKIP() << "the stand-in's archive reader is a stub here";
  AddQueue("label", true);
  AddQueue("label-raw", false);
  const std::string pdf = std::string(KAVRO_SOURCE_DIR) + "/examples/ship.pdf";
  const CliResult rle = RunCli({"print", "--size", "4x6in", pdf});
  const CliResult lh5 = RunCli({"print", "--size", "4x6in", "--format", "lh5", pdf});
  ASSERT_EQ(rle.status, 0) << rle.err;
  ASSERT_EQ(lh5.status, 0) << lh5.err;
  ASSERT_NE(rle.out, lh5.out);

  const struct {
    std::string queue;
    const std::string& want;
  } cases[] = {{"label", rle.out}, {"label-raw", lh5.out}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.queue);
    const size_t before = DeviceSize();
    const int id = Lp(c.queue, pdf, {"kavro-format=lh5"});
    ASSERT_NE(id, 0);
    EXPECT_TRUE(Completed(c.queue, id));
    ASSERT_EQ(LabelsSince(before).size(), 1u);
    const std::string got = ReadFile(dir_ / "labels.kpl").substr(before);
    EXPECT_TRUE(got == c.want) << got.size() << " bytes arrived, " << c.want.size() << " wanted";
  }
}

// A document the server cannot read (a PNG cut short) is not printed: the
// server aborts the job with the reason and the device gets nothing; the
// queue prints the next job. CUPS 2.4's ipp backend ends its wait for the
// job at any final state without telling an aborted one from a completed
// one, so CUPS lists it as completed (its state there is recorded, not
// checked).
TEST_F(ServerCupsEverywhere, ADocumentTheServerCannotReadIsAbortedThereAndNotPrinted) {
  AddQueue("label", true);
  const std::string png = ReadFile(std::string(KAVRO_SOURCE_DIR) + "/examples/logo.png");
  dir_.Write("cut.png", png.substr(0, png.size() / 2));
  const size_t log_before = ReadFile(dir_ / "kavro.log").size();
  const int id = Lp("label", dir_ / "cut.png");
  ASSERT_NE(id, 0);
  RecordProperty("cups_lists_the_aborted_job_as_completed", Completed("label", id) ? "yes" : "no");
  std::string log;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((log = ReadFile(dir_ / "kavro.log").substr(log_before)).find("Aborted") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_NE(log.find("the image: bad PNG data"), std::string::npos) << log;
  EXPECT_NE(log.find("Aborted, job-impressions-completed=0"), std::string::npos) << log;
  EXPECT_EQ(DeviceSize(), 0u);

  const int next = Lp("label", std::string(KAVRO_SOURCE_DIR) + "/examples/logo.png");
  EXPECT_TRUE(Completed("label", next));
  EXPECT_EQ(LabelsSince(0).size(), 1u);
}

}  // namespace
}  // namespace kavro::test
