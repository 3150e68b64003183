// Helpers of the printer stand-in's tests: streams as bytes, pictures from
// PBM images, and whether the archive reader and the field renderers are the
// real ones in this build.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "pbm.h"
#include "printer/fields.h"
#include "printer/kpl.h"
#include "printer/lh5.h"

namespace kavro::test {

inline std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The one-member archive of 81 zero bytes, as the driver packs it.
inline const std::string& ZeroArchive() {
  static const std::string a(
      "\x1F\xB6\x2D\x6C\x68\x35\x2D\x09\x00\x00\x00\x51\x00\x00\x00\x00\x00\x00\x00\x20\x01\x06\x54\x4D\x50\x2E"
      "\x41\x52\x00\x00\x20\x00\x00\x00\x02\x20\x04\x34\xEA\x71\x00\x40\x00",
      43);
  return a;
}

// The stubs that stand in for the archive reader and the renderers until
// they are built say so in their refusals.
inline bool ArchiveReaderIsStub() {
  const printer::Unpacked u = printer::Unpack(Bytes(ZeroArchive()), 81);
  return !u.ok && u.error.find("stub") != std::string::npos;
}
inline bool FieldsAreStubs() {
  std::string why;
  printer::TextSpec t;
  t.data = "A";
  return !printer::DrawText(t, &why) && why.find("stub") != std::string::npos;
}

// A PBM image as the printer's picture (both 1 = black, rows padded).
inline printer::Bitmap Picture(const host::Pbm& image) {
  printer::Bitmap b(image.width, image.height);
  b.bits = image.bits;
  return b;
}

// Where two pictures first differ, "" when they are equal.
inline std::string FirstDifference(const printer::Bitmap& got, const printer::Bitmap& want) {
  if (got.width != want.width || got.height != want.height)
    return "size " + std::to_string(got.width) + " x " + std::to_string(got.height) + ", expected " +
           std::to_string(want.width) + " x " + std::to_string(want.height);
  if (got.bits == want.bits) return "";
  for (size_t i = 0; i < want.bits.size(); ++i) {
    const uint8_t diff = got.bits[i] ^ want.bits[i];
    if (!diff) continue;
    int bit = 0;
    while (!(diff & (0x80 >> bit))) ++bit;
    const size_t x = i % want.stride() * 8 + size_t(bit), y = i / want.stride();
    return "dot " + std::to_string(x) + "," + std::to_string(y) + " is " +
           (got.bits[i] & (0x80 >> bit) ? "black" : "white") + (x >= size_t(want.width) ? " (padding)" : "");
  }
  return "";
}

// Dots that differ between two pictures and have no dot of the other's
// colour within `reach` dots in the other picture: differences that are not
// an edge a dot or two away.
inline size_t DifferencesBeyondEdges(const printer::Bitmap& a, const printer::Bitmap& b, int reach) {
  size_t n = 0;
  const int32_t w = std::min(a.width, b.width), h = std::min(a.height, b.height);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const bool ink = a.Get(x, y);
      if (ink == b.Get(x, y)) continue;
      bool near = false;
      for (int dy = -reach; dy <= reach && !near; ++dy)
        for (int dx = -reach; dx <= reach && !near; ++dx) near = b.Get(x + dx, y + dy) == ink;
      n += !near;
    }
  return n;
}

}  // namespace kavro::test
