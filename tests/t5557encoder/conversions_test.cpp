/*
 * Tests the text and number conversions: hex text to bytes and back, BCD, parsing and printing
 * dates and times, and the eight-bit check sum.
 */
#include "t5557encoder/conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace t5557 {
namespace {

TEST(Hex, BytesToHexAndBack) {
  std::vector<uint8_t> bytes = {0x00, 0x1A, 0xFF, 0x7c};
  EXPECT_EQ(BytesToHex(bytes), "001AFF7C");
  std::array<uint8_t, 4> back{};
  // Parsing accepts either letter case; printing gives uppercase.
  HexToBytes("001aff7C", back);
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), bytes);
}

TEST(Hex, ShortOrInvalidTextsGiveZeroDigitsAndStopAtTheTerminator) {
  struct Case {
    const char* text;
    std::array<uint8_t, 4> bytes;
  } cases[] = {
      {"", {0, 0, 0, 0}},
      {"12", {0x12, 0, 0, 0}},
      {"123", {0x12, 0x30, 0, 0}},
      {"zz34G6", {0x00, 0x34, 0x06, 0}},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 4> out;
    out.fill(0xEE);
    // Each pair of characters fills one byte, and a missing or non-hex character counts as 0.
    // Parsing stops at the terminator but still zeroes the rest of the output. So 123 gives 0x12
    // 0x30 0 0, and zz34G6 gives 0x00 0x34 0x06 0.
    HexToBytes(c.text, out);
    EXPECT_EQ(out, c.bytes) << c.text;
  }
}

TEST(Bcd, TensInTheHighNibble) {
  EXPECT_EQ(ToBcd(0), 0x00);
  EXPECT_EQ(ToBcd(26), 0x26);
  EXPECT_EQ(ToBcd(59), 0x59);
  // The tens go to the high nibble: 126 has tens 12 and units 6, and 12 * 16 + 6 = 198 = 0xC6.
  EXPECT_EQ(ToBcd(126), 0xC6);  // kept to 8 bits
  for (int v = 0; v < 100; ++v) EXPECT_EQ(FromBcd(ToBcd(v)), v);
}

TEST(DateTimeText, ParsesTheFormsCallersUse) {
  struct Case {
    const char* text;
    DateTime value;
  } cases[] = {
      {"2026-03-01 14:05:09", {2026, 3, 1, 14, 5, 9}},
      {"2026-3-1 8:05", {2026, 3, 1, 8, 5, 0}},
      {"2026/12/31", {2026, 12, 31, 0, 0, 0}},
      {"26-03-01 14:00", {26, 3, 1, 14, 0, 0}},
      {"2000-01-01T00:00:00", {2000, 1, 1, 0, 0, 0}},
  };
  // Dashes or slashes separate the date parts, and a space or T comes before the time. One-digit
  // fields are allowed, missing seconds or time read as 0, and a two-digit year stays 26.
  for (const auto& c : cases) EXPECT_EQ(ParseDateTime(c.text), c.value) << c.text;
}

TEST(DateTimeText, RejectsWhatIsNotADateTime) {
  // Trailing text, a five-digit year, a fourth time field or an hour without minutes all fail, as
  // do out-of-range fields.
  for (const char* text : {"", "2026", "2026-13-01", "2026-00-10", "2026-01-32", "2026-01-01 24:00",
                           "2026-01-01 12:60", "2026-01-01 12:00:60", "2026-01-01 12", "20261-01-01",
                           "2026-01-01 12:00 ", "x2026-01-01", "2026-01-01 12:00:00:00"})
    EXPECT_FALSE(ParseDateTime(text).has_value()) << '"' << text << '"';
}

TEST(TimeText, ParsesAndRejects) {
  EXPECT_EQ(ParseTime("08:30"), (TimeOfDay{8, 30}));
  // Seconds are accepted but dropped.
  EXPECT_EQ(ParseTime("8:30:59"), (TimeOfDay{8, 30}));
  EXPECT_EQ(ParseTime("23:59"), (TimeOfDay{23, 59}));
  for (const char* text : {"", "24:00", "12:60", "12", "12:00x", "-1:00"})
    EXPECT_FALSE(ParseTime(text).has_value()) << text;
}

// Diagnosis compares these texts as plain text, so their forms carry three promises.
TEST(DateAndTimeTexts, AreInversesSortInTimeOrderAndShareTheTimeOfDay) {
  std::vector<DateTime> times = {{2000, 1, 1, 0, 0, 0},   {2009, 12, 31, 23, 59, 59},
                                 {2010, 1, 1, 0, 0, 0},   {2026, 3, 1, 8, 5, 9},
                                 {2026, 3, 1, 14, 0, 0},  {2026, 10, 1, 0, 0, 0},
                                 {2099, 12, 31, 23, 59, 59}};
  for (size_t i = 0; i < times.size(); ++i) {
    std::string text = DateTimeText(times[i]);
    // Each text parses back to its time and sorts after the text of the earlier time. When the
    // seconds are zero, the text from position 11 equals TimeText.
    EXPECT_EQ(ParseDateTime(text), times[i]) << text;
    if (i > 0) {
      EXPECT_LT(DateTimeText(times[i - 1]), text);
    }
    TimeOfDay of_day{times[i].hour, times[i].minute};
    EXPECT_EQ(ParseTime(TimeText(of_day)), of_day);
    if (times[i].second == 0) {
      EXPECT_EQ(text.substr(11), TimeText(of_day));
    }
  }
  std::vector<std::string> day;
  for (int h : {0, 7, 8, 12, 23})
    for (int m : {0, 9, 10, 59}) day.push_back(TimeText({h, m}));
  EXPECT_TRUE(std::is_sorted(day.begin(), day.end()));
  EXPECT_EQ(TimeText({8, 5}), "08:05:00");
  EXPECT_EQ(TimeText({8, 5}).size() + 1, 9u);  // fits the 9-byte fields
}

TEST(CheckValue, IsTheEightBitSum) {
  std::vector<uint8_t> bytes = {0x55, 0xAA, 0x01, 0xFF};
  // 0x55 + 0xAA + 0x01 + 0xFF = 0x1FF, kept to its low byte 0xFF; no bytes give 0.
  EXPECT_EQ(CheckValue(bytes), 0xFF);
  EXPECT_EQ(CheckValue({}), 0x00);
}

}  // namespace
}  // namespace t5557
