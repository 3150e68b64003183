// Quarter turn anticlockwise of a 1-bpp bitmap, and the zero fill.
//
// Destination pixel (row r, column c) is source pixel (row c, column
// W - 1 - r), W = 8 * bytesPerRow: source byte column j (pixels 8j..8j+7)
// becomes destination rows 8 * (bytesPerRow - 1 - j) + t, t = 0..7, row t
// taking bit t of the source bytes (least significant bit first), and source
// row i becomes destination column i. Only the first R rows are turned, R the
// largest multiple of 8 not above the row count; the destination has W rows
// of R / 8 bytes.
//
// The turn works on whole blocks. Every destination byte is the transpose of
// 8 source bytes (one column of 8 rows), so each byte is stored whole and the
// destination needs no clearing first. With SSE2, blocks of 16 rows by 16
// byte columns are byte-transposed with unpacks so that each vector holds one
// byte column of 16 rows; its 8 bit planes are then taken with movemask,
// each giving the two destination bytes of one destination row. Rows left
// over (a last block of 8) and narrow rows go through a 64-bit 8x8 bit
// transpose.
#include <cstring>

#include "encode/encode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Shape of one turn: source rows of srcBytes bytes, destination rows of
// dstBytes (= R / 8) bytes, destination rows 0..8 * srcBytes - 1.
struct Turn {
  BYTE* dst;
  const BYTE* src;
  size_t srcBytes;
  size_t dstBytes;
};

// Turns the 8 rows 8q..8q+7 at byte column j into destination byte q of the
// 8 destination rows of j. Source row 8q+k goes to the most significant byte
// of x less k, so that the bit transpose (bit 8a+b to bit 8b+a) leaves bit t
// of every source byte in byte t of x, row 8q at its most significant bit.
inline void Turn8x8(const Turn& t, size_t q, size_t j) {
  const BYTE* s = t.src + 8 * q * t.srcBytes + j;
  uint64_t x = 0;
  for (size_t k = 0; k < 8; ++k) x |= uint64_t{s[k * t.srcBytes]} << (8 * (7 - k));
  uint64_t m;
  m = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= m ^ (m << 7);
  m = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= m ^ (m << 14);
  m = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= m ^ (m << 28);
  BYTE* d = t.dst + 8 * (t.srcBytes - 1 - j) * t.dstBytes + q;
  for (size_t r = 0; r < 8; ++r) d[r * t.dstBytes] = static_cast<BYTE>(x >> (8 * r));
}

#if defined(__SSE2__)
// Turns the 16 rows 16g..16g+15 at byte columns j0..j0+15 into destination
// bytes 2g and 2g+1 of the 128 destination rows of those columns.
inline void Turn16x16(const Turn& t, size_t g, size_t j0) {
  // movemask bit i is the top bit of lane i, and the 16-bit result lands in
  // memory low byte first; so lanes 0..7 carry rows 7..0 and lanes 8..15 rows
  // 15..8, which puts row 16g at the top bit of destination byte 2g.
  __m128i v[16];
  const BYTE* s = t.src + 16 * g * t.srcBytes + j0;
  for (size_t i = 0; i < 16; ++i) {
    const size_t row = i < 8 ? 7 - i : 23 - i;
    v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + row * t.srcBytes));
  }
  // Byte transpose: after it, v[c] holds column j0 + c, lane i from v[i].
  __m128i a[16], b[16];
  for (size_t p = 0; p < 8; ++p) {  // pairs of lanes: a[p] columns 0..7, a[p+8] 8..15
    a[p] = _mm_unpacklo_epi8(v[2 * p], v[2 * p + 1]);
    a[p + 8] = _mm_unpackhi_epi8(v[2 * p], v[2 * p + 1]);
  }
  for (size_t h = 0; h < 2; ++h) {  // quads: b[h*8 + 4p + k] columns 4k.., of 8h.. within half h
    for (size_t p = 0; p < 4; ++p) {
      b[8 * h + 2 * p] = _mm_unpacklo_epi16(a[8 * h + 2 * p], a[8 * h + 2 * p + 1]);
      b[8 * h + 2 * p + 1] = _mm_unpackhi_epi16(a[8 * h + 2 * p], a[8 * h + 2 * p + 1]);
    }
  }
  // b[8h + 2p + e]: lanes 4p..4p+3 of columns 8h + 4e .. 8h + 4e + 3.
  for (size_t h = 0; h < 2; ++h) {
    for (size_t e = 0; e < 2; ++e) {
      for (size_t p = 0; p < 2; ++p) {
        // lanes 8p..8p+7 of columns 8h + 4e + 2f, +1 for f = 0, 1
        const __m128i lo = b[8 * h + 4 * p + e];
        const __m128i hi = b[8 * h + 4 * p + 2 + e];
        a[8 * h + 4 * e + 2 * p] = _mm_unpacklo_epi32(lo, hi);
        a[8 * h + 4 * e + 2 * p + 1] = _mm_unpackhi_epi32(lo, hi);
      }
    }
  }
  // a[8h + 4e + 2p + f]: lanes 8p..8p+7 of columns 8h + 4e + 2f and +1.
  for (size_t h = 0; h < 2; ++h) {
    for (size_t e = 0; e < 2; ++e) {
      for (size_t f = 0; f < 2; ++f) {
        const __m128i lo = a[8 * h + 4 * e + f];
        const __m128i hi = a[8 * h + 4 * e + 2 + f];
        const size_t c = 8 * h + 4 * e + 2 * f;
        v[c] = _mm_unpacklo_epi64(lo, hi);
        v[c + 1] = _mm_unpackhi_epi64(lo, hi);
      }
    }
  }
  // Bit planes from the top bit down: bit 7 - t of column j feeds
  // destination row 8 * (srcBytes - 1 - j) + t. The stride is held in a local
  // so that the byte stores, which may alias anything, do not force reloads.
  const size_t stride = t.dstBytes;
  BYTE* d = t.dst + (8 * (t.srcBytes - 1 - j0) + 7) * stride + 2 * g;
  for (size_t c = 0; c < 16; ++c, d -= 8 * stride) {
    __m128i x = v[c];
#pragma GCC unroll 8
    for (size_t bit = 0; bit < 8; ++bit) {
      const uint16_t plane = static_cast<uint16_t>(_mm_movemask_epi8(x));
      std::memcpy(d - bit * stride, &plane, sizeof plane);
      x = _mm_add_epi8(x, x);
    }
  }
}
#endif

}  // namespace

void kRotateBitmap(BYTE* pDst, const BYTE* pSrc, LONG bytesPerRow, LONG rows) {
  if (bytesPerRow <= 0 || rows < 8) return;
  const Turn t{pDst, pSrc, static_cast<size_t>(bytesPerRow), static_cast<size_t>(rows) / 8};
  size_t q = 0;  // 8-row blocks done
#if defined(__SSE2__)
  if (t.srcBytes >= 16) {
    const size_t pairs = t.dstBytes / 2;
    for (size_t j0 = 0;; j0 += 16) {
      // The last columns as the final 16 of the row: the destination bytes
      // it rewrites get the same values again.
      if (j0 + 16 > t.srcBytes) j0 = t.srcBytes - 16;
      for (size_t g = 0; g < pairs; ++g) Turn16x16(t, g, j0);
      if (j0 + 16 == t.srcBytes) break;
    }
    q = 2 * pairs;
  }
#endif
  for (; q < t.dstBytes; ++q)
    for (size_t j = 0; j < t.srcBytes; ++j) Turn8x8(t, q, j);
}

namespace kavro {

void _clrmem(void* pv, LONG cb) {
  if (cb > 0) std::memset(pv, 0, static_cast<size_t>(cb));
}

}  // namespace kavro
