/*
 * Finds the PostgreSQL backend. The linked-in export is used when present. Otherwise the module is
 * loaded under a mutex and cached, and a failure is cached along with its reason, so it is not
 * retried. A build without the module folder only reports that no client exists.
 */
#include "messages/postgres_module.h"

#include <mutex>

#include "platform/dynamic_library.h"

#if defined(NORVIK_POSTGRES_MODULE_DIR)

// Defined when the program links the backend in; the server does not, and loads the module.
extern "C" __attribute__((weak)) const TPostgresModule* NorvikPostgresModule(void);

namespace {

const TPostgresModule* LoadModule(std::string& reason) {
  platform::ProgramModule module;
  try {
    module = platform::LoadProgramModule(kPostgresModuleFileName, NORVIK_POSTGRES_MODULE_DIR);
  } catch (const std::exception& e) {
    reason = std::string("the PostgreSQL module cannot be looked for: ") + e.what();
    return nullptr;
  }
  if (module.found.empty()) {
    // The message names both candidate paths that were searched.
    reason = "the PostgreSQL module " + module.candidates[0].string() + " is not there (nor " +
             module.candidates[1].lexically_normal().string() + ")";
    return nullptr;
  }
  // Starts from the loader's own reason so that Get can add to it, and the message that follows
  // names the found file.
  reason = module.reason;
  auto* entry = module.library
                    ? module.library->Get<const TPostgresModule*()>(kPostgresModuleExport, reason)
                    : nullptr;
  if (entry == nullptr) {
    reason = "cannot load " + module.found.string() + ": " + reason;
    return nullptr;
  }
  return entry();
}

}  // namespace

const TPostgresModule* PostgresModule(std::string& reason) {
  // The weak declaration makes the address null when the backend is not linked in. The linked copy
  // needs no lock or cache.
  if (NorvikPostgresModule != nullptr) return NorvikPostgresModule();
  static std::mutex mutex;
  static const TPostgresModule* loaded = nullptr;
  static std::string failure;
  std::lock_guard<std::mutex> guard(mutex);
  // The load runs at most once: after a failure, later calls return null with the same reason.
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
