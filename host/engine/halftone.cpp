// Ordered dithering of grey levels.
#include "halftone.h"

#include <array>
#include <stdexcept>

namespace kavro::host {
namespace {

// The Bayer matrix of side 16; the matrix of side s is its top left corner
// scaled down, as each quadrant repeats the smaller one's order.
constexpr std::array<std::array<uint8_t, 16>, 16> MakeBayer16() {
  std::array<std::array<uint8_t, 16>, 16> m{};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      int v = 0;
      for (int bit = 3; bit >= 0; --bit) {
        const int xb = x >> (3 - bit) & 1, yb = y >> (3 - bit) & 1;
        v |= ((xb ^ yb) << 1 | yb) << (2 * bit);
      }
      m[y][x] = static_cast<uint8_t>(v);
    }
  return m;
}
constexpr auto kBayer16 = MakeBayer16();
// The 2x2 corner must be the classic 0 2 / 3 1 order.
static_assert(kBayer16[0][0] / 64 == 0 && kBayer16[0][1] / 64 == 2 && kBayer16[1][0] / 64 == 3 &&
              kBayer16[1][1] / 64 == 1);

}  // namespace

int DitherCellSize(uint32_t ht_pattern_size) {
  // Pattern sizes 0 to 15 are 2x2 to 16x16 in pairs (plain and modified),
  // 16 and 17 the supercells.
  if (ht_pattern_size <= 15) {
    const uint32_t side = (ht_pattern_size / 2 + 1) * 2;
    int cell = 2;
    while (cell * 2 <= static_cast<int>(side)) cell *= 2;
    return cell;
  }
  return ht_pattern_size <= 17 ? 16 : 8;
}

MonoBitmap Halftone(const GreyImage& image, int cell_size) {
  if (cell_size < 2 || cell_size > 16 || (cell_size & (cell_size - 1)))
    throw std::invalid_argument("dither cell size must be a power of two from 2 to 16");
  const int cells = cell_size * cell_size;
  MonoBitmap out;
  out.width = image.width;
  out.height = image.height;
  const size_t rb = out.row_bytes();
  out.bits.assign(rb * out.height, 0);
  const int scale = 256 / cells;  // the 16x16 order scaled to this cell
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* in = &image.luma[size_t(y) * image.width];
    uint8_t* row = &out.bits[y * rb];
    const auto& order = kBayer16[y % cell_size];
    for (int32_t x = 0; x < image.width; ++x) {
      // `lit` cells of the tile stay white at this level; a pixel is black
      // when its rank in the tile is at or above that.
      const int lit = (in[x] * cells + 127) / 255;
      const int rank = order[x % cell_size] / scale;
      if (rank >= lit) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
    }
  }
  return out;
}

}  // namespace kavro::host
