// The engine's own text rendering where the text runs off the page or out of
// its clip: every pixel that shows is the one the same text has where it
// fits whole, glyph edges at every offset across each border.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "sysfont.h"
#include "textobj.h"

using namespace kavro::host;

namespace {

// A white 1-bpp page of its own.
struct TestPage {
  std::vector<uint8_t> bits;
  SURFOBJ so{};

  TestPage(LONG w, LONG h) {
    const LONG delta = (w + 31) / 32 * 4;
    bits.assign(size_t(delta) * size_t(h), 0xFF);
    so.sizlBitmap = SIZEL{w, h};
    so.cjBits = static_cast<ULONG>(bits.size());
    so.pvBits = so.pvScan0 = bits.data();
    so.lDelta = delta;
    so.iBitmapFormat = BMF_1BPP;
  }
  size_t BlackPixels() const {
    size_t n = 0;
    for (uint8_t b : bits) n += static_cast<size_t>(std::popcount(static_cast<uint8_t>(~b)));
    return n;
  }
  bool Black(LONG x, LONG y) const { return !(bits[size_t(y) * size_t(so.lDelta) + size_t(x) / 8] >> (7 - x % 8) & 1); }
};

// Glyphs that reach past their advance, above the ascent and below the
// baseline, thin strokes, and a space.
const std::u16string kText = u"jÉf Qg_|W,";

// Draws kText with its baseline origin at `origin`.
void Draw(TestPage& page, SystemFont& font, POINTL origin, const CLIPOBJ* clip = nullptr) {
  std::vector<HGLYPH> handles;
  std::vector<FIX> advances;
  for (char16_t c : kText) {
    handles.push_back(SystemFonts::Glyph(font, c));
    advances.push_back(SystemFonts::Advance(font, handles.back()));
  }
  StringObject str(kText, handles, advances, origin);
  ASSERT_TRUE(RenderSystemText(page.so, *str.object(), font, clip));
}

// The text whole on a page with room around it, and where its ink lies.
struct Whole {
  TestPage page;
  POINTL origin;
  RECTL ink{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
};
Whole DrawWhole(SystemFont& font, LONG h) {
  Whole w{TestPage(LONG(kText.size()) * h + 4 * h, 4 * h), POINTL{2 * h, 2 * h}};
  Draw(w.page, font, w.origin);
  for (LONG y = 0; y < w.page.so.sizlBitmap.cy; ++y)
    for (LONG x = 0; x < w.page.so.sizlBitmap.cx; ++x)
      if (w.page.Black(x, y)) {
        w.ink = RECTL{std::min(w.ink.left, x), std::min(w.ink.top, y), std::max(w.ink.right, x + 1),
                      std::max(w.ink.bottom, y + 1)};
      }
  return w;
}

// Windows onto the whole page: strips `across` pixels wide at every column
// from before the ink to past it, then strips `down` high at every row.
std::vector<RECTL> Windows(const Whole& w, LONG across, LONG down, LONG step) {
  std::vector<RECTL> out;
  const SIZEL size = w.page.so.sizlBitmap;
  for (LONG x = std::max<LONG>(0, w.ink.left - across); x + across <= size.cx && x <= w.ink.right; x += step)
    out.push_back(RECTL{x, 0, x + across, size.cy});
  for (LONG y = std::max<LONG>(0, w.ink.top - down); y + down <= size.cy && y <= w.ink.bottom; y += step)
    out.push_back(RECTL{0, y, size.cx, y + down});
  return out;
}

struct Size {
  LONG height;
  LONG step;  // between windows: every offset for the small sizes
};

class TextOffPage : public testing::TestWithParam<Size> {
 protected:
  static void SetUpTestSuite() { fonts_ = new SystemFonts; }
  static void TearDownTestSuite() {
    delete fonts_;
    fonts_ = nullptr;
  }
  static SystemFonts* fonts_;
};
SystemFonts* TextOffPage::fonts_ = nullptr;

// A page the size of the window, the text moved so that the window's corner
// is the page's: glyphs partly and wholly off each edge.
TEST_P(TextOffPage, PagePixelsAreThoseOfTheWholeText) {
  const LONG h = GetParam().height;
  auto font = fonts_->Realize("DejaVu Sans", h);
  const Whole whole = DrawWhole(*font, h);
  ASSERT_LT(whole.ink.left, whole.ink.right) << "the text has ink";
  for (const RECTL& win : Windows(whole, h / 2 + 3, h / 3 + 3, GetParam().step)) {
    SCOPED_TRACE(testing::Message() << "window at " << win.left << "," << win.top);
    TestPage page(win.right - win.left, win.bottom - win.top);
    Draw(page, *font, POINTL{whole.origin.x - win.left, whole.origin.y - win.top});
    for (LONG y = win.top; y < win.bottom; ++y)
      for (LONG x = win.left; x < win.right; ++x)
        ASSERT_EQ(page.Black(x - win.left, y - win.top), whole.page.Black(x, y)) << "pixel " << x << "," << y;
  }
}

// The whole page again, the window as a rectangular clip: inside it the
// whole text's pixels, outside it nothing.
TEST_P(TextOffPage, ClippedPixelsAreThoseOfTheWholeText) {
  const LONG h = GetParam().height;
  auto font = fonts_->Realize("DejaVu Sans", h);
  const Whole whole = DrawWhole(*font, h);
  for (const RECTL& win : Windows(whole, h / 2 + 3, h / 3 + 3, GetParam().step)) {
    SCOPED_TRACE(testing::Message() << "clip at " << win.left << "," << win.top);
    TestPage page(whole.page.so.sizlBitmap.cx, whole.page.so.sizlBitmap.cy);
    CLIPOBJ clip = TrivialClip(win);
    clip.iDComplexity = DC_RECT;
    Draw(page, *font, whole.origin, &clip);
    size_t inside = 0;
    for (LONG y = win.top; y < win.bottom; ++y)
      for (LONG x = win.left; x < win.right; ++x) {
        ASSERT_EQ(page.Black(x, y), whole.page.Black(x, y)) << "pixel " << x << "," << y;
        inside += page.Black(x, y);
      }
    EXPECT_EQ(page.BlackPixels(), inside) << "ink outside the clip";
  }
}

INSTANTIATE_TEST_SUITE_P(Heights, TextOffPage, testing::Values(Size{7, 1}, Size{13, 1}, Size{40, 1}, Size{150, 5}),
                         [](const testing::TestParamInfo<Size>& i) { return "Height" + std::to_string(i.param.height); });

// Text wholly off the page, or with an empty clip, draws nothing and succeeds.
TEST(TextOffPageWhole, NothingShowsAndTheCallSucceeds) {
  SystemFonts fonts;
  auto font = fonts.Realize("DejaVu Sans", 60);
  const POINTL far[] = {{-100000, 30}, {1000, 30}, {10, -1000}, {10, 2000}, {INT32_MIN / 2, INT32_MAX / 2}};
  for (const POINTL& at : far) {
    SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
    TestPage page(200, 100);
    Draw(page, *font, at);
    EXPECT_EQ(page.bits, std::vector<uint8_t>(page.bits.size(), 0xFF));
  }
  TestPage page(200, 100);
  CLIPOBJ empty = TrivialClip(RECTL{50, 50, 50, 90});
  empty.iDComplexity = DC_RECT;
  Draw(page, *font, POINTL{10, 60}, &empty);
  EXPECT_EQ(page.bits, std::vector<uint8_t>(page.bits.size(), 0xFF));
}

}  // namespace
