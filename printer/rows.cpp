// The hexadecimal row reader: one pass over the text, every nibble of the
// output written once.
//
// Positions are counted in nibbles over the whole graphic: `at` is the next
// nibble to give and `row_start` the first nibble of the row `at` is in. A
// run may cross into the next row (the digits are one stream); "," "!" and
// ":" end the row they stand in. A nibble at an even position is written
// with its byte (the low half cleared), one at an odd position is OR-ed into
// that byte; so the output needs no clearing first, and whatever the data
// does not give is cleared when the reading ends.
//
// Plain digits are the bulk of a plain hexadecimal graphic and a good part
// of a compressed one, so whole bytes of them are decoded 64 (AVX-512,
// AVX2), 32 (AVX2) or 16 (SSE2) digits at a time, up to the end of the row,
// which is where the cancel message can stand; plain rows one after the
// other are read in one call. Compressed data is read 64 bytes at a time
// where the processor has AVX-512 (with VBMI2), each run or stretch of plain
// digits one copy; everything else goes through a table per byte.
#include "rows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kavro::printer {
namespace {

enum Class : uint8_t { kBad, kDigit, kSmall, kLarge, kRepeatRow, kZeroRow, kOneRow, kBlank };

struct CharInfo {
  Class cls = kBad;
  uint16_t value = 0;  // the digit's value, or the count a letter states
};

constexpr std::array<CharInfo, 256> MakeChars() {
  std::array<CharInfo, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = {kDigit, uint16_t(c - '0')};
  for (int c = 'A'; c <= 'F'; ++c) t[c] = {kDigit, uint16_t(c - 'A' + 10)};
  for (int c = 'a'; c <= 'f'; ++c) t[c] = {kDigit, uint16_t(c - 'a' + 10)};
  for (int c = 'G'; c <= 'Y'; ++c) t[c] = {kSmall, uint16_t(c - 'G' + 1)};
  for (int c = 'g'; c <= 'y'; ++c) t[c] = {kLarge, uint16_t(20 * (c - 'g' + 1))};
  t[':'] = {kRepeatRow, 0};
  t[','] = {kZeroRow, 0};
  t['!'] = {kOneRow, 0xF};
  for (const int c : {' ', '\t', '\r', '\n', '\0'}) t[c] = {kBlank, 0};
  return t;
}
constexpr auto kChars = MakeChars();
static_assert(kChars['G'].value == 1 && kChars['Y'].value == 19, "small counts 1 to 19");
static_assert(kChars['g'].value == 20 && kChars['y'].value == 380, "large counts 20 to 380");
static_assert(kChars['F'].value == 15 && kChars['f'].value == 15 && kChars['Z'].cls == kBad);

// A digit's value, or 0x10 for anything else: two digits make a byte when
// neither has the bit.
constexpr std::array<uint8_t, 256> MakeValues() {
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = kChars[c].cls == kDigit ? uint8_t(kChars[c].value) : 0x10;
  return t;
}
constexpr auto kValues = MakeValues();

// Whole bytes from digit pairs: at most `most` bytes, stopping at the first
// pair that is not two digits. Returns the bytes written.
size_t PairsPlain(const uint8_t* s, uint8_t* d, size_t most) {
  size_t done = 0;
  for (; done < most; ++done) {
    const uint8_t hi = kValues[s[2 * done]], lo = kValues[s[2 * done + 1]];
    if ((hi | lo) & 0x10) break;
    d[done] = uint8_t(hi << 4 | lo);
  }
  return done;
}

#if defined(__x86_64__)
// Whole bytes from digit pairs with vectors of W digits: a block is decoded
// whole and stored whole, and counts for as many pairs as lead it. A short
// block stores past those pairs, but never past `most`, and what it wrote
// there is written again by what comes next. The last bytes are taken as
// one more block ending at `most`, which may overlap the one before; the
// bytes they share come from the same digits.
template <typename V>
[[gnu::always_inline]] inline size_t PairsVector(const uint8_t* s, uint8_t* d, size_t most) {
  constexpr size_t kBytes = V::kDigits / 2;
  if (most < kBytes) return PairsPlain(s, d, most);
  size_t done = 0;
  while (done + kBytes <= most) {
    const size_t pairs = V::Block(s + 2 * done, d + done);
    done += pairs;
    if (pairs < kBytes) return done;
  }
  if (done < most) {
    const size_t from = most - kBytes;
    const size_t valid = V::BlockFrom(s + 2 * from, d + from, 2 * (done - from));
    done = std::min(most, from + valid);
  }
  return done;
}

struct Sse2 {
  static constexpr size_t kDigits = 16;
  // Decodes 16 digits into 8 bytes at d; returns the leading whole pairs
  // from digit `skip` on that were digits (all 8 - skip/2 when all were).
  [[gnu::always_inline]] static size_t BlockFrom(const uint8_t* s, uint8_t* d, size_t skip) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i dg = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i is_d = _mm_cmpeq_epi8(_mm_min_epu8(dg, _mm_set1_epi8(9)), dg);
    const __m128i l = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i is_l = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
    const unsigned valid = unsigned(_mm_movemask_epi8(_mm_or_si128(is_d, is_l))) >> skip;
    const __m128i v = _mm_or_si128(_mm_and_si128(is_d, dg), _mm_and_si128(is_l, _mm_add_epi8(l, _mm_set1_epi8(10))));
    // Each 16-bit lane holds the high digit in its low byte.
    const __m128i hi = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), 4);
    const __m128i lo = _mm_srli_epi16(v, 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(_mm_or_si128(hi, lo), _mm_setzero_si128()));
    const unsigned all = 0xFFFFu >> skip;
    return (skip + (valid == all ? 16 - skip : unsigned(__builtin_ctz(~valid)))) / 2;
  }
  [[gnu::always_inline]] static size_t Block(const uint8_t* s, uint8_t* d) { return BlockFrom(s, d, 0); }
};

struct Avx2 {
  static constexpr size_t kDigits = 32;
  [[gnu::always_inline]] __attribute__((target("avx2"))) static size_t BlockFrom(const uint8_t* s, uint8_t* d, size_t skip) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i dg = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
    const __m256i is_d = _mm256_cmpeq_epi8(_mm256_min_epu8(dg, _mm256_set1_epi8(9)), dg);
    const __m256i l = _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i is_l = _mm256_cmpeq_epi8(_mm256_min_epu8(l, _mm256_set1_epi8(5)), l);
    const uint64_t valid = uint64_t(uint32_t(_mm256_movemask_epi8(_mm256_or_si256(is_d, is_l)))) >> skip;
    const __m256i v =
        _mm256_or_si256(_mm256_and_si256(is_d, dg), _mm256_and_si256(is_l, _mm256_add_epi8(l, _mm256_set1_epi8(10))));
    // Each 16-bit lane becomes 16 x its first digit + its second.
    const __m256i pairs = _mm256_maddubs_epi16(v, _mm256_set1_epi16(0x0110));
    // packus works within 128-bit halves: the two 8-byte results are
    // quadwords 0 and 2.
    const __m256i packed = _mm256_packus_epi16(pairs, _mm256_setzero_si256());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
    const uint64_t all = 0xFFFFFFFFull >> skip;
    return (skip + (valid == all ? 32 - skip : size_t(__builtin_ctzll(~valid)))) / 2;
  }
  [[gnu::always_inline]] __attribute__((target("avx2"))) static size_t Block(const uint8_t* s, uint8_t* d) {
    return BlockFrom(s, d, 0);
  }
};

// The values of 32 digits, one a byte, into v; returns 0 in the bytes that
// were digits. A byte's class comes from its two nibbles: the high one says
// digit (3) or letter (4, 6), the low one which of those it can be.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i Values32(const uint8_t* s, __m256i* v) {
  const __m256i kind_hi = _mm256_setr_epi8(0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                           0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i kind_lo = _mm256_setr_epi8(1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0,  //
                                           1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0);
  const __m256i add_hi = _mm256_setr_epi8(0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                          0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
  const __m256i lo = _mm256_and_si256(c, nibble);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble);
  *v = _mm256_add_epi8(lo, _mm256_shuffle_epi8(add_hi, hi));
  const __m256i kind = _mm256_and_si256(_mm256_shuffle_epi8(kind_lo, lo), _mm256_shuffle_epi8(kind_hi, hi));
  return _mm256_cmpeq_epi8(kind, _mm256_setzero_si256());
}

// 64 digits, all of them digits, into 32 bytes at d; false, with nothing
// written, when one is not.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline bool Pairs64(const uint8_t* s, uint8_t* d) {
  __m256i v0, v1;
  const __m256i bad = _mm256_or_si256(Values32(s, &v0), Values32(s + 32, &v1));
  if (!_mm256_testz_si256(bad, bad)) return false;
  const __m256i weights = _mm256_set1_epi16(0x0110);
  // packus works within 128-bit halves: quadwords 0 2 1 3 hold bytes 0-31
  // in order.
  const __m256i packed = _mm256_packus_epi16(_mm256_maddubs_epi16(v0, weights), _mm256_maddubs_epi16(v1, weights));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute4x64_epi64(packed, 0xD8));
  return true;
}

// The same with AVX-512: a byte's class as a mask, the pairs narrowed to
// bytes in one step.
__attribute__((target("avx512bw,avx2"))) inline bool Pairs64Avx512(const uint8_t* s, uint8_t* d) {
  const __m512i c = _mm512_loadu_si512(s);
  const __m512i dg = _mm512_sub_epi8(c, _mm512_set1_epi8('0'));
  const __m512i l = _mm512_sub_epi8(_mm512_or_si512(c, _mm512_set1_epi8(0x20)), _mm512_set1_epi8('a'));
  const __mmask64 is_l = _mm512_cmple_epu8_mask(l, _mm512_set1_epi8(5));
  if ((_mm512_cmple_epu8_mask(dg, _mm512_set1_epi8(9)) | is_l) != ~__mmask64{0}) return false;
  const __m512i v = _mm512_mask_add_epi8(dg, is_l, l, _mm512_set1_epi8(10));
  const __m512i pairs = _mm512_maddubs_epi16(v, _mm512_set1_epi16(0x0110));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, pairs));
  return true;
}

// PairsVector<Avx2>, written out: code for AVX2 must be compiled as such
// from its outermost function in. Runs of whole digits go 64 at a time,
// with kWide.
template <bool (*kWide)(const uint8_t*, uint8_t*)>
__attribute__((target("avx2"))) inline size_t PairsAvx2With(const uint8_t* s, uint8_t* d, size_t most) {
  constexpr size_t kBytes = Avx2::kDigits / 2;
  if (most < kBytes) return PairsPlain(s, d, most);
  size_t done = 0;
  while (done + 2 * kBytes <= most && kWide(s + 2 * done, d + done)) done += 2 * kBytes;
  // The last bytes of a long run as 32 more, which overlap those before.
  if (done >= 2 * kBytes && done < most && most - done < 2 * kBytes &&
      kWide(s + 2 * (most - 2 * kBytes), d + most - 2 * kBytes))
    return most;
  while (done + kBytes <= most) {
    const size_t pairs = Avx2::Block(s + 2 * done, d + done);
    done += pairs;
    if (pairs < kBytes) return done;
  }
  if (done < most) {
    const size_t from = most - kBytes;
    done = std::min(most, from + Avx2::BlockFrom(s + 2 * from, d + from, 2 * (done - from)));
  }
  return done;
}
__attribute__((target("avx2"))) inline size_t PairsAvx2(const uint8_t* s, uint8_t* d, size_t most) {
  return PairsAvx2With<Pairs64>(s, d, most);
}
__attribute__((target("avx512bw,avx2"))) inline size_t PairsAvx512(const uint8_t* s, uint8_t* d, size_t most) {
  return PairsAvx2With<Pairs64Avx512>(s, d, most);
}
[[gnu::always_inline]] inline size_t PairsSse2(const uint8_t* s, uint8_t* d, size_t most) {
  return PairsVector<Sse2>(s, d, most);
}
#endif

// Plain rows one after the other from in[p], with their line breaks, for as
// long as they last: rows of `row` bytes into `out`, `left` bytes at most
// (the last row may be shorter). Returns the bytes written, with p past the
// digits read. A row that is not whole digits, and the cancel message at a
// row's start, end it.
template <size_t (*kPairs)(const uint8_t*, uint8_t*, size_t)>
[[gnu::always_inline]] inline size_t PlainRowsWith(std::span<const uint8_t> in, size_t& p, uint8_t* out, size_t left,
                                                   size_t row) {
  const uint8_t* s = in.data();
  const size_t n = in.size();
  size_t done = 0;
  for (;;) {
    const size_t want = std::min(row, left - done);
    const size_t got = kPairs(s + p, out + done, std::min(want, (n - p) / 2));
    p += 2 * got, done += got;
    if (got < want || done == left) return done;
    while (p < n && (s[p] == '\r' || s[p] == '\n')) ++p;
    if (p + 1 >= n || (kValues[s[p]] | kValues[s[p + 1]]) >= 0x10) return done;
    if (s[p] == kCancelMessage[0] && CancelMessageAt(in, p)) return done;
  }
}

using PlainRowsFn = size_t (*)(std::span<const uint8_t>, size_t&, uint8_t*, size_t, size_t);
size_t PlainRowsPortable(std::span<const uint8_t> in, size_t& p, uint8_t* out, size_t left, size_t row) {
  return PlainRowsWith<PairsPlain>(in, p, out, left, row);
}
#if defined(__x86_64__)
size_t PlainRowsSse2(std::span<const uint8_t> in, size_t& p, uint8_t* out, size_t left, size_t row) {
  return PlainRowsWith<PairsSse2>(in, p, out, left, row);
}
// Flattened: the loop and the digit pairs are compiled for the vector unit
// as one.
[[gnu::flatten]] __attribute__((target("avx2"))) size_t PlainRowsAvx2(std::span<const uint8_t> in, size_t& p,
                                                                     uint8_t* out, size_t left, size_t row) {
  return PlainRowsWith<PairsAvx2>(in, p, out, left, row);
}
[[gnu::flatten]] __attribute__((target("avx512bw,avx2"))) size_t PlainRowsAvx512(std::span<const uint8_t> in, size_t& p,
                                                                                uint8_t* out, size_t left, size_t row) {
  return PlainRowsWith<PairsAvx512>(in, p, out, left, row);
}
#endif

// The plain row readers this processor can run, from the least to the best.
std::vector<std::pair<RowsVector, PlainRowsFn>> PlainRowReaders() {
  std::vector<std::pair<RowsVector, PlainRowsFn>> all{{RowsVector::kNone, PlainRowsPortable}};
#if defined(__x86_64__)
  __builtin_cpu_init();
  all.emplace_back(RowsVector::kSse2, PlainRowsSse2);
  if (__builtin_cpu_supports("avx2")) all.emplace_back(RowsVector::kAvx2, PlainRowsAvx2);
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512bw"))
    all.emplace_back(RowsVector::kAvx512, PlainRowsAvx512);
#endif
  return all;
}
PlainRowsFn g_plain_rows = PlainRowReaders().back().second;

// ------------------------------------------------------------------ the reader
// The compressed form is a stream of short tokens: a digit, or one or two
// count letters and a digit. They are decoded into a window of nibbles, one
// a byte, where a token is one store of 32 copies of its digit and an
// advance by its count, whatever the count up to 32; the branch that tells
// a digit from a count letter is replaced by arithmetic. The window is
// packed into the output, two nibbles a byte, when it is full or its row
// ends. Everything else (row fills, line breaks, the end of the data) is
// rare and goes by a table.

enum Kind : uint8_t { kTokenDigit = 0, kTokenCount = 1, kOther = 2 };

// 32 bytes, aligned: the splat is loaded as one 16-byte vector and the
// entry's index is a shift.
struct alignas(32) Token {
  uint64_t splat[2] = {0, 0};  // the digit's value in every byte
  uint64_t digit = 0;          // all ones for a digit, else 0
  uint32_t count = 0;          // what a count letter adds
  Kind kind = kOther;
  uint8_t value = 0;           // the digit's value
};
static_assert(sizeof(Token) == 32);

constexpr std::array<Token, 256> MakeTokens() {
  std::array<Token, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const CharInfo ci = kChars[c];
    const uint64_t splat = ci.value * 0x0101010101010101ull;
    if (ci.cls == kDigit) t[c] = {{splat, splat}, ~0ull, 0, kTokenDigit, uint8_t(ci.value)};
    if (ci.cls == kSmall || ci.cls == kLarge) t[c] = {{0, 0}, 0, ci.value, kTokenCount, 0};
  }
  return t;
}
constexpr auto kTokens = MakeTokens();

constexpr size_t kWindow = 1024;  // nibbles; even
constexpr size_t kSplat = 32;     // the longest run one store makes
constexpr size_t kRunRoom = 2 * 380 + 64;

// Packs 2n nibbles (one a byte, high first) into n bytes.
void Pack(const uint8_t* nb, size_t n, uint8_t* d) {
  size_t i = 0;
#if defined(__x86_64__)
  for (; i + 8 <= n; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(nb + 2 * i));
    const __m128i hi = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), 4);
    const __m128i lo = _mm_srli_epi16(v, 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i), _mm_packus_epi16(_mm_or_si128(hi, lo), _mm_setzero_si128()));
  }
#endif
  for (; i < n; ++i) d[i] = uint8_t(nb[2 * i] << 4 | nb[2 * i + 1]);
}

#if defined(__x86_64__)
// The same 32 bytes at a time, the last ones under a mask. Reads 64
// nibbles a turn, up to 63 past the 2n, which the window has room for;
// the bytes they make are not stored.
[[gnu::always_inline]] __attribute__((target("avx512bw,avx512vl,avx2"))) inline void PackAvx512Inline(
    const uint8_t* nb, size_t n, uint8_t* d) {
  const __m512i weights = _mm512_set1_epi16(0x0110);
  for (size_t i = 0; i < n; i += 32) {
    const __m256i bytes =
        _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, _mm512_maddubs_epi16(_mm512_loadu_si512(nb + 2 * i), weights));
    if (n - i >= 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), bytes);
    else
      _mm256_mask_storeu_epi8(d + i, __mmask32((1u << (n - i)) - 1), bytes);
  }
}
__attribute__((target("avx512bw,avx512vl,avx2"))) void PackAvx512(const uint8_t* nb, size_t n, uint8_t* d) {
  PackAvx512Inline(nb, n, d);
}

// Pack 32 bytes at a time with AVX2; the last 32 end where the bytes do,
// over some that the block before wrote (with the same bytes). Fewer than
// 32 bytes go as Pack does them.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void Pack32Avx2(const uint8_t* nb, uint8_t* d) {
  const __m256i weights = _mm256_set1_epi16(0x0110);
  const __m256i a = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(nb)), weights);
  const __m256i b = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(nb + 32)), weights);
  // packus works within 128-bit halves: quadwords 0 2 1 3 are the bytes in
  // order.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void PackAvx2Inline(const uint8_t* nb, size_t n,
                                                                                 uint8_t* d) {
  if (n < 32) return Pack(nb, n, d);
  for (size_t i = 0; i + 32 < n; i += 32) Pack32Avx2(nb + 2 * i, d + i);
  Pack32Avx2(nb + 2 * (n - 32), d + n - 32);
}
__attribute__((target("avx2"))) void PackAvx2(const uint8_t* nb, size_t n, uint8_t* d) { PackAvx2Inline(nb, n, d); }
#endif

using PackFn = void (*)(const uint8_t*, size_t, uint8_t*);
// Pack, or a faster one that goes with the plain row reader in use.
PackFn PackFor(RowsVector v) {
#if defined(__x86_64__)
  if (v == RowsVector::kAvx512 && __builtin_cpu_supports("avx512vl")) return PackAvx512;
  if (v == RowsVector::kAvx2 || v == RowsVector::kAvx512) return PackAvx2;
#endif
  (void)v;
  return Pack;
}
PackFn g_pack = PackFor(PlainRowReaders().back().first);

// The output's rows and the window over it: nibbles [base, base + len) of
// the output are in the window, not yet in the output.
class Reader {
 public:
  Reader(std::span<uint8_t> out, size_t row_bytes)
      : out_(out.data()), total_(2 * out.size()), row_(2 * row_bytes), row_end_(std::min(row_, total_)) {
    Limit();
  }

  bool full() const { return base_ == total_; }
  bool at_row_start() const { return len_ == 0 && base_ == row_start_; }
  size_t given() const { return base_ + len_; }

  // One token: `count` nibbles of `digit` (0 nibbles for a count letter).
  // Requires count <= kSplat.
  void Token(uint8_t digit, size_t count) {
    Splat(window_ + len_, digit);
    len_ += count;
    if (len_ >= limit_) Flush();
  }
  static void Splat(uint8_t* at, uint8_t digit) {
    const uint64_t v = digit * 0x0101010101010101ull;
    for (size_t i = 0; i < kSplat; i += 8) std::memcpy(at + i, &v, 8);
  }
  // Any run.
  void Run(uint8_t digit, size_t count) {
    while (count && !full()) {
      const size_t step = std::min(count, kSplat);
      Token(digit, step);
      count -= step;
    }
  }
  // Whole bytes at the start of a row, written straight to the output;
  // requires at_row_start().
  uint8_t* row_bytes_at() { return out_ + base_ / 2; }
  size_t row_bytes_left() const { return (row_end_ - base_) / 2; }
  void WroteBytes(size_t n) {
    base_ += 2 * n;
    NextRowIfDone();
    Limit();
  }
  // Whole bytes from the start of a row on, over as many rows as they
  // reach; requires at_row_start().
  size_t bytes_left() const { return (total_ - base_) / 2; }
  void WroteRows(size_t n) {
    base_ += 2 * n;
    // The row base_ is in; the last row when the output is full.
    row_start_ = (base_ < total_ ? base_ : total_ - 1) / row_ * row_;
    row_end_ = std::min(row_start_ + row_, total_);
    Limit();
  }
  // The rest of the row as `digit`.
  void FillRow(uint8_t digit) {
    // A half byte first, which may be the row's last nibble.
    if (len_ & 1) {
      Token(digit, 1);
      if (at_row_start()) return;
    }
    if (full()) return;
    // A whole row goes straight to the output.
    if (len_) Commit();
    std::memset(out_ + base_ / 2, digit * 0x11, row_bytes_left());
    WroteBytes(row_bytes_left());
  }
  // The rest of the row as the previous row; the first row has none and is
  // white.
  void RepeatRow() {
    if (row_start_ == 0) return FillRow(0);
    if (len_ & 1) {
      Token(Nibble(given() - row_), 1);
      if (at_row_start()) return;
    }
    if (full()) return;
    if (len_) Commit();
    std::memcpy(out_ + base_ / 2, out_ + (base_ - row_) / 2, row_bytes_left());
    WroteBytes(row_bytes_left());
  }
  // Puts what the window holds into the output and clears the rest of the
  // row it ends in; returns the rows reached.
  size_t Finish() {
    const size_t whole = len_ / 2;
    g_pack(window_, whole, out_ + base_ / 2);
    size_t from = base_ / 2 + whole;
    if (len_ & 1) out_[from++] = uint8_t(window_[len_ - 1] << 4);
    const size_t rows = (given() + row_ - 1) / row_;
    std::memset(out_ + from, 0, std::min(rows * row_, total_) / 2 - from);
    return rows;
  }

  // For the block reader, which ends rows itself: the output byte of the
  // window's start; whether the window reaches the row's end; whether this
  // row has one before it.
  uint8_t* window_out() { return out_ + base_ / 2; }
  bool window_ends_row() const { return limit_ == row_end_ - base_; }
  bool row_before() const { return row_start_ != 0; }
  size_t row_bytes() const { return row_ / 2; }
  // On to the next row, this one written to its end.
  void RowDone() {
    base_ = row_end_;
    len_ = 0;
    NextRowIfDone();
    Limit();
  }
  // The whole rows after this one, where a row fits in the window: those a
  // row end can move on to with nothing more than RowDone.
  size_t rows_after() const { return row_ <= kWindow ? (total_ - row_end_) / row_ : 0; }
  // RowDone `n` times over, where the window reaches the row's end and
  // rows_after() >= n.
  void RowsDone(size_t n) {
    base_ = row_end_ + (n - 1) * row_;
    len_ = 0;
    row_start_ = base_;
    row_end_ = std::min(base_ + row_, total_);
    Limit();
  }

  // The window as the hot loop sees it.
  uint8_t* window() { return window_; }
  size_t len() const { return len_; }
  size_t limit() const { return limit_; }
  void set_len(size_t len) { len_ = len; }
  // Packs the window when len() reached limit().
  void Flush() {
    while (len_ >= limit_ && !full()) {
      g_pack(window_, limit_ / 2, out_ + base_ / 2);
      base_ += limit_;
      len_ -= limit_;
      // A run past the row's end goes on; it is short, as a rule, and then
      // one copy of 64 bytes moves it.
      if (len_ && len_ <= 64 && limit_ >= 64)
        std::memcpy(window_, window_ + limit_, 64);
      else if (len_)
        std::memmove(window_, window_ + limit_, len_);
      NextRowIfDone();
      Limit();
    }
    if (full()) len_ = 0;
  }

 private:
  uint8_t Nibble(size_t at) const {
    return at < base_ ? (out_[at / 2] >> (at & 1 ? 0 : 4)) & 0xF : window_[at - base_];
  }
  // The window's nibbles before a packing is due: to the row's end or the
  // window's, whichever is first.
  void Limit() { limit_ = std::min(kWindow, row_end_ - base_); }
  void NextRowIfDone() {
    if (base_ == row_end_ && base_ < total_) {
      row_start_ = base_;
      row_end_ = std::min(base_ + row_, total_);
    }
  }
  // Packs all of the window, whose length is even.
  void Commit() {
    g_pack(window_, len_ / 2, out_ + base_ / 2);
    base_ += len_;
    len_ = 0;
    Limit();
  }

  uint8_t* out_;
  size_t total_;        // nibbles in the output
  size_t row_;          // nibbles in a row, > 0 and even
  size_t row_start_ = 0;
  size_t row_end_;      // min(row_start_ + row_, total_)
  size_t base_ = 0;     // the output nibble of window_[0]; even
  size_t len_ = 0;      // nibbles in the window, < limit_ between tokens
  size_t limit_ = 0;
  // Room past the limit for two tokens, or for one run of two count letters
  // (at most 760 nibbles) stored 64 at a time.
  alignas(32) uint8_t window_[kWindow + kRunRoom];
};

#if defined(__x86_64__)
// The rest of a piece longer than the first 32 bytes, into the window at
// `to`: a stretch goes on from its source, a run repeats its digit.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void CopyOn(uint8_t* to, const uint8_t* src, size_t k) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
  for (size_t o = 32; o < k; o += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + o), v);
}

// What the block readers return to go on with the block.
constexpr size_t kGoOn = SIZE_MAX;

// Whether a row fill at window position `at` can end the row in whole
// bytes: the window starts in the row and reaches its end, and a repeat has
// a row above it.
inline bool FillEndsRow(const Reader& reader, size_t at, uint8_t c) {
  return !(at & 1) && reader.window_ends_row() && (c != ':' || reader.row_before());
}

// The row ended by fill c at window position `at`, where FillEndsRow: the
// fill first, 32 bytes a store, the last ones ending at the row's end and
// reaching back over what the packing of the window writes next. FillBytes
// does it for the window's bytes at d, which end at d[end]; a repeat copies
// the bytes at `above`, the row above's from the window's column on.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void FillBytes(uint8_t* d, const uint8_t* window,
                                                                            size_t at, size_t end,
                                                                            const uint8_t* above, uint8_t c) {
  const size_t begin = at / 2;
  if (end >= 32) {
    const __m256i ones = _mm256_set1_epi8(char(c == '!' ? 0xFF : 0));
    for (size_t i = begin;; i += 32) {
      const size_t o = std::min(i, end - 32);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + o),
                          c == ':' ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(above + o)) : ones);
      if (o == end - 32) break;
    }
  } else if (c == ':') {
    std::memcpy(d + begin, above + begin, end - begin);
  } else {
    std::memset(d + begin, c == '!' ? 0xFF : 0, end - begin);
  }
  PackAvx2Inline(window, begin, d);
}
[[gnu::always_inline]] __attribute__((target("avx2"))) inline void FillRowEnd(Reader& reader, size_t at, uint8_t c) {
  FillBytes(reader.window_out(), reader.window(), at, reader.limit() / 2, reader.window_out() - reader.row_bytes(), c);
  reader.RowDone();
}

// Whether the block readers stop after a piece that ends at s[after]: the
// output is full, or the row it starts begins with two digits.
inline bool StopAfter(const uint8_t* s, size_t after, size_t n, const Reader& reader) {
  return reader.full() ||
         (reader.at_row_start() && after + 1 < n && (kValues[s[after]] | kValues[s[after + 1]]) < 0x10);
}

// What the block readers do where a piece ends the window: a row fill at
// window position `at`, or a run or stretch of k nibbles that reaches the
// window's limit. The piece starts at s[at_input]; the window holds `at`
// nibbles before it (and the piece's own, unless it is a fill). Returns
// the input position to stop at, or kGoOn when the block goes on.
[[gnu::noinline]] __attribute__((target("avx2"))) size_t PieceEnds(const uint8_t* s, size_t at_input, size_t n,
                                                                 Reader& reader, size_t at, size_t k, bool fill,
                                                                 bool counted) {
  size_t after = at_input + 1;
  if (fill) {
    const uint8_t c = s[at_input];
    if (FillEndsRow(reader, at, c)) [[likely]] {
      FillRowEnd(reader, at, c);
    } else {
      reader.set_len(at);
      if (c == ':')
        reader.RepeatRow();
      else
        reader.FillRow(c == '!' ? 0xF : 0);
    }
  } else if (counted || at + k == reader.limit()) {
    // A run, or a stretch that ends where the window does.
    reader.set_len(at + k);
    reader.Flush();
    if (!counted) after = at_input + k;
  } else {
    // A stretch ends at the digit that reaches the limit.
    const size_t limit = reader.limit();
    reader.set_len(limit);
    return at_input + (limit - at);
  }
  return StopAfter(s, after, n, reader) ? after : kGoOn;
}

// What the block readers do with a rare piece that starts at s[at_input]
// and is copied into the window at `at` as far as its first 32 bytes: the
// rest of a long one, and what ends the window if it reaches the limit.
// Returns kGoOn, with at and limit those of the window now, or the input
// position to stop at.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline size_t RarePiece(const uint8_t* s, size_t at_input,
                                                                              size_t n, Reader& reader,
                                                                              uint8_t* window, const uint8_t* src,
                                                                              size_t k, bool fill, bool counted,
                                                                              size_t& at, size_t& limit) {
  if (!fill && k > 32) CopyOn(window + at, src, k);
  if (!fill && at + k < limit) {
    at += k;
    return kGoOn;
  }
  const size_t stop = PieceEnds(s, at_input, n, reader, at, k, fill, counted);
  at = reader.len(), limit = reader.limit();
  return stop;
}

// What the block readers do after their blocks: pack a full window, or take
// the row fill or blank that stopped them. False where reading blocks ends:
// at a stop, at anything else, at the end of the data or of the output, and
// at a row that starts with two digits (plain rows go faster by themselves,
// and the cancel message, which starts with two digits, is the caller's to
// see).
[[gnu::always_inline]] inline bool AfterBlocks(const uint8_t* s, size_t& p, size_t n, Reader& reader, uint8_t stop_a,
                                               uint8_t stop_b) {
  if (reader.len() >= reader.limit()) {
    reader.Flush();
  } else {
    if (p >= n) return false;
    const uint8_t c = s[p];
    if (c == stop_a || c == stop_b) return false;
    const Class cls = kChars[c].cls;
    if (cls == kRepeatRow)
      reader.RepeatRow();
    else if (cls == kZeroRow || cls == kOneRow)
      reader.FillRow(uint8_t(kChars[c].value));
    else if (cls != kBlank)
      return false;
    ++p;
  }
  return !StopAfter(s, p, n, reader);
}

// Tokens 64 input bytes at a time, for where they are only digits, count
// letters and row fills. A block of input is classified in vectors and cut
// into pieces: a digit with the one or two count letters right before it
// (its run), a stretch of plain digits, or a row fill (",", "!" or ":"
// with no count before it); each piece's source and length are packed to
// the front, its place kept as a bit of a mask. Then each run or stretch
// is one 32-byte copy (or a few) into the window: a run from a row of 64
// copies of its digit, a stretch from the block's digit values; a row
// fill ends the row there and then. A block ends after its last digit or
// fill, before the first byte that is none of those nor a count letter (or
// is a stop) and before a digit with three letters before it; letters
// after its last piece start the next block. Rows end inside a block, and
// the block goes on, unless the next row starts with two digits (plain
// digits, or the cancel message): that row is the caller's.
struct alignas(64) RunBlock {
  uint16_t from[64 + 32];  // a piece's source in the stage
  uint16_t size[64 + 32];  // its nibbles, kFillSize for a row fill
  uint64_t starts;         // the first byte of each piece, a bit each
  uint64_t taken;          // the digits and fills in the block, a bit each
  uint64_t counted;        // the digits with letters before them
  size_t pieces;
};

// The size of a row fill among the pieces: more than any window holds.
constexpr uint16_t kFillSize = 0x8000;

// The sources of the pieces: each digit 64 times, then each block's digit
// values, with room to copy 64 from any of them.
struct alignas(64) RunStage {
  uint8_t splat[16][64];
  uint8_t values[2][128];
};
constexpr size_t kStageValues = 16 * 64;

// The kinds of the ASCII bytes, as bits, for the block reader; and their
// values: a digit's, or the units of a count letter (large ones count 20
// each).
enum : uint8_t { kKindDigit = 1, kKindLetter = 2, kKindLarge = 4, kKindFill = 8 };
struct ByteTables {
  uint8_t kinds[128], values[128];
};
constexpr ByteTables MakeByteTables() {
  ByteTables t{};
  for (int c = 0; c < 128; ++c) {
    const CharInfo ci = kChars[c];
    if (ci.cls == kDigit) t.kinds[c] = kKindDigit, t.values[c] = uint8_t(ci.value);
    if (ci.cls == kSmall) t.kinds[c] = kKindLetter, t.values[c] = uint8_t(ci.value);
    if (ci.cls == kLarge) t.kinds[c] = kKindLetter | kKindLarge, t.values[c] = uint8_t(ci.value / 20);
    if (ci.cls == kRepeatRow || ci.cls == kZeroRow || ci.cls == kOneRow) t.kinds[c] = kKindFill;
  }
  return t;
}
alignas(64) constexpr ByteTables kByteTables = MakeByteTables();
constexpr const uint8_t* kByteKinds = kByteTables.kinds;
constexpr const uint8_t* kByteValues = kByteTables.values;

// The bytes of a block that the block readers take, as a mask, from the
// masks of its digits, count letters and fills: up to the first byte that is
// none of those, and before the first digit with three letters before it.
[[gnu::always_inline]] __attribute__((target("bmi"))) inline uint64_t BlockBytes(uint64_t digits, uint64_t letters,
                                                                               uint64_t fills) {
  const uint64_t good = digits | letters | fills;
  const uint64_t before = ~good ? _blsmsk_u64(~good) >> 1 : ~uint64_t{0};
  const uint64_t cut = digits & before & (letters << 1) & (letters << 2) & (letters << 3);
  return cut ? before & (_blsi_u64(cut) - 1) : before;
}

// The block at s[p], its digit values into `values` at stage offset
// `values_from`; false when it has no digit and no row fill.
[[gnu::always_inline]] __attribute__((target("avx512bw,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt,lzcnt"))) inline bool
ClassifyBlock(const uint8_t* s, size_t p, size_t n, __m512i stop_a, __m512i stop_b, uint8_t* values,
              uint16_t values_from, RunBlock& b) {
  // Lane j from lane j - 1; lane 0 from lane 31 of the second source.
  alignas(64) static constexpr uint16_t kUp1[32] = {63, 0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                                    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
  alignas(64) static constexpr uint8_t kIota[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                                    16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                                                    32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                                                    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
  const __m512i up1 = _mm512_load_si512(kUp1);
  const __m512i iota = _mm512_load_si512(kIota);
  const __m512i zero = _mm512_setzero_si512();
  const size_t avail = n - p;
  const __mmask64 loaded = avail >= 64 ? ~__mmask64{0} : (__mmask64{1} << avail) - 1;
  // A whole block unmasked: the masked load waits for its mask, and is
  // slower besides.
  const __m512i c = avail >= 64 ? _mm512_loadu_si512(s + p) : _mm512_maskz_loadu_epi8(loaded, s + p);
  // The input well ahead of its blocks, which a busy machine's memory makes
  // wait otherwise.
  if (avail > 1024 + 64) _mm_prefetch(reinterpret_cast<const char*>(s + p + 1024), _MM_HINT_T0);
  // A byte's kind and value from two tables over the 128 ASCII bytes: the
  // value of a digit, the units of a count letter.
  const __m512i kind =
      _mm512_permutex2var_epi8(_mm512_load_si512(kByteKinds), c, _mm512_load_si512(kByteKinds + 64));
  const __m512i value =
      _mm512_permutex2var_epi8(_mm512_load_si512(kByteValues), c, _mm512_load_si512(kByteValues + 64));
  const __mmask64 take =
      loaded & ~(_mm512_movepi8_mask(c) | _mm512_cmpeq_epi8_mask(c, stop_a) | _mm512_cmpeq_epi8_mask(c, stop_b));
  __mmask64 digits = _mm512_test_epi8_mask(kind, _mm512_set1_epi8(kKindDigit)) & take;
  const __mmask64 letters = _mm512_test_epi8_mask(kind, _mm512_set1_epi8(kKindLetter)) & take;
  // A fill with a count before it is an error, which the tokens report.
  __mmask64 fills = _mm512_test_epi8_mask(kind, _mm512_set1_epi8(kKindFill)) & take & ~(letters << 1);
  const uint64_t kept = BlockBytes(digits, letters, fills);
  digits &= kept, fills &= kept;
  b.taken = digits | fills;
  if (!b.taken) return false;

  // The letters' counts, 16 bits a lane: G-Y 1-19, g-y 20 times that.
  const __m512i units = _mm512_maskz_mov_epi8(letters, value);
  const __mmask64 large = letters & _mm512_test_epi8_mask(kind, _mm512_set1_epi8(kKindLarge));
  const __m512i twenty = _mm512_set1_epi16(20);
  __m512i lo = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, units, 0));
  __m512i hi = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, units, 1));
  lo = _mm512_mask_mullo_epi16(lo, __mmask32(large), lo, twenty);
  hi = _mm512_mask_mullo_epi16(hi, __mmask32(large >> 32), hi, twenty);
  // Each lane plus the one before; a counted digit's run is that sum one
  // lane back.
  const __m512i pair_lo = _mm512_add_epi16(lo, _mm512_permutex2var_epi16(lo, up1, zero));
  const __m512i pair_hi = _mm512_add_epi16(hi, _mm512_permutex2var_epi16(hi, up1, lo));
  const __m512i run_lo = _mm512_permutex2var_epi16(pair_lo, up1, zero);
  const __m512i run_hi = _mm512_permutex2var_epi16(pair_hi, up1, pair_lo);

  // The pieces: counted digits, and stretches of plain digits by their
  // first and last digits.
  const __mmask64 counted = digits & (letters << 1);
  const __mmask64 plain = digits & ~counted;
  const __mmask64 first = plain & ~(plain << 1), last = plain & ~(plain >> 1);
  const __mmask64 pieces = counted | first | fills;
  b.counted = counted;
  b.pieces = size_t(_mm_popcnt_u64(pieces));
  const __m512i stretch = _mm512_maskz_expand_epi8(
      first, _mm512_sub_epi8(_mm512_maskz_compress_epi8(last, iota), _mm512_maskz_compress_epi8(first, iota)));
  // A stretch's length is one more than that.
  const __m512i stretch_lo = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, stretch, 0));
  const __m512i stretch_hi = _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, stretch, 1));
  const __m512i one = _mm512_set1_epi16(1);
  const __m512i size_lo =
      _mm512_mask_mov_epi16(_mm512_maskz_add_epi16(__mmask32(first), stretch_lo, one), __mmask32(counted), run_lo);
  const __m512i size_hi = _mm512_mask_mov_epi16(_mm512_maskz_add_epi16(__mmask32(first >> 32), stretch_hi, one),
                                                __mmask32(counted >> 32), run_hi);
  // Sources: the digit's row of copies, or the stretch's place in the
  // block's values.
  _mm512_store_si512(values, value);
  const __m512i copies_lo = _mm512_slli_epi16(_mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, value, 0)), 6);
  const __m512i copies_hi = _mm512_slli_epi16(_mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, value, 1)), 6);
  const __m512i base = _mm512_set1_epi16(short(values_from));
  const __m512i place_lo = _mm512_add_epi16(base, _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, iota, 0)));
  const __m512i place_hi = _mm512_add_epi16(base, _mm512_cvtepu8_epi16(_mm512_maskz_extracti64x4_epi64(0xF, iota, 1)));
  const __m512i from_lo = _mm512_mask_blend_epi16(__mmask32(counted), place_lo, copies_lo);
  const __m512i from_hi = _mm512_mask_blend_epi16(__mmask32(counted >> 32), place_hi, copies_hi);

  const size_t low = size_t(_mm_popcnt_u32(uint32_t(pieces)));
  const __m512i fill_size = _mm512_set1_epi16(short(kFillSize));
  const __m512i sizes_lo = _mm512_mask_mov_epi16(size_lo, __mmask32(fills), fill_size);
  const __m512i sizes_hi = _mm512_mask_mov_epi16(size_hi, __mmask32(fills >> 32), fill_size);
  _mm512_store_si512(b.size, _mm512_maskz_compress_epi16(__mmask32(pieces), sizes_lo));
  _mm512_storeu_si512(b.size + low, _mm512_maskz_compress_epi16(__mmask32(pieces >> 32), sizes_hi));
  _mm512_store_si512(b.from, _mm512_maskz_compress_epi16(__mmask32(pieces), from_lo));
  _mm512_storeu_si512(b.from + low, _mm512_maskz_compress_epi16(__mmask32(pieces >> 32), from_hi));
  b.starts = pieces;
  return true;
}

// Reads blocks from s[p] into the reader's window, packing the rows they
// finish, for as long as they last. Starts where no count is waiting.
// Returns the new input position; stops early when the output is full, at
// a row that starts with two digits, and at the digit that reaches the
// window's limit inside a stretch that goes on. The next block is
// classified before the pieces of this one are copied, so that they are
// read back from memory well after they were written.
// Not inlined: the loops keep their registers to themselves.
[[gnu::noinline]] __attribute__((target("avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt,lzcnt")))
size_t Blocks(const uint8_t* s, size_t p, size_t n, Reader& reader, __m512i sa, __m512i sb, RunStage& stage,
              RunBlock* blocks) {
  const uint8_t* const from = reinterpret_cast<const uint8_t*>(&stage);
  uint8_t* const window = reader.window();
  // The window's length and limit in registers: the stores into the window
  // could alias the reader's.
  size_t at = reader.len(), limit = reader.limit();
  if (p >= n || at >= limit || !ClassifyBlock(s, p, n, sa, sb, stage.values[0], kStageValues, blocks[0])) return p;
  for (size_t cur = 0;; cur ^= 1) {
    const RunBlock& b = blocks[cur];
    const size_t next = p + 64 - _lzcnt_u64(b.taken);
    const bool more = next < n && ClassifyBlock(s, next, n, sa, sb, stage.values[cur ^ 1],
                                                uint16_t(kStageValues + 128 * (cur ^ 1)), blocks[cur ^ 1]);
    // The count in a register: the window stores could alias it.
    const size_t pieces = b.pieces;
    for (size_t j = 0; j < pieces; ++j) {
      const uint8_t* src = from + b.from[j];
      const size_t k = b.size[j];
      // 32 bytes, which one store moves, are enough for most pieces.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(window + at),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
      // One test for all that is rare: a piece longer than that, one that
      // reaches the window's limit, and a row fill, whose size is past any
      // limit.
      if (at + k >= std::min(limit, at + 33)) [[unlikely]] {
        const size_t first = _tzcnt_u64(_pdep_u64(uint64_t{1} << j, b.starts));
        const size_t stop =
            RarePiece(s, p + first, n, reader, window, src, k, k == kFillSize, b.counted >> first & 1, at, limit);
        if (stop != kGoOn) return stop;
        continue;
      }
      at += k;
    }
    p = next;
    if (!more) break;
  }
  reader.set_len(at);
  return p;
}

// Blocks, and between them the row fills and blanks, for as long as they
// last: from s[p], where no count is waiting, into the reader. Returns the
// new input position, where something else stands (or the end, or a row
// that starts with two digits), and the reader's window is below its limit
// unless the output is full.
__attribute__((target("avx512bw,avx512vl,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt,lzcnt"))) size_t RunsAvx512(
    const uint8_t* s, size_t p, size_t n, Reader& reader, uint8_t stop_a, uint8_t stop_b) {
  const __m512i sa = _mm512_set1_epi8(char(stop_a)), sb = _mm512_set1_epi8(char(stop_b));
  RunStage stage;
  for (int d = 0; d < 16; ++d) _mm512_store_si512(stage.splat[d], _mm512_set1_epi8(char(d)));
  alignas(64) RunBlock blocks[2];
  while (p < n) {
    p = Blocks(s, p, n, reader, sa, sb, stage, blocks);
    if (!AfterBlocks(s, p, n, reader, stop_a, stop_b)) break;
  }
  return p;
}

// The block reader with AVX2, for processors without AVX-512: the same
// blocks, pieces and copies, but with no compress instruction a block keeps
// each piece's source and size at the piece's own byte (RunBlockAvx2), and
// the pieces are taken from the mask of their starts.

// Byte i of the result is cur[i - kBy], with the 32 bytes of prev before
// cur; `joined` is prev's high half and cur's low one.
template <int kBy>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i Before(__m256i cur, __m256i joined) {
  return _mm256_alignr_epi8(cur, joined, 16 - kBy);
}

// 32 bytes' classes as masks, their values and their counts. A byte's class
// is the AND of two tables' bits, one by its high nibble, one by its low:
// digit 0-9 (bit 0) or A-F/a-f (bit 1), fill "!" "," (bit 2) or ":" (bit
// 3), letter G-O/g-o (bit 4) or P-Y/p-y (bit 5). No byte has two bits, so
// a table by the low four bits of that tells digits and fills, and letters
// are the bytes past 15.
struct Classes32 {
  __m256i digit, letter, fill;  // all ones, or 0, a byte
  __m256i value;                // a digit's value; a letter's units + 15
  __m256i count;                // a letter's count, 0 for all else
};

// The tables and constants of the AVX2 block reader, each the same in both
// 16-byte lanes unless it says otherwise. They are kept in memory, where
// an instruction reads them as it goes: made anew in every block, for want
// of registers, they cost more.
struct alignas(32) ClassTables {
  uint8_t by_hi[32], by_lo[32], digit[32], fill[32];
  // value = low nibble + a step by the high one: a digit's value, and for
  // a letter 15 more than its units (G-O and A-F are 9 past their low
  // nibble, P-Y 25).
  uint8_t step[32];
  // 20 times the units of a large letter; past 40 any count is long, and
  // 60 keeps the sum of two counts below 128.
  uint8_t twenties[32];
  uint8_t nibble[32], fifteen[32], thirty_two[32];
  // The bytes' places, and 16 more (their sources).
  uint8_t iota[64], places[64];
  // None found (127), and the block's end in the last lane.
  uint8_t none[32], ends[64];
};
constexpr ClassTables MakeClassTables() {
  ClassTables t{};
  constexpr uint8_t by_hi[16] = {0, 0, 4, 9, 18, 32, 18, 32};
  constexpr uint8_t by_lo[16] = {33, 39, 35, 35, 35, 35, 35, 49, 49, 49, 24, 16, 20, 16, 16, 16};
  constexpr uint8_t step[16] = {0, 0, 0, 0, 9, 25, 9, 25};
  for (int i = 0; i < 32; ++i) {
    const int j = i % 16;
    t.by_hi[i] = by_hi[j], t.by_lo[i] = by_lo[j], t.step[i] = step[j];
    t.digit[i] = j == 1 || j == 2 ? 0xFF : 0;
    t.fill[i] = j == 4 || j == 8 ? 0xFF : 0;
    t.twenties[i] = uint8_t(std::min(20 * j, 60));
    t.nibble[i] = 0x0F, t.fifteen[i] = 15, t.thirty_two[i] = 32, t.none[i] = 127;
  }
  for (int i = 0; i < 64; ++i) t.iota[i] = uint8_t(i), t.places[i] = uint8_t(16 + i), t.ends[i] = i < 48 ? 127 : 64;
  return t;
}
constexpr ClassTables kClassTables = MakeClassTables();

[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i Load32(const uint8_t* at) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
}

[[gnu::always_inline]] __attribute__((target("avx2"))) inline Classes32 Classify32(__m256i c, const ClassTables& t) {
  const __m256i nibble = Load32(t.nibble), fifteen = Load32(t.fifteen);
  const __m256i lo = _mm256_and_si256(c, nibble);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble);
  const __m256i k =
      _mm256_and_si256(_mm256_shuffle_epi8(Load32(t.by_hi), hi), _mm256_shuffle_epi8(Load32(t.by_lo), lo));
  Classes32 r;
  r.digit = _mm256_shuffle_epi8(Load32(t.digit), k);
  r.fill = _mm256_shuffle_epi8(Load32(t.fill), k);
  r.letter = _mm256_cmpgt_epi8(k, fifteen);
  r.value = _mm256_add_epi8(lo, _mm256_shuffle_epi8(Load32(t.step), hi));
  // Digits, and all but letters and what comes after none, have no units;
  // a large letter (bit 5, moved to the top) counts 20 times them.
  const __m256i units = _mm256_subs_epu8(r.value, fifteen);
  r.count = _mm256_blendv_epi8(units, _mm256_shuffle_epi8(Load32(t.twenties), _mm256_min_epu8(units, fifteen)),
                               _mm256_slli_epi16(c, 2));
  return r;
}

// The top bits of 64 bytes as a mask.
[[gnu::always_inline]] __attribute__((target("avx2"))) inline uint64_t Mask64(__m256i lo, __m256i hi) {
  return uint64_t(uint32_t(_mm256_movemask_epi8(lo))) | uint64_t(uint32_t(_mm256_movemask_epi8(hi))) << 32;
}

// Each byte as the least of itself and the bytes after it in its 16-byte
// lane, `none` after the lane's last.
template <int kBy>
[[gnu::always_inline]] __attribute__((target("avx2"))) inline __m256i LeastAfter(__m256i x, __m256i none) {
  return _mm256_min_epu8(x, _mm256_alignr_epi8(none, x, kBy));
}

// A block as the AVX2 code keeps it: each piece's source and size at the
// piece's first byte. A source is an entry of a table: d the row of copies
// of digit d, 16 to 79 the block's values from that byte (less 16) on. A
// size is a run's count or a stretch's length up to 32, and kLong for a
// fill and for anything longer (the slow path counts it again): the loop's
// limit is never more than kLong - 1 past the window's length (Reach), so
// that one test finds all that is rare.
constexpr uint8_t kLong = 255;
struct alignas(64) RunBlockAvx2 {
  uint8_t size[64 + 32];   // after the 64, kLong
  uint8_t from[64 + 16];   // a piece's source
  uint64_t starts;    // the first byte of each piece, a bit each
  uint64_t taken;     // the digits and fills in the block, a bit each
  uint64_t counted;   // the digits with letters before them
  uint64_t plain;     // the digits without
};

// What a count letter counts, 0 for any other byte.
constexpr std::array<uint16_t, 256> MakeCounts() {
  std::array<uint16_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = kChars[c].cls == kSmall || kChars[c].cls == kLarge ? kChars[c].value : 0;
  return t;
}
constexpr auto kCounts = MakeCounts();

// The count of the run whose digit is at s[at], inside a block that starts
// at s[p]: its one or two letters.
inline size_t RunCount(const uint8_t* s, size_t p, size_t at) {
  return kCounts[s[at - 1]] + (at >= p + 2 ? kCounts[s[at - 2]] : 0);
}

// The block at s[p] as ClassifyBlock reads it, for AVX2: its digit values
// into `values`; false when it has no digit and no row fill. kStops says
// whether a stop byte can be a digit, a letter or a fill; when none can,
// the classes leave the stops out already.
template <bool kStops>
[[gnu::always_inline]] __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))) inline bool ClassifyBlockAvx2(
    const uint8_t* s, size_t p, size_t n, uint8_t stop_a, uint8_t stop_b, uint8_t* values, const ClassTables& t,
    RunBlockAvx2& b) {
  const size_t avail = n - p;
  __m256i c[2];
  if (avail >= 64) {
    c[0] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p));
    c[1] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + p + 32));
  } else {
    // The data's last bytes, 0 after them (no class).
    alignas(32) uint8_t tail[64] = {};
    std::memcpy(tail, s + p, avail);
    c[0] = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail));
    c[1] = _mm256_load_si256(reinterpret_cast<const __m256i*>(tail + 32));
  }
  if (avail > 1024 + 64) _mm_prefetch(reinterpret_cast<const char*>(s + p + 1024), _MM_HINT_T0);
  const Classes32 k[2] = {Classify32(c[0], t), Classify32(c[1], t)};
  __m256i digit[2] = {k[0].digit, k[1].digit};
  uint64_t take = ~uint64_t{0};
  if constexpr (kStops) {
    const __m256i sa = _mm256_set1_epi8(char(stop_a)), sb = _mm256_set1_epi8(char(stop_b));
    __m256i stop[2];
    for (int h = 0; h < 2; ++h) {
      stop[h] = _mm256_or_si256(_mm256_cmpeq_epi8(c[h], sa), _mm256_cmpeq_epi8(c[h], sb));
      digit[h] = _mm256_andnot_si256(stop[h], digit[h]);
    }
    take = ~Mask64(stop[0], stop[1]);
  }
  uint64_t digits = Mask64(digit[0], digit[1]);
  const uint64_t letters = Mask64(k[0].letter, k[1].letter) & take;
  uint64_t fills = Mask64(k[0].fill, k[1].fill) & take & ~(letters << 1);
  const uint64_t kept = BlockBytes(digits, letters, fills);
  digits &= kept, fills &= kept;
  b.taken = digits | fills;
  if (!b.taken) return false;
  const uint64_t counted = digits & (letters << 1);
  const uint64_t plain = digits & ~counted;
  b.counted = counted;
  b.plain = plain;
  b.starts = counted | (plain & ~(plain << 1)) | fills;

  _mm256_store_si256(reinterpret_cast<__m256i*>(values), k[0].value);
  _mm256_store_si256(reinterpret_cast<__m256i*>(values + 32), k[1].value);
  // The sizes and sources are made for all 64 bytes, as if the block went
  // on to its end: the bytes past its end start no piece, and the byte at
  // the end is no digit, or a digit with a letter before it, which ends
  // the stretches before it just as well.
  // A digit's run: what the one or two letters before it count, where a
  // letter is right before it (the sum stays below 128).
  // A stretch's length: from each byte, the distance to the first byte
  // after it that is no plain digit, as found within 16-byte lanes, then
  // in the lane after; 127 for none there (a long stretch, which the slow
  // path measures), and the block's end in the last lane.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i iota[2] = {Load32(t.iota), Load32(t.iota + 32)};
  const __m256i none = Load32(t.none);
  const __m256i ends[2] = {Load32(t.ends), Load32(t.ends + 32)};
  const __m256i joined[2] = {_mm256_permute2x128_si256(k[0].count, k[0].count, 0x08),
                             _mm256_permute2x128_si256(k[0].count, k[1].count, 0x21)};
  __m256i bare[2], run[2], nearest[2];
  for (int h = 0; h < 2; ++h) {
    const __m256i one = Before<1>(k[h].count, joined[h]), two = Before<2>(k[h].count, joined[h]);
    // No letter right before: a plain digit, or no digit.
    bare[h] = _mm256_cmpeq_epi8(one, zero);
    run[h] = _mm256_andnot_si256(bare[h], _mm256_adds_epu8(one, two));
    nearest[h] = _mm256_blendv_epi8(iota[h], ends[h], _mm256_and_si256(digit[h], bare[h]));
    nearest[h] = LeastAfter<1>(nearest[h], none);
    nearest[h] = LeastAfter<2>(nearest[h], none);
    nearest[h] = LeastAfter<4>(nearest[h], none);
    nearest[h] = LeastAfter<8>(nearest[h], none);
  }
  // Each lane's least is its first byte; the last lane's comes before the
  // block's end.
  const __m256i first[2] = {_mm256_shuffle_epi8(nearest[0], zero), _mm256_shuffle_epi8(nearest[1], zero)};
  nearest[0] = _mm256_min_epu8(nearest[0], _mm256_permute2x128_si256(first[0], first[1], 0x21));
  nearest[1] = _mm256_min_epu8(nearest[1], _mm256_permute2x128_si256(first[1], ends[1], 0x31));
  for (int h = 0; h < 2; ++h) {
    const __m256i size =
        _mm256_or_si256(_mm256_or_si256(run[h], _mm256_sub_epi8(nearest[h], iota[h])), k[h].fill);
    // Past 32 (a long piece, or a fill's 255): kLong.
    _mm256_store_si256(reinterpret_cast<__m256i*>(b.size + 32 * h),
                       _mm256_or_si256(size, _mm256_cmpgt_epi8(size, Load32(t.thirty_two))));
    _mm256_store_si256(reinterpret_cast<__m256i*>(b.from + 32 * h),
                       _mm256_blendv_epi8(k[h].value, Load32(t.places + 32 * h), bare[h]));
  }
  return true;
}

// The block loop's limit: the window's, but never more than kLong - 1
// past `at`, so that a size of kLong always reaches it.
inline size_t Reach(size_t limit, size_t at) { return std::min(limit, at + (kLong - 1)); }

// Blocks with AVX2.
template <bool kStops>
[[gnu::noinline]] __attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))) size_t BlocksAvx2(
    const uint8_t* s, size_t p, size_t n, Reader& reader, uint8_t stop_a, uint8_t stop_b,
    RunStage& stage, const uint8_t* const (&sources)[2][80], const ClassTables& tables, RunBlockAvx2* blocks) {
  uint8_t* const window = reader.window();
  size_t at = reader.len(), limit = Reach(reader.limit(), at);
  if (p >= n || at >= limit || !ClassifyBlockAvx2<kStops>(s, p, n, stop_a, stop_b, stage.values[0], tables, blocks[0]))
    return p;
  // The row as the loop keeps it, in registers: the output byte of the
  // window's start, the window's limit, and the row ends it may take by
  // itself: none unless the window reaches the row's end and the row has
  // one above it (for ":"), then one for each whole row after it; and the
  // rows it ended that the reader has not been told of. A repeat copies
  // `above`: the row above, or for rows that repeat a row whole, the one
  // they repeat, which was written long enough before to be read back at
  // once.
  const size_t row = reader.row_bytes();
  uint8_t* out;
  const uint8_t* above;
  size_t room, ahead, ended = 0;
  const auto load = [&] {
    out = reader.window_out(), room = reader.limit(), above = out - row;
    ahead = reader.window_ends_row() && reader.row_before() ? reader.rows_after() : 0;
  };
  const auto sync = [&] {
    if (ended) reader.RowsDone(ended), ended = 0;
  };
  load();
  // One block's pieces, the classes of the block after it first, into the
  // other of the two; kGoOn, or where to stop. The two blocks take turns,
  // each with its own code, so that neither needs to be found.
  bool more = true;
  const auto block = [&]<size_t kCur>() __attribute__((always_inline, target("avx2,bmi,bmi2,popcnt,lzcnt"))) -> size_t {
    const RunBlockAvx2& b = blocks[kCur];
    const uint8_t* const* const from = sources[kCur];
    const size_t next = p + 64 - _lzcnt_u64(b.taken);
    more = next < n && ClassifyBlockAvx2<kStops>(s, next, n, stop_a, stop_b, stage.values[kCur ^ 1], tables,
                                                 blocks[kCur ^ 1]);
    const uint64_t plain = b.plain;
    for (uint64_t left = b.starts; left; left = _blsr_u64(left)) {
      size_t first = _tzcnt_u64(left);
      const uint8_t* src = from[b.from[first]];
      size_t k = b.size[first];
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(window + at),
                          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
      // Two pieces a turn while neither is rare (a missing second one has
      // the size kLong).
      {
        const uint64_t rest = _blsr_u64(left);
        const size_t second = _tzcnt_u64(rest), k2 = b.size[second];
        if (at + k + k2 < limit) {
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(window + at + k),
                              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from[b.from[second]])));
          at += k + k2;
          left = rest;
          continue;
        }
      }
      // One test for all that is rare: a piece that reaches the window's
      // limit, or one past 32 (a fill among them), or one that only
      // reaches the loop's limit, which then moves on.
      if (at + k >= limit) [[unlikely]] {
        if (k != kLong && at + k < room) {
          at += k;
          limit = Reach(room, at);
          continue;
        }
        // A fill is neither a run nor a stretch.
        const bool counted = b.counted >> first & 1, fill = !counted && !(plain >> first & 1);
        if (!fill) {
          // A long run counts its letters again; a long stretch goes to the
          // next byte that is not in it.
          if (k == kLong) k = counted ? RunCount(s, p, p + first) : _tzcnt_u64(~(plain >> first));
          if (at + k < room) {
            CopyOn(window + at, src, k);
            at += k;
            limit = Reach(room, at);
            continue;
          }
        } else if (ahead && !(at & 1)) {
          // The common row end, a fill after whole bytes with a whole row
          // after it, here.
          const uint8_t c = s[p + first];
          FillBytes(out, window, at, room / 2, above, c);
          const bool repeated = c == ':' && at == 0 && room == 2 * row;
          out += room / 2, room = 2 * row, --ahead, ++ended;
          if (repeated) {
            // More such rows right after it, a ":" each, are the same again.
            size_t last = first;
            while (ahead && last < 63 && (left >> (last + 1) & 1) && s[p + last + 1] == ':') {
              FillBytes(out, window, 0, row, above, ':');
              out += row, --ahead, ++ended, ++last;
            }
            left &= ~((uint64_t{2} << last) - 1) | (uint64_t{1} << first);
            first = last;
          } else {
            above = out - row;
          }
          at = 0, limit = Reach(room, 0);
          // The next row is the caller's when it starts with two digits:
          // plain digits of the block, or as the bytes say where the block
          // may not show them (its end, a stop that is a digit).
          const size_t after = p + first + 1;
          if ((plain >> first & 6) == 6 ||
              ((first >= 62 || kStops) && after + 1 < n && (kValues[s[after]] | kValues[s[after + 1]]) < 0x10)) {
            sync();
            return after;
          }
          continue;
        }
        sync();
        const size_t stop = RarePiece(s, p + first, n, reader, window, src, k, fill, counted, at, room);
        if (stop != kGoOn) return stop;
        load();
        limit = Reach(room, at);
        continue;
      }
      at += k;
    }
    p = next;
    return kGoOn;
  };
  for (;;) {
    size_t stop = block.template operator()<0>();
    if (stop != kGoOn) return stop;
    if (!more) break;
    stop = block.template operator()<1>();
    if (stop != kGoOn) return stop;
    if (!more) break;
  }
  sync();
  reader.set_len(at);
  return p;
}

__attribute__((target("avx2,bmi,bmi2,popcnt,lzcnt"))) size_t RunsAvx2(const uint8_t* s, size_t p, size_t n,
                                                                     Reader& reader, uint8_t stop_a, uint8_t stop_b) {
  RunStage stage;
  for (int d = 0; d < 16; ++d) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(stage.splat[d]), _mm256_set1_epi8(char(d)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(stage.splat[d] + 32), _mm256_set1_epi8(char(d)));
  }
  // The sources of the pieces of a block in values[0] and of one in
  // values[1].
  const uint8_t* sources[2][80];
  for (int v = 0; v < 2; ++v) {
    for (int d = 0; d < 16; ++d) sources[v][d] = stage.splat[d];
    for (int j = 0; j < 64; ++j) sources[v][16 + j] = stage.values[v] + j;
  }
  // The classes write the first 64 sizes and sources only: after them, the
  // piece that is not there.
  alignas(64) RunBlockAvx2 blocks[2];
  for (RunBlockAvx2& b : blocks) b.size[64] = kLong, b.from[64] = 0;
  // A copy, which the loops read from memory (the constants themselves
  // would be made anew in every block).
  const ClassTables tables = kClassTables;
  const auto classed = [](uint8_t c) { return kChars[c].cls != kBad && kChars[c].cls != kBlank; };
  const bool stops = classed(stop_a) || classed(stop_b);
  while (p < n) {
    p = (stops ? BlocksAvx2<true> : BlocksAvx2<false>)(s, p, n, reader, stop_a, stop_b, stage, sources, tables,
                                                       blocks);
    if (!AfterBlocks(s, p, n, reader, stop_a, stop_b)) break;
  }
  return p;
}

#endif

using RunsFn = size_t (*)(const uint8_t*, size_t, size_t, Reader&, uint8_t, uint8_t);

// The vector token reader that goes with a plain row reader, or none.
RunsFn RunsFor(RowsVector v) {
#if defined(__x86_64__)
  __builtin_cpu_init();
  // Every processor with these has LZCNT too.
  if (v == RowsVector::kAvx512 && __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2"))
    return RunsAvx512;
  if ((v == RowsVector::kAvx2 || v == RowsVector::kAvx512) && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
    return RunsAvx2;
#endif
  (void)v;
  return nullptr;
}
RunsFn g_runs = RunsFor(PlainRowReaders().back().first);

}  // namespace

std::vector<RowsVector> RowsVectors() {
  std::vector<RowsVector> out;
  for (const auto& [v, f] : PlainRowReaders()) out.push_back(v);
  return out;
}

void UseRowsVector(RowsVector v) {
  for (const auto& [have, f] : PlainRowReaders())
    if (have == v) g_plain_rows = f, g_runs = RunsFor(v), g_pack = PackFor(v);
}

bool CancelMessageAt(std::span<const uint8_t> in, size_t pos) {
  constexpr size_t n = sizeof kCancelMessage - 1;
  return pos <= in.size() && in.size() - pos >= n && std::memcmp(in.data() + pos, kCancelMessage, n) == 0;
}

HexRead ReadHexRows(std::span<const uint8_t> in, size_t pos, std::span<uint8_t> out, size_t row_bytes,
                    uint8_t stop_a, uint8_t stop_b) {
  HexRead r;
  Reader reader(out, row_bytes);
  // The stop bytes are read as stops, whatever else they could be.
  alignas(32) std::array<Token, 256> tokens = kTokens;
  tokens[stop_a] = tokens[stop_b] = {};
  // Digit pairs straight to the output, unless a digit is a stop.
  const bool pairs = kChars[stop_a].cls != kDigit && kChars[stop_b].cls != kDigit;
  const uint8_t* s = in.data();
  const size_t n = in.size();
  size_t count = 0;  // repeat count waiting for its digit
  auto bad = [&](size_t at, const char* what) {
    if (r.bad_at == SIZE_MAX) r.bad_at = at, r.bad = what;
  };
  size_t p = pos;
  // The window's length and limit live here while tokens are read: stores
  // into the window could alias the reader's own copies and force them out
  // to memory at every token.
  uint8_t* const window = reader.window();
  size_t len = reader.len(), limit = reader.limit();
  while (p < n && !reader.full()) {
    if (len == 0 && count == 0 && reader.at_row_start()) {
      // A row's start: where the cancel message stands, and where plain
      // rows are taken whole.
      if (s[p] == kCancelMessage[0] && CancelMessageAt(in, p)) {
        r.cancelled = true;
        p += sizeof kCancelMessage - 1;
        break;
      }
      if (pairs && p + 1 < n && (kValues[s[p]] | kValues[s[p + 1]]) < 0x10) {
        // Plain rows one after the other, with their line breaks, for as
        // long as they last.
        // Through a copy: p, never address-taken, stays in a register in
        // the token loops.
        size_t at = p;
        reader.WroteRows(g_plain_rows(in, at, reader.row_bytes_at(), reader.bytes_left(), row_bytes));
        p = at;
        limit = reader.limit();
        continue;
      }
    }
    if (g_runs && count == 0 && len < limit) {
      reader.set_len(len);
      const size_t q = g_runs(s, p, n, reader, stop_a, stop_b);
      len = reader.len(), limit = reader.limit();
      if (q != p) {
        p = q;
        continue;
      }
    }
    // Tokens, until the window needs packing or something else comes. A
    // digit gives its count's nibbles (1 without one); a letter adds to the
    // count and gives none: both are the same few instructions.
    // Two tokens a turn while both are short: one test for what stops the
    // turn, and the second store may run past the limit (the window has
    // room for it); anything else is left to the loop after, one at a time.
    // The first of the two must leave the row unfinished: the second could
    // be the start of the cancel message, which only a row's start shows.
    while (p + 2 <= n && len + kSplat < limit) {
      const Token* a = &tokens[s[p]];
      const Token* b = &tokens[s[p + 1]];
      if ((a->kind | b->kind) & kOther) break;
      const uint64_t ka = (count + (count == 0)) & a->digit;
      const uint64_t ca = (count + a->count) & ~a->digit;
      const uint64_t kb = (ca + (ca == 0)) & b->digit;
      // The second token waits when the first fills the window: at the
      // graphic's end, it is not data.
      if ((ka | kb) > kSplat || len + ka >= limit) break;
      count = (ca + b->count) & ~b->digit;
      p += 2;
      std::memcpy(window + len, a->splat, 16);
      std::memcpy(window + len + 16, a->splat, 16);
      len += ka;
      std::memcpy(window + len, b->splat, 16);
      std::memcpy(window + len + 16, b->splat, 16);
      len += kb;
    }
    uint64_t k = 0;
    const Token* t = nullptr;
    while (p < n && len < limit) {
      t = &tokens[s[p]];
      if (t->kind == kOther) break;
      ++p;
      k = (count + (count == 0)) & t->digit;
      count = (count + t->count) & ~t->digit;
      if (k > kSplat) break;
      std::memcpy(window + len, t->splat, 16);
      std::memcpy(window + len + 16, t->splat, 16);
      len += k;
      if (len >= limit) break;
      k = 0;
    }
    reader.set_len(len);
    if (k > kSplat) {
      reader.Run(t->value, k);  // a long run, which Run cuts where the graphic ends
    } else if (len >= limit) {
      reader.Flush();
    } else if (p < n) {
      const uint8_t c = s[p];
      if (c == stop_a || c == stop_b) break;
      switch (kChars[c].cls) {
        case kRepeatRow:
        case kZeroRow:
        case kOneRow:
          if (count) {
            bad(p, "a repeat count before a row fill");
            count = 0;
          }
          if (kChars[c].cls == kRepeatRow)
            reader.RepeatRow();
          else
            reader.FillRow(uint8_t(kChars[c].value));
          break;
        case kBlank:
          break;
        default:
          bad(p, "a byte that is neither a hexadecimal digit nor a repeat letter");
          break;
      }
      ++p;
    }
    len = reader.len(), limit = reader.limit();
  }
  reader.set_len(len);
  if (count && !reader.full()) bad(p, "a repeat count with no digit after it");
  r.end = p;
  r.bytes = reader.given() / 2;
  r.rows = reader.Finish();
  return r;
}

}  // namespace kavro::printer
