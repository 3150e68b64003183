#include "label_crop.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kavro::host {
namespace {

bool Black(const Pbm& p, int32_t x, int32_t y) {
  return p.bits[size_t(y) * p.row_bytes() + size_t(x) / 8] >> (7 - x % 8) & 1;
}

void SetBlack(Pbm& p, int32_t x, int32_t y) {
  p.bits[size_t(y) * p.row_bytes() + size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
}

Pbm White(int32_t width, int32_t height) {
  Pbm p;
  p.width = width;
  p.height = height;
  p.bits.assign(p.row_bytes() * size_t(height), 0);
  return p;
}

}  // namespace

InkRect FindInk(const Pbm& page) {
  const size_t stride = page.row_bytes();
  int32_t top = -1, bottom = -1, left = page.width, right = -1;
  for (int32_t y = 0; y < page.height; ++y) {
    const uint8_t* row = page.bits.data() + size_t(y) * stride;
    size_t first = 0, last = stride;
    while (first < stride && !row[first]) ++first;
    if (first == stride) continue;
    while (!row[last - 1]) --last;
    // Bits past the width are clear, so the outermost set bits are dots.
    left = std::min(left, int32_t(first * 8) + std::countl_zero(row[first]));
    right = std::max(right, int32_t((last - 1) * 8) + 7 - std::countr_zero(row[last - 1]));
    if (top < 0) top = y;
    bottom = y;
  }
  if (top < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

Pbm CropToLabel(const Pbm& page, int32_t label_width, int32_t label_height) {
  Pbm label = White(label_width, label_height);
  const InkRect ink = FindInk(page);
  if (ink.empty() || label_width <= 0 || label_height <= 0) return label;

  // Upright when it fits so, else turned when it fits so; when it fits
  // neither way, the way that shrinks it least.
  const double w = ink.width, h = ink.height;
  const double upright = std::min({1.0, label_width / w, label_height / h});
  const double turned = std::min({1.0, label_width / h, label_height / w});
  const bool turn = upright < 1.0 && turned > upright;
  const double scale = turn ? turned : upright;
  const int32_t across = turn ? ink.height : ink.width, along = turn ? ink.width : ink.height;
  const int32_t out_w = std::clamp(int32_t(std::lround(across * scale)), 1, label_width);
  const int32_t out_h = std::clamp(int32_t(std::lround(along * scale)), 1, label_height);
  const int32_t x0 = (label_width - out_w) / 2, y0 = (label_height - out_h) / 2;

  for (int32_t y = 0; y < out_h; ++y)
    for (int32_t x = 0; x < out_w; ++x) {
      // The dot of the upright ink under this dot's centre; turned, the
      // ink's left edge becomes the top (a quarter turn clockwise).
      const int32_t u = std::min(across - 1, int32_t((x + 0.5) * across / out_w));
      const int32_t v = std::min(along - 1, int32_t((y + 0.5) * along / out_h));
      const int32_t sx = turn ? v : u, sy = turn ? ink.height - 1 - u : v;
      if (Black(page, ink.x + sx, ink.y + sy)) SetBlack(label, x0 + x, y0 + y);
    }
  return label;
}

Pbm CropToLabel(const PictureSource& page, int32_t label_width, int32_t label_height) {
  Pbm whole = White(page.width(), page.height());
  size_t at = 0;
  page.ReadRows([&](const uint8_t* rows, int32_t count) {
    const size_t n = whole.row_bytes() * size_t(count);
    std::copy_n(rows, n, whole.bits.begin() + std::ptrdiff_t(at));
    at += n;
  });
  return CropToLabel(whole, label_width, label_height);
}

}  // namespace kavro::host
