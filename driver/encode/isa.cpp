// Which instruction sets this machine runs, asked once.
//
// The processor is asked directly (CPUID, and XGETBV for the register state
// the system saves), without the compiler's runtime support: the Windows
// module runs no start-up code that would fill that in.
#include <atomic>

#include "encode/encode.h"

#if defined(__SSE2__)
#include <cpuid.h>
#endif

namespace kavro {
namespace {

#if defined(__SSE2__)
struct CpuFeatures {
  bool avx2 = false;    // AVX2, BMI1, BMI2 and POPCNT, with the system saving the YMM state
  bool avx512 = false;  // and AVX-512 F and BW, with the system saving the ZMM and mask state
};

// The system's saved-state mask (XCR0).
uint64_t SavedState() {
  uint32_t lo, hi;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (uint64_t{hi} << 32) | lo;
}

CpuFeatures AskProcessor() {
  CpuFeatures f;
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  const bool osxsave = c & (1u << 27), avx = c & (1u << 28), popcnt = c & (1u << 23);
  if (!osxsave || !avx || !popcnt) return f;
  const uint64_t xcr0 = SavedState();
  if ((xcr0 & 0x6) != 0x6) return f;  // SSE and AVX state
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return f;
  const bool bmi1 = b & (1u << 3), avx2 = b & (1u << 5), bmi2 = b & (1u << 8);
  const bool avx512f = b & (1u << 16), avx512bw = b & (1u << 30);
  f.avx2 = avx2 && bmi1 && bmi2;
  f.avx512 = f.avx2 && avx512f && avx512bw && (xcr0 & 0xE0) == 0xE0;  // opmask and ZMM state
  return f;
}
#endif

// The best set, as an Isa plus one; 0 until first asked. Two threads that
// ask at once both compute the same answer.
std::atomic<int> g_best_isa{0};

}  // namespace

bool IsaSupported(Isa isa) {
  switch (isa) {
    case Isa::kPortable:
      return true;
#if defined(__SSE2__)
    case Isa::kSse2:
      return true;
    case Isa::kAvx2:
      return AskProcessor().avx2;
    case Isa::kAvx512:
      return AskProcessor().avx512;
#endif
    default:
      return false;
  }
}

Isa BestIsa() {
  // Decided once: the machine does not change under a running driver.
  int best = g_best_isa.load(std::memory_order_relaxed);
  if (best == 0) {
    const Isa isa = IsaSupported(Isa::kAvx512) ? Isa::kAvx512
                    : IsaSupported(Isa::kAvx2) ? Isa::kAvx2
                    : IsaSupported(Isa::kSse2) ? Isa::kSse2
                                               : Isa::kPortable;
    best = static_cast<int>(isa) + 1;
    g_best_isa.store(best, std::memory_order_relaxed);
  }
  return static_cast<Isa>(best - 1);
}

}  // namespace kavro
