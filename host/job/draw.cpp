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

}  // namespace

void DrawImage(SURFOBJ& page, int32_t width, int32_t height, const Image& op) {
  // Copies every pixel of the image, white ones too, inside the page, a
  // page byte at a time: each gets the eight image pixels that fall on it,
  // inverted (the page has 0 = black), under a mask for the partial bytes at
  // either end of a row.
  const Pbm& image = op.picture();
  const int32_t x0 = std::max(op.x, 0), y0 = std::max(op.y, 0);
  const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(int64_t{op.x} + image.width, width));
  const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(int64_t{op.y} + image.height, height));
  if (x0 >= x1) return;
  const size_t rb = image.row_bytes();
  const auto s0 = static_cast<size_t>(x0 - op.x);  // image column of page column x0
  const int sh = static_cast<int>((s0 - size_t(x0 & 7)) & 7);  // image bits ahead of the page's byte grid
  // The eight image pixels from image column s on, as one byte.
  auto window = [&](const uint8_t* src, size_t s) {
    const size_t i = s >> 3;
    unsigned bits = unsigned{src[i]} << (s & 7);
    if ((s & 7) && i + 1 < rb) bits |= src[i + 1] >> (8 - (s & 7));
    return static_cast<uint8_t>(bits);
  };
  auto put = [](uint8_t& d, uint8_t bits, int first, int n) {
    const auto mask = static_cast<uint8_t>((0xFFu >> first) & (0xFFu << (8 - first - n)));
    d = static_cast<uint8_t>((d & ~mask) | (~(bits >> first) & mask));
  };
  const int32_t full0 = (x0 + 7) & ~7, full1 = std::max(full0, x1 & ~7);  // whole page bytes [full0, full1)
  for (int32_t y = y0; y < y1; ++y) {
    const uint8_t* src = &image.bits[size_t(y - op.y) * rb];
    auto* dst = static_cast<uint8_t*>(page.pvScan0) + ptrdiff_t{y} * page.lDelta;
    if (x0 < full0) put(dst[x0 >> 3], window(src, s0), x0 & 7, std::min(full0, x1) - x0);
    if (full0 < full1) {
      // Whole bytes: every bit they need lies inside the image row.
      const uint8_t* in = src + ((s0 + size_t(full0 - x0)) >> 3);
      uint8_t* out = dst + (full0 >> 3);
      const size_t n = size_t(full1 - full0) >> 3;
      if (sh == 0) {
        size_t k = 0;
        for (; k + 8 <= n; k += 8) {
          uint64_t v;
          std::memcpy(&v, in + k, 8);
          v = ~v;
          std::memcpy(out + k, &v, 8);
        }
        for (; k < n; ++k) out[k] = static_cast<uint8_t>(~in[k]);
      } else {
        for (size_t k = 0; k < n; ++k)
          out[k] = static_cast<uint8_t>(~((in[k] << sh) | (in[k + 1] >> (8 - sh))));
      }
    }
    if (full1 < x1)
      put(dst[full1 >> 3], window(src, s0 + size_t(full1 - x0)), 0, x1 - full1);
  }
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
