// libFuzzer target: a sequence of DDI calls on one device, chosen by the
// fuzzer.
//
// The first bytes choose the label settings; the rest is a list of calls,
// each with its arguments: surface and documents in any order (also orders
// an engine should not produce, such as a page outside a document, a second
// surface or a document never ended), pages inked with random bytes, text in
// any device face with any string and box, pass-through escapes with any
// data, font queries, the fixed-answer entry points, and faults (a failed
// allocation, a cancel at a later abort check). Every call is checked against
// what its entry point answers; at the end the device is torn down as the
// engine tears it down, and the engine must hold nothing of the driver's.
// The stream is then read by the printer stand-in, which must not choke on it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "fonts/devfont.h"
#include "fonts/entry.h"
#include "fontobj.h"
#include "fuzz_driver.h"
#include "output/entry.h"
#include "output/kpl.h"
#include "printer/kpl.h"
#include "runner.h"
#include "text/text.h"

namespace {

using namespace kavro;

host::LabelSettings Settings(FuzzedDataProvider& in) {
  static constexpr int8_t kDpmm[] = {6, 8, 12, 24};
  host::LabelSettings s;
  // Now and then a resolution the font catalogue does not know (any byte),
  // on a label small enough for it.
  const bool odd = in.ConsumeIntegralInRange(0, 7) == 0;
  s.dots_per_mm = odd ? in.ConsumeIntegral<int8_t>() : kDpmm[in.ConsumeIntegralInRange(0, 3)];
  const int16_t longest = odd ? 60 : 400;
  s.label_width = in.ConsumeIntegralInRange<int16_t>(1, longest);
  s.label_length = in.ConsumeIntegralInRange<int16_t>(1, longest);
  s.orientation = in.ConsumeBool() ? 1 : 2;
  s.copies = in.ConsumeIntegralInRange<int16_t>(-1, 3);
  s.binary_output = in.ConsumeBool();
  s.compress = in.ConsumeBool();
  s.crop = in.ConsumeBool();
  s.delta = in.ConsumeBool();
  s.debug_comments = in.ConsumeBool();
  s.no_device_fonts = in.ConsumeBool();
  if (in.ConsumeBool()) s.prefix = "^XA^PW" + std::to_string(in.ConsumeIntegralInRange(0, 999)) + "^XZ";
  return s;
}

enum class Call : uint8_t {
  kEnableSurface, kDisableSurface, kStartDoc, kStartPage, kInk, kDeviceText, kEngineText, kEscape,
  kSendPage, kEndDoc, kResetPDEV, kFixedAnswers, kFontQueries, kCancelLater, kFailAllocation, kBadRecord,
  kMaxValue = kBadRecord
};

class Session {
 public:
  explicit Session(FuzzedDataProvider& in) : in_(in) {}

  void Run() {
    KAVRODEVMODE dm = host::MakeDevmode(Settings(in_));
    dhpdev_ = engine_.Enable(&dm.dm);
    if (!dhpdev_) {
      // The label size is never 0 here, so every DEVMODE makes a device.
      FUZZ_CHECK(false && "settings with a label size make a device");
      return;
    }
    pDev_ = reinterpret_cast<DeviceInfo*>(dhpdev_);
    while (in_.remaining_bytes() > 0 && calls_++ < 64) Step(in_.ConsumeEnum<Call>());
    // The engine ends a document before it disables the device, except
    // when the input chooses the order it should not.
    if (document_ && page() && in_.ConsumeBool()) EndDoc(ED_ABORTDOC);
    DrvDisableSurface(dhpdev_);
    DrvDisablePDEV(dhpdev_);

    const std::string stream = engine_.sink.stream();
    printer::ViewOptions options;
    options.max_canvas_dots = uint64_t{1} << 24;
    options.max_warnings = 10;
    printer::Interpret(std::span(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()), options,
                       [](const printer::Label&) {});
  }

 private:
  SURFOBJ* page() { return hsurf_ ? fuzz::PageOf(hsurf_) : nullptr; }
  // Once an allocation failure was armed, a call may answer with failure.
  bool faulty() const { return fault_; }

  void Step(Call call) {
    // KAVRO_FUZZ_TRACE=1 lists the calls of an input, to read a finding.
    static const bool trace = std::getenv("KAVRO_FUZZ_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "call %d\n", static_cast<int>(call));
    switch (call) {
      case Call::kEnableSurface: {
        HSURF h = DrvEnableSurface(dhpdev_);
        // A record whose label rounds to no dots is valid but has no page.
        const bool sized = pDev_->WidthDots != 0 && pDev_->Dpi != 0;
        FUZZ_CHECK(sized ? h != nullptr || faulty() : h == nullptr);
        if (h) hsurf_ = h;
        break;
      }
      case Call::kDisableSurface:
        DrvDisableSurface(dhpdev_);
        FUZZ_CHECK(pDev_->pvSurface == nullptr && pDev_->pOutput == nullptr);
        hsurf_ = nullptr;
        break;
      case Call::kStartDoc: {
        if (!page()) break;  // the document calls come with the page surface
        static const char16_t* kNames[] = {u"Label", u"KPL PASSTHROUGH", u"KPL PASSTHROUGH 2", u"KPL PASS"};
        const int which = in_.ConsumeIntegralInRange(0, 4);
        std::u16string name = which < 4 ? kNames[which] : u"";
        const BOOL ok = DrvStartDoc(page(), which == 4 ? nullptr : name.data(), in_.ConsumeIntegralInRange(0, 2));
        FUZZ_CHECK(ok || faulty());
        if (ok) document_ = true;
        break;
      }
      case Call::kStartPage:
        if (!page()) break;
        FUZZ_CHECK(DrvStartPage(page()));
        break;
      case Call::kInk: {
        SURFOBJ* pso = page();
        if (!pso) break;
        // The engine draws: bytes anywhere in the page bitmap.
        auto* bits = static_cast<uint8_t*>(pso->pvScan0);
        for (int n = in_.ConsumeIntegralInRange(1, 16); n > 0; --n) {
          const size_t at = in_.ConsumeIntegralInRange<size_t>(0, pso->cjBits - 1);
          const size_t run = in_.ConsumeIntegralInRange<size_t>(1, 64);
          const uint8_t value = in_.ConsumeIntegral<uint8_t>();
          for (size_t i = at; i < at + run && i < pso->cjBits; ++i) bits[i] = value;
        }
        break;
      }
      case Call::kDeviceText:
        DeviceText();
        break;
      case Call::kEngineText: {
        SURFOBJ* pso = page();
        if (!pso) break;
        // A font that is no device font goes back to the engine, which
        // cannot render this object and answers FALSE.
        host::RealizedFont font;
        font.fo.flFontType = TRUETYPE_FONTTYPE;
        std::u16string chars = u"text";
        STROBJ str{};
        str.cGlyphs = static_cast<ULONG>(chars.size());
        str.pwszOrg = chars.data();
        CLIPOBJ clip{};
        BRUSHOBJ brush{};
        POINTL origin{0, 0};
        FUZZ_CHECK(!DrvTextOut(pso, &str, font.object(), &clip, nullptr, nullptr, &brush, nullptr, &origin, 0));
        break;
      }
      case Call::kEscape: {
        if (!page()) break;
        static constexpr ULONG kEscapes[] = {PASSTHROUGH, QUERYESCSUPPORT, 0, 0xFFFFFFFF};
        const ULONG esc = kEscapes[in_.ConsumeIntegralInRange(0, 3)];
        std::string data = in_.ConsumeRandomLengthString(256);
        const bool noData = in_.ConsumeBool();
        ULONG out = 0;
        const ULONG r = DrvEscape(page(), esc, static_cast<ULONG>(data.size()), noData ? nullptr : data.data(),
                                  sizeof out, in_.ConsumeBool() ? &out : nullptr);
        FUZZ_CHECK(r == (esc == PASSTHROUGH ? 1u : 0u));
        FUZZ_CHECK(out == 0);  // the output buffer is never touched
        break;
      }
      case Call::kSendPage:
        SendPage();
        break;
      case Call::kEndDoc:
        if (!page()) break;
        EndDoc(in_.ConsumeBool() ? ED_ABORTDOC : 0);
        break;
      case Call::kResetPDEV: {
        FUZZ_CHECK(DrvResetPDEV(dhpdev_, dhpdev_));
        DeviceInfo other{};
        FUZZ_CHECK(!DrvResetPDEV(dhpdev_, reinterpret_cast<DHPDEV>(&other)));
        FUZZ_CHECK(!DrvResetPDEV(nullptr, dhpdev_));
        break;
      }
      case Call::kFixedAnswers: {
        ULONG ul = 0;
        FUZZ_CHECK(DrvDitherColor(dhpdev_, 0, in_.ConsumeIntegral<ULONG>(), &ul) == DCR_HALFTONE);
        FUZZ_CHECK(DrvGetTrueTypeFile(0, &ul) == nullptr);
        FUZZ_CHECK(DrvQueryTrueTypeOutline(dhpdev_, nullptr, 0, FALSE, nullptr, 0, nullptr) == 0);
        FUZZ_CHECK(DrvQueryTrueTypeTable(0, 0, 0, 0, 0, nullptr, nullptr, nullptr) == 0);
        FUZZ_CHECK(DrvLoadFontFile(0, nullptr, nullptr, nullptr, nullptr, 0, 0) == 0);
        const ULONG mode = in_.ConsumeIntegralInRange<ULONG>(0, 4);
        const LONG r = DrvQueryFontFile(0, mode, 0, nullptr);
        FUZZ_CHECK(static_cast<ULONG>(r) == (mode == QFF_DESCRIPTION || mode == QFF_NUMFACES ? 0 : FD_ERROR));
        break;
      }
      case Call::kFontQueries:
        FontQueries();
        break;
      case Call::kCancelLater:
        host::ArmAbort(in_.ConsumeIntegralInRange<uint64_t>(1, 200));
        break;
      case Call::kFailAllocation:
        host::FailNthAllocation(in_.ConsumeIntegralInRange<uint64_t>(1, 12));
        fault_ = true;
        break;
      case Call::kBadRecord: {
        // Entry points handed something that is no device record answer 87.
        DeviceInfo other{};
        auto* bad = reinterpret_cast<DHPDEV>(&other);
        host::ClearLastError();
        DrvCompletePDEV(bad, engine_.device.handle());
        FUZZ_CHECK(host::LastError() == ERROR_INVALID_PARAMETER);
        host::ClearLastError();
        FUZZ_CHECK(DrvEnableSurface(bad) == nullptr && host::LastError() == ERROR_INVALID_PARAMETER);
        host::ClearLastError();
        DrvDisableSurface(bad);
        FUZZ_CHECK(host::LastError() == ERROR_INVALID_PARAMETER);
        host::ClearLastError();
        DrvDisablePDEV(bad);
        FUZZ_CHECK(host::LastError() == ERROR_INVALID_PARAMETER);
        break;
      }
    }
  }

  // New pieces since `from` that are not comment lines.
  std::vector<std::string> Written(size_t from) const {
    std::vector<std::string> out;
    const auto& pieces = engine_.sink.pieces();
    for (size_t i = from; i < pieces.size(); ++i)
      if (pieces[i].rfind("^FX", 0) != 0) out.push_back(pieces[i]);
    return out;
  }

  void SendPage() {
    if (!page()) return;
    const bool passThrough = pDev_->PassThrough != 0;
    const LONG pages = pDev_->PageCount;
    const bool ordinary = pDev_->pOutput && pDev_->pTmp1;  // in a document that has its buffers
    const size_t from = engine_.sink.pieces().size();
    FUZZ_CHECK(DrvSendPage(page()));
    FUZZ_CHECK(pDev_->LabelOpen == 0 && pDev_->PassThrough == 0);
    const std::vector<std::string> written = Written(from);
    if (passThrough) {
      // The application sent the page itself: nothing but comments.
      FUZZ_CHECK(written.empty() && pDev_->PageCount == pages);
    } else if (ordinary) {
      // One more label, closed, or the cancel said in the stream.
      FUZZ_CHECK(pDev_->PageCount == pages + 1);
      FUZZ_CHECK(!written.empty());
      const std::string& last = written.back();
      FUZZ_CHECK(last == kpl::kAbortMessage || last.ends_with("^XZ\r\n"));
    }
  }

  void EndDoc(FLONG fl) {
    const bool reset = pDev_->PageCount != 0 || fl == ED_ABORTDOC;
    const bool open = pDev_->LabelOpen != 0;
    const size_t from = engine_.sink.pieces().size();
    FUZZ_CHECK(DrvEndDoc(page(), fl));
    // A label that text began is ended first; then the reset label after any
    // label or a cancel, else nothing.
    std::vector<std::string> expected;
    if (open) expected.push_back(kpl::kLabelEnd);
    if (reset) expected.push_back(kpl::kResetLabel);
    FUZZ_CHECK(Written(from) == expected);
    FUZZ_CHECK(pDev_->LabelOpen == 0);
    FUZZ_CHECK(!pDev_->pTmp1 && !pDev_->pTmp2 && !pDev_->pTmp3 && !pDev_->pPrevBitmap && !pDev_->pDeltaBitmap);
    document_ = false;
  }

  // The faces as the engine learns them: the count, then a face.
  IFIMETRICS* Face(ULONG_PTR* pid) {
    IFIMETRICS* count = DrvQueryFont(dhpdev_, 0, 0, pid);
    const auto faces = reinterpret_cast<ULONG_PTR>(count);
    if (engine_.devinfo.cFonts == 0) {
      FUZZ_CHECK(faces == 0);
      return nullptr;
    }
    FUZZ_CHECK(faces > 0 || faulty());
    if (faces == 0) return nullptr;
    const ULONG i = in_.ConsumeIntegralInRange<ULONG>(1, static_cast<ULONG>(faces) + 1);
    IFIMETRICS* pifi = DrvQueryFont(dhpdev_, 0, i, pid);
    FUZZ_CHECK((pifi != nullptr) == (i <= faces));
    return pifi;
  }

  void DeviceText() {
    SURFOBJ* pso = page();
    if (!pso) return;
    ULONG_PTR id = 0;
    IFIMETRICS* pifi = Face(&id);
    if (!pifi) return;
    host::RealizedFont font;
    font.pifi = pifi;
    font.fo.flFontType = DEVICE_FONTTYPE;
    std::u16string chars;
    for (size_t n = in_.ConsumeIntegralInRange<size_t>(0, 200); n > 0 && in_.remaining_bytes() > 0; --n)
      chars.push_back(in_.ConsumeIntegral<char16_t>());
    STROBJ str{};
    str.cGlyphs = static_cast<ULONG>(chars.size());
    str.pwszOrg = chars.data();
    CLIPOBJ clip{};
    clip.rclBounds.left = in_.ConsumeIntegralInRange<LONG>(-100, 3000);
    clip.rclBounds.top = in_.ConsumeIntegralInRange<LONG>(-100, 3000);
    clip.rclBounds.right = clip.rclBounds.left + 100;
    clip.rclBounds.bottom = clip.rclBounds.top + in_.ConsumeIntegralInRange<LONG>(-10, 400);
    BRUSHOBJ brush{};
    POINTL origin{0, 0};
    const uint64_t writes = engine_.sink.writes();
    const bool kept = pDev_->PrinterKeeps && !pDev_->LabelOpen;
    const BOOL ok = DrvTextOut(pso, &str, font.object(), &clip, nullptr, nullptr, &brush, nullptr, &origin, 0);
    FUZZ_CHECK(ok || faulty());
    if (ok) {
      FUZZ_CHECK(pDev_->LabelOpen == 1);
      // At most the comment, the empty label that clears what the printer
      // kept (only when it kept an image), the header and the field.
      FUZZ_CHECK(engine_.sink.writes() - writes <= (kept ? 4u : 3u));
      FUZZ_CHECK(!pDev_->PrinterKeeps);
      const std::string& field = engine_.sink.pieces().back();
      FUZZ_CHECK(field.size() >= 5 && field.compare(field.size() - 5, 5, "^FS\r\n") == 0);
    }
  }

  void FontQueries() {
    ULONG_PTR id = 0;
    FUZZ_CHECK(DrvQueryFontTree(dhpdev_, 0, 1, QFT_GLYPHSET, &id) == gpGlyphSet);
    FUZZ_CHECK(DrvQueryFontTree(dhpdev_, 0, 1, in_.ConsumeBool() ? QFT_KERNPAIRS : QFT_LIGATURES, &id) == nullptr);
    IFIMETRICS* pifi = Face(&id);
    if (!pifi) return;
    host::RealizedFont font;
    font.pifi = pifi;
    font.fo.flFontType = DEVICE_FONTTYPE;
    font.xform = host::ScaleRotateXform(in_.ConsumeFloatingPointInRange(0.01, 50.0),
                                        in_.ConsumeIntegralInRange(0, 3) * 90.0);
    font.has_xform = in_.ConsumeBool();
    GLYPHDATA gd{};
    FD_DEVICEMETRICS dm{};
    const ULONG mode = in_.ConsumeIntegralInRange<ULONG>(0, 4);
    const LONG r = DrvQueryFontData(dhpdev_, font.object(), mode, in_.ConsumeIntegral<uint8_t>(), &gd, &dm, sizeof dm);
    if (!font.has_xform || (mode != QFD_GLYPHANDBITMAP && mode != QFD_MAXEXTENTS))
      FUZZ_CHECK(static_cast<ULONG>(r) == FD_ERROR);
  }

  FuzzedDataProvider& in_;
  fuzz::EngineSide engine_;
  DHPDEV dhpdev_ = nullptr;
  DeviceInfo* pDev_ = nullptr;
  HSURF hsurf_ = nullptr;
  bool document_ = false;
  bool fault_ = false;
  int calls_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnableDriver();
  {
    FuzzedDataProvider in(data, size);
    Session(in).Run();
  }
  fuzz::CheckNothingHeld();
  return 0;
}
