// The archive-compressed graphic field as pieces of the command stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_helpers.h"
#include "output/graphic.h"
#include "support/label_device.h"

namespace kavro {
namespace {

using Pieces = std::vector<std::string>;

// A device whose output buffer has room for the archive of a page.
struct FieldDevice {
  // The options come from a lambda called at once, because d is constructed in the initializer
  // list, before the body runs.
  explicit FieldDevice(bool comments) : d([&] {
    test::Options o;
    o.binary = o.compress = true;
    o.comments = comments;
    o.width = 400, o.length = 400;
    return o;
  }()) {
    d.pDev->pOutput = static_cast<BYTE*>(AllocMem(2 * d.so.cjBits + 1));
  }
  test::LabelDevice d;
};

// Copies by iterator range, so the zero bytes inside an archive do not cut the string short.
std::string Str(const test::Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(ArchiveField, EightyOneZerosAsCommandThenArchive) {
  const test::Bytes zeros(81, 0x00);
  const std::string archive = Str(test::Compress(zeros).archive);
  ASSERT_EQ(archive.size(), 43u);
  for (bool comments : {false, true}) {
    SCOPED_TRACE(comments ? "comments" : "no comments");
    FieldDevice f(comments);
    EXPECT_TRUE(SendArchiveField(f.d.pDev, &f.d.so, zeros.data(), 81, 1, 0, 0));
    // The count in the command leaves out the archive's closing zero byte: 9 stream bytes + 33 =
    // 42, while 43 bytes are sent.
    Pieces want = {"^FO0,0^GFC,42,81,1,", archive};
    if (comments) want.insert(want.begin(), "^FX          Compressed^FS\r\n");
    EXPECT_EQ(f.d.pieces(), want);
  }
}

TEST(ArchiveField, CountsAndPositionInTheCommand) {
  const test::Bytes image = test::CompressibleRandom(5000, 3);
  const test::Result r = test::Compress(image);
  ASSERT_NE(r.size, 0u);
  FieldDevice f(false);
  EXPECT_TRUE(SendArchiveField(f.d.pDev, &f.d.so, image.data(), 5000, 50, 16, 40));
  ASSERT_EQ(f.d.pieces().size(), 2u);
  EXPECT_EQ(f.d.pieces()[0], "^FO16,40^GFC," + std::to_string(r.size + 33) + ",5000,50,");
  EXPECT_EQ(f.d.pieces()[1], Str(r.archive));
}

// 80 zeros would shrink, so that case pins the size limit: 81 bytes are taken above, 80 are
// refused before any compression. The random 4,000 bytes pass the limit and fail in the
// compressor.
TEST(ArchiveField, WritesNothingWhenItDoesNotApplyOrCannotShrink) {
  const test::NamedInput cases[] = {
      {"80 bytes", test::Bytes(80, 0x00)},
      {"1 byte", test::Bytes(1, 0x00)},
      {"incompressible", test::UniformRandom(4000, 11)},
  };
  for (const test::NamedInput& c : cases) {
    SCOPED_TRACE(c.name);
    // Comments are on so that a ^FX piece sent before the outcome is known would show.
    FieldDevice f(true);
    // Reset after the device is built, so that its own output buffer is not counted.
    host::ResetMemoryStats();
    EXPECT_FALSE(SendArchiveField(f.d.pDev, &f.d.so, c.input.data(), static_cast<LONG>(c.input.size()), 1, 0, 0));
    EXPECT_TRUE(f.d.pieces().empty());
    if (c.input.size() <= 80) {
      EXPECT_EQ(host::AllocationCount(), 0u) << "the compressor was called";
    }
  }
}

}  // namespace
}  // namespace kavro
