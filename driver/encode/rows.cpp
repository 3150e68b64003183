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
// Speed: every page row passes through all three. The text is made 16 or 32
// bytes at a time. The run coder does not walk the line character by
// character: it first marks, 64 characters per word, where each run ends
// (a character that differs from its successor) and where each run starts
// (the character after an end). Runs of one are both; they are left in the
// line as they are. XOR of the two marks leaves exactly the first and last
// character of every longer run, in order, start then end; the coder takes
// them two at a time with count-trailing-zeros, copies the literal stretch
// before each run 16 bytes at a time and writes the run's count letters from
// a table. Its cost follows the number of runs of two or more, not the
// length of the line, and no branch depends on where a run ends. Compression
// compares the row with the previous one and copies it over the previous row
// in the same pass, and CompressRow feeds the row straight into the run coder,
// so a row is read twice in all.
#include <bit>
#include <cstring>
#include <type_traits>

#include "encode/encode.h"
#include "encode/tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

namespace {

using kavro::Isa;

constexpr char kRepeatLine[] = ":\n";  // a row equal to the previous one
constexpr char kFillZero = ',';        // the rest of the row is 0 digits
constexpr char kFillOnes = '!';        // the rest of the row is F digits

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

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

// ---------------------------------------------------------------- run marks

// Bit i set when p[i] != p[i + 1], for i = 0..63; reads p[0..64]. The
// portable form finds the differing bytes of eight characters and their
// successors with a carry-free test of each byte, then gathers the eight
// top bits into one byte with a multiply.
[[gnu::always_inline]] inline uint64_t RunEnds64Portable(const char* p) {
  uint64_t ends = 0;
  for (unsigned k = 0; k < 8; ++k) {
    const uint64_t z = Load64(p + 8 * k) ^ Load64(p + 8 * k + 1);
    const uint64_t nonzero = (((z & ~kHighBits) + ~kHighBits) | z) & kHighBits;
    ends |= ((nonzero >> 7) * 0x0102040810204080ull >> 56) << (8 * k);
  }
  return ends;
}

#if defined(__SSE2__)
[[gnu::always_inline]] inline uint64_t RunEnds64Sse2(const char* p) {
  uint64_t same = 0;
  for (unsigned k = 0; k < 4; ++k) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
    same |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next)))} << (16 * k);
  }
  return ~same;
}


__attribute__((target("avx2"))) inline uint64_t RunEnds64Avx2(const char* p) {
  const auto same32 = [](const char* q) __attribute__((target("avx2"))) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q + 1));
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, next)))};
  };
  return ~(same32(p) | same32(p + 32) << 32);
}
#endif

template <bool kSse2, bool kAvx2 = false>
[[gnu::always_inline]] inline uint64_t RunEnds64(const char* p) {
#if defined(__SSE2__)
  if (kAvx2) return RunEnds64Avx2(p);
  if (kSse2) return RunEnds64Sse2(p);
#endif
  return RunEnds64Portable(p);
}

// ---------------------------------------------------------------- run coder

// A run of k characters c (1 to kMaxRun): its count letters, then c. Both
// letter slots are stored whatever the count, so no branch depends on it;
// requires 2 writable bytes at out, which the run itself guarantees, since
// out never runs ahead of the input position.
[[gnu::always_inline]] inline char* PutRun(char* out, char c, size_t k) {
  const kavro::RunCode& rc = kavro::kRunCodes[k];
  std::memcpy(out, rc.letters, 2);
  out += rc.count;
  *out++ = c;
  return out;
}

// A run of k >= 2 characters c, split into pieces of at most kMaxRun.
inline char* PutLongRun(char* out, char c, size_t k) {
  for (; k > kavro::kMaxRun; k -= kavro::kMaxRun) out = PutRun(out, c, kavro::kMaxRun);
  return PutRun(out, c, k);
}

// Copies the literal characters [lit, end) to out; returns the advanced out.
// 32 bytes at a time, which requires 32 readable bytes from end on and 32
// writable bytes from the returned position on. An empty stretch costs one
// block too, and no branch; most stretches take no more than the first block.
template <bool kAvx2>
[[gnu::always_inline]] inline char* PutLiterals(char* out, const char* lit, const char* end) {
  char* const stop = out + (end - lit);
  // One 32-byte move where AVX2 code is generated (kAvx2 only names the
  // instance), two 16-byte ones elsewhere. The buffers never overlap.
  std::memcpy(out, lit, 32);
  for (lit += 32, out += 32; lit < end; lit += 32, out += 32) std::memcpy(out, lit, 32);
  return stop;
}

// Where the run coder stands between the marks of the line.
struct Coder {
  char* out;        // next output character
  const char* lit;  // first input character not yet written
  size_t openRun;   // characters so far of a longer run whose end is not yet seen, or 0
  char openChar;    // the character of that run
};

// Codes the marks (first and last characters of longer runs, in order) of
// the 64 characters from word. A run that is open on entry ends at the first
// mark; when openAtEnd, the last mark starts a run that goes on past the
// word. The marks between come in pairs: runs that begin and end inside the
// word are at most 64 long and need no split. The literal copies need 32
// readable and writable bytes past the word.
template <bool kAvx2>
[[gnu::always_inline]] inline void CodeWord(Coder& c, const char* word, uint64_t marks, bool openAtEnd) {
  if (c.openRun != 0) {
    if (marks == 0) {  // the open run covers the whole word
      c.openRun += 64;
      return;
    }
    const size_t e = static_cast<size_t>(std::countr_zero(marks));
    marks &= marks - 1;
    c.out = PutLongRun(c.out, c.openChar, c.openRun + e + 1);
    c.lit = word + e + 1;
    c.openRun = 0;
  }
  const unsigned lastMark = 63u - static_cast<unsigned>(std::countl_zero(marks | 1));
  if (openAtEnd) marks &= ~(uint64_t{1} << lastMark);
  char* out = c.out;
  const char* lit = c.lit;
  while (marks != 0) {
    const char* const s = word + std::countr_zero(marks);
    marks &= marks - 1;
    const char* const e = word + std::countr_zero(marks);
    marks &= marks - 1;
    out = PutLiterals<kAvx2>(out, lit, s);
    out = PutRun(out, *s, static_cast<size_t>(e - s) + 1);
    lit = e + 1;
  }
  if (openAtEnd) {
    const char* const s = word + lastMark;
    out = PutLiterals<kAvx2>(out, lit, s);
    lit = s;
    c.openRun = 64 - lastMark;
    c.openChar = *s;
  }
  c.out = out;
  c.lit = lit;
}

// The run-length letters of the line in[0..len) into out, NUL-terminated;
// returns the length written. Requires len >= 1, out of len + 1 bytes. Every
// character of the line takes part, the last one ending a run.
//
// Words are coded in place while 32 characters past them remain. The rest of
// the line, under 96 characters, is copied into a padded buffer and coded
// into another, so that the block copies need no bounds checks, and the
// result is copied out in one piece.
constexpr char kPairLetter = kavro::kRunCodes[2].letters[0];  // the count letter of a run of two

#if defined(__SSE2__)
// The pair letter over the characters p[i] whose bit i is set in bits, with
// no branch: the 64 bits are spread to one mask byte per character. Reads and
// writes back all 64 characters.
__attribute__((target("avx2"))) inline void PutPairLetters64(char* p, uint64_t bits) {
  const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                          2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
  const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  const __m256i letter = _mm256_set1_epi8(kPairLetter);
  for (unsigned half = 0; half < 2; ++half) {
    const __m256i v = _mm256_set1_epi32(static_cast<int>(static_cast<uint32_t>(bits >> (32 * half))));
    const __m256i sel = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(v, spread), bit), bit);
    __m256i* const at = reinterpret_cast<__m256i*>(p + 32 * half);
    _mm256_storeu_si256(at, _mm256_blendv_epi8(_mm256_loadu_si256(at), letter, sel));
  }
}
#endif

// Codes the words of p[0..n), n >= 1, the last one cut at n: nothing past
// the line counts, and its last character ends a run. startCarry says whether
// p[0] starts a run. Reads 64 + kSlack characters from each word on; the
// literal copies need 32 writable bytes past the output.
//
// When p is writable (Ch not const), runs of exactly two characters inside a
// word are coded where they lie: the first character becomes the letter of
// the count 2, the second stays, so the pair keeps its length and goes out
// with the literals. Only runs of three or more, and pairs that straddle two
// words, are left for the marks, which roughly halves the number of runs the
// coder visits on label rows. The line then no longer holds its text.
template <bool kSse2, bool kAvx2, typename Ch>
[[gnu::always_inline]] inline void CodeWords(Coder& c, Ch* p, size_t n, uint64_t startCarry) {
  constexpr bool kPairsInPlace = !std::is_const_v<Ch>;
  // Marks of one word from its run ends, the bits at and past valid cleared:
  // a start follows an end.
  const auto marksOf = [&startCarry, p](uint64_t ends, uint64_t valid, size_t at) {
    const uint64_t starts = ((ends << 1) | startCarry) & valid;
    startCarry = ends >> 63;
    uint64_t marks = starts ^ ends;
    if constexpr (kPairsInPlace) {
      // A start that is no end, followed by an end: a run of two in the word.
      uint64_t pairs = starts & ~ends & (ends >> 1);
      marks &= ~(pairs | pairs << 1);
      if constexpr (kAvx2) {
        PutPairLetters64(p + at, pairs);
      } else {
        for (; pairs != 0; pairs &= pairs - 1) p[at + static_cast<size_t>(std::countr_zero(pairs))] = kPairLetter;
      }
    } else {
      (void)at;
    }
    return marks;
  };
  for (size_t at = 0; at < n; at += 64) {
    const uint64_t ends = RunEnds64<kSse2, kAvx2>(p + at);
    if (n - at > 64) {
      CodeWord<kAvx2>(c, p + at, marksOf(ends, ~uint64_t{0}, at), (ends >> 63) == 0);
    } else {
      const size_t left = n - at;
      const uint64_t valid = left == 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
      CodeWord<kAvx2>(c, p + at, marksOf((ends & valid) | uint64_t{1} << (left - 1), valid, at), false);
    }
  }
}

// The run-length letters of the line in[0..len) into out, NUL-terminated;
// returns the length written. Requires len >= 1, out of len + 1 bytes. Every
// character of the line takes part, the last one ending a run.
//
// Words are coded in place while 32 characters past them remain. The rest of
// the line, under 96 characters, is copied into a padded buffer and coded
// into another, so that the block copies need no bounds checks, and the
// result is copied out in one piece.
template <bool kSse2, bool kAvx2>
[[gnu::always_inline]] inline size_t CodeRunsBody(char* const out0, const char* const in, const size_t len) {
  constexpr size_t kSlack = 32;  // bytes past a word that the literal copies touch
  Coder c{out0, in, 0, '\0'};
  size_t base = 0;
  uint64_t startCarry = 1;  // position 0 starts a run
  for (; base + 64 + kSlack <= len; base += 64) {
    const uint64_t ends = RunEnds64<kSse2, kAvx2>(in + base);
    const uint64_t starts = (ends << 1) | startCarry;
    startCarry = ends >> 63;
    CodeWord<kAvx2>(c, in + base, starts ^ ends, (ends >> 63) == 0);
  }
  // Here len - base >= kSlack unless base is 0, so the literals up to base
  // can still be copied in blocks. An open run has no literals behind it.
  if (c.openRun == 0 && c.lit < in + base) c.out = PutLiterals<kAvx2>(c.out, c.lit, in + base);

  // The rest of the line lies at tail: the last kTail characters of a line
  // at least that long are copied as one block, so that the rest ends at
  // the end of that block.
  constexpr size_t kTail = 64 + kSlack;
  const size_t n = len - base;  // 1 .. kTail - 1 characters left
  char tailIn[kTail + 64 + kSlack + 1] = {};
  char tailOut[kTail + kSlack + 1];
  const char* tail = tailIn;
  if (len >= kTail) {
    std::memcpy(tailIn, in + len - kTail, kTail);
    tail = tailIn + kTail - n;
  } else {
    std::memcpy(tailIn, in, len);
  }
  Coder t{tailOut, tail, c.openRun, c.openChar};
  CodeWords<kSse2, kAvx2>(t, tail, n, startCarry);
  char* const tailEnd = PutLiterals<kAvx2>(t.out, t.lit, tail + n);
  const size_t tailLen = static_cast<size_t>(tailEnd - tailOut);
  std::memcpy(c.out, tailOut, tailLen);
  char* const out = c.out + tailLen;
  *out = '\0';
  return static_cast<size_t>(out - out0);
}

// The same where the line may be read past its end and the output lags the
// input: in = out + kavro::kRowLag or more, and kavro::kRowReadSlack bytes
// after the line are readable. The output then never overtakes what is still
// to be read (the literal copies run at most 32 bytes past the output, which
// stays kRowLag behind the input), and the whole line goes word by word,
// with no padded copies. The line is written to: its runs of two are coded
// in place.
template <bool kSse2, bool kAvx2>
[[gnu::always_inline]] inline size_t CodeRunsLaggingBody(char* const out0, char* const in, const size_t len) {
  Coder c{out0, in, 0, '\0'};
  CodeWords<kSse2, kAvx2>(c, in, len, 1);
  char* const out = PutLiterals<kAvx2>(c.out, c.lit, in + len);
  *out = '\0';
  return static_cast<size_t>(out - out0);
}

size_t CodeRunsPortable(char* out, const char* in, size_t len) { return CodeRunsBody<false, false>(out, in, len); }
#if defined(__SSE2__)
size_t CodeRunsSse2(char* out, const char* in, size_t len) { return CodeRunsBody<true, false>(out, in, len); }
// The same code with 32-byte moves and bit instructions.
__attribute__((target("avx2,bmi,bmi2,popcnt"))) size_t CodeRunsAvx2(char* out, const char* in, size_t len) {
  return CodeRunsBody<true, true>(out, in, len);
}
#endif

size_t CodeRunsLaggingPortable(char* out, char* in, size_t len) {
  return CodeRunsLaggingBody<false, false>(out, in, len);
}
#if defined(__SSE2__)
size_t CodeRunsLaggingSse2(char* out, char* in, size_t len) { return CodeRunsLaggingBody<true, false>(out, in, len); }
__attribute__((target("avx2,bmi,bmi2,popcnt"))) size_t CodeRunsLaggingAvx2(char* out, char* in, size_t len) {
  return CodeRunsLaggingBody<true, true>(out, in, len);
}
#endif

size_t CodeRunsLagging(Isa isa, char* out, char* in, size_t len) {
#if defined(__SSE2__)
  if (isa == Isa::kAvx2) return CodeRunsLaggingAvx2(out, in, len);
  if (isa == Isa::kSse2) return CodeRunsLaggingSse2(out, in, len);
#endif
  (void)isa;
  return CodeRunsLaggingPortable(out, in, len);
}

size_t CodeRuns(Isa isa, char* out, const char* in, size_t len) {
#if defined(__SSE2__)
  if (isa == Isa::kAvx2) return CodeRunsAvx2(out, in, len);
  if (isa == Isa::kSse2) return CodeRunsSse2(out, in, len);
#endif
  (void)isa;
  return CodeRunsPortable(out, in, len);
}

// Copies n bytes of row over prev and tells whether they were equal already.
bool CopyCompare(char* prev, const char* row, size_t n, Isa isa) {
  size_t i = 0;
#if defined(__SSE2__)
  if (isa != Isa::kPortable && n >= 16) {
    __m128i diff = _mm_setzero_si128();
    const auto step = [&](size_t at) {
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + at));
      diff = _mm_or_si128(diff, _mm_xor_si128(r, p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(prev + at), r);
    };
    for (; i + 16 <= n; i += 16) step(i);
    if (i < n) step(n - 16);  // the last bytes again as the final 16
    return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF;
  }
#endif
  (void)isa;
  uint64_t diff = 0;
  for (; i + 8 <= n; i += 8) {
    const uint64_t r = Load64(row + i);
    diff |= r ^ Load64(prev + i);
    std::memcpy(prev + i, &r, 8);
  }
  for (; i < n; ++i) {
    diff |= static_cast<uint8_t>(row[i] ^ prev[i]);
    prev[i] = row[i];
  }
  return diff == 0;
}

// Where Compression cuts a changed row of len characters (digits and line
// feed, len >= 2): keep is the number of characters kept as they are; when
// fill is not NUL, they are followed by the digit odd (when not NUL), fill
// and a line feed.
struct Cut {
  size_t keep;
  char odd;
  char fill;
};
Cut CutRow(const char* row, size_t len) {
  // Rows of up to two digits are never shortened.
  const size_t digits = len - 1;
  const char last = digits > 2 ? row[digits - 1] : '\0';
  const char fill = last == '0' ? kFillZero : last == 'F' ? kFillOnes : '\0';
  const size_t start = fill != '\0' ? TrailingRunStart(row, digits - 1, last) : digits;
  const size_t run = digits - start;
  if (run < 2) return {len, '\0', '\0'};
  return {start, (run & 1) ? last : '\0', fill};
}

// CutRow of the text of the bitmap row row[0..w), w >= 2, found from the
// bytes: the trailing run of 0 (or F) digits is the trailing run of 0x00 (or
// 0xFF) bytes, and one digit more when the byte before ends in that digit.
Cut CutBitmapRow(const BYTE* row, size_t w) {
  const size_t len = 2 * w + 1;
  const unsigned last = row[w - 1] & 15u;
  if (last != 0 && last != 15) return {len, '\0', '\0'};
  const BYTE full = last == 0 ? 0x00 : 0xFF;
  const char* const bytes = reinterpret_cast<const char*>(row);
  const size_t start = row[w - 1] == full ? TrailingRunStart(bytes, w - 1, static_cast<char>(full)) : w;
  const size_t run = 2 * (w - start) + (start > 0 && (row[start - 1] & 15u) == last ? 1 : 0);
  if (run < 2) return {len, '\0', '\0'};
  const char digit = kavro::kHexDigits[last];
  return {2 * w - run, (run & 1) ? digit : '\0', last == 0 ? kFillZero : kFillOnes};
}

// The end of a cut row after its kept characters; returns the end of it.
char* PutCutEnd(char* out, const Cut& cut) {
  if (cut.odd != '\0') *out++ = cut.odd;
  *out++ = cut.fill;
  *out++ = '\n';
  *out = '\0';
  return out;
}

// ---------------------------------------------------------------- row text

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

// The 64 digits of 32 bytes: each nibble looked up in the digit table with a
// byte shuffle. The input's 8-byte quarters are reordered 0 2 1 3 first, so
// that the in-lane interleaves leave the digits in order.
__attribute__((target("avx2"))) inline void Hex32(char* out, const BYTE* in) {
  const __m256i table = _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kavro::kHexDigits.data())));
  const __m256i low4 = _mm256_set1_epi8(0x0F);
  const __m256i v = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), 0xD8);
  const __m256i hi = _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), low4));
  const __m256i lo = _mm256_shuffle_epi8(table, _mm256_and_si256(v, low4));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_unpacklo_epi8(hi, lo));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_unpackhi_epi8(hi, lo));
}

// The 2 * w digits of one row, its line feed and its NUL.
__attribute__((target("avx2"))) inline void HexRowAvx2(char* out, const BYTE* in, size_t w) {
  size_t i = 0;
  if (w >= 32) {
    for (; i + 32 <= w; i += 32) Hex32(out + 2 * i, in + i);
    // The last partial block again as the final 32 bytes of the row: the
    // digits it rewrites are the same ones.
    if (i < w) Hex32(out + 2 * (w - 32), in + (w - 32));
  } else if (w >= 16) {
    Hex16(out, in);
    Hex16(out + 2 * (w - 16), in + (w - 16));
  } else {
    for (; i < w; ++i) std::memcpy(out + 2 * i, kavro::kHexPairs[in[i]].data(), 2);
  }
  out[2 * w] = '\n';
  out[2 * w + 1] = '\0';
}

__attribute__((target("avx2"))) void HexRowsAvx2(char* pOut, const BYTE* data, size_t w, size_t h) {
  const size_t stride = 2 * w + 2;
  for (size_t r = 0; r < h; ++r) HexRowAvx2(pOut + r * stride, data + r * w, w);
}
#endif

// The 2 * w digits of one row, its line feed and its NUL.
inline void HexRow(Isa isa, char* out, const BYTE* in, size_t w) {
  size_t i = 0;
#if defined(__SSE2__)
  if (isa == Isa::kAvx2) return HexRowAvx2(out, in, w);
  if (isa != Isa::kPortable && w >= 16) {
    for (; i + 16 <= w; i += 16) Hex16(out + 2 * i, in + i);
    if (i < w) Hex16(out + 2 * (w - 16), in + (w - 16));
    i = w;
  }
#endif
  (void)isa;
  for (; i < w; ++i) std::memcpy(out + 2 * i, kavro::kHexPairs[in[i]].data(), 2);
  out[2 * w] = '\n';
  out[2 * w + 1] = '\0';
}

// Whether the n bytes at a and b are equal; no library call for these short
// rows.
#if defined(__SSE2__)
// With no early exit: rows are short, and most are either repeats or differ
// early, so one test at the end is cheaper than one per block.
__attribute__((target("avx2"))) inline bool BytesEqualAvx2(const BYTE* a, const BYTE* b, size_t n) {
  const auto same = [&](size_t at) __attribute__((target("avx2"))) {
    return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + at)),
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + at)));
  };
  __m256i all = same(n - 32);  // the last bytes as the final 32
  for (size_t i = 0; i + 32 < n; i += 32) all = _mm256_and_si256(all, same(i));
  return _mm256_movemask_epi8(all) == -1;
}
#endif

inline bool BytesEqual(const BYTE* a, const BYTE* b, size_t n, Isa isa) {
  size_t i = 0;
#if defined(__SSE2__)
  if (isa == Isa::kAvx2 && n >= 32) return BytesEqualAvx2(a, b, n);
  if (isa != Isa::kPortable && n >= 16) {
    const auto differ = [&](size_t at) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
      const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
      return _mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xFFFF;
    };
    for (; i + 16 <= n; i += 16)
      if (differ(i)) return false;
    return i == n || !differ(n - 16);  // the last bytes again as the final 16
  }
#endif
  (void)isa;
  for (; i + 8 <= n; i += 8)
    if (Load64(reinterpret_cast<const char*>(a) + i) != Load64(reinterpret_cast<const char*>(b) + i)) return false;
  for (; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Copies n >= 16 bytes in 16-byte blocks, the last block ending at n.
inline void CopyBlocks(char* dst, const char* src, size_t n) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) std::memcpy(dst + i, src + i, 16);
  if (i < n) std::memcpy(dst + n - 16, src + n - 16, 16);
}

}  // namespace

namespace kavro {

bool IsaSupported(Isa isa) {
  switch (isa) {
    case Isa::kPortable:
      return true;
#if defined(__SSE2__)
    case Isa::kSse2:
      return true;
    case Isa::kAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
             __builtin_cpu_supports("popcnt");
#endif
    default:
      return false;
  }
}

Isa BestIsa() {
  // Decided once: the machine does not change under a running driver.
  static const Isa best = IsaSupported(Isa::kAvx2) ? Isa::kAvx2
                          : IsaSupported(Isa::kSse2) ? Isa::kSse2
                                                     : Isa::kPortable;
  return best;
}

void HexRowsWith(Isa isa, char* pOut, const BYTE* data, LONG w, LONG h) {
  if (w < 0 || h <= 0) return;
  const size_t rowBytes = static_cast<size_t>(w);
#if defined(__SSE2__)
  if (isa == Isa::kAvx2) return HexRowsAvx2(pOut, data, rowBytes, static_cast<size_t>(h));
#endif
  const size_t stride = 2 * rowBytes + 2;
  for (size_t r = 0; r < static_cast<size_t>(h); ++r) HexRow(isa, pOut + r * stride, data + r * rowBytes, rowBytes);
}

size_t ADCompressionWith(Isa isa, char* pOut, const char* pIn, LONG cb) {
  const size_t len = cb > 0 ? static_cast<size_t>(cb) : 0;
  if (len < 3) {
    std::memcpy(pOut, pIn, len);
    pOut[len] = '\0';
    return len;
  }
  return CodeRuns(isa, pOut, pIn, len);
}

size_t CompressRow(Isa isa, char* pOut, const char* pRow, char* pPrev, LONG cb) {
  if (cb < 2) {
    // No digits: the row goes out as it is (see Compression).
    Compression(pOut, pRow, pPrev, cb);
    return cb > 0 ? static_cast<size_t>(cb) : 0;
  }
  const size_t len = static_cast<size_t>(cb);
  if (CopyCompare(pPrev, pRow, len, isa)) {
    std::memcpy(pOut, kRepeatLine, sizeof kRepeatLine);
    return sizeof kRepeatLine - 1;
  }
  pPrev[len] = '\0';
  const Cut cut = CutRow(pRow, len);
  if (cut.fill == '\0') {
    // The whole row, line feed included, through the run coder.
    return ADCompressionWith(isa, pOut, pRow, cb);
  }
  // The kept characters end a run (the next one differs from them), so they
  // are coded on their own and the cut's end follows as it is: none of its
  // characters repeats its neighbour. A cut line that is shorter than three
  // characters is the fill and the line feed, which the coder keeps as well.
  const size_t kept = cut.keep > 0 ? CodeRuns(isa, pOut, pRow, cut.keep) : 0;
  return static_cast<size_t>(PutCutEnd(pOut + kept, cut) - pOut);
}

size_t CompressBitmapRow(Isa isa, char* pWork, const BYTE* row, const BYTE* prevRow, char* pPrev, size_t w) {
  // The row text repeats the previous row's text exactly when the bitmap row
  // repeats the bitmap row before it: the previous-row buffer holds the last
  // row that was not a repeat, and every row since has been equal to it.
  if (prevRow != nullptr && BytesEqual(row, prevRow, w, isa)) {
    std::memcpy(pWork, kRepeatLine, sizeof kRepeatLine);
    return sizeof kRepeatLine - 1;
  }
  char* const text = pWork + kRowLag;
  const size_t len = 2 * w + 1;  // digits and line feed
  HexRow(isa, text, row, w);
  if (pPrev != nullptr) CopyBlocks(pPrev, text, len + 1);
  const Cut cut = CutBitmapRow(row, w);
  if (cut.fill == '\0') return CodeRunsLagging(isa, pWork, text, len);
  // As in CompressRow: the kept characters are coded on their own.
  const size_t kept = cut.keep > 0 ? CodeRunsLagging(isa, pWork, text, cut.keep) : 0;
  return static_cast<size_t>(PutCutEnd(pWork + kept, cut) - pWork);
}

}  // namespace kavro

void HexRows(char* pOut, const BYTE* data, LONG w, LONG h) { kavro::HexRowsWith(kavro::BestIsa(), pOut, data, w, h); }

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
  if (CopyCompare(pPrev, pRow, len, kavro::BestIsa())) {
    std::memcpy(pOut, kRepeatLine, sizeof kRepeatLine);
    return;
  }
  pPrev[len] = '\0';
  const Cut cut = CutRow(pRow, len);
  std::memcpy(pOut, pRow, cut.keep);
  if (cut.fill == '\0') {
    pOut[len] = '\0';
    return;
  }
  PutCutEnd(pOut + cut.keep, cut);
}

void ADCompression(char* pOut, const char* pIn, LONG cb) { kavro::ADCompressionWith(kavro::BestIsa(), pOut, pIn, cb); }
