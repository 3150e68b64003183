// The graphics engine services that the driver imports.
//
// The driver calls nothing else of the system. A real engine provides these;
// on our machines the host library does (host/), and libkavro.so leaves them
// undefined, to be bound to whoever loads it.
#pragma once

#include "engine/ddi.h"

#define KAVRO_ENGAPI extern "C" __attribute__((visibility("default")))

KAVRO_ENGAPI PVOID EngAllocMem(ULONG fl, ULONG cj, ULONG tag);
KAVRO_ENGAPI void EngFreeMem(PVOID pv);
KAVRO_ENGAPI BOOL EngWritePrinter(HANDLE hPrinter, PVOID pBuf, DWORD cjBuf, DWORD* pcWritten);
KAVRO_ENGAPI BOOL EngCheckAbort(SURFOBJ* pso);
KAVRO_ENGAPI void EngSetLastError(ULONG iError);
