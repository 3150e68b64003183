// Page drawing of the job runner: the images, rectangles and lines an
// application draws, put into the page surface as the engine would.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "engine/ddi.h"
#include "pbm.h"

namespace kavro::host {

// A one-bit picture whose pixels are made only when its page is drawn (a
// page image decoded from its file then), so that a long job holds no more
// than the page in progress. Its size is known before, from the header.
class PictureSource {
 public:
  // A band of `count` rows in order, (width() + 7) / 8 bytes each: 1 = black,
  // MSB leftmost, bits past the width clear.
  using RowsFn = std::function<void(const uint8_t* rows, int32_t count)>;

  PictureSource(int32_t width, int32_t height) : width_(width), height_(height) {}
  virtual ~PictureSource() = default;
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // Calls `rows` with bands that together hold every row, top down. Throws
  // std::runtime_error ("NAME: what is wrong") when the pixels cannot be read.
  virtual void ReadRows(const RowsFn& rows) const = 0;

 private:
  int32_t width_, height_;
};

// A 1-bit image (1 = black, as in PBM) copied onto the page at x, y, clipped.
struct Image {
  Pbm image;
  int32_t x = 0;
  int32_t y = 0;
  // When set, drawn in place of `image`: a picture read when the page is
  // drawn, which many pages may share.
  std::shared_ptr<const PictureSource> source{};
  // The picture's width and height in dots, whichever holds it.
  std::pair<int32_t, int32_t> size() const {
    if (source) return {source->width(), source->height()};
    return {image.width, image.height};
  }
};
// A black rectangle, right and bottom exclusive; outlined with a line width
// when not filled (the outline lies inside the rectangle).
struct Rect {
  RECTL rect{};
  bool filled = true;
  int32_t line_width = 1;
};
// A black line between two points, both ends included, width dots wide.
struct Line {
  POINTL from{};
  POINTL to{};
  int32_t width = 1;
};

// Each draws into a one-bit page surface (0 = black there) of width x height
// dots, clipped to it.
void DrawImage(SURFOBJ& page, int32_t width, int32_t height, const Image& op);
void DrawRect(SURFOBJ& page, int32_t width, int32_t height, const Rect& op);
void DrawLine(SURFOBJ& page, int32_t width, int32_t height, const Line& op);

}  // namespace kavro::host
