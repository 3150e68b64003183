// The stand-in engine's string and clip objects for one text call.
#pragma once

#include <string>
#include <vector>

#include "engine/ddi_text.h"

namespace kavro::host {

// A laid-out string: its characters, one glyph per code unit, each glyph's
// origin on the baseline. Owns what the STROBJ points at, so it stays put.
class StringObject {
 public:
  // Glyphs follow one another from the baseline origin by their advances
  // (FIX), each origin rounded to a whole pixel.
  StringObject(std::u16string chars, std::vector<HGLYPH> handles, const std::vector<FIX>& advances,
               POINTL origin);
  StringObject(const StringObject&) = delete;
  StringObject& operator=(const StringObject&) = delete;

  STROBJ* object() { return &so_; }
  // The sum of the advances, in whole pixels.
  LONG width() const { return width_; }

 private:
  std::u16string chars_;
  std::vector<GLYPHPOS> glyphs_;
  STROBJ so_{};
  LONG width_ = 0;
};

// The clip object of text that needs no clipping: rclBounds is its box.
CLIPOBJ TrivialClip(const RECTL& bounds);

}  // namespace kavro::host
