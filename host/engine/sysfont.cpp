// System fonts: fontconfig finds a face file by family, FreeType sizes it
// to the requested em and renders its glyphs as one-bit bitmaps.
#include "sysfont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <stdexcept>

#include "engine/eng.h"

namespace kavro::host {
namespace {

constexpr char kFallbackFamily[] = "DejaVu Sans";

bool SameFamily(const std::string& a, const char* b) {
  const std::string bs(b);
  return std::equal(a.begin(), a.end(), bs.begin(), bs.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// 26.6 pixels to whole pixels, upward.
LONG CeilPixels(FT_Pos v) { return static_cast<LONG>((v + 63) >> 6); }

}  // namespace

SystemFont* SystemFont::From(FONTOBJ* pfo) {
  if (!pfo || !(pfo->flFontType & TRUETYPE_FONTTYPE) || !pfo->pvProducer) return nullptr;
  auto* font = static_cast<SystemFont*>(pfo->pvProducer);
  return font->object() == pfo ? font : nullptr;
}

SystemFonts::SystemFonts() {
  config_ = FcInitLoadConfigAndFonts();
  if (!config_) throw std::runtime_error("fontconfig: no font configuration");
  if (FT_Init_FreeType(&library_) != 0) {
    FcConfigDestroy(config_);
    throw std::runtime_error("FreeType: cannot start");
  }
}

SystemFonts::~SystemFonts() {
  for (auto& [key, face] : faces_) FT_Done_Face(face);
  FT_Done_FreeType(library_);
  FcConfigDestroy(config_);
}

SystemFonts::Match SystemFonts::Find(const std::string& family, bool exact) {
  Match found;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(config_, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config_, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return found;
  // fontconfig always offers something; a face counts as found only when one
  // of its family names is the one asked for.
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (!exact || SameFamily(family, reinterpret_cast<const char*>(name))) {
      found.family = reinterpret_cast<const char*>(name);
      break;
    }
  }
  FcChar8* file = nullptr;
  if (!found.family.empty() && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    found.file = reinterpret_cast<const char*>(file);
    FcPatternGetInteger(match, FC_INDEX, 0, &found.index);
  }
  FcPatternDestroy(match);
  return found;
}

FT_FaceRec_* SystemFonts::Load(const Match& m) {
  const auto key = std::make_pair(m.file, m.index);
  if (auto it = faces_.find(key); it != faces_.end()) return it->second;
  FT_Face face = nullptr;
  if (FT_New_Face(library_, m.file.c_str(), m.index, &face) != 0) return nullptr;
  faces_.emplace(key, face);
  return face;
}

std::unique_ptr<SystemFont> SystemFonts::Realize(const std::string& family, LONG height_px) {
  Match m = Find(family, true);
  FT_Face face = m.file.empty() ? nullptr : Load(m);
  const bool matched = face != nullptr;
  if (!face) {
    m = Find(kFallbackFamily, false);
    face = m.file.empty() ? nullptr : Load(m);
  }
  if (!face) throw std::runtime_error("no system font for \"" + family + "\", nor " + kFallbackFamily);

  auto font = std::make_unique<SystemFont>();
  font->face = face;
  font->family = m.family;
  font->matched = matched;
  font->height = std::max<LONG>(height_px, 1);
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font->height));
  font->ascent = CeilPixels(face->size->metrics.ascender);
  font->descent = CeilPixels(-face->size->metrics.descender);

  IFIMETRICS& ifi = font->ifi;
  ifi.cjThis = sizeof(IFIMETRICS);
  ifi.fwdUnitsPerEm = static_cast<FWORD>(face->units_per_EM);
  ifi.fwdWinAscender = static_cast<FWORD>(face->ascender);
  ifi.fwdWinDescender = static_cast<FWORD>(-face->descender);
  ifi.fwdMaxCharInc = static_cast<FWORD>(face->max_advance_width);
  ifi.flInfo = FM_INFO_ARB_XFORMS;

  font->realized.pifi = &font->ifi;
  font->realized.has_xform = false;
  FONTOBJ& fo = font->realized.fo;
  fo.flFontType = TRUETYPE_FONTTYPE;
  fo.iFile = 1;  // an engine font file, not a device face
  fo.pvProducer = font.get();
  fo.cxMax = static_cast<ULONG>(CeilPixels(face->size->metrics.max_advance));
  return font;
}

HGLYPH SystemFonts::Glyph(SystemFont& font, char32_t c) { return FT_Get_Char_Index(font.face, c); }

FIX SystemFonts::Advance(SystemFont& font, HGLYPH hg) {
  // A string repeats few glyphs many times; each is loaded once.
  if (auto it = font.advances.find(hg); it != font.advances.end()) return it->second;
  FT_Set_Pixel_Sizes(font.face, 0, static_cast<FT_UInt>(font.height));
  FIX advance = 0;
  if (FT_Load_Glyph(font.face, hg, FT_LOAD_TARGET_MONO) == 0)
    advance = static_cast<FIX>(font.face->glyph->advance.x / 4);  // 26.6 to 28.4
  font.advances.emplace(hg, advance);
  return advance;
}

namespace {

// Where a glyph may put ink, in pixels from its origin (y down), right and
// bottom exclusive; nothing when it has none.
struct InkBox {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty = true;
};

// The ink box of the glyph just loaded into the face's slot, unrendered. An
// outline's control box holds all its points; the rasteriser's pixel
// rounding stays within a pixel of it, and the box is widened by two.
InkBox InkOf(FT_GlyphSlot slot) {
  InkBox box;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (slot->outline.n_points == 0) return box;
    FT_BBox cb;
    FT_Outline_Get_CBox(&slot->outline, &cb);
    box.left = (int64_t{cb.xMin} >> 6) - 2;
    box.right = ((int64_t{cb.xMax} + 63) >> 6) + 2;
    box.top = -((int64_t{cb.yMax} + 63) >> 6) - 2;
    box.bottom = -(int64_t{cb.yMin} >> 6) + 2;
  } else if (slot->format == FT_GLYPH_FORMAT_BITMAP) {
    if (slot->bitmap.rows == 0 || slot->bitmap.width == 0) return box;
    box.left = slot->bitmap_left;
    box.right = box.left + slot->bitmap.width;
    box.top = -int64_t{slot->bitmap_top};
    box.bottom = box.top + slot->bitmap.rows;
  } else {
    // Anything else is rendered and clipped as it comes.
    box.left = box.top = INT32_MIN;
    box.right = box.bottom = INT32_MAX;
  }
  box.empty = false;
  return box;
}

}  // namespace

BOOL RenderSystemText(SURFOBJ& page, const STROBJ& str, SystemFont& font, const CLIPOBJ* pco) {
  if (!str.pgp && str.cGlyphs != 0) return FALSE;  // positions are all this engine draws from
  RECTL clip{0, 0, page.sizlBitmap.cx, page.sizlBitmap.cy};
  if (pco && pco->iDComplexity != DC_TRIVIAL) {
    clip.left = std::max(clip.left, pco->rclBounds.left);
    clip.top = std::max(clip.top, pco->rclBounds.top);
    clip.right = std::min(clip.right, pco->rclBounds.right);
    clip.bottom = std::min(clip.bottom, pco->rclBounds.bottom);
  }
  if (clip.left >= clip.right || clip.top >= clip.bottom) return TRUE;  // nothing can show
  FT_Face face = font.face;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font.height));
  auto* bits = static_cast<uint8_t*>(page.pvScan0);
  // Glyphs wholly outside the clip are not rasterised: a glyph's ink box
  // comes from its outline, kept for the rest of the call in a small table
  // by glyph handle (a clash only loads the glyph again), and only glyphs
  // whose box meets the clip are rendered.
  struct Known {
    HGLYPH hg = 0;
    bool valid = false;
    InkBox ink;
  };
  std::array<Known, 128> known{};
  for (ULONG i = 0; i < str.cGlyphs; ++i) {
    const GLYPHPOS& gp = str.pgp[i];
    Known& k = known[gp.hg % known.size()];
    bool loaded = false;
    if (!k.valid || k.hg != gp.hg) {
      if (FT_Load_Glyph(face, gp.hg, FT_LOAD_TARGET_MONO) != 0) continue;
      loaded = true;
      k = Known{gp.hg, true, InkOf(face->glyph)};
    }
    const InkBox& ink = k.ink;
    if (ink.empty || int64_t{gp.ptl.x} + ink.right <= clip.left || int64_t{gp.ptl.x} + ink.left >= clip.right ||
        int64_t{gp.ptl.y} + ink.bottom <= clip.top || int64_t{gp.ptl.y} + ink.top >= clip.bottom)
      continue;
    if (!loaded && FT_Load_Glyph(face, gp.hg, FT_LOAD_TARGET_MONO) != 0) continue;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO) continue;
    const int64_t left = int64_t{gp.ptl.x} + face->glyph->bitmap_left;
    const int64_t top = int64_t{gp.ptl.y} - face->glyph->bitmap_top;
    // Only the rows and columns inside the clip are visited.
    const int64_t r0 = std::max<int64_t>(0, clip.top - top), r1 = std::min<int64_t>(bm.rows, clip.bottom - top);
    const int64_t c0 = std::max<int64_t>(0, clip.left - left), c1 = std::min<int64_t>(bm.width, clip.right - left);
    for (int64_t r = r0; r < r1; ++r) {
      const uint8_t* src = bm.buffer + ptrdiff_t{bm.pitch} * r;
      uint8_t* row = bits + ptrdiff_t(top + r) * page.lDelta;
      for (int64_t c = c0; c < c1; ++c) {
        if (!(src[c >> 3] & (0x80u >> (c & 7)))) continue;
        const int64_t x = left + c;
        row[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));  // 0 is black on the page
      }
    }
  }
  return TRUE;
}

}  // namespace kavro::host

// The engine renders text in its own fonts; it has no way to draw device
// faces, which only the printer knows.
extern "C" BOOL APIENTRY EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* /*prclExtra*/,
                                    RECTL* /*prclOpaque*/, BRUSHOBJ* /*pboFore*/, BRUSHOBJ* /*pboOpaque*/,
                                    POINTL* /*pptlOrg*/, MIX /*mix*/) {
  kavro::host::SystemFont* font = kavro::host::SystemFont::From(pfo);
  if (!pso || !pstro || !font) return FALSE;
  return kavro::host::RenderSystemText(*pso, *pstro, *font, pco);
}
