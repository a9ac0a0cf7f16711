#pragma once
// Conversions between card bytes and the texts and numbers callers pass: hex digits, BCD,
// date-time and time-of-day texts, and the one-byte check value of transfer data.
//
// The text forms are chosen so that plain text comparison works on them:
//   date-time  "yyyy-mm-dd hh:nn:ss"  (19 characters)
//   time       "hh:nn:ss"             (8 characters, seconds always 00)
// Both sort as text in time order, and a date-time text from character 11 on is the time of
// day in the time-text form.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace t5557 {

// Two upper-case hex digits per byte.
std::string BytesToHex(std::span<const uint8_t> bytes);

// Fills `out` from pairs of hex digits of the zero-terminated `text` (either case). Reading
// stops at the terminator; digits missing after it, and characters that are not hex digits,
// count as 0. Never reads past the terminator.
void HexToBytes(const char* text, std::span<uint8_t> out);

// BCD byte of a value: tens in the high nibble, units in the low, kept to 8 bits.
uint8_t ToBcd(int value);
int FromBcd(uint8_t bcd);
// Both nibbles 0 to 9.
bool IsBcd(uint8_t byte);

struct DateTime {
  int year = 0;  // as written: 2026, or 26 for a two-digit year
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const DateTime&) const = default;
};

struct TimeOfDay {
  int hour = 0;
  int minute = 0;
  bool operator==(const TimeOfDay&) const = default;
};

// "yyyy-mm-dd hh:nn:ss", each field zero-padded.
std::string DateTimeText(const DateTime& value);

// Parses "y-m-d", "y-m-d h:n" or "y-m-d h:n:s" ("/" or "." may separate the date, "T" may
// separate date and time). Years of up to four digits are kept as written. Nothing for any
// other text or a field out of range (month 1-12, day 1-31, hour 0-23, minute and second 0-59).
std::optional<DateTime> ParseDateTime(std::string_view text);

// "hh:nn:00".
std::string TimeText(TimeOfDay value);

// Parses "h:n" or "h:n:s"; the seconds are dropped. Nothing for any other text or a field out
// of range.
std::optional<TimeOfDay> ParseTime(std::string_view text);

// Texts of dates and times kept as BCD bytes on cards and data cards: `fields` holds year - 2000,
// month, day and optionally hour, minute and second; missing fields read 0. A byte that is not
// BCD (a damaged or crafted card) shows as "??" (a year as "20??"), so the text keeps the width
// of its form and no field of a record overruns into the next; such a text is no date at all
// (see IsUnreadable).
std::string BcdDateTimeText(std::span<const uint8_t> fields);
std::string BcdTimeText(uint8_t hour, uint8_t minute);
// Whether a date-time or time text shows a byte that was not BCD.
bool IsUnreadable(std::string_view text);

// Check value of transfer data: the 8-bit sum of the bytes.
uint8_t CheckValue(std::span<const uint8_t> bytes);

}  // namespace t5557
