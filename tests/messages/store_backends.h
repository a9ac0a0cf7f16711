#pragma once
// The record store's tests run once per backend: the SQLite file in a fresh folder, and a fresh
// database on a throwaway PostgreSQL server (one per test process, started at first use).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "host/process_objects.h"
#include "messages/doorlock_record_manager.h"
#include "messages/postgres_store.h"
#include "messages/sqlite_store.h"
#include "tests/file_text.h"
#include "tests/log_entries.h"
#include "tests/pg_cluster.h"
#include "tests/test_folder.h"

enum class Backend { SQLite, PostgreSQL };

inline std::string BackendName(const testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL";
}
inline void PrintTo(Backend backend, std::ostream* out) {
  *out << (backend == Backend::SQLite ? "SQLite" : "PostgreSQL");
}

inline PgCluster& Cluster() {
  static PgCluster cluster;
  return cluster;
}

// A program folder whose Option.ini names the backend's database, with the process-wide log in
// it. Sql runs statements on that database through a connection of its own.
class StoreTest : public testing::TestWithParam<Backend> {
 protected:
  StoreTest() : log_(folder_.File("test.LOG")) {
    log_.Enabled = [] { return true; };
    LogFile = &log_;
  }
  ~StoreTest() override { LogFile = nullptr; }

  void SetUp() override {
    if (GetParam() == Backend::PostgreSQL) {
      if (!PgClusterAvailable()) GTEST_SKIP() << "no PostgreSQL server programs installed";
      database_ = Cluster().CreateDatabase();
      WriteFileText(folder_.File("Option.ini"), "[Database]\r\nUrl=" + Url() + "\r\n");
    }
  }

  bool Postgres() const { return GetParam() == Backend::PostgreSQL; }
  std::string Folder() const { return folder_.WithSeparator(); }
  std::string DbPath() const { return folder_.File("Client.db"); }
  std::string Url() const { return Cluster().Url(database_); }

  // A backend on this test's database, as a second desk would have it.
  std::unique_ptr<TRecordBackend> NewBackend() const {
    if (Postgres()) return std::make_unique<TPostgresStore>(Url());
    return std::make_unique<TSqliteStore>(DbPath());
  }

  // The log's entries as UTF-8; reading them starts the log afresh.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> entries = LogEntries(ReadFileText(log_.FileName));
    std::filesystem::remove(log_.FileName);
    return entries;
  }

  // Rows of `sql`, columns joined by "|", NULL as "<null>". Write it so that both databases
  // print the same: cast Booleans to integer.
  std::vector<std::string> Sql(const std::string& sql) const {
    if (Postgres()) return Cluster().Query(database_, sql);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(DbPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    std::vector<std::string> rows;
    char* error = nullptr;
    auto collect = [](void* out, int count, char** values, char**) {
      std::string row;
      for (int i = 0; i < count; ++i)
        row += (i ? "|" : "") + std::string(values[i] ? values[i] : "<null>");
      static_cast<std::vector<std::string>*>(out)->push_back(row);
      return 0;
    };
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), collect, &rows, &error), SQLITE_OK) << error;
    sqlite3_free(error);
    sqlite3_close(db);
    return rows;
  }

  TestFolder folder_;
  TLogFile log_;
  std::string database_;
};

#define NORVIK_BOTH_BACKENDS(Suite)                                                             \
  INSTANTIATE_TEST_SUITE_P(Backends, Suite,                                                     \
                           testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName)
