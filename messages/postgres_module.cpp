#include "messages/postgres_module.h"

#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/dynamic_library.h"
#include "platform/process.h"

#if defined(NORVIK_POSTGRES_MODULE_DIR)

// Defined when the program links the backend in; the server does not, and loads the module.
extern "C" __attribute__((weak)) const TPostgresModule* NorvikPostgresModule(void);

namespace {

// Beside the program (the build tree), then in the install's module folder relative to it.
const TPostgresModule* LoadModule(std::string& reason) {
  std::filesystem::path folder;
  try {
    folder = platform::ExecutablePath().parent_path();
  } catch (const std::exception& e) {
    reason = std::string("the PostgreSQL module cannot be looked for: ") + e.what();
    return nullptr;
  }
  const std::filesystem::path paths[] = {
      folder / kPostgresModuleFileName,
      folder / NORVIK_POSTGRES_MODULE_DIR / kPostgresModuleFileName};
  for (const std::filesystem::path& path : paths) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) continue;
    std::optional<platform::DynamicLibrary> library =
        platform::DynamicLibrary::Load(path.string(), reason);
    auto* entry =
        library ? library->Get<const TPostgresModule*()>(kPostgresModuleExport, reason) : nullptr;
    if (entry == nullptr) {
      reason = "cannot load " + path.string() + ": " + reason;
      return nullptr;
    }
    return entry();
  }
  reason = "the PostgreSQL module " + paths[0].string() + " is not there (nor " +
           paths[1].lexically_normal().string() + ")";
  return nullptr;
}
}  // namespace

const TPostgresModule* PostgresModule(std::string& reason) {
  if (NorvikPostgresModule != nullptr) return NorvikPostgresModule();
  static std::mutex mutex;
  static const TPostgresModule* loaded = nullptr;
  static std::string failure;
  std::lock_guard<std::mutex> guard(mutex);
  if (loaded == nullptr && failure.empty()) loaded = LoadModule(failure);
  reason = failure;
  return loaded;
}

#else

const TPostgresModule* PostgresModule(std::string& reason) {
  reason = "this build has no PostgreSQL client (libpq)";
  return nullptr;
}

#endif
