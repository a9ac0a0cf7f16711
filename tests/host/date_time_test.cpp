/*
 * Checks date-time parsing against a table of accepted and rejected texts, and checks that
 * formatting the current time survives a round trip.
 */
#include "host/date_time.h"

#include <gtest/gtest.h>

namespace {

TEST(DateTime, ParsesTheProgramsFormats) {
  // Accepted texts must format to the 19-character form. Missing seconds or a missing time become
  // zero, surrounding blanks are allowed, and impossible dates such as 29 February in a non-leap
  // year are rejected.
  struct Case {
    const char* text;
    const char* expected;  // nullptr: not a date-time
  } cases[] = {
      {"2024-05-01 14:30:00", "2024-05-01 14:30:00"},
      {"2024-05-01 14:30", "2024-05-01 14:30:00"},
      {"2024-5-1 9:05", "2024-05-01 09:05:00"},
      {"  2024-05-01   14:30:59 ", "2024-05-01 14:30:59"},
      {"2024-05-01", "2024-05-01 00:00:00"},
      {"2024-02-29 00:00", "2024-02-29 00:00:00"},
      {"2023-02-29 00:00", nullptr},
      {"2024-13-01 00:00", nullptr},
      {"2024-05-01 24:00", nullptr},
      {"2024-05-01 14", nullptr},
      {"2024/05/01 14:30", nullptr},
      {"2024-05-01 14:30:00x", nullptr},
      {"", nullptr},
      {" ", nullptr},
  };
  for (const auto& c : cases) {
    auto time = ParseDateTime(c.text);
    if (c.expected) {
      ASSERT_TRUE(time.has_value()) << c.text;
      EXPECT_EQ(FormatDateTime(*time), c.expected);
    } else {
      EXPECT_FALSE(time.has_value()) << c.text;
    }
  }
  // The throwing variant reports an out-of-range hour with EConvertError instead of returning an
  // empty result.
  EXPECT_THROW(StrToDateTime("2024-05-01 25:00"), EConvertError);
}

TEST(DateTime, NowFormatsAsLocalTime) {
  std::string now = FormatDateTime(Now());
  // 19 is the length of "YYYY-MM-DD hh:mm:ss", so Now() must format with seconds and zero padding.
  ASSERT_EQ(now.size(), 19u);
  EXPECT_EQ(FormatDateTime(*ParseDateTime(now)), now);
}

}  // namespace
