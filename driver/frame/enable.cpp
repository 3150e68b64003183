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

template <typename F>
constexpr DRVFN Row(ULONG index, F* fn) {
  return DRVFN{index, reinterpret_cast<PFN>(fn)};
}

// Every DDI function the driver offers, in the order the engine is given them.
// The engine draws lines, fills and block transfers itself; only text is hooked.
const DRVFN g_rgpfnDriver[] = {
    Row(INDEX_DrvEnablePDEV, DrvEnablePDEV),
    Row(INDEX_DrvResetPDEV, DrvResetPDEV),
    Row(INDEX_DrvCompletePDEV, DrvCompletePDEV),
    Row(INDEX_DrvDisablePDEV, DrvDisablePDEV),
    Row(INDEX_DrvEnableSurface, DrvEnableSurface),
    Row(INDEX_DrvDisableSurface, DrvDisableSurface),
    Row(INDEX_DrvDitherColor, DrvDitherColor),
    Row(INDEX_DrvTextOut, DrvTextOut),
    Row(INDEX_DrvEscape, DrvEscape),
    Row(INDEX_DrvQueryFont, DrvQueryFont),
    Row(INDEX_DrvQueryFontTree, DrvQueryFontTree),
    Row(INDEX_DrvQueryFontData, DrvQueryFontData),
    Row(INDEX_DrvSendPage, DrvSendPage),
    Row(INDEX_DrvStartPage, DrvStartPage),
    Row(INDEX_DrvEndDoc, DrvEndDoc),
    Row(INDEX_DrvStartDoc, DrvStartDoc),
    Row(INDEX_DrvLoadFontFile, DrvLoadFontFile),
    Row(INDEX_DrvQueryTrueTypeTable, DrvQueryTrueTypeTable),
    Row(INDEX_DrvQueryTrueTypeOutline, DrvQueryTrueTypeOutline),
    Row(INDEX_DrvGetTrueTypeFile, DrvGetTrueTypeFile),
    Row(INDEX_DrvQueryFontFile, DrvQueryFontFile),
};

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
