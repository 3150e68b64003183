// CRC-16 of the archive member data.
//
// The member header carries a CRC-16 of the uncompressed bytes so that the
// unpacking side can tell a damaged archive from a good one. The polynomial
// is x^16 + x^15 + x^2 + 1 processed least significant bit first (0xA001 in
// reflected form), starting from 0 with no final inversion; check value of
// "123456789" is 0xBB3D. One table lookup per byte: the table entry for an
// index is the register after shifting that index's eight bits out.
#pragma once

#include <array>

#include "engine/ddi.h"

namespace kavro {

inline constexpr USHORT kCrc16Polynomial = 0xA001;  // reflected form

using CrcTable = std::array<USHORT, 256>;

// The lookup table: entry i is i shifted right eight times, folding in the
// polynomial whenever a 1 bit falls out.
constexpr CrcTable make_crctable() {
  CrcTable table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ kCrc16Polynomial : r >> 1;
    table[i] = static_cast<USHORT>(r);
  }
  return table;
}

inline constexpr CrcTable crctable = make_crctable();

// The register after one more byte.
constexpr USHORT UpdateCrc(USHORT crc, BYTE b) {
  return static_cast<USHORT>(crctable[(crc ^ b) & 0xFF] ^ (crc >> 8));
}

// Tables for eight bytes at a time: entry i of table k is the register after
// the byte i followed by k zero bytes, so the eight lookups of one step are
// independent of each other.
using CrcSliceTables = std::array<CrcTable, 8>;

constexpr CrcSliceTables MakeCrcSliceTables() {
  CrcSliceTables t{};
  t[0] = crctable;
  for (int k = 1; k < 8; ++k) {
    for (int i = 0; i < 256; ++i) t[k][i] = static_cast<USHORT>((t[k - 1][i] >> 8) ^ crctable[t[k - 1][i] & 0xFF]);
  }
  return t;
}

inline constexpr CrcSliceTables kCrcSlices = MakeCrcSliceTables();

// The register after cb more bytes at p; the same as cb single steps.
constexpr USHORT UpdateCrc(USHORT crc, const BYTE* p, LONG cb) {
  const CrcSliceTables& t = kCrcSlices;
  for (; cb >= 8; cb -= 8, p += 8) {
    crc = static_cast<USHORT>(t[7][(crc ^ p[0]) & 0xFF] ^ t[6][((crc >> 8) ^ p[1]) & 0xFF] ^ t[5][p[2]] ^
                              t[4][p[3]] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]]);
  }
  for (LONG i = 0; i < cb; ++i) crc = UpdateCrc(crc, p[i]);
  return crc;
}

namespace detail {
inline constexpr BYTE kCheckText[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
constexpr USHORT CrcOfText(const char* psz) {
  USHORT crc = 0;
  while (*psz) crc = UpdateCrc(crc, static_cast<BYTE>(*psz++));
  return crc;
}
}  // namespace detail

static_assert(crctable[1] == 0xC0C1 && crctable[128] == 0xA001 && crctable[255] == 0x4040);
static_assert(detail::CrcOfText("123456789") == 0xBB3D, "CRC-16/ARC check value");
static_assert(UpdateCrc(0, detail::kCheckText, 9) == 0xBB3D, "eight at a time, then one");

}  // namespace kavro
