// Page images scaled to the label: the whole image as large as the page
// allows, its aspect ratio kept, centred.
#pragma once

#include <cstdint>
#include <utility>

#include "image.h"
#include "pbm.h"

namespace kavro::cli {

// Where a fitted image lies on the page, in page dots.
struct Placement {
  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;
};

// The largest size of a width x height image that fits a page of
// page_width x page_height dots with its proportions kept (to the nearest
// dot, at least one), centred on the page.
Placement FitToPage(int32_t width, int32_t height, int32_t page_width, int32_t page_height);

// A one-bit image at another size, each dot taken from the source dot
// under its centre, so that bars and edges stay sharp.
host::Pbm ScaleNearest(const host::Pbm& image, int32_t width, int32_t height);

// Grey levels at another size, each dot the average of the source area it
// covers (partly covered source dots by their share), ready to halftone.
host::GreyImage ScaleArea(const host::GreyImage& image, int32_t width, int32_t height);

}  // namespace kavro::cli
