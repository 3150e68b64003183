// Which faces a device offers at each resolution, and where they fall in the
// face list the engine enumerates.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fonts/catalogue.h"
#include "support/fonts_fixture.h"

using kavro::test::FindFace;
using kavro::test::FontDevice;
using kavro::test::NameOf;

// Both numbers matter: a size in points depends on dpi, while the resolution class follows
// dots/mm, so 200 and 203 dpi with 8 dots/mm give the same count of 109.
struct Resolution {
  LONG dpi;
  LONG dotsPerMm;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Resolution; without it a failing parameter prints as raw bytes.
void PrintTo(const Resolution& r, std::ostream* os) { *os << r.dpi << " dpi, " << r.dotsPerMm << " dots/mm"; }

class FaceCount : public testing::TestWithParam<std::pair<Resolution, LONG>> {};

TEST_P(FaceCount, MatchesTheResolutionClass) {
  const auto [res, expected] = GetParam();
  FontDevice d(res.dpi, res.dotsPerMm);
  EXPECT_EQ(d.Count(), expected);
  EXPECT_EQ(d.dev()->FontCount, expected);
  // The list fills the first slots, each record numbered by its slot.
  for (LONG i = 0; i < kavro::kCatalogueSize + 1; ++i) {
    SCOPED_TRACE(i);
    if (i < expected) {
      ASSERT_NE(d.dev()->pIFI[i], nullptr);
      // Slots count from 0 and face numbers from 1, so slot 0 holds iFace 1.
      EXPECT_EQ(d.dev()->pIFI[i]->Param.iFace, i + 1);
    } else if (i < kavro::kCatalogueSize) {
      EXPECT_EQ(d.dev()->pIFI[i], nullptr);
    }
  }
}

// The suffix must be unique within the suite, which holds because no dpi occurs twice among the
// rows.
INSTANTIATE_TEST_SUITE_P(FourClasses, FaceCount,
                         testing::Values(std::pair{Resolution{150, 6}, 82}, std::pair{Resolution{152, 6}, 82},
                                         std::pair{Resolution{200, 8}, 109}, std::pair{Resolution{203, 8}, 109},
                                         std::pair{Resolution{300, 12}, 148}, std::pair{Resolution{304, 12}, 148},
                                         std::pair{Resolution{600, 24}, 180},
                                         std::pair{Resolution{609, 24}, 180}),
                         [](const auto& info) { return "Dpi" + std::to_string(info.param.first.dpi); });

// The list runs text faces, scalable face, barcodes, POSTNET. At 203 dpi faces 29 to 109 are 81
// records: sixteen barcode ids at five heights each, plus a single POSTNET size.
TEST(FaceIndex, SpotsAt203And152Dpi) {
  FontDevice d203(203, 8);
  ASSERT_EQ(d203.Count(), 109);
  // Font A's magnifications 3 to 5 open the list.
  for (ULONG i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(NameOf(d203.Face(i)), u"Kavro Font A");
    // The cell is 9 dots high, so magnifications 3, 4 and 5 give 27, 36 and 45.
    EXPECT_EQ(d203.Face(i)->ifi.fwdUnitsPerEm, 9 * static_cast<int>(i + 2));
  }
  EXPECT_EQ(NameOf(d203.Face(4)), u"Kavro Font B");
  // The name holds two spaces, and the comparison is exact.
  EXPECT_EQ(NameOf(d203.Face(28)), u"Kavro  Scalable");
  EXPECT_EQ(FindFace(d203, u"Kavro  Scalable"), 28u);
  EXPECT_EQ(NameOf(d203.Face(29)), u"KV 39* 10mil/2:1");
  // Faces 28 and 29 straddle the boundary: ids from kFirstBarcodeFontId upwards are barcodes,
  // lower ones are not.
  EXPECT_GE(d203.Face(29)->Param.FontId, kavro::kFirstBarcodeFontId);
  EXPECT_LT(d203.Face(28)->Param.FontId, kavro::kFirstBarcodeFontId);
  EXPECT_EQ(NameOf(d203.Face(109)), u"KV Postnet");

  FontDevice d152(152, 6);
  ASSERT_EQ(d152.Count(), 82);
  EXPECT_EQ(NameOf(d152.Face(31)), u"Kavro  Scalable");
  EXPECT_EQ(NameOf(d152.Face(32)), u"KV 39* 7mil/2:1");
  EXPECT_EQ(NameOf(d152.Face(82)), u"KV Postnet");
}

// The magnifications of each text face, as "first-last" or "none".
std::string OfferedSizes(FontDevice& d, SHORT fontId) {
  std::vector<int> mags;
  for (LONG i = 1; i <= d.Count(); ++i) {
    const DEVFONT* f = d.Face(i);
    // The em is the cell height times the magnification, so 27 / 9 gives 3. The division runs only
    // for the id asked for, so other faces may have any CellHeight.
    if (f->Param.FontId == fontId) mags.push_back(f->ifi.fwdUnitsPerEm / f->Param.CellHeight);
  }
  // front() and back() below need at least one element.
  if (mags.empty()) return "none";
  // A range is reported only when each step is exactly one: 2, 4 gives "gap", and so does a
  // repeated or falling value. A lone 3 gives "3-3".
  for (size_t k = 1; k < mags.size(); ++k)
    if (mags[k] != mags[k - 1] + 1) return "gap";
  return std::to_string(mags.front()) + "-" + std::to_string(mags.back());
}

TEST(OfferedSizes, TextFacesAtTheFourUsualResolutions) {
  struct Case {
    Resolution res;
    const char* sizes[7];  // font ids 1 to 7: A, B, D, OCR-B, F, G, OCR-A
  };
  const Case cases[] = {
      {{150, 6}, {"2-5", "2-5", "1-5", "1-5", "1-5", "1-2", "1-5"}},
      {{200, 8}, {"3-5", "3-5", "2-5", "1-5", "1-5", "1-3", "2-5"}},
      {{300, 12}, {"4-5", "4-5", "2-5", "1-5", "2-5", "1-5", "2-5"}},
      {{600, 24}, {"none", "none", "4-5", "1-5", "3-5", "2-5", "2-5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.res.dpi);
    FontDevice d(c.res.dpi, c.res.dotsPerMm);
    for (SHORT id = 1; id <= 7; ++id) {
      SCOPED_TRACE(id);
      EXPECT_EQ(OfferedSizes(d, id), c.sizes[id - 1]);
    }
    // The third argument picks the nth face of that name, counted from 1, and 0 means there is
    // none. The two lines together say the scalable face is listed exactly once.
    EXPECT_EQ(FindFace(d, u"Kavro  Scalable", 1) != 0, true);
    EXPECT_EQ(FindFace(d, u"Kavro  Scalable", 2), 0u);
  }
}

TEST(OfferedSizes, PointSizeLimitsAreInclusive) {
  struct Case {
    Resolution res;
    // Numbers the whole catalogue, offered or not, unlike a face number. Text faces take five
    // numbers each, so font id 6 at magnification 5 is (6 - 1) * 5 + 5 = 30.
    LONG catalogueNumber;
    bool offered;
  };
  // Points are dots * 72 / dpi. Font B x2 is 22 dots high: 22 * 72 / 200 = 7.92 is refused, while
  // 22 * 72 / 150 = 10.56 passes.
  const Case cases[] = {
      {{300, 12}, 30, true},  // Font G x5: 300 dots, exactly 72 points
      {{200, 8}, 7, false},   // Font B x2: 7.92 points
      {{150, 6}, 7, true},    // Font B x2: 10.56 points
      {{600, 24}, 5, false},  // Font A x5: 5.4 points
      {{609, 24}, 36, false}, // the symbol face
      {{152, 6}, 36, false},
      {{203, 8}, 0, false},   // outside the catalogue
      {{203, 8}, 199, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.res.dpi << " dpi, number " << c.catalogueNumber);
    FontDevice d(c.res.dpi, c.res.dotsPerMm);
    // Called directly, so a refusal shows as null here instead of as a shorter face list. The
    // caller owns the record and releases it below, on the null results too.
    DEVFONT* pdf = BuildIFI(d.dev(), c.catalogueNumber);
    EXPECT_EQ(pdf != nullptr, c.offered);
    kavro::FreeMem(pdf);
  }
}

TEST(OfferedSizes, SymbolFaceNeverReachesTheEngine) {
  for (Resolution res : {Resolution{152, 6}, Resolution{203, 8}, Resolution{304, 12}, Resolution{609, 24}}) {
    SCOPED_TRACE(res.dpi);
    FontDevice d(res.dpi, res.dotsPerMm);
    for (LONG i = 1; i <= d.Count(); ++i) {
      EXPECT_NE(d.Face(i)->Param.FontId, kavro::kSymbolFontId);
      EXPECT_NE(NameOf(d.Face(i)), u"Kavro Symbol");
    }
  }
  // The name is still in the resident table, so the loop above compares against a real entry and
  // cannot pass just because the name was changed.
  EXPECT_EQ(std::u16string(kavro::lpResidentFontName[kavro::kSymbolFontId - 1].Name), u"Kavro Symbol");
}

// Font ids of the barcode names offered in a class.
std::set<SHORT> OfferedBarcodes(FontDevice& d) {
  // The set folds the several heights of one barcode into a single id.
  std::set<SHORT> ids;
  for (LONG i = 1; i <= d.Count(); ++i)
    if (d.Face(i)->Param.FontId >= kavro::kFirstBarcodeFontId) ids.insert(d.Face(i)->Param.FontId);
  return ids;
}

TEST(OfferedBarcodes, FollowTheBarWidthsOfEachClass) {
  FontDevice d6(152, 6);
  // Apart from 42, no id is shared by the 6 and 8 dots/mm classes, because each barcode needs a
  // bar width for the class.
  EXPECT_EQ(OfferedBarcodes(d6), (std::set<SHORT>{10, 11, 18, 19, 26, 28, 30, 32, 35, 39, 42}));
  FontDevice d8(203, 8);
  EXPECT_EQ(OfferedBarcodes(d8),
            (std::set<SHORT>{12, 13, 16, 17, 20, 21, 24, 25, 27, 29, 31, 33, 34, 36, 38, 40, 42}));
  FontDevice d24(609, 24);
  // 32 ids at five heights and one at a single size make 161 faces; with 18 text sizes and the
  // scalable face that is the 180 expected at 609 dpi.
  EXPECT_EQ(OfferedBarcodes(d24).size(), 33u);
}

TEST(OfferedBarcodes, BarWidthsAndHeightsBySize) {
  struct Case {
    Resolution res;
    std::u16string_view name;
    SHORT barWidth;
    SHORT heights[5];
  };
  // The heights match dpi times 1/3, 5/12, 1/2, 2 and 7/3 with the fraction dropped: at 203 dpi
  // that is 67, 84, 101, 406 and 473.
  const Case cases[] = {
      {{203, 8}, u"KV 128B 10mil", 2, {67, 84, 101, 406, 473}},
      {{300, 12}, u"KV 39 13mil/3:1", 4, {100, 125, 150, 600, 700}},
      {{609, 24}, u"KV 39* 7mil/2:1", 8, {203, 253, 304, 1218, 1421}},
      {{609, 24}, u"KV 128B* 13mil", 8, {203, 253, 304, 1218, 1421}},
      {{609, 24}, u"KV UPCA* 128mag", 11, {203, 253, 304, 1218, 1421}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kavro::test::Ascii(c.name));
    FontDevice d(c.res.dpi, c.res.dotsPerMm);
    for (int p = 1; p <= 5; ++p) {
      SCOPED_TRACE(p);
      const ULONG i = FindFace(d, c.name, p);
      // Stops here because 0 is not a face number and must not be passed to Face().
      ASSERT_NE(i, 0u);
      EXPECT_EQ(d.Face(i)->Param.BarWidth, c.barWidth);
      EXPECT_EQ(d.Face(i)->ifi.fwdUnitsPerEm, c.heights[p - 1]);
      // The ascender takes the whole height, so a barcode has nothing below its baseline.
      EXPECT_EQ(d.Face(i)->ifi.fwdWinAscender, c.heights[p - 1]);
    }
    // A sixth face of the same name would mean the size list had grown.
    EXPECT_EQ(FindFace(d, c.name, 6), 0u);
  }
}

TEST(OfferedFaces, UnknownResolutionClassKeepsTheClassFreeFaces) {
  // Neither OCR face, barcode nor POSTNET has values for 10 dots/mm; the
  // other text faces still pass or fail on their point size.
  FontDevice d(254, 10);
  const LONG n = d.Count();
  // Without this an empty list would skip the loop and pass.
  ASSERT_GT(n, 0);
  for (LONG i = 1; i <= n; ++i) {
    const SHORT id = d.Face(i)->Param.FontId;
    // Ids 4 and 7 are the OCR faces, so they must be absent, as must everything from 10 upwards.
    EXPECT_TRUE(id == 1 || id == 2 || id == 3 || id == 5 || id == 6 || id == 9) << id;
  }
}

// A point size divides by dpi, which is 0 here. The 8 dots/mm class is still valid, so faces
// chosen by class alone may remain.
TEST(OfferedFaces, NoResolutionOffersNoTextSizeAndDoesNotFault) {
  FontDevice d(0, 8);
  const LONG n = d.Count();
  for (LONG i = 1; i <= n; ++i) {
    const SHORT id = d.Face(i)->Param.FontId;
    EXPECT_TRUE(id == kavro::kScalableFontId || id >= kavro::kFirstBarcodeFontId) << id;
  }
  // Being face 1 shows that no text size was listed ahead of it.
  EXPECT_EQ(FindFace(d, u"Kavro  Scalable"), 1u);
}
