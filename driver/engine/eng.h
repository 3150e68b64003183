// The graphics engine services that the driver imports.
//
// The driver calls nothing else of the system. A real engine provides these;
// on our machines the host's engine library does (host/engine/), and
// libkavro.so leaves them undefined, to be bound to whoever loads it.
#pragma once

#include "engine/ddi.h"

#define KAVRO_ENGAPI extern "C" __attribute__((visibility("default")))

KAVRO_ENGAPI PVOID EngAllocMem(ULONG fl, ULONG cj, ULONG tag);
KAVRO_ENGAPI void EngFreeMem(PVOID pv);
KAVRO_ENGAPI BOOL EngWritePrinter(HANDLE hPrinter, PVOID pBuf, DWORD cjBuf, DWORD* pcWritten);
KAVRO_ENGAPI BOOL EngCheckAbort(SURFOBJ* pso);
KAVRO_ENGAPI void EngSetLastError(ULONG iError);

// The objects below are defined with the parts of the driver that use them.
struct FD_GLYPHSET;
struct FONTOBJ;
struct STROBJ;
struct CLIPOBJ;
struct BRUSHOBJ;
struct XFORMOBJ;
struct FLOATOBJ;
struct IFIMETRICS;

KAVRO_ENGAPI PWSTR EngGetDriverName(HDEV hdev);
KAVRO_ENGAPI HANDLE EngLoadModule(PWSTR pwsz);
KAVRO_ENGAPI void EngFreeModule(HANDLE h);
KAVRO_ENGAPI HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed,
                                       FLONG flGreen, FLONG flBlue);
KAVRO_ENGAPI BOOL EngDeletePalette(HPALETTE hpal);
KAVRO_ENGAPI FD_GLYPHSET* EngComputeGlyphSet(INT nCodePage, INT nFirstChar, INT cChars);
KAVRO_ENGAPI HBITMAP EngCreateBitmap(SIZEL sizl, LONG lWidth, ULONG iFormat, FLONG fl, PVOID pvBits);
KAVRO_ENGAPI BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
KAVRO_ENGAPI BOOL EngDeleteSurface(HSURF hsurf);
KAVRO_ENGAPI BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                             RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                             MIX mix);
KAVRO_ENGAPI IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo);
KAVRO_ENGAPI XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo);
KAVRO_ENGAPI BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, PVOID pvIn, PVOID pvOut);
KAVRO_ENGAPI void FLOATOBJ_SetLong(FLOATOBJ* pf, LONG l);
KAVRO_ENGAPI void FLOATOBJ_DivLong(FLOATOBJ* pf, LONG l);
KAVRO_ENGAPI ULONG FLOATOBJ_GetFloat(FLOATOBJ* pf);  // the IEEE single-precision bits
KAVRO_ENGAPI INT EngMulDiv(INT a, INT b, INT c);
