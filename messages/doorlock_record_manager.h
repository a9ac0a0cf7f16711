#pragma once
// The room check-in record store: per room key, the begin time of the latest card issued for a
// new check-in (so that a copy card carries the same begin time), and one record per issued card.
// Both live in the SQLite file Client.db in the program folder, tables T_Room and
// T_IssueCardRecord; times are stored as "yyyy-mm-dd hh:nn:ss" text.
//
// Texts going in (room keys, names, card numbers) are GBK, like all narrow text in the program;
// the file holds them as UTF-8. Every operation writes its own failure reason, the database's
// error text, to the log and returns its failure value; none raises an error. Operations are
// serialised, so one instance serves every connection thread and the main thread.
#include "host/date_time.h"
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;


class TDoorlockRecordManager {
 public:
  TDoorlockRecordManager() = default;
  ~TDoorlockRecordManager();
  TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
  TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

  // Opens the database file at `path` and keeps it open. A missing file is created with both
  // tables, and "新建数据库" + path is logged. When the file cannot be opened, created or read
  // as a database, the error text is logged and false returned; every later operation then
  // fails and logs that text again.
  bool Open(const std::string& path);

  // For the start-up report (UTF-8): the database file and whether it opened.
  std::string StatusLine() const;

  // The room's stored last check-in time; nothing when the room has no row or its time is empty
  // (both silently), or when the query fails or the stored text is not a date-time (both logged).
  std::optional<TDateTime> GetLastCheckInTime(const std::string& roomNo);

  // Stores `time` as the room's last check-in time; a room without a row gets one through
  // InsertRoom, whose failure is logged but not returned. False only on a database error.
  bool UpdateLastCheckInTime(const std::string& roomNo, TDateTime time);

  // Adds a row for the room and logs "新建房间" + room key. False on a database error.
  bool InsertRoom(const std::string& roomNo, TDateTime time);

  // Adds one issue record. False on a database error.
  bool SaveIssueCardRecord(const std::string& registerId, const std::string& cardNo,
                           const std::string& roomNo, int cardType, TDateTime lastCheckInTime,
                           TDateTime checkInTime, TDateTime checkOutTime, bool isCopy,
                           const std::string& guestName, TDateTime opratingTime);

 private:
  bool InsertRoomLocked(const std::string& roomNo, TDateTime time);
  // Whether the database is open; logs why not when it is not.
  bool Ready() const;
  void Close();

  mutable std::mutex mutex_;
  sqlite3* db_ = nullptr;
  std::string path_;
  // Why the database is not open; logged by every operation while it is not.
  std::string openError_ = "database not opened";
};
