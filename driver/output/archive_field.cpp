// The archive-compressed binary field. Until the compressor exists every
// attempt fails, so the plain binary field goes out.
#include "output/graphic.h"

namespace kavro {

BOOL SendArchiveField(DeviceInfo*, SURFOBJ*, const BYTE*, LONG, LONG, LONG, LONG) { return FALSE; }

}  // namespace kavro
