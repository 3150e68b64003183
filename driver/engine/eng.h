// The graphics engine services that the driver imports.
//
// The driver calls nothing else of the system. A real engine provides these;
// on our machines the host's engine library does (host/engine/), and
// libkavro.so leaves them undefined, to be bound to whoever loads it.
#pragma once

#include "engine/ddi.h"

// Imported from the engine: on Windows through the engine module's import
// library, elsewhere left undefined in the driver module and bound when it loads.
#if defined(_WIN32)
#define KAVRO_ENGAPI extern "C"
#else
#define KAVRO_ENGAPI extern "C" __attribute__((visibility("default")))
#endif

KAVRO_ENGAPI PVOID APIENTRY EngAllocMem(ULONG fl, ULONG cj, ULONG tag);
KAVRO_ENGAPI void APIENTRY EngFreeMem(PVOID pv);
KAVRO_ENGAPI BOOL APIENTRY EngWritePrinter(HANDLE hPrinter, PVOID pBuf, DWORD cjBuf, DWORD* pcWritten);
KAVRO_ENGAPI BOOL APIENTRY EngCheckAbort(SURFOBJ* pso);
KAVRO_ENGAPI void APIENTRY EngSetLastError(ULONG iError);

// The objects below are defined with the parts of the driver that use them.
struct FD_GLYPHSET;
struct FONTOBJ;
struct STROBJ;
struct CLIPOBJ;
struct BRUSHOBJ;
struct XFORMOBJ;
struct FLOATOBJ;
struct IFIMETRICS;

KAVRO_ENGAPI PWSTR APIENTRY EngGetDriverName(HDEV hdev);
KAVRO_ENGAPI HANDLE APIENTRY EngLoadModule(PWSTR pwsz);
KAVRO_ENGAPI void APIENTRY EngFreeModule(HANDLE h);
KAVRO_ENGAPI HPALETTE APIENTRY EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                                                FLONG flGreen, FLONG flBlue);
KAVRO_ENGAPI BOOL APIENTRY EngDeletePalette(HPALETTE hpal);
KAVRO_ENGAPI FD_GLYPHSET* APIENTRY EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars);
KAVRO_ENGAPI HBITMAP APIENTRY EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
KAVRO_ENGAPI BOOL APIENTRY EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
KAVRO_ENGAPI BOOL APIENTRY EngDeleteSurface(HSURF hsurf);
KAVRO_ENGAPI BOOL APIENTRY EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                      RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                      MIX mix);
KAVRO_ENGAPI IFIMETRICS* APIENTRY FONTOBJ_pifi(FONTOBJ* pfo);
KAVRO_ENGAPI XFORMOBJ* APIENTRY FONTOBJ_pxoGetXform(FONTOBJ* pfo);
KAVRO_ENGAPI BOOL APIENTRY XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut);
KAVRO_ENGAPI void APIENTRY FLOATOBJ_SetLong(FLOATOBJ* pf, LONG l);
KAVRO_ENGAPI void APIENTRY FLOATOBJ_DivLong(FLOATOBJ* pf, LONG l);
KAVRO_ENGAPI ULONG APIENTRY FLOATOBJ_GetFloat(FLOATOBJ* pf);  // the IEEE single-precision bits
KAVRO_ENGAPI INT APIENTRY EngMulDiv(INT a, INT b, INT c);
