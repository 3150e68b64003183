// Archives extracted by an independent unpacker (Debian's lhasa) must give
// back their input byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/archive_helpers.h"
#include "pbm.h"

namespace kavro {
namespace {

using test::Bytes;

void ExpectExtractsTo(const Bytes& input) {
  const test::Result r = test::Compress(input);
  ASSERT_NE(r.size, 0u) << "did not compress";
  Bytes content;
  std::string why;
  EXPECT_TRUE(test::ExtractWithLhasa(r.archive, &content, &why)) << why;
  EXPECT_EQ(content.size(), input.size());
  EXPECT_TRUE(content == input) << "extracted bytes differ";
}

// The check itself: lhasa exits 0 and extracts nothing on bytes that are no
// archive, so success is the member, not the status; a damaged archive and a
// missing extractor fail too.
TEST(ArchivePeer, WhatDoesNotUnpackFails) {
  const Bytes good = test::Compress(test::CompressibleRandom(5000, 9)).archive;
  ASSERT_FALSE(good.empty());
  Bytes damaged = good;
  damaged[damaged.size() / 2] ^= 0x55;
  const test::NamedInput cases[] = {
      {"random bytes", test::UniformRandom(100, 3)},
      {"damaged data", damaged},
      {"header only", Bytes(good.begin(), good.begin() + good[0] + 2)},
  };
  for (const test::NamedInput& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes content;
    std::string why;
    EXPECT_FALSE(test::ExtractWithLhasa(c.input, &content, &why));
    EXPECT_FALSE(why.empty());
  }

  // No lhasa on the search path.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);
  Bytes content;
  std::string why;
  const bool extracted = test::ExtractWithLhasa(good, &content, &why);
  setenv("PATH", path.c_str(), 1);
  EXPECT_FALSE(extracted);
  EXPECT_NE(why.find("not installed"), std::string::npos) << why;
}

// Sizes around the window, the block buffer and many slides.
TEST(ArchivePeer, BitmapLikeRandomDataOfManySizes) {
  const size_t sizes[] = {81,   100,   255,   2303,  2304,  2305,  4095,  4096,   4352,   4353,  6400,
                          9000, 16384, 16385, 33000, 65535, 65536, 99999, 131072, 150001, 204800};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    ExpectExtractsTo(test::CompressibleRandom(size, static_cast<uint32_t>(size) * 31u));
  }
}

TEST(ArchivePeer, LongRunsAndRepeatsAtTheWindowEdge) {
  const test::NamedInput cases[] = {
      {"run of 257", Bytes(257, 0x00)},
      {"run of 100000", Bytes(100000, 0xFF)},
      {"alternating runs of 300 to 1000", [] {
         Bytes b;
         for (int i = 0; i < 80; ++i) b.insert(b.end(), 300 + 9 * i, static_cast<uint8_t>(i * 37));
         return b;
       }()},
      {"2,047 random bytes three times", [] {
         const Bytes one = test::UniformRandom(2047, 4);
         Bytes b;
         for (int i = 0; i < 3; ++i) b.insert(b.end(), one.begin(), one.end());
         return b;
       }()},
      // Uniform bytes repeated beyond the window do not shrink; bytes of a
      // small alphabet do, from their statistics alone.
      {"2,049 four-valued random bytes three times", [] {
         Bytes one = test::UniformRandom(2049, 5);
         for (auto& v : one) v &= 3;
         Bytes b;
         for (int i = 0; i < 3; ++i) b.insert(b.end(), one.begin(), one.end());
         return b;
       }()},
  };
  for (const test::NamedInput& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectExtractsTo(c.input);
  }
}

// The corpus pages as the driver sends them (1 bits black: the file's bytes).
TEST(ArchivePeer, EveryCorpusPage) {
  const char* pages[] = {"shipping-4x6-203", "shipping-4x6-304", "shipping-4x6-609", "product-2x1-203",
                         "photo-4x6-203",    "blank-4x6-203",    "black-4x6-203",    "landscape-6x4-203",
                         "series-4x6-203-1", "series-4x6-203-2", "series-4x6-203-3", "series-4x6-203-4",
                         "series-4x6-203-5", "logistics-100x150-152", "asset-100x50-203"};
  for (const char* page : pages) {
    SCOPED_TRACE(page);
    ExpectExtractsTo(host::ReadPbm(std::string(KAVRO_CORPUS_DIR) + "/" + page + ".pbm").bits);
  }
  // Uniform random pixels cannot be packed: the field falls back to binary.
  EXPECT_EQ(test::Compress(host::ReadPbm(std::string(KAVRO_CORPUS_DIR) + "/noise-4x6-203.pbm").bits).size, 0u);
}

}  // namespace
}  // namespace kavro
