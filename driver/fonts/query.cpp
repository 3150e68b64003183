// The engine's font queries: how many faces the device has and their
// records, the glyph set, and for a realised face its glyph advances and
// device extents.
//
// Notional units are the face's own (printer dots for the fixed faces, the
// 33-unit em of the scalable face); the engine's transform takes them to
// device space as 28.4 fixed point (FIX, 16 per pixel) or whole pixels.
// Extents are snapped to whole pixels, halves upward, also below zero.
#include <array>
#include <cmath>

#include "engine/engine.h"
#include "fonts/catalogue.h"
#include "fonts/devfont.h"
#include "fonts/entry.h"
#include "frame/frame.h"
#include "output/device.h"

namespace {

constexpr ULONG_PTR kFontId = 3;      // identifier of the face list and its records
constexpr ULONG_PTR kFontTreeId = 2;  // identifier of the glyph set
constexpr ULONG kCountQueryFonts = 0xFFFFFFFF;  // DEVINFO cFonts: ask for the count

// ------------------------------------------------------------------ scalable widths
// Advances of the scalable face, in its notional units, for codes 32 to 127;
// every other code advances kDefaultScalableWidth.
struct ScalableWidthRow {
  BYTE Width;
  const char* Chars;
};

constexpr ScalableWidthRow kScalableWidths[] = {
    {10, "!(),./:;I[]fijlt`"},
    {12, "rs"},
    {14, "?dz \"\\"},
    {16, "#$'*0123456789JLacekovx"},
    {18, "ABCDFKPSTVXYZ^_bghnpqu{}|"},
    {20, "&EGHNOQR"},
    {22, "w"},
    {24, "Mm"},
    {26, "W"},
    {28, "@"},
    {30, "%+-="},
    {32, "<>~\x7f"},
    {34, "Uy"},
};
constexpr LONG kFirstScalableCode = 32;
constexpr LONG kLastScalableCode = 127;
constexpr LONG kDefaultScalableWidth = 32;

// The rows as one width per code; 0 marks a code no row names.
constexpr std::array<BYTE, 96> ScalableWidthIndex() {
  std::array<BYTE, 96> w{};
  for (const ScalableWidthRow& row : kScalableWidths)
    for (const char* c = row.Chars; *c; ++c) w[static_cast<BYTE>(*c) - kFirstScalableCode] = row.Width;
  return w;
}
constexpr std::array<BYTE, 96> kScalableWidthIndex = ScalableWidthIndex();

constexpr bool EveryCodeHasOneWidth() {
  int named = 0;
  for (const ScalableWidthRow& row : kScalableWidths)
    for (const char* c = row.Chars; *c; ++c) ++named;
  for (BYTE w : kScalableWidthIndex)
    if (w == 0) return false;
  return named == 96;
}
static_assert(EveryCodeHasOneWidth());

// ------------------------------------------------------------------ arithmetic
FIX Snap(FIX v) { return static_cast<FIX>((static_cast<ULONG>(v) + 8u) & ~ULONG{15}); }

// w * v / 4096, rounded toward minus infinity as an arithmetic shift does.
LONG Times12(LONG w, LONG v) { return static_cast<LONG>((int64_t{w} * v) >> 12); }

// A 28.4 value in the high half of a 28.36 one.
int64_t HighPart(FIX v) { return static_cast<int64_t>(uint64_t{static_cast<ULONG>(v)} << 32); }

POINTFIX LToFx(XFORMOBJ* pxo, LONG x, LONG y) {
  POINTL in{x, y};
  POINTFIX out{0, 0};
  XFORMOBJ_bApplyXform(pxo, XF_LTOFX, 1, &in, &out);
  return out;
}

POINTL LToL(XFORMOBJ* pxo, LONG x, LONG y) {
  POINTL in{x, y};
  POINTL out{0, 0};
  XFORMOBJ_bApplyXform(pxo, XF_LTOL, 1, &in, &out);
  return out;
}

// Device length of the notional vector (0, y), with y's sign.
FIX SignedHeight(XFORMOBJ* pxo, LONG y) {
  const POINTFIX p = LToFx(pxo, 0, y);
  const LONG len = iHipot(p.x, p.y);
  return y < 0 ? -len : len;
}

// n / d as the engine's float bits.
FLOATL FloatQuotient(LONG n, LONG d) {
  FLOATOBJ f;
  FLOATOBJ_SetLong(&f, n);
  FLOATOBJ_DivLong(&f, d);
  return FLOATOBJ_GetFloat(&f);
}

// ------------------------------------------------------------------ face list
// Tries every catalogue number in order; each offered size becomes the next face.
void BuildFaceList(DeviceInfo* pDev) {
  SHORT count = 0;
  for (LONG n = 1; n <= kavro::kCatalogueSize; ++n) {
    pDev->pIFI[n - 1] = nullptr;
    if (DEVFONT* pdf = BuildIFI(pDev, n)) {
      pDev->pIFI[count++] = pdf;
      pdf->Param.iFace = count;
    }
  }
  pDev->FontCount = count;
}

// ------------------------------------------------------------------ glyph data
LONG GlyphAndBitmap(XFORMOBJ* pxo, const IFIMETRICS* pifi, HGLYPH hg, GLYPHDATA* pgd) {
  if (!pgd) return 0;
  const LONG w = FontParamOf(pifi)->FontId == kavro::kScalableFontId ? ScalableWidth(hg)
                                                                      : LONG{pifi->fwdAveCharWidth};
  pgd->fxInkBottom = Snap(SignedHeight(pxo, pifi->rclFontBox.bottom));
  pgd->fxInkTop = Snap(SignedHeight(pxo, pifi->rclFontBox.top));

  // The advance is taken along a 4096-unit baseline vector, for precision.
  const POINTFIX base = LToFx(pxo, 4096, 0);
  const LONG len = iHipot(base.x, base.y);
  pgd->fxD = pgd->fxAB = Snap(Times12(w, len));
  pgd->fxA = 0;
  pgd->ptqD.x = HighPart(Snap(Times12(w, base.x)));
  pgd->ptqD.y = HighPart(Snap(Times12(w, base.y)));
  pgd->hg = hg;
  return 0;
}

// Every face is of the Swiss family; its suggested leading in points.
LONG SuggestedLeading(LONG points) {
  if (points <= 12) return 2;
  if (points == 13) return 3;
  return 4;
}

LONG MaxExtents(const DeviceInfo* pDev, XFORMOBJ* pxo, const IFIMETRICS* pifi, PVOID pv) {
  if (!pv) return sizeof(FD_DEVICEMETRICS);
  auto* pdm = static_cast<FD_DEVICEMETRICS*>(pv);
  pdm->flRealizedType = 0;

  const POINTFIX base = LToFx(pxo, 1000, 0);
  const LONG baseLen = iHipot(base.x, base.y);
  pdm->pteBase = POINTE{FloatQuotient(base.x, baseLen), FloatQuotient(base.y, baseLen)};
  const POINTFIX side = LToFx(pxo, 0, -1000);
  const LONG sideLen = iHipot(side.x, side.y);
  pdm->pteSide = POINTE{FloatQuotient(side.x, sideLen), FloatQuotient(side.y, sideLen)};

  // Device pixels of 1000 notional units, and the leading the face's size suggests.
  const LONG height = (sideLen < 0 ? -sideLen : sideLen) >> 4;
  const LONG points = EngMulDiv(height, 72, pDev->Dpi);
  LONG internal = EngMulDiv(pifi->rclFontBox.top - pifi->rclFontBox.bottom, height, 1000);
  if (internal < 0) internal = 0;
  const LONG external = (EngMulDiv(SuggestedLeading(points), pDev->Dpi, 72) - internal) * 16;
  pdm->lNonLinearExtLeading = external > 0 ? external : 0;

  const POINTL inc = LToL(pxo, pifi->fwdMaxCharInc, 0);
  pdm->cxMax = static_cast<ULONG>(iHipot(inc.x, inc.y));
  pdm->lD = (pifi->jWinPitchAndFamily & FIXED_PITCH) ? static_cast<LONG>(pdm->cxMax) : 0;

  const LONG bottom = pifi->rclFontBox.bottom;
  const POINTFIX asc = LToFx(pxo, 0, pifi->rclFontBox.top);
  const POINTFIX desc = LToFx(pxo, 0, bottom < 0 ? -bottom : bottom);
  pdm->fxMaxAscender = Snap(iHipot(asc.x, asc.y));
  pdm->fxMaxDescender = Snap(iHipot(desc.x, desc.y));

  pdm->ptlUnderline1 = LToL(pxo, 0, -pifi->fwdUnderscorePosition);
  pdm->ptlStrikeOut = LToL(pxo, 0, -pifi->fwdStrikeoutPosition);
  pdm->ptlULThickness = LToL(pxo, 0, pifi->fwdUnderscoreSize);
  pdm->ptlSOThickness = pdm->ptlULThickness;
  return sizeof(FD_DEVICEMETRICS);
}

}  // namespace

LONG ScalableWidth(HGLYPH hg) {
  const LONG code = static_cast<SHORT>(hg & 0xFFFF);
  if (code < kFirstScalableCode || code > kLastScalableCode) return kDefaultScalableWidth;
  return kScalableWidthIndex[code - kFirstScalableCode];
}

LONG iHipot(LONG a, LONG b) {
  const uint64_t ua = a < 0 ? 0 - uint64_t(int64_t{a}) : uint64_t(a);
  const uint64_t ub = b < 0 ? 0 - uint64_t(int64_t{b}) : uint64_t(b);
  uint64_t r;
  if (ua == 0) {
    r = ub;
  } else if (ub == 0) {
    r = ua;
  } else {
    // Both squares fit, and so does their sum: each is at most 2^62.
    const uint64_t sum = ua * ua + ub * ub;
    r = static_cast<uint64_t>(std::sqrt(static_cast<double>(sum)));
    while (r * r < sum) ++r;
    while ((r - 1) * (r - 1) >= sum) --r;
  }
  return r > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<LONG>(r);
}

extern "C" IFIMETRICS* APIENTRY DrvQueryFont(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid) {
  kavro::ENGDEBUGPRINT("KAVRO: ", "DrvQueryFont\n");
  auto* pDev = reinterpret_cast<DeviceInfo*>(dhpdev);
  *pid = kFontId;
  const ULONG cFonts = pDev->pDevInfo->cFonts;
  if (iFace == 0 && cFonts == kCountQueryFonts) {
    // Built once per device; a list that came out empty is tried again.
    if (pDev->FontCount <= 0) BuildFaceList(pDev);
    return reinterpret_cast<IFIMETRICS*>(static_cast<ULONG_PTR>(pDev->FontCount));
  }
  if (iFile == 0 && iFace >= 1 && cFonts != 0 && iFace <= static_cast<ULONG>(pDev->FontCount))
    return &pDev->pIFI[iFace - 1]->ifi;
  return nullptr;
}

extern "C" PVOID APIENTRY DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR /*iFile*/, ULONG /*iFace*/, ULONG iMode,
                                           ULONG_PTR* pid) {
  kavro::ENGDEBUGPRINT("KAVRO: ", "DrvQueryFontTree\n");
  auto* pDev = reinterpret_cast<DeviceInfo*>(dhpdev);
  *pid = kFontTreeId;
  // Every face has the same glyph set, and none has kerning pairs or ligatures.
  if (iMode != QFT_GLYPHSET) return nullptr;
  if (!pDev->pGlyphSet) pDev->pGlyphSet = gpGlyphSet;
  return const_cast<FD_GLYPHSET*>(pDev->pGlyphSet);
}

extern "C" LONG APIENTRY DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, PVOID pv,
                                          ULONG /*cjSize*/) {
  kavro::ENGDEBUGPRINT("KAVRO: ", "DrvQueryFontData\n");
  XFORMOBJ* pxo = FONTOBJ_pxoGetXform(pfo);
  if (!pxo) return static_cast<LONG>(FD_ERROR);
  const IFIMETRICS* pifi = FONTOBJ_pifi(pfo);
  switch (iMode) {
    case QFD_GLYPHANDBITMAP:
      return GlyphAndBitmap(pxo, pifi, hg, pgd);
    case QFD_MAXEXTENTS:
      return MaxExtents(reinterpret_cast<const DeviceInfo*>(dhpdev), pxo, pifi, pv);
    default:
      return static_cast<LONG>(FD_ERROR);
  }
}
