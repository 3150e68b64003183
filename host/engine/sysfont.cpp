// System fonts: fontconfig finds a face file by family, FreeType sizes it
// to the requested em and renders its glyphs as one-bit bitmaps.
#include "sysfont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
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
  FT_Set_Pixel_Sizes(font.face, 0, static_cast<FT_UInt>(font.height));
  if (FT_Load_Glyph(font.face, hg, FT_LOAD_TARGET_MONO) != 0) return 0;
  return static_cast<FIX>(font.face->glyph->advance.x / 4);  // 26.6 to 28.4
}

BOOL RenderSystemText(SURFOBJ& page, const STROBJ& str, SystemFont& font, const CLIPOBJ* pco) {
  if (!str.pgp && str.cGlyphs != 0) return FALSE;  // positions are all this engine draws from
  RECTL clip{0, 0, page.sizlBitmap.cx, page.sizlBitmap.cy};
  if (pco && pco->iDComplexity != DC_TRIVIAL) {
    clip.left = std::max(clip.left, pco->rclBounds.left);
    clip.top = std::max(clip.top, pco->rclBounds.top);
    clip.right = std::min(clip.right, pco->rclBounds.right);
    clip.bottom = std::min(clip.bottom, pco->rclBounds.bottom);
  }
  FT_Face face = font.face;
  FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(font.height));
  auto* bits = static_cast<uint8_t*>(page.pvScan0);
  for (ULONG i = 0; i < str.cGlyphs; ++i) {
    const GLYPHPOS& gp = str.pgp[i];
    if (FT_Load_Glyph(face, gp.hg, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) continue;
    const FT_Bitmap& bm = face->glyph->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO) continue;
    const int64_t left = int64_t{gp.ptl.x} + face->glyph->bitmap_left;
    const int64_t top = int64_t{gp.ptl.y} - face->glyph->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r) {
      const int64_t y = top + r;
      if (y < clip.top || y >= clip.bottom) continue;
      const uint8_t* src = bm.buffer + ptrdiff_t{bm.pitch} * r;
      uint8_t* row = bits + ptrdiff_t(y) * page.lDelta;
      for (unsigned c = 0; c < bm.width; ++c) {
        const int64_t x = left + c;
        if (x < clip.left || x >= clip.right || !(src[c >> 3] & (0x80u >> (c & 7)))) continue;
        row[x >> 3] &= static_cast<uint8_t>(~(0x80u >> (x & 7)));  // 0 is black on the page
      }
    }
  }
  return TRUE;
}

}  // namespace kavro::host

// The engine renders text in its own fonts; it has no way to draw device
// faces, which only the printer knows.
extern "C" BOOL EngTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* /*prclExtra*/,
                           RECTL* /*prclOpaque*/, BRUSHOBJ* /*pboFore*/, BRUSHOBJ* /*pboOpaque*/,
                           POINTL* /*pptlOrg*/, MIX /*mix*/) {
  kavro::host::SystemFont* font = kavro::host::SystemFont::From(pfo);
  if (!pso || !pstro || !font) return FALSE;
  return kavro::host::RenderSystemText(*pso, *pstro, *font, pco);
}
