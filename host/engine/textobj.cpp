// String and clip objects of the stand-in engine.
#include "textobj.h"

#include <utility>

namespace kavro::host {
namespace {

// Adds half a pixel (8 sixteenths) and shifts down, so halves go up: 24 (1.5 pixels) gives 2 and
// -8 gives 0.
LONG RoundFix(int64_t fx) { return static_cast<LONG>((fx + 8) >> 4); }

}  // namespace

StringObject::StringObject(std::u16string chars, std::vector<HGLYPH> handles, const std::vector<FIX>& advances,
                           POINTL origin)
    : chars_(std::move(chars)) {
  glyphs_.resize(chars_.size());
  // Kept unrounded, so rounding errors do not build up along the string: two advances of 24 put
  // the next origins at 2 and 3, not 2 and 4.
  int64_t along = 0;  // FIX from the origin
  for (size_t i = 0; i < glyphs_.size(); ++i) {
    // A character past the end of the handles gets glyph 0.
    glyphs_[i].hg = i < handles.size() ? handles[i] : 0;
    glyphs_[i].pgdf = nullptr;
    glyphs_[i].ptl = POINTL{origin.x + RoundFix(along), origin.y};
    along += i < advances.size() ? advances[i] : 0;
  }
  width_ = RoundFix(along);
  so_.cGlyphs = static_cast<ULONG>(chars_.size());
  so_.flAccel = SO_FLAG_DEFAULT_PLACEMENT | SO_HORIZONTAL;
  so_.ulCharInc = 0;
  so_.pgp = glyphs_.data();
  so_.pwszOrg = chars_.data();
}

CLIPOBJ TrivialClip(const RECTL& bounds) {
  CLIPOBJ co{};
  co.rclBounds = bounds;
  co.iDComplexity = DC_TRIVIAL;
  return co;
}

}  // namespace kavro::host
