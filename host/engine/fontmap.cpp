// Device font mapping: listing the driver's faces, choosing a size for a
// requested height, realising it, and asking for its extents and advances.
#include "fontmap.h"

#include <cmath>
#include <cstring>

namespace kavro::host {
namespace {

// Turns a driver's font query entry points into a usable font list and realised fonts. The entry
// points are picked out of the driver's function table, the faces are fetched on first need and
// kept with a normalised copy of each name, and realising matches a requested name against those
// copies before picking a size. A realised font is then the handle for the extent and advance
// queries. Face kinds come from a tagged parameter block at the end of each metrics record.
constexpr char kParamsTag[] = "FontParam";

// The face name the record points at, up to its NUL or the record's end.
std::u16string FaceNameOf(const IFIMETRICS* pifi) {
  std::u16string name;
  if (pifi->dpwszFaceName < 0 || static_cast<ULONG>(pifi->dpwszFaceName) >= pifi->cjThis) return name;
  const auto* p = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(pifi) + pifi->dpwszFaceName);
  // Counts whole characters between the name and the record's end, so an unterminated name stops
  // there: with 5 bytes left, room is 2 and the odd byte is not read.
  const size_t room = (pifi->cjThis - static_cast<ULONG>(pifi->dpwszFaceName)) / sizeof(WCHAR);
  for (size_t i = 0; i < room && p[i]; ++i) name.push_back(p[i]);
  return name;
}

bool IsScalable(const IFIMETRICS* pifi) { return (pifi->flInfo & FM_INFO_ARB_XFORMS) != 0; }

// Relies on the enumerator order: a new text face kind has to be declared before Code39, or it is
// taken for a barcode.
bool IsBarcode(FaceKind kind) { return kind >= FaceKind::Code39; }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

char16_t Folded(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The name with its case folded, blank runs made one space and its ends trimmed.
std::u16string Canonical(std::u16string_view name) {
  std::u16string out;
  bool blank = false;
  for (const char16_t c : name) {
    if (IsBlank(c)) {
      blank = true;
      continue;
    }
    // A blank run is written only once a later character arrives, which drops it at either end: "
    // Font   A " becomes "font a".
    if (blank && !out.empty()) out.push_back(u' ');
    blank = false;
    out.push_back(Folded(c));
  }
  return out;
}

}  // namespace

const DeviceFaceParams* FaceParamsOf(const IFIMETRICS* pifi) {
  // The size test comes first because the block is found by counting back from cjThis; a shorter
  // record would put the pointer before its start.
  if (!pifi || pifi->cjThis < sizeof(IFIMETRICS) + sizeof(DeviceFaceParams)) return nullptr;
  const auto* p = reinterpret_cast<const DeviceFaceParams*>(reinterpret_cast<const BYTE*>(pifi) + pifi->cjThis -
                                                            sizeof(DeviceFaceParams));
  return std::memcmp(p->tag, kParamsTag, sizeof kParamsTag) == 0 ? p : nullptr;
}

FaceKind FaceKindOf(const IFIMETRICS* pifi) {
  const DeviceFaceParams* p = FaceParamsOf(pifi);
  if (!p) return FaceKind::Bitmap;
  const int hr = p->human_readable & 0xFF;
  // Has to precede the text cases, because letters are shared: 'E' is Ean13 with a Y or N here and
  // OcrB without.
  if (hr == 'Y' || hr == 'N') {
    switch (p->command_letter) {
      case '3': return FaceKind::Code39;
      case 'C': return FaceKind::Code128;
      case 'E': return FaceKind::Ean13;
      case 'U': return FaceKind::UpcA;
      case 'Z': return FaceKind::Postnet;
      default: break;
    }
  }
  if (IsScalable(pifi)) return FaceKind::Scalable;
  switch (p->command_letter) {
    case 0: return FaceKind::Symbol;
    case 'E': return FaceKind::OcrB;
    case 'H': return FaceKind::OcrA;
    default: return FaceKind::Bitmap;
  }
}

bool SameFaceName(std::u16string_view asked, std::u16string_view listed) {
  return asked == listed || Canonical(asked) == Canonical(listed);
}

FontQueries FontQueriesFrom(const DRVENABLEDATA& ded) {
  FontQueries q;
  for (ULONG i = 0; i < ded.c; ++i) {
    const DRVFN& fn = ded.pdrvfn[i];
    if (fn.iFunc == INDEX_DrvQueryFont) q.pfnQueryFont = reinterpret_cast<PFN_DrvQueryFont>(fn.pfn);
    if (fn.iFunc == INDEX_DrvQueryFontTree) q.pfnQueryFontTree = reinterpret_cast<PFN_DrvQueryFontTree>(fn.pfn);
    if (fn.iFunc == INDEX_DrvQueryFontData) q.pfnQueryFontData = reinterpret_cast<PFN_DrvQueryFontData>(fn.pfn);
  }
  return q;
}

const std::vector<DeviceFace>& DeviceFontMapper::Faces() {
  if (listed_ || !q_.pfnQueryFont) return faces_;
  // Set before the query, so a driver that lists no faces is not asked again.
  listed_ = true;
  ULONG_PTR id = 0;
  // Face index 0 asks for the number of faces, returned in place of a pointer; real faces count
  // from 1.
  const auto count = reinterpret_cast<ULONG_PTR>(q_.pfnQueryFont(dhpdev_, 0, 0, &id));
  for (ULONG i = 1; i <= count; ++i) {
    IFIMETRICS* pifi = q_.pfnQueryFont(dhpdev_, 0, i, &id);
    if (!pifi) continue;
    faces_.push_back(DeviceFace{i, pifi, FaceNameOf(pifi), FaceKindOf(pifi)});
    // Runs parallel to faces_, which Realize indexes together with it; a skipped face must add to
    // neither.
    keys_.push_back(Canonical(faces_.back().name));
  }
  return faces_;
}

const FD_GLYPHSET* DeviceFontMapper::GlyphSet() {
  if (!q_.pfnQueryFontTree) return nullptr;
  ULONG_PTR id = 0;
  return static_cast<const FD_GLYPHSET*>(q_.pfnQueryFontTree(dhpdev_, 0, 1, QFT_GLYPHSET, &id));
}

std::unique_ptr<RealizedFont> DeviceFontMapper::Realize(std::u16string_view face, LONG height_px,
                                                         double degrees) {
  const DeviceFace* best = nullptr;     // largest em not above the height
  const DeviceFace* smallest = nullptr;
  const std::u16string asked = Canonical(face);
  const std::vector<DeviceFace>& faces = Faces();
  for (size_t i = 0; i < faces.size(); ++i) {
    const DeviceFace& f = faces[i];
    if (f.name != face && keys_[i] != asked) continue;
    const FWORD em = f.pifi->fwdUnitsPerEm;
    if (!smallest || em < smallest->pifi->fwdUnitsPerEm) smallest = &f;
    // With ems 20, 30 and 50, a height of 40 picks 30, while a height of 10 fits none and falls
    // back to 20. Equal ems keep the face listed first.
    if (em <= height_px && (!best || em > best->pifi->fwdUnitsPerEm)) best = &f;
  }
  const DeviceFace* chosen = best ? best : smallest;
  if (!chosen) return nullptr;

  IFIMETRICS* pifi = chosen->pifi;
  // Bitmap faces keep their own size whatever height was asked; a scalable em of 20 at height 60
  // gets 3.0.
  const double scale =
      IsScalable(pifi) && pifi->fwdUnitsPerEm > 0 ? double(height_px) / pifi->fwdUnitsPerEm : 1.0;
  auto font = std::make_unique<RealizedFont>();
  font->pifi = pifi;
  font->xform = ScaleRotateXform(scale, degrees);
  FONTOBJ& fo = font->fo;
  fo.iUniq = next_uniq_++;
  fo.iFace = chosen->iFace;
  fo.flFontType = DEVICE_FONTTYPE;
  fo.iFile = 0;
  fo.sizLogResPpi = SIZEL{pifi->ptlAspect.x, pifi->ptlAspect.y};
  // Converts the em to points and avoids dividing by zero: em 30 at scale 1 and 200 dots per inch
  // is 10.8, stored as 11.
  if (pifi->ptlAspect.y > 0)
    fo.ulStyleSize = static_cast<ULONG>(std::lround(pifi->fwdUnitsPerEm * scale * 72 / pifi->ptlAspect.y));
  // Comes last because the driver is handed this font object and needs it filled in.
  if (auto m = Extents(*font)) fo.cxMax = m->cxMax;
  return font;
}

std::optional<FD_DEVICEMETRICS> DeviceFontMapper::Extents(RealizedFont& font) {
  if (!q_.pfnQueryFontData) return std::nullopt;
  FD_DEVICEMETRICS m{};
  if (q_.pfnQueryFontData(dhpdev_, font.object(), QFD_MAXEXTENTS, 0, nullptr, &m, sizeof m) !=
      static_cast<LONG>(sizeof m))
    return std::nullopt;
  return m;
}

std::optional<GLYPHDATA> DeviceFontMapper::Glyph(RealizedFont& font, HGLYPH hg) {
  if (!q_.pfnQueryFontData) return std::nullopt;
  GLYPHDATA gd{};
  // Only FD_ERROR means failure: with no bitmap buffer the return value is a size, not a count of
  // metrics bytes.
  if (q_.pfnQueryFontData(dhpdev_, font.object(), QFD_GLYPHANDBITMAP, hg, &gd, nullptr, 0) ==
      static_cast<LONG>(FD_ERROR))
    return std::nullopt;
  return gd;
}

std::vector<FIX> DeviceFontMapper::Advances(RealizedFont& font, std::string_view text) {
  std::vector<FIX> out;
  out.reserve(text.size());
  // Unsigned, so bytes from 0x80 up become glyph handles 128 to 255 instead of sign-extended
  // values.
  for (unsigned char c : text) {
    const auto gd = Glyph(font, c);
    // A failed glyph still adds an entry, keeping advances aligned with the text's bytes.
    out.push_back(gd ? gd->fxD : 0);
  }
  return out;
}

std::vector<DeviceFaceRow> ListDeviceFaces(FontQueries queries, DHPDEV dhpdev) {
  DeviceFontMapper mapper(queries, dhpdev);
  std::vector<DeviceFaceRow> rows;
  for (const DeviceFace& f : mapper.Faces()) {
    const IFIMETRICS* pifi = f.pifi;
    DeviceFaceRow row;
    row.face_index = f.iFace;
    for (char16_t c : f.name) row.name.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    row.em = pifi->fwdUnitsPerEm;
    row.ascent = pifi->fwdWinAscender;
    row.descent = pifi->fwdWinDescender;
    row.avg_width = pifi->fwdAveCharWidth;
    row.barcode = IsBarcode(f.kind);
    if (row.barcode) {
      // Not null here, since FaceKindOf gives a barcode kind only to records that have the block.
      const DeviceFaceParams* p = FaceParamsOf(pifi);
      row.bar_width = p->bar_width;
      row.bar_ratio = p->bar_ratio;
      row.bar_height = f.kind == FaceKind::Postnet ? p->postnet_height : pifi->fwdUnitsPerEm;
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace kavro::host
