// DDI types of device fonts: the face metrics the driver hands the engine,
// the glyph and device metrics it answers queries with, and the font,
// transform and float objects the engine passes in.
//
// The byte offsets inside the face metrics are 32 bits, as on the engine's
// platform, so that the structure keeps its published 184-byte layout.
#pragma once

#include "engine/ddi.h"
#include "engine/ddi_frame.h"

using PTRDIFF32 = int32_t;  // byte offset from the start of the structure
using FWORD = int16_t;    // a distance in the face's notional units
using FLOATL = ULONG;     // the bits of an IEEE single-precision number

struct POINTE {
  FLOATL x;
  FLOATL y;
};

// ------------------------------------------------------------------ IFIMETRICS
struct PANOSE {
  BYTE bFamilyType;
  BYTE bSerifStyle;
  BYTE bWeight;
  BYTE bProportion;
  BYTE bContrast;
  BYTE bStrokeVariation;
  BYTE bArmStyle;
  BYTE bLetterform;
  BYTE bMidline;
  BYTE bXHeight;
};
static_assert(sizeof(PANOSE) == 10);

struct IFIMETRICS {
  ULONG cjThis;  // bytes of the whole record, extra data included
  ULONG cjIfiExtra;
  PTRDIFF32 dpwszFamilyName;
  PTRDIFF32 dpwszStyleName;
  PTRDIFF32 dpwszFaceName;
  PTRDIFF32 dpwszUniqueName;
  PTRDIFF32 dpFontSim;
  LONG lEmbedId;
  LONG lItalicAngle;
  LONG lCharBias;
  PTRDIFF32 dpCharSets;
  BYTE jWinCharSet;
  BYTE jWinPitchAndFamily;
  USHORT usWinWeight;
  FLONG flInfo;
  USHORT fsSelection;
  USHORT fsType;
  FWORD fwdUnitsPerEm;
  FWORD fwdLowestPPEm;
  FWORD fwdWinAscender;
  FWORD fwdWinDescender;
  FWORD fwdMacAscender;
  FWORD fwdMacDescender;
  FWORD fwdMacLineGap;
  FWORD fwdTypoAscender;
  FWORD fwdTypoDescender;
  FWORD fwdTypoLineGap;
  FWORD fwdAveCharWidth;
  FWORD fwdMaxCharInc;
  FWORD fwdCapHeight;
  FWORD fwdXHeight;
  FWORD fwdSubscriptXSize;
  FWORD fwdSubscriptYSize;
  FWORD fwdSubscriptXOffset;
  FWORD fwdSubscriptYOffset;
  FWORD fwdSuperscriptXSize;
  FWORD fwdSuperscriptYSize;
  FWORD fwdSuperscriptXOffset;
  FWORD fwdSuperscriptYOffset;
  FWORD fwdUnderscoreSize;
  FWORD fwdUnderscorePosition;
  FWORD fwdStrikeoutSize;
  FWORD fwdStrikeoutPosition;
  BYTE chFirstChar;
  BYTE chLastChar;
  BYTE chDefaultChar;
  BYTE chBreakChar;
  WCHAR wcFirstChar;
  WCHAR wcLastChar;
  WCHAR wcDefaultChar;
  WCHAR wcBreakChar;
  POINTL ptlBaseline;
  POINTL ptlAspect;
  POINTL ptlCaret;
  RECTL rclFontBox;
  BYTE achVendId[4];
  ULONG cKerningPairs;
  ULONG ulPanoseCulture;
  PANOSE panose;
};
static_assert(sizeof(IFIMETRICS) == 184);
static_assert(alignof(IFIMETRICS) == 4);
#define KAVRO_IFI_AT(field, off) static_assert(offsetof(IFIMETRICS, field) == (off))
KAVRO_IFI_AT(cjThis, 0);
KAVRO_IFI_AT(cjIfiExtra, 4);
KAVRO_IFI_AT(dpwszFamilyName, 8);
KAVRO_IFI_AT(dpwszStyleName, 12);
KAVRO_IFI_AT(dpwszFaceName, 16);
KAVRO_IFI_AT(dpwszUniqueName, 20);
KAVRO_IFI_AT(dpFontSim, 24);
KAVRO_IFI_AT(lEmbedId, 28);
KAVRO_IFI_AT(lItalicAngle, 32);
KAVRO_IFI_AT(lCharBias, 36);
KAVRO_IFI_AT(dpCharSets, 40);
KAVRO_IFI_AT(jWinCharSet, 44);
KAVRO_IFI_AT(jWinPitchAndFamily, 45);
KAVRO_IFI_AT(usWinWeight, 46);
KAVRO_IFI_AT(flInfo, 48);
KAVRO_IFI_AT(fsSelection, 52);
KAVRO_IFI_AT(fsType, 54);
KAVRO_IFI_AT(fwdUnitsPerEm, 56);
KAVRO_IFI_AT(fwdWinAscender, 60);
KAVRO_IFI_AT(fwdWinDescender, 62);
KAVRO_IFI_AT(fwdMacAscender, 64);
KAVRO_IFI_AT(fwdMacDescender, 66);
KAVRO_IFI_AT(fwdMacLineGap, 68);
KAVRO_IFI_AT(fwdTypoAscender, 70);
KAVRO_IFI_AT(fwdTypoDescender, 72);
KAVRO_IFI_AT(fwdTypoLineGap, 74);
KAVRO_IFI_AT(fwdAveCharWidth, 76);
KAVRO_IFI_AT(fwdMaxCharInc, 78);
KAVRO_IFI_AT(fwdUnderscoreSize, 100);
KAVRO_IFI_AT(fwdUnderscorePosition, 102);
KAVRO_IFI_AT(fwdStrikeoutSize, 104);
KAVRO_IFI_AT(fwdStrikeoutPosition, 106);
KAVRO_IFI_AT(chFirstChar, 108);
KAVRO_IFI_AT(chLastChar, 109);
KAVRO_IFI_AT(chDefaultChar, 110);
KAVRO_IFI_AT(chBreakChar, 111);
KAVRO_IFI_AT(wcFirstChar, 112);
KAVRO_IFI_AT(wcBreakChar, 118);
KAVRO_IFI_AT(ptlBaseline, 120);
KAVRO_IFI_AT(ptlAspect, 128);
KAVRO_IFI_AT(ptlCaret, 136);
KAVRO_IFI_AT(rclFontBox, 144);
KAVRO_IFI_AT(achVendId, 160);
KAVRO_IFI_AT(cKerningPairs, 164);
KAVRO_IFI_AT(ulPanoseCulture, 168);
KAVRO_IFI_AT(panose, 172);
#undef KAVRO_IFI_AT

inline constexpr BYTE ANSI_CHARSET = 0;
inline constexpr BYTE FIXED_PITCH = 0x01;
inline constexpr BYTE VARIABLE_PITCH = 0x02;
inline constexpr BYTE FF_SWISS = 0x20;

inline constexpr FLONG FM_INFO_TECH_BITMAP = 0x00000002;
inline constexpr FLONG FM_INFO_TECH_OUTLINE_NOT_TRUETYPE = 0x00000008;
inline constexpr FLONG FM_INFO_ARB_XFORMS = 0x00000010;
inline constexpr FLONG FM_INFO_1BPP = 0x00000020;
inline constexpr FLONG FM_INFO_INTEGER_WIDTH = 0x00000800;
inline constexpr FLONG FM_INFO_CONSTANT_WIDTH = 0x00001000;
inline constexpr FLONG FM_INFO_RETURNS_STROKES = 0x00010000;
inline constexpr FLONG FM_INFO_RETURNS_BITMAPS = 0x00020000;
inline constexpr FLONG FM_INFO_RIGHT_HANDED = 0x00080000;
inline constexpr FLONG FM_INFO_90DEGREE_ROTATIONS = 0x00200000;
inline constexpr FLONG FM_INFO_OPTICALLY_FIXED_PITCH = 0x00400000;

// ------------------------------------------------------------------ glyphs
struct GLYPHBITS {
  POINTL ptlOrigin;
  SIZEL sizlBitmap;
  BYTE aj[1];  // the rows of the bitmap
};

struct PATHOBJ;

union GLYPHDEF {
  GLYPHBITS* pgb;
  PATHOBJ* ppo;
};

struct GLYPHDATA {
  GLYPHDEF gdf;
  HGLYPH hg;
  FIX fxD;          // advance along the baseline
  FIX fxA;          // leading bearing
  FIX fxAB;         // advance less the trailing bearing
  FIX fxInkTop;     // ink above the baseline, across it
  FIX fxInkBottom;  // ink below the baseline, negative below
  RECTL rclInk;
  POINTQF ptqD;  // the advance as a device vector, 28.36 in each 64-bit half
};
// The 64-bit advance is 8-aligned on the engine's platforms, so 4 bytes of
// padding precede it with 32-bit pointers and the size is the same.
static_assert(offsetof(GLYPHDATA, hg) == ByPointerSize(4, 8));
static_assert(offsetof(GLYPHDATA, rclInk) == ByPointerSize(28, 32));
static_assert(offsetof(GLYPHDATA, ptqD) == 48);
static_assert(sizeof(GLYPHDATA) == 64);

// ------------------------------------------------------------------ realised face
struct FD_XFORM {
  FLOATL eXX;
  FLOATL eXY;
  FLOATL eYX;
  FLOATL eYY;
};

struct FD_DEVICEMETRICS {
  FLONG flRealizedType;
  POINTE pteBase;  // unit vector along the baseline, in device space
  POINTE pteSide;  // unit vector towards the ascender, in device space
  LONG lD;         // advance of every glyph of a fixed-pitch face, else 0
  FIX fxMaxAscender;
  FIX fxMaxDescender;
  POINTL ptlUnderline1;
  POINTL ptlStrikeOut;
  POINTL ptlULThickness;
  POINTL ptlSOThickness;
  ULONG cxMax;
  ULONG cyMax;
  ULONG cjGlyphMax;
  FD_XFORM fdxQuantized;
  LONG lNonLinearExtLeading;
  LONG lNonLinearIntLeading;
  LONG lNonLinearMaxCharWidth;
  LONG lNonLinearAvgCharWidth;
  LONG lMinA;
  LONG lMinC;
  LONG lMinD;
  LONG alReserved[1];
};
static_assert(sizeof(FD_DEVICEMETRICS) == 124);
static_assert(offsetof(FD_DEVICEMETRICS, lD) == 20);
static_assert(offsetof(FD_DEVICEMETRICS, cxMax) == 64);
static_assert(offsetof(FD_DEVICEMETRICS, lNonLinearExtLeading) == 92);

// ------------------------------------------------------------------ engine objects
// A font realised for one transform. The engine owns it.
struct FONTOBJ {
  ULONG iUniq;   // changes whenever the realisation does
  ULONG iFace;   // device face index, 1 to the number of faces
  ULONG cxMax;   // widest glyph in device pixels
  FLONG flFontType;
  ULONG_PTR iTTUniq;
  ULONG_PTR iFile;  // 0 for device faces
  SIZEL sizLogResPpi;
  ULONG ulStyleSize;
  PVOID pvConsumer;
  PVOID pvProducer;
};
static_assert(offsetof(FONTOBJ, iFile) == ByPointerSize(20, 24));
static_assert(offsetof(FONTOBJ, pvConsumer) == ByPointerSize(36, 48));
static_assert(sizeof(FONTOBJ) == ByPointerSize(44, 64));

// The notional-to-device transform of a realised font. Only the engine looks inside.
struct XFORMOBJ {
  ULONG ulReserved;
};

// An engine float. Only the engine looks inside.
struct FLOATOBJ {
  ULONG ul1;
  ULONG ul2;
};

inline constexpr FLONG DEVICE_FONTTYPE = 0x0002;

inline constexpr ULONG XF_LTOL = 0;
inline constexpr ULONG XF_LTOFX = 2;

inline constexpr ULONG QFD_GLYPHANDBITMAP = 1;
inline constexpr ULONG QFD_GLYPHANDOUTLINE = 2;
inline constexpr ULONG QFD_MAXEXTENTS = 3;

inline constexpr ULONG QFT_LIGATURES = 1;
inline constexpr ULONG QFT_KERNPAIRS = 2;
inline constexpr ULONG QFT_GLYPHSET = 3;

// The font queries as the engine finds them in the driver's function table.
using PFN_DrvQueryFont = IFIMETRICS*(APIENTRY*)(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid);
using PFN_DrvQueryFontTree = PVOID(APIENTRY*)(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR* pid);
using PFN_DrvQueryFontData = LONG(APIENTRY*)(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd,
                                             PVOID pv, ULONG cjSize);
