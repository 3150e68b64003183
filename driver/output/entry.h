// The document, page and escape entry points.
#pragma once

#include "engine/ddi.h"

extern "C" {
BOOL DrvStartDoc(SURFOBJ* pso, PWSTR pwszDocName, DWORD dwJobId);
BOOL DrvStartPage(SURFOBJ* pso);
BOOL DrvSendPage(SURFOBJ* pso);
// Leaves pOutput allocated for ReleaseSurface or a later DrvStartDoc to free.
BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl);
// Even an empty PASSTHROUGH makes the next DrvSendPage drop its bitmap.
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, PVOID pvIn, ULONG cjOut, PVOID pvOut);
BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
}
