// The stand-in engine's own fonts: faces installed on the system, found by
// family name through fontconfig and rendered with FreeType, for text that
// is in no device face.
//
// Nothing is initialised until a SystemFonts is made, which a job does only
// when it draws text in a system font.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "engine/ddi_text.h"
#include "fontobj.h"

struct FT_FaceRec_;
struct FT_LibraryRec_;
struct _FcConfig;

namespace kavro::host {

// A system face realised at one pixel height. The driver is handed its
// font object; FONTOBJ_pifi gives it the face metrics below.
struct SystemFont {
  RealizedFont realized;  // fo.flFontType TRUETYPE_FONTTYPE, fo.pvProducer this object
  IFIMETRICS ifi{};       // the face's metrics in its own units
  FT_FaceRec_* face = nullptr;  // owned by the SystemFonts that made this
  std::string family;     // the family that was found
  bool matched = false;   // fontconfig found the family asked for by name (not the fallback)
  LONG height = 0;        // em in pixels
  LONG ascent = 0;        // pixels above the baseline
  LONG descent = 0;       // pixels below it
  std::unordered_map<HGLYPH, FIX> advances;  // the advances SystemFonts::Advance has found

  FONTOBJ* object() { return realized.object(); }
  // The system font behind a font object; null for any other font.
  static SystemFont* From(FONTOBJ* pfo);
};

class SystemFonts {
 public:
  // Loads the system's font configuration and starts FreeType; throws
  // std::runtime_error when either fails.
  SystemFonts();
  ~SystemFonts();
  SystemFonts(const SystemFonts&) = delete;
  SystemFonts& operator=(const SystemFonts&) = delete;

  // The face of this family (DejaVu Sans when the system has none of that
  // name), its em height_px pixels. Throws std::runtime_error when not even
  // the fallback can be loaded.
  std::unique_ptr<SystemFont> Realize(const std::string& family, LONG height_px);

  // A character's glyph handle in a realised face (0: the face has none).
  static HGLYPH Glyph(SystemFont& font, char32_t c);
  // A glyph's advance, in FIX (28.4) pixels.
  static FIX Advance(SystemFont& font, HGLYPH hg);

 private:
  // The file and face index fontconfig gives for a family, and the family it
  // found; nothing found when the family is not the one asked for.
  struct Match {
    std::string file;
    int index = 0;
    std::string family;
  };
  Match Find(const std::string& family, bool exact);
  FT_FaceRec_* Load(const Match& m);

  _FcConfig* config_ = nullptr;
  FT_LibraryRec_* library_ = nullptr;
  std::map<std::pair<std::string, int>, FT_FaceRec_*> faces_;
};

// Renders a string of glyph positions in a system font black into a page,
// clipped to the page and, unless the clip is trivial, to its bounds. Glyphs
// wholly outside are not rasterised, so text that runs off the page costs
// little more than its visible part. Allocates nothing.
BOOL RenderSystemText(SURFOBJ& page, const STROBJ& str, SystemFont& font, const CLIPOBJ* pco);

}  // namespace kavro::host
