// The device font record: what the engine gets for one offered face size.
//
// One 880-byte block holds the face metrics the engine reads, the name
// strings its offsets point at, and at its very end the parameters text
// output needs to write the face's field command. The engine hands the record
// back with every realised font, so the parameters travel with it; readers
// find them from the record's own start and size, never from a fixed address.
#pragma once

#include "engine/ddi_font.h"

struct DeviceInfo;

// Per-face parameters, filled from the catalogue. Bytes no field covers are zero.
struct FONTPARAM {
  char Tag[16];         // "FontParam", NUL-padded
  SHORT iFace;          // face index, set when the face list is built
  SHORT BarWidth;       // narrow bar in dots; 0 for text faces
  SHORT BarRatio;       // wide-to-narrow ratio; 0 for text faces and POSTNET
  SHORT FontId;         // 1 to 42, one per face name
  SHORT CmdLetter;      // ASCII letter of the font or barcode command
  SHORT HumanReadable;  // low byte 'Y' or 'N' for barcodes, 0 for text faces
  SHORT PostnetHeight;  // POSTNET bar height in dots, else 0
  SHORT CellHeight;     // base (magnification 1) cell of a text face, in dots
  SHORT CellWidth;      // text faces; EAN-13 and UPC-A: one digit, 7 x BarWidth
  SHORT CellAscent;     // base ascent of a text face
  BYTE Reserved[20];
};
static_assert(sizeof(FONTPARAM) == 56);
static_assert(offsetof(FONTPARAM, iFace) == 16);
static_assert(offsetof(FONTPARAM, CellAscent) == 34);

inline constexpr char FONTPARAM_TAG[] = "FontParam";
static_assert(sizeof(FONTPARAM_TAG) <= sizeof(FONTPARAM::Tag));

inline constexpr int DEVFONT_NAME_CHARS = 40;

struct DEVFONT {
  IFIMETRICS ifi;
  WCHAR FamilyName[DEVFONT_NAME_CHARS];
  WCHAR StyleName[DEVFONT_NAME_CHARS];  // stays empty
  WCHAR FaceName[DEVFONT_NAME_CHARS];
  WCHAR UniqueName[DEVFONT_NAME_CHARS];  // stays empty
  BYTE Reserved[320];
  FONTPARAM Param;
};
static_assert(sizeof(DEVFONT) == 880);
static_assert(offsetof(DEVFONT, ifi) == 0);
static_assert(offsetof(DEVFONT, FamilyName) == 184);
static_assert(offsetof(DEVFONT, StyleName) == 264);
static_assert(offsetof(DEVFONT, FaceName) == 344);
static_assert(offsetof(DEVFONT, UniqueName) == 424);
static_assert(offsetof(DEVFONT, Reserved) == 504);
static_assert(offsetof(DEVFONT, Param) == 880 - 56);

// The parameter block of a record: its last 56 bytes, as cjThis says.
inline FONTPARAM* FontParamOf(IFIMETRICS* pifi) {
  return reinterpret_cast<FONTPARAM*>(reinterpret_cast<BYTE*>(pifi) + pifi->cjThis - sizeof(FONTPARAM));
}
inline const FONTPARAM* FontParamOf(const IFIMETRICS* pifi) {
  return reinterpret_cast<const FONTPARAM*>(reinterpret_cast<const BYTE*>(pifi) + pifi->cjThis -
                                            sizeof(FONTPARAM));
}

// Record builders. Each returns its argument.
IFIMETRICS* InitFixedIFI(IFIMETRICS* pifi);
IFIMETRICS* InitScalableIFI(IFIMETRICS* pifi);
IFIMETRICS* SetupIFI(IFIMETRICS* pifi);

// The record of catalogue number n at the device's resolution (Dpi and
// DotsPerMm are all it reads), owned by the caller; null when the size is not
// offered there, n names no face, or memory is short.
DEVFONT* BuildIFI(const DeviceInfo* pDev, LONG n);
