// Field text: the character map, and the field data with its escaping.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "text/text.h"

namespace {

using kavro::ConvertToKPL;
using kavro::PutText;
using kavro::PutTextRoom;

// The fill is not zero, so a terminator that PutText did not write cannot pass for one that was
// already there.
constexpr char kGuard = '\x5A';

// What PutText appends to an empty buffer of exactly its room (plus guard
// bytes that must stay untouched).
std::string Field(const std::u16string& s, LONG count) {
  // The buffer is sized from count rather than s.size(), so PutTextRoom is also put to the test
  // for negative and shortened counts. The extra 16 bytes are the guard zone.
  std::vector<char> buf(PutTextRoom(count) + 16, kGuard);
  buf[0] = '\0';
  char* end = PutText(s.data(), count, buf.data());
  EXPECT_EQ(*end, '\0');
  for (size_t i = PutTextRoom(count); i < buf.size(); ++i) EXPECT_EQ(buf[i], kGuard) << "past the room at " << i;
  return std::string(buf.data(), end);
}
std::string Field(const std::u16string& s) { return Field(s, static_cast<LONG>(s.size())); }

// No case below expects 0x11, so a call that stores nothing fails instead of passing by chance.
BYTE Map(char16_t c) {
  BYTE b = 0x11;
  ConvertToKPL(&b, &c, 1);
  return b;
}

struct MapCase {
  char16_t in;
  BYTE out;
};

class CharacterMap : public testing::TestWithParam<MapCase> {};

TEST_P(CharacterMap, GivesTheByte) {
  EXPECT_EQ(Map(GetParam().in), GetParam().out) << std::hex << "U+" << int(GetParam().in);
}

// None of these bytes equals the low byte of its input, so an entry the lookup misses would show:
// 0x2310 must give 0xDA, while the low-byte fallback would give 0x10.
INSTANTIATE_TEST_SUITE_P(
    TableEntries, CharacterMap,
    testing::Values(MapCase{0x2019, '\''}, MapCase{0x2018, '\''}, MapCase{0x201C, '"'}, MapCase{0x201D, '"'},
                    MapCase{0x2013, '-'}, MapCase{0x2212, '-'}, MapCase{0x201A, ','}, MapCase{0x2039, '<'},
                    MapCase{0x203A, '>'}, MapCase{0x2044, '/'}, MapCase{0x2500, 0xC4}, MapCase{0x03B1, 0xE0},
                    MapCase{0x0158, 0x9E},  // first entry
                    MapCase{0x25A0, 0xFE},  // last entry
                    MapCase{0x2302, 0x7F}, MapCase{0x2310, 0xDA}, MapCase{0x250C, 0xDA}, MapCase{0x2525, 0xCD},
                    MapCase{0x2550, 0xCD}, MapCase{0x255B, 0xB1}, MapCase{0x2592, 0xB1}, MapCase{0x207F, 0xFC}));

// 0x0157 and 0x0159 sit on either side of the table's first entry and 0x25A1 follows its last, so
// they fall back to 0x57, 0x59 and 0xA1. 0x7FFF is the highest code unit below the 0x8000 limit
// and still gives its low byte.
INSTANTIATE_TEST_SUITE_P(
    Ranges, CharacterMap,
    testing::Values(MapCase{0x00E9, 0xE9}, MapCase{0x00A0, 0xA0}, MapCase{0x007F, 0x7F}, MapCase{0x0020, ' '},
                    MapCase{0x00FF, 0xFF}, MapCase{0x0041, 'A'},
                    // control characters and everything from 0x8000 up
                    MapCase{0x0009, 0xDF}, MapCase{0x000D, 0xDF}, MapCase{0x000A, 0xDF}, MapCase{0x0000, 0xDF},
                    MapCase{0x001F, 0xDF}, MapCase{0x2580, 0xDF}, MapCase{0x8000, 0xDF}, MapCase{0x9000, 0xDF},
                    MapCase{0xD83D, 0xDF}, MapCase{0xDE00, 0xDF}, MapCase{0xFFFF, 0xDF},
                    // not in the table: the low byte
                    MapCase{0x0416, 0x16}, MapCase{0x0141, 'A'}, MapCase{0x015E, '^'}, MapCase{0x0101, 0x01},
                    MapCase{0x0157, 0x57}, MapCase{0x0159, 0x59}, MapCase{0x25A1, 0xA1}, MapCase{0x7FFF, 0xFF}));

// Code units whose byte would be 0 would end the NUL-terminated field early.
INSTANTIATE_TEST_SUITE_P(ZeroByteBecomesTheMissingCharacter, CharacterMap,
                         testing::Values(MapCase{0x0100, 0xDF}, MapCase{0x0200, 0xDF}, MapCase{0x4100, 0xDF},
                                         MapCase{0x7F00, 0xDF}));

TEST(CharacterMap, MapsEachCodeUnitOfASurrogatePairByItself) {
  // U+1F600 is stored as 0xD83D 0xDE00, so s holds four code units and four bytes must come out.
  const std::u16string s = u"a\U0001F600b";
  std::vector<BYTE> out(s.size(), 0);
  ConvertToKPL(out.data(), s.data(), static_cast<LONG>(s.size()));
  EXPECT_EQ(out, (std::vector<BYTE>{'a', 0xDF, 0xDF, 'b'}));
}

TEST(CharacterMap, CountOfZeroOrLessMapsNothing) {
  const char16_t c = u'A';
  for (LONG n : {0, -1}) {
    BYTE b = 0x11;
    ConvertToKPL(&b, &c, n);
    EXPECT_EQ(b, 0x11);
  }
}

struct FieldCase {
  const char* what;
  std::u16string data;
  std::string appended;
};

class FieldData : public testing::TestWithParam<FieldCase> {};

TEST_P(FieldData, AppendsExactly) { EXPECT_EQ(Field(GetParam().data), GetParam().appended); }

// Without 0xFD, 0xFE or 0xFF in the mapped data, the field is escaped once: the roles of the
// special characters it contains move to those bytes before the data and return after it. If one
// of the three occurs, each run is wrapped by itself. The tilde starts the other commands, so its
// role moves last and returns first, through a command that starts with 0xFF. Literals are split
// where a following A or C would be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, FieldData,
    testing::Values(
        FieldCase{"plain", u"AB", "\r\n^FVAB^FS\r\n"},
        FieldCase{"caret", u"A^B", "\r\n^FV~CC\xFD" "A^B~CC^^FS\r\n"},
        FieldCase{"comma and tilde", u"1,000~", "\r\n^FV~CD\xFE~CT\xFF" "1,000~\xFF" "CT~~CD,^FS\r\n"},
        FieldCase{"all three", u"^,~", "\r\n^FV~CC\xFD~CD\xFE~CT\xFF^,~\xFF" "CT~~CC^~CD,^FS\r\n"},
        FieldCase{"substitute before a run", u"\u00FD^^x", "\r\n^FV\xFD~CC\xFD^^~CC^x^FS\r\n"},
        FieldCase{"substitute at the end", u"a,b,c\u00FF", "\r\n^FVa~CD\xFE,~CD,b~CD\xFE,~CD,c\xFF^FS\r\n"},
        FieldCase{"empty", u"", "\r\n^FV^FS\r\n"}),
    [](const auto& info) { return "Row" + std::to_string(info.index); });

// Escaping works on the mapped bytes, not on the original code units: U+015E becomes a caret and
// is wrapped, and U+25A0 becomes 0xFE, which switches its field to run-by-run escaping.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, FieldData,
    testing::Values(
        FieldCase{"tilde alone", u"a~b", "\r\n^FV~CT\xFF" "a~b\xFF" "CT~^FS\r\n"},
        FieldCase{"low byte of 0x015E is a caret", u"\u015E", "\r\n^FV~CC\xFD^~CC^^FS\r\n"},
        FieldCase{"0x25A0 maps to the comma's substitute", u"^\u25A0", "\r\n^FV~CC\xFD^~CC^\xFE^FS\r\n"},
        FieldCase{"0x00FE with a caret", u"\u00FE^", "\r\n^FV\xFE~CC\xFD^~CC^^FS\r\n"},
        FieldCase{"runs of each, role moved once per run", u"\u00FD^^^,,~",
                  "\r\n^FV\xFD~CC\xFD^^^~CC^~CD\xFE,,~CD,~CT\xFF~\xFF" "CT~^FS\r\n"},
        FieldCase{"runs ending the data", u"\u00FF,,", "\r\n^FV\xFF~CD\xFE,,~CD,^FS\r\n"},
        FieldCase{"runs next to each other", u"^,\u00FD", "\r\n^FV~CC\xFD^~CC^~CD\xFE,~CD,\xFD^FS\r\n"},
        FieldCase{"zero byte keeps the field end", u"A\u0100B", "\r\n^FVA\xDF" "B^FS\r\n"},
        FieldCase{"typographic punctuation", u"\u201CIt\u2019s\u201D \u2013 5\u22123",
                  "\r\n^FV\"It's\" - 5-3^FS\r\n"},
        FieldCase{"controls", u"a\tb\r\n", "\r\n^FVa\xDF" "b\xDF\xDF^FS\r\n"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Even a field without data takes ten bytes and the NUL, so the room for a negative count must not
// shrink below that.
TEST(FieldData, NegativeCountGivesAnEmptyField) { EXPECT_EQ(Field(u"AB", -2), "\r\n^FV^FS\r\n"); }

TEST(FieldData, CountGovernsNotATerminator) { EXPECT_EQ(Field(u"ABCD", 2), "\r\n^FVAB^FS\r\n"); }

TEST(FieldData, AppendsAtTheEndOfWhatIsThere) {
  std::vector<char> buf(8 + PutTextRoom(1));
  // Seven bytes are the six characters and their NUL. PutText is given the address of that NUL and
  // overwrites it.
  std::memcpy(buf.data(), "^FT1,2", 7);
  const char16_t a = u'a';
  char* end = PutText(&a, 1, buf.data() + 6);
  EXPECT_EQ(std::string(buf.data(), end), "^FT1,2\r\n^FVa^FS\r\n");
}

// The output grows by up to nine bytes per character when every character
// starts a run; it must fit the room and never overrun the staged data.
TEST(FieldData, LongestRunByRunEscapingFitsTheRoom) {
  for (int pairs : {1, 2, 7, 500}) {
    SCOPED_TRACE(pairs);
    std::u16string data;
    std::string expected = "\r\n^FV";
    for (int i = 0; i < pairs; ++i) {
      data += u"^,";
      // Each pair becomes 18 bytes, nine for the caret and nine for the comma, so 500 pairs give
      // 9000.
      expected += "~CC\xFD^~CC^~CD\xFE,~CD,";
    }
    // This one substitute byte forces run-by-run escaping on the whole field, although it comes
    // after all the runs.
    data += u"\u00FD";
    expected += "\xFD^FS\r\n";
    EXPECT_EQ(Field(data), expected);
  }
}

// Moving all three roles and back costs a fixed 24 bytes, so n = 1 is the tightest case: 3 + 24 =
// 27 bytes, again nine per character.
TEST(FieldData, LongWholeFieldEscapingFitsTheRoom) {
  for (int n : {1, 2, 3, 1000}) {
    SCOPED_TRACE(n);
    std::u16string data;
    std::string body;
    for (int i = 0; i < n; ++i) {
      data += u"~,^";
      body += "~,^";
    }
    EXPECT_EQ(Field(data), "\r\n^FV~CC\xFD~CD\xFE~CT\xFF" + body + "\xFF" "CT~~CC^~CD,^FS\r\n");
  }
}

TEST(FieldData, SingleSpecialCharacters) {
  EXPECT_EQ(Field(u"^"), "\r\n^FV~CC\xFD^~CC^^FS\r\n");
  EXPECT_EQ(Field(u","), "\r\n^FV~CD\xFE,~CD,^FS\r\n");
  EXPECT_EQ(Field(u"~"), "\r\n^FV~CT\xFF~\xFF" "CT~^FS\r\n");
}

}  // namespace
