// The archives of the corpus pages and of generated inputs, pinned by size
// and hash: any change to the matcher or the coder that alters a single
// output byte shows here (the peer test shows that these archives unpack).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "support/archive_helpers.h"
#include "pbm.h"

namespace kavro {
namespace {

uint64_t Fnv1a(const test::Bytes& b) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t v : b) h = (h ^ v) * 0x100000001B3ull;
  return h;
}

struct Golden {
  const char* name;  // corpus page, or "random:<size>:<seed>" for CompressibleRandom
  ULONG size;        // S, 0 when the input does not pack
  uint64_t hash;     // FNV-1a 64 of the whole archive
};

test::Bytes InputOf(const std::string& name) {
  if (name.rfind("random:", 0) == 0) {
    size_t size = 0;
    unsigned seed = 0;
    std::sscanf(name.c_str(), "random:%zu:%u", &size, &seed);
    return test::CompressibleRandom(size, seed);
  }
  return host::ReadPbm(std::string(KAVRO_CORPUS_DIR) + "/" + name + ".pbm").bits;
}

TEST(ArchiveGolden, ArchivesAreUnchanged) {
  static const Golden kGolden[] = {
#include "support/archive_golden.inc"
  };
  for (const Golden& g : kGolden) {
    SCOPED_TRACE(g.name);
    const test::Result r = test::Compress(InputOf(g.name));
    EXPECT_EQ(r.size, g.size);
    EXPECT_EQ(Fnv1a(r.archive), g.hash) << "{\"" << g.name << "\", " << r.size << ", 0x" << std::hex
                                        << Fnv1a(r.archive) << "ull},";
  }
}

}  // namespace
}  // namespace kavro
