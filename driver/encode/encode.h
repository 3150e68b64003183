// Graphic field encodings: the number formatter, the hexadecimal download
// prefix, and the two row compressors of the hexadecimal form.
#pragma once

#include "engine/ddi.h"

// value as decimal (radix 10) or upper-case hexadecimal (radix 16) digits,
// NUL-terminated, no sign, no leading zeros. Returns psz, or null for any
// other radix (psz untouched). Requires 11 bytes at psz for radix 10, 9 for 16.
char* kltoa(LONG value, char* psz, INT radix);

// "~DGTMP,<w*h>,<w>,\n" into psz (31 bytes).
void SetupPrefix(LONG bytesPerRow, LONG rows, char* psz);

// One row of hexadecimal text (digits, a line feed, a NUL; cb = digits + 1)
// against the previous row: ":" for a repeat, else the row with its trailing
// run of 0 or F digits replaced by "," or "!". pOut and pPrev hold cb + 1 bytes.
void Compression(char* pOut, const char* pRow, char* pPrev, LONG cb);

// Runs of repeated characters of a NUL-terminated line of cb characters as
// repeat-count letters. pOut holds cb + 1 bytes; the output is never longer.
void ADCompression(char* pOut, const char* pIn, LONG cb);

// The hexadecimal row text of a whole image of h rows of w bytes: each row
// as 2 * w upper-case digits (high nibble first), a line feed and a NUL, so
// that row r starts at r * (2 * w + 2). The digits are those kltoa gives.
void HexRows(char* pOut, const BYTE* data, LONG w, LONG h);

// Quarter turn anticlockwise of a 1-bpp bitmap of rows x bytesPerRow: the
// destination has 8 * bytesPerRow rows of (rows / 8) bytes; rows past the
// last multiple of 8 are not used. pDst must not overlap pSrc.
void kRotateBitmap(BYTE* pDst, const BYTE* pSrc, LONG bytesPerRow, LONG rows);

namespace kavro {
// Zeroes cb bytes at pv; a count of zero or less does nothing.
void _clrmem(void* pv, LONG cb);

// The raster paths come in several instruction sets; each gives the same
// bytes as the others. The public routines above take the best one the
// machine runs; the *With variants let tests run each path. kAvx512 has a
// form of its own in the quarter turn; elsewhere it runs the AVX2 one.
enum class Isa : uint8_t { kPortable, kSse2, kAvx2, kAvx512 };
bool IsaSupported(Isa isa);
Isa BestIsa();

void HexRowsWith(Isa isa, char* pOut, const BYTE* data, LONG w, LONG h);
void kRotateBitmapWith(Isa isa, BYTE* pDst, const BYTE* pSrc, LONG bytesPerRow, LONG rows);

// Page preparation, with the results of the byte-by-byte loops: for each
// of the n bytes, delta = NOT (data XOR prev), then prev = data; and data =
// NOT data.
void PageDifferenceWith(Isa isa, BYTE* delta, BYTE* prev, const BYTE* data, size_t n);
void InvertWith(Isa isa, BYTE* data, size_t n);

// The rectangle of the inked (not 0xFF) bytes of h rows of w bytes: the
// first and last row that hold one, and the smallest and largest byte
// column of any. firstRow is -1 (and the rest -1, w, -1) when no byte is inked.
struct InkBox {
  LONG firstRow, lastRow, firstCol, lastCol;
};
InkBox FindInkWith(Isa isa, const BYTE* bits, LONG w, LONG h);

// ADCompression that returns the length of what it wrote (without the NUL).
size_t ADCompressionWith(Isa isa, char* pOut, const char* pIn, LONG cb);

// Compression followed by ADCompression of its result, in one pass and
// without the intermediate line: pOut receives what ADCompression would
// write, pPrev is updated as Compression updates it. Returns the length of
// pOut without its NUL. Requires the same buffers as Compression and a row
// text with no NUL among its cb characters (as HexRows makes it).
size_t CompressRow(Isa isa, char* pOut, const char* pRow, char* pPrev, LONG cb);

// CompressRow of the row text of w >= 8 bitmap bytes, made from the bitmap
// row itself: the text is built in pWork only when the row is not a repeat,
// and coded in place. prevRow is the bitmap row before (null for the first
// row of a page). No previous-row text is kept: a caller that needs what
// CompressRow leaves in its previous-row buffer makes it with HexRowsWith
// from the last bitmap row that was not coded as a repeat. pWork receives
// what CompressRow would write to pOut; the length without the NUL is
// returned. Requires pWork of kRowWorkBytes(w) bytes.
inline constexpr size_t kRowLag = 64;        // how far the text lies behind pWork
inline constexpr size_t kRowReadSlack = 96;  // readable bytes the coder needs past the text
constexpr size_t kRowWorkBytes(size_t w) { return kRowLag + 2 * w + 2 + kRowReadSlack; }
size_t CompressBitmapRow(Isa isa, char* pWork, const BYTE* row, const BYTE* prevRow, size_t w);
}  // namespace kavro
