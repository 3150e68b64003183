// The stand-in engine's font objects: a device face realised for one
// transform, as the driver sees it through FONTOBJ_pifi and FONTOBJ_pxoGetXform.
#pragma once

#include <type_traits>

#include "engine/ddi_font.h"
#include "xform.h"

namespace kavro::host {

struct RealizedFont {
  FONTOBJ fo{};  // what the driver is handed; first, so the object can be found from it
  IFIMETRICS* pifi = nullptr;  // the face's record, as the driver returned it
  Xform xform;
  bool has_xform = true;  // false: FONTOBJ_pxoGetXform reports no transform

  FONTOBJ* object() { return &fo; }
  static RealizedFont* From(FONTOBJ* pfo) { return reinterpret_cast<RealizedFont*>(pfo); }
};

static_assert(std::is_standard_layout_v<RealizedFont>);  // From() relies on it

}  // namespace kavro::host
