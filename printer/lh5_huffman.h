// Decoding tables of the lh5 Huffman codes.
//
// lh5 sends every code as its code lengths only (1 to 16 bits) and assigns
// the codes canonically: the codes of one length are consecutive, in symbol
// order, and shorter codes come first. A table is either such a set of
// lengths, which must form a complete prefix code (the sum of 2^-length is
// exactly 1) or hold exactly one code, or the "single symbol" form in which
// the one symbol of a block costs no bits at all.
//
// Decoding looks the next kLookupBits bits up in one table: an entry holds
// the symbol and its code length. Codes longer than that (rare by
// construction: each is used less than once in 2^kLookupBits codes) are found
// by a walk over the lengths above kLookupBits, with the first code and the
// count of each length and the symbols in code order.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "lh5_bits.h"

namespace kavro::printer::lh5 {

inline constexpr unsigned kMaxCodeLength = 16;

template <unsigned kSymbols, unsigned kLookupBits>
class HuffmanTable {
  static_assert(kSymbols <= 2048 && kLookupBits <= kMaxCodeLength);

 public:
  // Builds the table from one length per symbol (0: not used). Returns
  // nullptr, or what is wrong with the lengths.
  const char* Build(std::span<const uint8_t, kSymbols> lengths) {
    std::array<uint32_t, kMaxCodeLength + 1> count{};
    for (uint8_t len : lengths) {
      if (len > kMaxCodeLength) return "code length over 16";
      ++count[len];
    }
    count[0] = 0;
    uint32_t used = 0, kraft = 0;  // kraft: the sum of 2^(16 - length)
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
      used += count[len];
      kraft += count[len] << (kMaxCodeLength - len);
    }
    if (used == 0) return "empty code table";
    if (kraft > (1u << kMaxCodeLength)) return "over-subscribed code table";
    if (kraft < (1u << kMaxCodeLength) && used > 1) return "incomplete code table";

    // The first code of each length, and where its symbols start in code order.
    std::array<uint32_t, kMaxCodeLength + 2> next_code{};
    std::array<uint16_t, kMaxCodeLength + 2> next_slot{};
    for (unsigned len = 1; len <= kMaxCodeLength; ++len) {
      next_code[len + 1] = (next_code[len] + count[len]) << 1;
      next_slot[len + 1] = static_cast<uint16_t>(next_slot[len] + count[len]);
      first_[len] = next_code[len];
      count_[len] = count[len];
      slot_[len] = next_slot[len];
    }

    // Entries not covered by a code (only possible with a single code) stay invalid.
    lookup_.fill(kInvalid);
    for (unsigned sym = 0; sym < kSymbols; ++sym) {
      const unsigned len = lengths[sym];
      if (len == 0) continue;
      const uint32_t code = next_code[len]++;
      by_code_[next_slot[len]++] = static_cast<uint16_t>(sym);
      if (len <= kLookupBits) {
        const uint32_t first = code << (kLookupBits - len), n = 1u << (kLookupBits - len);
        for (uint32_t i = 0; i < n; ++i) lookup_[first + i] = Entry(sym, len);
      } else {
        lookup_[code >> (len - kLookupBits)] = kLong;
      }
    }
    return nullptr;
  }

  // The single-symbol form: `symbol` is decoded from no bits at all.
  void BuildSingle(uint16_t symbol) { lookup_.fill(Entry(symbol, 0)); }

  // The next symbol, or -1 when the bits are no code of the table. Requires
  // 16 bits available.
  int Decode(BitReader& in) const {
    const uint16_t e = lookup_[in.Peek(kLookupBits)];
    const unsigned len = e & kLengthMask;
    if (len <= kMaxCodeLength) [[likely]] {
      in.Consume(len);
      return e >> kSymbolShift;
    }
    if (e == kInvalid) return -1;
    return DecodeLong(in);
  }

 private:
  static constexpr unsigned kSymbolShift = 5, kLengthMask = 31;
  static constexpr uint16_t kLong = 31, kInvalid = 30;  // lengths no code has
  static constexpr uint16_t Entry(unsigned symbol, unsigned len) {
    return static_cast<uint16_t>(symbol << kSymbolShift | len);
  }

  int DecodeLong(BitReader& in) const {
    const uint32_t bits = in.Peek(kMaxCodeLength);
    for (unsigned len = kLookupBits + 1; len <= kMaxCodeLength; ++len) {
      const uint32_t offset = (bits >> (kMaxCodeLength - len)) - first_[len];  // wraps when below
      if (offset < count_[len]) {
        in.Consume(len);
        return by_code_[slot_[len] + offset];
      }
    }
    return -1;  // a single long code, and other bits
  }

  std::array<uint16_t, 1u << kLookupBits> lookup_{};  // Entry(symbol, length), kLong or kInvalid
  std::array<uint32_t, kMaxCodeLength + 1> first_{};  // first code of each length
  std::array<uint32_t, kMaxCodeLength + 1> count_{};  // codes of each length
  std::array<uint16_t, kMaxCodeLength + 1> slot_{};   // index in by_code_ of the first code of each length
  std::array<uint16_t, kSymbols> by_code_{};          // the symbols in code order
};

}  // namespace kavro::printer::lh5
