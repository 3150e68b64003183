// The hexadecimal row reader. One pass over the text, one table lookup a
// byte; the output is zero-filled by the caller, so runs of 0 only move the
// position, and the plain form's digit pairs go out a byte at a time.
//
// Positions are counted in nibbles over the whole graphic: `at` is the next
// nibble to give and `row_start` the first nibble of the row `at` is in. A
// run may cross into the next row (the digits are one stream); "," "!" and
// ":" end the row they stand in.
#include "rows.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// The output as a stream of nibbles in rows.
class Nibbles {
 public:
  Nibbles(std::span<uint8_t> out, size_t row_bytes) : out_(out), total_(2 * out.size()), row_(2 * row_bytes) {}

  bool full() const { return at_ == total_; }
  bool even() const { return (at_ & 1) == 0; }
  bool row_start() const { return at_ == row_start_; }
  bool room_for_byte() const { return at_ + 2 <= total_; }
  size_t bytes() const { return at_ / 2; }

  void Put(uint8_t v) {
    if (at_ & 1)
      out_[at_ >> 1] |= v;
    else
      out_[at_ >> 1] = uint8_t(v << 4);
    ++at_;
    NextRowIfDone();
  }
  // Requires even() and room_for_byte().
  void PutByte(uint8_t b) {
    out_[at_ >> 1] = b;
    at_ += 2;
    NextRowIfDone();
  }
  // `count` nibbles of v, as many as fit.
  void Run(uint8_t v, size_t count) {
    count = std::min(count, total_ - at_);
    if (v == 0) {
      at_ += count;
    } else {
      if ((at_ & 1) && count) {
        out_[at_ >> 1] |= v;
        ++at_, --count;
      }
      const size_t whole = count / 2;
      std::memset(out_.data() + (at_ >> 1), v * 0x11, whole);
      at_ += 2 * whole;
      if (count & 1) {
        out_[at_ >> 1] = uint8_t(v << 4);
        ++at_;
      }
    }
    row_start_ = at_ - at_ % row_;
  }
  // The rest of the current row as v.
  void FillRow(uint8_t v) { Run(v, RowEnd() - at_); }
  // The rest of the current row as the previous row; the first row has none
  // and stays white.
  void RepeatRow() {
    const size_t end = RowEnd();
    if (row_start_ == 0) {
      at_ = end;
    } else {
      if (at_ & 1) {
        out_[at_ >> 1] |= out_[(at_ - row_) >> 1] & 0x0F;
        ++at_;
      }
      const size_t whole = (end - at_) / 2;  // rows start at even nibbles and the end is even
      std::memcpy(out_.data() + (at_ >> 1), out_.data() + ((at_ - row_) >> 1), whole);
      at_ += 2 * whole;
    }
    row_start_ = at_ - at_ % row_;
  }

 private:
  size_t RowEnd() const { return std::min(row_start_ + row_, total_); }
  void NextRowIfDone() {
    if (at_ == row_start_ + row_) row_start_ = at_;
  }

  std::span<uint8_t> out_;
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
  size_t count = 0;  // repeat count waiting for its digit
  auto bad = [&](size_t at, const char* what) {
    if (r.bad_at == SIZE_MAX) r.bad_at = at, r.bad = what;
  };
  size_t p = pos;
  while (p < in.size() && !nib.full()) {
    const uint8_t c = in[p];
    if (c == stop_a || c == stop_b) break;
    const CharInfo ci = kChars[c];
    switch (ci.cls) {
      case kDigit:
        if (c == 'A' && nib.row_start() && count == 0 && CancelMessageAt(in, p)) {
          r.cancelled = true;
          p += sizeof kCancelMessage - 1;
          goto done;
        }
        if (count) {
          nib.Run(uint8_t(ci.value), count);
          count = 0;
        } else if (nib.even() && nib.room_for_byte() && p + 1 < in.size() && kChars[in[p + 1]].cls == kDigit &&
                   in[p + 1] != stop_a && in[p + 1] != stop_b) {
          nib.PutByte(uint8_t(ci.value << 4 | kChars[in[p + 1]].value));
          ++p;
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
  r.bytes = nib.bytes();
  return r;
}

}  // namespace kavro::printer
