#pragma once
// The room check-in record store: per room key, the begin time of the latest card issued for a
// new check-in (so that a copy card carries the same begin time), and one record per issued card.
// Both live in tables T_Room and T_IssueCardRecord: by default in the SQLite file Client.db in
// the program folder, or in a PostgreSQL database that several front desks share when
// Option.ini's [Database] Url names one.
//
// Texts going in (room keys, names, card numbers) are GBK, like all narrow text in the program;
// the database holds them as UTF-8. Every operation writes its own failure reason, the database's
// error text, to the log and returns its failure value; none raises an error. While a server
// stays unreachable its reason is logged once, not at every request. Operations are serialised,
// so one instance serves every connection thread and the main thread; between processes the
// database itself keeps one row per room.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/date_time.h"
#include "messages/record_backend.h"

class TDoorlockRecordManager {
 public:
  TDoorlockRecordManager();
  ~TDoorlockRecordManager();
  TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
  TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

  // Opens the database that Option.ini in `programFolder` names (Client.db there by default).
  bool OpenConfigured(const std::string& programFolder);
  // Opens the SQLite file at `path`.
  bool Open(const std::string& path);
  // Opens `backend`. Creating the database or its tables logs "新建数据库" + where it is. When it
  // cannot be opened the error text is logged and false returned; every later operation then
  // fails and logs why. A server that cannot be reached is tried again at later operations.
  bool Open(std::unique_ptr<TRecordBackend> backend);

  // One UTF-8 line for the start-up report: the database and how opening it went, e.g.
  // "record store: SQLite /srv/desk/Client.db: created".
  std::string StatusLine() const;

  // The room's stored last check-in time; nothing when the room has no row or its time is empty
  // (both silently), or when the query fails or the stored text is not a date-time (both logged).
  std::optional<TDateTime> GetLastCheckInTime(const std::string& roomNo);

  // Stores `time` as the room's last check-in time; a room without a row gets one through
  // InsertRoom, whose failure is logged but not returned. False only on a database error.
  bool UpdateLastCheckInTime(const std::string& roomNo, TDateTime time);

  // Adds a row for the room and logs "新建房间" + room key. When another desk added the room
  // first, nothing is added or logged and `stored` (if given) receives that desk's time. False
  // on a database error.
  bool InsertRoom(const std::string& roomNo, TDateTime time,
                  std::optional<TDateTime>* stored = nullptr);

  // Adds one issue record. False on a database error.
  bool SaveIssueCardRecord(const std::string& registerId, const std::string& cardNo,
                           const std::string& roomNo, int cardType, TDateTime lastCheckInTime,
                           TDateTime checkInTime, TDateTime checkOutTime, bool isCopy,
                           const std::string& guestName, TDateTime opratingTime);

 private:
  bool InsertRoomLocked(const std::string& roomNo, TDateTime time,
                        std::optional<TDateTime>* stored, bool& inserted);
  // Whether there is a database to ask; logs why not when there is not.
  bool Ready();
  // Logs a failed operation's reason, once while a server stays unreachable.
  void Fail(const std::string& utf8Error);
  void Succeeded() { lastLost_.clear(); }

  mutable std::mutex mutex_;
  std::unique_ptr<TRecordBackend> backend_;
  TStoreState state_ = TStoreState::NotOpened;
  std::string kind_ = "SQLite", where_;
  // Why the database is not open; logged by every operation while it is not.
  std::string openError_ = "database not opened";
  // The last reason logged for an unreachable server.
  std::string lastLost_;
};
