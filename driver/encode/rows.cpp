// Hexadecimal row text and its two compressors.
//
// Row text: each bitmap byte as two upper-case digits, high nibble first,
// then a line feed and a NUL, rows one after the other at a fixed stride.
//
// Compression looks at a whole row: a row equal to the previous one becomes
// ":", else its trailing run of 0 or F digits (two or more) becomes "," or
// "!"; when the run has an odd length one digit of it stays, so that the fill
// character starts a byte. ADCompression then codes every run of a repeated
// character as count letters before the character: at most one of g..y
// (multiples of 20) and one of G..Y (1 to 19), at most 399 per pair, longer
// runs split into pairs of 399 and a rest. A run of 2 codes as 2 characters
// and longer runs as at most 3, so the output is never longer than its input.
//
// Speed: every page row passes through all three, so the text is made 16
// bytes at a time where SSE2 exists; the run coder passes over runs of one
// 16 characters at a time, and both run scans compare eight characters per
// step against the run character repeated across a word. Each word scan
// stops where the bytewise scan would and reads only bytes inside the line.
#include <bit>
#include <cstring>

#include "encode/encode.h"
#include "encode/tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr char kRepeatLine[] = ":\n";  // a row equal to the previous one
constexpr char kFillZero = ',';        // the rest of the row is 0 digits
constexpr char kFillOnes = '!';        // the rest of the row is F digits

constexpr uint64_t kOnes = 0x0101010101010101ull;

inline uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Start of the run of characters equal to c that ends at p[last]
// (requires p[last] == c); the scan goes no lower than p[0].
size_t TrailingRunStart(const char* p, size_t last, char c) {
  const uint64_t pattern = kOnes * static_cast<uint8_t>(c);
  size_t start = last;  // p[start .. last] are all c
  while (start >= 8) {
    const uint64_t diff = Load64(p + start - 8) ^ pattern;
    // Little-endian: the highest differing byte is the one nearest the run.
    if (diff != 0) return start - static_cast<size_t>(std::countl_zero(diff) >> 3);
    start -= 8;
  }
  while (start > 0 && p[start - 1] == c) --start;
  return start;
}

// Length of the run of characters equal to *p, from p up to end (p < end).
size_t RunLength(const char* p, const char* end) {
  const uint64_t pattern = kOnes * static_cast<uint8_t>(*p);
  const char* q = p + 1;
  while (end - q >= 8) {
    const uint64_t diff = Load64(q) ^ pattern;
    if (diff != 0) return static_cast<size_t>(q - p) + static_cast<size_t>(std::countr_zero(diff) >> 3);
    q += 8;
  }
  while (q < end && *q == *p) ++q;
  return static_cast<size_t>(q - p);
}

// A run of k characters c (1 to kMaxRun): its count letters, then c. Both
// letter slots are stored whatever the count, so no branch depends on it;
// requires 2 writable bytes at out, which the run itself guarantees, since
// out never runs ahead of the input position.
inline char* PutRun(char* out, char c, size_t k) {
  const kavro::RunCode& rc = kavro::kRunCodes[k];
  std::memcpy(out, rc.letters, 2);
  out += rc.count;
  *out++ = c;
  return out;
}

// The run at in (one or more equal characters), split into pieces of at
// most kMaxRun; returns the advanced output, and in past the run.
inline char* PutRuns(char* out, const char*& in, const char* end) {
  const char c = *in;
  size_t k = RunLength(in, end);
  in += k;
  for (; k > kavro::kMaxRun; k -= kavro::kMaxRun) out = PutRun(out, c, kavro::kMaxRun);
  return PutRun(out, c, k);
}

#if defined(__SSE2__)
// The 32 digits of 16 bytes: '0' + nibble, plus 7 more for nibbles above 9.
inline void Hex16(char* out, const BYTE* in) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  const __m128i low4 = _mm_set1_epi8(0x0F);
  const __m128i nine = _mm_set1_epi8(9);
  const __m128i zero = _mm_set1_epi8('0');
  const __m128i gap = _mm_set1_epi8('A' - '0' - 10);
  const auto digits = [&](__m128i x) {
    return _mm_add_epi8(_mm_add_epi8(x, zero), _mm_and_si128(_mm_cmpgt_epi8(x, nine), gap));
  };
  const __m128i hi = digits(_mm_and_si128(_mm_srli_epi16(v, 4), low4));
  const __m128i lo = digits(_mm_and_si128(v, low4));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(hi, lo));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi8(hi, lo));
}
#endif

// The 2 * w digits of one row.
inline void HexRow(char* out, const BYTE* in, size_t w) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= w; i += 16) Hex16(out + 2 * i, in + i);
  if (i < w && w >= 16) {
    // The last partial block again as the final 16 bytes of the row: the
    // digits it rewrites are the same ones.
    Hex16(out + 2 * (w - 16), in + (w - 16));
    return;
  }
#endif
  for (; i < w; ++i) std::memcpy(out + 2 * i, kavro::kHexPairs[in[i]].data(), 2);
}

}  // namespace

void HexRows(char* pOut, const BYTE* data, LONG w, LONG h) {
  if (w < 0 || h <= 0) return;
  const size_t rowBytes = static_cast<size_t>(w);
  const size_t stride = 2 * rowBytes + 2;
  for (size_t r = 0; r < static_cast<size_t>(h); ++r) {
    char* out = pOut + r * stride;
    HexRow(out, data + r * rowBytes, rowBytes);
    out[2 * rowBytes] = '\n';
    out[2 * rowBytes + 1] = '\0';
  }
}

void Compression(char* pOut, const char* pRow, char* pPrev, LONG cb) {
  // A row of no digits (the line feed alone, length 1) goes out unchanged:
  // it has no last digit to look at, and its buffers of 2 bytes leave no
  // room for the repeat line. A length of 0 gives an empty line.
  if (cb < 2) {
    if (cb < 0) return;
    const size_t len = static_cast<size_t>(cb);
    std::memcpy(pPrev, pRow, len);
    pPrev[len] = '\0';
    std::memcpy(pOut, pRow, len);
    pOut[len] = '\0';
    return;
  }
  const size_t len = static_cast<size_t>(cb);
  if (std::memcmp(pRow, pPrev, len) == 0) {
    std::memcpy(pOut, kRepeatLine, sizeof kRepeatLine);
    return;
  }
  std::memcpy(pPrev, pRow, len);
  pPrev[len] = '\0';

  // Rows of up to two digits are never shortened.
  const size_t digits = len - 1;
  const char last = digits > 2 ? pRow[digits - 1] : '\0';
  const char fill = last == '0' ? kFillZero : last == 'F' ? kFillOnes : '\0';
  const size_t start = fill != '\0' ? TrailingRunStart(pRow, digits - 1, last) : digits;
  const size_t run = digits - start;
  if (run < 2) {
    std::memcpy(pOut, pRow, len);
    pOut[len] = '\0';
    return;
  }
  std::memcpy(pOut, pRow, start);
  char* out = pOut + start;
  if (run & 1) *out++ = last;
  *out++ = fill;
  *out++ = '\n';
  *out = '\0';
}

void ADCompression(char* pOut, const char* pIn, LONG cb) {
  const size_t len = cb > 0 ? static_cast<size_t>(cb) : 0;
  if (len < 3) {
    std::memcpy(pOut, pIn, len);
    pOut[len] = '\0';
    return;
  }
  const char* in = pIn;
  const char* const end = pIn + len;
  char* out = pOut;
#if defined(__SSE2__)
  // Sixteen characters at a time while 17 can be read: those that differ
  // from their successor are runs of one and go out as they are (the store
  // of all 16 stays inside the output, which is never ahead of the input);
  // the first that equals its successor starts a longer run.
  while (end - in >= 17) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 1));
    const unsigned pairs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), here);
    if (pairs == 0) {
      in += 16;
      out += 16;
      continue;
    }
    const unsigned singles = static_cast<unsigned>(std::countr_zero(pairs));
    in += singles;
    out += singles;
    out = PutRuns(out, in, end);
  }
#endif
  while (in < end) out = PutRuns(out, in, end);
  *out = '\0';
}
