#pragma once
// Loading a shared library and taking functions from it by name: the program binds the encoder
// library this way, and the card library's tool loads the card library as its callers do.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A shared library loaded for the rest of the process. Functions taken from it may be called
// until exit, so it is never unloaded.
class DynamicLibrary {
 public:
  // Loads the library at `path`; a bare file name is looked up on the loader's search path.
  // Nothing when it cannot be loaded, with the loader's reason in `reason`.
  static std::optional<DynamicLibrary> Load(const std::string& path, std::string& reason);

  // The exported function `name`, typed as `Function`; null when the library has no such
  // export, with the loader's reason in `reason`.
  template <class Function>
  Function* Get(const char* name, std::string& reason) const {
    return reinterpret_cast<Function*>(Symbol(name, reason));
  }

  // The file the loader took `function` from (for reports); "" when it cannot tell.
  static std::string FileOf(const void* function);

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void* Symbol(const char* name, std::string& reason) const;

  void* handle_;
};

// A module of the program itself (the window, the PostgreSQL backend), looked for beside the
// running executable (the build tree), then in `installFolder` relative to the executable's
// folder (an install), and loaded from the first place it is in.
struct ProgramModule {
  std::vector<std::filesystem::path> candidates;  // where it was looked for, in order
  std::filesystem::path found;                    // the first that exists; empty for none
  std::optional<DynamicLibrary> library;          // nothing when none was found or loading failed
  std::string reason;                             // the loader's reason when loading failed
};
// Throws as ExecutablePath does when the executable's folder cannot be told.
ProgramModule LoadProgramModule(const std::string& fileName, const std::string& installFolder);

}  // namespace platform
