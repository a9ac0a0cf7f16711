#pragma once
// The door-lock device: the only place where the program talks to the card encoder.
//
// TBaseDoorlock declares the operations (the base does nothing and reports failure);
// TNorvikDoorlock carries them out over the encoder library lockgateway, writing its own lines to
// the process-wide log and reading its settings from the process-wide DoorlockOption at each call.
//
// Each operation of TNorvikDoorlock holds the device's own lock, so the one encoder never sees two
// operations at once, from connection threads or the test dialogs. The lock covers one operation
// only; a request that must stay whole across several (issuing a card reads and stores the
// room's time around the write) is kept together by its caller.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "device/lockgateway_binding.h"
#include "host/date_time.h"


class TBaseDoorlock {
 public:
  virtual ~TBaseDoorlock() = default;

  virtual void ShowOptions() {}
  virtual bool OpenPort() { return false; }
  virtual void Beep() {}
  virtual bool ClosePort() { return false; }
  // Texts are GBK. `cardNo` is set only on success. The second copies of the times are unused.
  virtual bool WriteCard(const std::string& registerId, const std::string& buildingCode,
                         const std::string& floorCode, const std::string& roomNumber,
                         const std::string& guestName, TDateTime beginTime,
                         TDateTime beginTimeCopy, TDateTime endTime,
                         TDateTime endTimeCopy, bool copyCard, int64_t& cardNo);
  virtual bool ReadCard(int64_t& cardNo);
  virtual bool EraseCard() { return false; }
};

class TNorvikDoorlock : public TBaseDoorlock {
 public:
  explicit TNorvikDoorlock(LockGateway gateway) : gateway_(gateway) {}

  // Runs the option dialog; set by the window layer, which the device does not depend on.
  // Without it ShowOptions does nothing.
  std::function<void()> RunOptionDialog;

  // What the last OpenPort did, step by step up to the one that failed (UTF-8), for the
  // start-up report.
  std::string OpenOutcome;

  void ShowOptions() override;
  // Selects the lock type, opens the port and initialises the encoder with the lock system code.
  // A lock type or port name without an index, or a system code longer than 64 characters, fails
  // with a log line before the encoder is touched.
  bool OpenPort() override;
  void Beep() override;
  // Makes no encoder call.
  bool ClosePort() override;
  // Refuses, before touching the encoder, a request whose card number cannot be formed.
  bool WriteCard(const std::string& registerId, const std::string& buildingCode,
                 const std::string& floorCode, const std::string& roomNumber,
                 const std::string& guestName, TDateTime beginTime, TDateTime beginTimeCopy,
                 TDateTime endTime, TDateTime endTimeCopy, bool copyCard,
                 int64_t& cardNo) override;
  // A card without a room number, or whose texts form no card number, is a failed read.
  bool ReadCard(int64_t& cardNo) override;
  bool EraseCard() override;

 private:
  // The serial of the card on the encoder; logs "读取卡序号失败" and the reason when there is none.
  bool ReadSerial(char (&serial)[LOCKGATEWAY_SERIAL_SIZE]);
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() {
    return std::unique_lock(mutex_);
  }

  LockGateway gateway_;
  // Recursive: OpenPort and the card operations sound the beeper through Beep, which takes it too.
  std::recursive_mutex mutex_;
};

// The text of an encoder result code (GBK); "其他未定义错误!" for a code without its own text.
std::string ResultCodeToMessage(int16_t code);

// The card number: the begin time as "YYYYMMDDHHNN" followed by the room number without its
// first character, read as a decimal number. Nothing when that is no signed 64-bit number (a
// non-digit after the room number's first character, or too large) or the year has not four
// digits. The room number is GBK; a two-byte first character is dropped whole.
std::optional<int64_t> CardNumber(TDateTime beginTime, std::string_view roomNumber);

// The same number from the texts read off a card: the begin time in the encoder's layout,
// "yyyy-mm-dd hh:mm:ss", taken by position, and the room text.
std::optional<int64_t> CardNumberFromCard(std::string_view beginTimeText,
                                          std::string_view roomText);

// A time in the encoder's layout, "yyyy-mm-dd hh:mm:ss".
std::string EncoderTimeText(TDateTime time);
