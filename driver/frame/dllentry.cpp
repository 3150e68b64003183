// The Windows module's load entry. The system loader calls it as the module
// is mapped and unmapped; the driver has nothing to set up or tear down then
// (its one start is DrvEnableDriver, which the engine calls), so it accepts.
#if defined(_WIN32)

#include "engine/ddi.h"

extern "C" BOOL APIENTRY KavroDllEntry(PVOID /*hModule*/, ULONG /*reason*/, PVOID /*reserved*/) { return TRUE; }

#endif
