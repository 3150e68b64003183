// DDI types of the driver frame: the function table, what the engine is told
// about the device, and the glyph set.
#pragma once

#include "engine/ddi.h"

using ULONG_PTR = uintptr_t;
using PTRDIFF = intptr_t;

// Font structures that the fixed-answer entry points take but never look into.
struct FONTOBJ;
struct GLYPHDATA;
struct TTPOLYGONHEADER;
struct DESIGNVECTOR;

// ------------------------------------------------------------------ driver entry
inline constexpr ULONG DDI_DRIVER_VERSION_NT4 = 0x00020000;

using PFN = void (*)();

// One row of the function table. The function's own signature is erased to PFN, so iFunc is the
// only record of its type: a caller has to cast pfn back to the PFN_Drv type that belongs to that
// index before calling it. A row that pairs an index with the wrong function still compiles and
// fails only when called.
struct DRVFN {
  ULONG iFunc;
  PFN pfn;
};

// Filled in through the pded argument of the module's export. The table carries no end marker, so
// c must equal the number of rows at pdrvfn.
struct DRVENABLEDATA {
  ULONG iDriverVersion;
  ULONG c;
  DRVFN* pdrvfn;
};
// The table pointer sits at offset 8 with either pointer size; the structure
// is 12 bytes with 32-bit pointers and 16 (padded) with 64-bit ones.
static_assert(sizeof(DRVFN) == ByPointerSize(8, 16));
// Two four-byte ULONGs come first, so the pointer is already aligned at 8 for either pointer size.
static_assert(offsetof(DRVENABLEDATA, pdrvfn) == 8);
static_assert(sizeof(DRVENABLEDATA) == ByPointerSize(12, 16));

// These numbers are part of the binary interface and have gaps, for instance 4 is followed by 7. A
// function is therefore found by comparing iFunc, not by its position in the table.
inline constexpr ULONG INDEX_DrvEnablePDEV = 0;
inline constexpr ULONG INDEX_DrvCompletePDEV = 1;
inline constexpr ULONG INDEX_DrvDisablePDEV = 2;
inline constexpr ULONG INDEX_DrvEnableSurface = 3;
inline constexpr ULONG INDEX_DrvDisableSurface = 4;
inline constexpr ULONG INDEX_DrvResetPDEV = 7;
inline constexpr ULONG INDEX_DrvDitherColor = 13;
inline constexpr ULONG INDEX_DrvTextOut = 23;
inline constexpr ULONG INDEX_DrvEscape = 24;
inline constexpr ULONG INDEX_DrvQueryFont = 26;
inline constexpr ULONG INDEX_DrvQueryFontTree = 27;
inline constexpr ULONG INDEX_DrvQueryFontData = 28;
inline constexpr ULONG INDEX_DrvSendPage = 32;
inline constexpr ULONG INDEX_DrvStartPage = 33;
inline constexpr ULONG INDEX_DrvEndDoc = 34;
inline constexpr ULONG INDEX_DrvStartDoc = 35;
inline constexpr ULONG INDEX_DrvLoadFontFile = 45;
inline constexpr ULONG INDEX_DrvQueryTrueTypeTable = 48;
inline constexpr ULONG INDEX_DrvQueryTrueTypeOutline = 49;
inline constexpr ULONG INDEX_DrvGetTrueTypeFile = 50;
inline constexpr ULONG INDEX_DrvQueryFontFile = 51;

// ------------------------------------------------------------------ GDIINFO
struct CIECHROMA {
  LONG x;
  LONG y;
  // Differs from y only in case and has the same type, so the compiler won't notice if the two are
  // swapped.
  LONG Y;
};

struct COLORINFO {
  CIECHROMA Red, Green, Blue, Cyan, Magenta, Yellow, AlignmentWhite;
  LONG RedGamma, GreenGamma, BlueGamma;
  LONG MagentaInCyanDye, YellowInCyanDye, CyanInMagentaDye;
  LONG YellowInMagentaDye, CyanInYellowDye, MagentaInYellowDye;
};
// Seven colours of 12 bytes make 84, and the nine LONGs after them add 36.
static_assert(sizeof(COLORINFO) == 120);

// Holds only four-byte values and structures built from them, so it has no padding and one layout
// for both pointer sizes. The engine reads it by offset: a member added, removed or moved shifts
// everything after it.
struct GDIINFO {
  ULONG ulVersion;
  ULONG ulTechnology;
  ULONG ulHorzSize;
  ULONG ulVertSize;
  ULONG ulHorzRes;
  ULONG ulVertRes;
  ULONG cBitsPixel;
  ULONG cPlanes;
  ULONG ulNumColors;
  ULONG flRaster;
  ULONG ulLogPixelsX;
  ULONG ulLogPixelsY;
  ULONG flTextCaps;
  ULONG ulDACRed;
  ULONG ulDACGreen;
  ULONG ulDACBlue;
  ULONG ulAspectX;
  ULONG ulAspectY;
  ULONG ulAspectXY;
  LONG xStyleStep;
  LONG yStyleStep;
  LONG denStyleStep;
  POINTL ptlPhysOffset;
  SIZEL szlPhysSize;
  ULONG ulNumPalReg;
  COLORINFO ciDevice;
  ULONG ulDevicePelsDPI;
  ULONG ulPrimaryOrder;
  ULONG ulHTPatternSize;
  ULONG ulHTOutputFormat;
  ULONG flHTFlags;
  ULONG ulVRefresh;
  ULONG ulBltAlignment;
  ULONG ulPanningHorzRes;
  ULONG ulPanningVertRes;
};
// 22 single values take 88 bytes, the offset and size pairs 16, and ulNumPalReg 4.
static_assert(offsetof(GDIINFO, ciDevice) == 108);
// 108 bytes before ciDevice, 120 for it, and nine ULONGs after it.
static_assert(sizeof(GDIINFO) == 264);

inline constexpr ULONG GDI_DRIVER_VERSION = 0x100;
inline constexpr ULONG DT_RASPRINTER = 2;
inline constexpr ULONG PRIMARY_ORDER_CBA = 4;
inline constexpr ULONG HT_FORMAT_1BPP = 0;
inline constexpr ULONG HT_FLAG_HAS_BLACK_DYE = 0x02;
inline constexpr ULONG HT_FLAG_ADDITIVE_PRIMS = 0x04;

// ------------------------------------------------------------------ DEVINFO
inline constexpr int LF_FACESIZE = 32;

struct LOGFONTW {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
// Five LONGs are 20 bytes, the eight BYTE members 8, and 32 two-byte characters 64.
static_assert(sizeof(LOGFONTW) == 92);

struct DEVINFO {
  FLONG flGraphicsCaps;
  LOGFONTW lfDefaultFont;
  LOGFONTW lfAnsiVarFont;
  LOGFONTW lfAnsiFixFont;
  ULONG cFonts;
  ULONG iDitherFormat;
  USHORT cxDither;
  USHORT cyDither;
  HPALETTE hpalDefault;
};
static_assert(offsetof(DEVINFO, lfDefaultFont) == 4);
// 4 bytes of flags plus two fonts of 92 bytes each.
static_assert(offsetof(DEVINFO, lfAnsiFixFont) == 188);
static_assert(offsetof(DEVINFO, cFonts) == 280);
// The palette handle follows the dither size directly with 32-bit pointers and
// after 4 bytes of padding with 64-bit ones.
static_assert(offsetof(DEVINFO, hpalDefault) == ByPointerSize(292, 296));
// The two USHORTs share one four-byte slot, so the members before the handle end at 292. A
// four-byte handle then ends at 296; an eight-byte one starts at 296 and ends at 304.
static_assert(sizeof(DEVINFO) == ByPointerSize(296, 304));

// Test for this value before using cFonts as a count, because the field is unsigned and would read
// as 4294967295.
inline constexpr ULONG DEVINFO_ASK_FONT_COUNT = 0xFFFFFFFF;  // cFonts: ask DrvQueryFont

// The GCAPS values are separate bits, combined with OR in flGraphicsCaps.
inline constexpr FLONG GCAPS_HALFTONE = 0x00000010;
inline constexpr FLONG GCAPS_COLOR_DITHER = 0x00000020;
inline constexpr FLONG GCAPS_MONO_DITHER = 0x00000400;
inline constexpr FLONG GCAPS_FORCEDITHER = 0x00800000;
inline constexpr LONG FW_NORMAL = 400;
inline constexpr BYTE DEFAULT_CHARSET = 1;
inline constexpr BYTE OUT_DEVICE_PRECIS = 5;

// ------------------------------------------------------------------ palette, surface
inline constexpr ULONG PAL_INDEXED = 0x00000001;
// Passed in flHooks of EngAssociateSurface. Having DrvTextOut in the function table is not enough:
// without this bit the engine draws text on the surface itself.
inline constexpr FLONG HOOK_TEXTOUT = 0x00000008;
inline constexpr ULONG DCR_HALFTONE = 2;

// Modes of DrvQueryFontFile.
inline constexpr ULONG QFF_DESCRIPTION = 1;
inline constexpr ULONG QFF_NUMFACES = 2;
// Has the same bits as DEVINFO_ASK_FONT_COUNT, so the meaning depends on where the value appears.
inline constexpr ULONG FD_ERROR = 0xFFFFFFFF;

// ------------------------------------------------------------------ glyph set
using HGLYPH = ULONG;

// A run of consecutive characters: entry i of phg is the handle for wcLow + i. With wcLow 0x20 and
// cGlyphs 95, the run covers 0x20 to 0x7E.
struct WCRUN {
  WCHAR wcLow;
  USHORT cGlyphs;
  HGLYPH* phg;
};

// A variable-length structure: sizeof counts just one run, so space for n runs is 16 + n *
// sizeof(WCRUN). Three runs take 40 bytes with 32-bit pointers and 64 with 64-bit ones, before any
// handle arrays that phg points to.
struct FD_GLYPHSET {
  ULONG cjThis;
  FLONG flAccel;
  ULONG cGlyphsSupported;
  ULONG cRuns;
  WCRUN awcrun[1];  // cRuns runs
};
static_assert(offsetof(WCRUN, phg) == ByPointerSize(4, 8));
static_assert(sizeof(WCRUN) == ByPointerSize(8, 16));
static_assert(offsetof(FD_GLYPHSET, awcrun) == 16);

// flAccel: what the glyph handles of a set are.
inline constexpr FLONG GS_UNICODE_HANDLES = 0x00000001;
inline constexpr FLONG GS_8BIT_HANDLES = 0x00000002;
inline constexpr FLONG GS_16BIT_HANDLES = 0x00000004;

// ------------------------------------------------------------------ entry points
// The module's export, and the device, surface, document and escape entries
// as the engine finds them in the function table.
using PFN_DrvEnableDriver = BOOL(APIENTRY*)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
using PFN_DrvEnablePDEV = DHPDEV(APIENTRY*)(DEVMODEW* pdm, PWSTR pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                                            ULONG cjCaps, GDIINFO* pGdiInfo, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                            PWSTR pwszDeviceName, HANDLE hPrinter);
using PFN_DrvCompletePDEV = void(APIENTRY*)(DHPDEV dhpdev, HDEV hdev);
using PFN_DrvDisablePDEV = void(APIENTRY*)(DHPDEV dhpdev);
using PFN_DrvEnableSurface = HSURF(APIENTRY*)(DHPDEV dhpdev);
using PFN_DrvDisableSurface = void(APIENTRY*)(DHPDEV dhpdev);
using PFN_DrvStartDoc = BOOL(APIENTRY*)(SURFOBJ* pso, PWSTR pwszDocName, DWORD dwJobId);
using PFN_DrvStartPage = BOOL(APIENTRY*)(SURFOBJ* pso);
using PFN_DrvSendPage = BOOL(APIENTRY*)(SURFOBJ* pso);
using PFN_DrvEndDoc = BOOL(APIENTRY*)(SURFOBJ* pso, FLONG fl);
using PFN_DrvEscape = ULONG(APIENTRY*)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
