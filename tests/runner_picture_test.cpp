// Page images read as their page is drawn: the pixels a page gets from a PBM
// streamed from its file, or from bytes in memory, equal those of the image
// itself, in both forms, across the bands the reader works in, at every bit
// offset and clipped at the edges; and what a header does not show fails when
// the rows are read.
#include <gtest/gtest.h>

#include <random>

#include "picture.h"
#include "support/cli_run.h"

namespace kavro::host {
namespace {

// Pixels as sets of dots, and the two PBM forms of them.
struct Dots {
  int32_t width, height;
  std::vector<bool> black;  // row by row
  bool at(int32_t x, int32_t y) const { return black[size_t(y) * size_t(width) + size_t(x)]; }
};

Dots Random(int32_t width, int32_t height, uint32_t seed) {
  std::mt19937 rng(seed);
  Dots d{width, height, std::vector<bool>(size_t(width) * size_t(height))};
  for (size_t i = 0; i < d.black.size(); ++i) d.black[i] = rng() % 3 == 0;
  return d;
}

std::string P4(const Dots& d) {
  std::string s = "P4\n# made by the test\n" + std::to_string(d.width) + " " + std::to_string(d.height) + "\n";
  const size_t rb = (size_t(d.width) + 7) / 8;
  for (int32_t y = 0; y < d.height; ++y) {
    std::string row(rb, '\0');
    for (int32_t x = 0; x < d.width; ++x)
      if (d.at(x, y)) row[size_t(x) / 8] = char(row[size_t(x) / 8] | (0x80 >> (x % 8)));
    // Padding bits set: the reader clears them.
    if (d.width % 8) row.back() = char(row.back() | (0xFF >> (d.width % 8)));
    s += row;
  }
  return s;
}

std::string P1(const Dots& d) {
  std::string s = "P1 " + std::to_string(d.width) + "\n" + std::to_string(d.height) + "\n";
  for (int32_t y = 0; y < d.height; ++y) {
    for (int32_t x = 0; x < d.width; ++x) s += d.at(x, y) ? (x % 5 ? "1" : "1 ") : "0";
    s += y % 7 ? "\n" : " # a comment between rows\n";
  }
  return s;
}

// A page of width x height dots (0 = black), filled with noise first.
struct Page {
  int32_t width, height;
  int32_t stride;
  std::vector<uint8_t> bits;
  SURFOBJ so{};
  Page(int32_t w, int32_t h) : width(w), height(h), stride(((w + 31) / 32) * 4 + 4), bits(size_t(stride) * size_t(h)) {
    std::mt19937 rng(11);
    for (auto& b : bits) b = static_cast<uint8_t>(rng());
    so.pvScan0 = bits.data();
    so.lDelta = stride;
  }
};

// The page as it must be after the dots are drawn at x, y.
std::vector<uint8_t> Expected(const Page& page, const Dots& d, int32_t x, int32_t y) {
  std::vector<uint8_t> want = page.bits;
  for (int32_t py = 0; py < page.height; ++py)
    for (int32_t px = 0; px < page.width; ++px) {
      const int32_t ix = px - x, iy = py - y;
      if (ix < 0 || iy < 0 || ix >= d.width || iy >= d.height) continue;
      const auto bit = static_cast<uint8_t>(0x80 >> (px & 7));
      uint8_t& b = want[size_t(py) * size_t(page.stride) + size_t(px) / 8];
      b = d.at(ix, iy) ? uint8_t(b & ~bit) : uint8_t(b | bit);
    }
  return want;
}

TEST(PageImageFile, DrawsTheImagesPixelsFromTheFileOrFromMemory) {
  test::ScratchDir dir;
  struct Case {
    const char* name;
    Dots dots;
  };
  // 820 dots make rows of 103 bytes and bands of 636 rows: 1400 rows span three.
  const Case cases[] = {
      {"one dot", Random(1, 1, 1)},
      {"odd width", Random(13, 9, 2)},
      {"three bands", Random(820, 1400, 3)},
  };
  for (const Case& c : cases) {
    // Padding bits are cleared, so that the two forms read as equal images.
    EXPECT_EQ(ParsePbm(P4(c.dots), "a").bits, ParsePbm(P1(c.dots), "b").bits) << c.name;
    for (const bool raw : {true, false}) {
      const std::string bytes = raw ? P4(c.dots) : P1(c.dots);
      const std::string path = dir.Write("page.pbm", bytes);
      for (const bool from_file : {true, false}) {
        const ImageInput input{"page.pbm", from_file ? path : "",
                               from_file ? nullptr : std::make_shared<const std::string>(bytes)};
        const ImageHeader header = ReadImageHeader(input);
        EXPECT_EQ(header.format, raw ? ImageFormat::kPbmRaw : ImageFormat::kPbmPlain);
        ASSERT_EQ(std::pair(header.width, header.height), std::pair(c.dots.width, c.dots.height));
        const auto source = std::make_shared<const PbmFile>(input, header);
        const int32_t w = c.dots.width, h = c.dots.height;
        // At the corner, past each edge, and at bit offsets either way.
        const std::pair<int32_t, int32_t> places[] = {{0, 0}, {3, 2}, {-5, -3}, {w / 2 + 1, h / 2}, {-w - 1, 0}};
        for (const auto& [x, y] : places) {
          SCOPED_TRACE(std::string(c.name) + (raw ? " P4" : " P1") + (from_file ? " file" : " memory") + " at " +
                       std::to_string(x) + "," + std::to_string(y));
          Page page(w + 7, h + 3);
          const std::vector<uint8_t> want = Expected(page, c.dots, x, y);
          DrawImage(page.so, page.width, page.height, Image{Pbm{}, x, y, source});
          ASSERT_EQ(page.bits, want);
          // The whole-image reader gives the same pixels.
          Page whole(w + 7, h + 3);
          DrawImage(whole.so, whole.width, whole.height, Image{ParsePbm(bytes, "page.pbm"), x, y});
          ASSERT_EQ(whole.bits, want);
        }
      }
    }
  }
}

TEST(PageImageFile, BadPixelsPastAGoodHeaderFailWhenTheRowsAreRead) {
  test::ScratchDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  const Case cases[] = {
      {"P1 ends early", "P1\n4 2\n0 1 0 1\n1 1", "page.pbm: PBM data truncated"},
      {"P1 bad pixel", "P1\n4 2\n0 1 0 1\n1 1 2 0\n", "page.pbm: bad pixel in P1 data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ImageInput input{"page.pbm", dir.Write("page.pbm", c.bytes), nullptr};
    const ImageHeader header = ReadImageHeader(input);  // the header is sound
    Page page(8, 2);
    try {
      DrawImage(page.so, page.width, page.height, Image{Pbm{}, 0, 0, std::make_shared<PbmFile>(input, header)});
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // A file changed after its header was checked is refused, not misread.
  const ImageInput input{"page.pbm", dir.Write("page.pbm", "P4\n8 2\nab"), nullptr};
  const ImageHeader header = ReadImageHeader(input);
  dir.Write("page.pbm", "P4\n16 1\nab");
  Page page(16, 2);
  EXPECT_THROW(DrawImage(page.so, page.width, page.height,
                         Image{Pbm{}, 0, 0, std::make_shared<PbmFile>(input, header)}),
               std::runtime_error);
}

TEST(PageImageFile, AShortRawFileFailsAtItsHeader) {
  test::ScratchDir dir;
  const ImageInput input{"page.pbm", dir.Write("page.pbm", "P4\n16 16\n\x01\x02"), nullptr};
  try {
    ReadImageHeader(input);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "page.pbm: PBM data truncated");
  }
}

// A picture that counts its readings, and can be told to fail them.
class CountedPicture : public PictureSource {
 public:
  explicit CountedPicture(Pbm image) : PictureSource(image.width, image.height), image_(std::move(image)) {}
  void ReadRows(const RowsFn& rows) const override {
    ++reads;
    if (fail) throw std::runtime_error("pic: bad");
    // Two bands, so that keeping has to join them.
    const int32_t top = height() / 2;
    rows(image_.bits.data(), top);
    rows(image_.bits.data() + size_t(top) * image_.row_bytes(), height() - top);
  }
  mutable int reads = 0;
  bool fail = false;

 private:
  Pbm image_;
};

TEST(KeptPicture, KeepsWhatTheBudgetHoldsAndReadsTheRestAgain) {
  const Pbm image = ParsePbm(P4(Random(20, 6, 5)), "pic");  // 18 bytes
  auto first = std::make_shared<CountedPicture>(image), second = std::make_shared<CountedPicture>(image);
  auto budget = std::make_shared<KeepBudget>(KeepBudget{30});
  const auto kept = std::make_shared<const KeptPicture>(first, budget);
  const auto read_again = std::make_shared<const KeptPicture>(second, budget);
  for (int i = 0; i < 3; ++i) {
    for (const auto& picture : {kept, read_again}) {
      SCOPED_TRACE(i);
      Page page(24, 6), want(24, 6);
      DrawImage(page.so, page.width, page.height, Image{Pbm{}, 1, 0, picture});
      DrawImage(want.so, want.width, want.height, Image{image, 1, 0});
      ASSERT_EQ(page.bits, want.bits);
    }
  }
  EXPECT_EQ(first->reads, 1);
  EXPECT_EQ(second->reads, 3) << "the budget had no room left for it";
  EXPECT_EQ(budget->bytes_left, 12u);
  // A picture that fails keeps nothing and fails again.
  auto bad = std::make_shared<CountedPicture>(image);
  bad->fail = true;
  const KeptPicture failing(bad, std::make_shared<KeepBudget>(KeepBudget{100}));
  for (int i = 0; i < 2; ++i) EXPECT_THROW(failing.ReadRows([](const uint8_t*, int32_t) {}), std::runtime_error);
  EXPECT_EQ(bad->reads, 2);
}

}  // namespace
}  // namespace kavro::host
