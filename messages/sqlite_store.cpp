#include "messages/sqlite_store.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>

namespace {

// ---- Statements

// One use of a prepared statement with named parameters. A failure in preparing or binding is
// kept and reported by Step, so callers check once.
class Statement {
 public:
  // Prepared here and finalized at the end: for a statement run once.
  Statement(sqlite3* db, const char* sql) : db_(db), owned_(true) {
    status_ = sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr);
  }
  // One the store keeps prepared, with how preparing it went: reset and unbound at the end, so
  // that it holds no read transaction open between operations.
  Statement(sqlite3* db, std::pair<sqlite3_stmt*, int> kept)
      : db_(db), statement_(kept.first), status_(kept.second), owned_(false) {}
  ~Statement() {
    if (owned_) {
      sqlite3_finalize(statement_);
    } else if (statement_ != nullptr) {
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Ends the statement's run early, releasing what it holds before the statement goes.
  void Reset() {
    if (statement_ != nullptr) sqlite3_reset(statement_);
  }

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
  bool owned_;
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

// One sync per commit instead of a rollback journal's several, and readers never wait for the
// writer. Kept in the file, so whoever opens it next finds it in the same mode.
constexpr const char* kWriteAheadLog = "pragma journal_mode=wal";
// A commit is on disk before it returns (the default in WAL mode, NORMAL, may lose the last
// commits in a power cut). Per connection.
constexpr const char* kSyncEveryCommit = "pragma synchronous=full";

constexpr const char* kSelectRoomTime = "select LastCheckInTime from T_Room where RoomNo=:RoomNo";
constexpr const char* kInsertRoom =
    "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)";
constexpr const char* kUpdateRoom =
    "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo";

constexpr const char* kInsertRecord =
    "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType, LastCheckInTime,"
    " CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)"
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
  // Unfinalized statements would keep the connection, and the -wal file, open.
  for (auto& [sql, statement] : prepared_) sqlite3_finalize(statement);
  prepared_.clear();
  sqlite3_close(db_);
  db_ = nullptr;
}

bool TSqliteStore::OpenImmutable() {
  std::string uri = "file:";
  for (char c : path_) {
    if (c == '?' || c == '#' || c == '%') {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
      uri += escaped;
    } else {
      uri += c;
    }
  }
  uri += "?immutable=1";
  Close();
  return sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
         SQLITE_OK;
}

std::pair<sqlite3_stmt*, int> TSqliteStore::Prepared(const char* sql) {
  auto found = prepared_.find(sql);
  if (found != prepared_.end()) return {found->second, SQLITE_OK};
  sqlite3_stmt* statement = nullptr;
  int status = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
  if (status != SQLITE_OK) return {nullptr, status};
  prepared_.emplace(sql, statement);
  return {statement, SQLITE_OK};
}

bool TSqliteStore::Run(const char* sql, std::string& error) {
  if (NotOpen(error)) return false;
  Statement statement(db_, Prepared(sql));
  return statement.Execute(error);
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
  auto findTables = [&] {
    Statement find(db_, kFindTables);
    status = find.Step();
    if (status == SQLITE_ROW) {
      hasRooms = find.ColumnInteger(0) > 0;
      hasRecords = find.ColumnInteger(1) > 0;
    }
  };
  findTables();
  if (status != SQLITE_ROW && sqlite3_db_readonly(db_, "main") == 1 && OpenImmutable()) {
    // A file in the write-ahead log's mode that we may not write, in a folder where its -shm
    // file cannot be made: nobody can be writing it then, so it is read as it lies.
    findTables();
  }
  if (status != SQLITE_ROW) {
    // Never removed or rewritten: it may be someone's only copy of something.
    return fail(sqlite3_extended_errcode(db_) == SQLITE_NOTADB ? TStoreState::NotADatabase
                                                               : TStoreState::ConnectionFailed);
  }
  bool readOnly = sqlite3_db_readonly(db_, "main") == 1;
  ExecQuietly(kSyncEveryCommit);
  // Only now: a file that is no database, or one we may not write, is left as it is. Should the
  // switch fail (another process holds the file), the rollback journal serves just as safely.
  if (!readOnly) ExecQuietly(kWriteAheadLog);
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
  Statement query(db_, Prepared(kSelectRoomTime));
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
  Statement update(db_, Prepared(kUpdateRoom));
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
  if (own && !Run("begin immediate", error)) return false;
  Statement query(db_, Prepared(kSelectRoomTime));
  query.BindText(":RoomNo", roomNo);
  int status = query.Step();
  bool ok = status == SQLITE_ROW || status == SQLITE_DONE;
  if (!ok) error = query.ErrorText();
  std::string unreadable;  // a stored time that is no date-time counts as none
  if (status == SQLITE_ROW) query.ColumnTime(0, stored, unreadable);
  if (status == SQLITE_DONE) {
    Statement insert(db_, Prepared(kInsertRoom));
    insert.BindText(":RoomNo", roomNo);
    insert.BindTime(":LastCheckInTime", time);
    ok = inserted = insert.Execute(error);
  }
  query.Reset();
  if (own) {
    if (ok) ok = Run("commit", error);
    if (!ok) Rollback();
  }
  if (!ok) inserted = false;
  return ok;
}

bool TSqliteStore::AddIssueRecord(const TIssueCardRecord& record, std::string& error) {
  if (NotOpen(error)) return false;
  Statement insert(db_, Prepared(kInsertRecord));
  BindRecord(insert, record);
  return insert.Execute(error);
}

bool TSqliteStore::Begin(std::string& error) {
  inTransaction_ = Run("begin immediate", error);
  return inTransaction_;
}

bool TSqliteStore::Commit(std::string& error) {
  inTransaction_ = false;
  return Run("commit", error);
}

void TSqliteStore::Rollback() {
  inTransaction_ = false;
  // Only within a transaction: a rollback outside one is an error that would replace the
  // reason already given.
  if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) ExecQuietly("rollback");
}

bool TSqliteStore::CountIssueRecords(const TIssueCardRecord& record, long long& count,
                                     std::string& error) {
  if (NotOpen(error)) return false;
  Statement query(db_, Prepared(
                  "select count(*) from T_IssueCardRecord where RoomNo=:RoomNo"
                  " and OpratingTime is :OpratingTime and RegisterId is :RegisterId"
                  " and CardNo is :CardNo and CardType is :CardType"
                  " and LastCheckInTime is :LastCheckInTime and CheckInTime is :CheckInTime"
                  " and CheckOutTime is :CheckOutTime and IsCopy is :IsCopy"
                  " and GuestName is :GuestName"));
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
      Statement clear(db_, Prepared("update T_Room set LastCheckInTime=null where RoomNo=:RoomNo"));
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
  Statement insert(db_, Prepared("insert or ignore into T_AppliedOperation(Id) Values(:Id)"));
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
