#include "messages/doorlock_record_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "messages/pending_operations.h"
#include "messages/store_config.h"
#include "platform/codepage.h"
#include "tests/messages/store_backends.h"

namespace {

using namespace std::chrono;

TDateTime At(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return local_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s};
}

std::string Gbk(std::string_view utf8) { return platform::Utf8ToGbk(utf8); }

using Lines = std::vector<std::string>;

// The store on each backend; Open opens this test's database and forgets the creation line.
class RecordStore : public StoreTest {
 protected:
  void Open(TDoorlockRecordManager& store) {
    ASSERT_TRUE(store.OpenConfigured(Folder())) << testing::PrintToString(TakeLog());
    TakeLog();
  }
};
NORVIK_BOTH_BACKENDS(RecordStore);

// What only the SQLite file does: open states of files found in the folder, stored texts.
class SqliteFile : public RecordStore {
 protected:
  // The log's lines (without time stamps), left in place.
  std::vector<std::string> LogLines() const { return LogEntries(ReadFileText(log_.FileName)); }

  // Opens the store on `path` as the server would, not as root (root may write anything): in a
  // child process as an unprivileged user, who must be able to write `report`. Gives whether it
  // opened, read room 0001101's time and stored a new one ("110" for a read-only file), then the
  // start-up report line.
  static std::string OpenUnprivileged(const std::string& path, const std::string& report) {
    pid_t child = ::fork();
    if (child == 0) {
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
      LogFile = nullptr;  // the child may not write the log either
      TDoorlockRecordManager store;
      bool opened = store.Open(path);
      auto time = store.GetLastCheckInTime("0001101");
      bool updated = store.UpdateLastCheckInTime("0001101", At(2024, 6, 1, 0, 0, 0));
      std::ofstream(report) << opened << time.has_value() << updated << "\n" << store.StatusLine();
      ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string text = ReadFileText(report);
    std::filesystem::remove(report);
    return text;
  }
};
INSTANTIATE_TEST_SUITE_P(File, SqliteFile, testing::Values(Backend::SQLite), BackendName);

// ---- Both backends

TEST_P(RecordStore, LastCheckInTimeIsKeptPerRoom) {
  TDoorlockRecordManager store;
  Open(store);

  EXPECT_EQ(store.GetLastCheckInTime("0001101"), std::nullopt);
  EXPECT_TRUE(TakeLog().empty());  // no row is no failure

  EXPECT_TRUE(store.UpdateLastCheckInTime("0001101", At(2024, 5, 1, 14, 30, 5)));
  EXPECT_EQ(TakeLog(), Lines{"新建房间0001101"});
  EXPECT_EQ(store.GetLastCheckInTime("0001101"), At(2024, 5, 1, 14, 30, 5));

  EXPECT_TRUE(store.UpdateLastCheckInTime("0001101", At(2024, 12, 31, 23, 59, 59)));
  EXPECT_TRUE(store.InsertRoom("0001102", At(2025, 1, 2, 3, 4, 5)));
  EXPECT_EQ(TakeLog(), Lines{"新建房间0001102"});
  EXPECT_EQ(Sql("select RoomNo, LastCheckInTime from T_Room order by RoomNo"),
            (Lines{"0001101|2024-12-31 23:59:59", "0001102|2025-01-02 03:04:05"}));
  EXPECT_EQ(store.GetLastCheckInTime("0001101"), At(2024, 12, 31, 23, 59, 59));

  // A room that is there already is not added twice; the caller learns its time.
  std::optional<TDateTime> stored;
  EXPECT_TRUE(store.InsertRoom("0001102", At(2026, 1, 1, 0, 0, 0), &stored));
  EXPECT_EQ(stored, At(2025, 1, 2, 3, 4, 5));
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(Sql("select count(*) from T_Room where RoomNo='0001102'"), Lines{"1"});
}

TEST_P(RecordStore, RoomKeysAreValuesNotStatementText) {
  TDoorlockRecordManager store;
  Open(store);
  ASSERT_TRUE(store.InsertRoom("0001101", At(2024, 5, 1, 8, 0, 0)));
  TakeLog();

  const std::string keys[] = {"01'101", "' or '1'='1", "0\"1;--", "1$1", Gbk("一楼101")};
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(store.GetLastCheckInTime(key), std::nullopt);  // matches no other room
    EXPECT_TRUE(store.UpdateLastCheckInTime(key, At(2024, 5, 2, 9, 0, 0)));
    EXPECT_EQ(store.GetLastCheckInTime(key), At(2024, 5, 2, 9, 0, 0));
  }
  EXPECT_EQ(TakeLog().size(), std::size(keys));  // only the "新建房间" lines
  EXPECT_EQ(store.GetLastCheckInTime("0001101"), At(2024, 5, 1, 8, 0, 0));
  // Narrow text is GBK; the database holds UTF-8.
  EXPECT_EQ(Sql("select count(*) from T_Room where RoomNo='一楼101'"), Lines{"1"});
}

TEST_P(RecordStore, IssueRecordKeepsEveryColumn) {
  TDoorlockRecordManager store;
  Open(store);
  EXPECT_TRUE(store.SaveIssueCardRecord("R20240501", "202405011400101", "0001101", 1,
                                        At(2024, 5, 1, 14, 0, 0), At(2024, 5, 1, 14, 0, 0),
                                        At(2024, 5, 3, 12, 30, 0), true, Gbk("张三"),
                                        At(2024, 5, 1, 14, 31, 2)));
  EXPECT_TRUE(store.SaveIssueCardRecord("", "0", "0001102", 1, At(2024, 5, 1, 0, 0, 0),
                                        At(2024, 4, 30, 23, 30, 0), At(2024, 5, 2, 0, 0, 0), false,
                                        "Test", At(2024, 5, 1, 0, 0, 1)));
  EXPECT_EQ(
      Sql("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime,"
          " CheckOutTime, cast(IsCopy as integer), GuestName, OpratingTime from T_IssueCardRecord"
          " order by RoomNo"),
      (Lines{"R20240501|202405011400101|0001101|1|2024-05-01 14:00:00|2024-05-01 14:00:00|"
             "2024-05-03 12:30:00|1|张三|2024-05-01 14:31:02",
             "|0|0001102|1|2024-05-01 00:00:00|2024-04-30 23:30:00|2024-05-02 00:00:00|0|Test|"
             "2024-05-01 00:00:01"}));
  EXPECT_TRUE(TakeLog().empty());
}

TEST_P(RecordStore, DatabaseFailuresAreLoggedWithTheirText) {
  TDoorlockRecordManager store;
  Open(store);
  TDateTime t = At(2024, 5, 1, 14, 30, 0);

  // An update that finds no row still succeeds when the insert after it is refused.
  if (Postgres())
    Sql("create function Refuse() returns trigger language plpgsql as"
        " $$ begin raise exception 'room refused'; end $$;"
        " create trigger Refuse before insert on T_Room for each row execute function Refuse()");
  else
    Sql("create trigger Refuse before insert on T_Room begin select raise(abort, 'room refused');"
        " end");
  EXPECT_TRUE(store.UpdateLastCheckInTime("0001101", t));
  // The refused room is kept; applying it before the next write is refused too, and said once.
  EXPECT_FALSE(store.InsertRoom("0001101", t));
  auto refused = testing::HasSubstr("room refused");
  EXPECT_THAT(TakeLog(), testing::ElementsAre(refused, "数据库未能保存，记录已暂存到" +
                                                           Folder() + "Client.pending",
                                              refused, refused));

  Sql("drop table T_Room; drop table T_IssueCardRecord");
  EXPECT_EQ(store.GetLastCheckInTime("0001101"), std::nullopt);
  EXPECT_FALSE(store.UpdateLastCheckInTime("0001101", t));
  EXPECT_FALSE(store.InsertRoom("0001101", t));
  EXPECT_FALSE(store.SaveIssueCardRecord("", "0", "0001101", 1, t, t, t, false, "Test", t));
  auto room = testing::ContainsRegex("[Tt]_[Rr]oom");
  EXPECT_THAT(TakeLog(), testing::ElementsAre(room, room, room, room,
                                              testing::ContainsRegex("[Tt]_[Ii]ssue[Cc]ard")));
}

TEST_P(RecordStore, ThreadsShareOneStore) {
  TDoorlockRecordManager store;
  Open(store);
  constexpr int kThreads = 8, kRounds = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&store, t] {
      std::string own = "room" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        TDateTime time = At(2024, 5, 1, t, i, 0);
        EXPECT_TRUE(store.UpdateLastCheckInTime(own, time));
        EXPECT_EQ(store.GetLastCheckInTime(own), time);
        // Every thread races for the first row of this room; exactly one may insert it.
        EXPECT_TRUE(store.UpdateLastCheckInTime("shared", time));
        EXPECT_TRUE(store.GetLastCheckInTime("shared").has_value());
        EXPECT_TRUE(store.SaveIssueCardRecord("", "0", own, 1, time, time, time, false, "Test",
                                              time));
      }
    });
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(Sql("select count(*), count(distinct RoomNo) from T_Room"),
            Lines{std::to_string(kThreads + 1) + "|" + std::to_string(kThreads + 1)});
  EXPECT_EQ(Sql("select count(*) from T_IssueCardRecord"),
            Lines{std::to_string(kThreads * kRounds)});
  EXPECT_EQ(TakeLog().size(), size_t(kThreads + 1));  // one "新建房间" per room, no failure
}

// Two desks, each with its own connection, issue the first cards of the same rooms at once:
// copy cards that find no time and new cards that store theirs. Each room ends with one row and
// one "新建房间", and every copy card that lost the race to insert carries the stored time.
TEST_P(RecordStore, TwoDesksRaceForTheFirstRowOfARoom) {
  TDoorlockRecordManager deskA, deskB;
  Open(deskA);
  ASSERT_TRUE(deskB.Open(NewBackend()));
  TakeLog();
  constexpr int kRooms = 8, kThreadsPerDesk = 8;
  std::mutex lock;
  std::map<std::string, std::set<long long>> copyBegins;  // per room, the begin times given out
  std::vector<std::thread> threads;
  for (int t = 0; t < 2 * kThreadsPerDesk; ++t)
    threads.emplace_back([&, t] {
      TDoorlockRecordManager& desk = t % 2 ? deskB : deskA;
      for (int r = 0; r < kRooms; ++r) {
        // Copy cards of rooms 0..3 (begin time as the issue path works it out), new cards of 4..7.
        std::string room = "C" + std::to_string(r);
        TDateTime mine = At(2024, 5, 1, 10, t, r);
        if (r < kRooms / 2) {
          std::optional<TDateTime> begin = desk.GetLastCheckInTime(room), stored;
          if (!begin) {
            EXPECT_TRUE(desk.InsertRoom(room, mine, &stored));
            begin = stored.value_or(mine);
          }
          std::lock_guard<std::mutex> guard(lock);
          copyBegins[room].insert(begin->time_since_epoch().count());
        } else {
          EXPECT_TRUE(desk.UpdateLastCheckInTime(room, mine));
        }
      }
    });
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(Sql("select count(*), count(distinct RoomNo) from T_Room"),
            Lines{std::to_string(kRooms) + "|" + std::to_string(kRooms)});
  Lines created = TakeLog();
  EXPECT_EQ(std::set<std::string>(created.begin(), created.end()).size(), size_t(kRooms));
  EXPECT_EQ(created.size(), size_t(kRooms)) << testing::PrintToString(created);
  for (const auto& [room, begins] : copyBegins) {
    SCOPED_TRACE(room);
    ASSERT_EQ(begins.size(), 1u);  // every copy card of the room got the same time
    EXPECT_EQ(deskA.GetLastCheckInTime(room)->time_since_epoch().count(), *begins.begin());
  }
}

// ---- The SQLite file

TEST_P(SqliteFile, MissingFileIsCreatedWithBothTablesOnceAndLogged) {
  {
    TDoorlockRecordManager store;
    ASSERT_TRUE(store.Open(DbPath()));
    EXPECT_EQ(store.StatusLine(), "record store: SQLite " + DbPath() + ": created");
  }
  EXPECT_EQ(LogLines(), Lines{"新建数据库" + DbPath()});
  EXPECT_EQ(Sql("select name from pragma_table_info('T_Room')"),
            (Lines{"RoomNo", "LastCheckInTime"}));
  EXPECT_EQ(Sql("select name from pragma_table_info('T_IssueCardRecord')"),
            (Lines{"RegisterId", "CardNo", "RoomNo", "CardType", "LastCheckInTime", "CheckInTime",
                   "CheckOutTime", "IsCopy", "GuestName", "OpratingTime"}));
  EXPECT_EQ(Sql("select name from pragma_table_info('T_AppliedOperation')"), Lines{"Id"});

  TDoorlockRecordManager again;
  EXPECT_TRUE(again.OpenConfigured(Folder()));  // no [Database] Url: Client.db in the folder
  EXPECT_EQ(again.StatusLine(), "record store: SQLite " + DbPath() + ": opened");
  EXPECT_EQ(LogLines().size(), 1u);  // an existing file is opened silently
}

// The log is GBK throughout: the paths joined to its texts are converted like the texts, not
// written as the file system's UTF-8 bytes.
TEST_P(SqliteFile, PathsInTheLogAreGbkLikeTheRestOfTheLine) {
  std::string desk = folder_.File("前台一号") + "/", broken = folder_.File("前台二号") + "/";
  std::filesystem::create_directories(desk);
  std::filesystem::create_directories(broken);
  WriteFileText(broken + "Client.db", "this is no database\n" + std::string(8192, 'x'));
  {
    TDoorlockRecordManager store;
    EXPECT_TRUE(store.OpenConfigured(desk));
  }
  {
    TDoorlockRecordManager store;
    EXPECT_FALSE(store.OpenConfigured(broken));
    EXPECT_FALSE(store.InsertRoom("0001101", At(2024, 5, 1, 14, 30, 0)));
  }
  std::string text = ReadFileText(log_.FileName);
  Lines entries;  // the bytes after each time stamp, as they are in the file
  for (size_t pos = 0, end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2)
    entries.push_back(text.substr(pos + 20, end - pos - 20));
  EXPECT_EQ(entries, (Lines{Gbk("新建数据库" + desk + "Client.db"), "file is not a database",
                            "file is not a database",
                            Gbk("数据库未能保存，记录已暂存到" + broken + "Client.pending")}));
}

// A Client.db from before kept operations existed is opened as it is, and gets the table of
// their ids when the first one is applied.
TEST_P(SqliteFile, FileFromBeforeGetsTheTableOfIdsAtTheFirstKeptOperation) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(DbPath().c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "create table T_Room(RoomNo text, LastCheckInTime text);"
                         "create table T_IssueCardRecord(RegisterId text, CardNo text, RoomNo text,"
                         " CardType integer, LastCheckInTime text, CheckInTime text,"
                         " CheckOutTime text, IsCopy integer, GuestName text, OpratingTime text)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  TPendingOperation kept;
  kept.Kind = TPendingKind::RoomTime;
  kept.Id = NewOperationId();
  kept.RoomNo = "0001101";
  kept.Time = At(2024, 5, 1, 14, 30, 0);
  WriteFileText(folder_.File("Client.pending"), FormatPendingLine(kept));

  TDoorlockRecordManager store;
  ASSERT_TRUE(store.OpenConfigured(Folder()));
  EXPECT_EQ(store.StatusLine(), "record store: SQLite " + DbPath() + ": opened");
  EXPECT_EQ(Sql("select RoomNo, LastCheckInTime from T_Room"),
            Lines{"0001101|2024-05-01 14:30:00"});
  EXPECT_EQ(Sql("select Id from T_AppliedOperation"), Lines{kept.Id});
  EXPECT_EQ(LogLines(), (Lines{"新建房间0001101", "暂存记录已写入数据库: 1"}));
  EXPECT_EQ(ReadFileText(folder_.File("Client.pending")), "");
}

// What a file found in the program folder becomes, and what the start-up report says of it.
TEST_P(SqliteFile, FilesFoundAtStartUp) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> prepare;
    bool opens;
    const char* state;
    Lines log;
    const char* rooms;  // rows of T_Room afterwards
  };
  auto sql = [](const char* statement) {
    return [statement](const std::string& path) {
      sqlite3* db = nullptr;
      sqlite3_open(path.c_str(), &db);
      sqlite3_exec(db, statement, nullptr, nullptr, nullptr);
      sqlite3_close(db);
    };
  };
  const Case cases[] = {
      {"empty file", [](const std::string& path) { WriteFileText(path, ""); }, true, "created",
       {"新建数据库"}, "0"},
      {"database without tables", sql("create table Other(x)"), true, "created", {"新建数据库"},
       "0"},
      {"only T_Room, a room twice", sql("create table T_Room(RoomNo text, LastCheckInTime text);"
                          "insert into T_Room values('0001101', '2024-05-01 14:00:00');"
                          "insert into T_Room values('0001101', '2024-05-01 15:00:00')"),
       true, "created", {"新建数据库"}, "2"},
      {"both tables", sql("create table t_room(RoomNo, LastCheckInTime);"
                          "create table T_ISSUECARDRECORD(RegisterId)"),
       true, "opened", {}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(DbPath());
    std::filesystem::remove(log_.FileName);
    c.prepare(DbPath());
    TDoorlockRecordManager store;
    EXPECT_EQ(store.Open(DbPath()), c.opens);
    EXPECT_EQ(store.StatusLine(), "record store: SQLite " + DbPath() + ": " + c.state);
    Lines expected;
    for (const std::string& line : c.log) expected.push_back(line + DbPath());
    EXPECT_EQ(LogLines(), expected);
    EXPECT_EQ(Sql("select count(*) from sqlite_master where type='table'"
                  " and lower(name) in ('t_room', 't_issuecardrecord')"),
              Lines{"2"});
    EXPECT_EQ(Sql("select count(*) from T_Room"), Lines{c.rooms});
  }
}

TEST_P(SqliteFile, UnopenableFileIsLoggedLeftAsItIsAndEveryOperationLogsItAgain) {
  struct Case {
    const char* name;
    std::string path;
    const char* content;  // written to the path first unless null
    const char* error;
    const char* state;
  };
  const Case cases[] = {
      {"missing folder", folder_.File("gone/Client.db"), nullptr, "unable to open database file",
       "connection failed (unable to open database file)"},
      {"not a database", folder_.File("Client.db"), "this is no database, just some text\n",
       "file is not a database", "not a database"},
      {"not a database, longer than a page", folder_.File("Client.db"),
       "SQLite format 2\n", "file is not a database", "not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log_.FileName);
    std::string content = c.content ? std::string(c.content) + std::string(8192, 'x') : "";
    if (c.content) WriteFileText(c.path, content);
    TDoorlockRecordManager store;
    EXPECT_FALSE(store.Open(c.path));
    EXPECT_EQ(store.StatusLine(), "record store: SQLite " + c.path + ": " + c.state);
    TDateTime t = At(2024, 5, 1, 14, 30, 0);
    EXPECT_EQ(store.GetLastCheckInTime("0001101"), std::nullopt);
    EXPECT_FALSE(store.UpdateLastCheckInTime("0001101", t));
    EXPECT_FALSE(store.InsertRoom("0001101", t));
    EXPECT_FALSE(store.SaveIssueCardRecord("", "0", "0001101", 1, t, t, t, false, "Test", t));
    EXPECT_EQ(LogLines(), Lines(5, c.error));
    // A file that was there is left byte for byte; none is made where there was none.
    EXPECT_EQ(ReadFileText(c.path), content);
    EXPECT_EQ(std::filesystem::exists(c.path), c.content != nullptr);
  }
}

// A file the server may read but not write: reported as read-only, copy-card times still read,
// writes fail with the database's text. The server does not run as root, and root may write
// anything, so the store is opened in a child process as an unprivileged user.
TEST_P(SqliteFile, ReadOnlyFileIsReportedAndReadButNotWritten) {
  {
    TDoorlockRecordManager store;
    ASSERT_TRUE(store.Open(DbPath()));
    ASSERT_TRUE(store.InsertRoom("0001101", At(2024, 5, 1, 14, 0, 0)));
  }
  std::filesystem::permissions(DbPath(), std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
  std::filesystem::permissions(folder_.Path(), std::filesystem::perms::all);
  std::filesystem::remove(log_.FileName);
  EXPECT_EQ(OpenUnprivileged(DbPath(), folder_.File("report.txt")),
            "110\nrecord store: SQLite " + DbPath() + ": read-only");
  EXPECT_EQ(Sql("select LastCheckInTime from T_Room"), Lines{"2024-05-01 14:00:00"});
}

// The store writes through the write-ahead log, switched on in the file at the first open; once
// the last connection closes, everything is back in Client.db. A read-only file is read in the
// mode it has and never switched, and reported read-only: one made by another program, and the
// store's own in a folder where the log's -shm file cannot be made.
TEST_P(SqliteFile, WritableFileGoesToTheWriteAheadLogAReadOnlyOneStaysAsItIs) {
  {
    TDoorlockRecordManager store;
    ASSERT_TRUE(store.Open(DbPath()));
    ASSERT_TRUE(store.InsertRoom("0001101", At(2024, 5, 1, 14, 0, 0)));
    EXPECT_EQ(Sql("pragma journal_mode"), Lines{"wal"});
    EXPECT_TRUE(std::filesystem::exists(DbPath() + "-wal"));
  }
  EXPECT_FALSE(std::filesystem::exists(DbPath() + "-wal"));
  EXPECT_EQ(Sql("select RoomNo, LastCheckInTime from T_Room"),
            Lines{"0001101|2024-05-01 14:00:00"});

  std::string other = folder_.File("Other.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db,
                         "create table T_Room(RoomNo text, LastCheckInTime text);"
                         "create table T_IssueCardRecord(RegisterId text);"
                         "insert into T_Room values('0001101', '2024-05-01 14:00:00')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  auto readOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                  std::filesystem::perms::others_read;
  std::filesystem::permissions(other, readOnly);
  std::filesystem::permissions(DbPath(), readOnly);
  std::filesystem::permissions(folder_.Path(), std::filesystem::perms::all);
  TestFolder reports;
  std::filesystem::permissions(reports.Path(), std::filesystem::perms::all);
  std::string report = reports.File("report.txt");
  EXPECT_EQ(OpenUnprivileged(other, report), "110\nrecord store: SQLite " + other + ": read-only");
  // The store's own file, in the log's mode, in a folder where the log's files cannot be made.
  std::filesystem::permissions(folder_.Path(), std::filesystem::perms::others_write |
                                                   std::filesystem::perms::group_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(OpenUnprivileged(DbPath(), report), "110\nrecord store: SQLite " + DbPath() + ": read-only");
  std::filesystem::permissions(folder_.Path(), std::filesystem::perms::all);
  ASSERT_EQ(sqlite3_open_v2(other.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* mode = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "pragma journal_mode", -1, &mode, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(mode), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(mode, 0)), "delete");
  sqlite3_finalize(mode);
  sqlite3_close(db);
  EXPECT_FALSE(std::filesystem::exists(other + "-wal"));
}

TEST_P(SqliteFile, StoredTimeThatIsNoDateTimeIsLoggedAndReadsAsNone) {
  TDoorlockRecordManager store;
  ASSERT_TRUE(store.Open(DbPath()));
  struct Case {
    const char* stored;  // SQL literal
    std::optional<TDateTime> expected;
    const char* logged;  // null: nothing logged
  };
  const Case cases[] = {
      {"'2024-02-29 23:59:59'", At(2024, 2, 29, 23, 59, 59), nullptr},
      {"'0099-01-01 00:00:00'", At(99, 1, 1, 0, 0, 0), nullptr},
      {"null", std::nullopt, nullptr},
      {"'2023-02-29 12:00:00'", std::nullopt, "'2023-02-29 12:00:00' is not a valid date and time"},
      {"'2024-05-01 24:00:00'", std::nullopt, "'2024-05-01 24:00:00' is not a valid date and time"},
      {"'2024-05-01 14:30'", At(2024, 5, 1, 14, 30, 0), nullptr},  // written by hand
      {"'2024/05/01 14:30:00'", std::nullopt, "'2024/05/01 14:30:00' is not a valid date and time"},
      {"'2024-05-01 14:3x:00'", std::nullopt, "'2024-05-01 14:3x:00' is not a valid date and time"},
      {"''", std::nullopt, "'' is not a valid date and time"},
      {"45413.6", std::nullopt, "'45413.6' is not a valid date and time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::filesystem::remove(log_.FileName);
    Sql("delete from T_Room; insert into T_Room values('0001101', " + std::string(c.stored) + ")");
    EXPECT_EQ(store.GetLastCheckInTime("0001101"), c.expected);
    EXPECT_EQ(LogLines(), c.logged ? Lines{c.logged} : Lines{});
  }
}

// ---- The shared server

class ServerStore : public RecordStore {
 protected:
  std::string Where() const {
    return "host=127.0.0.1 port=" + std::to_string(Cluster().Port()) + " dbname=" + database_ +
           " user=postgres";
  }
};
INSTANTIATE_TEST_SUITE_P(Server, ServerStore, testing::Values(Backend::PostgreSQL), BackendName);

TEST_P(ServerStore, SchemaIsMadeOnceWithTheRoomKeyUniqueAndAVersion) {
  {
    TDoorlockRecordManager store;
    ASSERT_TRUE(store.OpenConfigured(Folder()));
    EXPECT_EQ(store.StatusLine(), "record store: PostgreSQL " + Where() + ": created");
  }
  EXPECT_EQ(TakeLog(), Lines{"新建数据库" + Where()});
  EXPECT_EQ(Sql("select Version from T_SchemaVersion"), Lines{"2"});
  EXPECT_EQ(Sql("select column_name from information_schema.columns"
                " where table_name='t_appliedoperation'"),
            Lines{"id"});
  EXPECT_EQ(Sql("select column_name from information_schema.columns where table_name='t_room'"
                " order by ordinal_position"),
            (Lines{"roomno", "lastcheckintime"}));
  EXPECT_EQ(Sql("select column_name from information_schema.columns"
                " where table_name='t_issuecardrecord' order by ordinal_position"),
            (Lines{"registerid", "cardno", "roomno", "cardtype", "lastcheckintime", "checkintime",
                   "checkouttime", "iscopy", "guestname", "opratingtime"}));
  EXPECT_THAT(Sql("select indexdef from pg_indexes where tablename='t_room'"),
              testing::ElementsAre(testing::HasSubstr("UNIQUE INDEX")));
  EXPECT_THAT(Sql("select indexdef from pg_indexes where tablename='t_issuecardrecord'"),
              testing::ElementsAre(testing::HasSubstr("(roomno, opratingtime)")));

  // Two desks starting at once on what is there now: both find it, neither makes it again.
  TDoorlockRecordManager deskA, deskB;
  std::thread other([&] { EXPECT_TRUE(deskB.OpenConfigured(Folder())); });
  EXPECT_TRUE(deskA.OpenConfigured(Folder()));
  other.join();
  EXPECT_EQ(deskA.StatusLine(), "record store: PostgreSQL " + Where() + ": opened");
  EXPECT_EQ(deskB.StatusLine(), deskA.StatusLine());
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(Sql("select count(*) from T_SchemaVersion"), Lines{"1"});
}

// The server goes away under a running store: every request fails quickly with the store's
// failure values, the reason is logged once, not per request, and once the server is back the
// store works again without being reopened.
TEST_P(ServerStore, LostServerFailsFastLogsOnceAndIsUsedAgainWhenBack) {
  TDoorlockRecordManager store;
  Open(store);
  TDateTime t = At(2024, 5, 1, 14, 30, 0);
  ASSERT_TRUE(store.UpdateLastCheckInTime("0001101", t));
  TakeLog();

  Cluster().Stop();
  auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(store.GetLastCheckInTime("0001101"), std::nullopt);
    EXPECT_FALSE(store.UpdateLastCheckInTime("0001101", t));
    EXPECT_FALSE(store.InsertRoom("0001102", t));
    EXPECT_FALSE(store.SaveIssueCardRecord("", "0", "0001101", 1, t, t, t, false, "Test", t));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  Lines down = TakeLog();
  // The lost connection, then the refused reconnection: each reason once.
  EXPECT_GE(down.size(), 1u);
  EXPECT_LE(down.size(), 3u) << testing::PrintToString(down);
  EXPECT_EQ(std::set<std::string>(down.begin(), down.end()).size(), down.size());

  Cluster().Start();
  std::optional<TDateTime> stored;
  for (int i = 0; i < 50 && !stored; ++i) {  // the next connection attempt is at most 1 s away
    stored = store.GetLastCheckInTime("0001101");
    if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(stored, t);
  EXPECT_TRUE(store.SaveIssueCardRecord("", "0", "0001101", 1, t, t, t, false, "Test", t));
  // The 20 records kept while it was away, and this one.
  EXPECT_EQ(Sql("select count(*) from T_IssueCardRecord"), Lines{"21"});
}

// A database made by a desk of the first version: the table of applied ids is added on opening,
// which is no new database.
TEST_P(ServerStore, VersionOneDatabaseIsMovedToTwo) {
  Sql("create table T_SchemaVersion(Version integer not null); insert into T_SchemaVersion values(1);"
      "create table T_Room(RoomNo text primary key, LastCheckInTime timestamp(0));"
      "create table T_IssueCardRecord(RegisterId text, CardNo text, RoomNo text, CardType integer,"
      " LastCheckInTime timestamp(0), CheckInTime timestamp(0), CheckOutTime timestamp(0),"
      " IsCopy boolean, GuestName text, OpratingTime timestamp(0));"
      "insert into T_Room values('0001101', '2024-05-01 14:00:00')");
  TDoorlockRecordManager store;
  ASSERT_TRUE(store.OpenConfigured(Folder()));
  EXPECT_EQ(store.StatusLine(), "record store: PostgreSQL " + Where() + ": opened");
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(Sql("select Version from T_SchemaVersion"), Lines{"2"});
  EXPECT_EQ(Sql("select count(*) from T_AppliedOperation"), Lines{"0"});
  EXPECT_EQ(store.GetLastCheckInTime("0001101"), At(2024, 5, 1, 14, 0, 0));
}

// A desk that starts while the server is down reports it, serves failures, and makes the tables
// itself when the server comes up.
TEST_P(ServerStore, ServerDownAtStartIsReportedAndUsedOnceUp) {
  Cluster().Stop();
  TDoorlockRecordManager store;
  EXPECT_FALSE(store.OpenConfigured(Folder()));
  EXPECT_THAT(store.StatusLine(),
              testing::StartsWith("record store: PostgreSQL " + Where() + ": connection failed ("));
  EXPECT_THAT(store.StatusLine(), testing::HasSubstr("Connection refused"));
  EXPECT_EQ(store.GetLastCheckInTime("0001101"), std::nullopt);
  Cluster().Start();
  bool stored = false;
  for (int i = 0; i < 50 && !stored; ++i) {
    stored = store.UpdateLastCheckInTime("0001101", At(2024, 5, 1, 14, 30, 0));
    if (!stored) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(stored);
  EXPECT_EQ(Sql("select RoomNo, LastCheckInTime from T_Room"),
            Lines{"0001101|2024-05-01 14:30:00"});
}

// Wherever the store names its database (start-up report, --check-config, log), the password of
// the Url is never shown, not even when the Url cannot be read.
TEST_P(ServerStore, PasswordIsNeverShown) {
  std::string port = std::to_string(FreeLoopbackPort());  // nothing listens there
  struct Case {
    std::string url;
    std::string described;
    std::string status;  // how the start-up report line begins
  };
  auto failed = [](const std::string& where) {
    return "record store: " + where + ": connection failed (";
  };
  const Case cases[] = {
      {"postgresql://desk:s3cret@127.0.0.1:" + port + "/hotel",
       "PostgreSQL host=127.0.0.1 port=" + port + " dbname=hotel user=desk",
       failed("PostgreSQL host=127.0.0.1 port=" + port + " dbname=hotel user=desk")},
      {"host=127.0.0.1 port=" + port + " dbname=hotel user=desk password=s3cret",
       "PostgreSQL host=127.0.0.1 port=" + port + " dbname=hotel user=desk",
       failed("PostgreSQL host=127.0.0.1 port=" + port + " dbname=hotel user=desk")},
      {"postgresql://desk:s3cret@127.0.0.1:" + port + "/hotel?sslmode=nonsense",
       "PostgreSQL host=127.0.0.1 port=" + port + " dbname=hotel user=desk",
       failed("PostgreSQL host=127.0.0.1 port=" + port + " dbname=hotel user=desk")},
      {"postgresql://desk:s3cret@[::1/hotel",
       "PostgreSQL (the Url is not a PostgreSQL URL or key=value string)",
       failed("PostgreSQL") + "the Url is not a PostgreSQL URL or key=value string)"},
      {"mysql://desk:s3cret@127.0.0.1/hotel",
       "PostgreSQL ([Database] Url is neither a postgresql:// URL nor a key=value string)",
       failed("PostgreSQL") + "[Database] Url is neither a postgresql:// URL nor a key=value string)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    WriteFileText(folder_.File("Option.ini"), "[Database]\r\nUrl=" + c.url + "\r\n");
    bool usable = true;
    EXPECT_EQ(DescribeStoreConfig(Folder(), usable), "record store: " + c.described);
    TDoorlockRecordManager store;
    EXPECT_FALSE(store.OpenConfigured(Folder()));
    EXPECT_FALSE(store.InsertRoom("0001101", At(2024, 5, 1, 14, 30, 0)));
    EXPECT_THAT(store.StatusLine(), testing::StartsWith(c.status));
    EXPECT_THAT(store.StatusLine(), testing::Not(testing::HasSubstr("s3cret")));
    Lines log = TakeLog();
    EXPECT_FALSE(log.empty());
    EXPECT_THAT(log, testing::Each(testing::Not(testing::HasSubstr("s3cret"))));
  }
}

}  // namespace
