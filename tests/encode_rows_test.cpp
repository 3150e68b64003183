// Row text and the two row compressors, against the worked examples and
// against plain byte-by-byte versions of the same rules on random rows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"

namespace {

// ---------------------------------------------------------------- references

// Row text the slow way: kltoa on every nibble.
std::string RefHexRows(const std::vector<BYTE>& data, size_t w, size_t h) {
  std::string out;
  for (size_t r = 0; r < h; ++r) {
    for (size_t i = 0; i < w; ++i) {
      char d[9];
      out += kltoa(data[r * w + i] >> 4, d, 16);
      out += kltoa(data[r * w + i] & 15, d, 16);
    }
    out += '\n';
    out += '\0';
  }
  return out;
}

// One row (digits and line feed) against the previous row, character by
// character; prev is updated as the compressor updates its buffer.
std::string RefCompression(const std::string& row, std::string& prev) {
  if (row.size() > 1 && row == prev) return ":\n";
  prev = row;
  const size_t n = row.size() - 1;
  if (n <= 2) return row;
  const char d = row[n - 1];
  if (d != '0' && d != 'F') return row;
  size_t s = n - 1;
  while (s > 0 && row[s - 1] == d) --s;
  const size_t r = n - s;
  if (r == 1) return row;
  std::string out = row.substr(0, s);
  if (r % 2) out += d;
  out += d == '0' ? ',' : '!';
  out += '\n';
  return out;
}

// Run-length letters, one position at a time, runs capped at 399.
std::string RefADCompression(const std::string& in) {
  if (in.size() < 3) return in;
  std::string out;
  for (size_t i = 0; i < in.size();) {
    size_t k = 1;
    while (i + k < in.size() && in[i + k] == in[i] && k < 399) ++k;
    if (k >= 2) {
      if (k / 20) out += "ghijklmnopqrstuvwxy"[k / 20 - 1];
      if (k % 20) out += "GHIJKLMNOPQRSTUVWXY"[k % 20 - 1];
    }
    out += in[i];
    i += k;
  }
  return out;
}

// ---------------------------------------------------------------- drivers

// Compression through buffers of the stated sizes (cb + 1), filled with junk.
struct RowCoder {
  std::vector<char> prev, out;
  explicit RowCoder(size_t digits) : prev(digits + 2, '\x5a'), out(digits + 2, '\x5a') { prev[0] = '\0'; }
  std::string Next(const std::string& row) {
    std::string text = row + '\n';
    Compression(out.data(), text.c_str(), prev.data(), static_cast<LONG>(text.size()));
    return out.data();
  }
};

std::string AD(const std::string& in) {
  std::vector<char> out(in.size() + 1, '\x5a');
  ADCompression(out.data(), in.c_str(), static_cast<LONG>(in.size()));
  return out.data();
}

// Random bytes in stretches of 0x00, 0xFF, one repeated byte or noise, so
// that runs of every length occur.
std::vector<BYTE> RunnyBytes(std::mt19937& rng, size_t n) {
  std::vector<BYTE> v(n);
  for (size_t i = 0; i < n;) {
    const size_t len = std::min(n - i, size_t{1} + rng() % (rng() % 4 == 0 ? 300 : 12));
    const unsigned kind = rng() % 4;
    const BYTE fixed = kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<BYTE>(rng());
    for (size_t k = 0; k < len; ++k) v[i + k] = kind == 3 ? static_cast<BYTE>(rng()) : fixed;
    i += len;
  }
  return v;
}

// The row before with one byte changed, most often among its last 17, where
// the blocks of a repeat test overlap.
std::vector<BYTE> NearRepeat(std::mt19937& rng, const BYTE* prev, size_t w) {
  std::vector<BYTE> v(prev, prev + w);
  const size_t at = rng() % 4 != 0 ? w - 1 - rng() % std::min<size_t>(w, 17) : rng() % w;
  v[at] ^= static_cast<BYTE>(1 + rng() % 255);
  return v;
}

// ---------------------------------------------------------------- HexRows

TEST(HexRows, EqualsKltoaPerNibbleForEveryByteAndAwkwardWidths) {
  std::mt19937 rng(7);
  std::vector<BYTE> all(256);
  for (int b = 0; b < 256; ++b) all[b] = static_cast<BYTE>(b);
  const std::pair<size_t, size_t> shapes[] = {{256, 1}, {1, 256}, {0, 3}, {1, 1}, {2, 3}, {15, 4}, {16, 3},
                                              {17, 5}, {31, 2}, {32, 2}, {33, 7}, {102, 9}, {153, 4}};
  for (auto [w, h] : shapes) {
    SCOPED_TRACE("w " + std::to_string(w) + " h " + std::to_string(h));
    std::vector<BYTE> data(w * h);
    for (auto& b : data) b = static_cast<BYTE>(rng());
    if (w * h == 256) data = all;
    std::string out(h * (2 * w + 2), '\x5a');
    HexRows(out.data(), data.data(), static_cast<LONG>(w), static_cast<LONG>(h));
    EXPECT_EQ(out, RefHexRows(data, w, h));
  }
}

// ---------------------------------------------------------------- Compression

TEST(Compression, WorkedExamples) {
  struct Case {
    const char* row;
    const char* out;
  };
  const Case cases[] = {
      {"0000", ","},     {"FFFFFF", "!"},   {"A000", "A0,"},      {"AB00", "AB,"},    {"12FF", "12!"},
      {"1230", "1230"},  {"00", "00"},      {"FF", "FF"},         {"A0F0", "A0F0"},   {"0F", "0F"},
      {"ABCF", "ABCF"},  {"12F0", "12F0"},  {"F0000000", "F0,"},  {"0FFFFF", "0F!"},   {"1234567890000000", "1234567890,"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    RowCoder coder(std::strlen(c.row));
    EXPECT_EQ(coder.Next(c.row), std::string(c.out) + '\n');
  }
}

TEST(Compression, RepeatsOnlyAgainstTheLastRowWrittenOut) {
  RowCoder coder(4);
  EXPECT_EQ(coder.Next("1200"), "12,\n");  // first row of a page: never ":"
  EXPECT_EQ(coder.Next("1200"), ":\n");
  EXPECT_EQ(coder.Next("1200"), ":\n");
  EXPECT_EQ(std::string(coder.prev.data()), "1200\n");
  EXPECT_EQ(coder.Next("1201"), "1201\n");  // differs in its last digit only
  EXPECT_EQ(std::string(coder.prev.data()), "1201\n");
  EXPECT_EQ(coder.Next("0000"), ",\n");
  EXPECT_EQ(coder.Next("0000"), ":\n");
}

TEST(Compression, RowOfNoDigitsStaysTheLineFeedEvenWhenRepeated) {
  RowCoder coder(0);
  EXPECT_EQ(coder.Next(""), "\n");
  EXPECT_EQ(coder.Next(""), "\n");
}

TEST(Compression, MatchesCharacterwiseRulesOnRandomRows) {
  std::mt19937 rng(11);
  for (size_t w : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 102, 153}) {
    SCOPED_TRACE("w " + std::to_string(w));
    RowCoder coder(2 * w);
    std::string prev;
    std::string row;
    std::vector<BYTE> bytes;
    for (int i = 0; i < 300; ++i) {
      const unsigned kind = i == 0 ? 0 : rng() % 8;  // new row, repeat, or near repeat
      if (kind != 5 && kind != 6) {
        bytes = kind == 7 ? NearRepeat(rng, bytes.data(), w) : RunnyBytes(rng, w);
        std::string text(2 * w + 2, '\0');
        HexRows(text.data(), bytes.data(), static_cast<LONG>(w), 1);
        row = text.substr(0, 2 * w);
      }
      ASSERT_EQ(coder.Next(row), RefCompression(row + '\n', prev)) << row;
    }
  }
}

// ---------------------------------------------------------------- ADCompression

TEST(ADCompression, RunLengthsAroundEveryLetterBoundary) {
  struct Case {
    size_t run;
    const char* letters;  // before the run character; "" for none
    size_t tail;          // further plain characters of the run
  };
  const Case cases[] = {
      {1, "", 0},     {2, "H", 0},    {3, "I", 0},    {19, "Y", 0},   {20, "g", 0},   {21, "gG", 0},
      {25, "gK", 0},  {39, "gY", 0},  {40, "h", 0},   {380, "y", 0},  {381, "yG", 0}, {399, "yY", 0},
      {400, "yY", 1}, {401, "yY", 2}, {798, "yY", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("run " + std::to_string(c.run));
    // A run of F digits between two other characters, then the line feed.
    // Built by appends: GCC 12 at -O3 misreads chains of operator+ on
    // temporaries as overlapping copies (-Werror=restrict in Release).
    std::string line = "1";
    line.append(c.run, 'F').append("2\n");
    std::string want = "1";
    want.append(c.letters).append("F");
    if (c.tail == 1) want += "F";
    if (c.tail == 2) want += "HF";
    if (c.run == 798) want += "yYF";
    want += "2\n";
    EXPECT_EQ(AD(line), want);
    EXPECT_EQ(AD(line), RefADCompression(line));
  }
}

TEST(ADCompression, ShortAndPlainLinesAreCopied) {
  for (const char* line : {"", "\n", ":\n", ",\n", "!\n", "00", "0A\n", "0123456789ABCDEF\n", "A0,\n"}) {
    SCOPED_TRACE(line);
    EXPECT_EQ(AD(line), line);
  }
  EXPECT_EQ(AD("000\n"), "I0\n");
  EXPECT_EQ(AD("12,\n"), "12,\n");
  EXPECT_EQ(AD("AAB00,\n"), "HABH0,\n");
}

TEST(ADCompression, MatchesPositionwiseRulesNeverLongerNoInnerNul) {
  std::mt19937 rng(5);
  const std::string alphabet = "0F0F0F1A,!\n";
  for (int i = 0; i < 4000; ++i) {
    std::string line;
    const size_t target = rng() % (i % 10 == 0 ? 2000 : 40);
    while (line.size() < target) {
      const size_t len = 1 + rng() % (rng() % 3 == 0 ? 900 : 5);
      line.append(len, alphabet[rng() % alphabet.size()]);
    }
    line.resize(target);
    SCOPED_TRACE("length " + std::to_string(line.size()));
    std::vector<char> out(line.size() + 1, '\x5a');
    ADCompression(out.data(), line.c_str(), static_cast<LONG>(line.size()));
    const std::string got(out.data());  // up to the first NUL, which must be the end
    ASSERT_EQ(got, RefADCompression(line));
    ASSERT_LE(got.size(), line.size());
  }
}

}  // namespace

// ---------------------------------------------------------------- every instruction set

std::vector<kavro::Isa> SupportedIsas() {
  std::vector<kavro::Isa> isas;
  for (kavro::Isa isa : {kavro::Isa::kPortable, kavro::Isa::kSse2, kavro::Isa::kAvx2, kavro::Isa::kAvx512})
    if (kavro::IsaSupported(isa)) isas.push_back(isa);
  return isas;
}

std::string IsaName(kavro::Isa isa) {
  switch (isa) {
    case kavro::Isa::kPortable:
      return "portable";
    case kavro::Isa::kSse2:
      return "sse2";
    case kavro::Isa::kAvx2:
      return "avx2";
    case kavro::Isa::kAvx512:
      return "avx512";
  }
  return "?";
}

TEST(EveryIsa, HexRowsEqualKltoaPerNibble) {
  std::mt19937 rng(31);
  for (kavro::Isa isa : SupportedIsas()) {
    for (size_t w : {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 102, 153}) {
      SCOPED_TRACE(IsaName(isa) + " w " + std::to_string(w));
      const size_t h = 3;
      std::vector<BYTE> data(w * h);
      for (auto& b : data) b = static_cast<BYTE>(rng());
      std::string out(h * (2 * w + 2), '\x5a');
      kavro::HexRowsWith(isa, out.data(), data.data(), static_cast<LONG>(w), static_cast<LONG>(h));
      EXPECT_EQ(out, RefHexRows(data, w, h));
    }
  }
}

// Lines of every length up to a few words and some long ones, made of runs
// whose lengths straddle the 64-character words and the 96-character tail.
TEST(EveryIsa, RunCoderMatchesPositionwiseRules) {
  for (kavro::Isa isa : SupportedIsas()) {
    std::mt19937 rng(37);
    const std::string alphabet = "0F0F0F1A,!\n";
    for (int i = 0; i < 6000; ++i) {
      const size_t target = i < 400 ? size_t(i) : 64 * (1 + rng() % 12) + rng() % 5 - 2;
      std::string line;
      while (line.size() < target) {
        const unsigned kind = rng() % 4;
        const size_t len = kind == 0 ? 1 + rng() % 3 : kind == 1 ? 60 + rng() % 10 : kind == 2 ? 1 + rng() % 800 : 1 + rng() % 40;
        line.append(len, alphabet[rng() % alphabet.size()]);
      }
      line.resize(target);
      SCOPED_TRACE(IsaName(isa) + " length " + std::to_string(line.size()));
      std::vector<char> out(line.size() + 1, '\x5a');
      const size_t n = kavro::ADCompressionWith(isa, out.data(), line.c_str(), static_cast<LONG>(line.size()));
      const std::string want = RefADCompression(line);
      ASSERT_EQ(std::string(out.data()), want);
      ASSERT_EQ(n, want.size());
    }
  }
}

// The row coder that works from the bitmap against the reference rules, on
// runny rows with repeats, in a work buffer of exactly the size it asks for
// (so that the sanitizer builds see any read or write past it), and with
// junk where the text is made. The previous row is kept as the graphic field
// writer keeps it: the text of the last row not coded as a repeat, which must
// be what Compression leaves in its previous-row buffer.
TEST(EveryIsa, CompressBitmapRowEqualsReferenceRulesOnTheRowText) {
  std::mt19937 rng(43);
  for (kavro::Isa isa : SupportedIsas()) {
    for (size_t w : {8, 9, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 102, 153, 305, 457}) {
      SCOPED_TRACE(IsaName(isa) + " w " + std::to_string(w));
      std::vector<char> work(kavro::kRowWorkBytes(w), '\x5a'), prev(2 * w + 2, '\x5a');
      std::string refPrev;
      std::vector<BYTE> bitmap;
      size_t lastChanged = 0;  // row index
      for (int i = 0; i < 300; ++i) {
        const size_t r = bitmap.size() / w;
        const unsigned kind = i == 0 ? 0 : rng() % 8;  // new row, repeat, or near repeat
        if (kind == 5 || kind == 6) {
          bitmap.insert(bitmap.end(), bitmap.end() - w, bitmap.end());
        } else {
          const auto bytes = kind == 7        ? NearRepeat(rng, bitmap.data() + (r - 1) * w, w)
                             : rng() % 8 == 0 ? std::vector<BYTE>(w, rng() % 2 ? 0x00 : 0xFF)
                                              : RunnyBytes(rng, w);
          bitmap.insert(bitmap.end(), bytes.begin(), bytes.end());
        }
        const BYTE* row = bitmap.data() + r * w;
        std::string text(2 * w + 2, '\0');
        HexRows(text.data(), row, static_cast<LONG>(w), 1);
        text.resize(2 * w + 1);
        const std::string want = RefADCompression(RefCompression(text, refPrev));
        const size_t n = kavro::CompressBitmapRow(isa, work.data(), row, r > 0 ? row - w : nullptr, w);
        ASSERT_EQ(std::string(work.data()), want) << text;
        ASSERT_EQ(n, want.size());
        if (work[0] != ':') lastChanged = r;
        kavro::HexRowsWith(isa, prev.data(), bitmap.data() + lastChanged * w, static_cast<LONG>(w), 1);
        ASSERT_EQ(std::string(prev.data()), refPrev);
      }
    }
  }
}

// The one-pass row coder against Compression then ADCompression, on random
// rows and on every row of the corpus pages, with repeats.
TEST(EveryIsa, CompressRowEqualsCompressionThenADCompression) {
  std::mt19937 rng(41);
  for (kavro::Isa isa : SupportedIsas()) {
    for (size_t w : {0, 1, 2, 3, 7, 8, 16, 31, 32, 33, 47, 48, 49, 63, 64, 102, 153, 305, 457}) {
      SCOPED_TRACE(IsaName(isa) + " w " + std::to_string(w));
      const size_t cb = 2 * w + 1;
      std::vector<char> prevA(cb + 1, '\x5a'), prevB(cb + 1, '\x5a'), tmp(cb + 1), outA(cb + 1), outB(cb + 1);
      prevA[0] = prevB[0] = '\0';
      std::string text(2 * w + 2, '\0');
      std::vector<BYTE> bytes;
      for (int i = 0; i < 200; ++i) {
        const unsigned kind = i == 0 || w == 0 ? 0 : rng() % 8;  // new row, repeat, or near repeat
        if (kind != 5 && kind != 6) {
          bytes = kind == 7 ? NearRepeat(rng, bytes.data(), w) : RunnyBytes(rng, w);
          HexRows(text.data(), bytes.data(), static_cast<LONG>(w), 1);
        }
        Compression(tmp.data(), text.c_str(), prevA.data(), static_cast<LONG>(cb));
        ADCompression(outA.data(), tmp.data(), static_cast<LONG>(std::strlen(tmp.data())));
        const size_t n = kavro::CompressRow(isa, outB.data(), text.c_str(), prevB.data(), static_cast<LONG>(cb));
        ASSERT_EQ(std::string(outB.data()), std::string(outA.data())) << text;
        ASSERT_EQ(n, std::strlen(outA.data()));
        ASSERT_EQ(std::string(prevB.data()), std::string(prevA.data()));
      }
    }
  }
}

// Rows that end in a run of 0x00 or 0xFF bytes after every possible byte, so
// that the trailing run of 0 or F digits starts at either digit of a byte,
// at the row's start, or is a single digit.
TEST(EveryIsa, CompressBitmapRowCutsEveryTrailingRunAsTheRowText) {
  for (kavro::Isa isa : SupportedIsas()) {
    for (size_t w : {8, 9, 33, 102}) {
      for (size_t t : {size_t{0}, size_t{1}, size_t{2}, w - 1}) {
        for (unsigned full : {0x00u, 0xFFu}) {
          for (unsigned b = 0; b < 256; ++b) {
            SCOPED_TRACE(IsaName(isa) + " w " + std::to_string(w) + " run " + std::to_string(t) + " after " +
                         std::to_string(b));
            std::vector<BYTE> row(w, 0x5A);
            row[w - 1 - t] = static_cast<BYTE>(b);
            for (size_t k = w - t; k < w; ++k) row[k] = static_cast<BYTE>(full);
            std::string text(2 * w + 2, '\0');
            HexRows(text.data(), row.data(), static_cast<LONG>(w), 1);
            text.resize(2 * w + 1);
            std::string refPrev;
            const std::string want = RefADCompression(RefCompression(text, refPrev));
            std::vector<char> work(kavro::kRowWorkBytes(w), '\x5a');
            const size_t n = kavro::CompressBitmapRow(isa, work.data(), row.data(), nullptr, w);
            ASSERT_EQ(std::string(work.data()), want) << text;
            ASSERT_EQ(n, want.size());
          }
        }
      }
    }
  }
}
