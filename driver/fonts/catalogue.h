// The resident font catalogue: every face the printers carry, the sizes in
// which each is offered, and the values the engine and text output need.
//
// Three numbers identify a face. The catalogue number (1 to 198) is a face
// size's position in the catalogue; the face list tries them in order. The
// face index is the engine's number for a face: its position among the
// catalogue numbers offered at the current resolution. The font id (1 to 42)
// names the printer font or symbology; every size of a name shares it.
//
// Text faces are offered from 8 to 72 points; barcodes wherever the printer
// family has a bar width for them; the scalable face and POSTNET always; the
// symbol face never. Metrics are whole printer dots.
#pragma once

#include "engine/ddi.h"

struct FONTPARAM;

namespace kavro {

enum class FaceKind : BYTE { Bitmap, OcrB, OcrA, Symbol, Scalable, Code39, Code128, Ean13, UpcA, Postnet };

inline constexpr int kFaceNames = 42;
inline constexpr int kFaceNameChars = 20;
inline constexpr int kCatalogueSize = 198;
inline constexpr SHORT kSymbolFontId = 8;
inline constexpr SHORT kScalableFontId = 9;
inline constexpr SHORT kFirstBarcodeFontId = 10;
inline constexpr SHORT kPostnetFontId = 42;

// ------------------------------------------------------------------ face names
// Row r is font id r + 1. A text face prints with the font command of its
// letter, a barcode with the barcode command of its letter.
struct ResidentFace {
  WCHAR Name[kFaceNameChars];  // NUL-padded
  FaceKind Kind;
  char CmdLetter;  // 0 for the symbol face, which is never printed
};

inline constexpr ResidentFace lpResidentFontName[kFaceNames] = {
    {u"Kavro Font A", FaceKind::Bitmap, 'A'},
    {u"Kavro Font B", FaceKind::Bitmap, 'B'},
    {u"Kavro Font D", FaceKind::Bitmap, 'D'},
    {u"Kavro OCR-B", FaceKind::OcrB, 'E'},
    {u"Kavro Font F", FaceKind::Bitmap, 'F'},
    {u"Kavro Font G", FaceKind::Bitmap, 'G'},
    {u"Kavro OCR-A", FaceKind::OcrA, 'H'},
    {u"Kavro Symbol", FaceKind::Symbol, 0},
    {u"Kavro  Scalable", FaceKind::Scalable, '0'},
    {u"KV 39* 7mil/2:1", FaceKind::Code39, '3'},
    {u"KV 39* 7mil/3:1", FaceKind::Code39, '3'},
    {u"KV 39* 10mil/2:1", FaceKind::Code39, '3'},
    {u"KV 39* 10mil/3:1", FaceKind::Code39, '3'},
    {u"KV 39* 13mil/2:1", FaceKind::Code39, '3'},
    {u"KV 39* 13mil/3:1", FaceKind::Code39, '3'},
    {u"KV 39* 15mil/2:1", FaceKind::Code39, '3'},
    {u"KV 39* 15mil/3:1", FaceKind::Code39, '3'},
    {u"KV 39 7mil/2:1", FaceKind::Code39, '3'},
    {u"KV 39 7mil/3:1", FaceKind::Code39, '3'},
    {u"KV 39 10mil/2:1", FaceKind::Code39, '3'},
    {u"KV 39 10mil/3:1", FaceKind::Code39, '3'},
    {u"KV 39 13mil/2:1", FaceKind::Code39, '3'},
    {u"KV 39 13mil/3:1", FaceKind::Code39, '3'},
    {u"KV 39 15mil/2:1", FaceKind::Code39, '3'},
    {u"KV 39 15mil/3:1", FaceKind::Code39, '3'},
    {u"KV 128B* 7mil", FaceKind::Code128, 'C'},
    {u"KV 128B* 10mil", FaceKind::Code128, 'C'},
    {u"KV 128B* 13mil", FaceKind::Code128, 'C'},
    {u"KV 128B* 15mil", FaceKind::Code128, 'C'},
    {u"KV 128B 7mil", FaceKind::Code128, 'C'},
    {u"KV 128B 10mil", FaceKind::Code128, 'C'},
    {u"KV 128B 13mil", FaceKind::Code128, 'C'},
    {u"KV 128B 15mil", FaceKind::Code128, 'C'},
    {u"KV EAN13* 77mag", FaceKind::Ean13, 'E'},
    {u"KV EAN13* 102mag", FaceKind::Ean13, 'E'},
    {u"KV EAN13* 115mag", FaceKind::Ean13, 'E'},
    {u"KV EAN13* 128mag", FaceKind::Ean13, 'E'},
    {u"KV UPCA* 77mag", FaceKind::UpcA, 'U'},
    {u"KV UPCA* 102mag", FaceKind::UpcA, 'U'},
    {u"KV UPCA* 115mag", FaceKind::UpcA, 'U'},
    {u"KV UPCA* 128mag", FaceKind::UpcA, 'U'},
    {u"KV Postnet", FaceKind::Postnet, 'Z'},
};

// A "*" in a barcode face's name: the symbol is printed with its
// human-readable interpretation line.
constexpr bool NameHasStar(const WCHAR* name) {
  for (int i = 0; i < kFaceNameChars && name[i]; ++i)
    if (name[i] == u'*') return true;
  return false;
}

// The wide-to-narrow ratio a Code 39 name carries as "2:1" or "3:1".
constexpr SHORT NameRatio(const WCHAR* name) {
  for (int i = 1; i + 1 < kFaceNameChars && name[i]; ++i)
    if (name[i] == u':' && name[i + 1] == u'1') return static_cast<SHORT>(name[i - 1] - u'0');
  return 0;
}

// Names are copied into the records with their NUL in 17 code units.
inline constexpr int kFaceNameCopyChars = 17;
constexpr bool NamesFitTheirCopy() {
  for (const ResidentFace& f : lpResidentFontName) {
    int len = 0;
    while (len < kFaceNameChars && f.Name[len]) ++len;
    if (len >= kFaceNameCopyChars) return false;
  }
  return true;
}
static_assert(NamesFitTheirCopy());
static_assert(NameRatio(lpResidentFontName[10].Name) == 3 && NameRatio(lpResidentFontName[23].Name) == 2);

// ------------------------------------------------------------------ catalogue numbers
// Consecutive runs of catalogue numbers: Names face names from FirstFontId on,
// Sizes numbers each (size positions 1 to Sizes), or one number without a
// size position where Sizes is 0.
struct CatalogueRange {
  SHORT FirstNumber;
  SHORT FirstFontId;
  SHORT Names;
  SHORT Sizes;
};

inline constexpr CatalogueRange kCatalogueNumbers[] = {
    {1, 1, 7, 5},      // the seven text faces, magnifications 1 to 5
    {36, 8, 1, 0},     // the symbol face
    {37, 9, 1, 0},     // the scalable face
    {38, 10, 32, 5},   // the barcodes, five bar heights each
    {198, 42, 1, 0},   // POSTNET
};

constexpr bool CatalogueRangesTile() {
  SHORT next = 1, id = 1;
  for (const CatalogueRange& r : kCatalogueNumbers) {
    if (r.FirstNumber != next || r.FirstFontId != id) return false;
    next = static_cast<SHORT>(next + r.Names * (r.Sizes ? r.Sizes : 1));
    id = static_cast<SHORT>(id + r.Names);
  }
  return next == kCatalogueSize + 1 && id == kFaceNames + 1;
}
static_assert(CatalogueRangesTile());

// Font id and size position (0: the name has one size) of catalogue number
// n; false when n names no face.
constexpr bool CatalogueEntry(LONG n, SHORT* pFontId, SHORT* pSize) {
  for (const CatalogueRange& r : kCatalogueNumbers) {
    const LONG per = r.Sizes ? r.Sizes : 1;
    const LONG k = n - r.FirstNumber;
    if (k >= 0 && k < r.Names * per) {
      *pFontId = static_cast<SHORT>(r.FirstFontId + k / per);
      *pSize = static_cast<SHORT>(r.Sizes ? k % per + 1 : 0);
      return true;
    }
  }
  return false;
}

// ------------------------------------------------------------------ text face metrics
// em, ascent, descent, character pitch (with the printer's gap) and line gap
// per magnification step; the base cell as text output writes it.
struct TextFaceMetrics {
  SHORT FontId;
  SHORT Em, Asc, Desc, Avg, Gap;
  SHORT CellHeight, CellWidth, CellAscent;
};

// The faces whose metrics do not depend on the resolution. The scalable face
// has one size; its maximum increment, 48, is four times its pitch.
inline constexpr TextFaceMetrics kTextFaceMetrics[] = {
    {1, 9, 7, 2, 6, 2, 9, 5, 7},
    {2, 11, 11, 0, 9, 0, 11, 7, 11},
    {3, 18, 14, 4, 12, 4, 18, 10, 14},
    {5, 26, 21, 5, 16, 5, 26, 13, 21},
    {6, 60, 15, 45, 48, 45, 60, 40, 15},  // ascent 15 and descent 45, in that order
    {9, 33, 24, 9, 12, 9, 15, 12, 24},
};

// The two OCR faces, per resolution class.
struct OcrFaceMetrics {
  SHORT DotsPerMm;
  TextFaceMetrics m;
};

inline constexpr OcrFaceMetrics kOcrFaceMetrics[] = {
    {6, {4, 21, 13, 8, 13, 8, 21, 10, 13}},
    {8, {4, 28, 20, 8, 20, 8, 28, 15, 20}},
    {12, {4, 41, 26, 15, 26, 15, 41, 20, 26}},
    {24, {4, 82, 52, 30, 42, 30, 82, 40, 52}},
    {6, {7, 17, 17, 0, 15, 0, 17, 11, 17}},
    {8, {7, 21, 21, 0, 19, 0, 21, 13, 21}},
    {12, {7, 30, 28, 2, 28, 2, 30, 19, 28}},
    {24, {7, 60, 56, 4, 56, 4, 60, 38, 56}},
};

constexpr bool AscentsAndDescentsMakeTheEm() {
  for (const TextFaceMetrics& t : kTextFaceMetrics)
    if (t.Asc + t.Desc != t.Em) return false;
  for (const OcrFaceMetrics& o : kOcrFaceMetrics)
    if (o.m.Asc + o.m.Desc != o.m.Em) return false;
  return true;
}
static_assert(AscentsAndDescentsMakeTheEm());

// Text faces are offered from 8 to 72 points, in hundredths of a point.
inline constexpr LONG kMinPointSize100 = 800;
inline constexpr LONG kMaxPointSize100 = 7200;

// ------------------------------------------------------------------ barcodes
// The printer families by resolution class, in the column order of the bar widths.
inline constexpr LONG kResolutionClasses[4] = {6, 8, 12, 24};

// Narrow-bar width in dots per resolution class; 0: not offered in that class.
struct BarWidthRow {
  SHORT FontIds[4];  // 0-padded
  SHORT Width[4];    // classes 6, 8, 12, 24
};

inline constexpr BarWidthRow kBarWidths[] = {
    {{10, 11, 18, 19}, {1, 0, 2, 8}},  // Code 39, 7 mil
    {{12, 13, 20, 21}, {0, 2, 3, 6}},  // Code 39, 10 mil
    {{14, 15, 22, 23}, {0, 0, 4, 8}},  // Code 39, 13 mil
    {{16, 17, 24, 25}, {0, 3, 0, 9}},  // Code 39, 15 mil
    {{26, 30}, {1, 0, 2, 8}},          // Code 128, 7 mil
    {{27, 31}, {0, 2, 3, 6}},          // Code 128, 10 mil
    {{28, 32}, {2, 0, 4, 8}},          // Code 128, 13 mil
    {{29, 33}, {0, 3, 0, 9}},          // Code 128, 15 mil
    {{34, 38}, {0, 2, 3, 6}},          // EAN-13 / UPC-A, 77 mag
    {{35, 39}, {2, 0, 4, 8}},          // EAN-13 / UPC-A, 102 mag
    {{36, 40}, {0, 3, 0, 9}},          // EAN-13 / UPC-A, 115 mag
    {{37, 41}, {0, 0, 5, 11}},         // EAN-13 / UPC-A, 128 mag
};

// Average width of a barcode face, in narrow bars.
struct BarWidthFactor {
  FaceKind Kind;
  SHORT Ratio;  // Code 39 only; 0 matches any
  SHORT Factor;
};

inline constexpr BarWidthFactor kBarWidthFactors[] = {
    {FaceKind::Code39, 2, 16},
    {FaceKind::Code39, 3, 19},
    {FaceKind::Code128, 0, 15},
    {FaceKind::Ean13, 0, 10},
    {FaceKind::UpcA, 0, 11},
};

// The five bar heights of a barcode name, in 1/720 inch, by size position.
inline constexpr LONG kBarHeights720[5] = {240, 300, 360, 1440, 1680};

// POSTNET takes everything from the resolution class.
struct PostnetMetrics {
  SHORT DotsPerMm;
  SHORT Em, Asc, Desc, Avg, Gap, BarWidth;  // Em is also the bar height
};

inline constexpr PostnetMetrics kPostnetMetrics[] = {
    {6, 19, 16, 3, 39, 5, 3},
    {8, 25, 20, 5, 51, 6, 4},
    {12, 37, 30, 7, 77, 10, 5},
    {24, 72, 60, 12, 152, 20, 10},
};

constexpr bool PostnetGapIsAThirdOfTheAscent() {
  for (const PostnetMetrics& p : kPostnetMetrics)
    if (p.Gap != p.Asc / 3 || p.Asc + p.Desc != p.Em) return false;
  return true;
}
static_assert(PostnetGapIsAThirdOfTheAscent());

// ------------------------------------------------------------------ lookup
// The engine metrics of one face size.
struct FaceMetrics {
  SHORT Em, Asc, Desc, Avg, Gap;
};

// Looks up catalogue number n at a resolution: the engine metrics into *pm
// and the parameter block's catalogue fields (BarWidth to CellAscent) into
// *pfp, whose BarWidth is -1 when the size is not offered there. False, with
// nothing written, when n names no face.
bool LookupFace(LONG n, LONG dpi, LONG dotsPerMm, FaceMetrics* pm, FONTPARAM* pfp);

}  // namespace kavro
