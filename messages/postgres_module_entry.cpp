// The PostgreSQL backend's entry, in the module and in programs that link the backend in.
#include "messages/postgres_module.h"

#include "messages/postgres_store.h"

namespace {

std::unique_ptr<TRecordBackend> CreateStore(const std::string& url) {
  return std::make_unique<TPostgresStore>(url);
}

const TPostgresModule module{CreateStore, DescribePostgresUrl};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TPostgresModule* NorvikPostgresModule() {
  return &module;
}
