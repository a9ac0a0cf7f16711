/*
 * Turns the [Database] Url of Option.ini into a store configuration, then into a backend.
 * ReadStoreConfig classifies the Url, fills a Problem when it cannot be used, and builds the
 * Description; CreateStoreBackend and DescribeStoreConfig both work from that result.
 */
#include "messages/store_config.h"

#include "messages/postgres_module.h"
#include "messages/sqlite_store.h"
#include "platform/profile_file.h"

// Told apart here, so that a build without libpq still knows what it lacks.
bool IsPostgresUrl(const std::string& url) {
  // Both checks are prefix tests; any '=' anywhere also counts, so "host=db1" is PostgreSQL while
  // "C:\data\x.db" is not.
  return url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0 ||
         url.find('=') != std::string::npos;
}

TStoreConfig ReadStoreConfig(const std::string& programFolder) {
  TStoreConfig config;
  config.Url = platform::ReadProfileString(programFolder + "Option.ini", "Database", "Url", "");
  if (config.Url.empty()) {
    config.Description = "SQLite " + programFolder + "Client.db";
    return config;
  }
  config.Postgres = IsPostgresUrl(config.Url);
  if (!config.Postgres) {
    // Not echoed: whatever it is, it may hold a password.
    config.Problem = "[Database] Url is neither a postgresql:// URL nor a key=value string";
    config.Description = "PostgreSQL (" + config.Problem + ")";
    return config;
  }
  // PostgresModule and DescribeUrl report into Problem, so an empty `where` shows that reason in
  // parentheses.
  const TPostgresModule* postgres = PostgresModule(config.Problem);
  std::string where = postgres ? postgres->DescribeUrl(config.Url, config.Problem) : "";
  config.Description = "PostgreSQL " + (where.empty() ? "(" + config.Problem + ")" : where);
  return config;
}

std::unique_ptr<TRecordBackend> CreateStoreBackend(const TStoreConfig& config,
                                                   const std::string& programFolder) {
  // Every Problem, whether a bad Url or a missing PostgreSQL module, yields no backend.
  if (!config.Problem.empty()) return nullptr;
  if (config.Postgres) {
    std::string ignored;  // ReadStoreConfig has said why the module is missing
    const TPostgresModule* postgres = PostgresModule(ignored);
    return postgres ? postgres->CreateStore(config.Url) : nullptr;
  }
  return std::make_unique<TSqliteStore>(programFolder + "Client.db");
}

std::string DescribeStoreConfig(const std::string& programFolder, bool& usable) {
  TStoreConfig config = ReadStoreConfig(programFolder);
  usable = config.Problem.empty();
  return "record store: " + config.Description;
}
