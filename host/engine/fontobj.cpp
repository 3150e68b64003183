// FONTOBJ services of the stand-in engine.
#include "fontobj.h"

#include "engine/eng.h"

using kavro::host::RealizedFont;

// A non-null pfo must be the fo member of a RealizedFont, because From only casts the pointer.
extern "C" IFIMETRICS* APIENTRY FONTOBJ_pifi(FONTOBJ* pfo) { return pfo ? RealizedFont::From(pfo)->pifi : nullptr; }

extern "C" XFORMOBJ* APIENTRY FONTOBJ_pxoGetXform(FONTOBJ* pfo) {
  if (!pfo) return nullptr;
  RealizedFont* f = RealizedFont::From(pfo);
  // A caller gets null both for a null pfo and for a font with has_xform false.
  return f->has_xform ? f->xform.object() : nullptr;
}
