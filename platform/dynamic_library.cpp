#include "platform/dynamic_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace platform {
namespace {

#if defined(_WIN32)
void* Open(const std::string& path) { return reinterpret_cast<void*>(::LoadLibraryA(path.c_str())); }
void* Find(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}
std::string LastError() { return "error " + std::to_string(::GetLastError()); }
std::string FileDefining(const void* address) {
  HMODULE module = nullptr;
  char path[MAX_PATH] = {};
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module) ||
      ::GetModuleFileNameA(module, path, MAX_PATH) == 0)
    return "";
  return path;
}
#else
void* Open(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Find(void* library, const char* name) { return ::dlsym(library, name); }
std::string LastError() {
  const char* reason = ::dlerror();
  return reason ? reason : "";
}
std::string FileDefining(const void* address) {
  Dl_info info{};
  return ::dladdr(address, &info) != 0 && info.dli_fname ? info.dli_fname : "";
}
#endif

}  // namespace

std::optional<DynamicLibrary> DynamicLibrary::Load(const std::string& path, std::string& reason) {
  void* handle = Open(path);
  if (handle == nullptr) {
    reason = LastError();
    if (reason.empty()) reason = "cannot load " + path;
    return std::nullopt;
  }
  return DynamicLibrary(handle);
}

void* DynamicLibrary::Symbol(const char* name, std::string& reason) const {
  void* symbol = Find(handle_, name);
  if (symbol == nullptr) {
    reason = LastError();
    if (reason.empty()) reason = std::string("no function ") + name;
  }
  return symbol;
}

std::string DynamicLibrary::FileOf(const void* function) { return FileDefining(function); }

}  // namespace platform
