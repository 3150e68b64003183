// Text plans: the face and box the runner will draw a text item in, told
// before anything is drawn, and device face names as applications spell them.
#include <gtest/gtest.h>

#include "engine_host.h"
#include "fontmap.h"
#include "runner.h"

namespace kavro::host {
namespace {

// The module is loaded on the first call and the one instance serves every test in this file,
// since a function-local static is built once and lives until the program exits.
const DriverModule& Driver() {
  static DriverModule driver(KAVRO_MODULE_PATH);
  return driver;
}

// Pairs of an asked and a listed name with the expected verdict. Blanks may differ in kind and
// number, and at the ends may be absent, but a blank between words must stay: "KAVRO  FONT\tD"
// matches "Kavro Font D", "KavroFont D" does not.
TEST(FaceNames, MatchIgnoringCaseAndBlankRuns) {
  struct Case {
    const char16_t* asked;
    const char16_t* listed;
    bool same;
  };
  const Case cases[] = {
      {u"Kavro Font D", u"Kavro Font D", true},
      {u"kavro font d", u"Kavro Font D", true},
      {u"KAVRO  FONT\tD", u"Kavro Font D", true},
      {u"  Kavro Font D ", u"Kavro Font D", true},
      {u"Kavro Scalable", u"Kavro  Scalable", true},
      {u"KV EAN13* 77MAG", u"KV EAN13* 77mag", true},
      {u"KavroFont D", u"Kavro Font D", false},  // a blank run is not nothing
      {u"Kavro Font", u"Kavro Font D", false},
      {u"KV 39 7mil/2:1", u"KV 39* 7mil/2:1", false},
      {u"Kavro Font \u00C4", u"Kavro Font \u00E4", false},  // only ASCII letters fold
      {u"", u"Kavro Font D", false},
  };
  for (const Case& c : cases) {
    // Each char16_t is narrowed to a char here, which is good enough for a trace label; the
    // comparison below gets the full strings.
    SCOPED_TRACE(std::string(c.asked, c.asked + std::char_traits<char16_t>::length(c.asked)));
    EXPECT_EQ(SameFaceName(c.asked, c.listed), c.same);
  }
}

// The looser match must not make one listed face stand for another.
TEST(FaceNames, NoTwoDeviceFacesMatchEachOther) {
  for (int dpmm : {6, 8, 12, 24}) {
    SCOPED_TRACE(dpmm);
    LabelSettings s;
    s.dots_per_mm = static_cast<int8_t>(dpmm);
    CountingSink sink;
    const DeviceContext dc(Driver(), s, sink);
    // The mapper asks through this context's device handle, so the faces are collected anew for
    // each resolution.
    DeviceFontMapper mapper(FontQueriesFrom(Driver().enable_data()), dc.dhpdev());
    std::vector<std::u16string> names;
    // Only neighbouring repeats are dropped, so a name's entries must be listed together; one that
    // came back later would be compared with itself and fail the test.
    for (const DeviceFace& f : mapper.Faces())
      if (names.empty() || names.back() != f.name) names.push_back(f.name);
    for (size_t i = 0; i < names.size(); ++i)
      for (size_t k = i + 1; k < names.size(); ++k) EXPECT_FALSE(SameFaceName(names[i], names[k]));
  }
}

// A loosely spelt device face prints exactly as its listed name does.
TEST(FaceNames, LooseSpellingsPrintTheListedFace) {
  auto stream = [](const std::string& face) {
    Job job;
    job.documents.push_back(Document{"t", {Page{{Text{"AB", face, 40, 20, 30}}}}, {}});
    RecordingSink sink;
    RunJob(Driver(), job, sink);
    return sink.stream();
  };
  const std::string listed = stream("Kavro Font D");
  // The listed name is checked against literal output first; otherwise the comparisons below would
  // also hold if every spelling fell back to the same wrong face. The height of 40 asked for comes
  // out as 36.
  ASSERT_NE(listed.find("^FT20,56^ADN,36,20\r\n^FVAB^FS\r\n"), std::string::npos) << listed;
  for (const char* face : {"kavro  font d", "KAVRO FONT D", " Kavro\tFont D"}) {
    SCOPED_TRACE(face);
    EXPECT_EQ(stream(face), listed);
  }
  EXPECT_EQ(stream("Kavro Scalable"), stream("Kavro  Scalable"));
  // Equal streams alone could mean that both spellings missed the face, so its field command is
  // looked for too.
  EXPECT_NE(stream("Kavro Scalable").find("^A0N,"), std::string::npos) << "the scalable face's field";
}

// No document or page is started here: an open context is enough to plan text.
TEST(TextPlan, TellsTheFaceAndBoxBeforeDrawing) {
  CountingSink sink;
  DeviceContext dc(Driver(), LabelSettings{}, sink);
  {
    SCOPED_TRACE("device face: the largest size not above the height");
    const TextPlan p = dc.PlanText(Text{"ABC", "kavro font d", 40, 20, 30});
    EXPECT_TRUE(p.device);
    EXPECT_EQ(p.face, "Kavro Font D");
    EXPECT_EQ(p.face_index, 7u);
    EXPECT_EQ(p.kind, FaceKind::Bitmap);
    EXPECT_EQ(p.em, 36);
    EXPECT_EQ(p.box.left, 20);
    EXPECT_EQ(p.box.top, 30);
    // Three characters of 24 dots each from x = 20 put the right edge at 92; the bottom below is
    // 30 + 36 = 66, from the size chosen, not the 40 asked for.
    EXPECT_EQ(p.box.right, 20 + 3 * 24);
    EXPECT_EQ(p.box.bottom, 30 + 36);
  }
  {
    SCOPED_TRACE("the scalable face is as high as asked");
    const TextPlan p = dc.PlanText(Text{"x", "Kavro  Scalable", 165, 0, 0});
    EXPECT_EQ(p.kind, FaceKind::Scalable);
    EXPECT_EQ(p.em, 165);
    EXPECT_EQ(p.box.bottom - p.box.top, 165);
  }
  EXPECT_EQ(dc.PlanText(Text{"123456789012", "KV EAN13* 77mag", 100, 0, 0}).kind, FaceKind::Ean13);
  EXPECT_EQ(dc.PlanText(Text{"12345", "KV Postnet", 100, 0, 0}).kind, FaceKind::Postnet);
  {
    SCOPED_TRACE("a system family fontconfig has");
    // This needs DejaVu Sans installed. The text's width depends on that font, so the box is only
    // checked to extend past its left edge at 50.
    const TextPlan p = dc.PlanText(Text{"Label", "DejaVu Sans", 30, 50, 5});
    EXPECT_FALSE(p.device);
    EXPECT_EQ(p.face, "DejaVu Sans");
    EXPECT_TRUE(p.family_matched);
    EXPECT_GT(p.box.right, 50);
  }
  {
    SCOPED_TRACE("a misspelt face falls back, and the plan says so");
    const TextPlan p = dc.PlanText(Text{"Label", "Kavro Fnt D", 30, 50, 5});
    EXPECT_FALSE(p.device);
    // The fallback is the same family that the case above asks for by name, so the face cannot
    // tell the two apart; this flag does.
    EXPECT_FALSE(p.family_matched);
    EXPECT_EQ(p.face, "DejaVu Sans");
  }
}

TEST(TextPlan, PrinterFacesTurnedOffAreSystemFamilies) {
  LabelSettings s;
  // With this set, a name that would match a printer face is looked up among system families
  // instead, where it finds no match.
  s.no_device_fonts = true;
  CountingSink sink;
  DeviceContext dc(Driver(), s, sink);
  const TextPlan p = dc.PlanText(Text{"ABC", "Kavro Font D", 40, 20, 30});
  EXPECT_FALSE(p.device);
  EXPECT_FALSE(p.family_matched);
}

}  // namespace
}  // namespace kavro::host
