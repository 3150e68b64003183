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
// of a compressed one, so whole bytes of them are decoded 32 (AVX2) or 16
// (SSE2) digits at a time, up to the end of the row, which is where the
// cancel message can stand; everything else goes through a table per byte.
#include "rows.h"

#include <algorithm>
#include <array>
#include <cstring>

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
// Digits to values, with a mask of the bytes that were digits: '0'..'9'
// and, folded to lower case, 'a'..'f'.
inline __m128i Values16(__m128i c, int* valid) {
  const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
  const __m128i is_d = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
  const __m128i l = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i is_l = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
  *valid = _mm_movemask_epi8(_mm_or_si128(is_d, is_l));
  return _mm_or_si128(_mm_and_si128(is_d, d), _mm_and_si128(is_l, _mm_add_epi8(l, _mm_set1_epi8(10))));
}

// 16 digits, 8 bytes; false (nothing written) unless all are digits.
inline bool Block16(const uint8_t* s, uint8_t* d) {
  int valid;
  const __m128i v = Values16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), &valid);
  if (valid != 0xFFFF) return false;
  // Each 16-bit lane holds the high digit in its low byte.
  const __m128i hi = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x00FF)), 4);
  const __m128i lo = _mm_srli_epi16(v, 8);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(_mm_or_si128(hi, lo), _mm_setzero_si128()));
  return true;
}

size_t PairsSse2(const uint8_t* s, uint8_t* d, size_t most) {
  size_t done = 0;
  while (done + 8 <= most && Block16(s + 2 * done, d + done)) done += 8;
  return done + PairsPlain(s + 2 * done, d + done, most - done);
}

__attribute__((target("avx2"))) size_t PairsAvx2(const uint8_t* s, uint8_t* d, size_t most) {
  size_t done = 0;
  while (done + 16 <= most) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2 * done));
    const __m256i dg = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
    const __m256i is_d = _mm256_cmpeq_epi8(_mm256_min_epu8(dg, _mm256_set1_epi8(9)), dg);
    const __m256i l = _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i is_l = _mm256_cmpeq_epi8(_mm256_min_epu8(l, _mm256_set1_epi8(5)), l);
    if (_mm256_movemask_epi8(_mm256_or_si256(is_d, is_l)) != -1) break;
    const __m256i v =
        _mm256_or_si256(_mm256_and_si256(is_d, dg), _mm256_and_si256(is_l, _mm256_add_epi8(l, _mm256_set1_epi8(10))));
    const __m256i hi = _mm256_slli_epi16(_mm256_and_si256(v, _mm256_set1_epi16(0x00FF)), 4);
    const __m256i lo = _mm256_srli_epi16(v, 8);
    // packus works within 128-bit halves: the two 8-byte results are
    // quadwords 0 and 2.
    const __m256i packed = _mm256_packus_epi16(_mm256_or_si256(hi, lo), _mm256_setzero_si256());
    const __m256i joined = _mm256_permute4x64_epi64(packed, 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + done), _mm256_castsi256_si128(joined));
    done += 16;
  }
  return done + PairsSse2(s + 2 * done, d + done, most - done);
}

using PairsFn = size_t (*)(const uint8_t*, uint8_t*, size_t);
PairsFn ChoosePairs() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? PairsAvx2 : PairsSse2;
}
const PairsFn kPairs = ChoosePairs();
#else
constexpr auto kPairs = PairsPlain;
#endif

// The output as a stream of nibbles in rows.
class Nibbles {
 public:
  Nibbles(std::span<uint8_t> out, size_t row_bytes) : out_(out.data()), total_(2 * out.size()), row_(2 * row_bytes) {}

  bool full() const { return at_ == total_; }
  bool even() const { return (at_ & 1) == 0; }
  bool row_start() const { return at_ == row_start_; }
  size_t at() const { return at_; }
  uint8_t* byte() { return out_ + (at_ >> 1); }
  // Whole bytes left in the current row; requires even().
  size_t bytes_left_in_row() const { return (RowEnd() - at_) / 2; }

  void Put(uint8_t v) {
    if (at_ & 1)
      out_[at_ >> 1] |= v;
    else
      out_[at_ >> 1] = uint8_t(v << 4);
    ++at_;
    NextRowIfDone();
  }
  // `bytes` whole bytes were written at byte(); requires even().
  void Wrote(size_t bytes) {
    at_ += 2 * bytes;
    NextRowIfDone();
  }
  // `count` nibbles of v, as many as fit.
  void Run(uint8_t v, size_t count) {
    count = std::min(count, total_ - at_);
    if ((at_ & 1) && count) {
      out_[at_ >> 1] |= v;
      ++at_, --count;
    }
    const size_t whole = count / 2;
    std::memset(out_ + (at_ >> 1), v * 0x11, whole);
    at_ += 2 * whole;
    if (count & 1) {
      out_[at_ >> 1] = uint8_t(v << 4);
      ++at_;
    }
    Moved();
  }
  // The rest of the current row as v.
  void FillRow(uint8_t v) { Run(v, RowEnd() - at_); }
  // The rest of the current row as the previous row; the first row has none
  // and is white.
  void RepeatRow() {
    if (row_start_ == 0) return FillRow(0);
    const size_t end = RowEnd();
    if (at_ & 1) {
      out_[at_ >> 1] |= out_[(at_ - row_) >> 1] & 0x0F;
      ++at_;
    }
    const size_t whole = (end - at_) / 2;  // rows start at even nibbles and the end is even
    std::memcpy(out_ + (at_ >> 1), out_ + ((at_ - row_) >> 1), whole);
    at_ += 2 * whole;
    Moved();
  }
  // Clears what the data did not give.
  void ClearRest() {
    const size_t from = (at_ + 1) / 2;  // a half-given byte has its low half clear already
    std::memset(out_ + from, 0, total_ / 2 - from);
  }

 private:
  size_t RowEnd() const { return std::min(row_start_ + row_, total_); }
  void NextRowIfDone() {
    if (at_ == row_start_ + row_) row_start_ = at_;
  }
  // After a run: runs seldom leave their row, and long ones are rare.
  void Moved() {
    if (at_ - row_start_ >= row_) row_start_ = at_ - at_ % row_;
  }

  uint8_t* out_;
  size_t total_;          // nibbles in the output
  size_t row_;            // nibbles in a row, > 0 and even
  size_t at_ = 0;         // next nibble, <= total_
  size_t row_start_ = 0;  // first nibble of the row at_ is in
};

}  // namespace

bool CancelMessageAt(std::span<const uint8_t> in, size_t pos) {
  constexpr size_t n = sizeof kCancelMessage - 1;
  return pos <= in.size() && in.size() - pos >= n && std::memcmp(in.data() + pos, kCancelMessage, n) == 0;
}

HexRead ReadHexRows(std::span<const uint8_t> in, size_t pos, std::span<uint8_t> out, size_t row_bytes,
                    uint8_t stop_a, uint8_t stop_b) {
  HexRead r;
  Nibbles nib(out, row_bytes);
  const size_t most = 2 * out.size();
  const uint8_t* s = in.data();
  const size_t n = in.size();
  // Digit pairs go the fast way unless a digit stops the data.
  const bool pairs = kChars[stop_a].cls != kDigit && kChars[stop_b].cls != kDigit;
  size_t count = 0;  // repeat count waiting for its digit
  auto bad = [&](size_t at, const char* what) {
    if (r.bad_at == SIZE_MAX) r.bad_at = at, r.bad = what;
  };
  size_t p = pos;
  while (p < n && !nib.full()) {
    if (pairs && count == 0 && nib.even()) {
      if (s[p] == kCancelMessage[0] && nib.row_start() && CancelMessageAt(in, p)) {
        r.cancelled = true;
        p += sizeof kCancelMessage - 1;
        break;
      }
      const size_t want = std::min(nib.bytes_left_in_row(), (n - p) / 2);
      const size_t got = kPairs(s + p, nib.byte(), want);
      p += 2 * got;
      nib.Wrote(got);
      if (got && (got == want || nib.row_start())) continue;
      if (p >= n) break;
    }
    const uint8_t c = s[p];
    if (c == stop_a || c == stop_b) break;
    const CharInfo ci = kChars[c];
    switch (ci.cls) {
      case kDigit:
        if (c == kCancelMessage[0] && nib.row_start() && count == 0 && CancelMessageAt(in, p)) {
          r.cancelled = true;
          p += sizeof kCancelMessage - 1;
          goto done;
        }
        if (count) {
          nib.Run(uint8_t(ci.value), count);
          count = 0;
        } else {
          nib.Put(uint8_t(ci.value));
        }
        break;
      case kSmall:
      case kLarge:
        count = std::min(count + ci.value, most);
        break;
      case kRepeatRow:
      case kZeroRow:
      case kOneRow:
        if (count) {
          bad(p, "a repeat count before a row fill");
          count = 0;
        }
        if (ci.cls == kRepeatRow)
          nib.RepeatRow();
        else
          nib.FillRow(uint8_t(ci.value));
        break;
      case kBlank:
        break;
      case kBad:
        bad(p, "a byte that is neither a hexadecimal digit nor a repeat letter");
        break;
    }
    ++p;
  }
  if (count) bad(p, "a repeat count with no digit after it");
done:
  r.end = p;
  r.bytes = nib.at() / 2;
  nib.ClearRest();
  return r;
}

}  // namespace kavro::printer
