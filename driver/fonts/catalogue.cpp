// Looking a catalogue number up at a resolution: which table row applies,
// the size's metrics, and whether the size is offered at all.
#include "fonts/catalogue.h"

#include "fonts/devfont.h"

namespace kavro {
namespace {

int ClassColumn(LONG dotsPerMm) {
  for (int c = 0; c < 4; ++c)
    if (kResolutionClasses[c] == dotsPerMm) return c;
  return -1;
}

// The base metrics of a text face; null for an OCR face in a class the
// catalogue does not know.
const TextFaceMetrics* TextMetricsFor(SHORT fontId, LONG dotsPerMm) {
  for (const TextFaceMetrics& t : kTextFaceMetrics)
    if (t.FontId == fontId) return &t;
  for (const OcrFaceMetrics& o : kOcrFaceMetrics)
    if (o.m.FontId == fontId && o.DotsPerMm == dotsPerMm) return &o.m;
  return nullptr;
}

// Narrow-bar width of a barcode face in a class; 0 when it is not offered there.
SHORT BarWidthFor(SHORT fontId, LONG dotsPerMm) {
  const int c = ClassColumn(dotsPerMm);
  if (c < 0) return 0;
  for (const BarWidthRow& row : kBarWidths)
    for (SHORT id : row.FontIds)
      if (id == fontId) return row.Width[c];
  return 0;
}

SHORT WidthFactor(FaceKind kind, SHORT ratio) {
  for (const BarWidthFactor& f : kBarWidthFactors)
    if (f.Kind == kind && (f.Ratio == 0 || f.Ratio == ratio)) return f.Factor;
  return 0;
}

const PostnetMetrics* PostnetFor(LONG dotsPerMm) {
  for (const PostnetMetrics& p : kPostnetMetrics)
    if (p.DotsPerMm == dotsPerMm) return &p;
  return nullptr;
}

// A text face size is offered from 8 to 72 points. Without a resolution no
// point size can be worked out, and no size is offered.
bool PointSizeOffered(LONG em, LONG dpi) {
  if (dpi <= 0) return false;
  const LONG p100 = em * 7200 / dpi;
  return p100 >= kMinPointSize100 && p100 <= kMaxPointSize100;
}

constexpr SHORT kNotOffered = -1;

}  // namespace

bool LookupFace(LONG n, LONG dpi, LONG dotsPerMm, FaceMetrics* pm, FONTPARAM* pfp) {
  SHORT fontId = 0, size = 0;
  if (!CatalogueEntry(n, &fontId, &size)) return false;
  const ResidentFace& face = lpResidentFontName[fontId - 1];

  *pm = FaceMetrics{};
  pfp->BarWidth = 0;
  pfp->BarRatio = 0;
  pfp->FontId = fontId;
  pfp->CmdLetter = static_cast<SHORT>(face.CmdLetter);
  pfp->HumanReadable = 0;
  pfp->PostnetHeight = 0;
  pfp->CellHeight = 0;
  pfp->CellWidth = 0;
  pfp->CellAscent = 0;

  switch (face.Kind) {
    case FaceKind::Symbol:
      pfp->BarWidth = kNotOffered;
      break;

    case FaceKind::Bitmap:
    case FaceKind::OcrB:
    case FaceKind::OcrA:
    case FaceKind::Scalable: {
      // Metrics scale with the magnification; the cell stays the base cell.
      const SHORT mag = size ? size : 1;
      if (const TextFaceMetrics* t = TextMetricsFor(fontId, dotsPerMm)) {
        *pm = FaceMetrics{static_cast<SHORT>(t->Em * mag), static_cast<SHORT>(t->Asc * mag),
                          static_cast<SHORT>(t->Desc * mag), static_cast<SHORT>(t->Avg * mag),
                          static_cast<SHORT>(t->Gap * mag)};
        pfp->CellHeight = t->CellHeight;
        pfp->CellWidth = t->CellWidth;
        pfp->CellAscent = t->CellAscent;
      }
      if (face.Kind != FaceKind::Scalable && !PointSizeOffered(pm->Em, dpi)) pfp->BarWidth = kNotOffered;
      break;
    }

    case FaceKind::Code39:
    case FaceKind::Code128:
    case FaceKind::Ean13:
    case FaceKind::UpcA: {
      const SHORT width = BarWidthFor(fontId, dotsPerMm);
      if (!width) {
        pfp->BarWidth = kNotOffered;
        break;
      }
      const SHORT ratio = face.Kind == FaceKind::Code39 ? NameRatio(face.Name) : SHORT{2};
      const SHORT height = static_cast<SHORT>(kBarHeights720[size - 1] * dpi / 720);
      *pm = FaceMetrics{height, height, 0, static_cast<SHORT>(WidthFactor(face.Kind, ratio) * width), 0};
      pfp->BarWidth = width;
      pfp->BarRatio = ratio;
      pfp->HumanReadable = NameHasStar(face.Name) ? 'Y' : 'N';
      if (face.Kind == FaceKind::Ean13 || face.Kind == FaceKind::UpcA)
        pfp->CellWidth = static_cast<SHORT>(7 * width);
      break;
    }

    case FaceKind::Postnet: {
      // Offered in every class the catalogue knows; it has no values for others.
      const PostnetMetrics* p = PostnetFor(dotsPerMm);
      if (!p) {
        pfp->BarWidth = kNotOffered;
        break;
      }
      *pm = FaceMetrics{p->Em, p->Asc, p->Desc, p->Avg, p->Gap};
      pfp->BarWidth = p->BarWidth;
      pfp->HumanReadable = 'N';
      pfp->PostnetHeight = p->Em;
      break;
    }
  }
  return true;
}

}  // namespace kavro
