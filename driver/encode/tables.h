// Constant tables of the graphic field encodings: hexadecimal digits for the
// number formatter and the row text, repeat-count letters for the run coder.
#pragma once

#include <array>
#include <cstdint>

namespace kavro {

// The digit of a value below 16 by the formatter's rule: 0 to 9 as the
// characters '0' to '9', ten and above as the upper-case letters 'A' to 'F'.
constexpr char HexDigitOf(unsigned d) { return d < 10 ? static_cast<char>('0' + d) : static_cast<char>('A' + d - 10); }

inline constexpr std::array<char, 16> kHexDigits = [] {
  std::array<char, 16> t{};
  for (unsigned d = 0; d < 16; ++d) t[d] = HexDigitOf(d);
  return t;
}();
static_assert(kHexDigits[0] == '0' && kHexDigits[9] == '9' && kHexDigits[10] == 'A' && kHexDigits[15] == 'F');

// The two digits of each byte, high nibble first, as they lie in memory:
// kHexPairs[b][0] is the high digit, kHexPairs[b][1] the low one.
inline constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
  std::array<std::array<char, 2>, 256> t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = {HexDigitOf(b >> 4), HexDigitOf(b & 15)};
  return t;
}();
static_assert(kHexPairs[0x00][0] == '0' && kHexPairs[0x00][1] == '0');
static_assert(kHexPairs[0x9A][0] == '9' && kHexPairs[0x9A][1] == 'A');
static_assert(kHexPairs[0xF0][0] == 'F' && kHexPairs[0xF0][1] == '0');
static_assert(kHexPairs[0xFF][0] == 'F' && kHexPairs[0xFF][1] == 'F');

// Repeat-count letters of the run coder, 19 each with a terminating NUL.
// SmallNumArray[i] states the count i + 1, LargeNumArray[i] the count
// 20 * (i + 1); a letter pair states the sum, at most 380 + 19.
inline constexpr char SmallNumArray[] = "GHIJKLMNOPQRSTUVWXY";
inline constexpr char LargeNumArray[] = "ghijklmnopqrstuvwxy";
inline constexpr unsigned kLargeStep = 20;
inline constexpr unsigned kMaxRun = kLargeStep * (sizeof LargeNumArray - 1) + (sizeof SmallNumArray - 1);
static_assert(sizeof SmallNumArray == 20 && sizeof LargeNumArray == 20);
static_assert(kMaxRun == 399);
static_assert([] {
  for (unsigned i = 0; i < 19; ++i)
    if (SmallNumArray[i] != static_cast<char>('G' + i) || LargeNumArray[i] != static_cast<char>('g' + i)) return false;
  return true;
}());

}  // namespace kavro
