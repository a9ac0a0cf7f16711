/*
 * Puts the system loader (LoadLibraryW and GetProcAddress on Windows, dlopen and dlsym elsewhere)
 * behind Open, Find, LastError and FileDefining, so DynamicLibrary is the same on both systems.
 * Load and Symbol fill the caller's reason only on failure, and fall back to a fixed text when the
 * loader gives none. LoadProgramModule builds two candidate paths from the executable's folder and
 * loads the first one that exists.
 */
#include "platform/dynamic_library.h"

#include "platform/process.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace platform {
namespace {

#if defined(_WIN32)
// A narrow path means what the system's narrow texts (command lines, the environment) mean: the
// ANSI code page. The wide call keeps it whole whatever that page is.
std::wstring Wide(const std::string& text) {
  // Measures first with a null buffer, then converts into a string of exactly that size.
  int size = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}
void* Open(const std::string& path) { return reinterpret_cast<void*>(::LoadLibraryW(Wide(path).c_str())); }
void* Find(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}
// The loader's reason names neither the library nor the function: `subject` says which.
std::string LastError(const std::string& subject) {
  DWORD code = ::GetLastError();
  char text[512] = {};
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  code, 0, text, sizeof text, nullptr);
  // Trailing CR, LF and spaces are cut so the system text fits on one line.
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' '))
    text[--length] = '\0';
  // The result reads "<subject>: error <code> <text>", and the text is left out when the system
  // gives none.
  return subject + ": error " + std::to_string(code) + (length > 0 ? std::string(" ") + text : "");
}
std::string FileDefining(const void* address) {
  HMODULE module = nullptr;
  wchar_t path[MAX_PATH] = {};
  // FROM_ADDRESS takes an address instead of a name, and UNCHANGED_REFCOUNT finds the module
  // without keeping it loaded any longer.
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
    return "";
  DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0) return "";
  int size = ::WideCharToMultiByte(CP_ACP, 0, path, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, path, static_cast<int>(length), narrow.data(), size, nullptr, nullptr);
  return narrow;
}
#else
// RTLD_NOW resolves every reference at load, so a missing dependency fails Load rather than a
// later call. RTLD_LOCAL keeps the library's symbols from serving other libraries.
void* Open(const std::string& path) { return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* Find(void* library, const char* name) { return ::dlsym(library, name); }
// dlerror names the library or the symbol itself.
std::string LastError(const std::string&) {
  const char* reason = ::dlerror();
  // dlerror gives null when nothing has failed since its last call, and the caller then uses its
  // own text.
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
    reason = LastError(path);
    if (reason.empty()) reason = "cannot load " + path;
    return std::nullopt;
  }
  return DynamicLibrary(handle);
}

void* DynamicLibrary::Symbol(const char* name, std::string& reason) const {
  void* symbol = Find(handle_, name);
  if (symbol == nullptr) {
    reason = LastError(name);
    if (reason.empty()) reason = std::string("no function ") + name;
  }
  return symbol;
}

std::string DynamicLibrary::FileOf(const void* function) { return FileDefining(function); }

ProgramModule LoadProgramModule(const std::string& fileName, const std::string& installFolder) {
  std::filesystem::path folder = ExecutablePath().parent_path();
  ProgramModule module;
  module.candidates = {folder / fileName, folder / installFolder / fileName};
  for (const std::filesystem::path& path : module.candidates) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) continue;
    module.found = path;
    // Only the first existing candidate is tried. If it fails to load, the second is not looked
    // at, found still names the first, and reason holds the loader's text. When no candidate
    // exists, found, library and reason stay empty.
    module.library = DynamicLibrary::Load(path.string(), module.reason);
    break;
  }
  return module;
}

}  // namespace platform
