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
// destination needs no clearing first. With vectors, blocks of 16 byte
// columns by 16 rows (SSE2), 32 rows (AVX2, two 16-row quarters side by side
// in the two lanes) or 64 rows (AVX-512, four lanes) are byte-transposed
// with unpacks so that each vector holds one byte column of the block's
// rows; its 8 bit planes are then taken with movemask (AVX-512: a test
// against each bit), each giving 2, 4 or 8 destination bytes of one
// destination row, stored as one word. Rows left over (blocks of 32, 16 or
// 8) go through the narrower forms, and narrow rows through a 64-bit 8x8 bit
// transpose. About two thirds of the time go into the byte transpose (the
// shuffle unit), the rest into the plane stores.
#include <cstring>

#include "encode/encode.h"
#include "encode/isa.h"

#if defined(__SSE2__)
// The AVX-512 unpacks and inserts of GCC 12 pass an undefined vector as the
// unused merge source, which its flow analysis takes for an uninitialised
// read once they are inlined.
#if defined(__clang__)
#include <immintrin.h>
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif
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
// A block of the vector turn: 16 byte columns of 16 * kLanes source rows,
// where V holds kLanes 16-byte lanes and lane k carries rows 16k..16k+15.
// The SSE2 form (one lane) gives 2 destination bytes per destination row,
// the AVX2 form (two lanes) 4 and the AVX-512 form (four lanes) 8, each
// stored as one word. The wrappers take and give their vectors by
// reference: the block template that calls them is built without AVX, and a
// wide vector passed or returned by value there would change the calling
// convention (clang refuses it).
inline void Unpack8(__m128i& r, const __m128i& a, const __m128i& b, bool hi) { r = hi ? _mm_unpackhi_epi8(a, b) : _mm_unpacklo_epi8(a, b); }
inline void Unpack16(__m128i& r, const __m128i& a, const __m128i& b, bool hi) { r = hi ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b); }
inline void Unpack32(__m128i& r, const __m128i& a, const __m128i& b, bool hi) { r = hi ? _mm_unpackhi_epi32(a, b) : _mm_unpacklo_epi32(a, b); }
inline void Unpack64(__m128i& r, const __m128i& a, const __m128i& b, bool hi) { r = hi ? _mm_unpackhi_epi64(a, b) : _mm_unpacklo_epi64(a, b); }
inline void LoadRows(__m128i& v, const BYTE* s, size_t /*laneStride*/) { v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)); }
// The 8 bit planes of x from the top bit down, to d, d - stride, ...: the
// top bits with movemask, then the vector doubled for the next bit.
inline void StorePlanes(BYTE* d, size_t stride, const __m128i& v) {
  __m128i x = v;
#pragma GCC unroll 8
  for (size_t bit = 0; bit < 8; ++bit, x = _mm_add_epi8(x, x)) {
    const uint16_t plane = static_cast<uint16_t>(_mm_movemask_epi8(x));
    std::memcpy(d - bit * stride, &plane, sizeof plane);
  }
}

#define KAVRO_AVX2 KAVRO_TARGET_AVX2
KAVRO_AVX2 inline void Unpack8(__m256i& r, const __m256i& a, const __m256i& b, bool hi) { r = hi ? _mm256_unpackhi_epi8(a, b) : _mm256_unpacklo_epi8(a, b); }
KAVRO_AVX2 inline void Unpack16(__m256i& r, const __m256i& a, const __m256i& b, bool hi) { r = hi ? _mm256_unpackhi_epi16(a, b) : _mm256_unpacklo_epi16(a, b); }
KAVRO_AVX2 inline void Unpack32(__m256i& r, const __m256i& a, const __m256i& b, bool hi) { r = hi ? _mm256_unpackhi_epi32(a, b) : _mm256_unpacklo_epi32(a, b); }
KAVRO_AVX2 inline void Unpack64(__m256i& r, const __m256i& a, const __m256i& b, bool hi) { r = hi ? _mm256_unpackhi_epi64(a, b) : _mm256_unpacklo_epi64(a, b); }
// Rows r (low lane) and r + 16 (high lane), laneStride bytes apart.
KAVRO_AVX2 inline void LoadRows(__m256i& v, const BYTE* s, size_t laneStride) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + laneStride));
  v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}
KAVRO_AVX2 inline void StorePlanes(BYTE* d, size_t stride, const __m256i& v) {
  __m256i x = v;
#pragma GCC unroll 8
  for (size_t bit = 0; bit < 8; ++bit, x = _mm256_add_epi8(x, x)) {
    const uint32_t plane = static_cast<uint32_t>(_mm256_movemask_epi8(x));
    std::memcpy(d - bit * stride, &plane, sizeof plane);
  }
}

#define KAVRO_AVX512 KAVRO_TARGET_AVX512
KAVRO_AVX512 inline void Unpack8(__m512i& r, const __m512i& a, const __m512i& b, bool hi) { r = hi ? _mm512_unpackhi_epi8(a, b) : _mm512_unpacklo_epi8(a, b); }
KAVRO_AVX512 inline void Unpack16(__m512i& r, const __m512i& a, const __m512i& b, bool hi) { r = hi ? _mm512_unpackhi_epi16(a, b) : _mm512_unpacklo_epi16(a, b); }
KAVRO_AVX512 inline void Unpack32(__m512i& r, const __m512i& a, const __m512i& b, bool hi) { r = hi ? _mm512_unpackhi_epi32(a, b) : _mm512_unpacklo_epi32(a, b); }
KAVRO_AVX512 inline void Unpack64(__m512i& r, const __m512i& a, const __m512i& b, bool hi) { r = hi ? _mm512_unpackhi_epi64(a, b) : _mm512_unpacklo_epi64(a, b); }
// Rows r, r + 16, r + 32 and r + 48 in lanes 0 to 3, laneStride bytes apart.
KAVRO_AVX512 inline void LoadRows(__m512i& v, const BYTE* s, size_t laneStride) {
  const auto row = [s, laneStride](size_t k) KAVRO_AVX512 {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k * laneStride));
  };
  const __m256i lo = _mm256_inserti128_si256(_mm256_castsi128_si256(row(0)), row(1), 1);
  const __m256i hi = _mm256_inserti128_si256(_mm256_castsi128_si256(row(2)), row(3), 1);
  v = _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}
// Each plane straight from its bit: a test against a one-bit mask gives 8
// destination bytes, with no doubling between planes.
KAVRO_AVX512 inline void StorePlanes(BYTE* d, size_t stride, const __m512i& v) {
  __m512i x = v;
#pragma GCC unroll 8
  for (size_t bit = 0; bit < 8; ++bit) {
    const uint64_t plane = _mm512_test_epi8_mask(x, _mm512_set1_epi8(static_cast<char>(0x80u >> bit)));
    std::memcpy(d - bit * stride, &plane, sizeof plane);
  }
}

// Turns the 16 * kLanes rows from row 16 * kLanes * g at byte columns
// j0..j0+15 into destination bytes 2 * kLanes * g onwards of the 128
// destination rows of those columns. The block is only ever inlined into a
// function of its own instruction set, so the wide vectors never cross a
// call; the ABI note GCC gives for them does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
template <class V>
[[gnu::always_inline]] inline void TurnBlock(const Turn& t, size_t g, size_t j0) {
  constexpr size_t kLanes = sizeof(V) / 16;
  // movemask bit i is the top bit of byte i, and the plane lands in memory
  // low byte first; so bytes 0..7 of a lane carry rows 7..0 and bytes 8..15
  // rows 15..8, which puts the block's first row at the top bit of its first
  // destination byte.
  V v[16];
  const BYTE* s = t.src + 16 * kLanes * g * t.srcBytes + j0;
  for (size_t i = 0; i < 16; ++i) {
    const size_t row = i < 8 ? 7 - i : 23 - i;
    LoadRows(v[i], s + row * t.srcBytes, 16 * t.srcBytes);
  }
  // Byte transpose within each lane: after it, v[c] holds column j0 + c,
  // byte i from v[i].
  V a[16], b[16];
  for (size_t p = 0; p < 8; ++p) {  // pairs of rows: a[p] columns 0..7, a[p+8] 8..15
    Unpack8(a[p], v[2 * p], v[2 * p + 1], false);
    Unpack8(a[p + 8], v[2 * p], v[2 * p + 1], true);
  }
  for (size_t h = 0; h < 2; ++h) {  // quads of rows
    for (size_t p = 0; p < 4; ++p) {
      Unpack16(b[8 * h + 2 * p], a[8 * h + 2 * p], a[8 * h + 2 * p + 1], false);
      Unpack16(b[8 * h + 2 * p + 1], a[8 * h + 2 * p], a[8 * h + 2 * p + 1], true);
    }
  }
  // b[8h + 2p + e]: bytes 4p..4p+3 of columns 8h + 4e .. 8h + 4e + 3.
  for (size_t h = 0; h < 2; ++h) {
    for (size_t e = 0; e < 2; ++e) {
      for (size_t p = 0; p < 2; ++p) {
        // bytes 8p..8p+7 of columns 8h + 4e + 2f, +1 for f = 0, 1
        const V lo = b[8 * h + 4 * p + e];
        const V hi = b[8 * h + 4 * p + 2 + e];
        Unpack32(a[8 * h + 4 * e + 2 * p], lo, hi, false);
        Unpack32(a[8 * h + 4 * e + 2 * p + 1], lo, hi, true);
      }
    }
  }
  // a[8h + 4e + 2p + f]: bytes 8p..8p+7 of columns 8h + 4e + 2f and +1.
  for (size_t h = 0; h < 2; ++h) {
    for (size_t e = 0; e < 2; ++e) {
      for (size_t f = 0; f < 2; ++f) {
        const V lo = a[8 * h + 4 * e + f];
        const V hi = a[8 * h + 4 * e + 2 + f];
        const size_t c = 8 * h + 4 * e + 2 * f;
        Unpack64(v[c], lo, hi, false);
        Unpack64(v[c + 1], lo, hi, true);
      }
    }
  }
  // Bit planes from the top bit down: bit 7 - t of column j feeds
  // destination row 8 * (srcBytes - 1 - j) + t. The stride is held in a local
  // so that the stores, which may alias anything, do not force reloads.
  const size_t stride = t.dstBytes;
  BYTE* d = t.dst + (8 * (t.srcBytes - 1 - j0) + 7) * stride + 2 * kLanes * g;
  for (size_t c = 0; c < 16; ++c, d -= 8 * stride) StorePlanes(d, stride, v[c]);
}
#pragma GCC diagnostic pop

// Every block of 16 * kLanes rows across the whole row width, the last
// columns as the final 16 of the row: the destination bytes that they
// rewrite get the same values again. Requires srcBytes >= 16. Returns the
// number of 8-row blocks done.
template <class V>
[[gnu::always_inline]] inline size_t TurnBlocks(const Turn& t, size_t q0) {
  constexpr size_t kLanes = sizeof(V) / 16;
  const size_t g0 = q0 / (2 * kLanes), groups = t.dstBytes / (2 * kLanes);
  for (size_t j0 = 0;; j0 += 16) {
    if (j0 + 16 > t.srcBytes) j0 = t.srcBytes - 16;
    for (size_t g = g0; g < groups; ++g) TurnBlock<V>(t, g, j0);
    if (j0 + 16 == t.srcBytes) break;
  }
  return groups > g0 ? 2 * kLanes * groups : q0;
}

#endif

// The 8-row blocks an instruction set turns with vectors, from the first
// row on: blocks of 64 rows with AVX-512, then of 32 with AVX2 and AVX-512,
// then of 16, the rest left over.
// Requires srcBytes >= 16.
inline size_t TurnVectors(kavro::isa::Portable, const Turn&) { return 0; }
#if defined(__SSE2__)
inline size_t TurnVectors(kavro::isa::Sse2, const Turn& t) { return TurnBlocks<__m128i>(t, 0); }
KAVRO_AVX2 inline size_t TurnVectors(kavro::isa::Avx2, const Turn& t) {
  return TurnBlocks<__m128i>(t, TurnBlocks<__m256i>(t, 0));
}
KAVRO_AVX512 inline size_t TurnVectors(kavro::isa::Avx512, const Turn& t) {
  return TurnBlocks<__m128i>(t, TurnBlocks<__m256i>(t, TurnBlocks<__m512i>(t, 0)));
}
#undef KAVRO_AVX2
#undef KAVRO_AVX512
#endif

}  // namespace

namespace kavro {

void kRotateBitmapWith(Isa isa, BYTE* pDst, const BYTE* pSrc, LONG bytesPerRow, LONG rows) {
  if (bytesPerRow <= 0 || rows < 8) return;
  const Turn t{pDst, pSrc, static_cast<size_t>(bytesPerRow), static_cast<size_t>(rows) / 8};
  // 8-row blocks done with vectors; the rest go 8 rows at a time.
  size_t q = 0;
  if (t.srcBytes >= 16) {
    q = isa::DispatchAvx512(isa, [](auto tag, const Turn* turn) KAVRO_INLINE { return TurnVectors(tag, *turn); }, &t);
  }
  for (; q < t.dstBytes; ++q)
    for (size_t j = 0; j < t.srcBytes; ++j) Turn8x8(t, q, j);
}

void _clrmem(void* pv, LONG cb) {
  if (cb > 0) std::memset(pv, 0, static_cast<size_t>(cb));
}

}  // namespace kavro

void kRotateBitmap(BYTE* pDst, const BYTE* pSrc, LONG bytesPerRow, LONG rows) {
  kavro::kRotateBitmapWith(kavro::BestIsa(), pDst, pSrc, bytesPerRow, rows);
}
