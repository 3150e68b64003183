// The container of the archive reader: one member with a level-1 header.
//
//   0       header size H, counted from offset 2
//   1       checksum: the sum of the H bytes from offset 2, modulo 256
//   2..6    method "-lh5-"
//   7..10   compressed size S (little-endian, as every number here)
//   11..14  original size
//   15..18  time stamp, 19 attribute, 20 header level (1)
//   21      name length n, 22.. the name
//   22+n    CRC-16 of the original bytes, then the operating system byte
//   H..H+1  size of the first extended header (0: there are none)
//   H+2     S bytes of compressed stream, then the end-of-archive byte 0
//
// Every field is checked before it is relied on, the original size against
// the caller's limit before anything is allocated; the codec (lh5_decode.cpp)
// then sees only the stream and the size it must fill.
#include "lh5.h"

#include <new>

#include "crc16.h"
#include "lh5_decode.h"

namespace kavro::printer {
namespace {

constexpr size_t kMinHeaderSize = 25;  // H with an empty name
constexpr char kMethod[] = "-lh5-";

uint32_t Le16(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// Fills r.data and r.name, or returns what is wrong.
const char* UnpackMember(std::span<const uint8_t> archive, size_t max_size, Unpacked& r) {
  if (archive.empty()) return "empty archive";
  const size_t h = archive[0];
  if (h == 0) return "no member (end of archive)";
  if (archive.size() < h + 2) return "header truncated";
  if (h < kMinHeaderSize) return "header too short";
  const uint8_t* const p = archive.data();
  const size_t name_size = p[21];
  if (kMinHeaderSize + name_size > h) return "name runs past the header";

  unsigned sum = 0;
  for (size_t i = 2; i < h + 2; ++i) sum += p[i];
  if ((sum & 0xFF) != p[1]) return "header checksum";
  for (size_t i = 0; i < 5; ++i)
    if (p[2 + i] != static_cast<uint8_t>(kMethod[i])) return "method is not -lh5-";
  if (p[20] != 1) return "header level is not 1";
  if (Le16(p + h) != 0) return "extended headers are not supported";

  const size_t packed = Le32(p + 7), original = Le32(p + 11);
  if (original > max_size) return "member larger than the limit";
  if (packed > archive.size() - (h + 2)) return "compressed data past the end of the archive";

  r.name.assign(reinterpret_cast<const char*>(p + 22), name_size);
  r.data.resize(original);
  if (const char* e = lh5::Decode(archive.subspan(h + 2, packed), r.data)) return e;
  if (Crc16(r.data) != Le16(p + 22 + name_size)) return "CRC-16 mismatch";
  const size_t end = h + 2 + packed;
  r.consumed = end + (end < archive.size() && archive[end] == 0 ? 1 : 0);
  return nullptr;
}

}  // namespace

Unpacked Unpack(std::span<const uint8_t> archive, size_t max_size) {
  Unpacked r;
  const char* error;
  try {
    error = UnpackMember(archive, max_size, r);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  }
  if (error) {
    r = Unpacked{};
    r.error = error;
  } else {
    r.ok = true;
  }
  return r;
}

}  // namespace kavro::printer
