// A label placed on a larger page, as carriers' shipping labels arrive (a
// 4 x 6 in label on a Letter or A4 sheet): the inked rectangle of the page
// is found and put on the label, centred; turned a quarter when it fits the
// label only that way, and scaled down, proportions kept, only when it fits
// neither way.
#pragma once

#include <cstdint>

#include "draw.h"
#include "pbm.h"

namespace kavro::host {

// The smallest rectangle that holds every black dot; empty() when none is.
struct InkRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width == 0; }
};
InkRect FindInk(const Pbm& page);

// The label of label_width x label_height dots that the page's ink makes.
Pbm CropToLabel(const Pbm& page, int32_t label_width, int32_t label_height);

// The same for a page read whole from `page` (decoded or rendered now).
Pbm CropToLabel(const PictureSource& page, int32_t label_width, int32_t label_height);

}  // namespace kavro::host
