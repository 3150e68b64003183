// DrvSendPage: one label from the page the engine rendered. The page image is
// prepared in place (quarter turn, difference, crop, inversion) and handed to
// the graphic field writer.
#include <cstdlib>
#include <cstring>

#include "encode/encode.h"
#include "output/entry.h"
#include "output/graphic.h"
#include "output/label.h"

namespace kavro {
namespace {

// The image being prepared: where its bytes are and how they are laid out.
struct Image {
  BYTE* data;
  LONG n;  // bytes
  LONG w;  // bytes per row
  LONG h;  // rows
  LONG x;  // left offset on the label, dots
  LONG y;  // top offset on the label, dots
};

// Crops the image to the rectangle of its inked bytes. The rectangle is found
// on the image itself; its rows are gathered in pTmp and copied back packed
// to the start of the image, so a small rectangle (a label that differs
// little from the one before) costs little more than the search.
void Crop(DeviceInfo* pDev, Image& img) {
  BYTE* pTmp = static_cast<BYTE*>(AllocMem(static_cast<size_t>(img.n)));
  if (!pTmp) return;  // the page goes out uncropped
  Comment(pDev, kpl::kFxCrop);

  const InkBox box = FindInkWith(BestIsa(), img.data, img.w, img.h);
  const LONG firstRow = box.firstRow, lastRow = box.lastRow, firstCol = box.firstCol, lastCol = box.lastCol;

  if (firstRow < 0) {
    // Nothing inked: one row of four white bytes at the top left. Written
    // directly, since the image may have fewer than four bytes to copy from.
    std::memset(img.data, 0xFF, 4);
    img = {img.data, 4, 4, 1, 0, 0};
  } else {
    const LONG w = lastCol - firstCol + 1;
    const LONG h = lastRow - firstRow + 1;
    for (LONG r = 0; r < h; ++r)
      std::memcpy(pTmp + static_cast<size_t>(r) * w,
                  img.data + static_cast<size_t>(firstRow + r) * img.w + firstCol, static_cast<size_t>(w));
    std::memcpy(img.data, pTmp, static_cast<size_t>(w) * static_cast<size_t>(h));
    img = {img.data, w * h, w, h, 8 * firstCol, firstRow};
  }
  EngFreeMem(pTmp);
}

}  // namespace
}  // namespace kavro

using namespace kavro;

extern "C" BOOL APIENTRY DrvSendPage(SURFOBJ* pso) {
  ENGDEBUGPRINT("KAVRO: ", "DrvSendPage\n");
  DeviceInfo* pDev = reinterpret_cast<DeviceInfo*>(pso->dhpdev);
  if (!IsValidDeviceInfo(pDev)) return FALSE;
  Comment(pDev, kpl::kFxSendPage);
  if (pDev->WidthDots == 0 || pDev->Dpi == 0) return FALSE;

  // The application sent its own commands for this page; its bitmap is dropped.
  if (pDev->PassThrough) {
    pDev->PassThrough = 0;
    pDev->LabelOpen = 0;
    return TRUE;
  }

  // Printer fields written by text output opened the label already.
  const bool hasFields = pDev->LabelOpen != 0;
  ++pDev->PageCount;
  if (!pDev->LabelOpen) OpenLabel(pDev, pDev->PageCount == 1 || (DeltaActive(pDev) && !pDev->PrinterKeeps));
  // A whole label without printer fields is kept for the next difference; a
  // difference label keeps what it was printed into; one with fields is not.
  pDev->PrinterKeeps = DeltaActive(pDev) && !hasFields;

  Image img{static_cast<BYTE*>(pso->pvScan0), static_cast<LONG>(pso->cjBits), std::abs(pso->lDelta),
            pso->sizlBitmap.cy, 0, 0};

  // Landscape: turn the page a quarter anticlockwise and keep the label's
  // WidthDots rows; the first turned rows come from the spare bits at the
  // right end of the bitmap's rows. Without pOutput (a pass-through document
  // has no buffers) the page goes out unturned.
  if (pDev->Orientation == 2 && pDev->pOutput) {
    kRotateBitmap(pDev->pOutput, img.data, img.w, img.h);
    const LONG turnedRow = img.h / 8;
    const LONG skip = 8 * img.w - pDev->WidthDots > 0 ? 8 * img.w - pDev->WidthDots : 0;
    std::memcpy(img.data, pDev->pOutput + static_cast<size_t>(skip) * turnedRow,
                static_cast<size_t>(turnedRow) * pDev->WidthDots);
    img.w = turnedRow;
    img.h = pDev->WidthDots;
    img.n = img.w * img.h;
  }

  if (DeltaActive(pDev) && pDev->WholeLabel && pDev->PageCount > 1) {
    // A later label sent whole: the next difference is taken from it.
    std::memcpy(pDev->pPrevBitmap, img.data, static_cast<size_t>(img.n));
  } else if (DeltaActive(pDev)) {
    Comment(pDev, kpl::kFxDeltaing);
    PageDifferenceWith(BestIsa(), pDev->pDeltaBitmap, pDev->pPrevBitmap, img.data, static_cast<size_t>(img.n));
    img.data = pDev->pDeltaBitmap;
  }

  if (pDev->Crop && pDev->pPrevBitmap) Crop(pDev, img);

  if (pDev->Copies > 1) {
    WriteText(pDev->hPrinter, kpl::kCopiesStart);
    WriteNumber(pDev->hPrinter, pDev->Copies);
    WriteText(pDev->hPrinter, kpl::kCopiesEnd);
  }

  InvertWith(BestIsa(), img.data, static_cast<size_t>(img.n));
  WriteGraphic(pDev, pso, img.data, img.n, img.w, img.h, img.x, img.y);
  pDev->LabelOpen = 0;
  return TRUE;
}
