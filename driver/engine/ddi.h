// The engine's DDI types, as this driver and its host exchange them.
//
// Written from the published member names with fixed-width types: the engine's
// LONG and ULONG are 32 bits and WCHAR is 16 on every platform, where `long`
// and `wchar_t` are wider on 64-bit Linux. Every size and offset that the
// printer's settings or the engine rely on is checked. Structures that hold a
// pointer have one layout for 32-bit and one for 64-bit pointers, and their
// checks state both.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the DEVMODE settings are little-endian and read in place");
static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "the layouts are stated for 32- and 64-bit pointers");

// A size or offset of a structure that holds pointers: the first value with
// 32-bit pointers, the second with 64-bit ones.
constexpr size_t ByPointerSize(size_t on32, size_t on64) { return sizeof(void*) == 4 ? on32 : on64; }

// The calling convention of every call between the engine and the driver,
// both ways: the DDI entry points, the function table's types and the engine
// services. On 32-bit x86 Windows that is stdcall (the callee pops its
// arguments); elsewhere the platform has one convention and this is empty.
#ifndef APIENTRY
#if defined(_WIN32) && defined(__i386__)
#define APIENTRY __stdcall
#else
#define APIENTRY
#endif
#endif

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using LONG = int32_t;
using ULONG = uint32_t;
using FLONG = uint32_t;
using INT = int32_t;
using UINT = uint32_t;
using WCHAR = char16_t;
using PWSTR = WCHAR*;
using PVOID = void*;
using FIX = int32_t;  // 28.4 fixed point
using MIX = ULONG;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Opaque handles: distinct types, so that one cannot stand in for another.
#define KAVRO_DECLARE_HANDLE(name) \
  struct name##__;                 \
  using name = name##__*
KAVRO_DECLARE_HANDLE(HANDLE_);
KAVRO_DECLARE_HANDLE(DHPDEV);
KAVRO_DECLARE_HANDLE(DHSURF);
KAVRO_DECLARE_HANDLE(HDEV);
KAVRO_DECLARE_HANDLE(HSURF);
KAVRO_DECLARE_HANDLE(HPALETTE);
KAVRO_DECLARE_HANDLE(HMODULE_);
#undef KAVRO_DECLARE_HANDLE
using HANDLE = void*;
using HBITMAP = HSURF;

struct POINTL {
  LONG x;
  LONG y;
};
struct SIZEL {
  LONG cx;
  LONG cy;
};
struct RECTL {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
struct POINTFIX {
  FIX x;
  FIX y;
};
struct POINTQF {  // two 64-bit fixed-point numbers as the engine writes them
  int64_t x;
  int64_t y;
};

// ------------------------------------------------------------------ DEVMODEW
inline constexpr int CCHDEVICENAME = 32;
inline constexpr int CCHFORMNAME = 32;

struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  SHORT dmOrientation;
  SHORT dmPaperSize;
  SHORT dmPaperLength;
  SHORT dmPaperWidth;
  SHORT dmScale;
  SHORT dmCopies;
  SHORT dmDefaultSource;
  SHORT dmPrintQuality;
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  DWORD dmDisplayFlags;
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};
static_assert(sizeof(DEVMODEW) == 220);
static_assert(offsetof(DEVMODEW, dmSize) == 68);
static_assert(offsetof(DEVMODEW, dmDriverExtra) == 70);
static_assert(offsetof(DEVMODEW, dmOrientation) == 76);
static_assert(offsetof(DEVMODEW, dmPaperSize) == 78);
static_assert(offsetof(DEVMODEW, dmPaperLength) == 80);
static_assert(offsetof(DEVMODEW, dmPaperWidth) == 82);
static_assert(offsetof(DEVMODEW, dmScale) == 84);
static_assert(offsetof(DEVMODEW, dmCopies) == 86);
static_assert(offsetof(DEVMODEW, dmPrintQuality) == 90);
static_assert(offsetof(DEVMODEW, dmYResolution) == 96);
static_assert(offsetof(DEVMODEW, dmFormName) == 102);
static_assert(offsetof(DEVMODEW, dmLogPixels) == 166);
static_assert(offsetof(DEVMODEW, dmPanningHeight) == 216);

// The label settings: the private tail of the DEVMODEW, from byte 220 on.
// Bytes named reserved belong to the settings component and are never touched.
struct LABELSETTINGS {
  int8_t DotsPerMm;
  uint8_t reserved221;
  int16_t LabelWidth;   // tenths of a millimetre
  int16_t LabelLength;  // tenths of a millimetre
  uint8_t reserved226[6];
  uint8_t LabelSizeChanged;
  uint8_t reserved233[102];
  uint8_t BinaryOutput;
  uint8_t Compress;
  uint8_t SendPrefix;
  uint8_t Crop;
  uint8_t Delta;
  uint8_t reserved340[2];
  int16_t HalftonePattern;
  uint8_t reserved344[2];
  uint8_t DebugComments;
  uint8_t NoDeviceFonts;
  uint8_t reserved348;
  char Prefix[80];  // NUL-terminated unless it fills all 80 bytes
};

// A DEVMODEW followed by its label settings, as the settings component writes it.
struct KAVRODEVMODE {
  DEVMODEW dm;
  LABELSETTINGS ls;
};
inline constexpr size_t LABELSETTINGS_END = 429;  // one past the last byte the driver reads
static_assert(offsetof(KAVRODEVMODE, ls) == 220);
#define KAVRO_LS_AT(field, off) \
  static_assert(offsetof(KAVRODEVMODE, ls) + offsetof(LABELSETTINGS, field) == (off))
KAVRO_LS_AT(DotsPerMm, 220);
KAVRO_LS_AT(LabelWidth, 222);
KAVRO_LS_AT(LabelLength, 224);
KAVRO_LS_AT(LabelSizeChanged, 232);
KAVRO_LS_AT(BinaryOutput, 335);
KAVRO_LS_AT(Compress, 336);
KAVRO_LS_AT(SendPrefix, 337);
KAVRO_LS_AT(Crop, 338);
KAVRO_LS_AT(Delta, 339);
KAVRO_LS_AT(HalftonePattern, 342);
KAVRO_LS_AT(DebugComments, 346);
KAVRO_LS_AT(NoDeviceFonts, 347);
KAVRO_LS_AT(Prefix, 349);
#undef KAVRO_LS_AT
static_assert(offsetof(KAVRODEVMODE, ls) + offsetof(LABELSETTINGS, Prefix) + 80 == LABELSETTINGS_END);

// ------------------------------------------------------------------ SURFOBJ
inline constexpr ULONG BMF_1BPP = 1;
inline constexpr FLONG BMF_TOPDOWN = 0x0001;
inline constexpr USHORT STYPE_BITMAP = 0;

struct SURFOBJ {
  DHSURF dhsurf;
  HSURF hsurf;
  DHPDEV dhpdev;
  HDEV hdev;
  SIZEL sizlBitmap;
  ULONG cjBits;
  PVOID pvBits;
  PVOID pvScan0;
  LONG lDelta;
  ULONG iUniq;
  ULONG iBitmapFormat;
  USHORT iType;
  USHORT fjBitmap;
};
static_assert(offsetof(SURFOBJ, sizlBitmap) == ByPointerSize(16, 32));
static_assert(offsetof(SURFOBJ, pvBits) == ByPointerSize(28, 48));
static_assert(offsetof(SURFOBJ, lDelta) == ByPointerSize(36, 64));
static_assert(offsetof(SURFOBJ, fjBitmap) == ByPointerSize(50, 78));
static_assert(sizeof(SURFOBJ) == ByPointerSize(52, 80));

// ------------------------------------------------------------------ constants
inline constexpr ULONG ERROR_INVALID_PARAMETER = 87;
inline constexpr ULONG ERROR_BAD_DRIVER_LEVEL = 119;

inline constexpr ULONG ED_ABORTDOC = 1;
inline constexpr ULONG QUERYESCSUPPORT = 8;
inline constexpr ULONG PASSTHROUGH = 19;

// Tag of every block the driver takes from the engine's pool: reads "DPKK" in memory.
inline constexpr ULONG KAVRO_TAG = 'D' | ('P' << 8) | ('K' << 16) | (ULONG('K') << 24);
