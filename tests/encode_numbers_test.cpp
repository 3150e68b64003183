// The number formatter and the download prefix of hexadecimal graphics.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "encode/encode.h"

namespace {

struct KltoaCase {
  LONG value;
  INT radix;
  const char* text;
};

TEST(Kltoa, WritesDigitsWithoutSignOrLeadingZeros) {
  const KltoaCase cases[] = {
      {0, 10, "0"},           {0, 16, "0"},        {7, 10, "7"},
      {10, 10, "10"},         {10, 16, "A"},       {15, 16, "F"},
      {16, 16, "10"},         {255, 16, "FF"},     {4096, 16, "1000"},
      {1219, 10, "1219"},     {124248, 10, "124248"},
      {INT32_MAX, 10, "2147483647"},               {INT32_MAX, 16, "7FFFFFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " radix " + std::to_string(c.radix));
    char buf[16];
    // With every byte preset to '#', the loop below can tell an untouched byte from one the
    // formatter wrote.
    std::memset(buf, '#', sizeof buf);
    // Compares pointers, not text: the caller's own buffer must come back, so a call can stand
    // where a string is expected.
    EXPECT_EQ(kltoa(c.value, buf, c.radix), buf);
    EXPECT_STREQ(buf, c.text);
    // Nothing is written past the NUL.
    for (size_t i = std::strlen(c.text) + 1; i < sizeof buf; ++i) EXPECT_EQ(buf[i], '#');
  }
}

TEST(Kltoa, OtherRadixReturnsNullAndLeavesBufferAlone) {
  // Includes the neighbours of the two accepted radixes, 10 and 16, and a negated 10.
  for (INT radix : {0, 2, 8, 9, 11, 15, 17, 36, -10}) {
    SCOPED_TRACE(radix);
    char buf[16];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(kltoa(1234, buf, radix), nullptr);
    for (char ch : buf) EXPECT_EQ(ch, '#');
  }
}

TEST(Kltoa, NegativeValueGivesItsMagnitudeInTheStatedBufferSize) {
  // Exact fits for the longest results: ten decimal or eight hexadecimal digits, plus the NUL.
  char dec[11];
  char hex[9];
  EXPECT_STREQ(kltoa(-42, dec, 10), "42");
  EXPECT_STREQ(kltoa(-255, hex, 16), "FF");
  // This magnitude is one above INT32_MAX, so negating it as a signed 32-bit value would overflow.
  EXPECT_STREQ(kltoa(INT32_MIN, dec, 10), "2147483648");
  EXPECT_STREQ(kltoa(INT32_MIN, hex, 16), "80000000");
}

TEST(SetupPrefix, WritesTotalAndRowBytesEndingInLineFeedOnly) {
  struct Case {
    LONG w, h;
    const char* text;
  };
  // The total is w * h, as in 102 * 1218 = 124236, and w follows it.
  const Case cases[] = {
      {3, 2, "~DGTMP,6,3,\n"},
      {1, 1, "~DGTMP,1,1,\n"},
      {102, 1218, "~DGTMP,124236,102,\n"},
      {0, 5, "~DGTMP,0,0,\n"},
      {INT32_MAX, 1, "~DGTMP,2147483647,2147483647,\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Room for the largest case: 7 characters up to the first comma, two ten-digit numbers each
    // with a comma, line feed and NUL make 31.
    char buf[31];
    SetupPrefix(c.w, c.h, buf);
    EXPECT_STREQ(buf, c.text);
  }
}

}  // namespace
