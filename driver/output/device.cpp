// The device record's check and the intake of the label settings.
#include "output/device.h"

#include <cstring>

BOOL IsValidDeviceInfo(const DeviceInfo* pDev) {
  return pDev != nullptr && pDev->Signature == DEVICEINFO_SIGNATURE;
}

namespace kavro {
namespace {

// The form name ends in the words "Label Stock", begun by its first 'L'.
// Only positions 0 to 29 are looked at.
bool IsLabelStockForm(const WCHAR* name) {
  static constexpr char kRest[] = "abel Stock";  // compared with its NUL
  int p = 0;
  while (p < 25 && name[p] != u'L') ++p;
  if (p == 25) return false;
  for (int k = 0; k < static_cast<int>(sizeof kRest); ++k) {
    int pos = p + 1 + k;
    if (pos > 29) break;
    if (name[pos] != static_cast<WCHAR>(kRest[k])) return false;
  }
  return true;
}

}  // namespace

BOOL NormalizeDevmode(DEVMODEW* pdm) {
  // The DEVMODE comes from outside: one that does not reach the end of the
  // label settings is treated like a missing one, and nothing in it is changed.
  if (!pdm || size_t{pdm->dmSize} + pdm->dmDriverExtra < LABELSETTINGS_END) return FALSE;
  LABELSETTINGS* ls = Settings(pdm);

  if (!IsLabelStockForm(pdm->dmFormName) || ls->LabelSizeChanged || pdm->dmPaperSize != 0 ||
      pdm->dmPaperWidth == 0 || pdm->dmPaperLength == 0) {
    ls->LabelSizeChanged = 0;
    pdm->dmPaperSize = 0;
    pdm->dmPaperLength = ls->LabelLength;
    pdm->dmPaperWidth = ls->LabelWidth;
    pdm->dmScale = 100;
    const SHORT dpi = static_cast<SHORT>(ls->DotsPerMm * 254 / 10);
    pdm->dmPrintQuality = dpi;
    pdm->dmYResolution = dpi;
  }
  return pdm->dmPaperWidth != 0 && pdm->dmPaperLength != 0;
}

void CopySettings(DeviceInfo* pDev, const DEVMODEW* pdm) {
  const LABELSETTINGS* ls = Settings(pdm);
  pDev->BinaryOutput = ls->BinaryOutput;
  pDev->Compress = ls->Compress;
  pDev->SendPrefix = ls->SendPrefix;
  pDev->Crop = ls->Crop;
  pDev->Delta = ls->Delta;
  std::memcpy(pDev->Prefix, ls->Prefix, sizeof ls->Prefix);
  pDev->Prefix[sizeof ls->Prefix] = '\0';
  pDev->DebugComments = ls->DebugComments;
  pDev->Copies = pdm->dmCopies;
  pDev->PassThrough = 0;
  pDev->LabelOpen = 0;
}

void SetupGeometry(DeviceInfo* pDev, const DEVMODEW* pdm) {
  pDev->DotsPerMm = Settings(pdm)->DotsPerMm;
  pDev->Dpi = pdm->dmPrintQuality;
  pDev->Orientation = pdm->dmOrientation;
  if (pDev->Orientation == 1) {
    pDev->WidthTenthMm = pdm->dmPaperWidth;
    pDev->HeightTenthMm = pdm->dmPaperLength;
  } else {
    pDev->WidthTenthMm = pdm->dmPaperLength;
    pDev->HeightTenthMm = pdm->dmPaperWidth;
  }
  const LONG width = pDev->DotsPerMm * pDev->WidthTenthMm / 10;
  const LONG height = pDev->DotsPerMm * pDev->HeightTenthMm / 10;

  // Every page-sized buffer must have a size that 32-bit arithmetic can state:
  // the largest is the output buffer of a document, about twice the bitmap.
  bool usable = width > 0 && height > 0;
  if (usable) {
    const int64_t rowBytes = (int64_t{width} + 7) / 8;
    const int64_t bits = rowBytes * height;
    const int64_t longest = rowBytes > height / 8 ? rowBytes : height / 8;
    const int64_t largest = 2 * (bits + 12 * longest) + 2 * (int64_t{width} + height) + 64;
    usable = largest <= INT32_MAX && int64_t{width} * height <= INT32_MAX;
  }
  pDev->WidthDots = usable ? width : 0;
  pDev->HeightDots = usable ? height : 0;
}

}  // namespace kavro
