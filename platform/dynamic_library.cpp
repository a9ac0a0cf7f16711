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
#else
void* Open(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Find(void* library, const char* name) { return ::dlsym(library, name); }
std::string LastError() {
  const char* reason = ::dlerror();
  return reason ? reason : "";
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

}  // namespace platform
