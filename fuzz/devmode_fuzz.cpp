// libFuzzer target: any bytes as the job's DEVMODE, through DrvEnablePDEV
// and, when the driver makes a device of it, a short job of one page.
//
// The input is the DEVMODE itself. The engine promises only that the memory
// holds what the DEVMODE says it holds (dmSize + dmDriverExtra bytes), so the
// buffer is the input, lengthened with junk where it is shorter than that or
// than the two size fields. Checked for every input: no crash, no read or
// write outside the buffer, nothing written into the DEVMODE but the paper
// fields the driver rebuilds, the GDIINFO as the record's geometry says, the
// job's calls answered TRUE and its stream read by the printer stand-in, and
// nothing left with the engine after DrvDisablePDEV.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "fuzz_driver.h"
#include "output/entry.h"
#include "printer/kpl.h"

namespace {

using namespace kavro;

// Bytes the driver may change: the public paper fields and LabelSizeChanged.
bool Writable(size_t offset) {
  struct Field {
    size_t offset, size;
  };
  static constexpr Field kFields[] = {
      {offsetof(DEVMODEW, dmPaperSize), 2},    {offsetof(DEVMODEW, dmPaperLength), 2},
      {offsetof(DEVMODEW, dmPaperWidth), 2},   {offsetof(DEVMODEW, dmScale), 2},
      {offsetof(DEVMODEW, dmPrintQuality), 2}, {offsetof(DEVMODEW, dmYResolution), 2},
      {offsetof(KAVRODEVMODE, ls) + offsetof(LABELSETTINGS, LabelSizeChanged), 1},
  };
  for (const Field& f : kFields)
    if (offset >= f.offset && offset < f.offset + f.size) return true;
  return false;
}

// Pages above this many dots only get enabled and disabled: the job would
// spend its time filling megabytes, not reaching new code.
constexpr uint64_t kMaxJobDots = uint64_t{1} << 22;

void ShortJob(fuzz::EngineSide& engine, DHPDEV dhpdev, bool sendsPrefix) {
  const auto* pDev = reinterpret_cast<const DeviceInfo*>(dhpdev);
  HSURF hsurf = DrvEnableSurface(dhpdev);
  // A surface exactly when the record has a page size and a resolution.
  FUZZ_CHECK((hsurf != nullptr) == (pDev->WidthDots != 0 && pDev->Dpi != 0));
  if (!hsurf) return;
  SURFOBJ* pso = fuzz::PageOf(hsurf);
  FUZZ_CHECK(pso->sizlBitmap.cx == ((pDev->WidthDots + 7) & ~7) && pso->sizlBitmap.cy == pDev->HeightDots);

  char16_t name[] = u"Label";
  FUZZ_CHECK(DrvStartDoc(pso, name, 1));
  FUZZ_CHECK(DrvStartPage(pso));
  // Some ink: a diagonal across the page.
  auto* bits = static_cast<uint8_t*>(pso->pvScan0);
  for (LONG y = 0; y < pso->sizlBitmap.cy; ++y) {
    const LONG x = y % pso->sizlBitmap.cx;
    bits[static_cast<size_t>(y) * pso->lDelta + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8)));
  }
  FUZZ_CHECK(DrvSendPage(pso));
  FUZZ_CHECK(DrvEndDoc(pso, 0));
  DrvDisableSurface(dhpdev);

  // The stream is one label and the reset label, which the printer reads
  // without a warning (unless the DEVMODE's prefix, any bytes, went first).
  const std::string stream = engine.sink.stream();
  printer::ViewOptions options;
  options.max_canvas_dots = uint64_t{1} << 26;
  const printer::Interpretation read =
      printer::InterpretAll(std::span(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()), options);
  if (!sendsPrefix) {
    FUZZ_CHECK(read.summary.warnings == 0);
    FUZZ_CHECK(read.labels.size() == 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::EnableDriver();

  constexpr size_t kSizeFieldsEnd = offsetof(DEVMODEW, dmDriverExtra) + sizeof(WORD);
  constexpr uint8_t kJunk = 0xA5;
  uint8_t head[kSizeFieldsEnd];
  std::memset(head, kJunk, sizeof head);
  std::memcpy(head, data, std::min(size, sizeof head));
  WORD dmSize, dmDriverExtra;
  std::memcpy(&dmSize, head + offsetof(DEVMODEW, dmSize), sizeof dmSize);
  std::memcpy(&dmDriverExtra, head + offsetof(DEVMODEW, dmDriverExtra), sizeof dmDriverExtra);
  const size_t length = std::max({size, kSizeFieldsEnd, size_t{dmSize} + dmDriverExtra});

  // A buffer of exactly that length, so that a read past it is caught.
  std::unique_ptr<uint8_t[]> devmode(new uint8_t[length]);
  std::memset(devmode.get(), kJunk, length);
  std::memcpy(devmode.get(), data, size);
  const std::unique_ptr<uint8_t[]> before(new uint8_t[length]);
  std::memcpy(before.get(), devmode.get(), length);
  auto* pdm = reinterpret_cast<DEVMODEW*>(devmode.get());

  {
    fuzz::EngineSide engine;
    DHPDEV dhpdev = engine.Enable(pdm);
    for (size_t i = 0; i < length; ++i) FUZZ_CHECK(devmode[i] == before[i] || Writable(i));
    if (dhpdev) {
      // A record is made only from a DEVMODE that holds the label settings
      // and, after the rebuild, a label size.
      FUZZ_CHECK(length >= LABELSETTINGS_END && size_t{dmSize} + dmDriverExtra >= LABELSETTINGS_END);
      FUZZ_CHECK(pdm->dmPaperWidth != 0 && pdm->dmPaperLength != 0);
      const auto* pDev = reinterpret_cast<const DeviceInfo*>(dhpdev);
      FUZZ_CHECK(pDev->WidthDots >= 0 && pDev->HeightDots >= 0);
      FUZZ_CHECK((pDev->WidthDots == 0) == (pDev->HeightDots == 0));
      FUZZ_CHECK(engine.gdi.ulHorzRes == static_cast<ULONG>(pDev->WidthDots));
      FUZZ_CHECK(engine.gdi.ulVertRes == static_cast<ULONG>(pDev->HeightDots));
      FUZZ_CHECK(engine.gdi.ulLogPixelsX == static_cast<ULONG>(pDev->Dpi));
      FUZZ_CHECK(engine.devinfo.iDitherFormat == BMF_1BPP);
      if (uint64_t(pDev->WidthDots) * uint64_t(pDev->HeightDots) <= kMaxJobDots)
        ShortJob(engine, dhpdev, pDev->SendPrefix && pDev->Prefix[0] != '\0');
      DrvDisablePDEV(dhpdev);
    } else {
      FUZZ_CHECK(engine.sink.writes() == 0);
    }
  }
  fuzz::CheckNothingHeld();
  return 0;
}
