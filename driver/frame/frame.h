// The driver frame: the module's entry point and function table, the device
// lifecycle and the page surface.
#pragma once

#include "engine/ddi_frame.h"
#include "output/device.h"

// The code page 850 glyph set shared by every device; NULL until the first
// DrvEnableDriver that gets it from the engine, never freed.
extern FD_GLYPHSET* gpGlyphSet;

// The module's one export, by its plain name on every platform.
#if defined(_WIN32)
#define KAVRO_DRIVER_EXPORT extern "C" __declspec(dllexport)
#else
#define KAVRO_DRIVER_EXPORT extern "C" __attribute__((visibility("default")))
#endif
KAVRO_DRIVER_EXPORT BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);

extern "C" {
// Device lifecycle.
DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, PWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                              GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, PWSTR pwszDeviceName,
                              HANDLE hPrinter);
void APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
void APIENTRY DrvDisablePDEV(DHPDEV dhpdev);

// The page surface.
HSURF APIENTRY DrvEnableSurface(DHPDEV dhpdev);
void APIENTRY DrvDisableSurface(DHPDEV dhpdev);

// Entry points that answer the engine with a fixed result.
ULONG APIENTRY DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
PVOID APIENTRY DrvGetTrueTypeFile(ULONG_PTR iFile, ULONG* pcj);
LONG APIENTRY DrvQueryTrueTypeOutline(DHPDEV dhpdev, FONTOBJ* pfo, HGLYPH hg, BOOL bMetricsOnly, GLYPHDATA* pgldt,
                                      ULONG cjBuf, TTPOLYGONHEADER* ppoly);
LONG APIENTRY DrvQueryTrueTypeTable(ULONG_PTR iFile, ULONG ulFont, ULONG ulTag, PTRDIFF dpStart, ULONG cjBuf,
                                    BYTE* pjBuf, BYTE** ppjTable, ULONG* pcjTable);
ULONG_PTR APIENTRY DrvLoadFontFile(ULONG cFiles, ULONG_PTR* piFile, PVOID* ppvView, ULONG* pcjView, DESIGNVECTOR* pdv,
                                   ULONG ulLangID, ULONG ulFastCheckSum);
LONG APIENTRY DrvQueryFontFile(ULONG_PTR iFile, ULONG ulMode, ULONG cjBuf, ULONG* pulBuf);
}

// Releases the page surface and the output buffer of the record; does nothing
// for an invalid record. Safe to call when nothing is allocated.
void ReleaseSurface(DeviceInfo* pDev);
