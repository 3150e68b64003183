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

// The register after cb more bytes at p.
constexpr USHORT UpdateCrc(USHORT crc, const BYTE* p, LONG cb) {
  for (LONG i = 0; i < cb; ++i) crc = UpdateCrc(crc, p[i]);
  return crc;
}

namespace detail {
constexpr USHORT CrcOfText(const char* psz) {
  USHORT crc = 0;
  while (*psz) crc = UpdateCrc(crc, static_cast<BYTE>(*psz++));
  return crc;
}
}  // namespace detail

static_assert(crctable[1] == 0xC0C1 && crctable[128] == 0xA001 && crctable[255] == 0x4040);
static_assert(detail::CrcOfText("123456789") == 0xBB3D, "CRC-16/ARC check value");

}  // namespace kavro
