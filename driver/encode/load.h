// Unaligned 64-bit words of any byte buffer, for the scans that work a word
// at a time (row coder, archive matcher, page preparation). memcpy is what
// keeps these free of alignment and aliasing trouble; it compiles to a single
// move.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kavro {

// The scans find the first differing byte of a word from its low end
// (countr_zero / 8), which is the byte at the lowest address only on a
// little-endian machine.
static_assert(std::endian::native == std::endian::little, "the word scans assume little-endian words");

// The 8 bytes at p as one word, in the machine's order.
[[gnu::always_inline]] inline uint64_t Load64(const void* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// v as the 8 bytes at p, in the machine's order.
[[gnu::always_inline]] inline void Store64(void* p, uint64_t v) { std::memcpy(p, &v, sizeof v); }

}  // namespace kavro
