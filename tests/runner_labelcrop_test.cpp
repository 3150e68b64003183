// A label on a larger page: the page's ink is found and put on the label,
// centred, upright when it fits, turned when it fits only turned, scaled down
// (the way that shrinks it least) when it fits neither way.
#include <gtest/gtest.h>

#include "label_crop.h"

namespace kavro::host {
namespace {

Pbm Page(int32_t w, int32_t h) {
  Pbm p;
  p.width = w;
  p.height = h;
  p.bits.assign(p.row_bytes() * size_t(h), 0);
  return p;
}

void Fill(Pbm& p, int32_t x, int32_t y, int32_t w, int32_t h) {
  for (int32_t r = y; r < y + h; ++r)
    for (int32_t c = x; c < x + w; ++c) p.bits[size_t(r) * p.row_bytes() + size_t(c) / 8] |= uint8_t(0x80 >> (c % 8));
}

TEST(LabelCrop, FindsTheInkedRectangle) {
  Pbm page = Page(70, 9);
  EXPECT_TRUE(FindInk(page).empty());
  Fill(page, 13, 2, 1, 1);
  Fill(page, 64, 6, 6, 1);  // up to the last dot of a row that is not whole bytes
  const InkRect ink = FindInk(page);
  EXPECT_EQ(ink.x, 13);
  EXPECT_EQ(ink.y, 2);
  EXPECT_EQ(ink.width, 57);
  EXPECT_EQ(ink.height, 5);
}

struct Case {
  const char* what;
  int32_t ink_w, ink_h, label_w, label_h;
  InkRect placed;  // where the ink lies on the label
};

TEST(LabelCrop, PlacesTurnsAndScalesTheInk) {
  const Case cases[] = {
      {"fits upright: centred, unscaled", 20, 10, 40, 30, {10, 10, 20, 10}},
      {"fits only turned: a quarter turn", 10, 30, 40, 20, {5, 5, 30, 10}},
      {"fits neither way: shrunk upright, which shrinks it least", 200, 100, 50, 50, {0, 12, 50, 25}},
      {"fits neither way: shrunk turned, which shrinks it least", 300, 100, 100, 200, {16, 0, 67, 200}},
      {"exactly the label", 40, 30, 40, 30, {0, 0, 40, 30}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pbm page = Page(c.ink_w + 500, c.ink_h + 300);
    Fill(page, 250, 120, c.ink_w, c.ink_h);
    const Pbm label = CropToLabel(page, c.label_w, c.label_h);
    ASSERT_EQ(label.width, c.label_w);
    ASSERT_EQ(label.height, c.label_h);
    const InkRect at = FindInk(label);
    EXPECT_EQ(at.x, c.placed.x);
    EXPECT_EQ(at.y, c.placed.y);
    EXPECT_EQ(at.width, c.placed.width);
    EXPECT_EQ(at.height, c.placed.height);
  }
}

TEST(LabelCrop, KeepsEveryDotAndTurnsClockwise) {
  // An L: a bar down the left and a foot to the right at the bottom.
  Pbm page = Page(300, 200);
  Fill(page, 100, 50, 2, 40);
  Fill(page, 100, 88, 20, 2);
  const Pbm upright = CropToLabel(page, 60, 60);
  // Upright, the 20 x 40 ink is centred at 20, 10 and copied dot for dot.
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 20; ++x) EXPECT_EQ(upright.black(20 + x, 10 + y), page.black(100 + x, 50 + y)) << x << "," << y;
  // A label 40 wide and 20 long takes it turned: the bar along the top, the
  // foot down the left edge.
  const Pbm turned = CropToLabel(page, 40, 20);
  EXPECT_TRUE(turned.black(0, 0) && turned.black(39, 0) && turned.black(0, 19));
  EXPECT_FALSE(turned.black(39, 19));
  EXPECT_FALSE(turned.black(20, 10));
}

TEST(LabelCrop, ABlankPageGivesABlankLabel) {
  const Pbm label = CropToLabel(Page(100, 100), 30, 20);
  EXPECT_EQ(label.width, 30);
  EXPECT_TRUE(FindInk(label).empty());
}

}  // namespace
}  // namespace kavro::host
