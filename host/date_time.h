#pragma once
// Local date-times as the front desk reads them: to the second, no time zone attached. The
// program's date and time formats are fixed: dates "yyyy-MM-dd", times "hh:mm:ss".
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

using TDateTime = std::chrono::local_seconds;

// The local time now.
TDateTime Now();

// "yyyy-mm-dd hh:nn:ss", hours 00 to 23.
std::string FormatDateTime(TDateTime time);

// A date "y-m-d" and an optional time "h:m" or "h:m:s" after one or more blanks, with blanks
// allowed around the whole; one- or two-digit month, day, hour, minute and second. Nothing when
// the text is not such a date-time or names no real day or time of day.
std::optional<TDateTime> ParseDateTime(std::string_view text);

// Raised where a date-time text must convert and does not.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ParseDateTime, raising EConvertError with "'text' is not a valid date and time".
TDateTime StrToDateTime(std::string_view text);
