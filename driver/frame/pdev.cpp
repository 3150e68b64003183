// The device lifecycle: the record built from the job's DEVMODE, and what the
// engine is told about the device.
#include <cstring>

#include "engine/engine.h"
#include "frame/frame.h"

using kavro::ENGDEBUGPRINT;

namespace {

// The two palette entries: a 0 bit in the page is black, a 1 bit white.
ULONG DPal[2] = {0x00000000, 0xFFFFFFFF};

constexpr LONG kDefaultFontHeight = 9;
constexpr char kDefaultFace[] = "Kavro DEFAULT";
constexpr char kAnsiVarFace[] = "Helvetica";
constexpr char kAnsiFixFace[] = "Courier";

void SetFaceName(LOGFONTW* lf, const char* face) {
  std::memset(lf->lfFaceName, 0, sizeof lf->lfFaceName);
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf->lfFaceName[i] = static_cast<WCHAR>(face[i]);
}

// The default fonts, and whether the engine is to ask for device fonts.
void FillDevInfoFonts(DEVINFO* pdi, const LABELSETTINGS* ls) {
  pdi->cFonts = ls->NoDeviceFonts ? 0 : DEVINFO_ASK_FONT_COUNT;
  LOGFONTW* lf = &pdi->lfDefaultFont;
  lf->lfHeight = kDefaultFontHeight;
  lf->lfWidth = 0;
  lf->lfEscapement = 0;
  lf->lfOrientation = 0;
  lf->lfWeight = FW_NORMAL;
  lf->lfItalic = 0;
  lf->lfUnderline = 0;
  lf->lfStrikeOut = 0;
  lf->lfCharSet = DEFAULT_CHARSET;
  lf->lfOutPrecision = OUT_DEVICE_PRECIS;
  lf->lfClipPrecision = 0;
  lf->lfQuality = 0;
  lf->lfPitchAndFamily = 0;
  SetFaceName(lf, kDefaultFace);
  pdi->lfAnsiVarFont = *lf;
  SetFaceName(&pdi->lfAnsiVarFont, kAnsiVarFace);
  pdi->lfAnsiFixFont = *lf;
  SetFaceName(&pdi->lfAnsiFixFont, kAnsiFixFace);
}

// The fields that do not depend on the page size.
void FillGdiInfoFixed(GDIINFO* pgi, const LABELSETTINGS* ls) {
  pgi->ulVersion = GDI_DRIVER_VERSION;
  pgi->ulTechnology = DT_RASPRINTER;
  pgi->ulPrimaryOrder = PRIMARY_ORDER_CBA;
  pgi->ulHTPatternSize = static_cast<ULONG>(LONG{ls->HalftonePattern});
  pgi->ulHTOutputFormat = HT_FORMAT_1BPP;
  pgi->flHTFlags = HT_FLAG_HAS_BLACK_DYE | HT_FLAG_ADDITIVE_PRIMS;
}

// Size and resolution from the record's geometry; the whole label is printable.
void FillGdiInfoSize(GDIINFO* pgi, const DeviceInfo* pDev) {
  pgi->ulHorzSize = static_cast<ULONG>(pDev->WidthTenthMm / 10);
  pgi->ulVertSize = static_cast<ULONG>(pDev->HeightTenthMm / 10);
  pgi->ulHorzRes = static_cast<ULONG>(pDev->WidthDots);
  pgi->ulVertRes = static_cast<ULONG>(pDev->HeightDots);
  pgi->cBitsPixel = 1;
  pgi->cPlanes = 1;
  pgi->ulNumColors = 2;
  pgi->ulLogPixelsX = static_cast<ULONG>(pDev->Dpi);
  pgi->ulLogPixelsY = static_cast<ULONG>(pDev->Dpi);
  pgi->ulAspectX = static_cast<ULONG>(pDev->Dpi);
  pgi->ulAspectY = static_cast<ULONG>(pDev->Dpi);
  pgi->ulAspectXY = static_cast<ULONG>(pDev->Dpi * 1414 / 1000);  // diagonal of a square dot
  pgi->xStyleStep = 1;
  pgi->yStyleStep = 1;
  pgi->denStyleStep = 1;
  pgi->ptlPhysOffset = POINTL{0, 0};
  pgi->szlPhysSize = SIZEL{pDev->WidthDots, pDev->HeightDots};
  pgi->ulNumPalReg = 2;
  pgi->ulPanningHorzRes = static_cast<ULONG>(pDev->WidthDots);
  pgi->ulPanningVertRes = static_cast<ULONG>(pDev->HeightDots);
}

}  // namespace

extern "C" DHPDEV APIENTRY DrvEnablePDEV(DEVMODEW* pdm, PWSTR, ULONG, HSURF*, ULONG, GDIINFO* pGdiInfo, ULONG,
                                         DEVINFO* pdi, HDEV hdev, PWSTR, HANDLE hPrinter) {
  ENGDEBUGPRINT("KAVRO: ", "DrvEnablePDEV\n");
  if (!kavro::NormalizeDevmode(pdm)) return nullptr;
  const LABELSETTINGS* ls = kavro::Settings(pdm);

  auto* pDev = static_cast<DeviceInfo*>(kavro::AllocMem(sizeof(DeviceInfo)));
  if (!pDev) return nullptr;
  std::memset(pDev, 0, sizeof *pDev);

  // The driver holds its own module for the life of the device.
  pDev->hModule = EngLoadModule(EngGetDriverName(hdev));
  if (!pDev->hModule) {
    kavro::FreeMem(pDev);
    return nullptr;
  }

  FillDevInfoFonts(pdi, ls);
  pDev->hPrinter = hPrinter;
  pDev->Signature = DEVICEINFO_SIGNATURE;  // nothing below can fail

  FillGdiInfoFixed(pGdiInfo, ls);
  kavro::CopySettings(pDev, pdm);
  kavro::SetupGeometry(pDev, pdm);
  FillGdiInfoSize(pGdiInfo, pDev);

  // A palette the engine cannot make leaves the device without a default palette.
  pDev->hPalette = EngCreatePalette(PAL_INDEXED, 2, DPal, 0, 0, 0);
  pdi->hpalDefault = pDev->hPalette;
  pdi->iDitherFormat = BMF_1BPP;
  pdi->flGraphicsCaps = GCAPS_HALFTONE | GCAPS_COLOR_DITHER | GCAPS_MONO_DITHER | GCAPS_FORCEDITHER;

  pDev->pDevInfo = pdi;
  pDev->pGlyphSet = gpGlyphSet;
  return reinterpret_cast<DHPDEV>(pDev);
}

extern "C" void APIENTRY DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev) {
  ENGDEBUGPRINT("KAVRO: ", "DrvCompletePDEV\n");
  auto* pDev = reinterpret_cast<DeviceInfo*>(dhpdev);
  if (!IsValidDeviceInfo(pDev)) {
    EngSetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  pDev->hdev = hdev;
}

extern "C" void APIENTRY DrvDisablePDEV(DHPDEV dhpdev) {
  ENGDEBUGPRINT("KAVRO: ", "DrvDisablePDEV\n");
  auto* pDev = reinterpret_cast<DeviceInfo*>(dhpdev);
  if (!IsValidDeviceInfo(pDev)) {
    EngSetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  ReleaseSurface(pDev);
  // The engine ends every document before it disables the device; one that
  // did not would leave the document buffers, which go with the record.
  kavro::FreeMem(pDev->pTmp1);
  kavro::FreeMem(pDev->pTmp2);
  kavro::FreeMem(pDev->pTmp3);
  kavro::FreeMem(pDev->pPrevBitmap);
  kavro::FreeMem(pDev->pDeltaBitmap);
  if (pDev->hModule) {
    EngFreeModule(pDev->hModule);
    pDev->hModule = nullptr;
  }
  for (SHORT i = 0; i < pDev->FontCount; ++i) kavro::FreeMem(pDev->pIFI[i]);
  pDev->FontCount = 0;
  if (pDev->hPalette) {
    EngDeletePalette(pDev->hPalette);
    pDev->hPalette = nullptr;
  }
  kavro::FreeMem(pDev);
}
