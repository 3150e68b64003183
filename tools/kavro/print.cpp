// kavro print: page images or a job file through the driver, the stream to a
// file or standard output.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#if !defined(_WIN32)
#include <sys/time.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <variant>

#include "barcode_item.h"
#include "cli.h"
#include "commands.h"
#include "fit.h"
#include "image.h"
#include "jobfile.h"
#include "label_crop.h"
#include "open_flags.h"
#include "output.h"
#include "pdf.h"
#include "picture.h"
#include "preflight.h"
#include "runner.h"
#include "variables.h"

namespace kavro::cli {
namespace {

constexpr char kHead[] =
    "usage: kavro print [options] INPUT...\n"
    "Prints page images (.pbm, .png; one page each), PDF pages (.pdf) or one job\n"
    "file (.json) as a KPL label stream, the pages as one document. INPUT - is\n"
    "standard input.\n";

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
// a failed write instead of killing the program. Windows has neither
// sigaction nor SIGPIPE: the C library's signal() sets the handlers there.
void InstallSignals() {
  SetCancelLines("print");
#if defined(_WIN32)
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);
#else
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
#endif
}

#if !defined(_WIN32)
// A PDF page that renders longer than --render-timeout ends the program with
// its line (poppler cannot be stopped while it renders), the file being
// written removed first. The line and the path are made ready before the
// timer is armed, for the handler to use as they are.
int g_render_seconds = 30;
char g_render_line[4400];
size_t g_render_line_size = 0;
char g_temp_path[4200] = "";

extern "C" void OnRenderTimeout(int) {
  if (g_temp_path[0]) unlink(g_temp_path);
  if (write(STDERR_FILENO, g_render_line, g_render_line_size) < 0) {
    // The status still tells.
  }
  _exit(1);
}

void WatchRender(const std::string& page, bool started) {
  itimerval timer{};
  if (started) {
    std::string line = "kavro: " + page + ": takes longer than " + std::to_string(g_render_seconds) +
                       " s to render (--render-timeout)\n";
    if (line.size() > sizeof g_render_line) line = "kavro: a PDF page takes too long to render (--render-timeout)\n";
    std::memcpy(g_render_line, line.data(), line.size());
    g_render_line_size = line.size();
    timer.it_value.tv_sec = g_render_seconds;
  }
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void WatchRendering(int seconds) {
  g_render_seconds = seconds;
  struct sigaction sa {};
  sa.sa_handler = OnRenderTimeout;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, nullptr);
  host::SetRenderHook(WatchRender);
}

void RemoveOnTimeout(const std::string& temp_path) {
  if (temp_path.size() < sizeof g_temp_path) std::memcpy(g_temp_path, temp_path.c_str(), temp_path.size() + 1);
}
#else
// Windows builds render no PDF.
void WatchRendering(int) {}
void RemoveOnTimeout(const std::string&) {}
#endif

Error Cancelled(const std::string& where) {
  return Error(where, std::string("cancelled by ") + (g_signal == SIGINT ? "SIGINT" : "SIGTERM"), 128 + g_signal);
}

enum class Kind { kPbm, kPng, kPdf, kJson, kOther };

Kind Sniff(const std::string& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  if (host::IsPng({p, bytes.size()})) return Kind::kPng;
  if (bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '1' || bytes[1] == '4')) return Kind::kPbm;
  if (host::IsPdf(bytes)) return Kind::kPdf;
  size_t i = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
  if (i < bytes.size() && bytes[i] == '{') return Kind::kJson;
  return Kind::kOther;
}

// The first bytes of a file, up to n; fewer when it is shorter.
std::string ReadStart(const std::string& path, const std::string& name, size_t n) {
  const int fd = open(path.c_str(), O_RDONLY | host::kOpenFlags);
  if (fd < 0) throw Error(name, std::string("cannot open: ") + std::strerror(errno));
  std::string head(n, '\0');
  size_t got = 0;
  while (got < n) {
    const ssize_t r = read(fd, head.data() + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      const int e = errno;
      close(fd);
      throw Error(name, std::string("read failed: ") + std::strerror(e));
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  head.resize(got);
  return head;
}

// An input as recognised: a job file read whole, a page image known by
// its header, whose pixels are read when its page is drawn, or a PDF opened
// with its pages' sizes known, each rendered when its page is drawn.
struct Input {
  Kind kind = Kind::kOther;
  std::string text;  // a job file's (or an unrecognised file's) bytes
  host::ImageInput image;
  host::ImageHeader header;
  std::shared_ptr<const host::PdfDocument> pdf;
  bool is_picture() const { return kind == Kind::kPbm || kind == Kind::kPng || kind == Kind::kPdf; }
};

// Recognises an input and checks an image's header. A regular file that
// starts as an image stays on disk, to be read again as its page is drawn;
// anything else (standard input, a pipe) is read whole now, as it can be
// read only once. `name` labels errors.
Input Recognise(const std::string& path, const std::string& name) {
  Input in;
  struct stat st {};
  const bool file = path != "-" && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (file) {
    if (static_cast<uint64_t>(st.st_size) > kMaxInputBytes)
      throw Error(name, "file too large (more than " + std::to_string(kMaxInputBytes) + " bytes)");
    in.kind = Sniff(ReadStart(path, name, 8));
  }
  if (in.is_picture()) {
    in.image = host::ImageInput{name, path, nullptr};
  } else {
    std::string bytes = ReadInput(path, kMaxInputBytes);
    in.kind = Sniff(bytes);
    if (!in.is_picture()) {
      in.text = std::move(bytes);
      return in;
    }
    in.image = host::ImageInput{name, "", std::make_shared<const std::string>(std::move(bytes))};
  }
  if (in.kind == Kind::kPdf)
    in.pdf = host::PdfDocument::Open(in.image);
  else
    in.header = host::ReadImageHeader(in.image);
  return in;
}

// The one-bit picture of a page image, made when its page is drawn: as it
// is, or scaled to `size` when given. Grey images are halftoned with the
// engine's dither cell of `cell` dots.
std::shared_ptr<const host::PictureSource> PagePicture(const Input& in, int cell,
                                                       std::optional<std::pair<int32_t, int32_t>> size = {}) {
  const host::ImageInput& image = in.image;
  const host::ImageHeader& header = in.header;
  if (!size) {
    if (header.one_bit()) return std::make_shared<const host::PbmFile>(image, header);
    return std::make_shared<const host::MadePicture>(
        header.width, header.height, [image, header, cell] { return host::Halftone(host::DecodePng(image, header), cell); });
  }
  const int32_t w = size->first, h = size->second;
  return std::make_shared<const host::MadePicture>(w, h, [image, header, cell, w, h] {
    if (header.one_bit()) return ScaleNearest(host::DecodePbm(image, header), w, h);
    return host::Halftone(ScaleArea(host::DecodePng(image, header), w, h), cell);
  });
}

int CellSize(const host::LabelSettings& s) {
  return host::DitherCellSize(static_cast<uint32_t>(s.halftone_pattern));
}

// A PDF page length in points as tenths of a millimetre, to the nearest.
int64_t PointsToTenths(double points) { return std::llround(points * 254.0 / 72.0); }

// A PDF page's size in dots at `dpmm`: the page of a label of the page's size.
std::pair<int32_t, int32_t> PdfPageDots(const host::PdfDocument::PageSize& page, int dpmm) {
  const auto dots = [&](double points) {
    return static_cast<int32_t>(std::max<int64_t>(1, dpmm * PointsToTenths(points) / 10));
  };
  return {dots(page.width), dots(page.height)};
}

// Image files named in a job file, each recognised once however often it is
// drawn, and each size of it kept decoded between drawings within a budget
// of four page bitmaps (at least 1 MiB); errors name the item that first
// draws it.
class ImageCache {
 public:
  ImageCache(std::string base_dir, const host::LabelSettings& s)
      : dir_(std::move(base_dir)), cell_(CellSize(s)), dpmm_(s.dots_per_mm), page_(PageDots(s)) {
    const auto [w, h] = page_;
    budget_->bytes_left = std::max<uint64_t>(uint64_t{1} << 20, 4 * ((uint64_t(w) + 7) / 8) * uint64_t(h));
  }
  std::shared_ptr<const host::PictureSource> Get(const ImageItem& item) {
    const std::string path = item.path.front() == '/' || dir_.empty() ? item.path : dir_ + item.path;
    const Input& in = Recognised(path, item);
    // Its own size in dots (a PDF's first page at the printer's resolution),
    // and the size the item asks for.
    const auto [w0, h0] = in.kind == Kind::kPdf ? PdfPageDots(in.pdf->pages().front(), dpmm_)
                                                : std::pair{in.header.width, in.header.height};
    const auto [w, h] = ItemSize(item, w0, h0);
    // Of a PDF page, only what the page can show is rendered: upright, the
    // part from the item's corner to the page's edges; turned, all of it.
    int32_t shown_w = w, shown_h = h;
    if (in.kind == Kind::kPdf && item.rotate == 0) {
      const int64_t x = item.x.Dots(dpmm_), y = item.y.Dots(dpmm_);
      shown_w = int32_t(std::clamp<int64_t>(page_.first - x, 1, w));
      shown_h = int32_t(std::clamp<int64_t>(page_.second - y, 1, h));
    }
    if (in.kind == Kind::kPdf && uint64_t(shown_w) * uint64_t(shown_h) > host::kMaxImagePixels)
      throw Error(item.where.str(), "the PDF page is rendered " + std::to_string(shown_w) + " x " +
                                        std::to_string(shown_h) + " dots, more than an image may have (" +
                                        std::to_string(host::kMaxImagePixels) + " dots)");
    const std::string key = path + '\n' + std::to_string(w) + 'x' + std::to_string(h) + '\n' +
                            std::to_string(shown_w) + 'x' + std::to_string(shown_h);
    auto it = pictures_.find(key);
    if (it != pictures_.end()) return it->second;
    std::shared_ptr<const host::PictureSource> source;
    if (in.kind == Kind::kPdf) {
      const double dpi = dpmm_ * 25.4;
      source = host::PdfPagePicture(in.pdf, 0, dpi * w / w0, dpi * h / h0, w, h, cell_, shown_w, shown_h);
    } else {
      source = w == w0 && h == h0 ? PagePicture(in, cell_) : PagePicture(in, cell_, std::pair{w, h});
    }
    auto picture = std::make_shared<const host::KeptPicture>(std::move(source), budget_);
    return pictures_.emplace(key, std::move(picture)).first->second;
  }

 private:
  // The largest image an item may be scaled to, in dots: 8 MiB as one bit a
  // dot (a 4 x 6 in label at 24 dots/mm is about 9 million).
  static constexpr int64_t kMaxScaledDots = int64_t{64} << 20;

  const Input& Recognised(const std::string& path, const ImageItem& item) {
    auto it = inputs_.find(path);
    if (it != inputs_.end()) return it->second;
    const std::string where = item.where.str();
    Input in;
    try {
      in = Recognise(path, path);
      if (!in.is_picture()) throw Error(path, "not a PBM or PNG image nor a PDF");
    } catch (const std::exception& e) {
      throw Error(where, e.what());
    }
    in.image.name = where + ": " + path;  // for what its pixels may show later
    return inputs_.emplace(path, std::move(in)).first->second;
  }

  // The size the item draws a w0 x h0 image at: its width and height, or
  // either alone with the image's proportions, to the nearest dot.
  std::pair<int32_t, int32_t> ItemSize(const ImageItem& item, int32_t w0, int32_t h0) const {
    int64_t w = item.width.Dots(dpmm_), h = item.height.Dots(dpmm_);
    if (!w && !h) return {w0, h0};
    if (!h) h = std::max<int64_t>(1, (int64_t{h0} * w * 2 + w0) / (int64_t{2} * w0));
    if (!w) w = std::max<int64_t>(1, (int64_t{w0} * h * 2 + h0) / (int64_t{2} * h0));
    if (w * h > kMaxScaledDots) {
      const size_t at = item.width.value ? item.width_at : item.height_at;
      throw Error(Where{item.where.source, at}.str(),
                  "the image scaled to " + std::to_string(w) + " x " + std::to_string(h) + " dots is larger than " +
                      std::to_string(kMaxScaledDots) + " dots");
    }
    return {static_cast<int32_t>(w), static_cast<int32_t>(h)};
  }

  std::string dir_;
  int cell_;
  int dpmm_;
  std::pair<int32_t, int32_t> page_;  // the page in dots
  std::shared_ptr<host::KeepBudget> budget_ = std::make_shared<host::KeepBudget>();
  std::map<std::string, Input> inputs_;
  std::map<std::string, std::shared_ptr<const host::PictureSource>> pictures_;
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

// Turns a parsed job file into the runner's job, noting where each item
// that can print other than as drawn came from.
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
      for (auto at = p.items.begin(); at != p.items.end(); ++at) {
        const Item item = *at;
        ItemPlace here;
        here.document = job.documents.size();
        here.page = doc.pages.size();
        here.op = page.ops.size();
        here.where = Where{job_spec.source.get(), at.offset()};
        const int dpmm = settings.dots_per_mm;
        if (const auto* image = std::get_if<ImageItem>(&item)) {
          page.ops.emplace_back(
              host::Image{host::Pbm{}, image->x.Dots(dpmm), image->y.Dots(dpmm), Turned(images.Get(*image), image->rotate)});
          here.where = image->where;
          places.push_back(here);
        } else if (const auto* rect = std::get_if<host::Rect>(&item)) {
          page.ops.emplace_back(std::in_place_type<host::Rect>, *rect);
          places.push_back(here);
        } else if (const auto* pass = std::get_if<host::PassThrough>(&item)) {
          page.ops.emplace_back(std::in_place_type<host::PassThrough>, *pass);
        } else if (const auto* r = std::get_if<RectItem>(&item)) {
          page.ops.emplace_back(RectOp(*r, dpmm));
          places.push_back(here);
        } else if (const auto* b = std::get_if<BarcodeItem>(&item)) {
          const BarcodeOps drawn = AddBarcodeOps(*b, settings, page.ops);
          here.where = b->where;
          here.noun = BarcodeNoun(b->kind);
          here.barcode = true;
          here.bars = drawn.field_bars;
          here.bar_height = drawn.off_height;
          places.push_back(here);
        } else {
          const TextItem& t = std::get<TextItem>(item);
          page.ops.emplace_back(host::Text{t.text, t.font, t.height.Dots(dpmm), t.x.Dots(dpmm), t.y.Dots(dpmm),
                                           t.width.Dots(dpmm), t.align, t.max_lines});
          here.where = t.where;
          places.push_back(here);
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
host::Page ImagePage(const Input& in, const host::LabelSettings& settings, bool fit) {
  host::Page page;
  const int32_t w = in.header.width, h = in.header.height;
  const auto [pw, ph] = PageDots(settings);
  if (!fit || (w == pw && h == ph)) {
    page.ops.emplace_back(host::Image{host::Pbm{}, 0, 0, PagePicture(in, CellSize(settings))});
    return page;
  }
  const Placement at = FitToPage(w, h, pw, ph);
  page.ops.emplace_back(
      host::Image{host::Pbm{}, at.x, at.y, PagePicture(in, CellSize(settings), std::pair{at.width, at.height})});
  return page;
}

// The label size in tenths of a millimetre that a PDF page gives, across
// and along the label (a landscape page lies across it).
std::pair<int, int> PdfLabelSize(const host::PdfDocument::PageSize& page, bool landscape, const std::string& name) {
  const int64_t w = PointsToTenths(page.width), h = PointsToTenths(page.height);
  if (std::max(w, h) > INT16_MAX)
    throw Error(name, "the PDF page of " + Millimetres(int(std::min<int64_t>(w, INT32_MAX))) + " x " +
                          Millimetres(int(std::min<int64_t>(h, INT32_MAX))) +
                          " mm is larger than the largest label (3276.7 mm)");
  const int across = CheckTenths(std::max<int64_t>(w, 1)), along = CheckTenths(std::max<int64_t>(h, 1));
  return landscape ? std::pair{along, across} : std::pair{across, along};
}

// The page of a PDF page: rendered at the printer's resolution at the top
// left, or when fitted, rendered at the scale that fits it to the page,
// centred.
host::Page PdfPage(const Input& in, size_t index, const host::LabelSettings& settings, bool fit) {
  host::Page page;
  const double dpi = settings.dots_per_mm * 25.4;
  const auto [w, h] = PdfPageDots(in.pdf->pages()[index], settings.dots_per_mm);
  const auto [pw, ph] = PageDots(settings);
  const int cell = CellSize(settings);
  if (!fit || (w == pw && h == ph)) {
    page.ops.emplace_back(host::Image{host::Pbm{}, 0, 0, host::PdfPagePicture(in.pdf, index, dpi, dpi, w, h, cell)});
    return page;
  }
  const Placement at = FitToPage(w, h, pw, ph);
  page.ops.emplace_back(host::Image{
      host::Pbm{}, at.x, at.y,
      host::PdfPagePicture(in.pdf, index, dpi * at.width / w, dpi * at.height / h, at.width, at.height, cell)});
  return page;
}

// A page larger than the label, with --crop-to-label: its inked rectangle on
// the label, from the whole page decoded or rendered as the page is drawn.
host::Page CroppedPage(std::shared_ptr<const host::PictureSource> whole, const host::LabelSettings& settings) {
  host::Page page;
  // Plain variables, not a structured binding: clang 14 cannot capture one.
  const std::pair<int32_t, int32_t> dots = PageDots(settings);
  const int32_t pw = dots.first, ph = dots.second;
  page.ops.emplace_back(host::Image{host::Pbm{}, 0, 0, std::make_shared<const host::MadePicture>(pw, ph, [whole, pw, ph] {
                                      return host::CropToLabel(*whole, pw, ph);
                                    })});
  return page;
}

bool Larger(std::pair<int32_t, int32_t> image, std::pair<int32_t, int32_t> page) {
  return image.first > page.first || image.second > page.second;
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
  WatchRendering(opt.render_timeout);
  const std::vector<std::string>& inputs = opt.operands;
  if (opt.to && opt.output != "-")
    throw Usage(OptionName(&CommandOptions::to), "sends the stream to a printer; it takes no output file (-o)");
  const std::string output_name = opt.to ? *opt.to : opt.output == "-" ? "stdout" : opt.output;
  SetCancelLines(output_name);
  if (inputs.empty()) throw Usage("print", "no input (try '" + HelpHint(kPrint) + "')");
  size_t stdin_uses = 0;
  for (const auto& in : inputs) stdin_uses += in == "-";
  stdin_uses += opt.data == "-";
  if (stdin_uses > 1) throw Usage("print", "standard input (-) can be read only once");

  // Recognise every input, and check every image's header, before anything
  // is written; the pixels are decoded as each page is drawn.
  auto display = [](const std::string& in) { return in == "-" ? std::string("stdin") : in; };
  std::vector<Input> files;
  files.reserve(inputs.size());
  for (const auto& in : inputs) {
    const std::string name = display(in);
    Input file = Recognise(in, name);
    if (file.kind == Kind::kOther) throw Error(name, "not a PBM or PNG image, a PDF or a JSON job file");
    if (file.kind == Kind::kJson && inputs.size() > 1) throw Usage(name, "a job file must be the only input");
    if (file.kind == Kind::kJson && opt.fit)
      throw Usage(OptionName(&CommandOptions::fit), "scales page images; a job file places its own images");
    if (file.kind == Kind::kJson && opt.crop_to_label)
      throw Usage(OptionName(&CommandOptions::crop_to_label), "finds labels on page images; a job file places its own images");
    files.push_back(std::move(file));
  }
  if (opt.fit && opt.crop_to_label)
    throw Usage(OptionName(&CommandOptions::crop_to_label), "and --fit both place the page on the label: choose one");
  if (files.front().kind != Kind::kJson && (opt.data || !opt.set.empty()))
    throw Usage(opt.data ? OptionName(&CommandOptions::data) : OptionName(&CommandOptions::set),
                "fills the variables of a job file; the inputs are page images");

  // Everything that would print other than as drawn, found before the output
  // is opened.
  std::vector<Warning> warnings;
  auto warn = [&](std::optional<Warning> w) {
    if (w) warnings.push_back(std::move(*w));
  };
  std::vector<ItemPlace> places;

  host::Job job;
  host::LabelSettings settings;
  JobSpec job_spec;  // kept while the places of its items are
  try {
    if (files.front().kind == Kind::kJson) {
      const std::string name = display(inputs.front());
      job_spec = ParseJob(files.front().text, name, opt.doc_name.value_or(BaseName(name)),
                          ReadVariables(opt.set, opt.data));
      if (opt.doc_name && job_spec.several_documents)
        throw Usage(OptionName(&CommandOptions::doc_name), "the job file names its documents itself");
      job_spec.settings.Override(opt.settings);
      settings = Resolve(job_spec.settings, std::nullopt);
      if (job_spec.settings.size)
        warn(CheckLabelSize(opt.settings.size ? OptionName(&SettingsSpec::size) : name, *job_spec.settings.size));
      job = BuildJob(job_spec, settings, inputs.front() == "-" ? "" : Directory(inputs.front()), places);
    } else {
      auto dots = [](const Input& in) { return std::pair{in.header.width, in.header.height}; };
      const Input& first = files.front();
      if (opt.crop_to_label && !opt.settings.size) {
        // A label found on a sheet: the sheet does not size it.
        SettingsSpec sized = opt.settings;
        sized.size = std::pair{1016, 1524};
        settings = Resolve(sized, std::nullopt);
      } else if (first.kind == Kind::kPdf && !opt.settings.size) {
        // The label takes the first PDF page's size, whatever the resolution.
        SettingsSpec sized = opt.settings;
        sized.size = PdfLabelSize(first.pdf->pages().front(), opt.settings.landscape.value_or(false),
                                  display(inputs.front()));
        settings = Resolve(sized, std::nullopt);
      } else {
        settings = Resolve(opt.settings, first.kind == Kind::kPdf ? std::nullopt : std::optional(dots(first)));
      }
      if (opt.settings.size) warn(CheckLabelSize(OptionName(&SettingsSpec::size), *opt.settings.size));
      if (!opt.settings.size && !opt.crop_to_label)
        warn(CheckSizedLabelWidth(display(inputs.front()), settings.label_width));
      host::Document doc;
      doc.name = opt.doc_name.value_or(BaseName(display(inputs.front())));
      // Without a size the label holds the first page as it is; fitting
      // then scales only the pages after it.
      const bool sized_to_first = !opt.settings.size && !opt.crop_to_label;
      for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].kind != Kind::kPdf) {
          if (opt.crop_to_label && Larger(dots(files[i]), PageDots(settings))) {
            doc.pages.push_back(CroppedPage(PagePicture(files[i], CellSize(settings)), settings));
            continue;
          }
          const bool fit = opt.fit && !(sized_to_first && i == 0);
          if (!fit) warn(CheckPageImage(display(inputs[i]), dots(files[i]), PageDots(settings), sized_to_first));
          doc.pages.push_back(ImagePage(files[i], settings, fit));
          continue;
        }
        if (!files[i].pdf->repaired().empty())
          warn(Warning{display(inputs[i]), "the PDF is damaged and was read as far as it could be (" +
                                               files[i].pdf->repaired() + ")"});
        const auto& pages = files[i].pdf->pages();
        for (size_t k = 0; k < pages.size(); ++k) {
          const bool fit = opt.fit && !(sized_to_first && i == 0 && k == 0);
          const std::string where = display(inputs[i]) + (pages.size() > 1 ? ": page " + std::to_string(k + 1) : "");
          const auto page_dots = PdfPageDots(pages[k], settings.dots_per_mm);
          if (opt.crop_to_label && Larger(page_dots, PageDots(settings))) {
            const double dpi = settings.dots_per_mm * 25.4;
            doc.pages.push_back(CroppedPage(host::PdfPagePicture(files[i].pdf, k, dpi, dpi, page_dots.first,
                                                                 page_dots.second, CellSize(settings)),
                                            settings));
            continue;
          }
          if (!fit)
            warn(CheckPageImage(where, PdfPageDots(pages[k], settings.dots_per_mm), PageDots(settings),
                                sized_to_first));
          doc.pages.push_back(PdfPage(files[i], k, settings, fit));
        }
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

  const std::unique_ptr<host::DriverModule> driver = LoadModule();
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
    if (opt.to)
      out.emplace(*opt.to, opt.timeout);
    else
      out.emplace(opt.output);
  } catch (const Error&) {
    if (!g_signal) throw;  // opening a pipe or device that a signal interrupted
  }
  if (g_signal) throw Cancelled(output_name);
  RemoveOnTimeout(out->temp_path());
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
      result = host::RunJob(*driver, job, sink, [&](size_t done) {
        progress.Page(done);
        // A printer gets each label as soon as it is made.
        if (opt.to) out->Flush();
      });
    } catch (const host::DriverError& e) {
      out->Flush();
      throw Error(driver->path(), e.what());
    } catch (const std::runtime_error& e) {
      // A page image bad past its header, found as its page was drawn: the
      // document ended as cancelled, and a file is discarded.
      out->Flush();
      throw Error("", e.what());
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
