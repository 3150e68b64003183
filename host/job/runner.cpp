// The job runner: the engine's side of a print job over the driver's table.
#include "runner.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "runner_text.h"
#include "system.h"

namespace kavro::host {
namespace {

// Short DEVMODE field bits, as the settings component sets them.
constexpr DWORD DM_ORIENTATION = 0x00000001, DM_PAPERSIZE = 0x00000002, DM_PAPERLENGTH = 0x00000004,
                DM_PAPERWIDTH = 0x00000008, DM_SCALE = 0x00000010, DM_COPIES = 0x00000100,
                DM_PRINTQUALITY = 0x00000400, DM_YRESOLUTION = 0x00002000, DM_FORMNAME = 0x00010000;
constexpr WORD DM_SPECVERSION = 0x0401;
constexpr char16_t kDeviceName[] = u"Kavro Label Printer";

// Turns a missing table entry into a DriverError carrying the function's name, so a caller never
// gets a null pointer to call.
template <typename F>
F* Need(const DriverModule& driver, ULONG index, const char* name) {
  F* fn = driver.Get<F>(index);
  if (!fn) throw DriverError(name, "not in the driver's function table");
  return fn;
}
// The one name is pasted into the PFN_ type and the INDEX_ constant and quoted for the error, so
// type, index and message cannot disagree.
#define KAVRO_DDI(driver, name) Need<std::remove_pointer_t<PFN_##name>>(driver, INDEX_##name, #name)

}  // namespace

// `refused_before` is the count read just before the driver call. If it has moved since, the
// engine refused memory during that call, and that reason replaces `what`.
std::string WhyRefused(uint64_t refused_before, const std::string& what) {
  return RefusedAllocations() != refused_before ? "out of memory: the engine refused the driver an allocation" : what;
}

// ------------------------------------------------------------------ settings
void LabelSettings::SizeToImage(int32_t width_dots, int32_t height_dots) {
  // The smallest size in tenths of a millimetre that gives the dots back.
  auto tenths = [this](int32_t dots) {
    // Rounds up, in 64 bits so that the product cannot overflow. At 8 dots per mm, 101 dots give
    // (1010 + 7) / 8 = 127 tenths; 126 would hold only 100.8 dots.
    return static_cast<int16_t>((int64_t{dots} * 10 + dots_per_mm - 1) / dots_per_mm);
  };
  const int16_t across = tenths(width_dots), along = tenths(height_dots);
  // Width and length describe the label, not the image, so every orientation but 1 swaps the two.
  if (orientation == 1) {
    label_width = across;
    label_length = along;
  } else {
    label_width = along;
    label_length = across;
  }
}

KAVRODEVMODE MakeDevmode(const LabelSettings& s) {
  KAVRODEVMODE k;
  // The zeroes matter later: they end the form name and fill whatever a short prefix leaves of its
  // array.
  std::memset(&k, 0, sizeof k);
  DEVMODEW& dm = k.dm;
  std::copy(std::begin(kDeviceName), std::end(kDeviceName), dm.dmDeviceName);
  dm.dmSpecVersion = DM_SPECVERSION;
  dm.dmDriverVersion = 0x0100;
  dm.dmSize = sizeof(DEVMODEW);
  // Tells the driver how many bytes of its own settings go with the DEVMODEW, here the
  // LABELSETTINGS filled in below.
  dm.dmDriverExtra = sizeof(LABELSETTINGS);
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE | DM_COPIES |
                DM_PRINTQUALITY | DM_YRESOLUTION | DM_FORMNAME;
  dm.dmOrientation = s.orientation;
  dm.dmPaperSize = 0;  // a size of its own, given by width and length
  dm.dmPaperWidth = s.label_width;
  dm.dmPaperLength = s.label_length;
  dm.dmScale = 100;
  dm.dmCopies = s.copies;
  // A print quality of 0 means it is derived from the head: dots per mm become whole dots per
  // inch, rounded down, so 8 gives 2032 / 10 = 203.
  dm.dmPrintQuality = s.print_quality ? s.print_quality : static_cast<SHORT>(s.dots_per_mm * 254 / 10);
  dm.dmYResolution = dm.dmPrintQuality;
  // A longer name is cut one character short of the field, which keeps its terminating zero.
  const size_t form = std::min(s.form_name.size(), size_t{CCHFORMNAME - 1});
  std::copy_n(s.form_name.begin(), form, dm.dmFormName);

  LABELSETTINGS& ls = k.ls;
  ls.DotsPerMm = s.dots_per_mm;
  ls.LabelWidth = s.label_width;
  ls.LabelLength = s.label_length;
  ls.BinaryOutput = s.binary_output;
  ls.Compress = s.compress;
  // There is no separate switch for the prefix: having any bytes in it is what turns it on.
  ls.SendPrefix = !s.prefix.empty();
  ls.Crop = s.crop;
  ls.Delta = s.delta;
  ls.HalftonePattern = s.halftone_pattern;
  ls.DebugComments = s.debug_comments;
  ls.NoDeviceFonts = s.no_device_fonts;
  std::memcpy(ls.Prefix, s.prefix.data(), std::min(s.prefix.size(), sizeof ls.Prefix));
  return k;
}

// ------------------------------------------------------------------ module
DriverModule::DriverModule(const std::string& path) : path_(path) {
  std::string call, what;
  handle_ = OpenLibrary(path, call, what);
  if (!handle_) throw DriverError(call, what);
  auto enable = reinterpret_cast<PFN_DrvEnableDriver>(LibrarySymbol(handle_, "DrvEnableDriver"));
  // The destructor does not run when a constructor throws, so each failure from here on closes the
  // library itself.
  if (!enable) {
    CloseLibrary(handle_);
    throw DriverError("dlsym", path + " has no DrvEnableDriver");
  }
  // On success the driver has filled ded_ with its function table, which Function searches
  // afterwards.
  if (!enable(DDI_DRIVER_VERSION_NT4, sizeof ded_, &ded_)) {
    CloseLibrary(handle_);
    throw DriverError("DrvEnableDriver", "the driver refused to enable (error " + std::to_string(LastError()) + ")");
  }
}

// Functions taken from the table live in this library, so none may be called once the module is
// gone.
DriverModule::~DriverModule() { CloseLibrary(handle_); }

// The table is searched by iFunc, as an entry's position need not equal its index. A function the
// driver does not list gives null.
PFN DriverModule::Function(ULONG index) const {
  for (ULONG i = 0; i < ded_.c; ++i)
    if (ded_.pdrvfn[i].iFunc == index) return ded_.pdrvfn[i].pfn;
  return nullptr;
}

// ------------------------------------------------------------------ device
DeviceContext::DeviceContext(const DriverModule& driver, const LabelSettings& settings, PrinterSink& sink)
    : driver_(driver), devmode_(MakeDevmode(settings)), device_(WidePath(driver.path())) {
  std::u16string deviceName(kDeviceName);
  uint64_t refused = RefusedAllocations();
  dhpdev_ = KAVRO_DDI(driver_, DrvEnablePDEV)(&devmode_.dm, nullptr, 0, nullptr, sizeof gdi_, &gdi_,
                                              sizeof devinfo_, &devinfo_, device_.handle(), deviceName.data(),
                                              sink.handle());
  if (!dhpdev_) throw DriverError("DrvEnablePDEV", WhyRefused(refused, "the driver made no device for these settings"));
  // Set before DrvCompletePDEV, so that the device already knows its dhpdev when the driver
  // receives its handle.
  device_.set_dhpdev(dhpdev_);
  KAVRO_DDI(driver_, DrvCompletePDEV)(dhpdev_, device_.handle());
  text_ = std::make_unique<TextEngine>(driver_, dhpdev_, devinfo_);
  // Counted afresh, so that a refusal during the earlier steps is not blamed on the surface.
  refused = RefusedAllocations();
  hsurf_ = KAVRO_DDI(driver_, DrvEnableSurface)(dhpdev_);
  if (!hsurf_) {
    // The destructor will not run after this throw, so the device made above is given back here.
    Disable();
    throw DriverError("DrvEnableSurface", WhyRefused(refused, "the driver made no page surface"));
  }
}

DeviceContext::~DeviceContext() { Disable(); }

// Undoes the constructor in reverse: the surface goes before the device that owns it. The cleared
// handles make a second call do nothing, and a missing surface is skipped.
void DeviceContext::Disable() {
  if (!dhpdev_) return;
  if (hsurf_) driver_.Get<std::remove_pointer_t<PFN_DrvDisableSurface>>(INDEX_DrvDisableSurface)(dhpdev_);
  driver_.Get<std::remove_pointer_t<PFN_DrvDisablePDEV>>(INDEX_DrvDisablePDEV)(dhpdev_);
  hsurf_ = nullptr;
  dhpdev_ = nullptr;
  text_.reset();
}

SURFOBJ* DeviceContext::page() const {
  SURFOBJ* so = SurfaceObject(hsurf_);
  if (!so) throw DriverError("page", "the device has no page surface");
  return so;
}

void DeviceContext::StartDoc(const std::string& name, DWORD job_id) {
  std::u16string wide = Utf16(name);
  const uint64_t refused = RefusedAllocations();
  if (!KAVRO_DDI(driver_, DrvStartDoc)(page(), wide.data(), job_id))
    throw DriverError("DrvStartDoc", WhyRefused(refused, "the driver refused document \"" + name + "\""));
}

void DeviceContext::StartPage() {
  if (!KAVRO_DDI(driver_, DrvStartPage)(page())) throw DriverError("DrvStartPage", "the driver refused the page");
}

// Nothing is read back, hence the empty output buffer. The const_cast only fits the driver's
// signature. The driver's own result is returned, and judging it is left to the caller.
ULONG DeviceContext::Escape(ULONG iEsc, std::span<const uint8_t> in) {
  return KAVRO_DDI(driver_, DrvEscape)(page(), iEsc, static_cast<ULONG>(in.size()),
                                       const_cast<uint8_t*>(in.data()), 0, nullptr);
}

// Picks the drawing routine by the operation's type and gives shapes and images the page size that
// the driver reported in gdi_, not the one in the settings.
void DeviceContext::Draw(const DrawOp& op) {
  SURFOBJ& so = *page();
  const auto width = static_cast<int32_t>(gdi_.ulHorzRes), height = static_cast<int32_t>(gdi_.ulVertRes);
  if (auto* image = std::get_if<Image>(&op)) {
    DrawImage(so, width, height, *image);
  } else if (auto* rect = std::get_if<Rect>(&op)) {
    DrawRect(so, width, height, *rect);
  } else if (auto* line = std::get_if<Line>(&op)) {
    DrawLine(so, width, height, *line);
  } else if (auto* pass = std::get_if<PassThrough>(&op)) {
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(pass->bytes.data()), pass->bytes.size());
    if (Escape(PASSTHROUGH, bytes) == 0) throw DriverError("DrvEscape", "the driver refused PASSTHROUGH");
  } else if (auto* text = std::get_if<Text>(&op)) {
    // Text that needs laying out is first split into lines, each then drawn as a plain Text of its
    // own.
    if (!text->laid_out()) {
      text_->Draw(&so, *text);
    } else {
      for (const Text& line : text_->LayOut(*text).lines) text_->Draw(&so, line);
    }
  }
}

TextPlan DeviceContext::PlanText(const Text& op) { return text_->Plan(op); }

TextLines DeviceContext::LayOutText(const Text& op) { return text_->LayOut(op); }

void DeviceContext::SendPage() {
  if (!KAVRO_DDI(driver_, DrvSendPage)(page())) throw DriverError("DrvSendPage", "the driver did not send the page");
}

void DeviceContext::EndDoc(FLONG fl) {
  if (!KAVRO_DDI(driver_, DrvEndDoc)(page(), fl)) throw DriverError("DrvEndDoc", "the driver did not end the document");
}

// ------------------------------------------------------------------ running
JobResult RunJob(const DriverModule& driver, const Job& job, PrinterSink& sink, const PageSentHook& on_page_sent) {
  JobResult result;
  // Made once for all documents and disabled by its destructor, also when a document throws.
  DeviceContext dc(driver, job.settings, sink);
  DWORD jobId = 0;
  for (const Document& doc : job.documents) {
    // Checked before StartDoc, so a job stopped here has no open document to end.
    if (AbortRequested()) {
      result.aborted = true;
      break;
    }
    dc.StartDoc(doc.name, ++jobId);
    bool cancelled = false;
    try {
      for (size_t p = 0; p < doc.pages.size() && !cancelled; ++p) {
        const bool cancelHere = doc.cancel && doc.cancel->page == p;
        // A cancel with a check count of 0 ends the document before its page starts. Any other
        // count is armed below and the page is drawn.
        if ((cancelHere && doc.cancel->abort_check == 0) || AbortRequested()) {
          cancelled = true;
          break;
        }
        if (cancelHere) ArmAbort(doc.cancel->abort_check);
        dc.StartPage();
        for (const DrawOp& op : doc.pages[p].ops) dc.Draw(op);
        dc.SendPage();
        // Counted only once SendPage succeeded, so a page that throws is left out, while a
        // cancelled page that was still sent is included.
        ++result.pages_sent;
        if (on_page_sent) on_page_sent(result.pages_sent);
        // The page named by the cancel is the last one, even if the armed count was never reached
        // while drawing it.
        cancelled = cancelHere || AbortRequested();
      }
    } catch (...) {
      // The engine ends a document it cannot finish as cancelled.
      ArmAbort(0);
      // A second driver error while ending the document is dropped, so that the caller sees the
      // one that caused the failure.
      try {
        dc.EndDoc(ED_ABORTDOC);
      } catch (const DriverError&) {
      }
      throw;
    }
    // A cancel from outside ends the whole job, not only this document.
    result.aborted = AbortRequested();
    // Cleared before EndDoc, so that a count armed for this document's page cannot carry over into
    // the next one.
    ArmAbort(0);
    dc.EndDoc(cancelled ? ED_ABORTDOC : 0);
    if (cancelled) ++result.documents_cancelled;
    // An abort that arrives after the last page's check leaves `cancelled` false: this document
    // ends normally, but no further one starts.
    if (result.aborted) break;
  }
  return result;
}

JobResult RunJob(const std::string& module_path, const Job& job, PrinterSink& sink) {
  // Declared outside the inner call, so the library stays loaded until that call's device has been
  // disabled.
  DriverModule driver(module_path);
  return RunJob(driver, job, sink);
}

}  // namespace kavro::host
