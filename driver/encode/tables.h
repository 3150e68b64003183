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

// The count letters of a run of k characters, 0 <= k <= kMaxRun: `count`
// letters (0 for k below 2, else 1 or 2) from `letters`, then the character.
struct alignas(4) RunCode {  // 4 bytes, so that an entry is one scaled index away
  char letters[2];
  uint8_t count;
};
constexpr RunCode RunCodeOf(unsigned k) {
  RunCode rc{{'\0', '\0'}, 0};
  if (k < 2) return rc;
  if (k / kLargeStep != 0) rc.letters[rc.count++] = LargeNumArray[k / kLargeStep - 1];
  if (k % kLargeStep != 0) rc.letters[rc.count++] = SmallNumArray[k % kLargeStep - 1];
  return rc;
}
inline constexpr std::array<RunCode, kMaxRun + 1> kRunCodes = [] {
  std::array<RunCode, kMaxRun + 1> t{};
  for (unsigned k = 0; k <= kMaxRun; ++k) t[k] = RunCodeOf(k);
  return t;
}();
static_assert(kRunCodes[1].count == 0);
static_assert(kRunCodes[2].count == 1 && kRunCodes[2].letters[0] == 'H');
static_assert(kRunCodes[19].count == 1 && kRunCodes[19].letters[0] == 'Y');
static_assert(kRunCodes[20].count == 1 && kRunCodes[20].letters[0] == 'g');
static_assert(kRunCodes[25].count == 2 && kRunCodes[25].letters[0] == 'g' && kRunCodes[25].letters[1] == 'K');
static_assert(kRunCodes[380].count == 1 && kRunCodes[380].letters[0] == 'y');
static_assert(kRunCodes[399].count == 2 && kRunCodes[399].letters[0] == 'y' && kRunCodes[399].letters[1] == 'Y');

}  // namespace kavro
