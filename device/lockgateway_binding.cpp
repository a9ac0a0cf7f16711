/*
 * Loads the encoder library at start-up, first from the program folder and then through the system
 * search path, and resolves its seven exports into a LockGateway of function pointers. A failure
 * to load or to bind writes one GBK log line and yields UnboundLockGateway, so callers always
 * receive a complete table of callable functions.
 */
#include "device/lockgateway_binding.h"

#include <cstdlib>
#include <optional>
#include <type_traits>

#include "host/process_objects.h"
#include "platform/codepage.h"
#include "platform/dynamic_library.h"
#include "platform/process.h"

namespace {

#if defined(_WIN32)
constexpr const char* kLibraryFileName = "lockgateway.dll";
#else
constexpr const char* kLibraryFileName = "liblockgateway.so";
#endif

using platform::DynamicLibrary;

std::optional<DynamicLibrary> OpenLibrary(const std::string& programFolder, std::string& reason) {
  // The folder copy is tried first. Only when it fails is the bare file name tried, and reason
  // then holds the second attempt's message.
  if (auto library = DynamicLibrary::Load(programFolder + kLibraryFileName, reason)) return library;
  return DynamicLibrary::Load(kLibraryFileName, reason);
}

template <class Function>
bool Bind(const DynamicLibrary& library, const char* name, Function& function,
          std::string& reason) {
  // Function is the member's pointer type, so remove_pointer_t gives the plain function type that
  // Get looks up by name.
  function = library.Get<std::remove_pointer_t<Function>>(name, reason);
  return function != nullptr;
}

void LogBindingFailure(const std::string& reason, std::string* outcome) {
  // An empty reason falls back to the library's file name, so the log line still says what failed.
  std::string text = reason.empty() ? kLibraryFileName : reason;
  // The loader's reason names the library's path, which is UTF-8 like every path here.
  LogLine(platform::Utf8ToGbk("门锁接口库加载失败: " + text));
  if (outcome) *outcome = "library not loaded: " + text;
}

}  // namespace

LockGateway BindLockGateway(const std::string& programFolder, std::string* outcome) {
  // Not overwriting: a state folder chosen by whoever started the program wins.
  platform::SetEnvironmentDefault("LOCKGATEWAY_STATE_DIR", programFolder + "Encoder");
  std::string reason;
  auto library = OpenLibrary(programFolder, reason);
  if (!library) {
    LogBindingFailure(reason, outcome);
    return UnboundLockGateway();
  }
  LockGateway gateway{};
  // The && chain stops at the first missing export, so reason describes only that one and the
  // later members stay unset. The whole gateway is then discarded.
  bool bound = Bind(*library, "SelectDoorLockType", gateway.SelectDoorLockType, reason) &&
               Bind(*library, "MakeCardOpenPort", gateway.MakeCardOpenPort, reason) &&
               Bind(*library, "SystemInitialization", gateway.SystemInitialization, reason) &&
               Bind(*library, "GetBeep", gateway.GetBeep, reason) &&
               Bind(*library, "ReadRom", gateway.ReadRom, reason) &&
               Bind(*library, "MakeGuestCard", gateway.MakeGuestCard, reason) &&
               Bind(*library, "ReadGuestCard", gateway.ReadGuestCard, reason);
  if (!bound) {
    LogBindingFailure(reason, outcome);
    return UnboundLockGateway();
  }
  if (outcome) {
    // FileOf asks which loaded file holds a bound function, so the report names the file actually
    // used, whichever of the two load attempts succeeded.
    std::string file = DynamicLibrary::FileOf(reinterpret_cast<const void*>(gateway.SelectDoorLockType));
    *outcome = "library " + (file.empty() ? kLibraryFileName : file) + " bound";
  }
  return gateway;
}

LockGateway UnboundLockGateway() {
  // None of the lambdas captures anything, so each converts to the plain function pointer its
  // member needs. They follow the member order of LockGateway.
  return {
      [](int32_t) -> int16_t { return LOCKGATEWAY_NO_ENCODER; },
      [](int32_t) -> int16_t { return LOCKGATEWAY_NO_ENCODER; },
      [](const char*) -> int16_t { return LOCKGATEWAY_NO_ENCODER; },
      []() -> int16_t { return LOCKGATEWAY_NO_ENCODER; },
      [](char*) -> int16_t { return LOCKGATEWAY_NO_ENCODER; },
      [](const char*, int32_t, int32_t, const char*, const char*, const char*, int32_t,
         int32_t) -> int16_t { return LOCKGATEWAY_NO_ENCODER; },
      [](const char*, char*, uint8_t*, char*, char*) -> int16_t { return LOCKGATEWAY_NO_ENCODER; },
  };
}
