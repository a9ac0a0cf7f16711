// The exported functions: C buffers in and out, the emulated encoder behind them.
#include "lockgateway/lockgateway.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "lockgateway/emulated_encoder.h"

namespace {

using lockgateway::EmulatedEncoder;

// The encoder of the state folder, opened once and kept while the folder stays the same (the
// folder is read from the environment at every call, as the tests move it between them).
std::shared_ptr<EmulatedEncoder> Encoder() {
  static std::mutex mutex;
  static std::filesystem::path folder;
  static std::shared_ptr<EmulatedEncoder> encoder;
  std::filesystem::path wanted = EmulatedEncoder::DefaultFolder();
  std::lock_guard guard(mutex);
  if (!encoder || wanted != folder) {
    encoder = std::make_shared<EmulatedEncoder>(wanted);
    folder = wanted;
  }
  return encoder;
}

// Runs one call on the encoder of the state folder. State that cannot be read or written
// answers "system access error" instead of letting an exception cross the C boundary.
template <class Call>
int16_t OnEncoder(Call call) {
  try {
    return static_cast<int16_t>(call(*Encoder()));
  } catch (const std::exception&) {
    return LOCKGATEWAY_SYSTEM_ACCESS_ERROR;
  }
}

// At most `limit` bytes of a caller's text: longer input is seen as too long, never over-read.
std::string_view BoundedText(const char* text, size_t limit) {
  return {text, ::strnlen(text, limit)};
}

// Copies `text` into a caller's buffer of `size` bytes, always terminated.
void CopyOut(const std::string& text, char* buffer, size_t size) {
  size_t length = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = '\0';
}

}  // namespace

extern "C" {

int16_t SelectDoorLockType(int32_t lockType) {
  return OnEncoder([&](EmulatedEncoder& e) { return e.SelectDoorLockType(lockType); });
}

int16_t MakeCardOpenPort(int32_t port) {
  return OnEncoder([&](EmulatedEncoder& e) { return e.MakeCardOpenPort(port); });
}

int16_t SystemInitialization(const char* systemCode) {
  if (systemCode == nullptr) return LOCKGATEWAY_OTHER_ERROR;
  return OnEncoder([&](EmulatedEncoder& e) {
    return e.SystemInitialization(BoundedText(systemCode, LOCKGATEWAY_MAX_SYSTEM_CODE + 1));
  });
}

int16_t GetBeep(void) {
  OnEncoder([](EmulatedEncoder& e) { return e.GetBeep(); });
  return LOCKGATEWAY_SUCCESS;
}

int16_t ReadRom(char* serial) {
  if (serial == nullptr) return LOCKGATEWAY_OTHER_ERROR;
  return OnEncoder([&](EmulatedEncoder& e) {
    std::string found;
    int code = e.ReadRom(found);
    if (code == LOCKGATEWAY_SUCCESS) CopyOut(found, serial, LOCKGATEWAY_SERIAL_SIZE);
    return code;
  });
}

int16_t MakeGuestCard(const char* serial, int32_t reserved1, int32_t reserved2, const char* room,
                      const char* beginTime, const char* endTime, int32_t reserved3,
                      int32_t reserved4) {
  if (serial == nullptr || room == nullptr || beginTime == nullptr || endTime == nullptr)
    return LOCKGATEWAY_OTHER_ERROR;
  return OnEncoder([&](EmulatedEncoder& e) {
    lockgateway::GuestData data{
        std::string(BoundedText(room, LOCKGATEWAY_TEXT_SIZE)),
        std::string(BoundedText(beginTime, LOCKGATEWAY_TEXT_SIZE)),
        std::string(BoundedText(endTime, LOCKGATEWAY_TEXT_SIZE))};
    bool reservedAllZero = reserved1 == 0 && reserved2 == 0 && reserved3 == 0 && reserved4 == 0;
    return e.MakeGuestCard(BoundedText(serial, LOCKGATEWAY_SERIAL_SIZE), data, reservedAllZero);
  });
}

int16_t ReadGuestCard(const char* serial, char* room, uint8_t* cardKind, char* beginTime,
                      char* endTime) {
  if (serial == nullptr || room == nullptr || cardKind == nullptr || beginTime == nullptr ||
      endTime == nullptr)
    return LOCKGATEWAY_OTHER_ERROR;
  return OnEncoder([&](EmulatedEncoder& e) {
    lockgateway::GuestData data;
    int code = e.ReadGuestCard(BoundedText(serial, LOCKGATEWAY_SERIAL_SIZE), data);
    if (code != LOCKGATEWAY_SUCCESS) return code;
    CopyOut(data.room, room, LOCKGATEWAY_TEXT_SIZE);
    CopyOut(data.beginTime, beginTime, LOCKGATEWAY_TEXT_SIZE);
    CopyOut(data.endTime, endTime, LOCKGATEWAY_TEXT_SIZE);
    *cardKind = 1;
    return code;
  });
}

}  // extern "C"
