#pragma once
// The record store in a PostgreSQL database that several front desks share, through libpq.
//
// One connection, made at Open and again at the first operation after it was lost (at most one
// attempt a second, so a database that is down fails requests at once instead of queueing
// them). Connecting gives up after a few seconds, and so does any statement that gets no answer;
// the connection is then dropped and made afresh next time. Nothing is kept in memory between
// operations: every result comes from the database. The operations' statements are prepared
// once per connection, and again on the next one.
#include <chrono>
#include <string>
#include <unordered_map>

#include "messages/record_backend.h"

struct pg_conn;

class TPostgresStore : public TRecordBackend {
 public:
  // `url`: a postgresql:// URL or a libpq key=value string; a password may also come from
  // PGPASSFILE or ~/.pgpass.
  explicit TPostgresStore(std::string url);
  ~TPostgresStore() override;

  // Creates T_SchemaVersion, T_Room (RoomNo its key), T_IssueCardRecord (indexed on room and
  // time) and T_AppliedOperation if missing, in one transaction that two desks starting at once
  // cannot interleave; a database of version 1 is moved to version 2 there, reported as opened.
  TStoreState Open(std::string& error) override;
  std::string Kind() const override { return "PostgreSQL"; }
  std::string Where() const override { return where_; }
  bool Disconnected() const override { return disconnected_; }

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
  class Result;
  bool Connect(std::string& error);
  // Runs one statement (or, without parameters, several) and waits for its answer for a few
  // seconds at most. On failure `error` holds the server's or libpq's text on one line.
  bool Run(const char* sql, int count, const char* const* values, Result& result,
           std::string& error);
  // Waits for the answer to what was `sent`, as Run.
  bool Await(bool sent, Result& result, std::string& error);
  TStoreState PrepareSchema(std::string& error);
  void Drop();

  std::string url_, where_;
  std::string unusable_;  // why the URL cannot be used at all
  pg_conn* connection_ = nullptr;
  // The names of the statements prepared on this connection, by their text.
  std::unordered_map<std::string, std::string> prepared_;
  bool disconnected_ = false;
  // Whether the tables were found or made on this or an earlier connection.
  bool schemaChecked_ = false;
  TStoreState state_ = TStoreState::NotOpened;
  std::chrono::steady_clock::time_point nextAttempt_{};
  std::string connectError_;
};

// The server and database that `url` names (host, port, database, user), never the password.
// Empty, with `problem` set, when libpq cannot read it.
std::string DescribePostgresUrl(const std::string& url, std::string& problem);
