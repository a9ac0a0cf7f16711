#pragma once
// The emulated card encoder behind lockgateway. Its whole state (the card lying on it, the
// selected port and lock type, the system code it was initialised with, how often it beeped,
// the failures injected into it) lives in one file, "state" in the encoder's folder, mapped into
// every process that uses it (see platform/shared_state.h), so the program, the command-line
// tool and the tests all see the same encoder. A new state has a blank card lying on the
// encoder. Every call is one turn of the state's lock; a failure to open or read the state
// throws.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lockgateway/lockgateway.h"
#include "platform/shared_state.h"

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
  std::string serial;  // at most kMaxSerialLength bytes
  bool written = false;  // a blank card holds nothing else
  std::string systemCode;  // each text at most kMaxTextLength bytes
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
  uint64_t repairs = 0;  // changes found cut short by a process that died, and repaired
};

// Whether `text` has the layout "dddd-dd-dd dd:dd:dd" (digits are not range-checked, so the
// erased card's "0000-00-00 00:00:00" passes).
bool IsTimeText(std::string_view text);

struct EncoderState;

class EmulatedEncoder {
 public:
  explicit EmulatedEncoder(const std::filesystem::path& folder);

  // LOCKGATEWAY_STATE_DIR when set, otherwise "Encoder" in the current directory (on Windows
  // under %LOCALAPPDATA%\Norvik, see platform::SharedStateFolder).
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
  // Throws std::length_error when a text is longer than the card holds.
  void PutCard(const Card& card);
  // A blank card with a new serial, or with `serial` when one is given.
  Card PlaceBlankCard(std::string_view serial = {});
  void RemoveCard();
  EncoderStatus Status() const;

  // The next `times` calls of `function` answer `code`.
  void InjectFailure(std::string_view function, int code, int times = 1);
  // The failure pending for `function`, consuming it.
  std::optional<int> TakeFailure(std::string_view function);
  void ClearFailures();

  // Keeps the encoder busy for `duration`: every call from any process waits until it is over.
  // `held` runs once the encoder is held.
  void HoldBusy(std::chrono::milliseconds duration, const std::function<void()>& held = {});

  const std::filesystem::path& StateFile() const;

 private:
  platform::SharedState<EncoderState> state_;
};

}  // namespace lockgateway
