// The engine's font queries, and the two small routines behind their answers.
#pragma once

#include "engine/ddi_font.h"

extern "C" {
// The face count (iFace 0; builds every record at the first call) or the
// record of face iFace, cast to the pointer type as the engine expects.
IFIMETRICS* APIENTRY DrvQueryFont(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG_PTR* pid);
// The glyph set shared by every face (QFT_GLYPHSET); null for any other mode.
PVOID APIENTRY DrvQueryFontTree(DHPDEV dhpdev, ULONG_PTR iFile, ULONG iFace, ULONG iMode, ULONG_PTR* pid);
// A glyph's advance and ink extent, or the realised face's device metrics.
LONG APIENTRY DrvQueryFontData(DHPDEV dhpdev, FONTOBJ* pfo, ULONG iMode, HGLYPH hg, GLYPHDATA* pgd, PVOID pv,
                               ULONG cjSize);
}

// Advance of glyph hg of the scalable face, in its notional units.
LONG ScalableWidth(HGLYPH hg);

// Length of the vector (a, b) rounded up to a whole number: the smallest
// r >= max(|a|, |b|) with r * r >= a * a + b * b, worked out exactly in 64
// bits. A length beyond the 32-bit range comes back as 0x7FFFFFFF.
LONG iHipot(LONG a, LONG b);
