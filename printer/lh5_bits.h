// The bit reader of the lh5 decoder: the stream's bits most significant
// first, from a span it never reads past.
//
// `buf_` holds the next bits left-aligned: bit 63 is the next bit of the
// stream. `count_` says how many of them are valid; the bits below those are
// either zero or already the stream's own next bits, so that a refill may OR
// a whole 8-byte load in at `count_` without masking (a load overlaps bytes
// that are partly in the buffer, and ORs in the same bits again).
//
// Refill() makes at least 56 bits available, which covers everything one
// decoded item needs (a 16-bit code, a 16-bit position code and 12 extra
// bits). Near the end of the span it reads byte by byte, and past the end it
// supplies zero bytes and counts them: the decoder does not check the end at
// every code, it checks ConsumedBits() against the stream's size at the end
// of each block and of the member. Every loop of the decoder consumes at least
// one bit or produces one byte, so the zeros cannot keep it running.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace kavro::printer::lh5 {

class BitReader {
 public:
  explicit BitReader(std::span<const uint8_t> stream)
      : begin_(stream.data()), next_(stream.data()), end_(stream.data() + stream.size()) {}

  // Makes at least 56 bits available.
  void Refill() {
    if (end_ - next_ >= 8) {
      uint64_t word;
      std::memcpy(&word, next_, 8);
      if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
      buf_ |= word >> count_;
      next_ += (63 - count_) >> 3;  // the whole bytes that fitted
      count_ |= 56;
    } else {
      RefillSlow();
    }
  }

  // The next n bits (1 <= n <= 32) without consuming them; requires n <= available.
  uint32_t Peek(unsigned n) const { return static_cast<uint32_t>(buf_ >> (64 - n)); }
  // Drops n bits (n <= available).
  void Consume(unsigned n) {
    buf_ <<= n;
    count_ -= n;
  }
  // Reads n bits (0 <= n <= 32; n <= available).
  uint32_t Bits(unsigned n) {
    if (n == 0) return 0;
    const uint32_t v = Peek(n);
    Consume(n);
    return v;
  }

  // Bits consumed so far, the zero bytes past the end included.
  uint64_t ConsumedBits() const {
    return (static_cast<uint64_t>(next_ - begin_) + zeros_past_end_) * 8 - count_;
  }

 private:
  void RefillSlow() {
    while (count_ <= 56) {
      uint64_t byte = 0;
      if (next_ < end_) {
        byte = *next_++;
      } else {
        ++zeros_past_end_;
      }
      buf_ |= byte << (56 - count_);
      count_ += 8;
    }
  }

  const uint8_t* begin_;
  const uint8_t* next_;  // the first byte not yet in buf_
  const uint8_t* end_;
  uint64_t buf_ = 0;             // the next bits, left-aligned
  unsigned count_ = 0;           // valid bits in buf_, at most 64
  uint64_t zeros_past_end_ = 0;  // zero bytes supplied after the end of the span
};

}  // namespace kavro::printer::lh5
