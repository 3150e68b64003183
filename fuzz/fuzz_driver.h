// What the driver's fuzz targets share: a check that stops the run where it
// fails, the engine's books read after every input, and a device enabled as
// the engine enables it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/ddi_frame.h"
#include "engine_host.h"
#include "engine_objects.h"
#include "frame/frame.h"

// A failed check traps at once, so that libFuzzer keeps the input and the
// message says which check it was.
#define FUZZ_CHECK(cond)                                                                   \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      __builtin_trap();                                                                    \
    }                                                                                      \
  } while (0)

namespace kavro::fuzz {

// DrvEnableDriver once for the process, as the engine calls it once: the
// glyph set it makes is the engine's and lives as long as the module.
inline void EnableDriver() {
  static const bool enabled = [] {
    DRVENABLEDATA ded{};
    return DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof ded, &ded) != FALSE;
  }();
  FUZZ_CHECK(enabled);
}

// After every input the driver holds nothing of the engine's: no block under
// its tag, no surface, palette or module. Faults armed by the input are
// disarmed first, so that the next input starts clean.
inline void CheckNothingHeld() {
  host::FailNthAllocation(0);
  host::FailAllAllocations(false);
  host::ArmAbort(0);
  const host::TagStats memory = host::MemoryStats(KAVRO_TAG);
  if (memory.live_blocks != 0 || memory.live_bytes != 0)
    std::fprintf(stderr, "leak: %llu blocks, %llu bytes\n", static_cast<unsigned long long>(memory.live_blocks),
                 static_cast<unsigned long long>(memory.live_bytes));
  FUZZ_CHECK(memory.live_blocks == 0 && memory.live_bytes == 0);
  FUZZ_CHECK(host::LiveSurfaces() == 0);
  FUZZ_CHECK(host::LivePalettes() == 0);
  FUZZ_CHECK(host::LiveModules() == 0);
}

// The engine's side of one device context: the driver file it names (any
// file that loads will do for this engine), the structures it hands
// DrvEnablePDEV and the printer it writes to.
struct EngineSide {
  EngineSide() : device(host::WidePath("/proc/self/exe")) {}

  // DrvEnablePDEV and, when it gives a record, DrvCompletePDEV.
  DHPDEV Enable(DEVMODEW* pdm) {
    std::memset(&gdi, 0, sizeof gdi);
    std::memset(&devinfo, 0, sizeof devinfo);
    DHPDEV dhpdev = DrvEnablePDEV(pdm, nullptr, 0, nullptr, sizeof gdi, &gdi, sizeof devinfo, &devinfo,
                                  device.handle(), nullptr, sink.handle());
    if (dhpdev) {
      device.set_dhpdev(dhpdev);
      DrvCompletePDEV(dhpdev, device.handle());
    }
    return dhpdev;
  }

  host::EngineDevice device;
  GDIINFO gdi{};
  DEVINFO devinfo{};
  host::RecordingSink sink;
};

// The page SURFOBJ the engine passes for a surface the driver enabled.
inline SURFOBJ* PageOf(HSURF hsurf) {
  SURFOBJ* pso = host::SurfaceObject(hsurf);
  FUZZ_CHECK(pso != nullptr);
  return pso;
}

}  // namespace kavro::fuzz
