// Page drawing: images copied a page byte at a time, rectangles and lines
// filled pixel by pixel.
#include "draw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kavro::host {
namespace {

// Pixel access on a one-bit page: 0 = black, MSB leftmost.
void SetPixel(SURFOBJ& page, int32_t x, int32_t y, bool black) {
  auto* row = static_cast<uint8_t*>(page.pvScan0) + ptrdiff_t{y} * page.lDelta;
  const uint8_t bit = uint8_t(0x80u >> (x & 7));
  if (black)
    row[x >> 3] &= uint8_t(~bit);
  else
    row[x >> 3] |= bit;
}

void FillBlack(SURFOBJ& page, int32_t width, int32_t height, int32_t l, int32_t t, int32_t r, int32_t b) {
  l = std::max(l, 0);
  t = std::max(t, 0);
  r = std::min(r, width);
  b = std::min(b, height);
  for (int32_t y = t; y < b; ++y)
    for (int32_t x = l; x < r; ++x) SetPixel(page, x, y, true);
}

// Copies the rows of an image placed at x, y onto the page, one image row at
// a time and in order, so that the rows may come straight from a decoder.
// Every pixel of the image, white ones too, inside the page is copied, a page
// byte at a time: each gets the eight image pixels that fall on it, inverted
// (the page has 0 = black), under a mask for the partial bytes at either end
// of a row.
class ImageRows {
 public:
  ImageRows(SURFOBJ& page, int32_t width, int32_t height, int32_t x, int32_t y, int32_t image_width,
            int32_t image_height)
      : page_(page), y_(y) {
    x0_ = std::max(x, 0);
    y0_ = std::max(y, 0);
    x1_ = static_cast<int32_t>(std::min<int64_t>(int64_t{x} + image_width, width));
    y1_ = static_cast<int32_t>(std::min<int64_t>(int64_t{y} + image_height, height));
    rb_ = (static_cast<size_t>(image_width) + 7) / 8;
    s0_ = static_cast<size_t>(x0_ - x);
    sh_ = static_cast<int>((s0_ - size_t(x0_ & 7)) & 7);
    full0_ = (x0_ + 7) & ~7;
    full1_ = std::max(full0_, x1_ & ~7);
  }

  // Whether any pixel lands on the page.
  bool visible() const { return x0_ < x1_ && y0_ < y1_; }
  // The image rows that land on it, when any does: [first_row(), end_row()).
  int32_t first_row() const { return y0_ - y_; }
  int32_t end_row() const { return y1_ - y_; }

  // Image row `iy` (counted from the image's top).
  void Row(int32_t iy, const uint8_t* src) const {
    const int32_t y = y_ + iy;
    if (x0_ >= x1_ || y < y0_ || y >= y1_) return;
    auto* dst = static_cast<uint8_t*>(page_.pvScan0) + ptrdiff_t{y} * page_.lDelta;
    if (x0_ < full0_) Put(dst[x0_ >> 3], Window(src, s0_), x0_ & 7, std::min(full0_, x1_) - x0_);
    if (full0_ < full1_) {
      // Whole bytes: every bit they need lies inside the image row.
      const uint8_t* in = src + ((s0_ + size_t(full0_ - x0_)) >> 3);
      uint8_t* out = dst + (full0_ >> 3);
      const size_t n = size_t(full1_ - full0_) >> 3;
      if (sh_ == 0) {
        // Plain loops, which the compiler turns into vector code.
        for (size_t k = 0; k < n; ++k) out[k] = static_cast<uint8_t>(~in[k]);
      } else {
        for (size_t k = 0; k < n; ++k)
          out[k] = static_cast<uint8_t>(~((in[k] << sh_) | (in[k + 1] >> (8 - sh_))));
      }
    }
    if (full1_ < x1_) Put(dst[full1_ >> 3], Window(src, s0_ + size_t(full1_ - x0_)), 0, x1_ - full1_);
  }

 private:
  // The eight image pixels from image column s on, as one byte.
  uint8_t Window(const uint8_t* src, size_t s) const {
    const size_t i = s >> 3;
    unsigned bits = unsigned{src[i]} << (s & 7);
    if ((s & 7) && i + 1 < rb_) bits |= src[i + 1] >> (8 - (s & 7));
    return static_cast<uint8_t>(bits);
  }
  static void Put(uint8_t& d, uint8_t bits, int first, int n) {
    const auto mask = static_cast<uint8_t>((0xFFu >> first) & (0xFFu << (8 - first - n)));
    d = static_cast<uint8_t>((d & ~mask) | (~(bits >> first) & mask));
  }

  SURFOBJ& page_;
  int32_t y_;                // the page row of the image's top row
  int32_t x0_, y0_, x1_, y1_;  // the page pixels it covers, right and bottom exclusive
  size_t rb_;                // bytes in an image row
  size_t s0_;                // image column of page column x0_
  int sh_;                   // image bits ahead of the page's byte grid
  int32_t full0_, full1_;    // the whole page bytes [full0_, full1_) of a row, in pixels
};

}  // namespace

void DrawImage(SURFOBJ& page, int32_t width, int32_t height, const Image& op) {
  if (op.source) {
    // Every row is read, drawn or not, so that bad data is found wherever it lies.
    const PictureSource& source = *op.source;
    const ImageRows rows(page, width, height, op.x, op.y, source.width(), source.height());
    const size_t rb = (static_cast<size_t>(source.width()) + 7) / 8;
    int32_t iy = 0;
    source.ReadRows([&](const uint8_t* band, int32_t count) {
      // Only the rows that land on the page are copied.
      const int32_t first = std::max(iy, rows.first_row()), end = std::min(iy + count, rows.end_row());
      for (int32_t r = first; r < end; ++r) rows.Row(r, band + size_t(r - iy) * rb);
      iy += count;
    });
    return;
  }
  const Pbm& image = op.image;
  const ImageRows rows(page, width, height, op.x, op.y, image.width, image.height);
  if (!rows.visible()) return;
  const size_t rb = image.row_bytes();
  for (int32_t iy = rows.first_row(); iy < rows.end_row(); ++iy) rows.Row(iy, &image.bits[size_t(iy) * rb]);
}

void DrawRect(SURFOBJ& page, int32_t width, int32_t height, const Rect& op) {
  const RECTL& r = op.rect;
  if (op.filled || op.line_width * 2 >= std::min(r.right - r.left, r.bottom - r.top)) {
    FillBlack(page, width, height, r.left, r.top, r.right, r.bottom);
    return;
  }
  const int32_t w = std::max(op.line_width, 1);
  FillBlack(page, width, height, r.left, r.top, r.right, r.top + w);
  FillBlack(page, width, height, r.left, r.bottom - w, r.right, r.bottom);
  FillBlack(page, width, height, r.left, r.top + w, r.left + w, r.bottom - w);
  FillBlack(page, width, height, r.right - w, r.top + w, r.right, r.bottom - w);
}

void DrawLine(SURFOBJ& page, int32_t width, int32_t height, const Line& op) {
  // Bresenham's walk with a square pen centred on each point.
  const int32_t pen = std::max(op.width, 1), before = (pen - 1) / 2;
  int64_t x = op.from.x, y = op.from.y;
  const int64_t dx = std::abs(int64_t{op.to.x} - x), dy = -std::abs(int64_t{op.to.y} - y);
  const int sx = x < op.to.x ? 1 : -1, sy = y < op.to.y ? 1 : -1;
  int64_t err = dx + dy;
  for (;;) {
    const auto px = static_cast<int32_t>(std::clamp<int64_t>(x - before, INT32_MIN / 2, INT32_MAX / 2));
    const auto py = static_cast<int32_t>(std::clamp<int64_t>(y - before, INT32_MIN / 2, INT32_MAX / 2));
    FillBlack(page, width, height, px, py, px + pen, py + pen);
    if (x == op.to.x && y == op.to.y) break;
    const int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

}  // namespace kavro::host
