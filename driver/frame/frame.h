// The driver frame: the module's entry point and function table, the device
// lifecycle and the page surface.
#pragma once

#include "engine/ddi_frame.h"
#include "output/device.h"

// The code page 850 glyph set shared by every device; NULL until the first
// DrvEnableDriver that gets it from the engine, never freed.
extern FD_GLYPHSET* gpGlyphSet;

// The module's one export.
extern "C" __attribute__((visibility("default"))) BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj,
                                                                      DRVENABLEDATA* pded);

extern "C" {
// Device lifecycle.
DHPDEV DrvEnablePDEV(DEVMODEW* pdm, PWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps,
                     GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev, PWSTR pwszDeviceName,
                     HANDLE hPrinter);
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev);
void DrvDisablePDEV(DHPDEV dhpdev);

// The page surface.
HSURF DrvEnableSurface(DHPDEV dhpdev);
void DrvDisableSurface(DHPDEV dhpdev);

// Entry points that answer the engine with a fixed result.
ULONG DrvDitherColor(DHPDEV dhpdev, ULONG iMode, ULONG rgb, ULONG* pul);
PVOID DrvGetTrueTypeFile(ULONG_PTR iFile, ULONG* pcj);
LONG DrvQueryTrueTypeOutline(DHPDEV dhpdev, FONTOBJ* pfo, HGLYPH hg, BOOL bMetricsOnly, GLYPHDATA* pgldt,
                             ULONG cjBuf, TTPOLYGONHEADER* ppoly);
LONG DrvQueryTrueTypeTable(ULONG_PTR iFile, ULONG ulFont, ULONG ulTag, PTRDIFF dpStart, ULONG cjBuf,
                           BYTE* pjBuf, BYTE** ppjTable, ULONG* pcjTable);
ULONG_PTR DrvLoadFontFile(ULONG cFiles, ULONG_PTR* piFile, PVOID* ppvView, ULONG* pcjView,
                          DESIGNVECTOR* pdv, ULONG ulLangID, ULONG ulFastCheckSum);
LONG DrvQueryFontFile(ULONG_PTR iFile, ULONG ulMode, ULONG cjBuf, ULONG* pulBuf);
}

// Releases the page surface and the output buffer of the record; does nothing
// for an invalid record. Safe to call when nothing is allocated.
void ReleaseSurface(DeviceInfo* pDev);
