// The module's entry point, its function table and the fixed answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <type_traits>

#include "engine/ddi_font.h"
#include "engine/ddi_text.h"
#include "engine_host.h"
#include "engine_objects.h"
#include "fonts/entry.h"
#include "frame/frame.h"
#include "output/entry.h"
#include "text/text.h"

using namespace kavro::host;

namespace {

// The engine calls the table's entries through the DDI's function types: each
// must be the type of the entry the driver puts there.
#define KAVRO_ENTRY_TYPE(name) static_assert(std::is_same_v<PFN_##name, decltype(&name)>, #name)
// The DDI's function table stores its functions under one generic pointer type, so a wrong
// signature would go unnoticed there. Each assertion stops the build instead and names the entry
// whose return or parameter types differ.
KAVRO_ENTRY_TYPE(DrvEnableDriver);
KAVRO_ENTRY_TYPE(DrvEnablePDEV);
KAVRO_ENTRY_TYPE(DrvCompletePDEV);
KAVRO_ENTRY_TYPE(DrvDisablePDEV);
KAVRO_ENTRY_TYPE(DrvEnableSurface);
KAVRO_ENTRY_TYPE(DrvDisableSurface);
KAVRO_ENTRY_TYPE(DrvStartDoc);
KAVRO_ENTRY_TYPE(DrvStartPage);
KAVRO_ENTRY_TYPE(DrvSendPage);
KAVRO_ENTRY_TYPE(DrvEndDoc);
KAVRO_ENTRY_TYPE(DrvEscape);
KAVRO_ENTRY_TYPE(DrvTextOut);
KAVRO_ENTRY_TYPE(DrvQueryFont);
KAVRO_ENTRY_TYPE(DrvQueryFontTree);
KAVRO_ENTRY_TYPE(DrvQueryFontData);
#undef KAVRO_ENTRY_TYPE

// What these tests touch is global to the process: the glyph set pointer, the last error and the
// fault switch. SetUp puts all three in a known state, so no test depends on which ran before it.
class EnableDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // A set kept from an earlier test would make the expected single request come out as none, and
    // the failure test would find a set without asking for one.
    gpGlyphSet = nullptr;  // as in a freshly loaded module
    ClearLastError();
    FailService(Service::ComputeGlyphSet, false);
  }
  // A failed ASSERT leaves the test body early with the fault possibly still armed. TearDown runs
  // even then and keeps it from reaching other tests.
  void TearDown() override { FailService(Service::ComputeGlyphSet, false); }
};

// Version and size are both lower bounds: 0x00030000 passes like 0x00020000, while 0x0001FFFF
// fails by one. The row with 8 extra bytes claims more than ded holds, so the entry must write its
// own structure and not fill up to cj.
TEST_F(EnableDriver, ChecksVersionAndTheWholeStructure) {
  struct Case {
    ULONG version;
    ULONG cj;
    bool accepted;
  } cases[] = {
      {0x00020000, sizeof(DRVENABLEDATA), true},
      {0x00030000, sizeof(DRVENABLEDATA) + 8, true},
      {0x0001FFFF, sizeof(DRVENABLEDATA), false},
      {0x00020000, sizeof(DRVENABLEDATA) - 1, false},
      // 12 bytes would end inside the table pointer of this layout.
      {0x00020000, 12, false},
      {0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "version " << c.version << " size " << c.cj);
    // Without this, a refused row could pass on the error code left by the row before it.
    ClearLastError();
    DRVENABLEDATA ded;
    // With every byte 0x5A, an untouched ULONG reads 0x5A5A5A5A; a zeroed structure could not tell
    // "not written" from "written as 0".
    std::memset(&ded, 0x5A, sizeof ded);
    const BOOL ok = DrvEnableDriver(c.version, c.cj, &ded);
    EXPECT_EQ(ok, c.accepted ? TRUE : FALSE);
    if (c.accepted) {
      EXPECT_EQ(ded.iDriverVersion, DDI_DRIVER_VERSION_NT4);
      EXPECT_NE(ded.pdrvfn, nullptr);
      EXPECT_EQ(LastError(), 0u);
    } else {
      EXPECT_EQ(LastError(), ERROR_BAD_DRIVER_LEVEL);
      EXPECT_EQ(ded.iDriverVersion, 0x5A5A5A5Au) << "nothing filled";
      EXPECT_EQ(ded.c, 0x5A5A5A5Au);
    }
  }
}

TEST_F(EnableDriver, AsksForTheGlyphSetOnceAndSharesIt) {
  // The fixture does not reset the request counter, so the test compares differences.
  const uint64_t before = GlyphSetRequests();
  DRVENABLEDATA a{}, b{};
  ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof a, &a));
  FD_GLYPHSET* first = gpGlyphSet;
  ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof b, &b));
  EXPECT_EQ(GlyphSetRequests() - before, 1u);
  EXPECT_EQ(gpGlyphSet, first);
  EXPECT_EQ(first->cGlyphsSupported, 256u);
  // Both callers get the address of one table, not a copy each.
  EXPECT_EQ(a.pdrvfn, b.pdrvfn);
}

// Failure is reported after the structure has been filled, so a FALSE result does not mean an
// untouched structure here, unlike a refused version or size.
TEST_F(EnableDriver, WithoutAGlyphSetFailsFilledAndTriesAgainNextTime) {
  FailService(Service::ComputeGlyphSet, true);
  DRVENABLEDATA ded{};
  EXPECT_FALSE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof ded, &ded));
  EXPECT_EQ(gpGlyphSet, nullptr);
  EXPECT_EQ(ded.iDriverVersion, DDI_DRIVER_VERSION_NT4) << "the table is handed over all the same";
  EXPECT_NE(ded.pdrvfn, nullptr);

  FailService(Service::ComputeGlyphSet, false);
  // The failure left gpGlyphSet null, and that alone makes the next call ask again: exactly one
  // new request is expected.
  const uint64_t before = GlyphSetRequests();
  EXPECT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof ded, &ded));
  EXPECT_EQ(GlyphSetRequests() - before, 1u);
  EXPECT_NE(gpGlyphSet, nullptr);
}

TEST_F(EnableDriver, TableListsEachFunctionOnceInTheEnginesOrder) {
  DRVENABLEDATA ded{};
  ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT4, sizeof ded, &ded));
  // The full order; rows not yet in the table are skipped over, but what is
  // there keeps this order.
  const ULONG order[] = {
      INDEX_DrvEnablePDEV,  INDEX_DrvResetPDEV,      INDEX_DrvCompletePDEV,        INDEX_DrvDisablePDEV,
      INDEX_DrvEnableSurface, INDEX_DrvDisableSurface, INDEX_DrvDitherColor,       INDEX_DrvTextOut,
      INDEX_DrvEscape,      INDEX_DrvQueryFont,      INDEX_DrvQueryFontTree,       INDEX_DrvQueryFontData,
      INDEX_DrvSendPage,    INDEX_DrvStartPage,      INDEX_DrvEndDoc,              INDEX_DrvStartDoc,
      INDEX_DrvLoadFontFile, INDEX_DrvQueryTrueTypeTable, INDEX_DrvQueryTrueTypeOutline,
      INDEX_DrvGetTrueTypeFile, INDEX_DrvQueryFontFile,
  };
  // The search only moves forward. If DrvTextOut came before DrvDitherColor in the table, finding
  // the first would carry next past the second, and the search for it would run to the end.
  const ULONG* next = std::begin(order);
  std::set<ULONG> seen;
  for (ULONG i = 0; i < ded.c; ++i) {
    SCOPED_TRACE(testing::Message() << "row " << i + 1 << " index " << ded.pdrvfn[i].iFunc);
    EXPECT_NE(ded.pdrvfn[i].pfn, nullptr);
    // The search starts at the entry matched last, so the same index twice in a row would be found
    // again; the set is what catches duplicates.
    EXPECT_TRUE(seen.insert(ded.pdrvfn[i].iFunc).second);
    next = std::find(next, std::end(order), ded.pdrvfn[i].iFunc);
    ASSERT_NE(next, std::end(order)) << "not offered, or out of order";
  }
  // Everything but text output and the font queries is there now.
  for (ULONG index : order) {
    // These four may be present or absent without failing; any other index missing from the table
    // fails below.
    const bool later = index == INDEX_DrvTextOut || index == INDEX_DrvQueryFont ||
                       index == INDEX_DrvQueryFontTree || index == INDEX_DrvQueryFontData;
    if (!later) {
      EXPECT_TRUE(seen.count(index)) << "index " << index;
    }
  }
}

TEST_F(EnableDriver, FixedAnswers) {
  ULONG pul = 0;
  EXPECT_EQ(DrvDitherColor(nullptr, 0, 0x00808080, &pul), DCR_HALFTONE);
  // The plain number pins the value the engine receives, and the null result pointer shows that
  // the answer does not depend on writing through it.
  EXPECT_EQ(DrvDitherColor(nullptr, 0, 0, nullptr), 2u);
  EXPECT_EQ(DrvGetTrueTypeFile(1, &pul), nullptr);
  EXPECT_EQ(DrvQueryTrueTypeOutline(nullptr, nullptr, 0, TRUE, nullptr, 0, nullptr), 0);
  EXPECT_EQ(DrvQueryTrueTypeTable(1, 0, 0, 0, 0, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(DrvLoadFontFile(1, nullptr, nullptr, nullptr, nullptr, 0, 0), 0u);
  struct {
    ULONG mode;
    ULONG result;
  } modes[] = {{QFF_DESCRIPTION, 0}, {QFF_NUMFACES, 0}, {0, FD_ERROR}, {3, FD_ERROR}, {0xFFFFFFFF, FD_ERROR}};
  for (auto m : modes) {
    SCOPED_TRACE(m.mode);
    // The entry returns a signed LONG while FD_ERROR is unsigned, so -1 has to become 0xFFFFFFFF
    // before the two compare equal.
    EXPECT_EQ(static_cast<ULONG>(DrvQueryFontFile(1, m.mode, 0, nullptr)), m.result);
  }
}

}  // namespace
