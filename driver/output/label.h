// Pieces of the label frame shared by the page and text writers.
#pragma once

#include "engine/engine.h"
#include "output/device.h"
#include "output/kpl.h"

namespace kavro {

// A comment line, written only when the device has comments on.
inline void Comment(const DeviceInfo* pDev, const char* line) {
  if (pDev->DebugComments) WriteText(pDev->hPrinter, line);
}

// Writes the label header and marks the label open.
inline void OpenLabel(DeviceInfo* pDev, bool firstOfDocument) {
  WriteText(pDev->hPrinter, firstOfDocument ? kpl::kFirstLabelHeader : kpl::kLabelHeader);
  pDev->LabelOpen = 1;
}

// A number in decimal, as one piece.
void WriteNumber(HANDLE hPrinter, LONG value);

// The command of a binary graphic field, "^FO<x>,<y>" then `field` (the
// "^GFB," or "^GFC," command) and "<count>,<n>,<w>,", as one piece.
void WriteGraphicCommand(const DeviceInfo* pDev, const char* field, LONG count, LONG n, LONG w, LONG x, LONG y);

// The document buffers' sizes for a page SURFOBJ.
struct DocumentBufferSizes {
  size_t bitmap;  // pDeltaBitmap, pPrevBitmap
  size_t row;     // pTmp1, pTmp2, pTmp3
  size_t output;  // pOutput
};
DocumentBufferSizes DocumentBuffers(const SURFOBJ* pso);

}  // namespace kavro
