// CRC-16/ARC, the check value an archive member header carries for its data:
// polynomial x^16 + x^15 + x^2 + 1 taken least significant bit first (0xA001),
// initial value 0, no final exclusive-or.
//
// The member data of a label runs to megabytes, so the CRC is computed eight
// bytes per step ("slicing by eight"): table k holds the CRC of a byte
// followed by k zero bytes, so eight lookups, one per input byte, combine into
// the CRC after all eight. The tables are made at compile time from the
// bitwise definition and checked against the published check value.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kavro::printer {

namespace crc16_detail {

// The CRC of one byte, bit by bit: the definition the tables stand for.
constexpr uint16_t Bitwise(uint16_t crc, uint8_t byte) {
  crc ^= byte;
  for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  return crc;
}

using Tables = std::array<std::array<uint16_t, 256>, 8>;

constexpr Tables MakeTables() {
  Tables t{};
  for (int i = 0; i < 256; ++i) t[0][i] = Bitwise(0, static_cast<uint8_t>(i));
  // One more zero byte after whatever table k - 1 stands for.
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i) t[k][i] = static_cast<uint16_t>(t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8));
  return t;
}

inline constexpr Tables kTables = MakeTables();

}  // namespace crc16_detail

// The CRC of `data` continued from `crc` (0 for a fresh one).
constexpr uint16_t Crc16(std::span<const uint8_t> data, uint16_t crc = 0) {
  const auto& t = crc16_detail::kTables;
  const uint8_t* p = data.data();
  size_t left = data.size();
  for (; left >= 8; left -= 8, p += 8) {
    // The running CRC folds into the first two bytes; the rest go in as they are.
    crc = static_cast<uint16_t>(t[7][(p[0] ^ crc) & 0xFF] ^ t[6][(p[1] ^ (crc >> 8)) & 0xFF] ^ t[5][p[2]] ^
                                t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (; left > 0; --left, ++p) crc = static_cast<uint16_t>(t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8));
  return crc;
}

namespace crc16_detail {

constexpr uint8_t kCheckInput[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
constexpr uint8_t kLonger[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '1', '2', '3', '4', '5', '6', '7',
                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm'};

constexpr uint16_t BitwiseAll(std::span<const uint8_t> data) {
  uint16_t crc = 0;
  for (uint8_t b : data) crc = Bitwise(crc, b);
  return crc;
}

static_assert(Crc16(kCheckInput) == 0xBB3D, "CRC-16/ARC check value");
static_assert(BitwiseAll(kCheckInput) == 0xBB3D, "CRC-16/ARC check value, bit by bit");
// Every length from 0 to 31 through the eight-byte steps and the tail agrees with the bitwise CRC.
constexpr bool SlicedMatchesBitwise() {
  for (size_t n = 0; n <= sizeof kLonger; ++n)
    if (Crc16(std::span(kLonger, n)) != BitwiseAll(std::span(kLonger, n))) return false;
  return true;
}
static_assert(SlicedMatchesBitwise(), "sliced CRC-16 equals the bitwise one");

}  // namespace crc16_detail

}  // namespace kavro::printer
