#include "messages/sqlite_store.h"

#include <sqlite3.h>

#include <filesystem>

namespace {

// ---- Statements

// One prepared statement with named parameters. A failure in preparing or binding is kept and
// reported by Step, so callers check once.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    status_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
  }
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void BindText(const char* name, const std::string& utf8) {
    if (status_ == SQLITE_OK)
      status_ = sqlite3_bind_text(statement_, Index(name), utf8.data(), int(utf8.size()),
                                  SQLITE_TRANSIENT);
  }
  void BindTime(const char* name, std::optional<TDateTime> time) {
    if (time) return BindText(name, FormatDateTime(*time));
    if (status_ == SQLITE_OK) status_ = sqlite3_bind_null(statement_, Index(name));
  }
  void BindInteger(const char* name, int value) {
    if (status_ == SQLITE_OK) status_ = sqlite3_bind_int(statement_, Index(name), value);
  }

  // SQLITE_ROW, SQLITE_DONE or the error code; the error text is then ErrorText().
  int Step() { return status_ == SQLITE_OK ? sqlite3_step(statement_) : status_; }
  // Runs the statement to its end; sets `error` and returns false on failure.
  bool Execute(std::string& error) {
    if (Step() == SQLITE_DONE) return true;
    error = ErrorText();
    return false;
  }
  std::string ErrorText() const { return sqlite3_errmsg(db_); }

  bool ColumnIsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
  }
  std::string ColumnText(int column) const {
    const unsigned char* text = sqlite3_column_text(statement_, column);
    return text ? reinterpret_cast<const char*>(text) : "";
  }
  int ColumnInteger(int column) const { return sqlite3_column_int(statement_, column); }
  long long ColumnInt64(int column) const { return sqlite3_column_int64(statement_, column); }

  // A time column: empty when null; false (with `error`) when the text is not a date-time.
  bool ColumnTime(int column, std::optional<TDateTime>& time, std::string& error) const {
    time.reset();
    if (ColumnIsNull(column)) return true;
    std::string text = ColumnText(column);
    time = ParseDateTime(text);
    if (!time) error = "'" + text + "' is not a valid date and time";
    return time.has_value();
  }

 private:
  int Index(const char* name) const { return sqlite3_bind_parameter_index(statement_, name); }

  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
  int status_;
};

// ---- Schema

// Made for whichever table an open finds missing. RoomNo is unique in a T_Room made here; a
// T_Room made elsewhere is left as it is (it may hold a room twice), and inserts check for the
// row inside a write transaction instead.
constexpr const char* kCreateRoomTable =
    "create table if not exists T_Room(RoomNo text, LastCheckInTime text);"
    "create unique index if not exists T_Room_RoomNo on T_Room(RoomNo);";
constexpr const char* kCreateRecordTable =
    "create table if not exists T_IssueCardRecord(RegisterId text, CardNo text, RoomNo text,"
    " CardType integer, LastCheckInTime text, CheckInTime text, CheckOutTime text,"
    " IsCopy integer, GuestName text, OpratingTime text);"
    "create index if not exists T_IssueCardRecord_Room on T_IssueCardRecord(RoomNo, OpratingTime);";

// The ids of kept operations already applied. Made with a new file's tables, and by the first
// replay in a file from before it.
constexpr const char* kCreateAppliedTable =
    "create table if not exists T_AppliedOperation(Id text primary key);";

// Reading the schema is what fails for a file that is not a database.
constexpr const char* kFindTables =
    "select coalesce(sum(lower(name) = 't_room'), 0),"
    " coalesce(sum(lower(name) = 't_issuecardrecord'), 0)"
    " from sqlite_master where type='table'";

// Another process (a tool, a second instance) may hold the file for a moment.
constexpr int kBusyTimeoutMs = 5000;

// Every column, in the order of the table, as named parameters.
constexpr const char* kRecordValues =
    " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime,"
    " :CheckInTime, :CheckOutTime, :IsCopy, :GuestName, :OpratingTime)";

void BindRecord(Statement& statement, const TIssueCardRecord& r) {
  statement.BindText(":RegisterId", r.RegisterId);
  statement.BindText(":CardNo", r.CardNo);
  statement.BindText(":RoomNo", r.RoomNo);
  statement.BindInteger(":CardType", r.CardType);
  statement.BindTime(":LastCheckInTime", r.LastCheckInTime);
  statement.BindTime(":CheckInTime", r.CheckInTime);
  statement.BindTime(":CheckOutTime", r.CheckOutTime);
  statement.BindInteger(":IsCopy", r.IsCopy ? 1 : 0);
  statement.BindText(":GuestName", r.GuestName);
  statement.BindTime(":OpratingTime", r.OpratingTime);
}

}  // namespace

TSqliteStore::~TSqliteStore() { Close(); }

void TSqliteStore::Close() {
  sqlite3_close(db_);
  db_ = nullptr;
}

bool TSqliteStore::NotOpen(std::string& error) const {
  if (db_ != nullptr) return false;
  error = "database not opened";
  return true;
}

void TSqliteStore::ExecQuietly(const char* sql) {
  if (db_ != nullptr) sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
}

bool TSqliteStore::Exec(const char* sql, std::string& error) {
  if (NotOpen(error)) return false;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  error = sqlite3_errmsg(db_);
  return false;
}

TStoreState TSqliteStore::Open(std::string& error) {
  Close();
  std::error_code ignored;
  bool missing = !std::filesystem::exists(path_, ignored);
  int status = SQLITE_OK;
  // A file made here and then abandoned would pass for an existing database at the next start.
  auto fail = [&](TStoreState state) {
    error = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(status);
    Close();
    if (missing) std::filesystem::remove(path_, ignored);
    return state;
  };
  int flags = SQLITE_OPEN_READWRITE | (missing ? SQLITE_OPEN_CREATE : 0);
  status = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
  if (status == SQLITE_OK) status = sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  if (status != SQLITE_OK) return fail(TStoreState::ConnectionFailed);
  // SQLite makes a new file 0644 whatever the umask, and its journals follow the file's mode:
  // the records hold guests' names, for the owner and group only.
  if (missing) {
    using std::filesystem::perms;
    std::filesystem::permissions(path_, perms::owner_read | perms::owner_write | perms::group_read,
                                 ignored);
  }

  bool hasRooms = false, hasRecords = false;
  {
    Statement find(db_, kFindTables);
    status = find.Step();
    if (status == SQLITE_ROW) {
      hasRooms = find.ColumnInteger(0) > 0;
      hasRecords = find.ColumnInteger(1) > 0;
    }
  }
  if (status != SQLITE_ROW) {
    // Never removed or rewritten: it may be someone's only copy of something.
    return fail(sqlite3_extended_errcode(db_) == SQLITE_NOTADB ? TStoreState::NotADatabase
                                                               : TStoreState::ConnectionFailed);
  }
  bool readOnly = sqlite3_db_readonly(db_, "main") == 1;
  if (hasRooms && hasRecords) return readOnly ? TStoreState::ReadOnly : TStoreState::Opened;
  if (readOnly) {
    error = "T_Room or T_IssueCardRecord is missing and the file is read-only";
    return TStoreState::TablesMissing;
  }
  std::string create = std::string("begin immediate;") + (hasRooms ? "" : kCreateRoomTable) +
                       (hasRecords ? "" : kCreateRecordTable) + kCreateAppliedTable +
                       "commit;";
  if (!Exec(create.c_str(), error)) {
    ExecQuietly("rollback");
    if (!missing) return TStoreState::TablesMissing;
    Close();
    std::filesystem::remove(path_, ignored);
    return TStoreState::ConnectionFailed;
  }
  return TStoreState::Created;
}

bool TSqliteStore::LastCheckInTime(const std::string& roomNo, std::optional<TDateTime>& time,
                                   std::string& error) {
  time.reset();
  if (NotOpen(error)) return false;
  Statement query(db_, "select LastCheckInTime from T_Room where RoomNo=:RoomNo");
  query.BindText(":RoomNo", roomNo);
  int status = query.Step();
  if (status == SQLITE_DONE) return true;
  if (status != SQLITE_ROW) {
    error = query.ErrorText();
    return false;
  }
  return query.ColumnTime(0, time, error);
}

bool TSqliteStore::UpdateRoom(const std::string& roomNo, TDateTime time, int& changed,
                              std::string& error) {
  if (NotOpen(error)) return false;
  Statement update(db_, "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo");
  update.BindTime(":LastCheckInTime", time);
  update.BindText(":RoomNo", roomNo);
  if (!update.Execute(error)) return false;
  changed = sqlite3_changes(db_);
  return true;
}

bool TSqliteStore::InsertRoom(const std::string& roomNo, TDateTime time, bool& inserted,
                              std::optional<TDateTime>& stored, std::string& error) {
  inserted = false;
  stored.reset();
  // The write lock is taken before the look, so two processes cannot both find no row.
  bool own = !inTransaction_;
  if (own && !Exec("begin immediate", error)) return false;
  Statement query(db_, "select LastCheckInTime from T_Room where RoomNo=:RoomNo");
  query.BindText(":RoomNo", roomNo);
  int status = query.Step();
  bool ok = status == SQLITE_ROW || status == SQLITE_DONE;
  if (!ok) error = query.ErrorText();
  std::string unreadable;  // a stored time that is no date-time counts as none
  if (status == SQLITE_ROW) query.ColumnTime(0, stored, unreadable);
  if (status == SQLITE_DONE) {
    Statement insert(db_,
                     "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)");
    insert.BindText(":RoomNo", roomNo);
    insert.BindTime(":LastCheckInTime", time);
    ok = inserted = insert.Execute(error);
  }
  if (own) {
    if (ok) ok = Exec("commit", error);
    if (!ok) ExecQuietly("rollback");
  }
  if (!ok) inserted = false;
  return ok;
}

bool TSqliteStore::AddIssueRecord(const TIssueCardRecord& record, std::string& error) {
  if (NotOpen(error)) return false;
  Statement insert(db_, (std::string("insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo,"
                                     " CardType, LastCheckInTime, CheckInTime, CheckOutTime,"
                                     " IsCopy, GuestName, OpratingTime)") +
                         kRecordValues)
                            .c_str());
  BindRecord(insert, record);
  return insert.Execute(error);
}

bool TSqliteStore::Begin(std::string& error) {
  inTransaction_ = Exec("begin immediate", error);
  return inTransaction_;
}

bool TSqliteStore::Commit(std::string& error) {
  inTransaction_ = false;
  return Exec("commit", error);
}

void TSqliteStore::Rollback() {
  inTransaction_ = false;
  ExecQuietly("rollback");
}

bool TSqliteStore::CountIssueRecords(const TIssueCardRecord& record, long long& count,
                                     std::string& error) {
  if (NotOpen(error)) return false;
  Statement query(db_,
                  "select count(*) from T_IssueCardRecord where RoomNo=:RoomNo"
                  " and OpratingTime is :OpratingTime and RegisterId is :RegisterId"
                  " and CardNo is :CardNo and CardType is :CardType"
                  " and LastCheckInTime is :LastCheckInTime and CheckInTime is :CheckInTime"
                  " and CheckOutTime is :CheckOutTime and IsCopy is :IsCopy"
                  " and GuestName is :GuestName");
  BindRecord(query, record);
  if (query.Step() != SQLITE_ROW) {
    error = query.ErrorText();
    return false;
  }
  count = query.ColumnInt64(0);
  return true;
}

bool TSqliteStore::MergeRoom(const std::string& roomNo, std::optional<TDateTime> time,
                             int& result, std::string& error) {
  result = 0;
  bool inserted = false;
  std::optional<TDateTime> stored;
  if (!InsertRoom(roomNo, time.value_or(TDateTime{}), inserted, stored, error)) return false;
  if (inserted) {
    result = 1;
    // InsertRoom stores a time; an imported room may have none.
    if (!time) {
      Statement clear(db_, "update T_Room set LastCheckInTime=null where RoomNo=:RoomNo");
      clear.BindText(":RoomNo", roomNo);
      return clear.Execute(error);
    }
    return true;
  }
  if (!time || (stored && *stored >= *time)) return true;
  int changed = 0;
  if (!UpdateRoom(roomNo, *time, changed, error)) return false;
  result = 2;
  return true;
}

bool TSqliteStore::MarkApplied(const std::string& id, bool& first, std::string& error) {
  first = false;
  if (!Exec(kCreateAppliedTable, error)) return false;
  Statement insert(db_, "insert or ignore into T_AppliedOperation(Id) Values(:Id)");
  insert.BindText(":Id", id);
  if (!insert.Execute(error)) return false;
  first = sqlite3_changes(db_) == 1;
  return true;
}

bool ReadSqliteSnapshot(const std::string& path, TStoreSnapshot& snapshot, std::string& error) {
  sqlite3* db = nullptr;
  int status = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  if (status == SQLITE_OK) status = sqlite3_busy_timeout(db, kBusyTimeoutMs);
  bool ok = status == SQLITE_OK;
  if (ok) {
    Statement rooms(db, "select RoomNo, LastCheckInTime from T_Room");
    while ((status = rooms.Step()) == SQLITE_ROW) {
      std::optional<TDateTime> time;
      std::string ignored;
      if (rooms.ColumnTime(1, time, ignored))
        snapshot.Rooms.emplace_back(rooms.ColumnText(0), time);
      else
        ++snapshot.Skipped;
    }
    ok = status == SQLITE_DONE;
  }
  if (ok) {
    Statement records(db,
                      "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime,"
                      " CheckOutTime, IsCopy, GuestName, OpratingTime from T_IssueCardRecord"
                      " order by rowid");
    while ((status = records.Step()) == SQLITE_ROW) {
      TIssueCardRecord r;
      r.RegisterId = records.ColumnText(0);
      r.CardNo = records.ColumnText(1);
      r.RoomNo = records.ColumnText(2);
      r.CardType = records.ColumnInteger(3);
      r.IsCopy = records.ColumnInteger(7) != 0;
      r.GuestName = records.ColumnText(8);
      std::string ignored;
      if (records.ColumnTime(4, r.LastCheckInTime, ignored) &&
          records.ColumnTime(5, r.CheckInTime, ignored) &&
          records.ColumnTime(6, r.CheckOutTime, ignored) &&
          records.ColumnTime(9, r.OpratingTime, ignored))
        snapshot.Records.push_back(std::move(r));
      else
        ++snapshot.Skipped;
    }
    ok = status == SQLITE_DONE;
  }
  if (!ok) error = db ? sqlite3_errmsg(db) : sqlite3_errstr(status);
  sqlite3_close(db);
  return ok;
}
