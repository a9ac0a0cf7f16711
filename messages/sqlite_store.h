#pragma once
// The record store in an SQLite file: Client.db in the program folder, the embedded default that
// needs no set-up. Times are held as "yyyy-mm-dd hh:nn:ss" text.
#include <memory>
#include <string>
#include <vector>

#include "messages/record_backend.h"

struct sqlite3;

class TSqliteStore : public TRecordBackend {
 public:
  explicit TSqliteStore(std::string path) : path_(std::move(path)) {}
  ~TSqliteStore() override;

  // A missing file is created with both tables; an existing one that has neither or only one of
  // them gets the missing ones. A file that does not open as a database is never written to,
  // and a file created here is removed again when it cannot be made a database.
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
  void ExecQuietly(const char* sql);
  // True, with the reason in `error`, when there is no open database.
  bool NotOpen(std::string& error) const;
  void Close();

  std::string path_;
  sqlite3* db_ = nullptr;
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
