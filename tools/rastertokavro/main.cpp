// rastertokavro: the CUPS filter of Kavro label printers. CUPS raster pages
// in (from the file named, else standard input), the printer's KPL stream
// out on standard output, printed through the job runner and the driver
// module as `kavro print` prints: one document for the job, one label for
// each raster page. Messages go to standard error with the prefixes CUPS
// reads ("ERROR:", "INFO:", "DEBUG:", "PAGE: n copies").
//
// SIGTERM, what CUPS sends a cancelled job, cancels the job as the engine's
// abort check does: the page in progress is cut short and the document ends
// cancelled, with the label that resets the printer.
#include <cups/raster.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "cli.h"
#include "commands.h"
#include "output.h"
#include "label_crop.h"
#include "raster_job.h"
#include "runner.h"

namespace {

using kavro::filter::FilterError;

volatile sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int sig) {
  g_signal = sig;
  kavro::host::RequestAbort();
}

void InstallSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // A printer connection that goes away shows as a failed write.
  signal(SIGPIPE, SIG_IGN);
}

// The whole of a small text file ("" when `path` is empty); throws FilterError.
std::string ReadText(const char* path) {
  if (!path || !*path) return "";
  FILE* f = std::fopen(path, "rb");
  if (!f) throw FilterError(path, std::string("cannot open the PPD: ") + std::strerror(errno));
  std::string text;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  const bool failed = std::ferror(f);
  std::fclose(f);
  if (failed) throw FilterError(path, "cannot read the PPD");
  return text;
}

// Reads the raster for libcups; a signal ends a read that waits for input,
// so that a cancel need not wait for the filter before this one.
ssize_t ReadRaster(void* ctx, unsigned char* buf, size_t bytes) {
  const int fd = *static_cast<const int*>(ctx);
  for (;;) {
    const ssize_t got = read(fd, buf, bytes);
    if (got >= 0 || errno != EINTR) return got;
    if (g_signal) return -1;
  }
}

struct RasterFile {
  int fd = -1;
  bool own = false;
  cups_raster_t* raster = nullptr;
  ~RasterFile() {
    if (raster) cupsRasterClose(raster);
    if (own) close(fd);
  }
};

int Run(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fputs("Usage: rastertokavro job-id user title copies options [file]\n", stderr);
    return 1;
  }
  const char* ppd = std::getenv("PPD");
  const kavro::filter::JobOptions options = kavro::filter::ReadOptions(ReadText(ppd), argv[5], argv[4]);

  RasterFile in;
  const std::string source = argc == 7 ? argv[6] : "stdin";
  if (argc == 7) {
    in.fd = open(argv[6], O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) throw FilterError(source, std::string("cannot open: ") + std::strerror(errno));
    in.own = true;
  } else {
    in.fd = STDIN_FILENO;
  }
  in.raster = cupsRasterOpenIO(ReadRaster, &in.fd, CUPS_RASTER_READ);
  if (!in.raster) throw FilterError(source, "not a CUPS raster stream, or empty");

  // The first page fixes the label for the job; nothing is written before
  // it was read and found printable.
  cups_page_header2_t header;
  if (!cupsRasterReadHeader2(in.raster, &header)) {
    if (g_signal) return 128 + g_signal;
    throw FilterError(source, "no raster page in the stream");
  }
  std::string grown;
  const kavro::host::LabelSettings settings = kavro::filter::SettingsFor(header, options, 1, &grown);
  if (!grown.empty()) std::fprintf(stderr, "WARNING: rastertokavro: %s\n", grown.c_str());
  const std::string module_path = kavro::cli::FindModule();
  std::optional<kavro::host::DriverModule> driver;
  try {
    driver.emplace(module_path);
  } catch (const kavro::host::DriverError& e) {
    throw FilterError(module_path, e.what());
  }
  std::fprintf(stderr, "DEBUG: rastertokavro: driver module %s, %d dots per mm, label %d x %d (0.1 mm), form %d\n",
               module_path.c_str(), int(settings.dots_per_mm), int(settings.label_width),
               int(settings.label_length), int(options.form));

  kavro::cli::Output out("-");
  kavro::host::CallbackSink sink([&](std::span<const uint8_t> bytes) {
    out.Write(bytes);
    if (out.failed()) kavro::host::RequestAbort();
  });
  kavro::host::DeviceContext dc(*driver, settings, sink);
  dc.StartDoc(kavro::filter::DocumentName(argv[3]), 1);
  unsigned page = 0;
  bool cancelled = false;
  try {
    for (bool more = true; more; more = cupsRasterReadHeader2(in.raster, &header)) {
      ++page;
      // What the rasteriser made of the queue's and the job's options.
      std::fprintf(stderr, "DEBUG: rastertokavro: page %u: %u x %u dots at %u x %u dpi, %u bits, colour space %u\n",
                   page, header.cupsWidth, header.cupsHeight, header.HWResolution[0], header.HWResolution[1],
                   header.cupsBitsPerColor, kavro::filter::RawField(header.cupsColorSpace));
      if (g_signal) {
        cancelled = true;
        break;
      }
      if (page > 1) {
        const kavro::host::LabelSettings s = kavro::filter::SettingsFor(header, options, page);
        if (s.dots_per_mm != settings.dots_per_mm || s.label_width != settings.label_width ||
            s.label_length != settings.label_length)
          throw FilterError("page " + std::to_string(page),
                            "another resolution or label size than page 1; a job prints on one label stock");
      }
      std::optional<kavro::host::Image> image;
      try {
        kavro::host::Pbm pixels = kavro::filter::ReadPage(in.raster, header, options.halftone, page);
        // A sheet larger than the label stock: the label found on it.
        const int32_t label_w = settings.dots_per_mm * settings.label_width / 10,
                      label_h = settings.dots_per_mm * settings.label_length / 10;
        if (options.crop_to_label.first > 0 && (pixels.width > label_w || pixels.height > label_h))
          pixels = kavro::host::CropToLabel(pixels, label_w, label_h);
        image.emplace(kavro::host::Image{std::move(pixels), 0, 0});
      } catch (const FilterError&) {
        if (!g_signal) throw;
      }
      // A page cut short by a signal while it was read is no page.
      if (g_signal) {
        cancelled = true;
        break;
      }
      dc.StartPage();
      dc.Draw(*image);
      dc.SendPage();
      out.Flush();
      if (kavro::host::AbortRequested()) {
        cancelled = true;
        break;
      }
      std::fprintf(stderr, "PAGE: %u %d\n", page, options.copies);
    }
    // The input ends early when a signal stops a read.
    cancelled = cancelled || g_signal;
  } catch (...) {
    // A job that cannot be finished ends cancelled, the printer reset.
    kavro::host::ArmAbort(0);
    try {
      dc.EndDoc(ED_ABORTDOC);
    } catch (const kavro::host::DriverError&) {
    }
    out.Flush();
    throw;
  }
  kavro::host::ArmAbort(0);
  dc.EndDoc(cancelled ? ED_ABORTDOC : 0);
  out.Flush();
  out.ThrowIfFailed();
  if (cancelled) {
    std::fprintf(stderr, "INFO: rastertokavro: job cancelled by %s; the printer was reset\n",
                 g_signal == SIGINT ? "SIGINT" : "SIGTERM");
    return 128 + (g_signal ? g_signal : SIGTERM);
  }
  out.Commit();
  std::fprintf(stderr, "INFO: rastertokavro: %u label(s) sent\n", page);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  InstallSignals();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("ERROR: rastertokavro: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ERROR: rastertokavro: %s\n", e.what());
  }
  return 1;
}
