// The SQLite store of a build made without SQLite (Windows, where no SQLite is packaged for the
// cross compiler). It never opens: the program goes on as with a Client.db that cannot be opened,
// and keeps what the store cannot take in the pending file.
#include "messages/sqlite_store.h"

namespace {

bool Missing(const std::string& path, std::string& error) {
  error = "this build has no SQLite: " + path + " cannot be opened";
  return false;
}

}  // namespace

TSqliteStore::~TSqliteStore() = default;

TStoreState TSqliteStore::Open(std::string& error) {
  Missing(path_, error);
  return TStoreState::ConnectionFailed;
}

bool TSqliteStore::LastCheckInTime(const std::string&, std::optional<TDateTime>&,
                                   std::string& error) {
  return Missing(path_, error);
}
bool TSqliteStore::UpdateRoom(const std::string&, TDateTime, int&, std::string& error) {
  return Missing(path_, error);
}
bool TSqliteStore::InsertRoom(const std::string&, TDateTime, bool&, std::optional<TDateTime>&,
                              std::string& error) {
  return Missing(path_, error);
}
bool TSqliteStore::AddIssueRecord(const TIssueCardRecord&, std::string& error) {
  return Missing(path_, error);
}
bool TSqliteStore::Begin(std::string& error) { return Missing(path_, error); }
bool TSqliteStore::Commit(std::string& error) { return Missing(path_, error); }
void TSqliteStore::Rollback() {}
bool TSqliteStore::CountIssueRecords(const TIssueCardRecord&, long long&, std::string& error) {
  return Missing(path_, error);
}
bool TSqliteStore::MergeRoom(const std::string&, std::optional<TDateTime>, int&,
                             std::string& error) {
  return Missing(path_, error);
}
bool TSqliteStore::MarkApplied(const std::string&, bool&, std::string& error) {
  return Missing(path_, error);
}

bool ReadSqliteSnapshot(const std::string& path, TStoreSnapshot&, std::string& error) {
  return Missing(path, error);
}
