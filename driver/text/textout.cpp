// Text output dispatch: text in a device face becomes a field of the label
// being built, written at once; any other text goes back to the engine,
// which renders it into the page bitmap.
//
// The whole output of one call is built in one command buffer and written
// with one call. The buffer is on the stack when the string's worst case
// fits there, which covers ordinary label text without any allocation;
// longer strings get a block from the engine sized to their worst case.
// When that block cannot be had, the call fails before anything of the
// field (or its label header) is written, and the engine learns why.
#include "engine/engine.h"
#include "fonts/catalogue.h"
#include "fonts/devfont.h"
#include "output/label.h"
#include "text/fields.h"
#include "text/text.h"

namespace kavro {

char* PutTextField(char* pEnd, const RECTL& box, bool landscape, LONG widthDots, const FONTPARAM* pfp,
                   const WCHAR* pwsz, LONG count) {
  const LONG h = box.bottom - box.top;
  const bool scalable = pfp->FontId == kScalableFontId;
  LONG m = h / pfp->CellHeight;  // whole magnifications of the base cell that fit the box
  if (m == 0) m = 1;

  // Bitmap faces sit on their ascent (one dot less upright); the scalable
  // face on a line four fifths down the box.
  const LONG along = scalable ? box.top + (8 * h) / 10 : box.top + (pfp->CellAscent - (landscape ? 0 : 1)) * m;
  char* p = landscape ? PutPosition(pEnd, along, widthDots - box.left) : PutPosition(pEnd, box.left, along);
  p = PutString(p, kpl::kFont);
  *p++ = static_cast<char>(pfp->CmdLetter);
  p = PutString(p, OrientationText(landscape));
  if (scalable) {
    p = PutNumber(p, h);
  } else {
    p = PutNumber(p, m * pfp->CellHeight);
    p = PutString(p, kpl::kComma);
    p = PutNumber(p, m * pfp->CellWidth);
  }
  return PutText(pwsz, count, p);
}

}  // namespace kavro

using namespace kavro;

namespace {

// The command buffer on the stack: fields of strings up to about 90
// characters (the worst case of escaping) fit.
constexpr size_t kLocalFieldRoom = 1024;

}  // namespace

extern "C" BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                    RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                    MIX mix) {
  ENGDEBUGPRINT("KAVRO: ", "DrvTextOut\n");
  DeviceInfo* pDev = reinterpret_cast<DeviceInfo*>(pso->dhpdev);
  Comment(pDev, kpl::kFxTextOut);

  // Only a device face's record carries a parameter block; every other font
  // counts as font id 0.
  IFIMETRICS* pifi = FONTOBJ_pifi(pfo);
  const FONTPARAM* pfp = (pfo->flFontType & DEVICE_FONTTYPE) ? FontParamOf(pifi) : nullptr;
  if (!pfp || pfp->FontId == 0) {
    Comment(pDev, kpl::kFxSendToGdi);
    return EngTextOut(pso, pstro, pfo, pco, prclExtra, prclOpaque, pboFore, pboOpaque, pptlOrg, mix);
  }

  const LONG count = static_cast<LONG>(pstro->cGlyphs);
  char local[kLocalFieldRoom];
  char* buffer = local;
  const size_t room = FieldRoom(count);
  if (room > sizeof local) {
    buffer = static_cast<char*>(AllocMem(room));
    if (!buffer) {
      ENGDEBUGPRINT("KAVRO: ", "DrvTextOut: no memory for a field of %u characters\n", pstro->cGlyphs);
      EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return FALSE;
    }
  }

  if (!pDev->LabelOpen) {
    if (pDev->PrinterKeeps) {
      // The printer lets go of the image it kept; whatever this page
      // becomes, nothing is kept any more.
      WriteText(pDev->hPrinter, kpl::kResetLabel);
      pDev->PrinterKeeps = 0;
    }
    OpenLabel(pDev, pDev->PageCount == 0 || DeltaActive(pDev));
  }

  buffer[0] = '\0';
  const RECTL& box = pco->rclBounds;
  const bool landscape = pDev->Orientation != 1;
  char* end = pfp->FontId >= kFirstBarcodeFontId
                  ? PutBarcode(buffer, box, landscape, pDev->WidthDots, pfp, pstro->pwszOrg, count)
                  : PutTextField(buffer, box, landscape, pDev->WidthDots, pfp, pstro->pwszOrg, count);
  WriteBytes(pDev->hPrinter, buffer, static_cast<size_t>(end - buffer));

  if (buffer != local) EngFreeMem(buffer);
  return TRUE;
}
