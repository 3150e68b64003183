// Round trips, the end-to-end proof: pages printed by the driver (loaded as
// a module, through the job runner) and read back by the printer stand-in
// give exactly the pixels of the pages as the printer prints them, in every
// form, cropped or not, as differences or not, upright or turned.
#include <gtest/gtest.h>

#include <random>

#include "runner.h"
#include "support/printer_view.h"

using namespace kavro;
using namespace kavro::host;

namespace {

const std::string kCorpus = KAVRO_CORPUS_DIR;

const DriverModule& Driver() {
  static DriverModule driver(KAVRO_MODULE_PATH);
  return driver;
}

struct Form {
  const char* name;
  bool binary, compress;
};
constexpr Form kForms[] = {{"hex", false, false}, {"rle", false, true}, {"binary", true, false}, {"lh5", true, true}};

struct Variant {
  bool crop = false, delta = false, landscape = false;
  std::string Name() const {
    std::string n = std::string(crop ? " crop" : "") + (delta ? " delta" : "") + (landscape ? " landscape" : "");
    return n.empty() ? " plain" : n;
  }
};

// A page as the printer prints it, on a label of w x h dots: upright at the
// top left; landscape turned a quarter anticlockwise (the page's right edge
// on top), the page's last rows beyond a multiple of 8 lost in the turn.
printer::Bitmap Printed(const Pbm& page, int32_t w, int32_t h, bool landscape) {
  printer::Bitmap out(w, h);
  if (!landscape) {
    for (int32_t y = 0; y < std::min(h, page.height); ++y)
      for (int32_t x = 0; x < std::min(w, page.width); ++x)
        if (page.black(x, y)) out.Set(x, y);
    return out;
  }
  // The page the application sees is h wide and w high (the label's length
  // across it).
  const int32_t turned = w / 8 * 8;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < turned; ++x) {
      const int32_t px = h - 1 - y, py = x;
      if (px < page.width && py < page.height && page.black(px, py)) out.Set(x, y);
    }
  return out;
}

// Prints the pages as one document and reads the stream back; every label
// must be its page, with no warning.
void RoundTrip(const std::vector<Pbm>& pages, const Form& form, const Variant& v, int8_t dpmm = 8) {
  SCOPED_TRACE(std::string(form.name) + v.Name());
  LabelSettings s;
  s.dots_per_mm = dpmm;
  s.orientation = v.landscape ? 2 : 1;
  s.SizeToImage(pages[0].width, pages[0].height);
  s.binary_output = form.binary, s.compress = form.compress;
  s.crop = v.crop, s.delta = v.delta;
  Job job;
  job.settings = s;
  job.documents.emplace_back();
  for (const Pbm& p : pages) job.documents[0].pages.push_back(Page{{Image{p}}});
  RecordingSink sink;
  RunJob(Driver(), job, sink);
  const std::string stream = sink.stream();

  printer::ViewOptions o;
  o.dpmm = dpmm;
  o.size = std::pair{int32_t(s.label_width), int32_t(s.label_length)};
  const printer::Interpretation got = printer::InterpretAll(test::Bytes(stream), o);
  for (const printer::Warning& w : got.warnings) ADD_FAILURE() << w.offset << ": " << w.command << ": " << w.what;
  ASSERT_EQ(got.labels.size(), pages.size());
  EXPECT_EQ(got.summary.settings_only, 1u) << "the reset label";
  const int32_t w = dpmm * s.label_width / 10, h = dpmm * s.label_length / 10;
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE("label " + std::to_string(i + 1));
    for (const printer::Warning& w : got.labels[i].warnings)
      ADD_FAILURE() << w.offset << ": " << w.command << ": " << w.what;
    EXPECT_EQ(got.labels[i].graphics, 1);
    EXPECT_EQ(test::FirstDifference(got.labels[i].image, Printed(pages[i], w, h, v.landscape)), "");
  }
}

bool Skip(const Form& form) { return form.binary && form.compress && test::ArchiveReaderIsStub(); }

// The same page with a box of it inverted: a second label that differs.
Pbm Changed(Pbm p) {
  for (int32_t y = p.height / 4; y < p.height / 2; ++y)
    for (int32_t x = p.width / 4; x < p.width / 2; ++x) p.bits[y * p.row_bytes() + x / 8] ^= uint8_t(0x80 >> (x % 8));
  return p;
}

class CorpusRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusRoundTrip, EveryFormGivesThePageBack) {
  const std::string name = GetParam();
  const Pbm page = ReadPbm(kCorpus + "/" + name + ".pbm");
  const int8_t dpmm = name.ends_with("-609") ? 24 : name.ends_with("-304") ? 12 : name.ends_with("-152") ? 6 : 8;
  const Variant variants[] = {{}, {true, false, false}, {false, false, true}, {false, true, false}, {true, true, true}};
  bool skipped = false;
  for (const Form& form : kForms) {
    if (Skip(form)) {
      skipped = true;
      continue;
    }
    for (const Variant& v : variants) {
      if (v.delta)
        RoundTrip({page, Changed(page), page}, form, v, dpmm);
      else
        RoundTrip({page}, form, v, dpmm);
    }
  }
  if (skipped) GTEST_SKIP() << "the lh5 form: the archive reader is the stub (printer/stub_lh5.cpp)";
}

INSTANTIATE_TEST_SUITE_P(Pages, CorpusRoundTrip,
                         ::testing::Values("shipping-4x6-203", "shipping-4x6-304", "shipping-4x6-609",
                                           "product-2x1-203", "photo-4x6-203", "noise-4x6-203", "blank-4x6-203",
                                           "black-4x6-203", "landscape-6x4-203", "series-4x6-203-1",
                                           "series-4x6-203-2", "series-4x6-203-3", "series-4x6-203-4",
                                           "series-4x6-203-5",
                                           "logistics-100x150-152", "asset-100x50-203"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

// A delta document of the series gives every label in full, in every form.
TEST(SeriesRoundTrip, DeltaDocumentPrintsEveryLabelWhole) {
  std::vector<Pbm> series;
  for (int i = 1; i <= 5; ++i) series.push_back(ReadPbm(kCorpus + "/series-4x6-203-" + std::to_string(i) + ".pbm"));
  bool skipped = false;
  for (const Form& form : kForms) {
    if (Skip(form)) {
      skipped = true;
      continue;
    }
    RoundTrip(series, form, {false, true, false});
    RoundTrip(series, form, {true, true, false});
  }
  if (skipped) GTEST_SKIP() << "the lh5 form: the archive reader is the stub (printer/stub_lh5.cpp)";
}

// Small pages of awkward sizes, random dots, every form and every variant:
// rows of a few bits, widths that are not whole bytes, pages lower than the
// 8 rows a quarter turn needs.
TEST(RandomRoundTrip, AwkwardSizesInEveryFormAndVariant) {
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {7, 3}, {9, 40}, {17, 13}, {40, 1},
                                               {33, 8}, {3, 39}, {23, 23}, {40, 40}, {12, 17}};
  std::mt19937 rng(20240601);
  bool skipped = false;
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    std::vector<Pbm> pages;
    for (int k = 0; k < 3; ++k) {
      Pbm p{w, h, {}};
      p.bits.resize(p.row_bytes() * size_t(h));
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          if (rng() % 3 == 0) p.bits[y * p.row_bytes() + x / 8] |= uint8_t(0x80 >> (x % 8));
      pages.push_back(std::move(p));
    }
    for (const Form& form : kForms) {
      if (Skip(form)) {
        skipped = true;
        continue;
      }
      for (int bits = 0; bits < 8; ++bits) {
        const Variant v{bool(bits & 1), bool(bits & 2), bool(bits & 4)};
        RoundTrip(v.delta ? pages : std::vector<Pbm>{pages[0]}, form, v);
      }
    }
  }
  if (skipped) GTEST_SKIP() << "the lh5 form: the archive reader is the stub (printer/stub_lh5.cpp)";
}

}  // namespace
