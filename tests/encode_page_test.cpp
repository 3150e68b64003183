// Page preparation in every instruction set against the byte-by-byte rules:
// the difference from the previous label, the inversion, and the rectangle of
// inked bytes that the crop keeps, on lengths and row widths around the
// vector and word sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"

namespace {

using kavro::Isa;

std::vector<Isa> SupportedIsas() {
  std::vector<Isa> isas;
  for (Isa isa : {Isa::kPortable, Isa::kSse2, Isa::kAvx2, Isa::kAvx512})
    if (kavro::IsaSupported(isa)) isas.push_back(isa);
  return isas;
}

std::vector<BYTE> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<BYTE> v(n);
  for (auto& b : v) b = static_cast<BYTE>(rng());
  return v;
}

TEST(PagePreparation, DifferenceAndInversionEqualTheByteRules) {
  std::mt19937 rng(5);
  for (Isa isa : SupportedIsas()) {
    for (size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 127, 128, 129, 161, 1000, 124282}) {
      SCOPED_TRACE("isa " + std::to_string(int(isa)) + " n " + std::to_string(n));
      const auto data = RandomBytes(rng, n), prev0 = RandomBytes(rng, n);
      std::vector<BYTE> delta(n + 1, 0x5A), prev = prev0;
      prev.push_back(0x5A);  // a guard byte after each buffer must stay
      kavro::PageDifferenceWith(isa, delta.data(), prev.data(), data.data(), n);
      for (size_t i = 0; i < n; ++i) {
        ASSERT_EQ(delta[i], static_cast<BYTE>(~(data[i] ^ prev0[i]))) << i;
        ASSERT_EQ(prev[i], data[i]) << i;
      }
      EXPECT_EQ(delta[n], 0x5A);
      EXPECT_EQ(prev[n], 0x5A);

      std::vector<BYTE> inverted = data;
      inverted.push_back(0x5A);
      kavro::InvertWith(isa, inverted.data(), n);
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(inverted[i], static_cast<BYTE>(~data[i])) << i;
      EXPECT_EQ(inverted[n], 0x5A);
    }
  }
}

// The box as the crop defines it, byte by byte.
kavro::InkBox ReferenceBox(const std::vector<BYTE>& bits, LONG w, LONG h) {
  kavro::InkBox box{-1, -1, w, -1};
  for (LONG r = 0; r < h; ++r)
    for (LONG c = 0; c < w; ++c) {
      if (bits[size_t(r) * w + c] == 0xFF) continue;
      if (box.firstRow < 0) box.firstRow = r;
      box.lastRow = r;
      box.firstCol = std::min(box.firstCol, c);
      box.lastCol = std::max(box.lastCol, c);
    }
  return box;
}

// White pages with a few inked bytes (any value but 0xFF), at the row ends
// as often as inside, and pages with none; a bitmap just as long as the
// page, so that the sanitizer builds see any read past it.
TEST(PagePreparation, InkBoxEqualsTheByteScan) {
  std::mt19937 rng(17);
  for (Isa isa : SupportedIsas()) {
    for (LONG w : {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 96, 102, 153}) {
      for (LONG h : {1, 2, 5, 40}) {
        for (int trial = 0; trial < 12; ++trial) {
          SCOPED_TRACE("isa " + std::to_string(int(isa)) + " w " + std::to_string(w) + " h " + std::to_string(h) +
                       " trial " + std::to_string(trial));
          std::vector<BYTE> bits(size_t(w) * h, 0xFF);
          const int inks = trial == 0 ? 0 : trial == 1 ? int(bits.size()) : 1 + int(rng() % 4);
          for (int k = 0; k < inks; ++k) {
            const LONG r = LONG(rng() % h);
            const unsigned where = rng() % 4;
            const LONG c = where == 0 ? 0 : where == 1 ? w - 1 : LONG(rng() % w);
            bits[size_t(r) * w + c] = static_cast<BYTE>(rng() % 255);  // never 0xFF
          }
          const kavro::InkBox want = ReferenceBox(bits, w, h);
          const kavro::InkBox got = kavro::FindInkWith(isa, bits.data(), w, h);
          ASSERT_EQ(got.firstRow, want.firstRow);
          ASSERT_EQ(got.lastRow, want.lastRow);
          ASSERT_EQ(got.firstCol, want.firstCol);
          ASSERT_EQ(got.lastCol, want.lastCol);
        }
      }
    }
  }
}

}  // namespace
