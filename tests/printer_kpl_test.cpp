// The printer stand-in's interpreter: hexadecimal rows, field data with role
// changes, the image memory and reverse printing, the canvas, field
// placement, and broken streams, which give warnings and never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "runner.h"
#include "printer/rows.h"
#include "support/printer_view.h"
#include "encode/encode.h"
#include "text/text.h"

using namespace kavro;
using kavro::test::Bytes;

namespace {

std::string Hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (const uint8_t b : bytes) s += {kDigits[b >> 4], kDigits[b & 15], ' '};
  if (!s.empty()) s.pop_back();
  return s;
}

// The interpretation, with every warning in the order the interpreter told
// it (those of a label when the label ends), as "COMMAND: what" lines.
struct Viewed : printer::Interpretation {
  std::vector<std::string> all_warnings;
};

Viewed View(const std::string& stream, printer::ViewOptions o = {}) {
  Viewed r;
  auto note = [&](const printer::Warning& w) { r.all_warnings.push_back(w.command + ": " + w.what); };
  r.summary = printer::Interpret(
      Bytes(stream), o,
      [&](const printer::Label& l) {
        for (const auto& w : l.warnings) note(w);
        r.labels.push_back(l);
      },
      [&](const printer::Warning& w) {
        note(w);
        r.warnings.push_back(w);
      });
  return r;
}

const std::vector<std::string>& Warnings(const Viewed& r) { return r.all_warnings; }

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// ------------------------------------------------------------------ rows
// Runs `body` once with each vector code this processor has for plain rows,
// the best one in use again after.
template <typename Body>
void WithEachRowsVector(Body body) {
  const auto all = printer::RowsVectors();
  for (const printer::RowsVector v : all) {
    SCOPED_TRACE(testing::Message() << "vector code " << int(v));
    printer::UseRowsVector(v);
    body();
  }
  printer::UseRowsVector(all.back());
}

struct RowCase {
  const char* what;
  size_t row_bytes, total;
  std::string text;
  std::string bytes;  // expected, in hexadecimal pairs
};

TEST(PrinterRows, PlainAndCompressedRowsDecode) {
  const RowCase cases[] = {
      {"plain digits", 2, 2, "FF00", "FF 00"},
      {"lower-case digits", 1, 2, "ffa5", "FF A5"},
      {"line breaks between rows", 1, 3, "FF\r\n00\r\n0F\r\n", "FF 00 0F"},
      {"a row of zeros", 2, 4, ",FFFF", "00 00 FF FF"},
      {"a row of F", 2, 2, "!", "FF FF"},
      {"a repeated row", 2, 6, "1234::", "12 34 12 34 12 34"},
      {"the first row repeated has nothing before it", 1, 2, ":F0", "00 F0"},
      {"zeros after a digit", 2, 4, "A0,AB,", "A0 00 AB 00"},
      {"F after digits", 2, 2, "12!", "12 FF"},
      {"a row that is not shortened", 2, 2, "1230", "12 30"},
      {"two zeros as H0", 2, 2, "H0FF", "00 FF"},
      {"20 and 1 as g and G", 11, 11, "gG0F", "00 00 00 00 00 00 00 00 00 00 0F"},
      {"25 F as gK", 13, 13, "gKF0", "FF FF FF FF FF FF FF FF FF FF FF FF F0"},
      {"rows without line breaks", 1, 4, "F0,:!", "F0 00 00 FF"},
      {"a run across rows", 1, 2, "JF", "FF FF"},
      {"the rest of a row repeats from the middle", 2, 4, "12345:", "12 34 52 34"},
      {"a short last row", 3, 4, "!!", "FF FF FF FF"},
      {"blanks anywhere", 2, 2, "F F\t0 0", "FF 00"},
      {"a long plain row", 24, 24, std::string(48, 'f'), "FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"},
      {"a run amid plain digits", 21, 21, std::string(20, '1') + "X0" + std::string(4, '2'),
       "11 11 11 11 11 11 11 11 11 11 00 00 00 00 00 00 00 00 00 22 22"},
  };
  WithEachRowsVector([&] {
    for (const RowCase& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<uint8_t> out(c.total, 0xA5);  // every byte is written: none may be left as it was
      const printer::HexRead r = printer::ReadHexRows(Bytes(c.text), 0, out, c.row_bytes, '^', '~');
      EXPECT_EQ(Hex(out), c.bytes);
      EXPECT_EQ(r.bytes, c.total);
      EXPECT_EQ(r.bad_at, SIZE_MAX) << r.bad;
      EXPECT_FALSE(r.cancelled);
    }
  });
}

// Every byte value at lane edges of a long plain row: a digit is read in
// its place, anything that is not graphic data is skipped with a warning at
// its offset.
TEST(PrinterRows, EveryByteInALongPlainRow) {
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  const std::string special = "GHIJKLMNOPQRSTUVWXYghijklmnopqrstuvwxy,!: \t\r\n^~";
  std::string digits;
  for (size_t i = 0; i < 256; ++i) digits += "0123456789ABCDEFabcdef"[(i * 7) % 22];
  WithEachRowsVector([&] {
    for (int b = 0; b < 256; ++b) {
      const char c = char(b);
      if (b == 0 || special.find(c) != std::string::npos) continue;
      for (const size_t at : {0u, 15u, 31u, 32u, 63u, 64u, 100u, 255u}) {
        SCOPED_TRACE(testing::Message() << "byte " << b << " at " << at);
        std::string text = digits;
        text.insert(at, 1, c);
        std::vector<uint8_t> out(128, 0xA5);
        const printer::HexRead r = printer::ReadHexRows(Bytes(text), 0, out, 128, '^', '~');
        const std::string& given = value(c) >= 0 ? text : digits;
        std::vector<uint8_t> want(128);
        for (size_t i = 0; i < 128; ++i) want[i] = uint8_t(value(given[2 * i]) << 4 | value(given[2 * i + 1]));
        ASSERT_EQ(Hex(out), Hex(want));
        EXPECT_EQ(r.bytes, 128u);
        EXPECT_EQ(r.bad_at, value(c) >= 0 ? SIZE_MAX : at);
      }
    }
  });
}

// Every vector code reads `text` exactly as the plain one, to the byte
// where it stopped and the warning it gave.
void ExpectEveryVectorCodeReadsAsThePlainOne(const std::string& text, size_t row, size_t total, uint8_t stop_a,
                                             uint8_t stop_b) {
  const auto all = printer::RowsVectors();
  auto read = [&](printer::RowsVector v, std::vector<uint8_t>& out) {
    printer::UseRowsVector(v);
    out.assign(total, 0xA5);
    return printer::ReadHexRows(Bytes(text), 0, out, row, stop_a, stop_b);
  };
  std::vector<uint8_t> want, got;
  const printer::HexRead w = read(all.front(), want);
  for (const printer::RowsVector v : all) {
    SCOPED_TRACE(testing::Message() << "vector code " << int(v));
    const printer::HexRead r = read(v, got);
    ASSERT_EQ(Hex(got), Hex(want));
    ASSERT_EQ(r.end, w.end);
    ASSERT_EQ(r.bytes, w.bytes);
    ASSERT_EQ(r.rows, w.rows);
    ASSERT_EQ(r.cancelled, w.cancelled);
    ASSERT_EQ(r.bad_at, w.bad_at);
    ASSERT_EQ(r.bad, w.bad);
  }
  printer::UseRowsVector(all.back());
}

// Random compressed data, cut anywhere and mixed with everything the
// reader must notice: every vector code reads it exactly as the plain one.
TEST(PrinterRows, EveryVectorCodeReadsRandomDataAsThePlainOne) {
  std::mt19937 rng(1207);
  const std::vector<std::string> pieces = {
      "0", "7", "A", "f", "c", "9", "G", "Y", "K", "g", "y", "h", "hK", "gY", "yY", "ghJ", ",", "!", ":", "\r\n",
      " ", "Z", "^", "Ab", "Abort or Cancel hit\r\n"};
  // Mostly digits and counts, the rest now and then.
  std::discrete_distribution<size_t> pick({30, 10, 10, 5, 5, 10, 10, 5, 5, 5, 3, 5, 5, 3, 2, 1, 3, 1, 2, 1, 1, 0.3, 0.3,
                                           0.3, 0.3});
  const std::pair<uint8_t, uint8_t> stops[] = {{'^', '~'}, {'A', '~'}, {'^', 'H'}, {'h', '3'}, {':', ','}};
  for (int round = 0; round < 400; ++round) {
    std::string text(size_t(rng() % 3), '\n');
    const size_t length = rng() % 300;
    while (text.size() < length) text += pieces[pick(rng)];
    // Now and then rows longer than the reader's window.
    const size_t row = rng() % 8 ? 1 + rng() % 40 : 500 + rng() % 200;
    const size_t total = row * (1 + rng() % 20) - rng() % row;
    const auto stop = stops[rng() % std::size(stops)];
    const uint8_t stop_a = stop.first, stop_b = stop.second;
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << text << " row " << row << " of " << total);
    ExpectEveryVectorCodeReadsAsThePlainOne(text, row, total, stop_a, stop_b);
    if (HasFatalFailure()) return;
  }
}

// Long random data of short runs and stretches of every length up to 40,
// into an output that holds most of it: the block readers go through many
// whole blocks, with pieces at every place in them, before it is full.
TEST(PrinterRows, EveryVectorCodeReadsLongRandomDataAsThePlainOne) {
  std::mt19937 rng(2027);
  const std::string digits = "0123456789ABCDEFabcdef", small = "GHIJKLMNOPQRSTUVWXY", large = "ghijklmnopqrstuvwxy";
  // What ends a block: a line break, a blank, a bad byte, three letters,
  // a stop.
  const char* const rare[] = {"\r\n", " ", "Z", "GHI0", "^"};
  const std::pair<uint8_t, uint8_t> stops[] = {{'^', '~'}, {'5', '~'}, {'^', 'K'}, {'!', ':'}};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t length = 100 + rng() % 3000;
    while (text.size() < length) {
      const unsigned what = rng() % 100;
      if (what < 40) {
        // A stretch, mostly short.
        const size_t n = 1 + (rng() % 4 ? rng() % 8 : rng() % 40);
        for (size_t i = 0; i < n; ++i) text += digits[rng() % digits.size()];
      } else if (what < 90) {
        // A run of one or two letters; large ones now and then.
        if (rng() % 3 == 0) text += rng() % 4 ? small[rng() % small.size()] : large[rng() % large.size()];
        text += rng() % 6 ? small[rng() % small.size()] : large[rng() % 3];
        text += digits[rng() % digits.size()];
      } else if (what < 97) {
        text += ",!:"[rng() % 3];
      } else {
        text += rare[rng() % std::size(rare)];
      }
    }
    const size_t row = 1 + rng() % 200;
    const size_t total = row * (80 + 20000 / row);
    const auto stop = stops[rng() % std::size(stops)];
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << text << " row " << row << " of " << total);
    ExpectEveryVectorCodeReadsAsThePlainOne(text, row, total, stop.first, stop.second);
    if (HasFatalFailure()) return;
  }
}

// Runs and stretches longer than one copy that end a row, cross into the
// next one or stop at the graphic's end, with a row fill, a stretch or more
// runs right after, in rows of 20 bytes (40 nibbles) and of 3.
TEST(PrinterRows, EveryVectorCodeReadsLongRunsAtRowEndsAsThePlainOne) {
  const char* const texts[] = {
      "hF,hA:hF!",           // 40: each run a whole row, then a fill of the next
      "G1hF,iA,",            // 41 and 60: past the row's end
      "H12hF:gGC,",          // a run that ends the row after 2 digits, then one of 21
      "hFhAhFhAhFhA",        // rows ended by runs alone
      "gIF0123456789ABCDEF,", // a stretch after a long run, to the row's end
      "yYF,:!",              // 399 + 1 over many rows
      "iA0",                 // a digit past the graphic's end
      // a run, then a stretch of 80 digits over input blocks and rows
      "G00123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF,",
  };
  for (const char* text : texts)
    for (const size_t row : {size_t{20}, size_t{3}})
      for (const size_t total : {row * 4, row * 40, row * 40 - 1}) {
        SCOPED_TRACE(testing::Message() << text << " row " << row << " of " << total);
        ExpectEveryVectorCodeReadsAsThePlainOne(text, row, total, '^', '~');
        if (HasFatalFailure()) return;
      }
}

// Row fills at every place around the end of a 64-byte input block, in
// rows wide enough for whole 32-byte stores, after a row above: the row
// after them starts with the cancel message, with plain digits, with a run,
// or with more fills, among them rows repeated whole one after the other
// (over the next block too); stops that are digits among them.
TEST(PrinterRows, EveryVectorCodeReadsFillsAtBlockEndsAsThePlainOne) {
  const char* const afters[] = {"Abort or Cancel hit\r\n", "0123", "A3^", "G5,", "::::::::::,G1:", "!:,:!::"};
  const std::pair<uint8_t, uint8_t> stops[] = {{'^', '~'}, {'A', '~'}, {'3', 'h'}};
  for (size_t at = 55; at <= 70; ++at)
    for (const char fill : {',', '!', ':'})
      for (const char* after : afters)
        for (const auto& [stop_a, stop_b] : stops) {
          // A first row, then runs of one nibble up to the fill at text[at].
          std::string text = "G7,";
          while (text.size() + 2 <= at) text += "G5";
          if (text.size() < at) text += "5";
          text += fill;
          text += after;
          SCOPED_TRACE(testing::Message() << text << " stops " << stop_a << stop_b);
          ExpectEveryVectorCodeReadsAsThePlainOne(text, 40, 40 * 12, stop_a, stop_b);
          if (HasFatalFailure()) return;
        }
}

TEST(PrinterRows, LongRunsUpTo399AndBeyond) {
  // 399 (y and Y) then 1 more: 400 F, 200 bytes.
  std::vector<uint8_t> out(200);
  const std::string text = "yYFF";
  const printer::HexRead r = printer::ReadHexRows(Bytes(text), 0, out, 200, '^', '~');
  EXPECT_EQ(r.bytes, 200u);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0xFF; }));
  EXPECT_EQ(r.end, text.size());
}

TEST(PrinterRows, DataEndsWhereItShould) {
  struct Case {
    const char* what;
    std::string text;
    size_t total;
    size_t bytes, end;  // bytes given, where reading stopped
    bool cancelled;
    size_t bad_at;
    size_t rows;  // rows reached, of one byte each
  } cases[] = {
      {"full: the rest is not taken", "FF00^FS", 2, 2, 4, false, SIZE_MAX, 2},
      {"a command before the end", "FF^FS", 2, 1, 2, false, SIZE_MAX, 1},
      {"a control command before the end", "F~DG", 2, 0, 1, false, SIZE_MAX, 1},
      {"the end of the stream", "FF0", 2, 1, 3, false, SIZE_MAX, 2},
      {"the cancel message at a row start", "FF\r\nAbort or Cancel hit\r\n\r\n^FO", 3, 1, 25, true, SIZE_MAX, 1},
      // The row ends on a token read two at a time with the message's first letter.
      {"the cancel message after compressed tokens", "GFFAbort or Cancel hit\r\n", 2, 1, 24, true, SIZE_MAX, 1},
      // Rows that end inside a block of compressed data.
      {"the cancel message after a row fill", "F,Abort or Cancel hit\r\n", 2, 1, 23, true, SIZE_MAX, 1},
      {"the cancel message after a run that ends a row", "HFAbort or Cancel hit\r\n", 2, 1, 23, true, SIZE_MAX, 1},
      // A fill's half byte ends the row; the next row is the data's.
      {"a row fill after a row's last nibble", "F,FF", 2, 2, 4, false, SIZE_MAX, 2},
      {"a row repeat after a row's last nibble", "FF0:FF", 3, 3, 6, false, SIZE_MAX, 3},
      {"a byte that is not data", "FZF", 1, 1, 3, false, 1, 1},
      {"a count before a row fill", "FFG,", 2, 2, 4, false, 3, 2},
      {"a count with no digit", "FFG", 2, 1, 3, false, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out(c.total, 0xA5);
    const printer::HexRead r = printer::ReadHexRows(Bytes(c.text), 0, out, 1, '^', '~');
    // The rows reached are written whole, white where the data gave nothing
    // (a half-given byte keeps its high half); the rows after are not
    // touched.
    EXPECT_EQ(r.rows, c.rows);
    for (size_t i = r.bytes + 1; i < r.rows; ++i) EXPECT_EQ(out[i], 0) << i;
    for (size_t i = r.rows; i < out.size(); ++i) EXPECT_EQ(out[i], 0xA5) << i;
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.cancelled, c.cancelled);
    EXPECT_EQ(r.bad_at, c.bad_at) << r.bad;
  }
}

// The driver's own row encoder against the reader, on rows of every kind.
TEST(PrinterRows, ReadsWhatTheDriverCompresses) {
  std::mt19937 rng(7);
  for (size_t w : {1u, 2u, 3u, 13u, 102u, 250u}) {
    SCOPED_TRACE(w);
    std::vector<uint8_t> image;
    for (int r = 0; r < 40; ++r) {
      std::vector<uint8_t> row(w);
      switch (r % 5) {
        case 0:  // random bytes
          for (auto& b : row) b = uint8_t(rng());
          break;
        case 1:  // the row before
          row.assign(image.end() - long(w), image.end());
          break;
        case 2:  // runs, then a tail of zeros
          for (size_t i = 0; i < w / 2; ++i) row[i] = rng() % 2 ? 0xFF : 0x0F;
          break;
        case 3:  // all F
          row.assign(w, 0xFF);
          break;
        default:  // all 0
          break;
      }
      image.insert(image.end(), row.begin(), row.end());
    }
    // The rows as Part of the driver writes them: Compression, then
    // ADCompression, the line feed dropped.
    std::string text;
    std::vector<char> line(2 * w + 2), out1(2 * w + 3), prev(2 * w + 3, 0), out2(2 * w + 3);
    for (size_t r = 0; r < image.size() / w; ++r) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      for (size_t i = 0; i < w; ++i) {
        line[2 * i] = kDigits[image[r * w + i] >> 4];
        line[2 * i + 1] = kDigits[image[r * w + i] & 15];
      }
      line[2 * w] = '\n';
      line[2 * w + 1] = '\0';
      Compression(out1.data(), line.data(), prev.data(), LONG(2 * w + 1));
      ADCompression(out2.data(), out1.data(), LONG(std::strlen(out1.data())));
      text.append(out2.data(), std::strlen(out2.data()) - 1);
    }
    // And plain: every row's digits and CR LF, in mixed case, which the
    // fast path takes 16 and 32 digits at a time.
    std::string plain;
    for (size_t i = 0; i < image.size(); ++i) {
      static constexpr char kDigits[] = "0123456789ABCDEF", kLower[] = "0123456789abcdef";
      const char* d = i % 3 ? kDigits : kLower;
      plain += {d[image[i] >> 4], d[image[i] & 15]};
      if ((i + 1) % w == 0) plain += "\r\n";
    }
    WithEachRowsVector([&] {
      for (const std::string& t : {text, plain}) {
        std::vector<uint8_t> got(image.size(), 0xA5);
        const printer::HexRead r = printer::ReadHexRows(Bytes(t), 0, got, w, '^', '~');
        EXPECT_EQ(r.bytes, image.size());
        EXPECT_GE(r.end + 2, t.size());
        EXPECT_EQ(Hex(got), Hex(image));
      }
    });
  }
}

// ------------------------------------------------------------------ field data
// The worked examples of field data with role changes, as the driver writes
// them after a field command, read back as the data they carry.
TEST(PrinterFieldData, RoleChangesReadBackAsTheData) {
  const struct {
    std::string appended, data;
  } cases[] = {
      {"\r\n^FVAB^FS\r\n", "AB"},
      {"\r\n^FV~CC\xFD" "A^B~CC^^FS\r\n", "A^B"},
      {"\r\n^FV~CD\xFE~CT\xFF" "1,000~\xFF" "CT~~CD,^FS\r\n", "1,000~"},
      {"\r\n^FV~CC\xFD~CD\xFE~CT\xFF^,~\xFF" "CT~~CC^~CD,^FS\r\n", "^,~"},
      {"\r\n^FV\xFD~CC\xFD^^~CC^x^FS\r\n", "\xFD^^x"},
      {"\r\n^FVa~CD\xFE,~CD,b~CD\xFE,~CD,c\xFF^FS\r\n", "a,b,c\xFF"},
      {"\r\n^FV^FS\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(Bytes(c.data)));
    // A second field after it reads with the usual characters again.
    const auto r = View("^XA\r\n^FT100,62^AAN,18,10" + c.appended + "^FO1,2^AB,9^FDnext^FS^XZ\r\n");
    ASSERT_EQ(r.labels.size(), 1u);
    const auto& records = r.labels[0].records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].data, c.data);
    EXPECT_EQ(records[0].command, "^AA");
    EXPECT_EQ(records[0].x, 100);
    EXPECT_EQ(records[0].y, 62);
    EXPECT_EQ(records[1].data, "next");
    EXPECT_EQ(records[1].command, "^AB");
    for (const std::string& w : Warnings(r)) EXPECT_NE(w.find("stub"), std::string::npos) << w;
  }
}

// Strings full of the three special characters and of their substitutes,
// through the driver's own field encoder: what comes back is the mapped data.
TEST(PrinterFieldData, TheDriversEscapingReadsBack) {
  std::mt19937 rng(11);
  const char16_t alphabet[] = u"^,~a\u00FD\u00FE\u00FF\u25A0 Z";
  for (int n = 0; n < 300; ++n) {
    std::u16string s(rng() % 12, u' ');
    for (auto& c : s) c = alphabet[rng() % (std::size(alphabet) - 1)];
    std::vector<char> buf(PutTextRoom(LONG(s.size())) + 1);
    char* end = PutText(reinterpret_cast<const WCHAR*>(s.data()), LONG(s.size()), buf.data());
    std::vector<BYTE> mapped(s.size());
    ConvertToKPL(mapped.data(), reinterpret_cast<const WCHAR*>(s.data()), LONG(s.size()));
    const std::string field(buf.data(), end);
    SCOPED_TRACE(Hex(Bytes(field)));
    const auto r = View("^XA^FO0,0^A0N,20" + field + "^FO0,0^A0N,20\r\n^FVafter^FS^XZ");
    ASSERT_EQ(r.labels.size(), 1u);
    ASSERT_EQ(r.labels[0].records.size(), 2u);
    EXPECT_EQ(r.labels[0].records[0].data, std::string(mapped.begin(), mapped.end()));
    EXPECT_EQ(r.labels[0].records[1].data, "after");
  }
}

// ------------------------------------------------------------------ labels
// One black byte pattern at 0,0 in a binary field.
std::string Dots(uint8_t b, const std::string& at = "^FO0,0") {
  return at + "^GFB,1,1,1," + std::string(1, char(b)) + "\r\n^FS\r\n";
}

TEST(PrinterLabels, ImageMemoryAndReversePrintingMakeDifferencesWhole) {
  const std::string stream = "^XA^MCY^LRN\r\n" + Dots(0xF0) + "^MCN^LRY^XZ\r\n" +  // first label, whole
                             "^XA\r\n" + Dots(0x3C) + "^XZ\r\n" +                  // the dots that changed
                             "^XA\r\n" + Dots(0x00) + "^XZ\r\n" +                  // nothing changed
                             "^XA^MCY^LRN^XZ\r\n" +                                // the reset label
                             "^XA^MCY^LRN\r\n" + Dots(0x01) + "^XZ\r\n";           // a new document
  const auto r = View(stream);
  ASSERT_EQ(r.labels.size(), 4u);
  const uint8_t want[] = {0xF0, 0xCC, 0xCC, 0x01};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.labels[i].image.width, 8);
    EXPECT_EQ(r.labels[i].image.height, 1);
    EXPECT_EQ(Hex(r.labels[i].image.bits), Hex(std::vector<uint8_t>{want[i]}));
  }
  EXPECT_EQ(r.summary.settings_only, 1u);
  EXPECT_TRUE(Warnings(r).empty()) << Joined(Warnings(r));
}

TEST(PrinterLabels, CanvasHoldsWhatIsDrawnOrHasTheLabelsSize) {
  // Without a size: from 0,0 to the far corner of what is drawn.
  auto r = View("^XA" + Dots(0x80, "^FO5,3") + "^FO2,9^GFB,2,2,1,\xFF\xFF^FS^XZ");
  ASSERT_EQ(r.labels.size(), 1u);
  const printer::Bitmap& a = r.labels[0].image;
  EXPECT_EQ(a.width, 13);
  EXPECT_EQ(a.height, 11);
  EXPECT_TRUE(a.Get(5, 3) && a.Get(2, 9) && a.Get(9, 10) && !a.Get(6, 3));
  EXPECT_EQ(r.labels[0].graphics, 2);

  // With a size: that many dots, ink beyond it lost; "^FT" places a
  // graphic's bottom left corner.
  printer::ViewOptions o;
  o.dpmm = 8;
  o.size = std::pair{10, 20};  // 1 x 2 mm: 8 x 16 dots
  r = View("^XA" + Dots(0xFF, "^FO4,0") + Dots(0x81, "^FT0,16") + Dots(0xFF, "^FO-4,-5") + "^XZ", o);
  ASSERT_EQ(r.labels.size(), 1u);
  const printer::Bitmap& b = r.labels[0].image;
  EXPECT_EQ(b.width, 8);
  EXPECT_EQ(b.height, 16);
  EXPECT_EQ(Hex(b.bits), "0F 00 00 00 00 00 00 00 00 00 00 00 00 00 00 81");
}

// The labels' images, in hexadecimal, whether the callback only looks at
// them or copies them; and no warnings.
void ExpectLabelImages(const std::string& stream, const printer::ViewOptions& o, const std::vector<std::string>& want) {
  std::vector<std::string> looked;
  printer::Interpret(Bytes(stream), o, [&](const printer::Label& l) { looked.push_back(Hex(l.image.bits)); });
  const auto copied = View(stream, o);
  ASSERT_EQ(looked.size(), want.size());
  ASSERT_EQ(copied.labels.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(looked[i], want[i]);
    EXPECT_EQ(Hex(copied.labels[i].image.bits), want[i]);
  }
  EXPECT_TRUE(Warnings(copied).empty()) << Joined(Warnings(copied));
}

// Labels of a fixed size, each drawn into the memory of the one before (or,
// where the printer keeps its memory, onto its image): nothing of an
// earlier label shows through unless kept, whether the callback only looks
// at a label or copies it, and the dots past the width stay white.
TEST(PrinterLabels, EachLabelStartsWhiteInTheMemoryOfTheLast) {
  const std::string all = std::string(8, '\xFF'), top = std::string(4, '\xFF');
  const std::string stream = "^XA^FO0,0^GFB,8,8,2," + all + "^FS^XZ" +        // the whole label
                             "^XA^FO0,0^GFB,4,4,2," + top + "^FS^XZ" +       // the top two rows
                             "^XA" + Dots(0x80, "^FO4,1") + "^XZ" +          // one dot
                             "^XA^FO0,0^GFB,8,8,2," + all + "^FS^LRY^XZ" +   // reversed from here on
                             "^XA^FO0,0^GFB,4,4,2," + top + "^FS^MCN^XZ" +   // kept
                             "^XA" + Dots(0x80, "^FO4,3") + "^MCY^LRN^XZ" +  // onto the kept label
                             "^XA" + Dots(0x80, "^FO4,2") + "^XZ";
  const char* want[] = {"FF F0 FF F0 FF F0 FF F0", "FF F0 FF F0 00 00 00 00", "00 00 08 00 00 00 00 00",
                        "FF F0 FF F0 FF F0 FF F0", "FF F0 FF F0 00 00 00 00", "FF F0 FF F0 00 00 08 00",
                        "00 00 00 00 08 00 00 00"};
  printer::ViewOptions o;
  o.dpmm = 8;
  o.size = std::pair{15, 5};  // 12 x 4 dots
  ExpectLabelImages(stream, o, {std::begin(want), std::end(want)});

  // Without a size, each label as large as what it draws: the same images
  // whether the callback looks at them or copies them.
  o.size.reset();
  std::vector<std::string> looked;
  printer::Interpret(Bytes(stream), o, [&](const printer::Label& l) {
    looked.push_back(std::to_string(l.image.width) + "x" + std::to_string(l.image.height) + " " + Hex(l.image.bits));
  });
  const auto grown = View(stream, o);
  ASSERT_EQ(looked.size(), grown.labels.size());
  for (size_t i = 0; i < looked.size(); ++i) {
    SCOPED_TRACE(i);
    const printer::Bitmap& b = grown.labels[i].image;
    EXPECT_EQ(looked[i], std::to_string(b.width) + "x" + std::to_string(b.height) + " " + Hex(b.bits));
  }
}

TEST(PrinterLabels, CopiesAndStoredGraphicsAndSummary) {
  const std::string stream =
      "~DGR:LOGO.GRF,2,1,\nF0\r\n0F\r\n"  // stored before the label, under its plain name
      "^XA\r\n^PQ3,0,1,Y\r\n^FO0,0^IMLOGO^FS^FO8,0^IMR:LOGO.GRF^FS^XZ\r\n"
      "^XA^FO0,0^IMLOGO^FS^XZ";  // kept for the next label too
  const auto r = View(stream);
  ASSERT_EQ(r.labels.size(), 2u);
  EXPECT_EQ(r.labels[0].copies, 3);
  EXPECT_EQ(r.labels[0].graphics, 2);
  EXPECT_EQ(Hex(r.labels[0].image.bits), "F0 F0 0F 0F");
  EXPECT_EQ(r.labels[1].copies, 1);
  EXPECT_EQ(Hex(r.labels[1].image.bits), "F0 0F");
  EXPECT_TRUE(Warnings(r).empty()) << Joined(Warnings(r));
}

// A graphic that is a whole fresh label (a page at 0,0) becomes the label's
// image without a copy: whatever comes after it in the label, the graphic
// stored again, kept or reversed images and later recalls all see what a
// copy onto the label would have given.
TEST(PrinterLabels, AGraphicThatIsTheWholeLabelPrintsAsIfCopied) {
  const std::string stream =
      "~DGA,4,2,F00F0FF0"
      "^XA^FO0,0^IMA^FS^XZ"                                        // the graphic alone
      "^XA^FO0,0^IMA^FS^FO0,1^GB8,1,1^FS^XZ"                       // a box after it
      "^XA^FO0,0^IMA^FS~DGA,4,2,FFFF0000^XZ"                       // stored again after the recall
      "^XA^FO0,0^IMA^FS^XZ"                                        // the new one
      "^XA^MCN^FO0,0^IMA^FS^XZ"                                    // kept for the next label
      "^XA^MCY^FO0,1^GB8,1,1^FS^XZ"                                // onto the kept image
      "^XA^FO0,0^IMA^FS^XZ"                                        // the graphic as it was stored
      "^XA^LRY^FO0,0^IMA^FS^FO0,0^IMA^FS^LRN^XZ"                   // reversed twice: white
      "^XA^FO0,0^GFA,4,4,2,F0F00F0F^FS^FO0,0^GFA,4,4,2,0F0FF0F0^FS^XZ"  // a field graphic, then another
      "^XA^FO0,1^IMA^FS^XZ"                                        // not at 0,0
      "~DGB,4,2,FFFFFFFF^XA^FO0,0^IMB^FS^XZ";                      // past the label's width
  const char* want[] = {"F0 0F 0F F0", "F0 0F FF F0", "F0 0F 0F F0", "FF FF 00 00", "FF FF 00 00", "FF FF FF 00",
                        "FF FF 00 00", "00 00 00 00", "FF FF FF FF", "00 00 FF FF", "FF FF FF FF"};
  for (const int32_t width : {16, 12}) {
    SCOPED_TRACE(width);
    printer::ViewOptions o;
    o.dpmm = 8;
    o.size = std::pair{width * 10 / 8, 2 * 10 / 8 + 1};  // width x 2 dots
    std::vector<std::string> images(std::begin(want), std::end(want));
    if (width == 12)  // the dots past 12 are not on the label
      for (std::string& w : images)
        for (size_t at = 3; at < w.size(); at += 6) w[at + 1] = '0';
    ExpectLabelImages(stream, o, images);
  }
}

TEST(PrinterLabels, BoxesAreOutlinedFilledOrWhite) {
  const auto r = View("^XA^FO1,1^GB4,3,1^FS^FO6,0^GB2,4,3^FS^FO0,5^GB3,1,1,W^FS^XZ");
  ASSERT_EQ(r.labels.size(), 1u);
  const printer::Bitmap& b = r.labels[0].image;
  std::string rows;
  for (int32_t y = 0; y < b.height; ++y) {
    for (int32_t x = 0; x < b.width; ++x) rows += b.Get(x, y) ? '#' : '.';
    rows += '\n';
  }
  // The second box is thicker than itself: filled, 3 x 4.
  EXPECT_EQ(rows,
            "......###\n"
            ".####.###\n"
            ".#..#.###\n"
            ".####.###\n"
            ".........\n"
            ".........\n");
  EXPECT_EQ(r.labels[0].graphics, 3);
  EXPECT_TRUE(Warnings(r).empty()) << Joined(Warnings(r));
}

TEST(PrinterLabels, ArchiveFieldUnpacksAndIgnoresItsTrailingZero) {
  if (test::ArchiveReaderIsStub()) GTEST_SKIP() << "the archive reader is the stub (printer/stub_lh5.cpp)";
  // 81 zero bytes: 42 bytes counted, 43 sent; then a second field to show
  // the stream goes on.
  const std::string stream = "^XA^FO0,0^GFC,42,81,1," + test::ZeroArchive() + "\r\n^FS\r\n" + Dots(0x80, "^FO0,81") +
                             "^XZ\r\n";
  const auto r = View(stream);
  ASSERT_EQ(r.labels.size(), 1u);
  EXPECT_EQ(r.labels[0].image.height, 82);
  EXPECT_EQ(r.labels[0].graphics, 2);
  EXPECT_TRUE(Warnings(r).empty()) << Joined(Warnings(r));
}

// ------------------------------------------------------------------ text and barcode fields
// Where the ink of each field lies against its command, once the renderers
// are built: text at "^FT" stands on its baseline from x; a barcode's bars
// end at its "^FT" line.
struct Box {
  int32_t left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;  // inclusive
};
Box InkBox(const printer::Bitmap& b) {
  Box box;
  for (int32_t y = 0; y < b.height; ++y)
    for (int32_t x = 0; x < b.width; ++x)
      if (b.Get(x, y)) {
        box.left = std::min(box.left, x), box.right = std::max(box.right, x);
        box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
      }
  return box;
}

TEST(PrinterFields, TextAndBarcodesLandAtTheirOrigins) {
  if (test::FieldsAreStubs()) GTEST_SKIP() << "text and barcode rendering is the stub (printer/stub_fields.cpp)";
  const struct {
    const char* command;
    int32_t x, baseline;
  } cases[] = {
      {"^FT100,62^AAN,18,10\r\n^FVHELLO^FS", 100, 62},
      {"^FT20,56^ADN,36,20\r\n^FVSHIP TO^FS", 20, 56},
      {"^FT100,82^A0N,40\r\n^FVKavro^FS", 100, 82},
      {"^FT100,130^BY2^BCN,50,N,N\r\n^FVKV-1234-5678^FS", 100, 130},
      {"^FT100,130^BY2,3.0,50^B3N,N,50,N,N\r\n^FVPART4471^FS", 100, 130},
      {"^FT100,130^BY4^BZN,25,N,N\r\n^FV12345^FS", 100, 130},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto r = View(std::string("^XA") + c.command + "^XZ");
    ASSERT_EQ(r.labels.size(), 1u);
    EXPECT_TRUE(Warnings(r).empty()) << Joined(Warnings(r));
    EXPECT_EQ(r.labels[0].fields, 1);
    const Box box = InkBox(r.labels[0].image);
    EXPECT_GE(box.left, c.x - 2);
    EXPECT_LE(box.left, c.x + 20);
    EXPECT_LE(box.top, c.baseline - 5) << "ink above the line";
    EXPECT_GE(box.bottom, c.baseline - 2);
    EXPECT_LE(box.bottom, c.baseline + 12) << "at most a descender below the line";
  }
}

// ------------------------------------------------------------------ broken streams
// The archive of 81 zero bytes with one bit of its compressed stream flipped.
std::string DamagedArchive() {
  std::string a = test::ZeroArchive();
  a[36] = char(a[36] ^ 0x10);
  return a;
}

struct Broken {
  const char* what;
  std::string stream;
  std::vector<std::string> warnings;  // each expected as a part of one warning line, in order
  size_t labels;
};

TEST(PrinterBrokenStreams, WarnAndGoOn) {
  const Broken cases[] = {
      {"unknown commands, once a name a label", "^XA^ZZ1^ZZ2~QQ^ZZ" + Dots(0x80) + "^XZ^XA^ZZ" + Dots(0x80) + "^XZ",
       {"^ZZ: unknown command", "~QQ: unknown command", "^ZZ: unknown command"}, 2},
      {"binary data cut short", "^XA^FO0,0^GFB,10,10,2,\x01\x02",
       {"^GFB: the stream ends 2 bytes into 10", "^XA: the stream ends inside this label"}, 1},
      {"binary count too small", "^XA^FO0,0^GFB,1,1,1,\xFF\xFF^FS^XZ", {"bytes outside any command"}, 1},
      {"binary count and size differ", "^XA^FO0,0^GFB,1,2,1,\xFF^FS^XZ", {"^GFB: 1 bytes of data for a graphic of 2"},
       1},
      {"hexadecimal data cut short", "~DGTMP,8,2,\nFFFF\r\n^XA^FO0,0^IMTMP^FS^XZ",
       {"~DG: the data ends after 2 of 8 bytes"}, 1},
      {"more hexadecimal data than announced", "~DGTMP,2,2,\nFFFFFFFF\r\n^XA^FO0,0^IMTMP^FS^XZ",
       {"~DG: 6 bytes after the announced 2 bytes"}, 1},
      {"bad hexadecimal", "~DGTMP,2,1,\nFZ0F0\r\n^XA^FO0,0^IMTMP^FS^XZ", {"~DG: a byte that is neither"}, 1},
      {"a graphic never stored", "^XA^FO0,0^IMNONE^FS^XZ", {"^IM: no stored graphic 'NONE'"}, 1},
      {"an absurd graphic size", "~DGTMP,99999999999,1,\nFF\r\n^XA^FO0,0^GFA,9,9999999999,9,FF^FS^XZ",
       {"~DG: a graphic of 99999999999 bytes is larger", "^GFA: a graphic of 9999999999 bytes is larger"}, 1},
      {"no bytes per row", "^XA^FO0,0^GFB,4,4,0,\xFF\xFF\xFF\xFF^FS^XZ", {"^GFB: a graphic of 4 bytes in rows of 0"},
       1},
      {"a row longer than the graphic", "^XA^FO0,0^GFB,1,1,2,\xFF^FS^XZ", {"^GFB: 2 bytes per row is more"}, 1},
      {"an unknown graphic form", "^XA^FO0,0^GFX,1,1,1,FF^FS^XZ", {"^GFX: unknown graphic form X"}, 1},
      {"a graphic header cut short", "^XA^FO0,0^GFB,1,1^FS^XZ", {"^GF: expected FORM,BYTES,TOTAL,ROW,"}, 1},
      {"a position beyond any label", "^XA^FO99999999999,0" + Dots(0x80, "") + "^XZ",
       {"^FO: 99999999999 is beyond any label", "^GFB: the field reaches beyond the largest label"}, 1},
      {"a canvas beyond the bound", "^XA" + Dots(0x80, "^FO200000,200000") + "^XZ",
       {"^GFB: the field reaches beyond the largest label"}, 1},
      {"not a number", "^XA^FOx,0" + Dots(0x80, "") + "^PQ0^XZ", {"^FO: 'x' is not a whole number", "^PQ: 0 copies"},
       1},
      {"an archive that is not one", "^XA^FO0,0^GFC,5,100,10,\x01\x02\x03\x04\x05^FS^XZ",
       {"^GFC: the archive cannot be unpacked"}, 1},
      {"a damaged archive", "^XA^FO0,0^GFC,42,81,1," + DamagedArchive() + "\r\n^FS^XZ",
       {"^GFC: the archive cannot be unpacked"}, 1},
      {"fields outside a label", "^FO0,0^FDx^FS^XZ", {"^FO: outside a label", "^FD: outside a label",
       "^XZ: ^XZ without a label"}, 0},
      {"a label never ended", "^XA" + Dots(0x80) + "^XA" + Dots(0x80),
       {"^XA: no ^XZ before the next ^XA", "^XA: the stream ends inside this label"}, 2},
      {"a command cut in its name", "^XA" + Dots(0x80) + "^X", {"^: the stream ends inside the command's name",
       "^XA: the stream ends inside this label"}, 1},
      {"a role change cut short", "^XA" + Dots(0x80) + "^XZ~CC", {"~CC: the stream ends before the new character"}, 1},
      {"a lone command character", "^XA^ ^FO0,0^XZ", {"^: a command character without a command"}, 0},
      {"a field with no end", "^XA^FO0,0^A0N,20^FDabc^XZ", {"^A0: the field has no ^FS"}, 1},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = View(c.stream);
    EXPECT_EQ(r.labels.size(), c.labels);
    std::vector<std::string> got = Warnings(r);
    got.erase(std::remove_if(got.begin(), got.end(), [](const std::string& w) { return w.find("rendering is a stub") != std::string::npos; }),
              got.end());
    ASSERT_EQ(got.size(), c.warnings.size()) << Joined(got);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NE(got[i].find(c.warnings[i]), std::string::npos) << got[i];
  }
}

// A real stream cut at every byte: warnings exactly when a label is left
// open, never a crash, and never more labels than the whole stream has.
TEST(PrinterBrokenStreams, EveryCutOfARealStreamWarns) {
  const host::DriverModule driver(KAVRO_MODULE_PATH);
  host::Pbm page = host::ReadPbm(std::string(KAVRO_SOURCE_DIR) + "/examples/page.pbm");
  struct Form {
    const char* name;
    bool binary, compress;
  } forms[] = {{"hex", false, false}, {"rle", false, true}, {"binary", true, false}, {"lh5", true, true}};
  for (const Form& f : forms) {
    SCOPED_TRACE(f.name);
    if (f.binary && f.compress && test::ArchiveReaderIsStub()) continue;
    host::Job job;
    job.settings.SizeToImage(page.width, page.height);
    job.settings.binary_output = f.binary, job.settings.compress = f.compress;
    job.settings.delta = true;
    job.documents.emplace_back();
    job.documents[0].pages = {host::Page{{host::Image{page}}}, host::Page{{host::Image{page}}}};
    host::RecordingSink sink;
    host::RunJob(driver, job, sink);
    const std::string stream = sink.stream();
    // A cut leaves no label open when what it keeps ends with "^XZ" and
    // line breaks.
    auto closed = [&](size_t cut) {
      size_t e = cut;
      while (e > 0 && (stream[e - 1] == '\r' || stream[e - 1] == '\n')) --e;
      return e == 0 || (e >= 3 && stream.compare(e - 3, 3, "^XZ") == 0);
    };
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
      const auto r = View(stream.substr(0, cut));
      ASSERT_EQ(Warnings(r).empty(), closed(cut)) << "cut at " << cut << ":\n" << Joined(Warnings(r));
      ASSERT_LE(r.labels.size(), 2u);
    }
  }
}

// A cancelled job: the message inside the graphic ends the field, the label
// still ends, and the reset label follows.
TEST(PrinterBrokenStreams, CancelledJobEndsItsGraphic) {
  const host::DriverModule driver(KAVRO_MODULE_PATH);
  host::Pbm page = host::ReadPbm(std::string(KAVRO_SOURCE_DIR) + "/examples/page.pbm");
  for (const bool binary : {false, true}) {
    for (const bool compress : {false, true}) {
      if (binary && compress) continue;  // no cancel inside an archive
      SCOPED_TRACE(std::string(binary ? "binary" : compress ? "rle" : "hex"));
      host::Job job;
      job.settings.SizeToImage(page.width, page.height);
      job.settings.binary_output = binary, job.settings.compress = compress;
      job.documents.emplace_back();
      job.documents[0].pages = {host::Page{{host::Image{page}}}, host::Page{{host::Image{page}}}};
      job.documents[0].cancel = host::CancelPoint{1, 3};  // after the third row of the second page
      host::RecordingSink sink;
      host::RunJob(driver, job, sink);
      const auto r = View(sink.stream());
      ASSERT_EQ(r.labels.size(), 2u);
      EXPECT_EQ(r.summary.settings_only, 1u) << "the reset label";
      EXPECT_TRUE(r.labels[0].warnings.empty());
      ASSERT_EQ(r.labels[1].warnings.size(), 1u) << Joined(Warnings(r));
      EXPECT_NE(r.labels[1].warnings[0].what.find("cancelled here: the graphic ends after 3 of 160 rows"),
                std::string::npos)
          << r.labels[1].warnings[0].what;
      // The rows that arrived are the page's, the rest white.
      const printer::Bitmap whole = test::Picture(page);
      const printer::Bitmap& got = r.labels[1].image;
      ASSERT_EQ(got.stride(), whole.stride());
      const size_t three = 3 * whole.stride();
      EXPECT_TRUE(std::equal(got.bits.begin(), got.bits.begin() + long(three), whole.bits.begin()));
      EXPECT_TRUE(std::all_of(got.bits.begin() + long(three), got.bits.end(), [](uint8_t b) { return b == 0; }));
    }
  }
}

// Cancelled after the last row of a graphic: its message follows the whole
// data, and nothing is missing or left over, in every form that has rows.
TEST(PrinterBrokenStreams, CancelAfterTheLastRowLosesNothing) {
  const std::string cancel = "Abort or Cancel hit\r\n";
  const std::string streams[] = {
      "^XA^FO0,0^GFB,2,2,1,\x80\x80" + cancel + "\r\n^FS\r\n^XZ\r\n",
      "^XA~DGTMP,2,1,\n8080" + cancel + "\r\n^FO0,0\r\n^IMTMP^FS\r\n^XZ\r\n",
      "^XA~DGTMP,2,1,\n80\r\n80\r\n" + cancel + "\r\n^FO0,0\r\n^IMTMP^FS\r\n^XZ\r\n",
  };
  for (const std::string& s : streams) {
    SCOPED_TRACE(s);
    const auto r = View(s);
    EXPECT_EQ(Joined(Warnings(r)), "");
    ASSERT_EQ(r.labels.size(), 1u);
    EXPECT_TRUE(r.labels[0].image.Get(0, 0) && r.labels[0].image.Get(0, 1));
  }
}

// Fuzzing found these; each once crashed, hung or took memory without bound.
TEST(PrinterBrokenStreams, FuzzRegressions) {
  const std::string cases[] = {
      "",
      "~DGTMP,4,1,\nFFG",  // a repeat count as the stream's last byte: its offset is the end
      // A field wholly left of the label makes a canvas 0 wide and 1 high,
      // whose rows of no bytes were copied from nowhere when it grew.
      "^XA^FO-100,0^GFB,1,1,1,\x80^FS^FO0,0^GFB,1,1,1,\x80^FS^XZ",
      // A label in the memory of the last, grown with room to spare before
      // anything was drawn: a page at 0,0 was copied with the memory's row
      // length, not its own.
      "^XA^FO0,0^GFB,1,1,1,\xFF^FS^XZ"
      "^XA^FO0,-5^GFB,3,3,3,\xFF\xFF\xFF^FS^FO0,0^GB32,1,1^FS^XZ",
  };
  for (const std::string& s : cases) {
    SCOPED_TRACE(Hex(Bytes(s)));
    View(s);
    // And with the images left to the interpreter, whose memory the next
    // label then reuses.
    printer::Interpret(Bytes(s), printer::ViewOptions{}, [](const printer::Label&) {});
  }
}

}  // namespace
