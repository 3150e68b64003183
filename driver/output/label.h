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

// Whether the labels of the document go out as differences from the one
// before: asked for, and both document buffers there.
inline bool DeltaActive(const DeviceInfo* pDev) { return pDev->Delta && pDev->pDeltaBitmap && pDev->pPrevBitmap; }

// Writes the label header and marks the label open. A whole label opens as
// the first of a document does, printing fields normally onto an image
// memory that the label before did not keep.
//
// Under differences the printer keeps each label's image and prints the next
// label reversed into it. Printer fields (text and barcode fields the printer
// draws itself) do not survive that: they would be drawn reversed, and once
// kept, the driver, which never saw their dots, could not take them out of
// the next label. So a label with printer fields goes out whole, after an
// empty label that clears what the printer kept, and is not kept itself; the
// label after it starts on a clear memory and goes out whole as well, and the
// differences resume from the next label without fields.
inline void OpenLabel(DeviceInfo* pDev, bool whole) {
  WriteText(pDev->hPrinter, whole ? kpl::kFirstLabelHeader : kpl::kLabelHeader);
  pDev->LabelOpen = 1;
  pDev->WholeLabel = whole;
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
