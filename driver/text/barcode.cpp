// Barcode fields: a string drawn in a barcode face becomes a field that the
// printer's own barcode generator draws.
//
// All sizes come from the text box: the bars are half its height, and the
// field sits on a line one fifth of the height above its bottom. EAN-13 and
// UPC-A begin two digits to the right of the box (the symbol's quiet zone
// and leading guard), and characters beyond the symbol's data go to a
// UPC/EAN extension symbol placed after it.
#include "fonts/devfont.h"
#include "output/kpl.h"
#include "text/fields.h"
#include "text/text.h"

namespace kavro {
namespace {

// Characters of the main symbol of EAN-13 and UPC-A; the rest are the extension's.
constexpr LONG kEan13Digits = 12;
constexpr LONG kUpcADigits = 11;

}  // namespace

char* PutBarcode(char* pEnd, const RECTL& box, bool landscape, LONG widthDots, const FONTPARAM* pfp,
                 const WCHAR* pwsz, LONG count) {
  const char letter = static_cast<char>(pfp->CmdLetter);
  const bool ean = letter == 'E', upc = letter == 'U';
  const char* o = OrientationText(landscape);
  const char humanReadable[2] = {static_cast<char>(pfp->HumanReadable & 0xFF), '\0'};

  const LONG h = box.bottom - box.top;
  const LONG barHeight = h / 2;
  const LONG extensionHeight = (3 * barHeight) / 4;
  const LONG line = box.bottom - (2 * h) / 10;
  const LONG cw = pfp->CellWidth;
  const LONG leadIn = ean || upc ? 2 * cw : 0;

  char* p = landscape ? PutPosition(pEnd, line, widthDots - box.left - leadIn)
                      : PutPosition(pEnd, box.left + leadIn, line);
  p = PutString(p, kpl::kBarDefaults);
  p = PutNumber(p, pfp->BarWidth);
  if (letter == '3') {
    p = PutString(p, kpl::kComma);
    p = PutNumber(p, pfp->BarRatio);
    p = PutString(p, kpl::kRatioTail);
    p = PutNumber(p, barHeight);
  }
  p = PutString(p, kpl::kBarcode);
  *p++ = letter;
  p = PutString(p, o);
  if (letter == '3') p = PutString(p, kpl::kNoCheckDigit);
  p = PutNumber(p, letter == 'Z' ? LONG{pfp->PostnetHeight} : barHeight);
  p = PutString(p, kpl::kComma);
  p = PutString(p, humanReadable);
  p = PutString(p, kpl::kNotAbove);

  const LONG mainDigits = ean ? kEan13Digits : upc ? kUpcADigits : count;
  if (!(ean || upc) || count <= mainDigits) return PutText(pwsz, count, p);
  p = PutText(pwsz, mainDigits, p);

  // The extension, sixteen digits on; the landscape UPC-A form has no half digit.
  const LONG offset = 16 * cw + (landscape && upc ? 0 : cw / 2);
  p = landscape ? PutPosition(p, line, widthDots - box.left - offset) : PutPosition(p, box.left + offset, line);
  p = PutString(p, kpl::kExtension);
  p = PutString(p, o);
  p = PutNumber(p, extensionHeight);
  p = PutString(p, kpl::kComma);
  return PutText(pwsz + mainDigits, count - mainDigits, p);
}

}  // namespace kavro
