// The stand-in engine's transform objects: a realised font's notional-to-
// device transform, as XFORMOBJ_bApplyXform applies it.
#pragma once

#include <type_traits>

#include "engine/ddi_font.h"

namespace kavro::host {

// device = (x * m11 + y * m21, x * m12 + y * m22), rounded to the nearest
// device unit (FIX or whole pixel), halves away from zero.
struct Xform {
  XFORMOBJ xo{};  // what the driver is handed; first, so the object can be found from it
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1;

  XFORMOBJ* object() { return &xo; }
  static Xform* From(XFORMOBJ* pxo) { return reinterpret_cast<Xform*>(pxo); }
};

// scale device pixels per notional unit, the baseline turned by degrees
// (positive from the x axis towards the y axis).
Xform ScaleRotateXform(double scale, double degrees = 0);

static_assert(std::is_standard_layout_v<Xform>);  // From() relies on it

}  // namespace kavro::host
