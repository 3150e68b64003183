// The row coder's primitives in plain C++: the whole set for machines
// without vector instructions, and the forms the vector sets fall back to.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "encode/isa.h"
#include "encode/load.h"
#include "encode/tables.h"

namespace kavro::rows {

// The primitives of one instruction set, one specialisation per tag of
// isa.h, each with these static members:
//
//   uint64_t RunEnds64(const char* p)
//       bit i set when p[i] != p[i + 1], for i = 0..63; reads p[0..64].
//   void PutPairLetters64(char* p, uint64_t bits, char letter)
//       letter over each p[i] whose bit i is set (may rewrite all 64).
//   void HexDigits(char* out, const BYTE* in, size_t w)
//       the 2 * w upper-case digits of w bytes, high nibble first.
//   bool BytesEqual(const BYTE* a, const BYTE* b, size_t n)
//       whether the n bytes at a and b are equal.
//   bool CopyCompare(char* prev, const char* row, size_t n)
//       copies n bytes of row over prev; whether they were equal already.
//   void Copy32(char* out, const char* in)
//       copies 32 bytes (the buffers do not overlap).
template <class Tag>
struct RowOps;

// Calls at(i) for the blocks of B bytes of a row of w >= B bytes, the last
// one ending at the row's end, so that it may overlap the one before: what
// it writes again is the same.
template <size_t B, class At>
KAVRO_INLINE inline void ForBlocks(size_t w, At at) {
  size_t i = 0;
  for (; i + B <= w; i += B) at(i);
  if (i < w) at(w - B);
}

template <>
struct RowOps<isa::Portable> {
  // Finds the differing bytes of eight characters and their successors
  // with a carry-free test of each byte, then gathers the eight top bits
  // into one byte with a multiply.
  KAVRO_INLINE static uint64_t RunEnds64(const char* p) {
    constexpr uint64_t kHighBits = 0x8080808080808080ull;
    uint64_t ends = 0;
    for (unsigned k = 0; k < 8; ++k) {
      const uint64_t z = Load64(p + 8 * k) ^ Load64(p + 8 * k + 1);
      const uint64_t nonzero = (((z & ~kHighBits) + ~kHighBits) | z) & kHighBits;
      ends |= ((nonzero >> 7) * 0x0102040810204080ull >> 56) << (8 * k);
    }
    return ends;
  }

  KAVRO_INLINE static void PutPairLetters64(char* p, uint64_t bits, char letter) {
    for (; bits != 0; bits &= bits - 1) p[std::countr_zero(bits)] = letter;
  }

  KAVRO_INLINE static void Copy32(char* out, const char* in) { std::memcpy(out, in, 32); }

  KAVRO_INLINE static void HexDigits(char* out, const BYTE* in, size_t w) {
    for (size_t i = 0; i < w; ++i) std::memcpy(out + 2 * i, kHexPairs[in[i]].data(), 2);
  }

  // Word by word with an early exit; no library call for these short rows.
  KAVRO_INLINE static bool BytesEqual(const BYTE* a, const BYTE* b, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
      if (Load64(a + i) != Load64(b + i)) return false;
    for (; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }

  KAVRO_INLINE static bool CopyCompare(char* prev, const char* row, size_t n) {
    size_t i = 0;
    uint64_t diff = 0;
    for (; i + 8 <= n; i += 8) {
      const uint64_t r = Load64(row + i);
      diff |= r ^ Load64(prev + i);
      Store64(prev + i, r);
    }
    for (; i < n; ++i) {
      diff |= static_cast<uint8_t>(row[i] ^ prev[i]);
      prev[i] = row[i];
    }
    return diff == 0;
  }
};

}  // namespace kavro::rows
