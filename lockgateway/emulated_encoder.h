#pragma once
// The emulated card encoder behind lockgateway. Its whole state (the card lying on it, the
// selected port and lock type, the system code it was initialised with, how often it beeped)
// lives in a state folder, so the program, the command-line tool and the tests all see the same
// encoder. A folder seen for the first time has a blank card lying on the encoder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "lockgateway/lockgateway.h"
#include "platform/device_state.h"

namespace lockgateway {

// The names of the seven functions; a failure can be injected for each.
inline constexpr std::string_view kFunctionNames[] = {
    "SelectDoorLockType", "MakeCardOpenPort", "SystemInitialization", "GetBeep",
    "ReadRom",            "MakeGuestCard",    "ReadGuestCard"};

inline constexpr size_t kMaxSerialLength = 64;
inline constexpr size_t kMaxSystemCodeLength = 64;
// The reader's buffers hold 100 bytes with the terminating zero.
inline constexpr size_t kMaxTextLength = 99;

struct Card {
  std::string serial;
  bool written = false;  // a blank card holds nothing else
  std::string systemCode;
  std::string room;
  std::string beginTime;
  std::string endTime;
};

struct GuestData {
  std::string room;
  std::string beginTime;  // "yyyy-mm-dd hh:mm:ss"
  std::string endTime;
};

struct EncoderStatus {
  std::optional<int> port;
  std::optional<int> lockType;
  std::optional<std::string> systemCode;
  int beeps = 0;
};

// Whether `text` has the layout "dddd-dd-dd dd:dd:dd" (digits are not range-checked, so the
// erased card's "0000-00-00 00:00:00" passes).
bool IsTimeText(std::string_view text);

class EmulatedEncoder {
 public:
  explicit EmulatedEncoder(std::filesystem::path folder);

  // LOCKGATEWAY_STATE_DIR when set, otherwise "Encoder" in the current directory.
  static std::filesystem::path DefaultFolder();

  // The library's functions. Each first answers a failure injected for its name.
  int SelectDoorLockType(int lockType);
  int MakeCardOpenPort(int port);
  int SystemInitialization(std::string_view systemCode);
  int GetBeep();
  int ReadRom(std::string& serial);
  int MakeGuestCard(std::string_view serial, const GuestData& data, bool reservedAllZero);
  int ReadGuestCard(std::string_view serial, GuestData& data);

  // Direct access for the tool and tests; these bypass port, system code and injected failures.
  std::optional<Card> CardOnEncoder() const;
  void PutCard(const Card& card);
  Card PlaceBlankCard();
  void RemoveCard();
  EncoderStatus Status() const;

  const platform::DeviceStateFolder& State() const { return state_; }

 private:
  std::optional<int> Failure(std::string_view function) const;
  std::optional<Card> LoadCard() const;
  void StoreCard(const std::optional<Card>& card) const;
  int CheckReady(bool needsSystemCode) const;

  platform::DeviceStateFolder state_;
};

}  // namespace lockgateway
