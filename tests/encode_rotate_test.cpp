// The quarter turn: every destination pixel against the source pixel it must
// come from, on random bitmaps of awkward sizes, and the worked examples.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "encode/encode.h"

namespace {

bool Pixel(const std::vector<BYTE>& bits, size_t rowBytes, size_t r, size_t c) {
  return bits[r * rowBytes + c / 8] >> (7 - c % 8) & 1;
}

// Turns src (rows x bpr) into a destination prefilled with junk.
std::vector<BYTE> Turn(const std::vector<BYTE>& src, LONG bpr, LONG rows) {
  std::vector<BYTE> dst(size_t(rows / 8 * 8) * bpr, 0xA5);
  kRotateBitmap(dst.data(), src.data(), bpr, rows);
  return dst;
}

TEST(RotateBitmap, EveryPixelComesFromSourceRowColumnMirrored) {
  std::mt19937 rng(3);
  for (LONG bpr : {1, 2, 3, 4, 5, 15, 16, 17, 31, 33, 102}) {
    for (LONG rows : {8, 9, 13, 15, 16, 17, 24, 31, 32, 40, 77}) {
      SCOPED_TRACE("bpr " + std::to_string(bpr) + " rows " + std::to_string(rows));
      std::vector<BYTE> src(size_t(bpr) * rows);
      for (auto& b : src) b = static_cast<BYTE>(rng());
      const auto dst = Turn(src, bpr, rows);
      const size_t W = 8 * size_t(bpr), R = size_t(rows) / 8 * 8, dstBytes = R / 8;
      for (size_t r = 0; r < W; ++r)
        for (size_t c = 0; c < R; ++c)
          ASSERT_EQ(Pixel(dst, dstBytes, r, c), Pixel(src, bpr, c, W - 1 - r)) << "r " << r << " c " << c;
    }
  }
}

// The turn bit by bit as it is defined: clear the destination, then OR each
// bit of source row i, taken from its last byte to its first, into column i.
std::vector<BYTE> ReferenceTurn(const std::vector<BYTE>& src, size_t bpr, size_t rows) {
  const size_t R = rows / 8 * 8, dstBytes = R / 8;
  std::vector<BYTE> dst(R * bpr, 0x00);
  for (size_t i = 0; i < R; ++i)
    for (size_t j = 0; j < bpr; ++j) {
      const BYTE b = src[i * bpr + (bpr - 1 - j)];
      for (size_t bit = 0; bit < 8; ++bit)
        if (b >> bit & 1) dst[(8 * j + bit) * dstBytes + i / 8] |= static_cast<BYTE>(0x80 >> (i % 8));
    }
  return dst;
}

// Every instruction set against the reference, on shapes that leave each mix
// of 32-, 16- and 8-row blocks and partial 16-byte column strips.
TEST(RotateBitmap, EveryPathGivesTheBitwiseTurn) {
  using kavro::Isa;
  std::mt19937 rng(11);
  for (Isa isa : {Isa::kPortable, Isa::kSse2, Isa::kAvx2, Isa::kAvx512}) {
    if (!kavro::IsaSupported(isa)) continue;
    for (LONG bpr : {1, 7, 15, 16, 17, 32, 47, 102}) {
      for (LONG rows : {8, 16, 24, 32, 39, 40, 48, 56, 64, 88, 96, 120, 1218}) {
        SCOPED_TRACE("isa " + std::to_string(int(isa)) + " bpr " + std::to_string(bpr) + " rows " +
                     std::to_string(rows));
        std::vector<BYTE> src(size_t(bpr) * rows);
        for (auto& b : src) b = static_cast<BYTE>(rng());
        std::vector<BYTE> dst(size_t(rows / 8 * 8) * bpr, 0xA5);
        kavro::kRotateBitmapWith(isa, dst.data(), src.data(), bpr, rows);
        ASSERT_EQ(dst, ReferenceTurn(src, size_t(bpr), size_t(rows)));
      }
    }
  }
}

TEST(RotateBitmap, FewerThanEightRowsWriteNothing) {
  for (LONG rows : {0, 1, 7}) {
    SCOPED_TRACE(rows);
    std::vector<BYTE> src(3 * 8, 0xFF);
    std::vector<BYTE> dst(64, 0xA5);
    kRotateBitmap(dst.data(), src.data(), 3, rows);
    for (BYTE b : dst) EXPECT_EQ(b, 0xA5);
  }
}

TEST(RotateBitmap, FirstRowOfOnesBecomesLeftColumn) {
  std::vector<BYTE> src(2 * 8, 0x00);
  src[0] = src[1] = 0xFF;
  EXPECT_EQ(Turn(src, 2, 8), std::vector<BYTE>(16, 0x80));
}

TEST(RotateBitmap, CornerPixelsOfTheFirstRow) {
  // Last column of row 0 goes to the top left; column 0 to the bottom left.
  std::vector<BYTE> src(2 * 13, 0x00);
  src[1] = 0x01;
  auto dst = Turn(src, 2, 13);
  ASSERT_EQ(dst.size(), 16u);  // 13 rows: only 8 are turned, rows of 1 byte
  EXPECT_EQ(dst[0], 0x80);
  for (size_t r = 1; r < 16; ++r) EXPECT_EQ(dst[r], 0x00) << r;
  src[1] = 0x00;
  src[0] = 0x80;
  dst = Turn(src, 2, 13);
  EXPECT_EQ(dst[15], 0x80);
  for (size_t r = 0; r < 15; ++r) EXPECT_EQ(dst[r], 0x00) << r;
}

TEST(ClrMem, ZeroesExactlyTheCountAndIgnoresNonPositive) {
  for (LONG cb : {-5, 0, 1, 3, 8, 9, 12, 31}) {
    SCOPED_TRACE(cb);
    std::vector<BYTE> buf(40, 0xA5);
    kavro::_clrmem(buf.data(), cb);
    for (LONG i = 0; i < 40; ++i) EXPECT_EQ(buf[i], i < cb ? 0x00 : 0xA5) << i;
  }
}

}  // namespace
