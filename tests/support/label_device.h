// A device record and page surface as the frame would set them up, with a
// recording printer, for driving the document and page entry points directly.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine_host.h"
#include "output/device.h"
#include "output/entry.h"

namespace kavro::test {

struct Options {
  int dpmm = 10;                // 10 dots per mm: dots equal tenths of a millimetre
  int width = 16, length = 2;   // label size in tenths of a millimetre
  // The page as the engine hands it over; the surface is sized as the frame
  // sizes it.
  short orientation = 1;
  short copies = 1;
  bool binary = false, compress = false, crop = false, delta = false, comments = false;
  bool send_prefix = false;
  std::string prefix;
};

class LabelDevice {
 public:
  explicit LabelDevice(const Options& o) {
    KAVRODEVMODE dm{};
    dm.dm.dmSize = sizeof(DEVMODEW);
    dm.dm.dmDriverExtra = LABELSETTINGS_END - sizeof(DEVMODEW);
    dm.dm.dmOrientation = o.orientation;
    dm.dm.dmCopies = o.copies;
    dm.ls.DotsPerMm = static_cast<int8_t>(o.dpmm);
    dm.ls.LabelWidth = static_cast<int16_t>(o.width);
    dm.ls.LabelLength = static_cast<int16_t>(o.length);
    dm.ls.BinaryOutput = o.binary;
    dm.ls.Compress = o.compress;
    dm.ls.Crop = o.crop;
    dm.ls.Delta = o.delta;
    dm.ls.DebugComments = o.comments;
    dm.ls.SendPrefix = o.send_prefix;
    std::memcpy(dm.ls.Prefix, o.prefix.data(), std::min<size_t>(o.prefix.size(), 80));
    if (!NormalizeDevmode(&dm.dm)) std::abort();  // the options give no label size
    pDev = static_cast<DeviceInfo*>(AllocMem(sizeof(DeviceInfo)));
    std::memset(pDev, 0, sizeof *pDev);
    CopySettings(pDev, &dm.dm);
    SetupGeometry(pDev, &dm.dm);
    pDev->hPrinter = sink.handle();
    pDev->Signature = DEVICEINFO_SIGNATURE;

    const LONG stride = (pDev->WidthDots + 7) / 8;
    const size_t bits = static_cast<size_t>(stride) * pDev->HeightDots;
    pDev->pvSurface = static_cast<BYTE*>(AllocMem(std::max<size_t>({bits, 4, size_t(pDev->WidthDots) * pDev->HeightDots / 4})));
    so.dhpdev = reinterpret_cast<DHPDEV>(pDev);
    so.sizlBitmap = {stride * 8, pDev->HeightDots};
    so.lDelta = stride;
    so.cjBits = static_cast<ULONG>(bits);
    so.pvBits = so.pvScan0 = pDev->pvSurface;
    so.iBitmapFormat = BMF_1BPP;
    so.fjBitmap = BMF_TOPDOWN;
  }
  ~LabelDevice() {
    FreeMem(pDev->pOutput);
    FreeMem(pDev->pvSurface);
    FreeMem(pDev);
  }

  BYTE* row(int y) { return pDev->pvSurface + static_cast<size_t>(y) * so.lDelta; }
  // Paints a dot black (0 in the page bitmap).
  void Black(int x, int y) { row(y)[x / 8] &= static_cast<BYTE>(~(0x80 >> (x % 8))); }
  const std::vector<std::string>& pieces() const { return sink.pieces(); }
  std::string stream() const { return sink.stream(); }

  host::RecordingSink sink;
  DeviceInfo* pDev = nullptr;
  SURFOBJ so{};
};

}  // namespace kavro::test
