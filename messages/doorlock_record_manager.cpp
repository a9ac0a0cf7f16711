#include "messages/doorlock_record_manager.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "host/process_objects.h"
#include "platform/codepage.h"

namespace {

using namespace std::chrono;

// ---- Log

// One log line with the database's error text, which is UTF-8.
void LogError(std::string_view utf8Text) { LogLine(platform::Utf8ToGbk(utf8Text)); }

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

  void BindText(const char* name, const std::string& gbkText) {
    BindUtf8(name, platform::GbkToUtf8(gbkText));
  }
  void BindTime(const char* name, TDateTime time) { BindUtf8(name, FormatDateTime(time)); }
  void BindInteger(const char* name, int value) {
    if (status_ == SQLITE_OK) status_ = sqlite3_bind_int(statement_, Index(name), value);
  }

  // SQLITE_ROW, SQLITE_DONE or the error code; the error text is then ErrorText().
  int Step() { return status_ == SQLITE_OK ? sqlite3_step(statement_) : status_; }
  // Runs the statement to its end; logs the error text and returns false on failure.
  bool Execute() {
    if (Step() == SQLITE_DONE) return true;
    LogError(ErrorText());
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

 private:
  int Index(const char* name) const { return sqlite3_bind_parameter_index(statement_, name); }
  void BindUtf8(const char* name, const std::string& utf8) {
    if (status_ == SQLITE_OK)
      status_ = sqlite3_bind_text(statement_, Index(name), utf8.data(), int(utf8.size()),
                                  SQLITE_TRANSIENT);
  }

  sqlite3* db_;
  sqlite3_stmt* statement_ = nullptr;
  int status_;
};

// ---- Schema

// For a file we create; an existing file is used as it stands.
constexpr const char* kCreateTables =
    "begin;"
    "create table T_Room(RoomNo text, LastCheckInTime text);"
    "create table T_IssueCardRecord(RegisterId text, CardNo text, RoomNo text,"
    " CardType integer, LastCheckInTime text, CheckInTime text, CheckOutTime text,"
    " IsCopy integer, GuestName text, OpratingTime text);"
    "commit;";

// Reading the schema is what fails for a file that is not a database.
constexpr const char* kCheckDatabase = "select count(*) from sqlite_master;";

// Another process (a tool, a second instance) may hold the file for a moment.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

TDoorlockRecordManager::~TDoorlockRecordManager() { Close(); }

bool TDoorlockRecordManager::Open(const std::string& path) {
  std::lock_guard<std::mutex> guard(mutex_);
  Close();
  path_ = path;
  std::error_code ignored;
  bool missing = !std::filesystem::exists(path, ignored);
  int flags = SQLITE_OPEN_READWRITE | (missing ? SQLITE_OPEN_CREATE : 0);
  int status = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (status == SQLITE_OK) status = sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  if (status == SQLITE_OK)
    status = sqlite3_exec(db_, missing ? kCreateTables : kCheckDatabase, nullptr, nullptr, nullptr);
  if (status != SQLITE_OK) {
    openError_ = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(status);
    LogError(openError_);
    Close();
    // A half-made file would pass for an existing database at the next start.
    if (missing) std::filesystem::remove(path, ignored);
    return false;
  }
  if (missing) LogLine(platform::Utf8ToGbk("新建数据库") + path);
  return true;
}

std::string TDoorlockRecordManager::StatusLine() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return "SQLite " + path_ + ": " + (db_ != nullptr ? "opened" : "not opened: " + openError_);
}

std::optional<TDateTime> TDoorlockRecordManager::GetLastCheckInTime(const std::string& roomNo) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!Ready()) return std::nullopt;
  Statement query(db_, "select LastCheckInTime from T_Room where RoomNo=:RoomNo");
  query.BindText(":RoomNo", roomNo);
  int status = query.Step();
  if (status == SQLITE_DONE) return std::nullopt;
  if (status != SQLITE_ROW) {
    LogError(query.ErrorText());
    return std::nullopt;
  }
  if (query.ColumnIsNull(0)) return std::nullopt;
  std::string text = query.ColumnText(0);
  std::optional<TDateTime> time = ParseDateTime(text);
  if (!time) LogError("'" + text + "' is not a valid date and time");
  return time;
}

bool TDoorlockRecordManager::UpdateLastCheckInTime(const std::string& roomNo, TDateTime time) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!Ready()) return false;
  Statement update(db_, "update T_Room set LastCheckInTime=:LastCheckInTime where RoomNo=:RoomNo");
  update.BindTime(":LastCheckInTime", time);
  update.BindText(":RoomNo", roomNo);
  if (!update.Execute()) return false;
  if (sqlite3_changes(db_) == 0) InsertRoomLocked(roomNo, time);
  return true;
}

bool TDoorlockRecordManager::InsertRoom(const std::string& roomNo, TDateTime time) {
  std::lock_guard<std::mutex> guard(mutex_);
  return Ready() && InsertRoomLocked(roomNo, time);
}

bool TDoorlockRecordManager::InsertRoomLocked(const std::string& roomNo, TDateTime time) {
  Statement insert(db_,
                   "insert into T_Room(RoomNo, LastCheckInTime) Values(:RoomNo, :LastCheckInTime)");
  insert.BindText(":RoomNo", roomNo);
  insert.BindTime(":LastCheckInTime", time);
  if (!insert.Execute()) return false;
  LogLine(platform::Utf8ToGbk("新建房间") + roomNo);
  return true;
}

bool TDoorlockRecordManager::SaveIssueCardRecord(
    const std::string& registerId, const std::string& cardNo, const std::string& roomNo,
    int cardType, TDateTime lastCheckInTime, TDateTime checkInTime, TDateTime checkOutTime,
    bool isCopy, const std::string& guestName, TDateTime opratingTime) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!Ready()) return false;
  Statement insert(db_,
                   "insert into T_IssueCardRecord(RegisterId, CardNo, RoomNo, CardType,"
                   " LastCheckInTime, CheckInTime, CheckOutTime, IsCopy, GuestName, OpratingTime)"
                   " Values(:RegisterId, :CardNo, :RoomNo, :CardType, :LastCheckInTime,"
                   " :CheckInTime, :CheckOutTime, :IsCopy, :GuestName, :OpratingTime)");
  insert.BindText(":RegisterId", registerId);
  insert.BindText(":CardNo", cardNo);
  insert.BindText(":RoomNo", roomNo);
  insert.BindInteger(":CardType", cardType);
  insert.BindTime(":LastCheckInTime", lastCheckInTime);
  insert.BindTime(":CheckInTime", checkInTime);
  insert.BindTime(":CheckOutTime", checkOutTime);
  insert.BindInteger(":IsCopy", isCopy ? 1 : 0);
  insert.BindText(":GuestName", guestName);
  insert.BindTime(":OpratingTime", opratingTime);
  return insert.Execute();
}

bool TDoorlockRecordManager::Ready() const {
  if (db_ != nullptr) return true;
  LogError(openError_);
  return false;
}

void TDoorlockRecordManager::Close() {
  sqlite3_close(db_);
  db_ = nullptr;
}
