// The row coder's primitives with AVX2, 32 bytes at a time. Each is built
// for AVX2 on its own and inlined into the coder's AVX2 entry (isa.h); the
// copy-and-compare stays the SSE2 one.
#pragma once

#include <immintrin.h>

#include "encode/x86/rows_sse2_impl.h"

namespace kavro::rows {

// Wide vectors are only ever passed between functions inlined into one
// built for AVX2; the ABI note GCC gives for them does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

template <>
struct RowOps<isa::Avx2> : RowOps<isa::Sse2> {
  KAVRO_TARGET_AVX2 static inline __m256i Load32(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
  }
  KAVRO_TARGET_AVX2 static inline void Store32(void* p, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }

  // One 32-byte move: a plain 32-byte memcpy is split into two 16-byte ones
  // under GCC's generic tuning.
  KAVRO_TARGET_AVX2 static inline void Copy32(char* out, const char* in) { Store32(out, Load32(in)); }

  KAVRO_TARGET_AVX2 static inline uint64_t RunEnds64(const char* p) {
    const auto same32 = [](const char* q) KAVRO_TARGET_AVX2 {
      return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load32(q), Load32(q + 1))))};
    };
    return ~(same32(p) | same32(p + 32) << 32);
  }

  // The 64 bits are spread to one mask byte per character, with no branch.
  KAVRO_TARGET_AVX2 static inline void PutPairLetters64(char* p, uint64_t bits, char letter) {
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                            2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const __m256i fill = _mm256_set1_epi8(letter);
    for (unsigned half = 0; half < 2; ++half) {
      const __m256i v = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(bits >> (32 * half))));
      const __m256i sel = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(v, spread), bit), bit);
      char* const at = p + 32 * half;
      Store32(at, _mm256_blendv_epi8(Load32(at), fill, sel));
    }
  }

  // The 64 digits of 32 bytes: each nibble looked up in the digit table with
  // a byte shuffle. The input's 8-byte quarters are reordered 0 2 1 3 first,
  // so that the in-lane interleaves leave the digits in order.
  KAVRO_TARGET_AVX2 static inline void Hex32(char* out, const BYTE* in) {
    const __m256i table = _mm256_broadcastsi128_si256(Load16(kHexDigits.data()));
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i v = _mm256_permute4x64_epi64(Load32(in), 0xD8);
    const __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low4));
    const __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, low4));
    Store32(out, _mm256_unpacklo_epi8(hi, lo));
    Store32(out + 32, _mm256_unpackhi_epi8(hi, lo));
  }

  KAVRO_TARGET_AVX2 static inline void HexDigits(char* out, const BYTE* in, size_t w) {
    if (w < 32) return RowOps<isa::Sse2>::HexDigits(out, in, w);
    ForBlocks<32>(w, [&](size_t i) KAVRO_INLINE { Hex32(out + 2 * i, in + i); });
  }

  // With no early exit: rows are short, and most are either repeats or
  // differ early, so one test at the end is cheaper than one per block.
  KAVRO_TARGET_AVX2 static inline bool BytesEqual(const BYTE* a, const BYTE* b, size_t n) {
    if (n < 32) return RowOps<isa::Sse2>::BytesEqual(a, b, n);
    const auto same = [&](size_t at) KAVRO_TARGET_AVX2 KAVRO_INLINE {
      return _mm256_cmpeq_epi8(Load32(a + at), Load32(b + at));
    };
    __m256i all = same(n - 32);  // the last bytes as the final 32
    for (size_t i = 0; i + 32 < n; i += 32) all = _mm256_and_si256(all, same(i));
    return _mm256_movemask_epi8(all) == -1;
  }
};

#pragma GCC diagnostic pop

}  // namespace kavro::rows
