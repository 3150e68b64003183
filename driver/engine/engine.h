// Thin helpers of the driver over the engine services.
#pragma once

#include <cstring>

#include "engine/eng.h"

namespace kavro {

// One piece of the command stream: bytes with an explicit length.
inline void WriteBytes(HANDLE hPrinter, const void* p, size_t cb) {
  DWORD written = 0;
  EngWritePrinter(hPrinter, const_cast<void*>(p), static_cast<DWORD>(cb), &written);
}

// One piece of the command stream: a NUL-terminated text, written without its NUL.
inline void WriteText(HANDLE hPrinter, const char* psz) { WriteBytes(hPrinter, psz, std::strlen(psz)); }

// A block from the engine's pool with the driver's tag; contents undefined.
inline void* AllocMem(size_t cb) {
  if (cb > 0xFFFFFFFFu) return nullptr;
  return EngAllocMem(0, static_cast<ULONG>(cb), KAVRO_TAG);
}

// Frees a block and clears the owner's pointer; NULL does nothing.
template <typename T>
inline void FreeMem(T*& p) {
  if (p) {
    EngFreeMem(p);
    p = nullptr;
  }
}

inline void ENGDEBUGPRINT(const char* /*prefix*/, const char* /*format*/, ...) {}

}  // namespace kavro
