#include "messages/doorlock_record_manager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>
#include <vector>

#include "host/process_objects.h"
#include "platform/codepage.h"
#include "tests/file_text.h"
#include "tests/test_folder.h"

namespace {

using namespace std::chrono;

TDateTime At(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return local_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s};
}

std::string Gbk(std::string_view utf8) { return platform::Utf8ToGbk(utf8); }

// A store on Client.db in a fresh folder, with the process-wide log pointed at that folder.
class RecordStore : public testing::Test {
 protected:
  RecordStore() : log_(folder_.File("test.LOG")) {
    log_.Enabled = [] { return true; };
    LogFile = &log_;
  }
  ~RecordStore() override { LogFile = nullptr; }

  std::string DbPath() const { return folder_.File("Client.db"); }

  // The log's lines without their time stamps.
  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::string content = ReadFileText(log_.FileName);
    for (size_t at = 0, end; (end = content.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.push_back(content.substr(at + 20, end - at - 20));
    return lines;
  }

  // Runs `sql` on the file through a connection of its own; each row's columns joined by "|"
  // (NULL as "<null>"). The statement must succeed.
  std::vector<std::string> Sql(const std::string& sql) const {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(DbPath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    std::vector<std::string> rows;
    char* error = nullptr;
    auto collect = [](void* out, int count, char** values, char**) {
      std::string row;
      for (int i = 0; i < count; ++i) row += (i ? "|" : "") + std::string(values[i] ? values[i] : "<null>");
      static_cast<std::vector<std::string>*>(out)->push_back(row);
      return 0;
    };
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), collect, &rows, &error), SQLITE_OK) << error;
    sqlite3_free(error);
    sqlite3_close(db);
    return rows;
  }

  TestFolder folder_;
  TLogFile log_;
};

using Lines = std::vector<std::string>;

TEST_F(RecordStore, MissingFileIsCreatedWithBothTablesOnceAndLogged) {
  {
    TDoorlockRecordManager store;
    ASSERT_TRUE(store.Open(DbPath()));
  }
  EXPECT_EQ(LogLines(), Lines{Gbk("新建数据库") + DbPath()});
  EXPECT_EQ(Sql("select name from pragma_table_info('T_Room')"),
            (Lines{"RoomNo", "LastCheckInTime"}));
  EXPECT_EQ(Sql("select name from pragma_table_info('T_IssueCardRecord')"),
            (Lines{"RegisterId", "CardNo", "RoomNo", "CardType", "LastCheckInTime", "CheckInTime",
                   "CheckOutTime", "IsCopy", "GuestName", "OpratingTime"}));

  TDoorlockRecordManager again;
  EXPECT_TRUE(again.Open(DbPath()));
  EXPECT_EQ(LogLines().size(), 1u);  // an existing file is opened silently
}

TEST_F(RecordStore, UnopenableFileIsLoggedAndEveryOperationLogsItAgain) {
  struct Case {
    const char* name;
    std::string path;
    const char* content;  // written to the path first unless null
    const char* error;
  };
  const Case cases[] = {
      {"missing folder", folder_.File("gone/Client.db"), nullptr, "unable to open database file"},
      {"not a database", folder_.File("Client.db"), "this is no database, just some text\n",
       "file is not a database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(log_.FileName);
    if (c.content) WriteFileText(c.path, c.content);
    TDoorlockRecordManager store;
    EXPECT_FALSE(store.Open(c.path));
    TDateTime t = At(2024, 5, 1, 14, 30, 0);
    EXPECT_EQ(store.GetLastCheckInTime("0001101"), std::nullopt);
    EXPECT_FALSE(store.UpdateLastCheckInTime("0001101", t));
    EXPECT_FALSE(store.InsertRoom("0001101", t));
    EXPECT_FALSE(store.SaveIssueCardRecord("", "0", "0001101", 1, t, t, t, false, "Test", t));
    EXPECT_EQ(LogLines(), Lines(5, c.error));
    // A file that was there is left as it was.
    EXPECT_EQ(ReadFileText(c.path), c.content ? c.content : "");
  }
}

TEST_F(RecordStore, LastCheckInTimeIsKeptPerRoom) {
  TDoorlockRecordManager store;
  ASSERT_TRUE(store.Open(DbPath()));
  std::filesystem::remove(log_.FileName);

  EXPECT_EQ(store.GetLastCheckInTime("0001101"), std::nullopt);
  EXPECT_TRUE(LogLines().empty());  // no row is no failure

  EXPECT_TRUE(store.UpdateLastCheckInTime("0001101", At(2024, 5, 1, 14, 30, 5)));
  EXPECT_EQ(LogLines(), Lines{Gbk("新建房间") + "0001101"});
  EXPECT_EQ(store.GetLastCheckInTime("0001101"), At(2024, 5, 1, 14, 30, 5));

  EXPECT_TRUE(store.UpdateLastCheckInTime("0001101", At(2024, 12, 31, 23, 59, 59)));
  EXPECT_TRUE(store.InsertRoom("0001102", At(2025, 1, 2, 3, 4, 5)));
  EXPECT_EQ(LogLines(), (Lines{Gbk("新建房间") + "0001101", Gbk("新建房间") + "0001102"}));
  EXPECT_EQ(Sql("select RoomNo, LastCheckInTime from T_Room order by RoomNo"),
            (Lines{"0001101|2024-12-31 23:59:59", "0001102|2025-01-02 03:04:05"}));
  EXPECT_EQ(store.GetLastCheckInTime("0001101"), At(2024, 12, 31, 23, 59, 59));
}

TEST_F(RecordStore, RoomKeysAreValuesNotStatementText) {
  TDoorlockRecordManager store;
  ASSERT_TRUE(store.Open(DbPath()));
  ASSERT_TRUE(store.InsertRoom("0001101", At(2024, 5, 1, 8, 0, 0)));
  std::filesystem::remove(log_.FileName);

  const std::string keys[] = {"01'101", "' or '1'='1", "0\"1;--", Gbk("一楼101")};
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    EXPECT_EQ(store.GetLastCheckInTime(key), std::nullopt);  // matches no other room
    EXPECT_TRUE(store.UpdateLastCheckInTime(key, At(2024, 5, 2, 9, 0, 0)));
    EXPECT_EQ(store.GetLastCheckInTime(key), At(2024, 5, 2, 9, 0, 0));
  }
  EXPECT_EQ(LogLines().size(), std::size(keys));  // only the "新建房间" lines
  EXPECT_EQ(store.GetLastCheckInTime("0001101"), At(2024, 5, 1, 8, 0, 0));
  // Narrow text is GBK; the file holds UTF-8.
  EXPECT_EQ(Sql("select count(*) from T_Room where RoomNo='一楼101'"), Lines{"1"});
}

TEST_F(RecordStore, IssueRecordKeepsEveryColumn) {
  TDoorlockRecordManager store;
  ASSERT_TRUE(store.Open(DbPath()));
  EXPECT_TRUE(store.SaveIssueCardRecord("R20240501", "202405011400101", "0001101", 1,
                                        At(2024, 5, 1, 14, 0, 0), At(2024, 5, 1, 14, 0, 0),
                                        At(2024, 5, 3, 12, 30, 0), true, Gbk("张三"),
                                        At(2024, 5, 1, 14, 31, 2)));
  EXPECT_TRUE(store.SaveIssueCardRecord("", "0", "0001102", 1, At(2024, 5, 1, 0, 0, 0),
                                        At(2024, 4, 30, 23, 30, 0), At(2024, 5, 2, 0, 0, 0), false,
                                        "Test", At(2024, 5, 1, 0, 0, 1)));
  EXPECT_EQ(
      Sql("select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime,"
          " CheckOutTime, IsCopy, GuestName, OpratingTime from T_IssueCardRecord order by rowid"),
      (Lines{"R20240501|202405011400101|0001101|1|2024-05-01 14:00:00|2024-05-01 14:00:00|"
             "2024-05-03 12:30:00|1|张三|2024-05-01 14:31:02",
             "|0|0001102|1|2024-05-01 00:00:00|2024-04-30 23:30:00|2024-05-02 00:00:00|0|Test|"
             "2024-05-01 00:00:01"}));
  EXPECT_EQ(LogLines().size(), 1u);  // only the creation line
}

TEST_F(RecordStore, StoredTimeThatIsNoDateTimeIsLoggedAndReadsAsNone) {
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

TEST_F(RecordStore, DatabaseFailuresAreLoggedWithTheirText) {
  TDoorlockRecordManager store;
  ASSERT_TRUE(store.Open(DbPath()));
  TDateTime t = At(2024, 5, 1, 14, 30, 0);

  // An update that finds no row still succeeds when the insert after it is refused.
  Sql("create trigger Refuse before insert on T_Room begin select raise(abort, 'room refused'); end");
  std::filesystem::remove(log_.FileName);
  EXPECT_TRUE(store.UpdateLastCheckInTime("0001101", t));
  EXPECT_FALSE(store.InsertRoom("0001101", t));
  EXPECT_EQ(LogLines(), (Lines{"room refused", "room refused"}));

  Sql("drop table T_Room; drop table T_IssueCardRecord");
  std::filesystem::remove(log_.FileName);
  EXPECT_EQ(store.GetLastCheckInTime("0001101"), std::nullopt);
  EXPECT_FALSE(store.UpdateLastCheckInTime("0001101", t));
  EXPECT_FALSE(store.InsertRoom("0001101", t));
  EXPECT_FALSE(store.SaveIssueCardRecord("", "0", "0001101", 1, t, t, t, false, "Test", t));
  EXPECT_EQ(LogLines(), (Lines{"no such table: T_Room", "no such table: T_Room",
                               "no such table: T_Room", "no such table: T_IssueCardRecord"}));
}

TEST_F(RecordStore, ThreadsShareOneStore) {
  TDoorlockRecordManager store;
  ASSERT_TRUE(store.Open(DbPath()));
  std::filesystem::remove(log_.FileName);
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
  EXPECT_EQ(LogLines().size(), size_t(kThreads + 1));  // one "新建房间" per room, no failure
}

}  // namespace
