// Composing and turning field pictures.
#include <algorithm>
#include <cstdio>

#include "fields_draw.h"

namespace kavro::printer::detail {
namespace {

// Copies the set dots of `from` into `to`, `from`'s top left at (dx, dy),
// which lies within `to`.
void Blit(const Bitmap& from, Bitmap& to, int32_t dx, int32_t dy) {
  const size_t in_stride = from.stride(), out_stride = to.stride();
  for (int32_t y = 0; y < from.height; ++y) {
    const uint8_t* row = &from.bits[static_cast<size_t>(y) * in_stride];
    uint8_t* out = &to.bits[static_cast<size_t>(y + dy) * out_stride];
    for (size_t byte = 0; byte < in_stride; ++byte) {
      if (!row[byte]) continue;
      for (int32_t bit = 0; bit < 8; ++bit) {
        if (!(row[byte] >> (7 - bit) & 1)) continue;
        const int32_t x = static_cast<int32_t>(byte) * 8 + bit + dx;
        out[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
    }
  }
}

// Fills dots [x0, x1) of row y.
void FillRow(Bitmap& to, int32_t y, int32_t x0, int32_t x1) {
  uint8_t* row = &to.bits[static_cast<size_t>(y) * to.stride()];
  for (int32_t x = x0; x < x1; ++x) row[x / 8] |= uint8_t(0x80 >> (x % 8));
}

}  // namespace

bool Bounds(const std::vector<Piece>& pieces, const std::vector<Rect>& rects, Rect* box) {
  int64_t l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
  auto add = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    if (x0 >= x1 || y0 >= y1) return;
    l = std::min(l, x0), t = std::min(t, y0), r = std::max(r, x1), b = std::max(b, y1);
  };
  for (const Piece& p : pieces) add(p.left, p.top, int64_t{p.left} + p.picture.width, int64_t{p.top} + p.picture.height);
  for (const Rect& q : rects) add(q.left, q.top, q.right, q.bottom);
  if (l > r) l = r = t = b = 0;
  if (!SizeAllowed(r - l, b - t)) return false;
  *box = Rect{static_cast<int32_t>(l), static_cast<int32_t>(t), static_cast<int32_t>(r), static_cast<int32_t>(b)};
  return true;
}

Piece Compose(const std::vector<Piece>& pieces, const std::vector<Rect>& rects) {
  Rect box{};
  Bounds(pieces, rects, &box);
  Piece out{box.left, box.top, Bitmap(box.right - box.left, box.bottom - box.top)};
  for (const Rect& q : rects) {
    for (int32_t y = q.top; y < q.bottom; ++y) FillRow(out.picture, y - box.top, q.left - box.left, q.right - box.left);
  }
  for (const Piece& p : pieces) Blit(p.picture, out.picture, p.left - box.left, p.top - box.top);
  return out;
}

Bitmap Turn(const Bitmap& from, Rotation rotation) {
  const int32_t w = from.width, h = from.height;
  if (rotation == Rotation::kNormal) return from;
  const bool quarter = rotation != Rotation::kInverted;
  Bitmap to(quarter ? h : w, quarter ? w : h);
  const size_t in_stride = from.stride(), out_stride = to.stride();
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = &from.bits[static_cast<size_t>(y) * in_stride];
    for (size_t byte = 0; byte < in_stride; ++byte) {
      if (!row[byte]) continue;  // white runs cost one test per eight dots
      for (int32_t bit = 0; bit < 8; ++bit) {
        if (!(row[byte] >> (7 - bit) & 1)) continue;
        const int32_t x = static_cast<int32_t>(byte) * 8 + bit;
        int32_t tx = 0, ty = 0;
        switch (rotation) {
          case Rotation::kRotated: tx = h - 1 - y, ty = x; break;  // the top row becomes the right column
          case Rotation::kInverted: tx = w - 1 - x, ty = h - 1 - y; break;
          default: tx = y, ty = w - 1 - x; break;  // anticlockwise: the top row becomes the left column
        }
        to.bits[static_cast<size_t>(ty) * out_stride + static_cast<size_t>(tx / 8)] |= uint8_t(0x80 >> (tx % 8));
      }
    }
  }
  return to;
}

Ink Place(const Piece& upright, Rotation rotation, int32_t ax, int32_t ay, int32_t x, int32_t y) {
  // In 64 bits: a field far off the label must not wrap around onto it.
  const int64_t l = int64_t{upright.left} - ax, t = int64_t{upright.top} - ay;
  const int64_t w = upright.picture.width, h = upright.picture.height;
  int64_t left = 0, top = 0;
  switch (rotation) {
    case Rotation::kNormal:  // (u, v) -> (u, v)
      left = x + l, top = y + t;
      break;
    case Rotation::kRotated:  // (u, v) -> (-v, u)
      left = x - (t + h), top = y + l;
      break;
    case Rotation::kInverted:  // (u, v) -> (-u, -v)
      left = x - (l + w), top = y - (t + h);
      break;
    case Rotation::kBottomUp:  // (u, v) -> (v, -u)
      left = x + t, top = y - (l + w);
      break;
  }
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2)); };
  return Ink{clamp(left), clamp(top), Turn(upright.picture, rotation)};
}

void TopLeftCorner(const Rect& box, Rotation rotation, int32_t* ax, int32_t* ay) {
  switch (rotation) {
    case Rotation::kNormal: *ax = box.left, *ay = box.top; break;
    case Rotation::kRotated: *ax = box.left, *ay = box.bottom; break;
    case Rotation::kInverted: *ax = box.right, *ay = box.bottom; break;
    case Rotation::kBottomUp: *ax = box.right, *ay = box.top; break;
  }
}

std::string Quote(std::string_view data) {
  constexpr size_t kShown = 40;
  std::string out = "\"";
  for (size_t i = 0; i < data.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  out += data.size() > kShown ? "\"..." : "\"";
  return out;
}

}  // namespace kavro::printer::detail
