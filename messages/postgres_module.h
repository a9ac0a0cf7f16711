#pragma once
// The PostgreSQL backend lives in a module of its own (libnorvik-postgres.so), loaded the first
// time Option.ini names a PostgreSQL database: libpq and the twenty libraries it pulls in cost
// a server on the default SQLite store start-up time and memory for nothing. A program that
// links the backend in (postgres_backend, as the tests do) uses that copy instead.
#include <memory>
#include <string>

#include "messages/record_backend.h"

struct TPostgresModule {
  // A store on the database `url` names (not connected yet).
  std::unique_ptr<TRecordBackend> (*CreateStore)(const std::string& url);
  // The server and database `url` names, never the password; empty, with `problem` set, when
  // libpq cannot read it.
  std::string (*DescribeUrl)(const std::string& url, std::string& problem);
};

extern "C" {
// The module's only export.
const TPostgresModule* NorvikPostgresModule(void);
}

// The module's file name and the export looked up in it.
inline constexpr const char* kPostgresModuleFileName = "libnorvik-postgres.so";
inline constexpr const char* kPostgresModuleExport = "NorvikPostgresModule";

// The backend: linked in, or loaded once from beside the program or from the install's module
// folder. Null when it cannot be loaded, with the reason in `reason`.
const TPostgresModule* PostgresModule(std::string& reason);
