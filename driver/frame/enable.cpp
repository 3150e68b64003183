// The module's entry point, its function table, the shared glyph set and the
// entry points that only answer the engine with a fixed result.
#include <iterator>

#include "engine/engine.h"
#include "fonts/entry.h"
#include "frame/frame.h"
#include "output/entry.h"
#include "text/text.h"

using kavro::ENGDEBUGPRINT;

FD_GLYPHSET* gpGlyphSet = nullptr;

namespace {

// One row of the table. A plain cast in the initializer, not a function:
// the compiler then lays the table out at build time, where a call would make
// it code that runs at load time, and the Windows module runs none.
#define KAVRO_ROW(name) \
  DRVFN { INDEX_##name, reinterpret_cast<PFN>(name) }

// Every DDI function the driver offers, in the order the engine is given them.
// The engine draws lines, fills and block transfers itself; only text is hooked.
const DRVFN g_rgpfnDriver[] = {
    KAVRO_ROW(DrvEnablePDEV),
    KAVRO_ROW(DrvResetPDEV),
    KAVRO_ROW(DrvCompletePDEV),
    KAVRO_ROW(DrvDisablePDEV),
    KAVRO_ROW(DrvEnableSurface),
    KAVRO_ROW(DrvDisableSurface),
    KAVRO_ROW(DrvDitherColor),
    KAVRO_ROW(DrvTextOut),
    KAVRO_ROW(DrvEscape),
    KAVRO_ROW(DrvQueryFont),
    KAVRO_ROW(DrvQueryFontTree),
    KAVRO_ROW(DrvQueryFontData),
    KAVRO_ROW(DrvSendPage),
    KAVRO_ROW(DrvStartPage),
    KAVRO_ROW(DrvEndDoc),
    KAVRO_ROW(DrvStartDoc),
    KAVRO_ROW(DrvLoadFontFile),
    KAVRO_ROW(DrvQueryTrueTypeTable),
    KAVRO_ROW(DrvQueryTrueTypeOutline),
    KAVRO_ROW(DrvGetTrueTypeFile),
    KAVRO_ROW(DrvQueryFontFile),
};
#undef KAVRO_ROW

constexpr INT kGlyphSetCodePage = 850;

}  // namespace

extern "C" BOOL APIENTRY DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded) {
  ENGDEBUGPRINT("KAVRO: ", "DrvEnableDriver\n");
  // The whole structure must be there: the table pointer is its last member.
  if (iEngineVersion < DDI_DRIVER_VERSION_NT4 || cj < sizeof(DRVENABLEDATA) || !pded) {
    EngSetLastError(ERROR_BAD_DRIVER_LEVEL);
    return FALSE;
  }
  pded->iDriverVersion = DDI_DRIVER_VERSION_NT4;
  pded->c = static_cast<ULONG>(std::size(g_rgpfnDriver));
  pded->pdrvfn = const_cast<DRVFN*>(g_rgpfnDriver);

  if (gpGlyphSet) return TRUE;
  gpGlyphSet = EngComputeGlyphSet(kGlyphSetCodePage, 0, 256);
  return gpGlyphSet ? TRUE : FALSE;
}

extern "C" ULONG APIENTRY DrvDitherColor(DHPDEV, ULONG, ULONG, ULONG*) {
  ENGDEBUGPRINT("KAVRO: ", "DrvDitherColor\n");
  return DCR_HALFTONE;
}

extern "C" PVOID APIENTRY DrvGetTrueTypeFile(ULONG_PTR, ULONG*) {
  ENGDEBUGPRINT("KAVRO: ", "DrvGetTrueTypeFile\n");
  return nullptr;
}

extern "C" LONG APIENTRY DrvQueryTrueTypeOutline(DHPDEV, FONTOBJ*, HGLYPH, BOOL, GLYPHDATA*, ULONG, TTPOLYGONHEADER*) {
  ENGDEBUGPRINT("KAVRO: ", "DrvQueryTrueTypeOutline\n");
  return 0;
}

extern "C" LONG APIENTRY DrvQueryTrueTypeTable(ULONG_PTR, ULONG, ULONG, PTRDIFF, ULONG, BYTE*, BYTE**, ULONG*) {
  ENGDEBUGPRINT("KAVRO: ", "DrvQueryTrueTypeTable\n");
  return 0;
}

extern "C" ULONG_PTR APIENTRY DrvLoadFontFile(ULONG, ULONG_PTR*, PVOID*, ULONG*, DESIGNVECTOR*, ULONG, ULONG) {
  ENGDEBUGPRINT("KAVRO: ", "DrvLoadFontFile\n");
  return 0;  // no font file is accepted
}

extern "C" LONG APIENTRY DrvQueryFontFile(ULONG_PTR, ULONG ulMode, ULONG, ULONG*) {
  ENGDEBUGPRINT("KAVRO: ", "DrvQueryFontFile\n");
  if (ulMode == QFF_DESCRIPTION || ulMode == QFF_NUMFACES) return 0;
  return static_cast<LONG>(FD_ERROR);
}
