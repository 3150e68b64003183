// Scaling page images to the label. One-bit images are resampled by the
// nearest dot: a bar stays black and white with sharp edges, a little wider
// or narrower by whole dots, where averaging would grey it and the halftone
// would then fray it. Grey images are averaged over the area each new dot
// covers (a box filter, exact for any ratio up or down) and halftoned after.
#include "fit.h"

#include <algorithm>
#include <cmath>

namespace kavro::cli {
namespace {

// The source dot under the centre of destination dot d, along an axis of
// `from` source dots drawn as `to` dots.
int32_t Nearest(int32_t d, int32_t from, int32_t to) {
  return static_cast<int32_t>((int64_t{2} * d + 1) * from / (int64_t{2} * to));
}

// The source dots one destination dot covers along an axis, from `first` on,
// with their shares of it (summing to 1).
struct Taps {
  int32_t first = 0;
  std::vector<float> weights;
};

// Destination dot d spans [d * from, (d + 1) * from) and source dot s spans
// [s * to, (s + 1) * to), both in units of 1 / (from * to) of the axis, so the
// overlaps are exact integers.
std::vector<Taps> AreaTaps(int32_t from, int32_t to) {
  std::vector<Taps> taps(static_cast<size_t>(to));
  for (int32_t d = 0; d < to; ++d) {
    const int64_t lo = int64_t{d} * from, hi = lo + from;
    Taps& t = taps[static_cast<size_t>(d)];
    t.first = static_cast<int32_t>(lo / to);
    for (int64_t s = t.first; s < from && s * to < hi; ++s) {
      const int64_t overlap = std::min(hi, (s + 1) * to) - std::max(lo, s * to);
      t.weights.push_back(static_cast<float>(double(overlap) / double(from)));
    }
  }
  return taps;
}

}  // namespace

Placement FitToPage(int32_t width, int32_t height, int32_t page_width, int32_t page_height) {
  Placement p;
  // The image is as wide as the page when the page is relatively taller than
  // the image (page_width / width <= page_height / height), else as tall.
  if (int64_t{page_width} * height <= int64_t{page_height} * width) {
    p.width = page_width;
    p.height = static_cast<int32_t>((int64_t{height} * page_width * 2 + width) / (int64_t{2} * width));
  } else {
    p.height = page_height;
    p.width = static_cast<int32_t>((int64_t{width} * page_height * 2 + height) / (int64_t{2} * height));
  }
  p.width = std::clamp(p.width, 1, page_width);
  p.height = std::clamp(p.height, 1, page_height);
  p.x = (page_width - p.width) / 2;
  p.y = (page_height - p.height) / 2;
  return p;
}

host::Pbm ScaleNearest(const host::Pbm& image, int32_t width, int32_t height) {
  host::Pbm out;
  out.width = width;
  out.height = height;
  out.bits.assign(out.row_bytes() * static_cast<size_t>(height), 0);
  std::vector<int32_t> column(static_cast<size_t>(width));
  for (int32_t x = 0; x < width; ++x) column[static_cast<size_t>(x)] = Nearest(x, image.width, width);
  for (int32_t y = 0; y < height; ++y) {
    const int32_t sy = Nearest(y, image.height, height);
    uint8_t* row = &out.bits[static_cast<size_t>(y) * out.row_bytes()];
    for (int32_t x = 0; x < width; ++x)
      if (image.black(column[static_cast<size_t>(x)], sy)) row[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
  }
  return out;
}

host::GreyImage ScaleArea(const host::GreyImage& image, int32_t width, int32_t height) {
  const std::vector<Taps> across = AreaTaps(image.width, width), down = AreaTaps(image.height, height);
  // Across first, into floats: width x the source's height.
  std::vector<float> wide(static_cast<size_t>(width) * static_cast<size_t>(image.height));
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* src = &image.luma[static_cast<size_t>(y) * static_cast<size_t>(image.width)];
    float* dst = &wide[static_cast<size_t>(y) * static_cast<size_t>(width)];
    for (int32_t x = 0; x < width; ++x) {
      const Taps& t = across[static_cast<size_t>(x)];
      float sum = 0;
      for (size_t k = 0; k < t.weights.size(); ++k) sum += t.weights[k] * float(src[size_t(t.first) + k]);
      dst[x] = sum;
    }
  }
  host::GreyImage out;
  out.width = width;
  out.height = height;
  out.luma.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  std::vector<float> sum(static_cast<size_t>(width));
  for (int32_t y = 0; y < height; ++y) {
    const Taps& t = down[static_cast<size_t>(y)];
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (size_t k = 0; k < t.weights.size(); ++k) {
      const float* src = &wide[(size_t(t.first) + k) * static_cast<size_t>(width)];
      for (int32_t x = 0; x < width; ++x) sum[size_t(x)] += t.weights[k] * src[x];
    }
    uint8_t* dst = &out.luma[static_cast<size_t>(y) * static_cast<size_t>(width)];
    for (int32_t x = 0; x < width; ++x)
      dst[x] = static_cast<uint8_t>(std::clamp(std::lround(sum[size_t(x)]), 0L, 255L));
  }
  return out;
}

}  // namespace kavro::cli
