// Temporary stand-ins for the document and page entry points until they land;
// weak, so that the real definitions take their place.
#include "output/entry.h"

extern "C" {
__attribute__((weak)) BOOL DrvStartDoc(SURFOBJ*, PWSTR, DWORD) { return FALSE; }
__attribute__((weak)) BOOL DrvStartPage(SURFOBJ*) { return FALSE; }
__attribute__((weak)) BOOL DrvSendPage(SURFOBJ*) { return FALSE; }
__attribute__((weak)) BOOL DrvEndDoc(SURFOBJ*, FLONG) { return FALSE; }
__attribute__((weak)) ULONG DrvEscape(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID) { return 0; }
__attribute__((weak)) BOOL DrvResetPDEV(DHPDEV, DHPDEV) { return FALSE; }
}
