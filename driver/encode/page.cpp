// Page preparation in bulk: the difference from the previous label, the
// inversion, and the search for the rectangle of inked bytes that the crop
// keeps.
//
// Each runs over vectors and whole words with the result of its byte-by-byte
// loop. The vector forms do what they can from the first byte on and say how
// far they got; words and bytes finish the rest. The ink search tests a row
// for white first (most rows of a difference image are white, so that test is
// what the search costs there) and only then looks for the first and last
// inked byte, a vector at a time from each end; the last vector of a row ends
// at the row's end and may overlap the one before.
#include <bit>

#include "encode/encode.h"
#include "encode/isa.h"
#include "encode/load.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

using kavro::Load64;
using kavro::Store64;
namespace isa = kavro::isa;

// ---------------------------------------------------------------- difference

// delta = NOT (data XOR prev), then prev = data; 16 (SSE2) or 32 (AVX2)
// bytes at a time.
inline size_t DifferenceVectors(isa::Portable, BYTE*, BYTE*, const BYTE*, size_t) { return 0; }
#if defined(__SSE2__)
inline size_t DifferenceVectors(isa::Sse2, BYTE* delta, BYTE* prev, const BYTE* data, size_t n) {
  const __m128i ones = _mm_set1_epi8(-1);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    __m128i* p = reinterpret_cast<__m128i*>(prev + i);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(delta + i), _mm_xor_si128(_mm_xor_si128(d, _mm_loadu_si128(p)), ones));
    _mm_storeu_si128(p, d);
  }
  return i;
}

KAVRO_TARGET_AVX2 inline size_t DifferenceVectors(isa::Avx2, BYTE* delta, BYTE* prev, const BYTE* data, size_t n) {
  const __m256i ones = _mm256_set1_epi8(-1);
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    __m256i* p = reinterpret_cast<__m256i*>(prev + i);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(delta + i),
                        _mm256_xor_si256(_mm256_xor_si256(d, _mm256_loadu_si256(p)), ones));
    _mm256_storeu_si256(p, d);
  }
  return i;
}
#endif

// ---------------------------------------------------------------- inversion

inline size_t InvertVectors(isa::Portable, BYTE*, size_t) { return 0; }
#if defined(__SSE2__)
inline size_t InvertVectors(isa::Sse2, BYTE* data, size_t n) {
  const __m128i ones = _mm_set1_epi8(-1);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i* p = reinterpret_cast<__m128i*>(data + i);
    _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), ones));
  }
  return i;
}

KAVRO_TARGET_AVX2 inline size_t InvertVectors(isa::Avx2, BYTE* data, size_t n) {
  const __m256i ones = _mm256_set1_epi8(-1);
  size_t i = 0;
  // Four vectors a turn: the loop's own steps would otherwise cost as much
  // as the work.
  for (; i + 128 <= n; i += 128) {
#pragma GCC unroll 4
    for (size_t k = 0; k < 128; k += 32) {
      __m256i* p = reinterpret_cast<__m256i*>(data + i + k);
      _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), ones));
    }
  }
  for (; i + 32 <= n; i += 32) {
    __m256i* p = reinterpret_cast<__m256i*>(data + i);
    _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), ones));
  }
  return i;
}
#endif

// ---------------------------------------------------------------- ink

constexpr BYTE kWhite = 0xFF;

// First and last inked byte of a row of w bytes, word by word; false for a
// white row.
bool InkedSpanWords(const BYTE* row, size_t w, LONG& first, LONG& last) {
  constexpr uint64_t kWhiteWord = ~uint64_t{0};
  size_t c = 0;
  for (; c + 8 <= w; c += 8)
    if (Load64(row + c) != kWhiteWord) break;
  while (c < w && row[c] == kWhite) ++c;
  if (c == w) return false;
  first = static_cast<LONG>(c);
  size_t e = w - 1;
  for (; e >= c + 8; e -= 8)
    if (Load64(row + e - 7) != kWhiteWord) break;
  while (row[e] == kWhite) --e;
  last = static_cast<LONG>(e);
  return true;
}

// The same a block of B bytes at a time, for w >= B: inked(p) gives a bit
// for each inked byte of the B bytes at p.
template <size_t B, class Inked>
KAVRO_INLINE inline bool InkedSpanBlocks(const BYTE* row, size_t w, LONG& first, LONG& last, Inked inked) {
  uint32_t m = 0;
  for (size_t c = 0;; c += B) {
    if (c + B > w) c = w - B;
    m = inked(row + c);
    if (m != 0) {
      first = static_cast<LONG>(c + static_cast<size_t>(std::countr_zero(m)));
      break;
    }
    if (c + B == w) return false;
  }
  // There is an inked byte, so some block from the end holds the last one.
  for (size_t e = w - B;; e = e >= B ? e - B : 0) {
    m = inked(row + e);
    if (m != 0) {
      last = static_cast<LONG>(e + 31 - static_cast<size_t>(std::countl_zero(m)));
      return true;
    }
  }
}

inline bool RowWhite(isa::Portable, const BYTE* row, size_t w) {
  size_t c = 0;
  for (; c + 8 <= w; c += 8)
    if (Load64(row + c) != ~uint64_t{0}) return false;
  for (; c < w; ++c)
    if (row[c] != kWhite) return false;
  return true;
}
inline bool InkedSpan(isa::Portable, const BYTE* row, size_t w, LONG& first, LONG& last) {
  return InkedSpanWords(row, w, first, last);
}

#if defined(__SSE2__)
inline __m128i Load16(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

inline bool RowWhite(isa::Sse2, const BYTE* row, size_t w) {
  if (w < 16) return RowWhite(isa::Portable{}, row, w);
  __m128i all = Load16(row + w - 16);
  for (size_t c = 0; c + 16 < w; c += 16) all = _mm_and_si128(all, Load16(row + c));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(all, _mm_set1_epi8(-1))) == 0xFFFF;
}
inline bool InkedSpan(isa::Sse2, const BYTE* row, size_t w, LONG& first, LONG& last) {
  if (w < 16) return InkedSpanWords(row, w, first, last);
  const __m128i white = _mm_set1_epi8(-1);
  return InkedSpanBlocks<16>(row, w, first, last, [white](const BYTE* p) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(p), white))) ^ 0xFFFFu;
  });
}

KAVRO_TARGET_AVX2 inline __m256i Load32(const BYTE* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

KAVRO_TARGET_AVX2 inline bool RowWhite(isa::Avx2, const BYTE* row, size_t w) {
  if (w < 32) return RowWhite(isa::Sse2{}, row, w);
  __m256i all = Load32(row + w - 32);
  for (size_t c = 0; c + 32 < w; c += 32) all = _mm256_and_si256(all, Load32(row + c));
  return _mm256_movemask_epi8(_mm256_cmpeq_epi8(all, _mm256_set1_epi8(-1))) == -1;
}
KAVRO_TARGET_AVX2 inline bool InkedSpan(isa::Avx2, const BYTE* row, size_t w, LONG& first, LONG& last) {
  if (w < 32) return InkedSpan(isa::Sse2{}, row, w, first, last);
  const __m256i white = _mm256_set1_epi8(-1);
  return InkedSpanBlocks<32>(row, w, first, last, [white](const BYTE* p) KAVRO_TARGET_AVX2 {
    return ~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(Load32(p), white)));
  });
}
#endif

}  // namespace

namespace kavro {

void PageDifferenceWith(Isa isa, BYTE* delta, BYTE* prev, const BYTE* data, size_t n) {
  constexpr auto kDifference = [](auto tag, BYTE* dst, BYTE* last, const BYTE* page, size_t count) KAVRO_INLINE {
    return DifferenceVectors(tag, dst, last, page, count);
  };
  size_t i = isa::Dispatch(isa, kDifference, delta, prev, data, n);
  for (; i + 8 <= n; i += 8) {
    const uint64_t d = Load64(data + i);
    Store64(delta + i, ~(d ^ Load64(prev + i)));
    Store64(prev + i, d);
  }
  for (; i < n; ++i) {
    delta[i] = static_cast<BYTE>(~(data[i] ^ prev[i]));
    prev[i] = data[i];
  }
}

void InvertWith(Isa isa, BYTE* data, size_t n) {
  constexpr auto kInvert = [](auto tag, BYTE* bytes, size_t count) KAVRO_INLINE {
    return InvertVectors(tag, bytes, count);
  };
  size_t i = isa::Dispatch(isa, kInvert, data, n);
  for (; i + 8 <= n; i += 8) Store64(data + i, ~Load64(data + i));
  for (; i < n; ++i) data[i] = static_cast<BYTE>(~data[i]);
}

InkBox FindInkWith(Isa isa, const BYTE* bits, LONG w, LONG h) {
  InkBox box{-1, -1, w, -1};
  if (w <= 0 || h <= 0) return box;
  constexpr auto kFindInk = [](auto tag, const BYTE* page, size_t rowBytes, LONG rows, InkBox* ink) KAVRO_INLINE {
    const BYTE* row = page;
    for (LONG r = 0; r < rows; ++r, row += rowBytes) {
      LONG f, l;
      if (RowWhite(tag, row, rowBytes) || !InkedSpan(tag, row, rowBytes, f, l)) continue;
      if (ink->firstRow < 0) ink->firstRow = r;
      ink->lastRow = r;
      if (f < ink->firstCol) ink->firstCol = f;
      if (l > ink->lastCol) ink->lastCol = l;
    }
  };
  isa::Dispatch(isa, kFindInk, bits, static_cast<size_t>(w), h, &box);
  return box;
}

}  // namespace kavro
