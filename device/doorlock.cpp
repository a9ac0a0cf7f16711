/*
 * Carries out the door-lock operations over the lockgateway encoder library, and derives card
 * numbers from a begin time and a room number. OpenPort, Beep and the card operations take the
 * recursive device lock through Lock(), read settings from DoorlockOption or from a built-in
 * default while none is set, and log each outcome as a GBK line. Failures return false and leave
 * cardNo untouched. Writing forms the card number before any encoder call, then reads the card
 * serial and writes. Reading rebuilds the same number from the begin time and room text stored on
 * the card, so CardNumber and CardNumberFromCard must keep the same digit layout.
 */
#include "device/doorlock.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

#include "host/process_objects.h"
#include "platform/codepage.h"

namespace {

constexpr size_t kMaxSystemCodeLength = LOCKGATEWAY_MAX_SYSTEM_CODE;
// Written as both the begin and the end time when a card is erased.
constexpr const char* kErasedTime = "0000-00-00 00:00:00";

// ---- Log lines

std::string Gbk(std::string_view utf8) { return platform::Utf8ToGbk(utf8); }

// prefix + code + message, as the failed step of an operation is logged.
void LogFailure(std::string_view utf8Prefix, int16_t code) {
  // The code is written in decimal straight between the prefix and its message, with no separator.
  LogLine(Gbk(utf8Prefix) + std::to_string(code) + ResultCodeToMessage(code));
}

// Unlike LogFailure, this logs only the message and not the numeric code.
void LogSerialFailure(int16_t code) { LogLine(Gbk("读取卡序号失败") + ResultCodeToMessage(code)); }

// Read on every call, so a DoorlockOption set later is picked up; the default is built once.
const TOption& Options() {
  static const TOption defaults("");
  return DoorlockOption != nullptr ? *DoorlockOption : defaults;
}

// ---- Card number

struct Calendar {
  int year;
  unsigned month, day;
  long hour, minute, second;
};

// Flooring to the day leaves the time of day for hh_mm_ss to split. Seconds are computed, but the
// card number leaves them out.
Calendar Split(TDateTime time) {
  auto day = std::chrono::floor<std::chrono::days>(time);
  std::chrono::year_month_day date{day};
  std::chrono::hh_mm_ss clock{time - day};
  return {int(date.year()), unsigned(date.month()), unsigned(date.day()),
          long(clock.hours().count()), long(clock.minutes().count()),
          long(clock.seconds().count())};
}

// Keeps %04d at exactly four characters, so the time part of the number is always 12 digits.
bool HasFourDigitYear(const Calendar& c) { return c.year >= 0 && c.year <= 9999; }

// The room number without its first character; GBK lead bytes start a two-byte character.
std::string_view WithoutFirstCharacter(std::string_view room) {
  if (room.empty()) return room;
  // A lone remaining byte is dropped by itself even when it is 0x81 or above. A one-byte room
  // therefore leaves an empty remainder, and the number is the time digits alone.
  size_t width = static_cast<unsigned char>(room[0]) >= 0x81 && room.size() >= 2 ? 2 : 1;
  return room.substr(width);
}

// Digits only: no sign, blank or radix prefix may sneak into the number.
std::optional<int64_t> DecimalNumber(std::string_view digits) {
  // Every non-digit is rejected first, so from_chars can fail only on a value past the signed
  // 64-bit range, such as a 20-digit text.
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::string_view TerminatedText(const char* buffer, size_t size) {
  // strnlen stops at the buffer size, so text that the encoder leaves without a terminator still
  // gives a bounded view.
  return {buffer, ::strnlen(buffer, size)};
}

}  // namespace

// ---- Result messages and card numbers

std::string ResultCodeToMessage(int16_t code) {
  static constexpr std::pair<int16_t, const char*> kMessages[] = {
      {LOCKGATEWAY_SUCCESS, "制卡完成!"},
      {LOCKGATEWAY_NO_CARD, "没有检测到有效的卡片!"},
      {LOCKGATEWAY_NO_ENCODER, "没有检测到发卡机!"},
      {LOCKGATEWAY_INVALID_CARD, "这是无效的卡片!"},
      {LOCKGATEWAY_WRONG_CARD_TYPE, "卡的类型不符!"},
      {LOCKGATEWAY_READ_WRITE_ERROR, "卡读写错误!"},
      {LOCKGATEWAY_PORT_NOT_OPEN, "串口未打开!"},
      {LOCKGATEWAY_DATA_END, "数据提取完毕!"},
      {LOCKGATEWAY_SYSTEM_ACCESS_ERROR, "系统存取错误!"},
      {LOCKGATEWAY_UNSUPPORTED, "不支持该操作命令!"},
      {LOCKGATEWAY_OTHER_ERROR, "其他错误!"},
  };
  // The table is searched in order, and each call converts the UTF-8 text to GBK again.
  for (auto [known, message] : kMessages)
    if (code == known) return Gbk(message);
  return Gbk("其他未定义错误!");
}

std::string EncoderTimeText(TDateTime time) { return FormatDateTime(time); }

std::optional<int64_t> CardNumber(TDateTime beginTime, std::string_view roomNumber) {
  Calendar c = Split(beginTime);
  if (!HasFourDigitYear(c)) return std::nullopt;
  char digits[64];
  // For example, 14:30 gives the digits YYYYMMDD1430, and room "1208" adds "208", so the number
  // reads YYYYMMDD1430208.
  std::snprintf(digits, sizeof digits, "%04d%02u%02u%02ld%02ld", c.year, c.month, c.day, c.hour,
                c.minute);
  return DecimalNumber(std::string(digits) + std::string(WithoutFirstCharacter(roomNumber)));
}

std::optional<int64_t> CardNumberFromCard(std::string_view beginTimeText,
                                          std::string_view roomText) {
  // Below 16 characters the minutes cannot be taken. The seconds at positions 17 to 19 are never
  // read. The pieces are not checked here; any non-digit fails in DecimalNumber.
  if (beginTimeText.size() < 16) return std::nullopt;
  // 1-based positions 1-4, 6-7, 9-10, 12-13 and 15-16 of "yyyy-mm-dd hh:mm:ss".
  std::string digits;
  for (auto [first, length] : {std::pair{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2}})
    digits += beginTimeText.substr(first, length);
  return DecimalNumber(digits + std::string(WithoutFirstCharacter(roomText)));
}

// ---- TBaseDoorlock

bool TBaseDoorlock::WriteCard(const std::string&, const std::string&, const std::string&,
                              const std::string&, const std::string&, TDateTime, TDateTime,
                              TDateTime, TDateTime, bool, int64_t&) {
  // The base writes nothing and leaves cardNo unchanged.
  return false;
}

bool TBaseDoorlock::ReadCard(int64_t&) { return false; }

// ---- TNorvikDoorlock

void TNorvikDoorlock::ShowOptions() {
  // Not under the device lock: a modal dialog would stall every request while it is open.
  if (RunOptionDialog) RunOptionDialog();
}

bool TNorvikDoorlock::OpenPort() {
  auto held = Lock();
  const TOption& options = Options();
  // Stores the step that failed, its code and its message (converted back to UTF-8) in
  // OpenOutcome, and returns false for the caller to pass on.
  auto failed = [this](std::string step, int16_t code) {
    OpenOutcome = step + ": " + std::to_string(code) + " " +
                  platform::GbkToUtf8(ResultCodeToMessage(code));
    return false;
  };

  int lockType = options.LockTypeIndex();
  std::string lockTypeName = platform::GbkToUtf8(options.LockTypeName);
  // A negative index means the configured name matched no lock type. It is reported as a wrong
  // card type without calling the encoder.
  int16_t code = lockType < 0 ? int16_t{LOCKGATEWAY_WRONG_CARD_TYPE} : gateway_.SelectDoorLockType(lockType);
  if (code != LOCKGATEWAY_SUCCESS) {
    LogLine(Gbk("设定卡类型错误：") + ResultCodeToMessage(code));
    return failed("lock type " + lockTypeName + " not selected", code);
  }

  int port = options.PortIndex();
  std::string portName = platform::GbkToUtf8(options.PortName);
  // Likewise, a port name without an index is reported as port-not-open, and the encoder is not
  // called.
  code = port < 0 ? int16_t{LOCKGATEWAY_PORT_NOT_OPEN} : gateway_.MakeCardOpenPort(port);
  if (code != LOCKGATEWAY_SUCCESS) {
    LogLine(Gbk("串口打开失败: ") + options.PortName + ResultCodeToMessage(code));
    return failed("lock type " + lockTypeName + ", port " + portName + " not opened", code);
  }
  LogLine(Gbk("串口打开成功: ") + options.PortName);
  // Beep takes the same recursive mutex again while OpenPort still holds it.
  Beep();

  std::string opened = "lock type " + lockTypeName + ", port " + portName + " opened, ";
  // Checked before the copy, so the fixed buffer below cannot overflow.
  if (options.Password.size() > kMaxSystemCodeLength) {
    LogLine(Gbk("系统初始化失败: 锁系统码超过64个字符"));
    OpenOutcome = opened + "system code not initialised: longer than 64 characters";
    return false;
  }
  // One byte longer than the longest code and zero-filled, so the code is NUL-terminated after the
  // memcpy.
  char systemCode[kMaxSystemCodeLength + 1] = {};
  std::memcpy(systemCode, options.Password.data(), options.Password.size());
  code = gateway_.SystemInitialization(systemCode);
  if (code != LOCKGATEWAY_SUCCESS) {
    LogFailure("系统初始化失败: ", code);
    return failed(opened + "system code not initialised", code);
  }
  LogLine(Gbk("系统初始化成功"));
  OpenOutcome = opened + "system code initialised";
  return true;
}

void TNorvikDoorlock::Beep() {
  auto held = Lock();
  gateway_.GetBeep();
}

bool TNorvikDoorlock::ClosePort() { return true; }

bool TNorvikDoorlock::ReadSerial(char (&serial)[LOCKGATEWAY_SERIAL_SIZE]) {
  // Takes no lock itself; every caller in this file already holds the device lock.
  int16_t code = gateway_.ReadRom(serial);
  if (code == LOCKGATEWAY_SUCCESS) return true;
  LogSerialFailure(code);
  return false;
}

bool TNorvikDoorlock::WriteCard(const std::string&, const std::string&, const std::string&,
                                const std::string& roomNumber, const std::string&,
                                TDateTime beginTime, TDateTime, TDateTime endTime,
                                TDateTime, bool, int64_t& cardNo) {
  auto held = Lock();
  // Checked first: a card whose number cannot be reported must not be written at all.
  std::optional<int64_t> number = CardNumber(beginTime, roomNumber);
  if (!number) {
    LogLine(Gbk("发卡失败,房号不能生成卡号:") + roomNumber);
    return false;
  }

  char serial[LOCKGATEWAY_SERIAL_SIZE] = {};
  // With no card on the encoder, the write fails here, after the number check and before anything
  // is written.
  if (!ReadSerial(serial)) return false;
  // Only the room number and the two times reach the encoder. The begin time, in EncoderTimeText's
  // layout, is what ReadCard reads back to rebuild the number.
  int16_t code = gateway_.MakeGuestCard(serial, 0, 0, roomNumber.c_str(),
                                EncoderTimeText(beginTime).c_str(),
                                EncoderTimeText(endTime).c_str(), 0, 0);
  if (code != LOCKGATEWAY_SUCCESS) {
    LogFailure("发卡失败", code);
    return false;
  }
  Beep();
  // cardNo is set only after the encoder confirms the write.
  cardNo = *number;
  LogLine(Gbk("发卡成功,卡号为:") + std::to_string(cardNo));
  return true;
}

bool TNorvikDoorlock::ReadCard(int64_t& cardNo) {
  auto held = Lock();
  char serial[LOCKGATEWAY_SERIAL_SIZE] = {};
  if (!ReadSerial(serial)) return false;
  char room[LOCKGATEWAY_TEXT_SIZE] = {}, beginTime[LOCKGATEWAY_TEXT_SIZE] = {},
       endTime[LOCKGATEWAY_TEXT_SIZE] = {};
  uint8_t cardKind = 0;
  int16_t code = gateway_.ReadGuestCard(serial, room, &cardKind, beginTime, endTime);
  if (code != LOCKGATEWAY_SUCCESS) {
    LogFailure("读卡失败", code);
    return false;
  }
  std::string_view roomText = TerminatedText(room, sizeof room);
  std::string_view beginText = TerminatedText(beginTime, sizeof beginTime);
  // Checked on its own because an empty room would still form a number from the time digits alone.
  if (roomText.empty()) {
    LogLine(Gbk("读卡失败,卡上没有房号"));
    return false;
  }
  std::optional<int64_t> number = CardNumberFromCard(beginText, roomText);
  if (!number) {
    LogLine(Gbk("读卡失败,不能生成卡号:") + std::string(beginText) + " " + std::string(roomText));
    return false;
  }
  Beep();
  cardNo = *number;
  LogLine(Gbk("读卡成功,卡号为:") + std::to_string(cardNo));
  return true;
}

bool TNorvikDoorlock::EraseCard() {
  auto held = Lock();
  char serial[LOCKGATEWAY_SERIAL_SIZE] = {};
  if (!ReadSerial(serial)) return false;
  // Erasing writes a guest card with an empty room and the all-zero time for both times, through
  // the same call that issues cards.
  int16_t code = gateway_.MakeGuestCard(serial, 0, 0, "", kErasedTime, kErasedTime, 0, 0);
  if (code != LOCKGATEWAY_SUCCESS) {
    LogFailure("销卡失败", code);
    return false;
  }
  Beep();
  LogLine(Gbk("销卡成功"));
  return true;
}
