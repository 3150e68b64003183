// Helpers of the archive tests: compress a byte vector into a vector.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/archive.h"

namespace kavro::test {

using Bytes = std::vector<uint8_t>;

struct Result {
  ULONG size = 0;  // S, 0 on failure
  Bytes archive;   // the S + H + 3 archive bytes; empty on failure
};

// ARCompression of `input` under "TMP.AR" with `room` bytes of output (by
// default twice the input and a header's worth).
inline Result Compress(const Bytes& input, LONG room = -1) {
  if (room < 0) room = static_cast<LONG>(2 * input.size() + 64);
  Bytes out(static_cast<size_t>(room));
  Result r;
  ULONG count = 12345;
  r.size = ARCompression(out.data(), room, input.data(), static_cast<LONG>(input.size()), &count, "TMP.AR");
  if (count != r.size) r.size = 0xFFFFFFFF;  // result and count must agree
  if (r.size != 0 && r.size != 0xFFFFFFFF) {
    out.resize(r.size + out[0] + 3);
    r.archive = std::move(out);
  }
  return r;
}

}  // namespace kavro::test
