// Document and page brackets, the pass-through escape and DrvResetPDEV.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "encode/encode.h"
#include "output/entry.h"
#include "output/label.h"

namespace kavro {
namespace {

DeviceInfo* DeviceOf(SURFOBJ* pso) { return reinterpret_cast<DeviceInfo*>(pso->dhpdev); }

bool IsPassThroughName(const WCHAR* name) {
  if (!name) return false;
  for (size_t i = 0; i + 1 < std::size(kpl::kPassThroughDocName); ++i)
    if (name[i] != kpl::kPassThroughDocName[i]) return false;
  return true;
}

void FreeDocumentBuffers(DeviceInfo* pDev) {
  FreeMem(pDev->pTmp1);
  FreeMem(pDev->pTmp2);
  FreeMem(pDev->pTmp3);
  FreeMem(pDev->pPrevBitmap);
  FreeMem(pDev->pDeltaBitmap);
}

}  // namespace

DocumentBufferSizes DocumentBuffers(const SURFOBJ* pso) {
  const size_t bits = pso->cjBits;
  const size_t stride = static_cast<size_t>(std::abs(pso->lDelta));
  const size_t rows = static_cast<size_t>(std::max<LONG>(pso->sizlBitmap.cy, 0));
  // The longest row in bytes that a page can have, upright or turned.
  const size_t a = std::max(stride, rows / 8);
  // Small pages need a little more than the rule of thumb: a cropped blank
  // page is a row of four bytes, and the hexadecimal text of a page adds two
  // characters to every row, upright (rows) or turned (8 * stride rows).
  DocumentBufferSizes s;
  s.bitmap = std::max<size_t>(bits, 4);
  s.row = 2 * std::max<size_t>(a, 4) + 5;
  s.output = std::max(2 * (bits + 12 * a), 2 * std::max<size_t>(bits, 4) + 2 * std::max(rows, 8 * stride) + 1);
  // The compressed hexadecimal form codes each row in pOutput, in place.
  s.output = std::max(s.output, kRowWorkBytes(a));
  return s;
}

}  // namespace kavro

using namespace kavro;

extern "C" BOOL APIENTRY DrvStartDoc(SURFOBJ* pso, PWSTR pwszDocName, DWORD dwJobId) {
  ENGDEBUGPRINT("KAVRO: ", "DrvStartDoc\n");
  DeviceInfo* pDev = DeviceOf(pso);
  if (!IsValidDeviceInfo(pDev) || pDev->WidthDots == 0) return FALSE;
  Comment(pDev, kpl::kFxStartDoc);
  if (IsPassThroughName(pwszDocName)) return TRUE;

  if (dwJobId != 0 && pDev->SendPrefix) WriteText(pDev->hPrinter, pDev->Prefix);
  pDev->PageCount = 0;
  pDev->PrinterKeeps = 0;

  // One set of document buffers at a time: a document that was never ended
  // leaves its buffers behind, and an earlier one leaves pOutput.
  FreeDocumentBuffers(pDev);
  FreeMem(pDev->pOutput);
  const DocumentBufferSizes size = DocumentBuffers(pso);
  pDev->pDeltaBitmap = static_cast<BYTE*>(AllocMem(size.bitmap));
  pDev->pPrevBitmap = static_cast<BYTE*>(AllocMem(size.bitmap));
  if (pDev->pPrevBitmap) std::memset(pDev->pPrevBitmap, 0xFF, size.bitmap);
  pDev->pTmp1 = static_cast<char*>(AllocMem(size.row));
  pDev->pTmp2 = static_cast<char*>(AllocMem(size.row));
  pDev->pTmp3 = static_cast<char*>(AllocMem(size.row));
  pDev->pOutput = static_cast<BYTE*>(AllocMem(size.output));

  // Without the difference buffers the pages go out whole; without the row
  // and output buffers no page can be prepared, so the document fails here,
  // before any label is begun, and keeps nothing.
  if (!pDev->pTmp1 || !pDev->pTmp2 || !pDev->pTmp3 || !pDev->pOutput) {
    FreeDocumentBuffers(pDev);
    FreeMem(pDev->pOutput);
    return FALSE;
  }
  return TRUE;
}

extern "C" BOOL APIENTRY DrvStartPage(SURFOBJ* pso) {
  ENGDEBUGPRINT("KAVRO: ", "DrvStartPage\n");
  DeviceInfo* pDev = DeviceOf(pso);
  if (!IsValidDeviceInfo(pDev) || pDev->WidthDots == 0) return FALSE;
  Comment(pDev, kpl::kFxStartPage);
  if (pDev->pvSurface) std::memset(pDev->pvSurface, 0xFF, pso->cjBits);
  return TRUE;
}

extern "C" BOOL APIENTRY DrvEndDoc(SURFOBJ* pso, FLONG fl) {
  ENGDEBUGPRINT("KAVRO: ", "DrvEndDoc\n");
  DeviceInfo* pDev = DeviceOf(pso);
  if (!IsValidDeviceInfo(pDev)) return FALSE;
  Comment(pDev, kpl::kFxEndDoc);
  // A document given up in the middle of a page whose text already began its
  // label: the label is ended, so that the reset label is not taken into it.
  if (pDev->LabelOpen) {
    WriteText(pDev->hPrinter, kpl::kLabelEnd);
    pDev->LabelOpen = 0;
  }
  if (pDev->PageCount != 0 || fl == ED_ABORTDOC) WriteText(pDev->hPrinter, kpl::kResetLabel);
  FreeDocumentBuffers(pDev);
  return TRUE;
}

extern "C" ULONG APIENTRY DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG /*cjOut*/,
                                    PVOID /*pvOut*/) {
  ENGDEBUGPRINT("KAVRO: ", "DrvEscape\n");
  DeviceInfo* pDev = DeviceOf(pso);
  Comment(pDev, kpl::kFxEscape);
  if (pDev->WidthDots == 0 || pDev->Dpi == 0) return 0;
  if (iEsc != PASSTHROUGH) return 0;  // QUERYESCSUPPORT included: no escape is reported as supported
  // The application's count is a signed int: one that reads as negative
  // describes no buffer, so nothing is sent and the page keeps its raster.
  if (static_cast<LONG>(cjIn) < 0) return 0;
  pDev->PassThrough = 1;
  Comment(pDev, kpl::kFxPassThrough);
  if (cjIn != 0 && pvIn) WriteBytes(pDev->hPrinter, pvIn, cjIn);
  return 1;
}

extern "C" BOOL APIENTRY DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew) {
  ENGDEBUGPRINT("KAVRO: ", "DrvResetPDEV\n");
  return IsValidDeviceInfo(reinterpret_cast<DeviceInfo*>(dhpdevOld)) &&
         IsValidDeviceInfo(reinterpret_cast<DeviceInfo*>(dhpdevNew));
}
