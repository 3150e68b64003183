// The lh5 codec of the archive reader: a bare compressed stream in, the
// member's bytes out. It knows nothing of the member header; lh5.cpp reads
// that and hands the stream and the size it announces.
#pragma once

#include <cstdint>
#include <span>

namespace kavro::printer::lh5 {

// Decodes `stream` into exactly out.size() bytes, filling all of `out`.
// Returns nullptr, or a short description of what is wrong. Requires nothing
// of the stream: it never reads outside it nor writes outside `out`.
const char* Decode(std::span<const uint8_t> stream, std::span<uint8_t> out);

}  // namespace kavro::printer::lh5
