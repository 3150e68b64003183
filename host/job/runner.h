// The job runner: plays the engine and the spooler for one print job.
//
// It loads the driver module by path, calls its one export DrvEnableDriver,
// and from then on reaches every entry point only through the function table,
// in the order the engine calls them: device, surface, documents, pages,
// drawing into the page, escapes, and the teardown. Shared by every tool that
// prints (the command line, the CUPS filter) and by the stream tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "draw.h"
#include "engine/ddi_frame.h"
#include "engine_host.h"
#include "engine_objects.h"
#include "fontmap.h"
#include "utf8.h"

namespace kavro::host {

// A driver call answered with failure (NULL or FALSE); what() names the call.
class DriverError : public std::runtime_error {
 public:
  DriverError(std::string call, const std::string& what)
      : std::runtime_error(call + ": " + what), call_(std::move(call)) {}
  const std::string& call() const { return call_; }

 private:
  std::string call_;
};

// What a failed driver call is reported with: `what`, or that the engine ran
// out of memory for the driver when it refused an allocation since the
// count `refused_before` of RefusedAllocations was taken.
std::string WhyRefused(uint64_t refused_before, const std::string& what);

// ------------------------------------------------------------------ settings
// The label settings as the user-mode settings component writes them.
struct LabelSettings {
  int8_t dots_per_mm = 8;
  int16_t label_width = 1016;   // tenths of a millimetre, across the label
  int16_t label_length = 1524;  // tenths of a millimetre, along the feed
  int16_t orientation = 1;      // 1 portrait, 2 landscape
  int16_t copies = 1;
  bool binary_output = false;  // binary graphic fields instead of a hexadecimal download
  bool compress = true;        // compressed hexadecimal rows; archives for binary fields
  bool crop = false;
  bool delta = false;
  bool debug_comments = false;
  std::string prefix;  // sent at the start of every document when not empty; at most 80 bytes
  bool no_device_fonts = false;
  int16_t halftone_pattern = 7;
  std::u16string form_name = u"Label Stock";
  // dmPrintQuality in dots per inch; 0 derives it from dots_per_mm. The
  // driver keeps another value only when it trusts the public paper fields.
  int16_t print_quality = 0;

  // Sets the label size so that the page is exactly width x height dots in
  // this orientation (rounded up to whole tenths of a millimetre).
  void SizeToImage(int32_t width_dots, int32_t height_dots);
};

// The DEVMODE with its label settings, public fields filled in as a settings
// component would (the driver rewrites the paper fields it distrusts).
KAVRODEVMODE MakeDevmode(const LabelSettings& settings);

// ------------------------------------------------------------------ job
// The application's own printer commands, sent through the PASSTHROUGH escape.
struct PassThrough {
  std::string bytes;
};
// Where the lines of a text sit across its width.
enum class TextAlign : uint8_t { kLeft, kCenter, kRight };
// Text an application draws: a string (UTF-8) in the face of that name
// (a device face, else a system font), height dots high, its top left corner
// at x, y. With a width, or aligned other than left, it is laid out as an
// application lays out a paragraph: broken at blanks (and at newlines) into
// lines no wider than `width` where the words allow, one under the other at
// the face's line height (ascent plus descent), each aligned within
// x .. x + width (about x itself without a width); at most `max_lines`
// lines when that is not 0.
struct Text {
  std::string text;
  std::string face;
  int32_t height = 0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  TextAlign align = TextAlign::kLeft;
  int32_t max_lines = 0;
  bool laid_out() const { return width > 0 || align != TextAlign::kLeft || max_lines > 0; }
};
// The lines a laid-out text is drawn as, and how many it wrapped into but
// `max_lines` leaves out.
struct TextLines {
  std::vector<Text> lines;
  size_t dropped = 0;
};
using DrawOp = std::variant<Image, Rect, Line, PassThrough, Text>;

// What the engine makes of one text item before it draws it: the face the
// text is drawn in and the box it takes on the page. Drawing the item
// follows the same plan, so a plan tells in advance what the label gets.
struct TextPlan {
  bool device = false;  // a device face, for which the driver writes a field; else a system font
  std::string face;     // the device face as listed, or the system family drawn in (UTF-8)
  // Device faces only: the size chosen (1 to the number of faces), what kind
  // of face it is, and its em in dots (for the scalable face the height asked for).
  ULONG face_index = 0;
  FaceKind kind = FaceKind::Bitmap;
  LONG em = 0;
  // System fonts only: fontconfig found the family asked for by name, not
  // the fallback family.
  bool family_matched = false;
  // The text box in page dots: from the corner, the sum of the advances
  // across and the face's ascent plus descent down.
  RECTL box{};
};

struct Page {
  std::vector<DrawOp> ops;
};

// The user cancels the job while page `page` is printed: the engine's abort
// check reports it from check `abort_check` of that page on (0: before the
// page starts). No later page is sent; the document ends as aborted.
struct CancelPoint {
  size_t page = 0;
  uint64_t abort_check = 1;
};

struct Document {
  std::string name = "Label";
  std::vector<Page> pages;
  std::optional<CancelPoint> cancel;
};

struct Job {
  LabelSettings settings;
  std::vector<Document> documents;
};

// ------------------------------------------------------------------ module
// The driver module and its function table.
class DriverModule {
 public:
  // Loads the module and enables the driver; throws DriverError.
  explicit DriverModule(const std::string& path);
  ~DriverModule();
  DriverModule(const DriverModule&) = delete;
  DriverModule& operator=(const DriverModule&) = delete;

  const std::string& path() const { return path_; }
  const DRVENABLEDATA& enable_data() const { return ded_; }
  // The table's function for a DDI index, or null when the driver has none.
  PFN Function(ULONG index) const;
  template <typename F>
  F* Get(ULONG index) const {
    return reinterpret_cast<F*>(Function(index));
  }

 private:
  std::string path_;
  void* handle_ = nullptr;
  DRVENABLEDATA ded_{};
};

// ------------------------------------------------------------------ device
class TextEngine;

// One device context: DrvEnablePDEV, DrvCompletePDEV and DrvEnableSurface on
// construction; DrvDisableSurface and DrvDisablePDEV on destruction.
class DeviceContext {
 public:
  // Throws DriverError when the device or its surface cannot be enabled
  // (after tearing down what was made).
  DeviceContext(const DriverModule& driver, const LabelSettings& settings, PrinterSink& sink);
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  const GDIINFO& gdi_info() const { return gdi_; }
  const DEVINFO& dev_info() const { return devinfo_; }
  const KAVRODEVMODE& devmode() const { return devmode_; }  // as the driver left it
  DHPDEV dhpdev() const { return dhpdev_; }
  HSURF surface() const { return hsurf_; }
  SURFOBJ* page() const;  // the page SURFOBJ the engine passes

  // The DDI calls of a job, each throwing DriverError on a failure result.
  void StartDoc(const std::string& name, DWORD job_id);
  void StartPage();
  void Draw(const DrawOp& op);
  // What Draw does with a text item here, with nothing drawn.
  TextPlan PlanText(const Text& op);
  // The lines Draw draws a laid-out text item as, each a plain text item.
  TextLines LayOutText(const Text& op);
  ULONG Escape(ULONG iEsc, std::span<const uint8_t> in);
  void SendPage();
  void EndDoc(FLONG fl = 0);

  // Tears the device down early (the destructor does it otherwise).
  void Disable();

 private:
  const DriverModule& driver_;
  KAVRODEVMODE devmode_;
  EngineDevice device_;
  GDIINFO gdi_{};
  DEVINFO devinfo_{};
  DHPDEV dhpdev_ = nullptr;
  HSURF hsurf_ = nullptr;
  std::unique_ptr<TextEngine> text_;  // face list and text layout
};

// ------------------------------------------------------------------ running
struct JobResult {
  size_t pages_sent = 0;
  size_t documents_cancelled = 0;
  bool aborted = false;  // RequestAbort stopped the job
};

// Told after every page sent, with the count of pages sent so far.
using PageSentHook = std::function<void(size_t pages_sent)>;

// Runs a whole job through a loaded driver; documents get job ids 1, 2, ...
// A RequestAbort cancels the page in progress as the engine's abort check
// reports it, ends that document as aborted and sends nothing more.
// Throws DriverError naming the failed call; the device is torn down first.
JobResult RunJob(const DriverModule& driver, const Job& job, PrinterSink& sink,
                 const PageSentHook& on_page_sent = {});
// The same, loading the module from a path.
JobResult RunJob(const std::string& module_path, const Job& job, PrinterSink& sink);

}  // namespace kavro::host
