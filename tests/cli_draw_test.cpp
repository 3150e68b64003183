// Page images drawn by the engine a byte at a time equal the same images
// copied pixel by pixel, at every bit offset and clipped at every edge.
#include <gtest/gtest.h>

#include <random>

#include "runner.h"

namespace kavro::host {
namespace {

TEST(DrawImage, EqualsAPixelByPixelCopyAtEveryOffset) {
  std::mt19937 rng(7);
  const int32_t page_w = 45, page_h = 9;
  const int32_t stride = 8;  // bytes, wider than the page
  for (int32_t iw : {1, 7, 8, 9, 17, 40, 60}) {
    Pbm image;
    image.width = iw;
    image.height = 5;
    image.bits.resize(image.row_bytes() * image.height);
    for (auto& b : image.bits) b = static_cast<uint8_t>(rng());
    if (iw % 8)  // padding bits stay clear, as the readers leave them
      for (int32_t y = 0; y < image.height; ++y) image.bits[y * image.row_bytes() + image.row_bytes() - 1] &= uint8_t(0xFF << (8 - iw % 8));
    for (int32_t x = -20; x <= page_w + 2; ++x) {
      for (int32_t y : {-3, 0, 6}) {
        SCOPED_TRACE("width " + std::to_string(iw) + " at " + std::to_string(x) + "," + std::to_string(y));
        std::vector<uint8_t> page(stride * page_h), want;
        for (auto& b : page) b = static_cast<uint8_t>(rng());
        want = page;
        for (int32_t py = 0; py < page_h; ++py)
          for (int32_t px = 0; px < page_w; ++px) {
            const int32_t ix = px - x, iy = py - y;
            if (ix < 0 || iy < 0 || ix >= image.width || iy >= image.height) continue;
            const auto bit = static_cast<uint8_t>(0x80 >> (px & 7));
            uint8_t& d = want[py * stride + px / 8];
            d = image.black(ix, iy) ? uint8_t(d & ~bit) : uint8_t(d | bit);
          }
        SURFOBJ so{};
        so.pvScan0 = page.data();
        so.lDelta = stride;
        DrawImage(so, page_w, page_h, Image{image, x, y});
        ASSERT_EQ(page, want);
      }
    }
  }
}

}  // namespace
}  // namespace kavro::host
