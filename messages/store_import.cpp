/*
 * Copies a SQLite file's rooms and issue records into the configured store inside one transaction,
 * so a failure leaves the store unchanged. Rooms are merged through MergeRoom, and records are
 * counted against the store before being added, so importing the same file twice adds nothing the
 * second time. It returns 2 for a missing file or one that is the store itself, 1 for any read,
 * open or copy failure, and 0 with a summary line on success.
 */
#include "messages/store_import.h"

#include <filesystem>
#include <map>

#include "messages/sqlite_store.h"
#include "messages/store_config.h"

namespace {

// The file and the configured store are the same file.
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ignored;
  return std::filesystem::equivalent(a, b, ignored);
}

// A record's columns as one ordered key, so equal records are counted together.
auto Key(const TIssueCardRecord& r) {
  // One is added so that a null time (0) stays apart from a time at the epoch itself (1).
  auto time = [](const std::optional<TDateTime>& t) {
    return t ? t->time_since_epoch().count() + 1 : 0;  // 0: null
  };
  return std::make_tuple(r.RoomNo, time(r.OpratingTime), r.RegisterId, r.CardNo, r.CardType,
                         time(r.LastCheckInTime), time(r.CheckInTime), time(r.CheckOutTime),
                         r.IsCopy, r.GuestName);
}

}  // namespace

int ImportStore(const std::string& programFolder, const std::string& sqliteFile,
                std::ostream& out) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(sqliteFile, ignored)) {
    out << "import: no file " << sqliteFile << "\n";
    return 2;
  }
  TStoreConfig config = ReadStoreConfig(programFolder);
  // Checked only when the SQLite store is configured; an equivalence check that fails counts as a
  // different file.
  if (!config.Postgres && config.Problem.empty() &&
      SameFile(sqliteFile, programFolder + "Client.db")) {
    out << "import: " << sqliteFile << " is the configured record store itself\n";
    return 2;
  }
  TStoreSnapshot snapshot;
  std::string error;
  if (!ReadSqliteSnapshot(sqliteFile, snapshot, error)) {
    out << "import: cannot read " << sqliteFile << ": " << error << "\n";
    return 1;
  }
  std::unique_ptr<TRecordBackend> target = CreateStoreBackend(config, programFolder);
  if (!target) {
    out << "import: " << config.Problem << "\n";
    return 1;
  }
  TStoreState state = target->Open(error);
  // A ReadOnly or TablesMissing store is refused along with the failures, since it cannot take the
  // copy.
  if (state != TStoreState::Opened && state != TStoreState::Created) {
    out << "import: cannot open " << config.Description << ": " << error << "\n";
    return 1;
  }

  int roomsAdded = 0, roomsMoved = 0, recordsAdded = 0;
  auto copy = [&] {
    if (!target->Begin(error)) return false;
    for (const auto& [roomNo, time] : snapshot.Rooms) {
      int result = 0;
      if (!target->MergeRoom(roomNo, time, result, error)) return false;
      roomsAdded += result == 1;
      roomsMoved += result == 2;
    }
    // Each distinct record as many times as the file has it, less those already stored.
    std::map<decltype(Key(TIssueCardRecord{})), std::pair<const TIssueCardRecord*, long long>>
        groups;
    for (const TIssueCardRecord& r : snapshot.Records) {
      // Equal records share one group; `first` ends up pointing at the last of them, which is the
      // same record by key.
      auto& group = groups[Key(r)];
      group.first = &r;
      ++group.second;
    }
    for (const auto& [key, group] : groups) {
      long long stored = 0;
      if (!target->CountIssueRecords(*group.first, stored, error)) return false;
      // For example, three copies in the file and one already stored add two; five stored add
      // none, because the loop starts past the file's count.
      for (long long i = stored; i < group.second; ++i, ++recordsAdded)
        if (!target->AddIssueRecord(*group.first, error)) return false;
    }
    return target->Commit(error);
  };
  if (!copy()) {
    // Undoes the room merges as well, since they ran inside the transaction Begin opened.
    target->Rollback();
    out << "import: " << error << "; nothing was imported\n";
    return 1;
  }
  // The unchanged rooms are whatever was neither added nor given a later time.
  out << "import: " << sqliteFile << " into " << config.Description << ": " << roomsAdded
      << " rooms added, " << roomsMoved << " rooms given a later check-in time, "
      << snapshot.Rooms.size() - roomsAdded - roomsMoved << " rooms unchanged; " << recordsAdded
      << " issue records added, " << snapshot.Records.size() - recordsAdded
      << " already there";
  if (snapshot.Skipped > 0)
    out << "; " << snapshot.Skipped << " rows left out (a time that is not a date-time)";
  out << "\n";
  return 0;
}
