// The graphic field of a label and its closing sequence.
#pragma once

#include "output/device.h"

namespace kavro {

// Writes the prepared image (1 bits are black dots; n = w * h bytes, rows
// packed) as a graphic field at x, y in the device's form, then closes the label.
void WriteGraphic(DeviceInfo* pDev, SURFOBJ* pso, const BYTE* data, LONG n, LONG w, LONG h, LONG x, LONG y);

// The archive-compressed binary field: TRUE when it was sent, FALSE when it
// does not apply or the archive could not be made (nothing written then).
BOOL SendArchiveField(DeviceInfo* pDev, SURFOBJ* pso, const BYTE* data, LONG n, LONG w, LONG x, LONG y);

}  // namespace kavro
