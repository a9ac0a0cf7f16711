/*
 * Converts between local wall-clock seconds and the program's fixed text form. Now builds a
 * local_seconds from the local broken-down time; FormatDateTime splits a value into its date and
 * time of day. ParseDateTime reads text through the small cursor helpers Number, Skip and
 * SkipBlanks, each of which consumes from the front of the view it is given and leaves it
 * unchanged on failure.
 */
#include "host/date_time.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "platform/local_time.h"

namespace {

// Reads up to `maxDigits` digits; advances `text` past them.
std::optional<int> Number(std::string_view& text, size_t maxDigits) {
  // n stops at the first non-digit or after maxDigits: with 4, "2024x" reads 2024 and "20245"
  // reads 2024, leaving "5".
  size_t n = 0;
  while (n < text.size() && n < maxDigits && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0) return std::nullopt;
  int value = 0;
  // Callers allow at most four digits, so the value always fits in an int.
  std::from_chars(text.data(), text.data() + n, value);
  text.remove_prefix(n);
  return value;
}

bool Skip(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

void SkipBlanks(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

}  // namespace

TDateTime Now() {
  std::tm local = platform::LocalTime(std::time(nullptr));
  using namespace std::chrono;
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 become 2024 and January.
  return local_days{year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday} +
         hours{local.tm_hour} + minutes{local.tm_min} + seconds{local.tm_sec};
}

std::string FormatDateTime(TDateTime time) {
  using namespace std::chrono;
  // floor to whole days gives midnight of the date, so the time of day below is always in 0 to 24
  // hours.
  auto day = floor<days>(time);
  year_month_day date{day};
  hh_mm_ss clock{time - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

std::optional<TDateTime> ParseDateTime(std::string_view text) {
  using namespace std::chrono;
  SkipBlanks(text);
  auto y = Number(text, 4);
  if (!y || !Skip(text, '-')) return std::nullopt;
  auto m = Number(text, 2);
  if (!m || !Skip(text, '-')) return std::nullopt;
  auto d = Number(text, 2);
  if (!d) return std::nullopt;
  // Month and day are built from unchecked numbers; ok() below refuses month 13, day 0 or
  // 2023-02-29.
  year_month_day date{year{*y}, month(static_cast<unsigned>(*m)), day(static_cast<unsigned>(*d))};
  if (!date.ok()) return std::nullopt;
  int hour = 0, minute = 0, second = 0;
  SkipBlanks(text);
  if (!text.empty()) {
    auto h = Number(text, 2);
    if (!h || !Skip(text, ':')) return std::nullopt;
    auto mi = Number(text, 2);
    if (!mi) return std::nullopt;
    // Seconds default to 0 when absent: "8:05" gives 08:05:00.
    std::optional<int> s = 0;
    // A colon after the minutes commits to seconds, so "8:05:" is refused.
    if (Skip(text, ':') && !(s = Number(text, 2))) return std::nullopt;
    SkipBlanks(text);
    // Text left after the time makes the whole text invalid, as in "2024-01-02 8:05 pm".
    if (!text.empty() || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    hour = *h, minute = *mi, second = *s;
  }
  return local_days{date} + hours{hour} + minutes{minute} + seconds{second};
}

TDateTime StrToDateTime(std::string_view text) {
  if (auto time = ParseDateTime(text)) return *time;
  throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
}
