// The row coder's primitives with SSE2, 16 bytes at a time. SSE2 is part of
// every x86-64 machine, so these need no target attribute.
#pragma once

#include <emmintrin.h>

#include "encode/rows_portable.h"

namespace kavro::rows {

template <>
struct RowOps<isa::Sse2> : RowOps<isa::Portable> {
  KAVRO_INLINE static __m128i Load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  KAVRO_INLINE static void Store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

  KAVRO_INLINE static uint64_t RunEnds64(const char* p) {
    uint64_t same = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const __m128i eq = _mm_cmpeq_epi8(Load16(p + 16 * k), Load16(p + 16 * k + 1));
      same |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(eq))} << (16 * k);
    }
    return ~same;
  }

  // The 32 digits of 16 bytes: '0' + nibble, plus 7 more for nibbles above 9.
  KAVRO_INLINE static void Hex16(char* out, const BYTE* in) {
    const __m128i v = Load16(in);
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i gap = _mm_set1_epi8('A' - '0' - 10);
    const auto digits = [&](__m128i x) KAVRO_INLINE {
      return _mm_add_epi8(_mm_add_epi8(x, zero), _mm_and_si128(_mm_cmpgt_epi8(x, nine), gap));
    };
    const __m128i hi = digits(_mm_and_si128(_mm_srli_epi16(v, 4), low4));
    const __m128i lo = digits(_mm_and_si128(v, low4));
    Store16(out, _mm_unpacklo_epi8(hi, lo));
    Store16(out + 16, _mm_unpackhi_epi8(hi, lo));
  }

  KAVRO_INLINE static void HexDigits(char* out, const BYTE* in, size_t w) {
    if (w < 16) return RowOps<isa::Portable>::HexDigits(out, in, w);
    ForBlocks<16>(w, [&](size_t i) KAVRO_INLINE { Hex16(out + 2 * i, in + i); });
  }

  // Stops at the first 16 bytes that differ.
  KAVRO_INLINE static bool BytesEqual(const BYTE* a, const BYTE* b, size_t n) {
    if (n < 16) return RowOps<isa::Portable>::BytesEqual(a, b, n);
    const auto differ = [&](size_t at) KAVRO_INLINE {
      return _mm_movemask_epi8(_mm_cmpeq_epi8(Load16(a + at), Load16(b + at))) != 0xFFFF;
    };
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
      if (differ(i)) return false;
    return i == n || !differ(n - 16);  // the last bytes again as the final 16
  }

  KAVRO_INLINE static bool CopyCompare(char* prev, const char* row, size_t n) {
    if (n < 16) return RowOps<isa::Portable>::CopyCompare(prev, row, n);
    __m128i diff = _mm_setzero_si128();
    const auto step = [&](size_t at) KAVRO_INLINE {
      const __m128i r = Load16(row + at);
      diff = _mm_or_si128(diff, _mm_xor_si128(r, Load16(prev + at)));
      Store16(prev + at, r);
    };
    ForBlocks<16>(n, step);  // the last bytes again as the final 16
    return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF;
  }
};

}  // namespace kavro::rows
