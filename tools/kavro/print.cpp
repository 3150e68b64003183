// kavro print: page images or a job file through the driver, the stream to a
// file or standard output.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <variant>

#include "cli.h"
#include "commands.h"
#include "fit.h"
#include "image.h"
#include "jobfile.h"
#include "output.h"
#include "preflight.h"
#include "runner.h"

namespace kavro::cli {
namespace {

constexpr char kHead[] =
    "usage: kavro print [options] INPUT...\n"
    "Prints page images (.pbm, .png; one page each, one document) or one job file\n"
    "(.json) as a KPL label stream. INPUT - is standard input.\n";

// Input files larger than this are refused before they fill memory.
constexpr size_t kMaxInputBytes = size_t{256} << 20;

// A signal before the output is open ends the program at once with its
// line, as nothing has been written; from then on it cancels the job through
// the engine's abort check, and the job's end reports it.
volatile sig_atomic_t g_signal = 0;
volatile sig_atomic_t g_output_open = 0;

// The lines a signal before the output prints, for SIGINT and SIGTERM. Two
// sets: one is filled while the handler may read the other, then chosen.
struct CancelLines {
  char text[2][4200];
  size_t size[2];
};
CancelLines g_cancel_lines[2];
volatile sig_atomic_t g_cancel_set = 0;

void SetCancelLines(const std::string& where) {
  const sig_atomic_t next = g_cancel_set ? 0 : 1;
  CancelLines& lines = g_cancel_lines[next];
  for (int k = 0; k < 2; ++k) {
    std::string line = "kavro: " + where + ": cancelled by " + (k == 0 ? "SIGINT" : "SIGTERM") + "\n";
    if (line.size() > sizeof lines.text[k])
      line = std::string("kavro: cancelled by ") + (k == 0 ? "SIGINT\n" : "SIGTERM\n");
    std::memcpy(lines.text[k], line.data(), line.size());
    lines.size[k] = line.size();
  }
  g_cancel_set = next;
}

extern "C" void OnSignal(int sig) {
  if (!g_output_open) {
    const CancelLines& lines = g_cancel_lines[g_cancel_set];
    const int k = sig == SIGINT ? 0 : 1;
    if (write(STDERR_FILENO, lines.text[k], lines.size[k]) < 0) {
      // The status still tells; nothing more can be said.
    }
    _exit(128 + sig);
  }
  g_signal = sig;
  host::RequestAbort();
}

// SIGINT and SIGTERM end or cancel the job as above; a closed pipe shows as
// a failed write instead of killing the program.
void InstallSignals() {
  SetCancelLines("print");
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

Error Cancelled(const std::string& where) {
  return Error(where, std::string("cancelled by ") + (g_signal == SIGINT ? "SIGINT" : "SIGTERM"), 128 + g_signal);
}

enum class Kind { kPbm, kPng, kJson, kOther };

Kind Sniff(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (host::IsPng({p, bytes.size()})) return Kind::kPng;
  if (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '1' || bytes[1] == '4')) return Kind::kPbm;
  size_t i = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  if (i < bytes.size() && bytes[i] == '{') return Kind::kJson;
  return Kind::kOther;
}

// A page image as read: one bit deep already, or grey levels that the
// engine halftones once the pattern is known.
using Picture = std::variant<host::Pbm, host::GreyImage>;

Picture Decode(const std::string& bytes, Kind kind, const std::string& name) {
  if (kind == Kind::kPng) return host::DecodePng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, name);
  return host::ParsePbm(bytes, name);
}

std::pair<int32_t, int32_t> Dots(const Picture& p) {
  return std::visit([](const auto& i) { return std::pair{i.width, i.height}; }, p);
}

host::Pbm OneBit(Picture p, const host::LabelSettings& s) {
  if (auto* grey = std::get_if<host::GreyImage>(&p))
    return host::Halftone(*grey, host::DitherCellSize(static_cast<uint32_t>(s.halftone_pattern)));
  return std::get<host::Pbm>(std::move(p));
}

// Image files named in a job file, read once however often they are drawn.
class ImageCache {
 public:
  ImageCache(std::string base_dir, const host::LabelSettings& s) : dir_(std::move(base_dir)), settings_(s) {}
  std::shared_ptr<const host::Pbm> Get(const ImageItem& item) {
    const std::string path = item.path.front() == '/' || dir_.empty() ? item.path : dir_ + item.path;
    auto it = cache_.find(path);
    if (it != cache_.end()) return it->second;
    try {
      const std::string bytes = ReadInput(path, kMaxInputBytes);
      const Kind kind = Sniff(bytes);
      if (kind != Kind::kPbm && kind != Kind::kPng) throw Error(path, "not a PBM or PNG image");
      auto image = std::make_shared<const host::Pbm>(OneBit(Decode(bytes, kind, path), settings_));
      return cache_.emplace(path, std::move(image)).first->second;
    } catch (const std::exception& e) {
      throw Error(item.where.str(), e.what());
    }
  }

 private:
  std::string dir_;
  const host::LabelSettings& settings_;
  std::map<std::string, std::shared_ptr<const host::Pbm>> cache_;
};

// The progress line, shown when stderr is a terminal and the job is long.
class Progress {
 public:
  Progress(size_t total) : total_(total), on_(total > 3 && isatty(STDERR_FILENO)) {}
  ~Progress() {
    if (shown_) std::fputs("\r\033[K", stderr);
  }
  void Page(size_t done) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    if (done != total_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    const double s = std::chrono::duration<double>(now - start_).count();
    std::fprintf(stderr, "\rkavro: page %zu of %zu, %.1f labels/s\033[K", done, total_, s > 0 ? double(done) / s : 0.0);
    shown_ = true;
  }

 private:
  size_t total_;
  bool on_, shown_ = false;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_{};
};

// Turns a parsed job file into the runner's job, noting where each image and
// text item came from.
host::Job BuildJob(const JobSpec& job_spec, const host::LabelSettings& settings, const std::string& base_dir,
                   std::vector<ItemPlace>& places) {
  host::Job job;
  job.settings = settings;
  ImageCache images(base_dir, settings);
  for (const DocSpec& d : job_spec.documents) {
    host::Document doc;
    doc.name = d.name;
    doc.cancel = d.cancel;
    for (const PageSpec& p : d.pages) {
      host::Page page;
      page.ops.reserve(p.items.size());  // one allocation: a long page grows without copies
      for (const Item& item : p.items) {
        const ItemPlace here{job.documents.size(), doc.pages.size(), page.ops.size(), ""};
        if (const auto* image = std::get_if<ImageItem>(&item)) {
          page.ops.emplace_back(host::Image{host::Pbm{}, image->x, image->y, images.Get(*image)});
          places.push_back(here);
          places.back().where = image->where.str();
        } else if (const auto* rect = std::get_if<host::Rect>(&item)) {
          page.ops.emplace_back(std::in_place_type<host::Rect>, *rect);
        } else if (const auto* pass = std::get_if<host::PassThrough>(&item)) {
          page.ops.emplace_back(std::in_place_type<host::PassThrough>, *pass);
        } else {
          const TextItem& t = std::get<TextItem>(item);
          page.ops.emplace_back(host::Text{t.text, t.font, t.height, t.x, t.y});
          places.push_back(here);
          places.back().where = t.where.str();
        }
      }
      doc.pages.push_back(std::move(page));
    }
    job.documents.push_back(std::move(doc));
  }
  return job;
}

// The page of a page image: the picture as it is at the top left, or when
// fitted, scaled to the page and centred.
host::Page ImagePage(Picture picture, const host::LabelSettings& settings, bool fit) {
  host::Page page;
  const auto [w, h] = Dots(picture);
  const auto [pw, ph] = PageDots(settings);
  if (!fit || (w == pw && h == ph)) {
    page.ops.emplace_back(host::Image{OneBit(std::move(picture), settings), 0, 0});
    return page;
  }
  const Placement at = FitToPage(w, h, pw, ph);
  if (auto* grey = std::get_if<host::GreyImage>(&picture))
    picture = ScaleArea(*grey, at.width, at.height);
  else
    picture = ScaleNearest(std::get<host::Pbm>(picture), at.width, at.height);
  page.ops.emplace_back(host::Image{OneBit(std::move(picture), settings), at.x, at.y});
  return page;
}

std::string Directory(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

int Print(std::span<char* const> args) {
  // The handlers come first, so that a signal at any point ends the program
  // with its line; the time counts from here, reading the inputs included.
  InstallSignals();
  const auto start = std::chrono::steady_clock::now();
  CommandOptions opt = ParseCommandLine(kPrint, args);
  if (opt.help || opt.help_markdown) {
    std::fputs(opt.help ? HelpText(kPrint, kHead).c_str() : MarkdownTable().c_str(), stdout);
    return 0;
  }
  const std::vector<std::string>& inputs = opt.operands;
  const std::string output_name = opt.output == "-" ? "stdout" : opt.output;
  SetCancelLines(output_name);
  if (inputs.empty()) throw Usage("print", "no input (try '" + HelpHint(kPrint) + "')");
  size_t stdin_uses = 0;
  for (const auto& in : inputs) stdin_uses += in == "-";
  if (stdin_uses > 1) throw Usage("print", "standard input (-) can be read only once");

  // Read and recognise every input before anything is written.
  std::vector<std::pair<std::string, Kind>> files;
  for (const auto& in : inputs) {
    std::string bytes = ReadInput(in, kMaxInputBytes);
    const Kind kind = Sniff(bytes);
    if (kind == Kind::kOther) throw Error(in == "-" ? "stdin" : in, "not a PBM or PNG image nor a JSON job file");
    if (kind == Kind::kJson && inputs.size() > 1)
      throw Usage(in == "-" ? "stdin" : in, "a job file must be the only input");
    if (kind == Kind::kJson && opt.fit)
      throw Usage(OptionName(&CommandOptions::fit), "scales page images; a job file places its own images");
    files.emplace_back(std::move(bytes), kind);
  }
  auto display = [](const std::string& in) { return in == "-" ? std::string("stdin") : in; };

  // Everything that would print other than as drawn, found before the output
  // is opened.
  std::vector<Warning> warnings;
  auto warn = [&](std::optional<Warning> w) {
    if (w) warnings.push_back(std::move(*w));
  };
  std::vector<ItemPlace> places;

  host::Job job;
  host::LabelSettings settings;
  try {
    if (files.front().second == Kind::kJson) {
      const std::string name = display(inputs.front());
      JobSpec job_spec = ParseJob(files.front().first, name, opt.doc_name.value_or(BaseName(name)));
      if (opt.doc_name && job_spec.several_documents)
        throw Usage(OptionName(&CommandOptions::doc_name), "the job file names its documents itself");
      job_spec.settings.Override(opt.settings);
      settings = Resolve(job_spec.settings, std::nullopt);
      if (job_spec.settings.size)
        warn(CheckLabelSize(opt.settings.size ? OptionName(&SettingsSpec::size) : name, *job_spec.settings.size));
      job = BuildJob(job_spec, settings, inputs.front() == "-" ? "" : Directory(inputs.front()), places);
    } else {
      std::vector<Picture> pictures;
      for (size_t i = 0; i < files.size(); ++i)
        pictures.push_back(Decode(files[i].first, files[i].second, display(inputs[i])));
      files.clear();
      settings = Resolve(opt.settings, Dots(pictures.front()));
      if (opt.settings.size) warn(CheckLabelSize(OptionName(&SettingsSpec::size), *opt.settings.size));
      host::Document doc;
      doc.name = opt.doc_name.value_or(BaseName(display(inputs.front())));
      // Without a size the label holds the first image as it is; fitting
      // then scales only the images after it.
      const bool sized_to_first = !opt.settings.size;
      for (size_t i = 0; i < pictures.size(); ++i) {
        const bool fit = opt.fit && !(sized_to_first && i == 0);
        if (!fit)
          warn(CheckPageImage(display(inputs[i]), Dots(pictures[i]), PageDots(settings), sized_to_first));
        doc.pages.push_back(ImagePage(std::move(pictures[i]), settings, fit));
      }
      job.settings = settings;
      job.documents.push_back(std::move(doc));
    }
  } catch (const std::invalid_argument& e) {
    throw Error(display(inputs.front()), e.what());
  }

  size_t total_pages = 0, label_pages = 0;
  for (const auto& d : job.documents)
    for (const auto& p : d.pages) {
      ++total_pages;
      bool pass = false;
      for (const auto& op : p.ops) pass = pass || std::holds_alternative<host::PassThrough>(op);
      label_pages += !pass;
    }

  const std::string module_path = FindModule();
  std::optional<host::DriverModule> driver;
  try {
    driver.emplace(module_path);
  } catch (const host::DriverError& e) {
    throw Error(module_path, e.what());
  }
  for (Warning& w : CheckItems(job, places, *driver)) warnings.push_back(std::move(w));
  if (opt.strict && !warnings.empty()) {
    const size_t more = warnings.size() - 1;
    throw Error(warnings.front().where,
                warnings.front().what +
                    (more ? " (and " + std::to_string(more) + " more warning" + (more > 1 ? "s" : "") + ")" : ""));
  }
  for (const Warning& w : warnings) std::fprintf(stderr, "kavro: warning: %s: %s\n", w.where.c_str(), w.what.c_str());

  // The preview folder is made before anything is written, so that a folder
  // that cannot be made fails the command while nothing is lost.
  if (opt.preview_dir) MakeFolder(*opt.preview_dir);

  // From here a signal cancels the job: a file made so far is discarded.
  g_output_open = 1;
  std::optional<Output> out;
  try {
    out.emplace(opt.output);
  } catch (const Error&) {
    if (!g_signal) throw;  // opening a pipe or device that a signal interrupted
  }
  if (g_signal) throw Cancelled(output_name);
  // With --view the stream is kept as well, for the printer stand-in to read.
  std::vector<uint8_t> printed;
  host::CallbackSink sink([&](std::span<const uint8_t> bytes) {
    out->Write(bytes);
    if (opt.preview_dir) printed.insert(printed.end(), bytes.begin(), bytes.end());
    if (out->failed()) host::RequestAbort();
  });
  host::JobResult result;
  {
    Progress progress(total_pages);
    try {
      result = host::RunJob(*driver, job, sink, [&](size_t done) { progress.Page(done); });
    } catch (const host::DriverError& e) {
      out->Flush();
      throw Error(module_path, e.what());
    }
  }
  if (g_signal) {
    out->Flush();  // a stream keeps the end of the cancelled job; a file is discarded
    throw Cancelled(out->name());
  }
  out->Flush();
  out->ThrowIfFailed();
  if (result.documents_cancelled)
    throw Error(out->name(),
                std::to_string(result.documents_cancelled) + " document(s) cancelled as the job file asks");
  out->Commit();

  if (opt.preview_dir) {
    // The labels as the printer prints them, one image a label at the label's
    // size; the summary lines go to stderr, as the stream may be on stdout.
    printer::ViewOptions view;
    view.dpmm = settings.dots_per_mm;
    view.size = std::pair{int32_t(settings.label_width), int32_t(settings.label_length)};
    ViewStream(printed, out->name(), view, *opt.preview_dir, false, stderr);
  }

  if (opt.stats) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto [w, h] = PageDots(settings);
    const size_t labels = std::min(label_pages, result.pages_sent);
    const double raw = double(labels) * double((w + 7) / 8) * double(h);
    std::fprintf(stderr,
                 "kavro: pages %zu, labels %zu, copies %d, warnings %zu, bytes %llu, bytes per label %.0f, "
                 "ratio to page bitmaps %.3f, elapsed %.3f s\n",
                 result.pages_sent, labels, int(settings.copies), warnings.size(),
                 static_cast<unsigned long long>(out->bytes()), labels ? double(out->bytes()) / double(labels) : 0.0,
                 raw > 0 ? double(out->bytes()) / raw : 0.0, seconds);
  }
  return 0;
}

}  // namespace kavro::cli
