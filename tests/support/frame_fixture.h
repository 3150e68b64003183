// A device made by calling the frame's entry points directly, as the engine
// would, over the stand-in engine's objects.
#pragma once

#include <cstring>

#include "engine/engine.h"
#include "engine_host.h"
#include "engine_objects.h"
#include "frame/frame.h"
#include "runner.h"

namespace kavro::test {

struct DirectDevice {
  // The driver file of the engine device: any file that exists will do for
  // this engine, which only checks that it can be loaded.
  explicit DirectDevice(const host::LabelSettings& settings = {}, const std::string& driver = "/proc/self/exe")
      : dm(host::MakeDevmode(settings)), engine(host::WidePath(driver)) {}
  ~DirectDevice() {
    if (pDev) DrvDisablePDEV(reinterpret_cast<DHPDEV>(pDev));
  }

  // DrvEnablePDEV and DrvCompletePDEV; null when the driver made no record.
  DeviceInfo* Enable() {
    std::memset(&gdi, 0, sizeof gdi);
    std::memset(&devinfo, 0, sizeof devinfo);
    DHPDEV dhpdev = DrvEnablePDEV(&dm.dm, nullptr, 0, nullptr, sizeof gdi, &gdi, sizeof devinfo, &devinfo,
                                  engine.handle(), nullptr, sink.handle());
    if (!dhpdev) return nullptr;
    engine.set_dhpdev(dhpdev);
    DrvCompletePDEV(dhpdev, engine.handle());
    return pDev = reinterpret_cast<DeviceInfo*>(dhpdev);
  }
  void Disable() {
    DrvDisablePDEV(reinterpret_cast<DHPDEV>(pDev));
    pDev = nullptr;
  }
  DHPDEV dhpdev() const { return reinterpret_cast<DHPDEV>(pDev); }

  KAVRODEVMODE dm;
  host::EngineDevice engine;
  GDIINFO gdi{};
  DEVINFO devinfo{};
  host::RecordingSink sink;
  DeviceInfo* pDev = nullptr;
};

// Everything the stand-in engine holds for drivers, to see that none is left.
struct EngineHoldings {
  uint64_t blocks = host::MemoryStats(KAVRO_TAG).live_blocks;
  uint64_t bytes = host::MemoryStats(KAVRO_TAG).live_bytes;
  size_t surfaces = host::LiveSurfaces();
  size_t palettes = host::LivePalettes();
  size_t modules = host::LiveModules();
  bool operator==(const EngineHoldings&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const EngineHoldings& h) {
  return os << h.blocks << " blocks, " << h.bytes << " bytes, " << h.surfaces << " surfaces, " << h.palettes
            << " palettes, " << h.modules << " modules";
}

}  // namespace kavro::test
