#pragma once
// The record store in an SQLite file: Client.db in the program folder, the embedded default that
// needs no set-up. Times are held as "yyyy-mm-dd hh:nn:ss" text.
//
// The file is written through SQLite's write-ahead log (Client.db-wal and Client.db-shm beside
// it while the store is open), and every commit is synced to disk before it returns, so an issue
// record that was committed survives a power cut. Statements are prepared once per open store.
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "messages/record_backend.h"

struct sqlite3;
struct sqlite3_stmt;

class TSqliteStore : public TRecordBackend {
 public:
  explicit TSqliteStore(std::string path) : path_(std::move(path)) {}
  ~TSqliteStore() override;

  // A missing file is created with both tables; an existing one that has neither or only one of
  // them gets the missing ones. A file that does not open as a database is never written to,
  // and a file created here is removed again when it cannot be made a database. A writable file
  // is switched to the write-ahead log; a read-only one is read as it is.
  TStoreState Open(std::string& error) override;
  std::string Kind() const override { return "SQLite"; }
  std::string Where() const override { return path_; }

  bool LastCheckInTime(const std::string& roomNo, std::optional<TDateTime>& time,
                       std::string& error) override;
  bool UpdateRoom(const std::string& roomNo, TDateTime time, int& changed,
                  std::string& error) override;
  bool InsertRoom(const std::string& roomNo, TDateTime time, bool& inserted,
                  std::optional<TDateTime>& stored, std::string& error) override;
  bool AddIssueRecord(const TIssueCardRecord& record, std::string& error) override;

  bool Begin(std::string& error) override;
  bool Commit(std::string& error) override;
  void Rollback() override;
  bool CountIssueRecords(const TIssueCardRecord& record, long long& count,
                         std::string& error) override;
  bool MergeRoom(const std::string& roomNo, std::optional<TDateTime> time, int& result,
                 std::string& error) override;
  bool MarkApplied(const std::string& id, bool& first, std::string& error) override;

 private:
  bool Exec(const char* sql, std::string& error);
  // The statement for `sql`, prepared at its first use and kept until Close, with SQLITE_OK or
  // the code of the failure to prepare it (tried again at the next use).
  std::pair<sqlite3_stmt*, int> Prepared(const char* sql);
  // Runs one kept statement that returns no rows.
  bool Run(const char* sql, std::string& error);
  void ExecQuietly(const char* sql);
  // True, with the reason in `error`, when there is no open database.
  bool NotOpen(std::string& error) const;
  void Close();
  // Reopens the file read-only as one that nobody changes while it is open.
  bool OpenImmutable();

  std::string path_;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> prepared_;
  bool inTransaction_ = false;
};

// Everything an existing Client.db holds, read without writing to it. Rows whose times are not
// date-times are left out and counted in `skipped`.
struct TStoreSnapshot {
  std::vector<std::pair<std::string, std::optional<TDateTime>>> Rooms;
  std::vector<TIssueCardRecord> Records;
  int Skipped = 0;
};
bool ReadSqliteSnapshot(const std::string& path, TStoreSnapshot& snapshot, std::string& error);
