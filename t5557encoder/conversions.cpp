#include "t5557encoder/conversions.h"

#include <cstdio>

namespace t5557 {
namespace {

// --- Hex ---

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // Any other character counts as 0, so HexToBytes never fails.
  return 0;
}

// --- Text scanning ---

// Reads texts field by field; every read advances past what it took.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // An unsigned number of 1 to maxDigits digits.
  std::optional<int> Number(size_t maxDigits) {
    size_t start = pos_;
    int value = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      // A digit beyond maxDigits refuses the whole field rather than stopping before it: Number(2)
      // on 123 gives nothing.
      if (pos_ - start == maxDigits) return std::nullopt;
      value = value * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    // A field with no digit at all, such as an empty field or a sign, is refused.
    if (pos_ == start) return std::nullopt;
    return value;
  }

  // One of the separator characters.
  bool Separator(std::string_view allowed) {
    if (pos_ >= text_.size() || allowed.find(text_[pos_]) == std::string_view::npos) return false;
    ++pos_;
    return true;
  }

  bool AtEnd() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool InRange(int value, int low, int high) { return value >= low && value <= high; }

// "h:n" or "h:n:s" from the scanner's position to the end of the text.
std::optional<DateTime> ScanTimeOfDay(Scanner& in, DateTime value) {
  auto hour = in.Number(2);
  if (!hour || !in.Separator(":")) return std::nullopt;
  auto minute = in.Number(2);
  if (!minute) return std::nullopt;
  // Seconds are optional and default to 0, but a colon after the minute must be followed by
  // digits.
  std::optional<int> second = 0;
  if (in.Separator(":")) second = in.Number(2);
  // Any characters left after the time cause the whole text to be refused.
  if (!second || !in.AtEnd()) return std::nullopt;
  if (!InRange(*hour, 0, 23) || !InRange(*minute, 0, 59) || !InRange(*second, 0, 59))
    return std::nullopt;
  value.hour = *hour;
  value.minute = *minute;
  value.second = *second;
  return value;
}

}  // namespace

std::string BytesToHex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0F];
  }
  return text;
}

void HexToBytes(const char* text, std::span<uint8_t> out) {
  bool ended = false;
  auto next_digit = [&]() {
    // After the first terminator every later digit is 0, so the text is never read past its end.
    // 12AB into two bytes gives 0x12 0xAB, while 12 into two bytes gives 0x12 0x00.
    if (ended || *text == '\0') {
      ended = true;
      return 0;
    }
    return HexDigitValue(*text++);
  };
  for (uint8_t& b : out) {
    int high = next_digit();
    int low = next_digit();
    b = static_cast<uint8_t>(high << 4 | low);
  }
}

// The result is correct only for 0-99; for example, 24 gives 0x24.
uint8_t ToBcd(int value) { return static_cast<uint8_t>((value / 10) * 16 + value % 10); }

int FromBcd(uint8_t bcd) { return (bcd >> 4) * 10 + (bcd & 0x0F); }

bool IsBcd(uint8_t byte) { return (byte >> 4) <= 9 && (byte & 0x0F) <= 9; }

namespace {

constexpr char kUnreadable = '?';

// Two digits of a BCD byte, or "??".
void AppendBcd(std::string& text, uint8_t byte) {
  bool readable = IsBcd(byte);
  text += readable ? static_cast<char>('0' + (byte >> 4)) : kUnreadable;
  text += readable ? static_cast<char>('0' + (byte & 0x0F)) : kUnreadable;
}

}  // namespace

std::string BcdDateTimeText(std::span<const uint8_t> fields) {
  static constexpr char kSeparators[] = {'-', '-', ' ', ':', ':'};
  // The century is fixed, so year byte 0x24 reads as 2024. Fields past the end of the span print
  // as 00, so a three-byte date reads as midnight.
  std::string text = "20";
  for (size_t i = 0; i < 6; ++i) {
    if (i > 0) text += kSeparators[i - 1];
    AppendBcd(text, i < fields.size() ? fields[i] : uint8_t{0});
  }
  return text;
}

std::string BcdTimeText(uint8_t hour, uint8_t minute) {
  std::string text;
  AppendBcd(text, hour);
  text += ':';
  AppendBcd(text, minute);
  return text + ":00";
}

bool IsUnreadable(std::string_view text) { return text.find(kUnreadable) != std::string_view::npos; }

std::string DateTimeText(const DateTime& v) {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", v.year, v.month, v.day,
                v.hour, v.minute, v.second);
  return text;
}

std::optional<DateTime> ParseDateTime(std::string_view text) {
  Scanner in(text);
  DateTime value;
  auto year = in.Number(4);
  if (!year || !in.Separator("-/.")) return std::nullopt;
  auto month = in.Number(2);
  if (!month || !in.Separator("-/.")) return std::nullopt;
  auto day = in.Number(2);
  // Only ranges are checked: month 1-12, day 1-31, and a year of up to four digits.
  if (!day || !InRange(*month, 1, 12) || !InRange(*day, 1, 31)) return std::nullopt;
  value.year = *year;
  value.month = *month;
  value.day = *day;
  // A date alone means midnight, so 2024-05-01 parses with hour, minute and second all 0.
  if (in.AtEnd()) return value;
  // The date and the time may be separated by a space or by T.
  if (!in.Separator(" T")) return std::nullopt;
  return ScanTimeOfDay(in, value);
}

std::string TimeText(TimeOfDay v) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:00", v.hour, v.minute);
  return text;
}

std::optional<TimeOfDay> ParseTime(std::string_view text) {
  Scanner in(text);
  auto value = ScanTimeOfDay(in, DateTime{});
  if (!value) return std::nullopt;
  // Only the time part is accepted, and its seconds are dropped.
  return TimeOfDay{value->hour, value->minute};
}

uint8_t CheckValue(std::span<const uint8_t> bytes) {
  uint8_t sum = 0;
  // The sum wraps at 256, so 0xF0 plus 0x20 gives 0x10.
  for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
  return sum;
}

}  // namespace t5557
