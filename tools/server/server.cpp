// kavro server: Kavro printers as IPP Everywhere printers, which any system
// finds and prints to without a driver. A PAPPL system in the foreground
// with one printer for each device named on the command line. Each page of
// a raster job comes in as raster lines, is gathered into the page image
// that the CUPS filter would have read (filter::PageFromPixels) and is
// printed through the job runner and the driver module as `kavro print`
// prints it: one document for the job, one label for each page. PNG, JPEG
// and PDF documents are read here as kavro print reads them; KPL documents
// go to the device unchanged.
//
// A cancelled job ends as the engine ends one: no page after the cancel,
// and the document ends aborted, with the label that resets the printer.
#include <avahi-client/client.h>
#include <fcntl.h>
#include <unistd.h>
#include <avahi-common/simple-watch.h>
#include <pappl/pappl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "fit.h"
#include "image.h"
#include "jpeg.h"
#include "label_crop.h"
#include "output.h"
#include "pdf.h"
#include "printer/kpl.h"
#include "printer/png.h"
#include "raster_job.h"
#include "runner.h"
#include "settings.h"

namespace kavro::cli {
namespace {

constexpr char kHead[] =
    "usage: kavro server [options] --spool DIR DEVICE-URI[,dpmm=N] ...\n"
    "Runs an IPP Everywhere printer application in the foreground, one printer\n"
    "for each device: socket://HOST[:PORT], usb://... or file:///PATH, at the\n"
    "resolution of --dpmm unless ',dpmm=N' follows the URI. The printers take PWG\n"
    "and Apple raster, PNG, JPEG and PDF and print them as kavro print does, and\n"
    "KPL (application/vnd.kavro-kpl) as it is. Printers, their settings and jobs\n"
    "are kept in DIR; SIGTERM or SIGINT stops the server.\n";

// The resolution classes, one PAPPL driver each.
struct Class {
  int dpmm;
  int dpi;
  const char* name;
  const char* description;
};
constexpr Class kClasses[] = {
    {6, 152, "kavro_152dpi", "Kavro 152 dpi"},
    {8, 203, "kavro_203dpi", "Kavro 203 dpi"},
    {12, 304, "kavro_304dpi", "Kavro 304 dpi"},
    {24, 609, "kavro_609dpi", "Kavro 609 dpi"},
};

// The label stocks, then the range of custom sizes.
constexpr const char* kMedia[] = {
    "oe_2x1-label_2x1in",     "oe_3x2-label_3x2in",  "oe_4x3-label_4x3in", "oe_4x6-label_4x6in",
    "om_100x150mm_100x150mm", "roll_min_0.5x0.25in", "roll_max_4.25x39in",
};
constexpr int kDefaultMedia = 3;  // 4x6 in
constexpr int kMargin = 100;      // of the media with margins, in hundredths of a millimetre

// The driver's settings as printer and job attributes, each with the
// filter's option of the same meaning.
struct Vendor {
  const char* attribute;
  const char* option;
};
constexpr Vendor kVendors[] = {
    {"kavro-format", filter::kFormOption},     {"kavro-crop", filter::kCropOption},
    {"kavro-delta", filter::kDeltaOption},     {"kavro-halftone", filter::kHalftoneOption},
    {"kavro-prefix", filter::kPrefixOption},
};
// The server's own setting beside them: a page larger than the media is a
// label on a larger sheet, whose inked rectangle is put on the label (as
// kavro print --crop-to-label does) rather than refused or fitted.
constexpr char kCropToLabel[] = "kavro-crop-to-label";

struct Context {
  const host::DriverModule* driver = nullptr;
  std::string state_file;
  std::string previews;  // the folder of each printer's kept previews
  pappl_system_t* system = nullptr;
};

// ------------------------------------------------------------ previews
// Each completed job's labels as the printer stand-in draws them from the
// stream sent, shown on the printer's "Label previews" web page: the last
// kPreviewJobs jobs of each printer, their first kPreviewLabels labels,
// served by the page itself ("?job=N&label=K").
constexpr size_t kPreviewJobs = 20, kPreviewLabels = 20;

// The start of a job's stream, as it is sent, for its preview: the bytes up
// to the end of the first labels (a few more label ends than are shown, as
// labels that only set the printer's state count too), and the label ends
// after them, counted. A job of any length holds no more than that.
class PreviewStream {
 public:
  void Add(std::span<const uint8_t> bytes) {
    size_t i = 0;
    for (; i < bytes.size() && ends_ < kKeptEnds; ++i) Take(bytes[i]), head_.push_back(char(bytes[i]));
    for (; i < bytes.size(); ++i) Take(bytes[i]);
  }
  const std::string& head() const { return head_; }
  // Label ends ("^XZ") beyond the head.
  size_t ends_after_head() const { return ends_ - head_ends_; }
  void Reset() { *this = PreviewStream(); }

 private:
  static constexpr size_t kKeptEnds = kPreviewLabels + 4;
  void Take(uint8_t c) {
    ends_ += last_[0] == '^' && last_[1] == 'X' && c == 'Z';
    if (ends_ <= kKeptEnds) head_ends_ = ends_;
    last_[0] = last_[1], last_[1] = char(c);
  }
  std::string head_;
  size_t ends_ = 0, head_ends_ = 0;
  char last_[2] = {0, 0};
};

// Writes a file whole or not at all: into a temporary file beside it,
// synced, renamed over it, and the folder synced, so that a crash leaves
// the old file or the new one, never a part.
void WriteDurably(const std::string& path, const std::function<bool(const std::string& temp)>& write) {
  const std::string temp = path + ".new";
  if (!write(temp)) {
    std::remove(temp.c_str());
    throw std::runtime_error("cannot write " + temp);
  }
  const int fd = open(temp.c_str(), O_RDONLY);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!synced || std::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = std::strerror(errno);
    std::remove(temp.c_str());
    throw std::runtime_error("cannot write " + path + ": " + why);
  }
  const std::string folder = std::filesystem::path(path).parent_path().string();
  if (const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
    fsync(dir);
    close(dir);
  }
}

void WriteFileDurably(const std::string& path, std::span<const uint8_t> bytes) {
  WriteDurably(path, [&](const std::string& temp) {
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
  });
}

struct JobPreview {
  int id = 0;
  std::string name;
  size_t labels = 0;                           // in the stream
  std::vector<std::vector<uint8_t>> pngs;
};

std::mutex g_preview_mutex;
std::map<std::string, std::deque<JobPreview>> g_previews;  // by printer name

std::string PreviewPage(const std::string& printer) { return "/" + printer + "/previews"; }

// The previews are kept in the spool folder as well, so that a restarted
// server still shows them: FOLDER/job-N-K.png for each label and
// FOLDER/job-N.txt ("LABELS\nNAME"), written last, so that only a job kept
// whole is found again. Each file is written whole or not at all.
// Label K's picture, or with K = 0 the job's index.
std::string PreviewFile(const std::string& folder, int job, size_t label) {
  const std::string base = folder + "/job-" + std::to_string(job);
  return label ? base + "-" + std::to_string(label) + ".png" : base + ".txt";
}

void SavePreview(const std::string& folder, const JobPreview& p) {
  MakeFolder(folder);
  for (size_t i = 0; i < p.pngs.size(); ++i) WriteFileDurably(PreviewFile(folder, p.id, i + 1), p.pngs[i]);
  const std::string text = std::to_string(p.labels) + "\n" + p.name;
  WriteFileDurably(PreviewFile(folder, p.id, 0), {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void ForgetPreview(const std::string& folder, const JobPreview& p) {
  std::error_code ec;
  std::filesystem::remove(PreviewFile(folder, p.id, 0), ec);
  for (size_t i = 0; i < p.pngs.size(); ++i)
    std::filesystem::remove(PreviewFile(folder, p.id, i + 1), ec);
}

std::string PreviewPathOf(const std::string& printer, int job, size_t label) {
  return PreviewPage(printer) + "?job=" + std::to_string(job) + "&amp;label=" + std::to_string(label);
}

// The kept previews of a printer, newest first; what cannot be read is
// passed over.
std::deque<JobPreview> LoadPreviews(const std::string& folder) {
  std::vector<JobPreview> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    // job-N.txt, N a job's number
    const std::string file = entry.path().filename().string();
    const std::string digits = file.size() > 8 ? file.substr(4, file.size() - 8) : "";
    if (!file.starts_with("job-") || !file.ends_with(".txt") || digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      continue;
    const int id = std::stoi(digits);
    std::ifstream index(entry.path(), std::ios::binary);
    JobPreview p;
    p.id = id;
    if (!(index >> p.labels) || index.get() != '\n') continue;
    p.name.assign(std::istreambuf_iterator<char>(index), {});
    bool whole = true;
    for (size_t i = 0; whole && i < std::min(p.labels, kPreviewLabels); ++i) {
      std::ifstream png(PreviewFile(folder, id, i + 1), std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(png)), {});
      whole = png.is_open() && !bytes.empty();
      p.pngs.push_back(std::move(bytes));
    }
    if (whole) found.push_back(std::move(p));
  }
  std::sort(found.begin(), found.end(), [](const JobPreview& a, const JobPreview& b) { return a.id > b.id; });
  std::deque<JobPreview> jobs;
  for (JobPreview& p : found) {
    if (jobs.size() < kPreviewJobs)
      jobs.push_back(std::move(p));
    else
      ForgetPreview(folder, p);
  }
  return jobs;
}

// Draws the job's first labels for the printer's preview page, one label at
// a time, and keeps them.
void AddPreview(pappl_job_t* job, const PreviewStream& stream, const std::string& previews) {
  const std::string printer = papplPrinterGetName(papplJobGetPrinter(job));
  JobPreview preview;
  preview.id = papplJobGetID(job);
  preview.name = papplJobGetName(job) ? papplJobGetName(job) : "";
  const printer::StreamSummary seen = printer::Interpret(
      {reinterpret_cast<const uint8_t*>(stream.head().data()), stream.head().size()}, {},
      [&](const printer::Label& label) {
        if (preview.pngs.size() < kPreviewLabels) preview.pngs.push_back(printer::EncodePng(label.image));
      });
  preview.labels = seen.labels + stream.ends_after_head();
  const std::string folder = previews + "/" + printer;
  try {
    SavePreview(folder, preview);
  } catch (const std::exception& e) {
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "the job's preview is not kept for a restart: %s", e.what());
  }
  std::lock_guard lock(g_preview_mutex);
  std::deque<JobPreview>& jobs = g_previews[printer];
  jobs.push_front(std::move(preview));
  while (jobs.size() > kPreviewJobs) {
    ForgetPreview(folder, jobs.back());
    jobs.pop_back();
  }
}

// One label's picture, "job=N&label=K" on the page's address.
bool ServeLabel(pappl_client_t* client, const std::string& printer, const std::string& query) {
  int job = 0, label = 0;
  if (std::sscanf(query.c_str(), "job=%d&label=%d", &job, &label) != 2) return false;
  std::vector<uint8_t> png;
  {
    std::lock_guard lock(g_preview_mutex);
    for (const JobPreview& p : g_previews[printer])
      if (p.id == job && label >= 1 && size_t(label) <= p.pngs.size()) png = p.pngs[size_t(label) - 1];
  }
  if (png.empty()) return papplClientRespond(client, HTTP_STATUS_NOT_FOUND, nullptr, nullptr, 0, 0);
  if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "image/png", 0, png.size())) return false;
  return httpWrite2(papplClientGetHTTP(client), reinterpret_cast<const char*>(png.data()), png.size()) ==
         ssize_t(png.size());
}

// The printer's "Label previews" page.
bool PreviewPageCallback(pappl_client_t* client, void* data) {
  auto* printer = static_cast<pappl_printer_t*>(data);
  if (const char* query = papplClientGetOptions(client); query && *query)
    return ServeLabel(client, papplPrinterGetName(printer), query);
  // In PAPPL's frame, under the printer's menu, as its own pages are (the
  // header sends the response's status line itself).
  const std::string name = papplPrinterGetName(printer);
  papplClientHTMLPrinterHeader(client, printer, "Label previews", 0, nullptr, nullptr);
  std::lock_guard lock(g_preview_mutex);
  const auto it = g_previews.find(papplPrinterGetName(printer));
  if (it == g_previews.end() || it->second.empty()) {
    papplClientHTMLPuts(client, "<p>No completed jobs yet.</p>\n");
  } else {
    for (const JobPreview& job : it->second) {
      papplClientHTMLPrintf(client, "<h2 class=\"title\">Job %d: ", job.id);
      papplClientHTMLEscape(client, job.name.c_str(), 0);
      // Whole strings: PAPPL's HTML printf knows no size_t.
      papplClientHTMLPuts(client, (" (" + std::to_string(job.labels) + " label" + (job.labels == 1 ? "" : "s") +
                                   ")</h2>\n<p>")
                                      .c_str());
      for (size_t i = 0; i < job.pngs.size(); ++i)
        papplClientHTMLPuts(client, ("<img src=\"" + PreviewPathOf(name, job.id, i + 1) + "\" alt=\"job " +
                                     std::to_string(job.id) +
                                     " label " + std::to_string(i + 1) +
                                     "\" style=\"border: 1px solid #888; margin: 4px; max-width: 400px\">")
                                        .c_str());
      if (job.labels > job.pngs.size())
        papplClientHTMLPuts(client, ("<br>and " + std::to_string(job.labels - job.pngs.size()) + " more").c_str());
      papplClientHTMLPuts(client, "</p>\n");
    }
  }
  papplClientHTMLPrinterFooter(client);
  return true;
}

// Gives a printer its preview page, with the previews kept for it, and the
// link to it.
void AddPreviewPage(pappl_printer_t* printer, const Context& context) {
  const std::string name = papplPrinterGetName(printer);
  const std::string page = PreviewPage(name);
  {
    std::deque<JobPreview> kept = LoadPreviews(context.previews + "/" + name);
    std::lock_guard lock(g_preview_mutex);
    g_previews[name] = std::move(kept);
  }
  papplSystemAddResourceCallback(context.system, page.c_str(), "text/html", PreviewPageCallback, printer);
  // PAPPL's raw socket listener takes no connection while the printer has
  // max-active-jobs jobs, and its default of 0 (no limit) counts as none
  // allowed there.
  if (papplPrinterGetMaxActiveJobs(printer) <= 0) papplPrinterSetMaxActiveJobs(printer, 1000);
  papplPrinterAddLink(printer, "Label previews", page.c_str(),
                      PAPPL_LOPTIONS_NAVIGATION | PAPPL_LOPTIONS_STATUS);
}

// One job in progress.
struct ServerJob {
  const Context* context = nullptr;
  pappl_device_t* device = nullptr;
  filter::JobOptions options;
  bool crop_to_label = false;
  std::optional<host::LabelSettings> settings;
  bool write_failed = false;
  PreviewStream stream;  // the start of what was sent, for the preview
  // Before the device context, which may write as it goes.
  std::unique_ptr<host::CallbackSink> sink;
  std::unique_ptr<host::DeviceContext> dc;
  cups_page_header2_t header{};
  std::vector<uint8_t> pixels;
  unsigned lines = 0;    // of this page, come so far
  bool cropped = false;  // this page goes onto the label by its ink
};

ServerJob* JobOf(pappl_job_t* job) { return static_cast<ServerJob*>(papplJobGetData(job)); }

// PAPPL 1.3 at times starts one job twice at once (two "Starting print
// job" for it, seen right after the job before it ended at once): both runs
// would share the job's state from two threads, and the end of either run
// closes the printer's device under the other. A job that has its state
// already is not started again, and that second run never ends: the job
// prints once. Jobs start one at a time.
std::mutex g_start_mutex;

// Ends the job's document: aborted (the printer reset) unless all went well.
// Returns false when the stream did not reach the device whole.
bool EndJob(pappl_job_t* job, bool aborted) {
  ServerJob* j = JobOf(job);
  if (!j) return !aborted;
  papplJobSetData(job, nullptr);
  std::unique_ptr<ServerJob> owned(j);
  if (j->dc) {
    try {
      j->dc->EndDoc(aborted || j->write_failed ? ED_ABORTDOC : 0);
    } catch (const host::DriverError& e) {
      papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "the driver failed to end the job: %s", e.what());
      aborted = true;
    }
    j->dc.reset();
  }
  papplDeviceFlush(j->device);
  if (j->write_failed) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "the device did not take the whole stream");
    papplJobSetMessage(job, "The printer did not take the whole job.");
    return false;
  }
  if (!aborted && !j->stream.head().empty()) {
    try {
      AddPreview(job, j->stream, j->context->previews);
    } catch (const std::exception& e) {
      papplLogJob(job, PAPPL_LOGLEVEL_WARN, "no preview of the job's labels: %s", e.what());
    }
  }
  return !aborted;
}

// Logs a job that cannot go on, says why in the job's message.
bool Fail(pappl_job_t* job, const std::string& what) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", what.c_str());
  papplJobSetMessage(job, "%s", what.c_str());
  papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, PAPPL_JREASON_NONE);
  return false;
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  std::unique_lock lock(g_start_mutex);
  if (JobOf(job)) {
    lock.unlock();
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "the job is being printed already: its second start waits for good");
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
  const auto* context = static_cast<const Context*>(data.extension);
  auto j = std::make_unique<ServerJob>();
  j->context = context;
  j->device = device;
  // A setting the job does not name is the printer's default. PAPPL 1.3
  // looks for NAME-default among the job's own attributes, where it never
  // is, so the printer's defaults (as the web interface sets them) are
  // looked up here.
  std::unique_ptr<ipp_t, void (*)(ipp_t*)> defaults(papplPrinterGetDriverAttributes(papplJobGetPrinter(job)),
                                                    ippDelete);
  const auto setting = [&](const char* name) -> std::optional<std::string> {
    if (const char* value = cupsGetOption(name, options->num_vendor, options->vendor)) return value;
    const std::string default_name = std::string(name) + "-default";
    ipp_attribute_t* a = defaults ? ippFindAttribute(defaults.get(), default_name.c_str(), IPP_TAG_ZERO) : nullptr;
    if (!a) return std::nullopt;
    char value[1024];
    ippAttributeString(a, value, sizeof value);
    return value;
  };
  try {
    for (const Vendor& v : kVendors)
      if (const std::optional<std::string> value = setting(v.attribute))
        filter::ApplyOption(j->options, v.option, *value);
    if (const std::optional<std::string> value = setting(kCropToLabel)) {
      if (*value != "true" && *value != "false")
        return Fail(job, std::string(kCropToLabel) + ": '" + *value + "' is not true or false");
      j->crop_to_label = *value == "true";
    }
    const int copies = options->copies;
    if (copies < 1 || copies > INT16_MAX) return Fail(job, "copies: " + std::to_string(copies) + " is not 1 to 32767");
    j->options.copies = copies;
  } catch (const filter::FilterError& e) {
    return Fail(job, e.what());
  }
  papplJobSetData(job, j.release());
  return true;
}

// The job's one document, opened for the first page's settings: the
// stream goes to the device as it is made, and is kept for the preview.
void OpenDocument(pappl_job_t* job, ServerJob* j, const host::LabelSettings& s) {
  j->settings = s;
  j->sink = std::make_unique<host::CallbackSink>([j](std::span<const uint8_t> bytes) {
    if (j->write_failed || bytes.empty()) return;
    if (papplDeviceWrite(j->device, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      j->write_failed = true;
    j->stream.Add(bytes);
  });
  j->dc = std::make_unique<host::DeviceContext>(*j->context->driver, s, *j->sink);
  // As the filter starts it.
  j->dc->StartDoc(filter::DocumentName(papplJobGetName(job)), 1);
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*, unsigned page) {
  ServerJob* j = JobOf(job);
  if (!j) return false;
  const cups_page_header2_t& h = options->header;
  try {
    std::string grown;
    host::LabelSettings s = filter::SettingsFor(h, j->options, page, &grown);
    if (!grown.empty()) papplLogJob(job, PAPPL_LOGLEVEL_WARN, "%s", grown.c_str());
    // The raster's page on the job's label stock, a millimetre of rounding
    // allowed (sizes here in tenths, the media's in hundredths).
    const int media_w = options->media.size_width / 10, media_l = options->media.size_length / 10;
    j->cropped = false;
    if (media_w > 0 && media_l > 0 && (s.label_width > media_w + 10 || s.label_length > media_l + 10)) {
      if (!j->crop_to_label)
        throw filter::FilterError("page " + std::to_string(page),
                                  "the page (" + Millimetres(s.label_width) + " x " + Millimetres(s.label_length) +
                                      " mm) is larger than the media " + options->media.size_name + " (" +
                                      Millimetres(media_w) + " x " + Millimetres(media_l) + " mm); " +
                                      kCropToLabel + "=true prints the label found on it");
      // A label on a larger sheet: the label is the media.
      s.label_width = static_cast<int16_t>(media_w);
      s.label_length = static_cast<int16_t>(media_l);
      j->cropped = true;
    }
    if (!j->settings) {
      OpenDocument(job, j, s);
    } else if (s.dots_per_mm != j->settings->dots_per_mm || s.label_width != j->settings->label_width ||
               s.label_length != j->settings->label_length) {
      throw filter::FilterError("page " + std::to_string(page),
                                "another resolution or label size than page 1; a job prints on one label stock");
    }
  } catch (const filter::FilterError& e) {
    return Fail(job, e.what());
  } catch (const host::DriverError& e) {
    return Fail(job, std::string("the driver failed: ") + e.what());
  }
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "page %u: %u x %u dots, %u bits, colour space %d", page, h.cupsWidth,
              h.cupsHeight, h.cupsBitsPerColor, int(h.cupsColorSpace));
  j->header = h;
  // White until the lines come: 0 is white in K, 255 in W and SW.
  const uint8_t white = h.cupsColorSpace == CUPS_CSPACE_K ? 0x00 : 0xFF;
  j->pixels.assign(size_t{h.cupsBytesPerLine} * h.cupsHeight, white);
  j->lines = 0;
  return true;
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned y, const unsigned char* line) {
  ServerJob* j = JobOf(job);
  // Only lines of the page started, into its buffer.
  if (!j || y >= j->header.cupsHeight || j->pixels.size() < (size_t{y} + 1) * j->header.cupsBytesPerLine) return false;
  std::memcpy(j->pixels.data() + size_t{y} * j->header.cupsBytesPerLine, line, j->header.cupsBytesPerLine);
  ++j->lines;
  return true;
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device, unsigned page) {
  ServerJob* j = JobOf(job);
  if (!j || !j->dc) return false;
  // A page cut short by a cancel is no page.
  if (papplJobIsCanceled(job)) return true;
  // PAPPL ends a page whose raster stopped coming as if it were whole; it
  // is not printed, and the job ends aborted.
  if (j->lines < j->header.cupsHeight)
    return Fail(job, "page " + std::to_string(page) + ": the raster ends inside the page (" +
                         std::to_string(j->lines) + " of " + std::to_string(j->header.cupsHeight) + " lines)");
  try {
    host::Pbm pixels = filter::PageFromPixels(j->header, std::move(j->pixels), j->options.halftone);
    j->pixels.clear();
    if (j->cropped) {
      const auto [pw, ph] = PageDots(*j->settings);
      pixels = host::CropToLabel(pixels, pw, ph);
    }
    host::Image image{std::move(pixels), 0, 0};
    j->dc->StartPage();
    j->dc->Draw(image);
    j->dc->SendPage();
  } catch (const host::DriverError& e) {
    return Fail(job, "page " + std::to_string(page) + ": the driver failed: " + e.what());
  } catch (const std::bad_alloc&) {
    return Fail(job, "page " + std::to_string(page) + ": out of memory");
  }
  papplDeviceFlush(device);
  if (j->write_failed) return Fail(job, "page " + std::to_string(page) + ": the device did not take the label");
  return true;
}

bool EndJobCallback(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
  const bool cancelled = papplJobIsCanceled(job);
  const bool ok = EndJob(job, cancelled || papplJobGetState(job) == IPP_JSTATE_ABORTED);
  if (cancelled) papplLogJob(job, PAPPL_LOGLEVEL_INFO, "job cancelled; the printer was reset");
  return ok || cancelled;
}

// ------------------------------------------------------------ documents
// PNG, JPEG and PDF documents are read here rather than by PAPPL, each page
// made as `kavro print --size MEDIA` makes it: PNG with the job runner's
// reader, JPEG with libjpeg, both halftoned with the job's pattern, PDF
// pages rendered with poppler at the printer's resolution. KPL documents go
// to the device as they are.
constexpr char kKpl[] = "application/vnd.kavro-kpl";
constexpr size_t kMaxDocumentBytes = size_t{256} << 20;

std::string ReadDocument(pappl_job_t* job) {
  const char* path = papplJobGetFilename(job);
  if (!path) throw std::runtime_error("the job has no document");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot open the document: ") + std::strerror(errno));
  std::string bytes;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    bytes.append(buffer, size_t(in.gcount()));
    if (bytes.size() > kMaxDocumentBytes)
      throw std::runtime_error("the document is larger than " + std::to_string(kMaxDocumentBytes) + " bytes");
  }
  return bytes;
}

// An image in grey levels on a page of pw x ph dots, halftoned: as it is at
// the top left (print-scaling none, or already the page's size), scaled to
// fit and centred (fit, auto, auto-fit), or scaled to cover the page and
// cropped to it, centred (fill); fitting and halftoning as kavro print's
// --fit does. With crop_to_label an image larger than the page is a label
// on a larger sheet: its ink goes on the page, whatever the scaling.
host::Image ImageOnPage(const host::GreyImage& grey, pappl_scaling_t scaling, bool crop_to_label, int32_t pw,
                        int32_t ph, int cell) {
  const int32_t w = grey.width, h = grey.height;
  if (crop_to_label && (w > pw || h > ph)) return {host::CropToLabel(host::Halftone(grey, cell), pw, ph), 0, 0};
  if (scaling == PAPPL_SCALING_NONE || (w == pw && h == ph)) return {host::Halftone(grey, cell), 0, 0};
  if (scaling == PAPPL_SCALING_FILL) {
    const double f = std::max(double(pw) / w, double(ph) / h);
    const int32_t sw = std::max<int32_t>(pw, int32_t(std::llround(w * f))),
                  sh = std::max<int32_t>(ph, int32_t(std::llround(h * f)));
    const host::GreyImage big = ScaleArea(grey, sw, sh);
    host::GreyImage page{pw, ph, std::vector<uint8_t>(size_t(pw) * size_t(ph))};
    const int32_t x0 = (sw - pw) / 2, y0 = (sh - ph) / 2;
    for (int32_t y = 0; y < ph; ++y)
      std::memcpy(page.luma.data() + size_t(y) * size_t(pw), big.luma.data() + size_t(y + y0) * size_t(sw) + size_t(x0),
                  size_t(pw));
    return {host::Halftone(page, cell), 0, 0};
  }
  const Placement at = FitToPage(w, h, pw, ph);
  return {host::Halftone(ScaleArea(grey, at.width, at.height), cell), at.x, at.y};
}

// A PDF page's size in dots at dpmm, as kavro print sizes it.
std::pair<int32_t, int32_t> PdfDots(const host::PdfDocument::PageSize& page, int dpmm) {
  const auto dots = [&](double points) {
    return static_cast<int32_t>(std::max<int64_t>(1, dpmm * std::llround(points * 254.0 / 72.0) / 10));
  };
  return {dots(page.width), dots(page.height)};
}

// One PDF page on a page of pw x ph dots: rendered at the printer's
// resolution at the top left, or when scaled (any print-scaling but none),
// rendered at the scale that fits it to the page, centred. With
// crop_to_label a PDF page larger than the page is rendered whole at the
// printer's resolution and its ink put on the page.
host::Image PdfOnPage(const std::shared_ptr<const host::PdfDocument>& pdf, size_t index, pappl_scaling_t scaling,
                      bool crop_to_label, int dpmm, int32_t pw, int32_t ph, int cell) {
  const double dpi = dpmm * 25.4;
  const auto [w, h] = PdfDots(pdf->pages()[index], dpmm);
  if (crop_to_label && (w > pw || h > ph))
    return {host::CropToLabel(*host::PdfPagePicture(pdf, index, dpi, dpi, w, h, cell), pw, ph), 0, 0};
  if (scaling == PAPPL_SCALING_NONE || (w == pw && h == ph))
    return {host::Pbm{}, 0, 0, host::PdfPagePicture(pdf, index, dpi, dpi, w, h, cell)};
  const Placement at = FitToPage(w, h, pw, ph);
  return {host::Pbm{}, at.x, at.y,
          host::PdfPagePicture(pdf, index, dpi * at.width / w, dpi * at.height / h, at.width, at.height, cell)};
}

// The MIME filter of PNG, JPEG and PDF documents: the job's pages through
// the driver, one document, one label a page. A document that cannot be
// read ends the job aborted before anything is sent.
bool PrintDocument(pappl_job_t* job, pappl_device_t* device, void*) {
  const std::string format = papplJobGetFormat(job) ? papplJobGetFormat(job) : "";
  std::unique_ptr<pappl_pr_options_t, void (*)(pappl_pr_options_t*)> options(
      papplJobCreatePrintOptions(job, 0, false), papplJobDeletePrintOptions);
  if (!options) return Fail(job, "out of memory");
  if (!StartJob(job, options.get(), device)) return false;
  ServerJob* j = JobOf(job);
  bool ok = true;
  size_t page = 0;
  try {
    const std::string name = format == "application/pdf" ? "the PDF document" : "the image";
    const auto bytes = std::make_shared<const std::string>(ReadDocument(job));
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size());
    // The label is the job's media at the printer's resolution, as a raster
    // page of that media would make it.
    const host::LabelSettings s = filter::SettingsFor(options->header, j->options, 1);
    // Plain variables, not a structured binding: clang 14 cannot capture one.
    const std::pair<int32_t, int32_t> dots = PageDots(s);
    const int32_t pw = dots.first, ph = dots.second;
    const int cell = host::DitherCellSize(static_cast<uint32_t>(j->options.halftone));
    const pappl_scaling_t scaling = options->print_scaling;
    size_t pages = 1;
    std::function<host::Image(size_t)> make;
    std::shared_ptr<const host::PdfDocument> pdf;
    if (format == "application/pdf") {
      pdf = host::PdfDocument::Open(host::ImageInput{name, "", bytes});
      if (!pdf->repaired().empty())
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "the PDF is damaged and was read as far as it could be (%s)",
                    pdf->repaired().c_str());
      pages = pdf->pages().size();
      make = [&](size_t i) { return PdfOnPage(pdf, i, scaling, j->crop_to_label, s.dots_per_mm, pw, ph, cell); };
    } else if (format == "image/jpeg") {
      const host::GreyImage grey = DecodeJpeg(data, name);
      make = [&, grey](size_t) { return ImageOnPage(grey, scaling, j->crop_to_label, pw, ph, cell); };
    } else {
      if (!host::IsPng(data)) throw std::runtime_error(name + ": not a PNG image");
      const host::GreyImage grey = host::DecodePng(data, name);
      make = [&, grey](size_t) { return ImageOnPage(grey, scaling, j->crop_to_label, pw, ph, cell); };
    }
    papplJobSetImpressions(job, static_cast<int>(std::min<size_t>(pages, INT_MAX)));
    for (; page < pages && !papplJobIsCanceled(job); ++page) {
      const host::Image op = make(page);
      if (!j->dc) OpenDocument(job, j, s);
      j->dc->StartPage();
      j->dc->Draw(op);
      j->dc->SendPage();
      papplDeviceFlush(device);
      if (j->write_failed) throw std::runtime_error("the device did not take the label");
      papplJobSetImpressionsCompleted(job, 1);
    }
  } catch (const filter::FilterError& e) {
    ok = Fail(job, e.what());
  } catch (const host::DriverError& e) {
    ok = Fail(job, "page " + std::to_string(page + 1) + ": the driver failed: " + e.what());
  } catch (const std::bad_alloc&) {
    ok = Fail(job, "page " + std::to_string(page + 1) + ": out of memory");
  } catch (const std::exception& e) {
    ok = Fail(job, (page ? "page " + std::to_string(page + 1) + ": " : std::string()) + e.what());
  }
  const bool cancelled = papplJobIsCanceled(job);
  const bool whole = EndJob(job, !ok || cancelled);
  if (cancelled) papplLogJob(job, PAPPL_LOGLEVEL_INFO, "job cancelled; the printer was reset");
  return (ok && whole) || cancelled;
}

// A KPL document: its bytes to the device unchanged, in pieces, so that a
// cancel stops it between two of them.
bool PrintRaw(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
  const auto* context = static_cast<const Context*>(data.extension);
  // Read a piece at a time, so that a document of any length holds only a
  // piece and the start kept for the preview.
  const char* path = papplJobGetFilename(job);
  std::ifstream in(path ? path : "", std::ios::binary);
  if (!path || !in) return Fail(job, std::string("cannot open the document: ") + std::strerror(errno));
  PreviewStream stream;
  std::vector<char> piece(65536);
  unsigned long sent = 0;
  while (in.read(piece.data(), std::streamsize(piece.size())) || in.gcount() > 0) {
    const size_t n = size_t(in.gcount());
    if (papplJobIsCanceled(job)) {
      papplLogJob(job, PAPPL_LOGLEVEL_INFO, "job cancelled after %lu bytes", sent);
      papplDeviceFlush(device);
      return true;
    }
    if (papplDeviceWrite(device, piece.data(), n) != static_cast<ssize_t>(n)) {
      papplDeviceFlush(device);
      return Fail(job, "the device did not take the whole stream");
    }
    stream.Add({reinterpret_cast<const uint8_t*>(piece.data()), n});
    sent += n;
  }
  if (in.bad()) return Fail(job, "cannot read the document");
  papplDeviceFlush(device);
  try {
    AddPreview(job, stream, context->previews);
  } catch (const std::exception& e) {
    papplLogJob(job, PAPPL_LOGLEVEL_WARN, "no preview of the job's labels: %s", e.what());
  }
  return true;
}

// A document sent as application/octet-stream (or to the raw socket) that
// PAPPL does not recognise: a label stream starts with a command, ^ or ~
// and a letter, perhaps after blank lines.
const char* DetectFormat(const unsigned char* header, size_t size, void*) {
  size_t i = 0;
  while (i < size && (header[i] == ' ' || header[i] == '\t' || header[i] == '\r' || header[i] == '\n')) ++i;
  if (i + 1 < size && (header[i] == '^' || header[i] == '~') && std::isalpha(header[i + 1])) return kKpl;
  return nullptr;
}

// ------------------------------------------------------------ DNS-SD
// Whether avahi-daemon answers. Without it PAPPL 1.3 has no DNS-SD client,
// and browsing for printers (the web interface's "Add Printer" page, a
// dnssd:// device) ends the process on an assertion.
bool DnsSdAvailable() {
  AvahiSimplePoll* poll = avahi_simple_poll_new();
  if (!poll) return false;
  int error = 0;
  AvahiClient* client = avahi_client_new(
      avahi_simple_poll_get(poll), AvahiClientFlags(0), [](AvahiClient*, AvahiClientState, void*) {}, nullptr, &error);
  const bool up = client != nullptr;
  if (client) avahi_client_free(client);
  avahi_simple_poll_free(poll);
  return up;
}

// The "Add Printer" page where there is no DNS-SD: what to do instead.
bool AddPrinterWithoutDnsSd(pappl_client_t* client, void*) {
  if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
  papplClientHTMLHeader(client, "Add Printer", 0);
  papplClientHTMLPuts(
      client,
      "    <div class=\"content\">\n      <div class=\"row\">\n        <div class=\"col-12\">\n"
      "          <h1 class=\"title\">Add Printer</h1>\n"
      "          <p>Printers cannot be added here: finding them needs DNS-SD (mDNS), and avahi-daemon is not "
      "running on this machine. Start the server with the printer's device instead, for example "
      "<code>kavro server --spool DIR socket://HOST:9100</code>, or start avahi-daemon and then the server "
      "again.</p>\n        </div>\n      </div>\n    </div>\n");
  papplClientHTMLFooter(client);
  return true;
}

// Identify-Printer: the printer has no display or sound of its own, so the
// message goes to the log, where whoever looks for the printer sees it.
void Identify(pappl_printer_t* printer, pappl_identify_actions_t, const char* message) {
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", message && *message ? message : "(no message)");
}

// Printer status: nothing to ask a printer that only listens.
bool Status(pappl_printer_t*) { return true; }

bool DriverCallback(pappl_system_t*, const char* driver_name, const char*, const char*,
                    pappl_pr_driver_data_t* data, ipp_t** attrs, void* cb_data) {
  const Class* c = nullptr;
  for (const Class& k : kClasses)
    if (!std::strcmp(driver_name, k.name)) c = &k;
  if (!c) return false;
  data->extension = cb_data;
  data->rstartjob_cb = StartJob;
  data->rstartpage_cb = StartPage;
  data->rwriteline_cb = WriteLine;
  data->rendpage_cb = EndPage;
  data->rendjob_cb = EndJobCallback;
  data->status_cb = Status;
  data->identify_cb = Identify;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  // The device's own format, printed as it comes (printfile_cb); PWG and
  // Apple raster come through the raster callbacks, PNG, JPEG and PDF
  // through PrintDocument.
  data->format = kKpl;
  data->printfile_cb = PrintRaw;
  std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", c->description);
  data->ppm = 60;
  data->kind = PAPPL_KIND_LABEL | PAPPL_KIND_ROLL;
  data->orient_default = IPP_ORIENT_PORTRAIT;
  // Pages come as 8-bit grey, halftoned here as the filter halftones them.
  // PAPPL hands a raster page's lines on under a header of its own making
  // unless the page is 8-bit, so 1-bit raster is not offered.
  data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  data->content_default = PAPPL_CONTENT_AUTO;
  data->quality_default = IPP_QUALITY_NORMAL;
  data->scaling_default = PAPPL_SCALING_AUTO;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->num_resolution = 1;
  data->x_resolution[0] = data->y_resolution[0] = c->dpi;
  data->x_default = data->y_default = c->dpi;
  // Each size with margins and without: a client that lists only sizes
  // with margins (CUPS' generated queues) still finds them all, and its
  // default. The margins are only white on the label.
  data->borderless = true;
  data->left_right = data->bottom_top = kMargin;
  data->num_media = static_cast<int>(std::size(kMedia));
  for (size_t i = 0; i < std::size(kMedia); ++i) data->media[i] = kMedia[i];
  data->num_source = 1;
  data->source[0] = "main-roll";
  data->tracking_supported = PAPPL_MEDIA_TRACKING_GAP | PAPPL_MEDIA_TRACKING_CONTINUOUS;
  data->num_type = 1;
  data->type[0] = "labels";
  pwg_media_t* pwg = pwgMediaForPWG(kMedia[kDefaultMedia]);
  pappl_media_col_t& media = data->media_default;
  media = {};
  std::snprintf(media.size_name, sizeof media.size_name, "%s", kMedia[kDefaultMedia]);
  media.size_width = pwg ? pwg->width : 10160;
  media.size_length = pwg ? pwg->length : 15240;
  std::snprintf(media.source, sizeof media.source, "main-roll");
  std::snprintf(media.type, sizeof media.type, "labels");
  media.tracking = PAPPL_MEDIA_TRACKING_GAP;
  media.left_margin = media.right_margin = media.top_margin = media.bottom_margin = kMargin;
  data->media_ready[0] = media;

  data->num_vendor = static_cast<int>(std::size(kVendors));
  for (size_t i = 0; i < std::size(kVendors); ++i) data->vendor[i] = kVendors[i].attribute;
  data->vendor[data->num_vendor++] = kCropToLabel;
  *attrs = ippNew();
  // One way to render; no preferred attributes to suggest.
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr, "auto");
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr, "auto");
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr, "normal");
  static const char* const kForms[] = {"hex", "rle", "binary", "lh5"};
  ippAddStrings(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "kavro-format-supported", 4, nullptr, kForms);
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "kavro-format-default", nullptr, "rle");
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "kavro-crop-supported", 1);
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "kavro-crop-default", 0);
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "kavro-delta-supported", 1);
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "kavro-delta-default", 0);
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "kavro-crop-to-label-supported", 1);
  ippAddBoolean(*attrs, IPP_TAG_PRINTER, "kavro-crop-to-label-default", 0);
  ippAddRange(*attrs, IPP_TAG_PRINTER, "kavro-halftone-supported", 0, 17);
  ippAddInteger(*attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "kavro-halftone-default", 7);
  // No kavro-prefix-supported (its length limit, 80 bytes, is checked as the
  // job starts): PAPPL 1.3's printing defaults page shows a vendor
  // attribute without one as a text field, and one with any as a list.
  ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, "kavro-prefix-default", nullptr, "");
  return true;
}

// The state is written whole or not at all (PAPPL writes the file in
// place, which a crash can leave empty or cut short, and a server started on
// such a file makes its printers anew).
bool SaveState(pappl_system_t* system, void* data) {
  try {
    WriteDurably(static_cast<const Context*>(data)->state_file,
                 [&](const std::string& temp) { return papplSystemSaveState(system, temp.c_str()); });
    return true;
  } catch (const std::exception& e) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "the state is not saved: %s", e.what());
    return false;
  }
}

struct Device {
  std::string uri;
  int dpmm;
};

// "URI" or "URI,dpmm=N".
Device ParseDevice(const std::string& operand, int dpmm) {
  Device d{operand, dpmm};
  if (const size_t comma = operand.rfind(",dpmm="); comma != std::string::npos) {
    d.uri = operand.substr(0, comma);
    const std::string n = operand.substr(comma + 6);
    d.dpmm = n == "6" ? 6 : n == "8" ? 8 : n == "12" ? 12 : n == "24" ? 24 : 0;
    if (!d.dpmm) throw Usage(operand, "dpmm=" + n + " is not one of 6, 8, 12, 24");
  }
  bool known = false;
  for (const char* scheme : {"file:///", "socket://", "usb://", "dnssd://", "snmp://"})
    known = known || (d.uri.starts_with(scheme) && d.uri.size() > std::strlen(scheme));
  if (!known)
    throw Usage(d.uri, "not a device URI the server can print to (socket://HOST[:PORT], usb://..., file:///PATH)");
  return d;
}

const Class& ClassOf(int dpmm) {
  for (const Class& c : kClasses)
    if (c.dpmm == dpmm) return c;
  return kClasses[1];
}

// INFO, or DEBUG when $KAVRO_SERVER_DEBUG is set.
pappl_loglevel_t LogLevel() {
  return std::getenv("KAVRO_SERVER_DEBUG") ? PAPPL_LOGLEVEL_DEBUG : PAPPL_LOGLEVEL_INFO;
}

struct SystemDeleter {
  void operator()(pappl_system_t* s) const { papplSystemDelete(s); }
};

}  // namespace

int Server(std::span<char* const> args) {
  const CommandOptions opt = ParseCommandLine(kServer, args);
  if (opt.help) {
    std::fputs(HelpText(kServer, kHead).c_str(), stdout);
    return 0;
  }
  if (!opt.spool) throw Usage("server", "--spool DIR is required (try '" + HelpHint(kServer) + "')");
  const int dpmm = opt.settings.dpmm.value_or(8);
  std::vector<Device> devices;
  for (const std::string& operand : opt.operands) devices.push_back(ParseDevice(operand, dpmm));
  const bool dns_sd = DnsSdAvailable();
  for (const Device& d : devices)
    if (!dns_sd && d.uri.starts_with("dnssd://"))
      throw Usage(d.uri, "a dnssd:// device needs DNS-SD, and avahi-daemon is not running");

  const size_t colon = opt.listen.rfind(':');
  std::string host = opt.listen.substr(0, colon);
  const int port = std::stoi(opt.listen.substr(colon + 1));
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  MakeFolder(*opt.spool);
  const std::unique_ptr<host::DriverModule> driver = LoadModule();
  Context context{driver.get(), *opt.spool + "/kavro-server.state", *opt.spool + "/previews", nullptr};

  // Listening on every address, each printer takes raw jobs on port 9099 + N
  // as well (PAPPL's raw socket listener, which always listens on every
  // address).
  const bool raw_socket = host == "*";
  std::unique_ptr<pappl_system_t, SystemDeleter> system(papplSystemCreate(
      PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_NO_TLS |
          (raw_socket ? PAPPL_SOPTIONS_RAW_SOCKET : PAPPL_SOPTIONS_NONE),
      "Kavro", port, "_print,_universal", opt.spool->c_str(), "-", LogLevel(), nullptr, false));
  if (!system) throw Error("server", "cannot make the printer system in " + *opt.spool);
  context.system = system.get();
  // No log rotation: PAPPL 1.3 rotates the log (at 1 MiB by default) while
  // it holds the log's lock, and with the log on standard error in a regular
  // file the server stops there for good. The log is standard error,
  // whatever that is, kept or rotated by whoever runs the server.
  papplSystemSetMaxLogSize(system.get(), 0);
  if (!dns_sd) {
    papplLog(system.get(), PAPPL_LOGLEVEL_WARN,
             "avahi-daemon is not running: the printers are not announced, and printers cannot be added from the "
             "web interface");
    papplSystemAddResourceCallback(system.get(), "/addprinter", "text/html", AddPrinterWithoutDnsSd, nullptr);
  }
  // PNG, JPEG and PDF are read here (before PAPPL's own image filters, which
  // lead to PWG raster); KPL goes to the device as it is.
  for (const char* format : {"image/png", "image/jpeg", "application/pdf"})
    papplSystemAddMIMEFilter(system.get(), format, kKpl, PrintDocument, &context);
  papplSystemSetMIMECallback(system.get(), DetectFormat, nullptr);
  // PAPPL's pages end with the footer, and fail on a request that names no
  // language unless one is set.
  papplSystemSetFooterHTML(system.get(), "Kavro label printers");
  if (!papplSystemAddListeners(system.get(), host == "*" ? nullptr : host.c_str()))
    throw Error(opt.listen, "cannot listen there (address in use, or not this machine's?)");
  if (host == "127.0.0.1" || host == "localhost" || host == "::1") papplSystemSetHostName(system.get(), "localhost");

  pappl_pr_driver_t drivers[std::size(kClasses)];
  for (size_t i = 0; i < std::size(kClasses); ++i)
    drivers[i] = {kClasses[i].name, kClasses[i].description, "MFG:Kavro;CMD:KPL;", nullptr};
  // Every printer, whether from the saved state, the command line or the
  // web interface, gets its preview page as it is made.
  papplSystemSetPrinterDrivers(
      system.get(), static_cast<int>(std::size(drivers)), drivers, nullptr,
      [](pappl_printer_t* p, void* data) { AddPreviewPage(p, *static_cast<const Context*>(data)); }, DriverCallback,
      &context);
  papplSystemLoadState(system.get(), context.state_file.c_str());
  for (const Device& d : devices) {
    if (papplSystemFindPrinter(system.get(), nullptr, 0, d.uri.c_str())) continue;
    // kavro-1, kavro-2 ...: the first name no printer has.
    std::string name;
    for (int n = 1; name.empty() || papplSystemFindPrinter(system.get(), ("/ipp/print/" + name).c_str(), 0, nullptr);)
      name = "kavro-" + std::to_string(n++);
    // A new printer shows none of the previews of one that had its name.
    std::error_code ec;
    std::filesystem::remove_all(context.previews + "/" + name, ec);
    if (!papplPrinterCreate(system.get(), 0, name.c_str(), ClassOf(d.dpmm).name, "MFG:Kavro;CMD:KPL;",
                            d.uri.c_str()))
      throw Error(d.uri, "cannot make a printer for the device");
  }
  papplSystemSetSaveCallback(system.get(), SaveState, &context);
  SaveState(system.get(), &context);
  papplSystemRun(system.get());
  return 0;
}

}  // namespace kavro::cli
