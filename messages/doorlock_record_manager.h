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
//
// A room's check-in time, a room row or an issue record that the database cannot take (locked,
// read-only, full, unreachable, not open) is kept in the pending file, Client.pending in the
// program folder, before the operation returns its failure value as it always has. The kept
// operations are applied in order at start-up and before the next operation, each with its id in
// the database, so none is applied twice; a room's time never replaces a later one stored
// meanwhile. While the database cannot even begin to apply them, a new write joins them without
// being tried: the order holds, and no request waits for the database twice.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/date_time.h"
#include "messages/record_backend.h"

class TPendingFile;
struct TPendingOperation;

class TDoorlockRecordManager {
 public:
  TDoorlockRecordManager();
  ~TDoorlockRecordManager();
  TDoorlockRecordManager(const TDoorlockRecordManager&) = delete;
  TDoorlockRecordManager& operator=(const TDoorlockRecordManager&) = delete;

  // Opens the database that Option.ini in `programFolder` names (Client.db there by default),
  // with the pending file there.
  bool OpenConfigured(const std::string& programFolder);
  // Opens the SQLite file at `path`, keeping nothing that fails.
  bool Open(const std::string& path);
  // Opens `backend`. Creating the database or its tables logs "新建数据库" + where it is. When it
  // cannot be opened the error text is logged and false returned; every later operation then
  // fails and logs why. A server that cannot be reached is tried again at later operations.
  // Failed writes are kept in `pendingFile` unless it is empty, and what it holds is applied now.
  bool Open(std::unique_ptr<TRecordBackend> backend, const std::string& pendingFile = "");

  // One UTF-8 line for the start-up report: the database and how opening it went, e.g.
  // "record store: SQLite /srv/desk/Client.db: created"; operations still kept in the pending
  // file follow, e.g. "; 3 kept operations wait in /srv/desk/Client.pending".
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

  // How applying the pending file went: all applied (or nothing there); stopped because the
  // database could not even begin a transaction; stopped because it refused one operation.
  enum class TReplay { Done, Unreachable, Refused };
  TReplay ReplayPending();
  bool Apply(const TPendingOperation& operation, bool& roomAdded, std::string& error);
  // Ready, with nothing kept before that waits for the database: a write may be tried now.
  bool ReadyToWrite();
  // Adds the operation to the pending file; logs when that starts a backlog or fails.
  void Keep(const TPendingOperation& operation);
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
  std::unique_ptr<TPendingFile> pending_;
  // The last reason logged for a kept operation that the database refused.
  std::string lastRefused_;
};
