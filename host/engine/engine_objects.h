// Control of the stand-in engine's objects: devices, modules, palettes, the
// glyph set and surfaces. These live in host memory, not under a driver's tag.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/ddi_frame.h"

namespace kavro::host {

// ------------------------------------------------------------------ devices
// What the engine keeps for one device context: the driver it was opened with
// (EngGetDriverName reports it) and the driver's record once it has one.
class EngineDevice {
 public:
  explicit EngineDevice(std::u16string driver_name);
  ~EngineDevice();
  EngineDevice(const EngineDevice&) = delete;
  EngineDevice& operator=(const EngineDevice&) = delete;

  HDEV handle() { return reinterpret_cast<HDEV>(this); }
  const std::u16string& driver_name() const { return driver_name_; }
  DHPDEV dhpdev() const { return dhpdev_; }
  void set_dhpdev(DHPDEV dhpdev) { dhpdev_ = dhpdev; }

 private:
  std::u16string driver_name_;
  DHPDEV dhpdev_ = nullptr;
};

// The device behind an engine device handle; null if there is none.
EngineDevice* FindDevice(HDEV hdev);

// A file path as the engine's wide driver name, and back.
std::u16string WidePath(const std::string& path);
std::string NarrowPath(const char16_t* wide);

// ------------------------------------------------------------------ faults
// Engine services other than memory that a test can make fail.
enum class Service { LoadModule, CreatePalette, ComputeGlyphSet, CreateBitmap, AssociateSurface };
void FailService(Service service, bool fail);
bool ServiceFails(Service service);

// ------------------------------------------------------------------ modules
size_t LiveModules();  // EngLoadModule handles not yet freed

// ------------------------------------------------------------------ palettes
size_t LivePalettes();
// The colours of a live palette; nothing for an unknown handle.
std::optional<std::vector<ULONG>> PaletteColors(HPALETTE hpal);

// ------------------------------------------------------------------ glyph set
// Unicode of every code page 850 byte.
std::span<const char16_t, 256> Cp850ToUnicode();
uint64_t GlyphSetRequests();  // EngComputeGlyphSet calls in this process

// ------------------------------------------------------------------ surfaces
size_t LiveSurfaces();
// The SURFOBJ the engine hands the driver for a surface; null if unknown.
SURFOBJ* SurfaceObject(HSURF hsurf);
// The drawing calls the driver hooked when the surface was associated.
FLONG SurfaceHooks(HSURF hsurf);

}  // namespace kavro::host
