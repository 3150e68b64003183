// EngCreateBitmap, EngAssociateSurface and EngDeleteSurface: engine bitmaps
// over the caller's bits (or the engine's own), reported to the driver as the
// SURFOBJ of the page.
#include <map>
#include <memory>

#include "engine/eng.h"
#include "engine_objects.h"
#include "lock.h"

namespace kavro::host {
namespace {

// Keeps one-bit bitmaps in a process-wide map keyed by their own heap address, which doubles as
// the handle. EngCreateBitmap fills in a SURFOBJ and registers it, EngAssociateSurface then ties
// it to a registered device and records the hooks, and EngDeleteSurface frees it. One mutex guards
// the map and the serial counter, but the pointer from SurfaceObject is used outside it and lasts
// until the surface is deleted.
struct Surface {
  SURFOBJ so{};
  FLONG hooks = 0;
  std::vector<uint8_t> own_bits;  // when the caller gave no bits
};

struct Surfaces {
  Mutex mutex;
  std::map<HSURF, std::unique_ptr<Surface>> live;
  ULONG next_uniq = 1;
};
Surfaces& surfaces() {
  static Surfaces* s = new Surfaces;
  return *s;
}

// The caller must hold the mutex; it is not taken here.
Surface* Find(HSURF hsurf) {
  auto it = surfaces().live.find(hsurf);
  return it == surfaces().live.end() ? nullptr : it->second.get();
}

}  // namespace

size_t LiveSurfaces() {
  MutexLock lock(surfaces().mutex);
  return surfaces().live.size();
}

SURFOBJ* SurfaceObject(HSURF hsurf) {
  MutexLock lock(surfaces().mutex);
  Surface* s = Find(hsurf);
  return s ? &s->so : nullptr;
}

FLONG SurfaceHooks(HSURF hsurf) {
  MutexLock lock(surfaces().mutex);
  Surface* s = Find(hsurf);
  return s ? s->hooks : 0;
}

}  // namespace kavro::host

using namespace kavro::host;

extern "C" HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits) {
  // One-bit bitmaps only, rows of at least the pixels they hold.
  if (ServiceFails(Service::CreateBitmap) || iFormat != BMF_1BPP || sizl.cx <= 0 || sizl.cy <= 0 ||
      int64_t{lWidth} * 8 < sizl.cx)
    return nullptr;
  // Both factors are positive by now, so the 64-bit product cannot wrap; larger totals are refused
  // because cjBits must fit 32 bits.
  const uint64_t cjBits = uint64_t(lWidth) * uint64_t(sizl.cy);
  if (cjBits > 0xFFFFFFFFu) return nullptr;

  auto surface = std::make_unique<Surface>();
  if (!pvBits) {
    surface->own_bits.assign(cjBits, 0);
    pvBits = surface->own_bits.data();
  }
  SURFOBJ& so = surface->so;
  so.sizlBitmap = sizl;
  so.cjBits = static_cast<ULONG>(cjBits);
  so.pvBits = pvBits;
  const bool topDown = fl & BMF_TOPDOWN;
  // Bottom-up bitmaps store the top row last: with lWidth 4 and 3 rows, pvScan0 is at byte 8 and
  // lDelta is -4, so row 2 lands at byte 0.
  so.pvScan0 = topDown ? pvBits : static_cast<uint8_t*>(pvBits) + cjBits - lWidth;
  so.lDelta = topDown ? lWidth : -lWidth;
  so.iBitmapFormat = iFormat;
  so.iType = STYPE_BITMAP;
  so.fjBitmap = static_cast<USHORT>(fl & BMF_TOPDOWN);

  auto hsurf = reinterpret_cast<HSURF>(surface.get());
  so.hsurf = hsurf;
  MutexLock lock(surfaces().mutex);
  so.iUniq = surfaces().next_uniq++;
  surfaces().live.emplace(hsurf, std::move(surface));
  return hsurf;
}

extern "C" BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks) {
  EngineDevice* device = FindDevice(hdev);
  if (ServiceFails(Service::AssociateSurface) || !device) return FALSE;
  MutexLock lock(surfaces().mutex);
  Surface* s = Find(hsurf);
  if (!s) return FALSE;
  // The driver's record comes from the engine's device.
  s->so.hdev = hdev;
  s->so.dhpdev = device->dhpdev();
  s->hooks = flHooks;
  return TRUE;
}

extern "C" BOOL APIENTRY EngDeleteSurface(HSURF hsurf) {
  MutexLock lock(surfaces().mutex);
  // Erasing also frees bits the engine allocated; bits supplied by the caller are left alone.
  return surfaces().live.erase(hsurf) ? TRUE : FALSE;
}
