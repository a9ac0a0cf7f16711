#pragma once
// The database beneath the room check-in record store: the embedded SQLite file Client.db, or a
// PostgreSQL database that several front desks share. TDoorlockRecordManager keeps the store's
// rules (what is logged, what a failure means); a backend only runs statements.
//
// Every text crossing this interface is UTF-8. Every operation returns false on a database error
// and sets `error` to the database's own text on one line; none raises an error. A backend is
// used by one thread at a time (the manager serialises its callers), but several processes may
// use the same database at once: whatever must not interleave between them is made atomic by the
// database itself.
#include <optional>
#include <string>

#include "host/date_time.h"

// How opening a store ended, for the start-up report.
enum class TStoreState {
  NotOpened,
  Opened,            // the tables were there
  Created,           // the database or its tables were created now
  ReadOnly,          // opened, but nothing can be written
  NotADatabase,      // the file is something else; it is left as it is
  TablesMissing,     // opened, but the tables are not there and cannot be created
  ConnectionFailed,  // the file could not be opened or the server not reached
};

// One row of T_IssueCardRecord. Times are empty only in rows copied from an older file that
// left them null.
struct TIssueCardRecord {
  std::string RegisterId, CardNo, RoomNo;
  int CardType = 1;
  std::optional<TDateTime> LastCheckInTime, CheckInTime, CheckOutTime;
  bool IsCopy = false;
  std::string GuestName;
  std::optional<TDateTime> OpratingTime;

  bool operator==(const TIssueCardRecord&) const = default;
};

class TRecordBackend {
 public:
  virtual ~TRecordBackend() = default;

  // Opens the database and creates what is missing of the schema, in one transaction. On any
  // state but Opened and Created, `error` says why.
  virtual TStoreState Open(std::string& error) = 0;
  // "SQLite" or "PostgreSQL".
  virtual std::string Kind() const = 0;
  // Which database: the file's path, or the server and database without any password.
  virtual std::string Where() const = 0;
  // Whether the last failure was the connection itself going away (a server backend only); the
  // next operation then tries to connect again.
  virtual bool Disconnected() const { return false; }

  // The room's stored time: empty when there is no row or its time is null.
  virtual bool LastCheckInTime(const std::string& roomNo, std::optional<TDateTime>& time,
                               std::string& error) = 0;
  // Sets the time of the room's row; `changed` is how many rows there were.
  virtual bool UpdateRoom(const std::string& roomNo, TDateTime time, int& changed,
                          std::string& error) = 0;
  // Adds the room's row unless one exists, as one atomic step across processes. `inserted` says
  // which; when the row was there, `stored` is its time.
  virtual bool InsertRoom(const std::string& roomNo, TDateTime time, bool& inserted,
                          std::optional<TDateTime>& stored, std::string& error) = 0;
  virtual bool AddIssueRecord(const TIssueCardRecord& record, std::string& error) = 0;

  // ---- Steps inside one transaction: copying another desk's records in, and applying an
  // operation kept while the database could not take it

  virtual bool Begin(std::string& error) = 0;
  virtual bool Commit(std::string& error) = 0;
  virtual void Rollback() = 0;
  // How many stored issue records equal `record` in every column.
  virtual bool CountIssueRecords(const TIssueCardRecord& record, long long& count,
                                 std::string& error) = 0;
  // Stores `time` for the room unless it already holds a later one. `result`: 0 unchanged,
  // 1 row added, 2 time moved on.
  virtual bool MergeRoom(const std::string& roomNo, std::optional<TDateTime> time, int& result,
                         std::string& error) = 0;
  // Notes the kept operation `id` as applied, unless it already is; `first` says whether it was
  // not. A replay cut short by a crash then never applies an operation twice.
  virtual bool MarkApplied(const std::string& id, bool& first, std::string& error) = 0;
};
