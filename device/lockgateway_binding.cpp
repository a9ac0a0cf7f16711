#include "device/lockgateway_binding.h"

#include <dlfcn.h>

#include <cstdlib>

#include "host/process_objects.h"
#include "platform/codepage.h"

namespace {

constexpr const char* kLibraryFileName = "liblockgateway.so";
constexpr int16_t kNoEncoder = -2;

// The loaded library stays loaded for the life of the process: the device calls it until exit.
void* OpenLibrary(const std::string& programFolder) {
  if (void* library = ::dlopen((programFolder + kLibraryFileName).c_str(), RTLD_NOW))
    return library;
  return ::dlopen(kLibraryFileName, RTLD_NOW);
}

// The file the loader took a bound function from.
std::string LoadedFrom(void* function) {
  Dl_info info{};
  return ::dladdr(function, &info) != 0 && info.dli_fname ? info.dli_fname : kLibraryFileName;
}

template <class Function>
bool Bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

void LogBindingFailure(std::string* outcome) {
  const char* reason = ::dlerror();
  std::string text = reason ? reason : kLibraryFileName;
  LogLine(platform::Utf8ToGbk("门锁接口库加载失败: ") + text);
  if (outcome) *outcome = "library not loaded: " + text;
}

}  // namespace

LockGateway BindLockGateway(const std::string& programFolder, std::string* outcome) {
  // Not overwriting: a state folder chosen by whoever started the program wins.
  ::setenv("LOCKGATEWAY_STATE_DIR", (programFolder + "Encoder").c_str(), 0);
  void* library = OpenLibrary(programFolder);
  if (library == nullptr) {
    LogBindingFailure(outcome);
    return UnboundLockGateway();
  }
  LockGateway gateway{};
  bool bound = Bind(library, "SelectDoorLockType", gateway.SelectDoorLockType) &&
               Bind(library, "MakeCardOpenPort", gateway.MakeCardOpenPort) &&
               Bind(library, "SystemInitialization", gateway.SystemInitialization) &&
               Bind(library, "GetBeep", gateway.GetBeep) &&
               Bind(library, "ReadRom", gateway.ReadRom) &&
               Bind(library, "MakeGuestCard", gateway.MakeGuestCard) &&
               Bind(library, "ReadGuestCard", gateway.ReadGuestCard);
  if (!bound) {
    LogBindingFailure(outcome);
    return UnboundLockGateway();
  }
  if (outcome) *outcome = "library " + LoadedFrom(reinterpret_cast<void*>(gateway.SelectDoorLockType)) + " bound";
  return gateway;
}

LockGateway UnboundLockGateway() {
  return {
      [](int32_t) -> int16_t { return kNoEncoder; },
      [](int32_t) -> int16_t { return kNoEncoder; },
      [](const char*) -> int16_t { return kNoEncoder; },
      []() -> int16_t { return kNoEncoder; },
      [](char*) -> int16_t { return kNoEncoder; },
      [](const char*, int32_t, int32_t, const char*, const char*, const char*, int32_t,
         int32_t) -> int16_t { return kNoEncoder; },
      [](const char*, char*, uint8_t*, char*, char*) -> int16_t { return kNoEncoder; },
  };
}
