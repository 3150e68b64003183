// Hexadecimal graphic data as the printer reads it: the rows of a stored
// graphic ("~DG") or of a hexadecimal graphic field ("^GFA").
//
// The data is a stream of nibbles, two upper-case (or lower-case) digits a
// byte, high nibble first, filling rows of a known number of bytes one after
// the other. Line breaks and blanks between digits mean nothing. The
// compressed form adds, wherever a digit may stand:
//
//   G..Y        repeat count 1..19 for the digit that follows
//   g..y        repeat count 20, 40 .. 380; counts before one digit add up
//   ,           the rest of the current row is 0
//   !           the rest of the current row is F
//   :           the rest of the current row repeats the previous row
//
// A row ends after 2 x bytes-per-row nibbles or at one of , ! :, so
// compressed rows follow each other with no line break at all. The data ends
// when every byte of the graphic has been given, or earlier at a byte the
// caller names (the printer's command and control characters); the bytes not
// given stay 0 (white). A cancelled job leaves its message "Abort or Cancel
// hit" CR LF at the start of a row: the message is taken, and ends the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavro::printer {

// What one read of hexadecimal rows found.
struct HexRead {
  size_t end = 0;           // offset of the first input byte not taken
  size_t bytes = 0;         // whole bytes of the output the data gave (all of them when complete)
  size_t rows = 0;          // rows the data reached: written whole, white where it gave nothing
  bool cancelled = false;   // the job's cancel message ended the data
  size_t bad_at = SIZE_MAX; // offset of the first byte that is not graphic data (skipped), SIZE_MAX when none
  std::string bad;          // what was wrong there
};

// The cancel message a cancelled job writes inside graphic data.
inline constexpr char kCancelMessage[] = "Abort or Cancel hit\r\n";

// Decodes hexadecimal rows of `row_bytes` bytes from `in` at `pos` into
// `out`; stops when `out` is full, at a byte equal to `stop_a` or `stop_b`
// (not taken), or at the end of `in`. Every byte of the rows the data
// reaches is written, 0 (white) where it gave nothing; the rows after them
// are not touched, so that a graphic announced large and cut short costs
// what it holds. Requires row_bytes > 0. Never reads or writes outside the
// spans.
HexRead ReadHexRows(std::span<const uint8_t> in, size_t pos, std::span<uint8_t> out, size_t row_bytes,
                    uint8_t stop_a, uint8_t stop_b);

// The vector code that reads plain rows: the best this processor has, or,
// for tests, a lesser one.
enum class RowsVector { kNone, kSse2, kAvx2, kAvx512 };
// Those this processor can run, the best last.
std::vector<RowsVector> RowsVectors();
// From now on, `v` (one of RowsVectors()); not safe while rows are read.
void UseRowsVector(RowsVector v);

// True when the cancel message starts at `pos`.
bool CancelMessageAt(std::span<const uint8_t> in, size_t pos);

}  // namespace kavro::printer
