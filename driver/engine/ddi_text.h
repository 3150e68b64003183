// DDI types of text output: the string, clip and brush objects the engine
// passes with every text call.
#pragma once

#include "engine/ddi_font.h"

// One glyph of a string: its handle and where its origin lies on the page.
struct GLYPHPOS {
  HGLYPH hg;
  GLYPHDEF* pgdf;  // the glyph's bitmap or outline, when the engine has it
  POINTL ptl;      // the glyph origin on the baseline, in device pixels
};
static_assert(offsetof(GLYPHPOS, ptl) == ByPointerSize(8, 16));
static_assert(sizeof(GLYPHPOS) == ByPointerSize(16, 24));

// A string as the engine lays it out.
struct STROBJ {
  ULONG cGlyphs;      // glyphs, one per code unit of pwszOrg
  FLONG flAccel;      // SO_* placement hints
  ULONG ulCharInc;    // fixed advance of every glyph, else 0
  RECTL rclBkGround;  // the background box of the whole string
  GLYPHPOS* pgp;      // cGlyphs positions, or null when the engine enumerates them
  PWSTR pwszOrg;      // the application's characters (UTF-16), not terminated
};
static_assert(offsetof(STROBJ, pgp) == ByPointerSize(28, 32));
static_assert(offsetof(STROBJ, pwszOrg) == ByPointerSize(32, 40));
static_assert(sizeof(STROBJ) == ByPointerSize(36, 48));

// The clipping the engine applies to a drawing call.
struct CLIPOBJ {
  ULONG iUniq;
  RECTL rclBounds;     // bounds everything drawn; for text, the text box
  BYTE iDComplexity;   // DC_TRIVIAL, DC_RECT or DC_COMPLEX
  BYTE iFComplexity;
  BYTE iMode;
  BYTE fjOptions;
};
static_assert(sizeof(CLIPOBJ) == 24);

// A brush: for text, the colour of the glyphs or of the opaque box.
struct BRUSHOBJ {
  ULONG iSolidColor;  // palette index of a solid colour
  PVOID pvRbrush;
  FLONG flColorType;
};
static_assert(offsetof(BRUSHOBJ, flColorType) == ByPointerSize(8, 16));
static_assert(sizeof(BRUSHOBJ) == ByPointerSize(12, 24));

// STROBJ flAccel.
inline constexpr FLONG SO_FLAG_DEFAULT_PLACEMENT = 0x00000001;
inline constexpr FLONG SO_HORIZONTAL = 0x00000002;

// CLIPOBJ iDComplexity.
inline constexpr BYTE DC_TRIVIAL = 0;
inline constexpr BYTE DC_RECT = 1;

// FONTOBJ flFontType of fonts the engine renders itself.
inline constexpr FLONG TRUETYPE_FONTTYPE = 0x0004;

// The mix of text drawn with the foreground brush over whatever is below.
inline constexpr MIX R2_COPYPEN_MIX = 0x0D0D;

inline constexpr ULONG ERROR_NOT_ENOUGH_MEMORY = 8;

// The text entry point as the engine finds it in the function table.
using PFN_DrvTextOut = BOOL(APIENTRY*)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                       RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                       MIX mix);
