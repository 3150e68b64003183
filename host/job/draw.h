// Page drawing of the job runner: the images, rectangles and lines an
// application draws, put into the page surface as the engine would.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/ddi.h"
#include "pbm.h"

namespace kavro::host {

// A 1-bit image (1 = black, as in PBM) copied onto the page at x, y, clipped.
struct Image {
  Pbm image;
  int32_t x = 0;
  int32_t y = 0;
  // When set, drawn in place of `image`: one picture shared by many pages.
  std::shared_ptr<const Pbm> shared{};
  const Pbm& picture() const { return shared ? *shared : image; }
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
