// Building the device font record of one catalogue number: the face metrics
// the engine enumerates and lays text out with, the names, and the
// parameter block text output reads back.
#include <cstring>

#include "encode/encode.h"
#include "engine/engine.h"
#include "fonts/catalogue.h"
#include "fonts/devfont.h"
#include "output/device.h"

namespace {

constexpr BYTE kFixedPitchAndFamily = FIXED_PITCH | FF_SWISS;
constexpr BYTE kScalablePitchAndFamily = VARIABLE_PITCH | FF_SWISS;
constexpr USHORT kFixedWeight = 700;
constexpr USHORT kScalableWeight = 400;
// Fixed faces promise one constant integer width and turn only in 90-degree steps; the scalable
// set below gives up both limits and accepts arbitrary transforms.
constexpr FLONG kFixedInfo = FM_INFO_TECH_BITMAP | FM_INFO_1BPP | FM_INFO_INTEGER_WIDTH |
                             FM_INFO_CONSTANT_WIDTH | FM_INFO_RETURNS_STROKES | FM_INFO_RETURNS_BITMAPS |
                             FM_INFO_RIGHT_HANDED | FM_INFO_90DEGREE_ROTATIONS |
                             FM_INFO_OPTICALLY_FIXED_PITCH;
constexpr FLONG kScalableInfo = FM_INFO_TECH_BITMAP | FM_INFO_TECH_OUTLINE_NOT_TRUETYPE | FM_INFO_ARB_XFORMS |
                                FM_INFO_1BPP | FM_INFO_RIGHT_HANDED;
static_assert(kFixedInfo == 0x006B1822 && kScalableInfo == 0x0008003A);
static_assert(kFixedPitchAndFamily == 0x21 && kScalablePitchAndFamily == 0x22);

constexpr BYTE kDefaultChar = 149;
constexpr BYTE kBreakChar = 32;
constexpr BYTE kVendorId[4] = {'U', 'n', 'k', 'n'};

// The pitch-dependent constants of both kinds of face.
IFIMETRICS* InitIFI(IFIMETRICS* pifi, BYTE pitchAndFamily, USHORT weight, FLONG info) {
  pifi->jWinCharSet = ANSI_CHARSET;
  pifi->jWinPitchAndFamily = pitchAndFamily;
  pifi->usWinWeight = weight;
  pifi->flInfo = info;
  pifi->chFirstChar = 0;
  pifi->chLastChar = 255;
  pifi->chDefaultChar = kDefaultChar;
  pifi->chBreakChar = kBreakChar;
  pifi->wcFirstChar = 0;
  // Unrotated text: the baseline runs along +x and the caret points up along +y.
  pifi->ptlBaseline = POINTL{1, 0};
  pifi->ptlCaret = POINTL{0, 1};
  return pifi;
}

}  // namespace

IFIMETRICS* InitFixedIFI(IFIMETRICS* pifi) {
  return InitIFI(pifi, kFixedPitchAndFamily, kFixedWeight, kFixedInfo);
}

IFIMETRICS* InitScalableIFI(IFIMETRICS* pifi) {
  return InitIFI(pifi, kScalablePitchAndFamily, kScalableWeight, kScalableInfo);
}

// Derives the remaining metrics from the ascender, descender, average width and pitch flag, so all
// four must be set first. With ascent 20, descent 5 and average 10, the box is top 20, bottom -5,
// right 10, and the maximum increment is 10 for a fixed face or 40 for a variable one.
IFIMETRICS* SetupIFI(IFIMETRICS* pifi) {
  const FWORD avg = pifi->fwdAveCharWidth;
  pifi->fwdMaxCharInc = (pifi->jWinPitchAndFamily & VARIABLE_PITCH) ? static_cast<FWORD>(avg * 4) : avg;
  pifi->fwdMacAscender = pifi->fwdTypoAscender = pifi->fwdWinAscender;
  // The Win descender counts downward as a positive number, while these two are signed heights
  // above the baseline, hence the negation.
  pifi->fwdMacDescender = pifi->fwdTypoDescender = static_cast<FWORD>(-pifi->fwdWinDescender);
  // The box is one pitch wide, not the maximum increment.
  pifi->rclFontBox = RECTL{0, pifi->fwdWinAscender, avg, -pifi->fwdWinDescender};
  std::memcpy(pifi->achVendId, kVendorId, sizeof kVendorId);
  return pifi;
}

DEVFONT* BuildIFI(const DeviceInfo* pDev, LONG n) {
  auto* pdf = static_cast<DEVFONT*>(kavro::AllocMem(sizeof(DEVFONT)));
  if (!pdf) return nullptr;
  kavro::_clrmem(pdf, sizeof(DEVFONT));  // every field not set below stays 0

  IFIMETRICS* pifi = &pdf->ifi;
  // Must precede FontParamOf, which finds the block from this size: 880 - 56 puts it at offset
  // 824.
  pifi->cjThis = sizeof(DEVFONT);
  pifi->dpwszFamilyName = offsetof(DEVFONT, FamilyName);
  pifi->dpwszStyleName = offsetof(DEVFONT, StyleName);
  pifi->dpwszFaceName = offsetof(DEVFONT, FaceName);
  pifi->dpwszUniqueName = offsetof(DEVFONT, UniqueName);
  // Provisional: the face kind is known only once the lookup has filled in FontId.
  InitFixedIFI(pifi);

  kavro::FaceMetrics m;
  FONTPARAM* pfp = FontParamOf(pifi);
  // A bar width of -1 rejects the number even when the lookup succeeds; either way the block is
  // freed here.
  if (!kavro::LookupFace(n, pDev->Dpi, pDev->DotsPerMm, &m, pfp) || pfp->BarWidth == -1) {
    kavro::FreeMem(pdf);
    return nullptr;
  }
  // Overwrites the same fields the fixed setup wrote, and has to come before SetupIFI, which reads
  // the pitch flag.
  if (pfp->FontId == kavro::kScalableFontId) InitScalableIFI(pifi);
  pifi->fwdUnitsPerEm = m.Em;
  pifi->fwdWinAscender = m.Asc;
  pifi->fwdWinDescender = m.Desc;
  pifi->fwdAveCharWidth = m.Avg;
  pifi->fwdMacLineGap = m.Gap;
  pifi->fwdTypoLineGap = m.Gap;

  SetupIFI(pifi);
  pifi->ptlAspect = POINTL{pDev->Dpi, pDev->Dpi};
  // FontId counts from 1, the name table from 0.
  const WCHAR* name = kavro::lpResidentFontName[pfp->FontId - 1].Name;
  std::memcpy(pdf->FamilyName, name, kavro::kFaceNameCopyChars * sizeof(WCHAR));
  std::memcpy(pdf->FaceName, name, kavro::kFaceNameCopyChars * sizeof(WCHAR));
  // Copies ten bytes, terminator included; iFace is left for BuildFaceList to number.
  std::memcpy(pfp->Tag, FONTPARAM_TAG, sizeof FONTPARAM_TAG);
  return pdf;
}
