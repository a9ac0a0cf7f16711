#include "messages/doorlock_record_manager.h"

#include "host/process_objects.h"
#include "messages/sqlite_store.h"
#include "messages/store_config.h"
#include "platform/codepage.h"

namespace {

// The database's texts are UTF-8; the log is GBK.
void LogError(std::string_view utf8Text) { LogLine(platform::Utf8ToGbk(utf8Text)); }

std::string Utf8(const std::string& gbk) { return platform::GbkToUtf8(gbk); }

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
  if (backend) return Open(std::move(backend));
  std::lock_guard<std::mutex> guard(mutex_);
  backend_.reset();
  state_ = TStoreState::ConnectionFailed;
  kind_ = "PostgreSQL";
  where_.clear();
  openError_ = config.Problem;
  LogError(openError_);
  return false;
}

bool TDoorlockRecordManager::Open(const std::string& path) {
  return Open(std::make_unique<TSqliteStore>(path));
}

bool TDoorlockRecordManager::Open(std::unique_ptr<TRecordBackend> backend) {
  std::lock_guard<std::mutex> guard(mutex_);
  backend_.reset();
  kind_ = backend->Kind();
  where_ = backend->Where();
  std::string error;
  state_ = backend->Open(error);
  lastLost_.clear();
  switch (state_) {
    case TStoreState::Created:
      LogLine(platform::Utf8ToGbk("新建数据库") + where_);
      [[fallthrough]];
    case TStoreState::Opened:
    case TStoreState::ReadOnly:
      backend_ = std::move(backend);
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
  bool failed = state_ != TStoreState::Opened && state_ != TStoreState::Created &&
                state_ != TStoreState::ReadOnly && state_ != TStoreState::NotADatabase;
  if (failed && !openError_.empty()) line += " (" + openError_ + ")";
  return line;
}

bool TDoorlockRecordManager::Ready() {
  if (backend_ != nullptr) return true;
  LogError(openError_);
  return false;
}

void TDoorlockRecordManager::Fail(const std::string& utf8Error) {
  if (backend_ != nullptr && backend_->Disconnected()) {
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
  if (!Ready()) return false;
  int changed = 0;
  std::string error;
  if (!backend_->UpdateRoom(Utf8(roomNo), time, changed, error)) {
    Fail(error);
    return false;
  }
  Succeeded();
  if (changed > 0) return true;
  // The insert's failure is logged, not returned.
  bool inserted = false;
  if (!InsertRoomLocked(roomNo, time, nullptr, inserted) || inserted) return true;
  // Another desk added the room between the two statements; this card is the later one.
  if (!backend_->UpdateRoom(Utf8(roomNo), time, changed, error)) {
    Fail(error);
    return false;
  }
  return true;
}

bool TDoorlockRecordManager::InsertRoom(const std::string& roomNo, TDateTime time,
                                        std::optional<TDateTime>* stored) {
  std::lock_guard<std::mutex> guard(mutex_);
  bool inserted = false;
  return Ready() && InsertRoomLocked(roomNo, time, stored, inserted);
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
  if (inserted) LogLine(platform::Utf8ToGbk("新建房间") + roomNo);
  if (stored != nullptr) *stored = existing;
  return true;
}

bool TDoorlockRecordManager::SaveIssueCardRecord(
    const std::string& registerId, const std::string& cardNo, const std::string& roomNo,
    int cardType, TDateTime lastCheckInTime, TDateTime checkInTime, TDateTime checkOutTime,
    bool isCopy, const std::string& guestName, TDateTime opratingTime) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (!Ready()) return false;
  TIssueCardRecord record{Utf8(registerId), Utf8(cardNo),  Utf8(roomNo), cardType,
                          lastCheckInTime,  checkInTime,   checkOutTime, isCopy,
                          Utf8(guestName),  opratingTime};
  std::string error;
  if (!backend_->AddIssueRecord(record, error)) {
    Fail(error);
    return false;
  }
  Succeeded();
  return true;
}
