// Hexadecimal row text and its two compressors.
//
// Row text: each bitmap byte as two upper-case digits, high nibble first,
// then a line feed and a NUL, rows one after the other at a fixed stride.
//
// Compression looks at a whole row: a row equal to the previous one becomes
// ":", else its trailing run of 0 or F digits (two or more) becomes "," or
// "!"; when the run has an odd length one digit of it stays, so that the fill
// character starts a byte. ADCompression then codes every run of a repeated
// character as count letters before the character: at most one of g..y
// (multiples of 20) and one of G..Y (1 to 19), at most 399 per pair, longer
// runs split into pairs of 399 and a rest. A run of 2 codes as 2 characters
// and longer runs as at most 3, so the output is never longer than its input.
//
// Entry points. The graphic field writer calls CompressBitmapRow for every
// row of 8 bytes or more: it finds repeats on the bitmap rows, makes a row's
// text only when it is not a repeat, and codes it where it was made. Narrower
// rows go through HexRows and CompressRow, which does Compression and
// ADCompression in one pass on ready row text. Compression and ADCompression
// themselves are the two passes one at a time, for callers that want them.
//
// Speed: every page row passes through all three steps. The text is made 16
// or 32 bytes at a time. The run coder does not walk the line character by
// character: it first marks, 64 characters per word, where each run ends
// (a character that differs from its successor) and where each run starts
// (the character after an end). Runs of one are both; they are left in the
// line as they are. XOR of the two marks leaves exactly the first and last
// character of every longer run, in order, start then end; the coder takes
// them two at a time with count-trailing-zeros, copies the literal stretch
// before each run 32 bytes at a time and writes the run's count letters from
// a table. Its cost follows the number of runs of two or more, not the
// length of the line, and no branch depends on where a run ends. CompressRow
// compares the row with the previous one and copies it over the previous row
// in the same pass, then feeds the row straight into the run coder, so a row
// is read twice in all.
//
// Instruction sets: the coder below is written once, as templates over the
// primitives of one instruction set (RowOps: the run-end marks, the digits,
// the byte compares, the pair letters), which live in rows_portable.h and
// x86/rows_*_impl.h; nothing here names an instruction. Each entry point
// hands its whole step to isa::Dispatch, which runs it in an entry built for
// the instruction set asked for, one call per row. The repeat test of
// CompressRow and Compression is the exception: its vector form is SSE2 in
// every set, so it runs inline (isa::DispatchInline) and a repeated row costs
// no call at all.
#include <bit>
#include <cstring>
#include <type_traits>

#include "encode/encode.h"
#include "encode/isa.h"
#include "encode/load.h"
#include "encode/rows_portable.h"
#include "encode/tables.h"

#if defined(__SSE2__)
#include "encode/x86/rows_avx2_impl.h"
#include "encode/x86/rows_sse2_impl.h"
#endif

namespace {

using kavro::Isa;
using kavro::rows::RowOps;

constexpr char kRepeatLine[] = ":\n";  // a row equal to the previous one
constexpr char kFillZero = ',';        // the rest of the row is 0 digits
constexpr char kFillOnes = '!';        // the rest of the row is F digits

constexpr char kPairLetter = kavro::kRunCodes[2].letters[0];  // the count letter of a run of two

// Start of the run of characters equal to c that ends at p[last]
// (requires p[last] == c); the scan goes no lower than p[0].
size_t TrailingRunStart(const char* p, size_t last, char c) {
  const uint64_t pattern = 0x0101010101010101ull * static_cast<uint8_t>(c);
  size_t start = last;  // p[start .. last] are all c
  while (start >= 8) {
    const uint64_t diff = kavro::Load64(p + start - 8) ^ pattern;
    // Little-endian: the highest differing byte is the one nearest the run.
    if (diff != 0) return start - static_cast<size_t>(std::countl_zero(diff) >> 3);
    start -= 8;
  }
  while (start > 0 && p[start - 1] == c) --start;
  return start;
}

// ---------------------------------------------------------------- run coder

// A run of k characters c (1 to kMaxRun): its count letters, then c. Both
// letter slots are stored whatever the count, so no branch depends on it;
// requires 2 writable bytes at out, which the run itself guarantees, since
// out never runs ahead of the input position.
KAVRO_INLINE inline char* PutRun(char* out, char c, size_t k) {
  const kavro::RunCode& rc = kavro::kRunCodes[k];
  std::memcpy(out, rc.letters, 2);
  out += rc.count;
  *out++ = c;
  return out;
}

// A run of k >= 2 characters c, split into pieces of at most kMaxRun.
inline char* PutLongRun(char* out, char c, size_t k) {
  for (; k > kavro::kMaxRun; k -= kavro::kMaxRun) out = PutRun(out, c, kavro::kMaxRun);
  return PutRun(out, c, k);
}

// Copies the literal characters [lit, end) to out; returns the advanced out.
// 32 bytes at a time, which requires 32 readable bytes from end on and 32
// writable bytes from the returned position on. An empty stretch costs one
// block too, and no branch; most stretches take no more than the first block.
// Each block is the instruction set's 32-byte copy (one move with AVX2). The
// buffers never overlap.
template <class Ops>
KAVRO_INLINE inline char* PutLiterals(char* out, const char* lit, const char* end) {
  char* const stop = out + (end - lit);
  Ops::Copy32(out, lit);
  for (lit += 32, out += 32; lit < end; lit += 32, out += 32) Ops::Copy32(out, lit);
  return stop;
}

// Where the run coder stands between the marks of the line.
struct Coder {
  char* out;        // next output character
  const char* lit;  // first input character not yet written
  size_t openRun;   // characters so far of a longer run whose end is not yet seen, or 0
  char openChar;    // the character of that run
};

// Codes the marks (first and last characters of longer runs, in order) of
// the 64 characters from word. A run that is open on entry ends at the first
// mark; when openAtEnd, the last mark starts a run that goes on past the
// word. The marks between come in pairs: runs that begin and end inside the
// word are at most 64 long and need no split. The literal copies need 32
// readable and writable bytes past the word.
template <class Ops>
KAVRO_INLINE inline void CodeWord(Coder& c, const char* word, uint64_t marks, bool openAtEnd) {
  if (c.openRun != 0) {
    if (marks == 0) {  // the open run covers the whole word
      c.openRun += 64;
      return;
    }
    const size_t e = static_cast<size_t>(std::countr_zero(marks));
    marks &= marks - 1;
    c.out = PutLongRun(c.out, c.openChar, c.openRun + e + 1);
    c.lit = word + e + 1;
    c.openRun = 0;
  }
  const unsigned lastMark = 63u - static_cast<unsigned>(std::countl_zero(marks | 1));
  if (openAtEnd) marks &= ~(uint64_t{1} << lastMark);
  char* out = c.out;
  const char* lit = c.lit;
  while (marks != 0) {
    const char* const s = word + std::countr_zero(marks);
    marks &= marks - 1;
    const char* const e = word + std::countr_zero(marks);
    marks &= marks - 1;
    out = PutLiterals<Ops>(out, lit, s);
    out = PutRun(out, *s, static_cast<size_t>(e - s) + 1);
    lit = e + 1;
  }
  if (openAtEnd) {
    const char* const s = word + lastMark;
    out = PutLiterals<Ops>(out, lit, s);
    lit = s;
    c.openRun = 64 - lastMark;
    c.openChar = *s;
  }
  c.out = out;
  c.lit = lit;
}

// Codes the words of p[0..n), n >= 1, the last one cut at n: nothing past
// the line counts, and its last character ends a run. startCarry says whether
// p[0] starts a run. Reads 64 + kSlack characters from each word on; the
// literal copies need 32 writable bytes past the output.
//
// When p is writable (Ch not const), runs of exactly two characters inside a
// word are coded where they lie: the first character becomes the letter of
// the count 2, the second stays, so the pair keeps its length and goes out
// with the literals. Only runs of three or more, and pairs that straddle two
// words, are left for the marks, which roughly halves the number of runs the
// coder visits on label rows. The line then no longer holds its text.
template <class Ops, typename Ch>
KAVRO_INLINE inline void CodeWords(Coder& c, Ch* p, size_t n, uint64_t startCarry) {
  constexpr bool kPairsInPlace = !std::is_const_v<Ch>;
  // Marks of one word from its run ends, the bits at and past valid cleared:
  // a start follows an end.
  const auto marksOf = [&startCarry, p](uint64_t ends, uint64_t valid, size_t at) KAVRO_INLINE {
    const uint64_t starts = ((ends << 1) | startCarry) & valid;
    startCarry = ends >> 63;
    uint64_t marks = starts ^ ends;
    if constexpr (kPairsInPlace) {
      // A start that is no end, followed by an end: a run of two in the word.
      const uint64_t pairs = starts & ~ends & (ends >> 1);
      marks &= ~(pairs | pairs << 1);
      if (pairs != 0) Ops::PutPairLetters64(p + at, pairs, kPairLetter);
    } else {
      (void)p, (void)at;
    }
    return marks;
  };
  for (size_t at = 0; at < n; at += 64) {
    const uint64_t ends = Ops::RunEnds64(p + at);
    if (n - at > 64) {
      CodeWord<Ops>(c, p + at, marksOf(ends, ~uint64_t{0}, at), (ends >> 63) == 0);
    } else {
      const size_t left = n - at;
      const uint64_t valid = left == 64 ? ~uint64_t{0} : (uint64_t{1} << left) - 1;
      CodeWord<Ops>(c, p + at, marksOf((ends & valid) | uint64_t{1} << (left - 1), valid, at), false);
    }
  }
}

// The run-length letters of the line in[0..len) into out, NUL-terminated;
// returns the length written. Requires len >= 1, out of len + 1 bytes. Every
// character of the line takes part, the last one ending a run.
//
// Words are coded in place while 32 characters past them remain. The rest of
// the line, under 96 characters, is copied into a padded buffer and coded
// into another, so that the block copies need no bounds checks, and the
// result is copied out in one piece.
template <class Ops>
KAVRO_INLINE inline size_t CodeRuns(char* const out0, const char* const in, const size_t len) {
  constexpr size_t kSlack = 32;  // bytes past a word that the literal copies touch
  Coder c{out0, in, 0, '\0'};
  size_t base = 0;
  uint64_t startCarry = 1;  // position 0 starts a run
  for (; base + 64 + kSlack <= len; base += 64) {
    const uint64_t ends = Ops::RunEnds64(in + base);
    const uint64_t starts = (ends << 1) | startCarry;
    startCarry = ends >> 63;
    CodeWord<Ops>(c, in + base, starts ^ ends, (ends >> 63) == 0);
  }
  // Here len - base >= kSlack unless base is 0, so the literals up to base
  // can still be copied in blocks. An open run has no literals behind it.
  if (c.openRun == 0 && c.lit < in + base) c.out = PutLiterals<Ops>(c.out, c.lit, in + base);

  // The rest of the line lies at tail: the last kTail characters of a line
  // at least that long are copied as one block, so that the rest ends at
  // the end of that block.
  constexpr size_t kTail = 64 + kSlack;
  const size_t n = len - base;  // 1 .. kTail - 1 characters left
  char tailIn[kTail + 64 + kSlack + 1] = {};
  char tailOut[kTail + kSlack + 1];
  const char* tail = tailIn;
  if (len >= kTail) {
    std::memcpy(tailIn, in + len - kTail, kTail);
    tail = tailIn + kTail - n;
  } else {
    std::memcpy(tailIn, in, len);
  }
  Coder t{tailOut, tail, c.openRun, c.openChar};
  CodeWords<Ops>(t, tail, n, startCarry);
  char* const tailEnd = PutLiterals<Ops>(t.out, t.lit, tail + n);
  const size_t tailLen = static_cast<size_t>(tailEnd - tailOut);
  std::memcpy(c.out, tailOut, tailLen);
  char* const out = c.out + tailLen;
  *out = '\0';
  return static_cast<size_t>(out - out0);
}

// The same where the line may be read past its end and the output lags the
// input: in = out + kavro::kRowLag or more, and kavro::kRowReadSlack bytes
// after the line are readable. The output then never overtakes what is still
// to be read (the literal copies run at most 32 bytes past the output, which
// stays kRowLag behind the input), and the whole line goes word by word,
// with no padded copies. The line is written to: its runs of two are coded
// in place.
template <class Ops>
KAVRO_INLINE inline size_t CodeRunsLagging(char* const out0, char* const in, const size_t len) {
  Coder c{out0, in, 0, '\0'};
  CodeWords<Ops>(c, in, len, 1);
  char* const out = PutLiterals<Ops>(c.out, c.lit, in + len);
  *out = '\0';
  return static_cast<size_t>(out - out0);
}

// ---------------------------------------------------------------- whole rows

// Where Compression cuts a changed row of len characters (digits and line
// feed, len >= 2): keep is the number of characters kept as they are; when
// fill is not NUL, they are followed by the digit odd (when not NUL), fill
// and a line feed.
struct Cut {
  size_t keep;
  char odd;
  char fill;
};
Cut CutRow(const char* row, size_t len) {
  // Rows of up to two digits are never shortened.
  const size_t digits = len - 1;
  const char last = digits > 2 ? row[digits - 1] : '\0';
  const char fill = last == '0' ? kFillZero : last == 'F' ? kFillOnes : '\0';
  const size_t start = fill != '\0' ? TrailingRunStart(row, digits - 1, last) : digits;
  const size_t run = digits - start;
  if (run < 2) return {len, '\0', '\0'};
  return {start, (run & 1) ? last : '\0', fill};
}

// CutRow of the text of the bitmap row row[0..w), w >= 2, found from the
// bytes: the trailing run of 0 (or F) digits is the trailing run of 0x00 (or
// 0xFF) bytes, and one digit more when the byte before ends in that digit.
KAVRO_INLINE inline Cut CutBitmapRow(const BYTE* row, size_t w) {
  const size_t len = 2 * w + 1;
  const unsigned last = row[w - 1] & 15u;
  if (last != 0 && last != 15) return {len, '\0', '\0'};
  const BYTE full = last == 0 ? 0x00 : 0xFF;
  const char* const bytes = reinterpret_cast<const char*>(row);
  const size_t start = row[w - 1] == full ? TrailingRunStart(bytes, w - 1, static_cast<char>(full)) : w;
  const size_t run = 2 * (w - start) + (start > 0 && (row[start - 1] & 15u) == last ? 1 : 0);
  if (run < 2) return {len, '\0', '\0'};
  const char digit = kavro::kHexDigits[last];
  return {2 * w - run, (run & 1) ? digit : '\0', last == 0 ? kFillZero : kFillOnes};
}

// The end of a cut row after its kept characters; returns the end of it.
char* PutCutEnd(char* out, const Cut& cut) {
  if (cut.odd != '\0') *out++ = cut.odd;
  *out++ = cut.fill;
  *out++ = '\n';
  *out = '\0';
  return out;
}

// The 2 * w digits of one row, its line feed and its NUL.
template <class Ops>
KAVRO_INLINE inline void HexRow(char* out, const BYTE* in, size_t w) {
  Ops::HexDigits(out, in, w);
  out[2 * w] = '\n';
  out[2 * w + 1] = '\0';
}

// The row text of h rows of w bytes.
template <class Ops>
KAVRO_INLINE inline void HexRowsOf(char* out, const BYTE* data, size_t w, size_t h) {
  const size_t stride = 2 * w + 2;
  for (size_t r = 0; r < h; ++r) HexRow<Ops>(out + r * stride, data + r * w, w);
}

// CompressRow of a row text of len >= 2 characters that is not a repeat
// (already copied over the previous row).
template <class Ops>
KAVRO_INLINE inline size_t CompressChangedRowText(char* pOut, const char* pRow, char* pPrev, size_t len) {
  pPrev[len] = '\0';
  const Cut cut = CutRow(pRow, len);
  if (cut.fill == '\0' && len < 3) {
    // As ADCompression does, a line of two characters is copied.
    std::memcpy(pOut, pRow, len);
    pOut[len] = '\0';
    return len;
  }
  // Uncut, the whole row (line feed included) goes through the run coder.
  // Cut, the kept characters end a run (the next one differs from them), so
  // they are coded on their own and the cut's end follows as it is: none of
  // its characters repeats its neighbour. A cut line that is shorter than
  // three characters is the fill and the line feed, which the coder keeps as
  // well.
  const size_t coded = cut.keep > 0 ? CodeRuns<Ops>(pOut, pRow, cut.keep) : 0;
  if (cut.fill == '\0') return coded;
  return static_cast<size_t>(PutCutEnd(pOut + coded, cut) - pOut);
}

// CompressBitmapRow, w >= 8.
template <class Ops>
KAVRO_INLINE inline size_t CompressBitmapRowBytes(char* pWork, const BYTE* row, const BYTE* prevRow, size_t w) {
  // The row text repeats the previous row's text exactly when the bitmap row
  // repeats the bitmap row before it: every row since the last one that was
  // not a repeat has been equal to it.
  if (prevRow != nullptr && Ops::BytesEqual(row, prevRow, w)) {
    std::memcpy(pWork, kRepeatLine, sizeof kRepeatLine);
    return sizeof kRepeatLine - 1;
  }
  char* const text = pWork + kavro::kRowLag;
  HexRow<Ops>(text, row, w);
  const Cut cut = CutBitmapRow(row, w);
  // As in CompressChangedRowText: the whole row, or the kept characters alone.
  const size_t coded = cut.keep > 0 ? CodeRunsLagging<Ops>(pWork, text, cut.keep) : 0;
  if (cut.fill == '\0') return coded;
  return static_cast<size_t>(PutCutEnd(pWork + coded, cut) - pWork);
}

// ---------------------------------------------------------------- routines

// What the entry points hand to isa::Dispatch: one step of the coder over the
// primitives of the tag's instruction set.
constexpr auto kHexRows = [](auto tag, char* out, const BYTE* data, size_t w, size_t h) KAVRO_INLINE {
  HexRowsOf<RowOps<decltype(tag)>>(out, data, w, h);
};
constexpr auto kCodeRuns = [](auto tag, char* out, const char* in, size_t len) KAVRO_INLINE {
  return CodeRuns<RowOps<decltype(tag)>>(out, in, len);
};
constexpr auto kCompressChangedRowText = [](auto tag, char* out, const char* row, char* prev, size_t len) KAVRO_INLINE {
  return CompressChangedRowText<RowOps<decltype(tag)>>(out, row, prev, len);
};
constexpr auto kCompressBitmapRow = [](auto tag, char* work, const BYTE* row, const BYTE* prevRow, size_t w)
    KAVRO_INLINE { return CompressBitmapRowBytes<RowOps<decltype(tag)>>(work, row, prevRow, w); };

// Copies n bytes of row over prev and tells whether they were equal already;
// inlined into the caller, in the forms of the baseline instruction sets.
KAVRO_INLINE inline bool CopyCompare(Isa isa, char* prev, const char* row, size_t n) {
  constexpr auto kCopyCompare = [](auto tag, char* p, const char* r, size_t k) KAVRO_INLINE {
    return RowOps<decltype(tag)>::CopyCompare(p, r, k);
  };
  return kavro::isa::DispatchInline(isa, kCopyCompare, prev, row, n);
}

}  // namespace

namespace kavro {

void HexRowsWith(Isa isa, char* pOut, const BYTE* data, LONG w, LONG h) {
  if (w < 0 || h <= 0) return;
  const size_t rowBytes = static_cast<size_t>(w), rows = static_cast<size_t>(h);
  isa::Dispatch(isa, kHexRows, pOut, data, rowBytes, rows);
}

size_t ADCompressionWith(Isa isa, char* pOut, const char* pIn, LONG cb) {
  const size_t len = cb > 0 ? static_cast<size_t>(cb) : 0;
  if (len < 3) {
    std::memcpy(pOut, pIn, len);
    pOut[len] = '\0';
    return len;
  }
  return isa::Dispatch(isa, kCodeRuns, pOut, pIn, len);
}

size_t CompressRow(Isa isa, char* pOut, const char* pRow, char* pPrev, LONG cb) {
  if (cb < 2) {
    // No digits: the row goes out as it is (see Compression).
    Compression(pOut, pRow, pPrev, cb);
    return cb > 0 ? static_cast<size_t>(cb) : 0;
  }
  const size_t len = static_cast<size_t>(cb);
  // Label rows are mostly repeats: the test for one costs no call.
  if (CopyCompare(isa, pPrev, pRow, len)) {
    std::memcpy(pOut, kRepeatLine, sizeof kRepeatLine);
    return sizeof kRepeatLine - 1;
  }
  return isa::Dispatch(isa, kCompressChangedRowText, pOut, pRow, pPrev, len);
}

size_t CompressBitmapRow(Isa isa, char* pWork, const BYTE* row, const BYTE* prevRow, size_t w) {
  return isa::Dispatch(isa, kCompressBitmapRow, pWork, row, prevRow, w);
}

}  // namespace kavro

void HexRows(char* pOut, const BYTE* data, LONG w, LONG h) { kavro::HexRowsWith(kavro::BestIsa(), pOut, data, w, h); }

void Compression(char* pOut, const char* pRow, char* pPrev, LONG cb) {
  // A row of no digits (the line feed alone, length 1) goes out unchanged:
  // it has no last digit to look at, and its buffers of 2 bytes leave no
  // room for the repeat line. A length of 0 gives an empty line.
  if (cb < 2) {
    if (cb < 0) return;
    const size_t len = static_cast<size_t>(cb);
    std::memcpy(pPrev, pRow, len);
    pPrev[len] = '\0';
    std::memcpy(pOut, pRow, len);
    pOut[len] = '\0';
    return;
  }
  const size_t len = static_cast<size_t>(cb);
  if (CopyCompare(kavro::BestIsa(), pPrev, pRow, len)) {
    std::memcpy(pOut, kRepeatLine, sizeof kRepeatLine);
    return;
  }
  pPrev[len] = '\0';
  const Cut cut = CutRow(pRow, len);
  std::memcpy(pOut, pRow, cut.keep);
  if (cut.fill == '\0') {
    pOut[len] = '\0';
    return;
  }
  PutCutEnd(pOut + cut.keep, cut);
}

void ADCompression(char* pOut, const char* pIn, LONG cb) { kavro::ADCompressionWith(kavro::BestIsa(), pOut, pIn, cb); }
