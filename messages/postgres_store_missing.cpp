// The PostgreSQL store of a build made without libpq (Windows, where no libpq is packaged for the
// cross compiler). A configured database URL is refused as unusable, so no such store is made:
// the program goes on as with a database it cannot reach.
#include "messages/postgres_store.h"

namespace {

constexpr const char* kMissing = "this build has no PostgreSQL client (libpq)";

bool Missing(std::string& error) {
  error = kMissing;
  return false;
}

}  // namespace

TPostgresStore::TPostgresStore(std::string url) : url_(std::move(url)), unusable_(kMissing) {}
TPostgresStore::~TPostgresStore() = default;

TStoreState TPostgresStore::Open(std::string& error) {
  Missing(error);
  return TStoreState::ConnectionFailed;
}

bool TPostgresStore::LastCheckInTime(const std::string&, std::optional<TDateTime>&,
                                     std::string& error) {
  return Missing(error);
}
bool TPostgresStore::UpdateRoom(const std::string&, TDateTime, int&, std::string& error) {
  return Missing(error);
}
bool TPostgresStore::InsertRoom(const std::string&, TDateTime, bool&, std::optional<TDateTime>&,
                                std::string& error) {
  return Missing(error);
}
bool TPostgresStore::AddIssueRecord(const TIssueCardRecord&, std::string& error) {
  return Missing(error);
}
bool TPostgresStore::Begin(std::string& error) { return Missing(error); }
bool TPostgresStore::Commit(std::string& error) { return Missing(error); }
void TPostgresStore::Rollback() {}
bool TPostgresStore::CountIssueRecords(const TIssueCardRecord&, long long&, std::string& error) {
  return Missing(error);
}
bool TPostgresStore::MergeRoom(const std::string&, std::optional<TDateTime>, int&,
                               std::string& error) {
  return Missing(error);
}
bool TPostgresStore::MarkApplied(const std::string&, bool&, std::string& error) {
  return Missing(error);
}

std::string DescribePostgresUrl(const std::string&, std::string& problem) {
  problem = kMissing;
  return "";
}
