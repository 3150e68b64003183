// The printer stand-in's archive reader: a one-member LHA archive (level-1
// header, method -lh5-) as a compressed graphic field carries it, unpacked
// and checked against the member's CRC-16. Written apart from the driver's
// compressor, so that a round trip through both proves something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavro::printer {

struct Unpacked {
  bool ok = false;
  std::vector<uint8_t> data;  // the member's bytes (when ok)
  std::string name;           // the member's name as stored
  std::string error;          // what is wrong, when not ok ("header checksum", "CRC-16 mismatch", ...)
  size_t consumed = 0;        // archive bytes read: header, stream and the end byte when present
};

// Unpacks the first member of `archive`. Never reads outside the span and
// never makes more than `max_size` bytes of output: a member that claims a
// larger size is refused before anything is allocated. Never throws.
Unpacked Unpack(std::span<const uint8_t> archive, size_t max_size);

}  // namespace kavro::printer
