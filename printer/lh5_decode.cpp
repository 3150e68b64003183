// The lh5 decoder: LZ77 over an 8 KiB window with static Huffman blocks.
//
// A stream is a sequence of blocks. Each starts with its number of items (16
// bits) and three code tables; then come the items:
//
//   - the pre-code ("t", 19 symbols), sent as lengths (5-bit count, each
//     length in 3 bits, 7 and more as 7 plus a run of one bits ended by a
//     zero, and after the third a 2-bit count of zero lengths skipped), in
//     which the lengths of the next table are written;
//   - the character/length code ("c", 510 symbols: bytes 0 to 255, then match
//     lengths 3 to 256), sent as a 9-bit count and pre-code symbols: 0 one
//     zero length, 1 a run of 3 to 18 zeros (4 more bits), 2 a run of 20 to
//     531 zeros (9 more bits), 3 to 18 the lengths 1 to 16;
//   - the position code ("p", 14 symbols), sent like the pre-code with a
//     4-bit count and no skip field. Symbol 0 is distance 1, symbol k > 0
//     distance 2^(k-1) + 1 plus k - 1 more bits, up to 8,192.
//
// A count of 0 sends a table in its single-symbol form: the symbol follows in
// as many bits as the count had, and it is decoded from no bits at all.
//
// The whole member is decoded into its final buffer, so the window is simply
// the output written so far: a match may reach back as far as that, and no
// further than 8,192 bytes by construction of the position code.
//
// Every check is made where the value is read: table counts and single
// symbols within their alphabets, code lengths within 16 and forming a
// complete code, runs of zero lengths within the count, matches within the
// output on both sides. The bit reader supplies zeros past the end of the
// stream; whether the stream was long enough is checked at each block and at
// the end, where the stream must also end in its last byte.
#include "lh5_decode.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "lh5_bits.h"
#include "lh5_huffman.h"

namespace kavro::printer::lh5 {
namespace {

constexpr unsigned kCharCodes = 510;    // 256 bytes and the lengths 3 to 256
constexpr unsigned kPositionCodes = 14;  // distances up to 2^13
constexpr unsigned kPreCodes = 19;       // three zero-run codes and the lengths 1 to 16
constexpr unsigned kMinMatch = 3;

struct Tables {
  HuffmanTable<kCharCodes, 12> chars;
  HuffmanTable<kPositionCodes, 8> positions;
  HuffmanTable<kPreCodes, 8> pre;
};

// One code length of the pre-code or the position code: 3 bits, and 7 or more
// as a run of one bits after 7, ended by a zero. Returns the length, or -1
// when it would exceed 16. Requires 16 bits available.
int ReadLength(BitReader& in) {
  unsigned len = in.Bits(3);
  if (len == 7) {
    while (in.Bits(1) == 1) {
      if (++len > kMaxCodeLength) return -1;
    }
  }
  return static_cast<int>(len);
}

// The pre-code or the position code. `skip_after` is the number of lengths
// after which a 2-bit count of zero lengths follows (0: none).
template <unsigned kSymbols, unsigned kBits>
const char* ReadSmallTable(BitReader& in, HuffmanTable<kSymbols, kBits>& table, unsigned count_bits,
                           unsigned skip_after) {
  in.Refill();
  const unsigned count = in.Bits(count_bits);
  if (count == 0) {
    const unsigned symbol = in.Bits(count_bits);
    if (symbol >= kSymbols) return "single code outside its table";
    table.BuildSingle(static_cast<uint16_t>(symbol));
    return nullptr;
  }
  if (count > kSymbols) return "code table count too large";
  std::array<uint8_t, kSymbols> lengths{};
  unsigned i = 0;
  while (i < count) {
    in.Refill();
    const int len = ReadLength(in);
    if (len < 0) return "code length over 16";
    lengths[i++] = static_cast<uint8_t>(len);
    if (i == skip_after) i += in.Bits(2);  // zero lengths, already zero
  }
  return table.Build(lengths);
}

// The character/length code, whose lengths are written in the pre-code.
const char* ReadCharTable(BitReader& in, Tables& t) {
  in.Refill();
  const unsigned count = in.Bits(9);
  if (count == 0) {
    const unsigned symbol = in.Bits(9);
    if (symbol >= kCharCodes) return "single code outside its table";
    t.chars.BuildSingle(static_cast<uint16_t>(symbol));
    return nullptr;
  }
  if (count > kCharCodes) return "code table count too large";
  std::array<uint8_t, kCharCodes> lengths{};
  unsigned i = 0;
  while (i < count) {
    in.Refill();
    const int code = t.pre.Decode(in);
    if (code < 0) return "invalid code";
    if (code > 2) {
      lengths[i++] = static_cast<uint8_t>(code - 2);
      continue;
    }
    const unsigned zeros = code == 0 ? 1 : code == 1 ? in.Bits(4) + 3 : in.Bits(9) + 20;
    if (zeros > count - i) return "code lengths run past their count";
    i += zeros;  // already zero
  }
  return t.chars.Build(lengths);
}

// A block's item count and its three tables.
const char* ReadBlockHeader(BitReader& in, Tables& t, uint32_t* items) {
  in.Refill();
  *items = in.Bits(16);
  if (*items == 0) return "empty block";
  if (const char* e = ReadSmallTable(in, t.pre, 5, 3)) return e;
  if (const char* e = ReadCharTable(in, t)) return e;
  return ReadSmallTable(in, t.positions, 4, 0);
}

// Copies a match of `length` bytes from `distance` back; requires the source
// to be within the output and the destination to have room for `length`
// bytes, and `room` (bytes from dst to the end of the output) >= length.
inline void CopyMatch(uint8_t* dst, size_t distance, size_t length, size_t room) {
  const uint8_t* src = dst - distance;
  if (distance >= 8 && room >= length + 7) {
    // Eight bytes a time; each chunk reads only bytes already written, and
    // the last one may write up to seven bytes beyond the match, inside the
    // output, which later items overwrite.
    for (size_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
  } else if (distance == 1) {
    std::memset(dst, *src, length);
  } else {
    for (size_t i = 0; i < length; ++i) dst[i] = src[i];
  }
}

}  // namespace

const char* Decode(std::span<const uint8_t> stream, std::span<uint8_t> out) {
  BitReader in(stream);
  Tables t;
  uint8_t* const begin = out.data();
  uint8_t* const end = begin + out.size();
  uint8_t* dst = begin;
  uint32_t items = 0;  // left in the current block
  const uint64_t stream_bits = static_cast<uint64_t>(stream.size()) * 8;

  while (dst < end) {
    if (items == 0) {
      if (in.ConsumedBits() > stream_bits) return "compressed stream truncated";
      if (const char* e = ReadBlockHeader(in, t, &items)) return e;
    }
    --items;
    in.Refill();
    const int c = t.chars.Decode(in);
    if (c < 0) return "invalid code";
    if (c < 256) {
      *dst++ = static_cast<uint8_t>(c);
      continue;
    }
    const size_t length = static_cast<size_t>(c) - 256 + kMinMatch;
    const int p = t.positions.Decode(in);
    if (p < 0) return "invalid code";
    const size_t distance = (p == 0 ? 0 : (size_t{1} << (p - 1)) + in.Bits(static_cast<unsigned>(p - 1))) + 1;
    if (distance > static_cast<size_t>(dst - begin)) return "match reaches before the start";
    const size_t room = static_cast<size_t>(end - dst);
    if (length > room) return "match runs past the member's size";
    CopyMatch(dst, distance, length, room);
    dst += length;
  }
  if (items != 0) return "items beyond the member's size";
  const uint64_t used = in.ConsumedBits();
  if (used > stream_bits) return "compressed stream truncated";
  if ((used + 7) / 8 != stream.size()) return "compressed stream longer than its data";
  return nullptr;
}

}  // namespace kavro::printer::lh5
