/*
 * Keeps room check-in times and issue records in a record backend, and serialises every public
 * operation on one mutex. A write goes to the backend only when there is one and no earlier
 * backlog is stuck; when it is not sent, or when it fails, the operation is appended to the
 * pending file. ReplayPending applies kept lines in order, each in its own transaction marked by
 * its id, and empties the file once all have gone through. Fail and lastLost_ keep an unreachable
 * server's repeated reason out of the log.
 */
#include "messages/doorlock_record_manager.h"

#include "host/process_objects.h"
#include "messages/pending_operations.h"
#include "messages/sqlite_store.h"
#include "messages/store_config.h"
#include "platform/codepage.h"

namespace {

// ---- Log texts (UTF-8 here, GBK in the log, and so are the paths and database names joined to
// them)

constexpr std::string_view kNewDatabase = "新建数据库";  // + where it is
constexpr std::string_view kNewRoom = "新建房间";        // + room key
// The first operation kept while the pending file was empty; + the file.
constexpr std::string_view kKeptPending = "数据库未能保存，记录已暂存到";
// + the reason and the operation's line, the only copy left of it.
constexpr std::string_view kPendingNotWritten = "暂存文件写入失败，记录未保存: ";
// + how many kept operations were applied when the pending file was emptied.
constexpr std::string_view kPendingApplied = "暂存记录已写入数据库: ";
// + a line that is no operation, left out when the file is emptied.
constexpr std::string_view kPendingUnreadable = "暂存文件中无法读取的一行: ";

constexpr const char* kPendingFileName = "Client.pending";

// The database's texts are UTF-8; the log is GBK.
void LogError(std::string_view utf8Text) { LogLine(platform::Utf8ToGbk(utf8Text)); }

std::string Utf8(const std::string& gbk) { return platform::GbkToUtf8(gbk); }
std::string Gbk(std::string_view utf8) { return platform::Utf8ToGbk(utf8); }

// Room keys arrive as GBK and are stored in the operation as UTF-8, like the database texts; each
// operation gets a fresh id.
TPendingOperation RoomOperation(TPendingKind kind, const std::string& gbkRoomNo, TDateTime time) {
  TPendingOperation operation;
  operation.Kind = kind;
  operation.Id = NewOperationId();
  operation.RoomNo = Utf8(gbkRoomNo);
  operation.Time = time;
  return operation;
}

const char* StateText(TStoreState state) {
  switch (state) {
    case TStoreState::NotOpened: return "not opened";
    case TStoreState::Opened: return "opened";
    case TStoreState::Created: return "created";
    case TStoreState::ReadOnly: return "read-only";
    case TStoreState::NotADatabase: return "not a database";
    case TStoreState::TablesMissing: return "tables missing";
    case TStoreState::ConnectionFailed: return "connection failed";
  }
  return "";
}

}  // namespace

TDoorlockRecordManager::TDoorlockRecordManager() = default;
TDoorlockRecordManager::~TDoorlockRecordManager() = default;

bool TDoorlockRecordManager::OpenConfigured(const std::string& programFolder) {
  TStoreConfig config = ReadStoreConfig(programFolder);
  std::unique_ptr<TRecordBackend> backend = CreateStoreBackend(config, programFolder);
  // A backend could be built from the configuration, so the ordinary open runs with the pending
  // file in the program folder.
  if (backend) return Open(std::move(backend), programFolder + kPendingFileName);
  std::lock_guard<std::mutex> guard(mutex_);
  // No backend could be built. The pending file is still set up so that failed writes are kept,
  // and the state, kind and configuration problem are recorded for StatusLine and for Ready's log
  // lines.
  backend_.reset();
  pending_ = std::make_unique<TPendingFile>(programFolder + kPendingFileName);
  state_ = TStoreState::ConnectionFailed;
  kind_ = "PostgreSQL";
  where_.clear();
  openError_ = config.Problem;
  LogError(openError_);
  return false;
}

bool TDoorlockRecordManager::Open(const std::string& path) {
  // No pending file is given, so pending_ stays null and Keep drops failed writes.
  return Open(std::make_unique<TSqliteStore>(path));
}

bool TDoorlockRecordManager::Open(std::unique_ptr<TRecordBackend> backend,
                                  const std::string& pendingFile) {
  std::lock_guard<std::mutex> guard(mutex_);
  // The previous backend and pending file are dropped first, so a reopen never mixes the old store
  // with the new one.
  backend_.reset();
  pending_.reset();
  if (!pendingFile.empty()) pending_ = std::make_unique<TPendingFile>(pendingFile);
  kind_ = backend->Kind();
  where_ = backend->Where();
  std::string error;
  state_ = backend->Open(error);
  lastLost_.clear();
  switch (state_) {
    case TStoreState::Created:
      LogLine(Gbk(kNewDatabase) + Gbk(where_));
      [[fallthrough]];
    case TStoreState::Opened:
    case TStoreState::ReadOnly:
      backend_ = std::move(backend);
      // Operations kept by an earlier run are applied at once, under the lock taken above.
      ReplayPending();
      return true;
    default:
      openError_ = error;
      LogError(error);
      // A server may come back; it is asked again at the next operation. A file is not.
      if (backend->Disconnected() || state_ == TStoreState::TablesMissing) {
        backend_ = std::move(backend);
        lastLost_ = error;
      }
      return false;
  }
}

std::string TDoorlockRecordManager::StatusLine() const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::string line = "record store: " + kind_ + (where_.empty() ? "" : " " + where_) + ": " +
                     StateText(state_);
  // NotADatabase does not count as failed here, so its open error is not appended.
  bool failed = state_ != TStoreState::Opened && state_ != TStoreState::Created &&
                state_ != TStoreState::ReadOnly && state_ != TStoreState::NotADatabase;
  if (failed && !openError_.empty()) line += " (" + openError_ + ")";
  std::vector<std::string> kept;
  off_t size = 0;
  std::string error;
  // The pending file is read each time to get the current count; a read error just leaves the
  // clause out.
  if (pending_ != nullptr && pending_->Read(kept, size, error) && !kept.empty())
    line += "; " + std::to_string(kept.size()) + " kept operations wait in " + pending_->Path();
  return line;
}

bool TDoorlockRecordManager::Ready() {
  // This only checks that a backend exists; a kept backend whose server is down still counts as
  // ready and fails at its own statement.
  if (backend_ != nullptr) return true;
  LogError(openError_);
  return false;
}

void TDoorlockRecordManager::Fail(const std::string& utf8Error) {
  if (backend_ != nullptr && backend_->Disconnected()) {
    // The same reason from a server that is still unreachable was logged already, so it is
    // skipped; any other failure clears lastLost_, so a later lost-server reason is logged again.
    if (utf8Error == lastLost_) return;
    lastLost_ = utf8Error;
  } else {
    lastLost_.clear();
  }
  LogError(utf8Error);
}

std::optional<TDateTime> TDoorlockRecordManager::GetLastCheckInTime(const std::string& roomNo) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!Ready()) return std::nullopt;
  // A copy card must read the time of a new card that was kept; a database that takes no
  // writes may still answer the read.
  ReplayPending();
  std::optional<TDateTime> time;
  std::string error;
  if (!backend_->LastCheckInTime(Utf8(roomNo), time, error)) {
    Fail(error);
    return std::nullopt;
  }
  Succeeded();
  return time;
}

bool TDoorlockRecordManager::UpdateLastCheckInTime(const std::string& roomNo, TDateTime time) {
  std::lock_guard<std::mutex> guard(mutex_);
  auto keep = [&] { Keep(RoomOperation(TPendingKind::RoomTime, roomNo, time)); };
  // When there is no backend, or an earlier backlog could not even begin replaying, the time joins
  // the pending file without being tried.
  if (!ReadyToWrite()) {
    keep();
    return false;
  }
  int changed = 0;
  std::string error;
  if (!backend_->UpdateRoom(Utf8(roomNo), time, changed, error)) {
    Fail(error);
    keep();
    return false;
  }
  Succeeded();
  // A changed count of 0 means no row was updated: the room has no row yet.
  if (changed > 0) return true;
  // The insert's failure is logged, not returned.
  bool inserted = false;
  // The time is still kept, so the room row is created when the file is replayed.
  if (!InsertRoomLocked(roomNo, time, nullptr, inserted)) {
    keep();
    return true;
  }
  if (inserted) return true;
  // Another desk added the room between the two statements; this card is the later one.
  if (!backend_->UpdateRoom(Utf8(roomNo), time, changed, error)) {
    Fail(error);
    keep();
    return false;
  }
  return true;
}

bool TDoorlockRecordManager::InsertRoom(const std::string& roomNo, TDateTime time,
                                        std::optional<TDateTime>* stored) {
  std::lock_guard<std::mutex> guard(mutex_);
  bool inserted = false;
  // If the store is not ready or the insert fails, a NewRoom operation is kept, and stored is left
  // untouched.
  if (ReadyToWrite() && InsertRoomLocked(roomNo, time, stored, inserted)) return true;
  Keep(RoomOperation(TPendingKind::NewRoom, roomNo, time));
  return false;
}

bool TDoorlockRecordManager::InsertRoomLocked(const std::string& roomNo, TDateTime time,
                                              std::optional<TDateTime>* stored,
                                              bool& inserted) {
  std::optional<TDateTime> existing;
  std::string error;
  if (!backend_->InsertRoom(Utf8(roomNo), time, inserted, existing, error)) {
    Fail(error);
    return false;
  }
  Succeeded();
  // Only a real insert is logged; when the row already existed, existing carries that row's time
  // into stored.
  if (inserted) LogLine(Gbk(kNewRoom) + roomNo);
  if (stored != nullptr) *stored = existing;
  return true;
}

bool TDoorlockRecordManager::SaveIssueCardRecord(
    const std::string& registerId, const std::string& cardNo, const std::string& roomNo,
    int cardType, TDateTime lastCheckInTime, TDateTime checkInTime, TDateTime checkOutTime,
    bool isCopy, const std::string& guestName, TDateTime opratingTime) {
  std::lock_guard<std::mutex> guard(mutex_);
  TPendingOperation operation;
  operation.Kind = TPendingKind::IssueRecord;
  // Texts are converted to UTF-8 once here, so the same record can be written now or kept as it
  // is.
  operation.Record = {Utf8(registerId), Utf8(cardNo),  Utf8(roomNo), cardType,
                      lastCheckInTime,  checkInTime,   checkOutTime, isCopy,
                      Utf8(guestName),  opratingTime};
  if (ReadyToWrite()) {
    std::string error;
    if (backend_->AddIssueRecord(operation.Record, error)) {
      Succeeded();
      return true;
    }
    Fail(error);
  }
  operation.Id = NewOperationId();
  Keep(operation);
  return false;
}

// ---- The pending file

bool TDoorlockRecordManager::ReadyToWrite() {
  // A Refused replay still allows the write, because the database answered and refused only one
  // kept line; Unreachable holds the new write back so the order is kept.
  return Ready() && ReplayPending() != TReplay::Unreachable;
}

void TDoorlockRecordManager::Keep(const TPendingOperation& operation) {
  if (pending_ == nullptr) return;
  // This is checked before appending, so only the start of a backlog is logged, not every kept
  // operation.
  bool backlog = pending_->HasContent();
  std::string error;
  if (!pending_->Append(operation, error)) {
    std::string line = FormatPendingLine(operation);
    line.pop_back();
    LogError(std::string(kPendingNotWritten) + error + " " + line);
    return;
  }
  if (!backlog) LogLine(Gbk(kKeptPending) + Gbk(pending_->Path()));
}

TDoorlockRecordManager::TReplay TDoorlockRecordManager::ReplayPending() {
  // With no pending file, no backend or no kept content, the result is Done, so writes go ahead.
  if (pending_ == nullptr || backend_ == nullptr || !pending_->HasContent()) return TReplay::Done;
  std::vector<std::string> lines;
  off_t size = 0;
  std::string error;
  if (!pending_->Read(lines, size, error)) {
    LogError(error);
    // An unreadable file counts as Refused, not Unreachable, so a new write is still tried and, if
    // it fails, appended after the existing lines.
    return TReplay::Refused;
  }
  int applied = 0;
  std::vector<const std::string*> unreadable;
  for (const std::string& line : lines) {
    std::optional<TPendingOperation> operation = ParsePendingLine(line);
    if (!operation) {
      unreadable.push_back(&line);
      continue;
    }
    // Its own transaction each, so that one refused leaves those before it applied.
    if (!backend_->Begin(error)) {
      Fail(error);  // instead of the failure of the write that is kept behind it
      return TReplay::Unreachable;
    }
    bool first = false, roomAdded = false;
    bool ok = backend_->MarkApplied(operation->Id, first, error);
    // MarkApplied reports first as false when the id is already recorded. That operation was
    // applied before, so its transaction is rolled back and the line is skipped; this is how a
    // line left behind by a failed Clear avoids being applied twice.
    if (ok && !first) {
      backend_->Rollback();
      continue;
    }
    // The id mark, the operation and the commit share one transaction, so a refused operation
    // leaves no mark and is tried again next time.
    if (ok) ok = Apply(*operation, roomAdded, error) && backend_->Commit(error);
    if (!ok) {
      backend_->Rollback();
      // The write after it is tried and logs its own failure; this one is told once.
      if (error != lastRefused_) LogError(error);
      lastRefused_ = error;
      // Replay stops at the first refusal, which leaves that line and every later one in the file;
      // the lines before it stay committed and marked.
      return TReplay::Refused;
    }
    ++applied;
    if (roomAdded) LogLine(Gbk(kNewRoom) + Gbk(operation->RoomNo));
  }
  Succeeded();
  lastRefused_.clear();
  // Said once, as the file that holds them is emptied.
  for (const std::string* line : unreadable) LogError(std::string(kPendingUnreadable) + *line);
  if (!pending_->Clear(size, error)) LogError(error);
  if (applied > 0) LogLine(Gbk(kPendingApplied) + std::to_string(applied));
  return TReplay::Done;
}

bool TDoorlockRecordManager::Apply(const TPendingOperation& operation, bool& roomAdded,
                                   std::string& error) {
  roomAdded = false;
  switch (operation.Kind) {
    case TPendingKind::RoomTime: {
      int result = 0;
      if (!backend_->MergeRoom(operation.RoomNo, operation.Time, result, error)) return false;
      // Only a MergeRoom result of 1 is taken as a new row and logged as a new room.
      roomAdded = result == 1;
      return true;
    }
    case TPendingKind::NewRoom: {
      std::optional<TDateTime> stored;
      return backend_->InsertRoom(operation.RoomNo, operation.Time, roomAdded, stored, error);
    }
    case TPendingKind::IssueRecord:
      return backend_->AddIssueRecord(operation.Record, error);
  }
  return false;
}
