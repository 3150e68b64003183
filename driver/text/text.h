// Text output: device text as KPL text and barcode fields.
//
// Every field one text call produces is assembled in one NUL-terminated
// command buffer. The writers below append at the buffer's current end (the
// position of its NUL) and return the new end; the caller provides the room,
// which the *Room functions give.
#pragma once

#include <cstddef>

#include "engine/ddi_text.h"

struct FONTPARAM;

namespace kavro {

// ------------------------------------------------------------------ field text
// One printer byte per code unit of pwsz into pOut: control characters and
// code units from 0x8000 up as 0xDF, Latin-1 as itself, the named characters
// by the table, the rest by their low byte. A code unit whose byte would be 0
// becomes 0xDF as well, so that the NUL-terminated field keeps its end.
// A count of 0 or less maps nothing.
void ConvertToKPL(BYTE* pOut, const WCHAR* pwsz, LONG count);

// Bytes PutText needs from the buffer's end on for count code units, NUL
// included: the mapped data is staged at the far end of this room.
size_t PutTextRoom(LONG count);

// Appends "\r\n^FV", the mapped data with "^", "," and "~" given other roles
// while it is sent, the roles restored, "^FS\r\n" and a NUL; returns the NUL's
// position. Requires PutTextRoom(count) bytes at pEnd.
char* PutText(const WCHAR* pwsz, LONG count, char* pEnd);

// ------------------------------------------------------------------ field commands
// Most bytes one field command takes before its data: at most five numbers
// of ten digits and 30 bytes of letters and separators.
inline constexpr size_t kFieldCommandRoom = 5 * 10 + 30;

// The command buffer for a call with count code units: up to two fields.
inline size_t FieldRoom(LONG count) {
  // PutTextRoom is linear in the count, so two slices need no more than this.
  return 2 * kFieldCommandRoom + PutTextRoom(count) + PutTextRoom(0);
}

// The orientation text of a field: "N," portrait, "B," landscape.
const char* OrientationText(bool landscape);

// Appends a NUL-terminated piece / a number in decimal; return the new end.
char* PutString(char* pEnd, const char* psz);
char* PutNumber(char* pEnd, LONG value);

// Appends "^FT", x, ",", y. A coordinate below 0 (a box beyond the page's
// edge) is written as 0: the printer has no negative positions, and the
// number routine would drop the sign.
char* PutPosition(char* pEnd, LONG x, LONG y);

// The text field for a string drawn in a text face (font ids 1 to 7 and the
// scalable face) in the text box: position, font command, data, field end.
char* PutTextField(char* pEnd, const RECTL& box, bool landscape, LONG widthDots, const FONTPARAM* pfp,
                   const WCHAR* pwsz, LONG count);

// The barcode field (or, for EAN-13 and UPC-A with more characters than the
// symbol holds, the field and its extension field) for a string drawn in a
// barcode face in the text box (left, top, bottom are used).
char* PutBarcode(char* pEnd, const RECTL& box, bool landscape, LONG widthDots, const FONTPARAM* pfp,
                 const WCHAR* pwsz, LONG count);

}  // namespace kavro

extern "C" BOOL APIENTRY DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                    RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                    MIX mix);
