// The device record: all per-device state, with the label settings copied in.
#pragma once

#include "engine/ddi.h"

struct DEVINFO;
struct FD_GLYPHSET;
struct DEVFONT;

inline constexpr ULONG DEVICEINFO_SIGNATURE = 0x4444;
inline constexpr int MAX_DEVICE_FONTS = 198;  // pIFI has room for one more

// Fields in the order of the record. Allocated zero-filled by DrvEnablePDEV.
struct DeviceInfo {
  ULONG Signature;        // DEVICEINFO_SIGNATURE once the record is complete
  SHORT Orientation;      // dmOrientation: 1 portrait, 2 landscape
  DEVINFO* pDevInfo;      // the engine's DEVINFO that DrvEnablePDEV filled
  SHORT FontCount;        // device font records in pIFI
  DEVFONT* pIFI[MAX_DEVICE_FONTS + 1];  // slot n - 1 for engine face number n
  HANDLE hModule;         // the driver's own module, unloaded by DrvDisablePDEV
  HANDLE hPrinter;        // every byte of output goes here
  HDEV hdev;              // the engine's handle of this device
  HPALETTE hPalette;      // the two-entry palette
  BYTE* pvSurface;        // the page bitmap's bits
  const FD_GLYPHSET* pGlyphSet;  // the module-wide glyph set
  HBITMAP hBitmap;        // the engine bitmap over pvSurface
  LONG WidthDots;         // page width in dots; 0 makes the device refuse pages
  LONG HeightDots;        // page height in dots
  LONG Dpi;               // dots per inch; 0 makes the device refuse pages
  LONG DotsPerMm;         // resolution class: 6, 8, 12 or 24
  SHORT WidthTenthMm;     // page width after orientation
  SHORT HeightTenthMm;    // page height after orientation
  ULONG LabelOpen;        // the header of the label being built has been written
  BYTE* pDeltaBitmap;     // difference image, one page (document buffer)
  BYTE* pOutput;          // turned image, hexadecimal text, archive
  char* pTmp1;            // row buffer: output of Compression
  char* pTmp2;            // row buffer: the previous hexadecimal row
  char* pTmp3;            // row buffer: output of ADCompression
  BYTE* pPrevBitmap;      // the previous label's image, one page (document buffer)
  BYTE BinaryOutput;
  BYTE Compress;
  BYTE SendPrefix;
  BYTE Crop;
  BYTE Delta;
  ULONG PassThrough;      // a pass-through escape arrived since the last page
  LONG Copies;            // dmCopies, sign-extended
  LONG PageCount;         // labels sent in the current document
  BYTE DebugComments;
  char Prefix[80 + 1];    // always NUL-terminated here
  BYTE WholeLabel;        // the open label goes out whole, on a cleared image memory
  BYTE PrinterKeeps;      // the printer keeps the last label's image and prints the next reversed into it
};

BOOL IsValidDeviceInfo(const DeviceInfo* pDev);

namespace kavro {

// Settings intake, in the order DrvEnablePDEV runs it.
// Checks and rewrites the DEVMODE's paper fields in place; FALSE when it has
// no label size (or is missing, or too short to hold the label settings).
BOOL NormalizeDevmode(DEVMODEW* pdm);
// Copies the label settings of a normalised DEVMODE into the record.
void CopySettings(DeviceInfo* pDev, const DEVMODEW* pdm);
// Derives resolution and page size. A size that gives no dots, negative dots
// or a bitmap too large for 32-bit sizes leaves WidthDots and HeightDots 0.
void SetupGeometry(DeviceInfo* pDev, const DEVMODEW* pdm);

// The label settings behind a DEVMODE that NormalizeDevmode accepted.
inline LABELSETTINGS* Settings(DEVMODEW* pdm) { return &reinterpret_cast<KAVRODEVMODE*>(pdm)->ls; }
inline const LABELSETTINGS* Settings(const DEVMODEW* pdm) {
  return &reinterpret_cast<const KAVRODEVMODE*>(pdm)->ls;
}

}  // namespace kavro
