// The page surface: a one-bit top-down bitmap in the driver's memory that the
// engine renders every page into, with only text output hooked.
#include <algorithm>

#include "engine/engine.h"
#include "frame/frame.h"

using kavro::ENGDEBUGPRINT;

namespace {

// Bytes for the page bits: the historical size of a quarter byte per dot, but
// never less than the bitmap's rows, nor than the four-byte blank row that
// page output may write over the start of a very narrow page.
LONG SurfaceBytes(LONG widthDots, LONG heightDots, LONG cjBits) {
  return std::max({widthDots * heightDots / 4, cjBits, LONG{4}});
}

}  // namespace

extern "C" HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev) {
  ENGDEBUGPRINT("KAVRO: ", "DrvEnableSurface\n");
  auto* pDev = reinterpret_cast<DeviceInfo*>(dhpdev);
  if (!IsValidDeviceInfo(pDev)) {
    EngSetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (pDev->WidthDots == 0 || pDev->Dpi == 0) return nullptr;
  // A device has one surface: asked again, the driver hands back the one it
  // made rather than leave it behind.
  if (pDev->hBitmap) return pDev->hBitmap;

  // Rows are whole bytes: the spare pixels at their right end lie beyond the page.
  const LONG width = (pDev->WidthDots + 7) & ~LONG{7};
  const LONG rowBytes = width / 8;
  const LONG cjBits = rowBytes * pDev->HeightDots;

  pDev->pvSurface = static_cast<BYTE*>(kavro::AllocMem(SurfaceBytes(pDev->WidthDots, pDev->HeightDots, cjBits)));
  if (!pDev->pvSurface) {
    ReleaseSurface(pDev);
    return nullptr;
  }
  pDev->hBitmap = EngCreateBitmap(SIZEL{width, pDev->HeightDots}, rowBytes, BMF_1BPP, BMF_TOPDOWN, pDev->pvSurface);
  if (!pDev->hBitmap) {
    ReleaseSurface(pDev);
    return nullptr;
  }
  if (!EngAssociateSurface(pDev->hBitmap, pDev->hdev, HOOK_TEXTOUT)) {
    ReleaseSurface(pDev);
    return nullptr;
  }
  return pDev->hBitmap;
}

extern "C" void APIENTRY DrvDisableSurface(DHPDEV dhpdev) {
  ENGDEBUGPRINT("KAVRO: ", "DrvDisableSurface\n");
  auto* pDev = reinterpret_cast<DeviceInfo*>(dhpdev);
  if (!IsValidDeviceInfo(pDev)) {
    EngSetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  ReleaseSurface(pDev);
}

void ReleaseSurface(DeviceInfo* pDev) {
  if (!IsValidDeviceInfo(pDev)) return;
  if (pDev->hBitmap) {
    EngDeleteSurface(pDev->hBitmap);
    pDev->hBitmap = nullptr;
  }
  kavro::FreeMem(pDev->pvSurface);
  kavro::FreeMem(pDev->pOutput);
}
