// Moving a desk's Client.db into the configured store, on each backend as the target.
#include "messages/store_import.h"

#include <gmock/gmock.h>

#include <sstream>

#include "platform/codepage.h"
#include "tests/messages/store_backends.h"

namespace {

using namespace std::chrono;
using Lines = std::vector<std::string>;

// Builds a local wall-clock time from calendar parts, so At(2024, 5, 1, 14, 0) is the value that
// Rooms() and Records() print as "2024-05-01 14:00:00" on either backend.
TDateTime At(int y, unsigned mo, unsigned d, int h, int mi) {
  return local_days{year{y} / mo / d} + hours{h} + minutes{mi};
}

// The target is the store that StoreTest configures for the backend; the source is always a SQLite
// Client.db kept in oldFolder_.
class Import : public StoreTest {
 protected:
  // The desk's old Client.db, in a folder of its own, made by the store itself.
  std::string OldDesk(const std::string& extraSql = "") {
    // A separate folder keeps this file apart from DbPath(), the configured SQLite store;
    // importing that file into itself is checked on its own in WhatCannotBeImported.
    std::string path = oldFolder_.File("Client.db");
    {
      // The manager is scoped so that it closes before extraSql opens the file and before the
      // import reads it.
      TDoorlockRecordManager old;
      EXPECT_TRUE(old.Open(path));
      TDateTime t = At(2024, 5, 1, 14, 0);
      EXPECT_TRUE(old.InsertRoom("0001101", t));                      // only at the old desk
      EXPECT_TRUE(old.InsertRoom("0001102", At(2024, 5, 2, 9, 0)));   // newer than the shared one
      EXPECT_TRUE(old.InsertRoom("0001103", At(2024, 4, 1, 9, 0)));   // older than the shared one
      // The room name goes in as GBK, and the expected rows show it read back as UTF-8.
      EXPECT_TRUE(old.InsertRoom(platform::Utf8ToGbk("一楼101"), t));
      for (int i = 0; i < 2; ++i)  // the same card twice in one second: two records
        EXPECT_TRUE(old.SaveIssueCardRecord("R1", "202405011400101", "0001101", 1, t, t,
                                            At(2024, 5, 3, 12, 0), false,
                                            platform::Utf8ToGbk("张三"), t));
      // A copy card with an empty record id and card "0"; it is the third expected record, with
      // IsCopy printed as 1.
      EXPECT_TRUE(old.SaveIssueCardRecord("", "0", "0001102", 1, t, t, t, true, "Test", t));
    }
    // extraSql goes straight to SQLite, bypassing the manager, so it can plant rows the manager
    // would not write.
    if (!extraSql.empty()) {
      sqlite3* db = nullptr;
      sqlite3_open(path.c_str(), &db);
      EXPECT_EQ(sqlite3_exec(db, extraSql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    return path;
  }

  // Returns ImportStore's status: these tests expect 0 on success, 1 when the source cannot be
  // read or the target refuses a row, and 2 for a missing file or the store itself.
  int Run(const std::string& file, std::string& output) {
    std::ostringstream out;
    int status = ImportStore(Folder(), file, out);
    output = out.str();
    return status;
  }

  // Rows are ordered by RoomNo, so "一楼101" comes last: its UTF-8 bytes sort above ASCII digits.
  Lines Rooms() { return Sql("select RoomNo, LastCheckInTime from T_Room order by RoomNo"); }
  // IsCopy is cast so that both backends print 0 or 1. Ordering by CardNo descending puts card "0"
  // after the long card number.
  Lines Records() {
    return Sql("select RoomNo, CardNo, GuestName, cast(IsCopy as integer), LastCheckInTime,"
               " CheckOutTime, OpratingTime from T_IssueCardRecord order by RoomNo, CardNo desc");
  }

  TestFolder oldFolder_;
};
// Each TEST_P below runs once with SQLite and once with PostgreSQL as the target.
NORVIK_BOTH_BACKENDS(Import);

// Trace of the counts. Rooms 0001101 and 一楼101 are new (2). 0001102 at 05-02 09:00 is later than
// the shared 05-01 08:00 (1). 0001103 at 04-01 is earlier and stays unchanged (1). Of the three
// old records, one of the two equal ones is already there, so 2 are added and 1 is counted as
// already. Equal records are matched one to one, not collapsed, which is why two equal rows
// remain.
TEST_P(Import, CopiesRoomsAndRecordsOnceKeepingTheLaterTime) {
  std::string file = OldDesk();
  {
    // The scope closes this connection before the import runs.
    TDoorlockRecordManager shared;  // what the other desks stored already
    ASSERT_TRUE(shared.OpenConfigured(Folder()));
    ASSERT_TRUE(shared.InsertRoom("0001102", At(2024, 5, 1, 8, 0)));
    ASSERT_TRUE(shared.InsertRoom("0001103", At(2024, 5, 1, 8, 0)));
    TDateTime t = At(2024, 5, 1, 14, 0);  // one of the two equal records is there already
    ASSERT_TRUE(shared.SaveIssueCardRecord("R1", "202405011400101", "0001101", 1, t, t,
                                           At(2024, 5, 3, 12, 0), false,
                                           platform::Utf8ToGbk("张三"), t));
  }
  const Lines rooms = {"0001101|2024-05-01 14:00:00", "0001102|2024-05-02 09:00:00",
                       "0001103|2024-05-01 08:00:00", "一楼101|2024-05-01 14:00:00"};
  const Lines records = {
      "0001101|202405011400101|张三|0|2024-05-01 14:00:00|2024-05-03 12:00:00|2024-05-01 14:00:00",
      "0001101|202405011400101|张三|0|2024-05-01 14:00:00|2024-05-03 12:00:00|2024-05-01 14:00:00",
      "0001102|0|Test|1|2024-05-01 14:00:00|2024-05-01 14:00:00|2024-05-01 14:00:00"};

  std::string output;
  // On failure, the import's output is printed to explain the status.
  EXPECT_EQ(Run(file, output), 0) << output;
  EXPECT_THAT(output, testing::HasSubstr("2 rooms added, 1 rooms given a later check-in time, "
                                         "1 rooms unchanged; 2 issue records added, 1 already"));
  EXPECT_EQ(Rooms(), rooms);
  EXPECT_EQ(Records(), records);

  // Again: nothing changes.
  EXPECT_EQ(Run(file, output), 0) << output;
  // On the second run all 4 rooms and all 3 records match, so the counts show that the import is
  // idempotent.
  EXPECT_THAT(output, testing::HasSubstr("0 rooms added, 0 rooms given a later check-in time, "
                                         "4 rooms unchanged; 0 issue records added, 3 already"));
  EXPECT_EQ(Rooms(), rooms);
  EXPECT_EQ(Records(), records);
}

TEST_P(Import, WhatCannotBeImported) {
  struct Case {
    const char* name;
    std::function<std::string()> file;
    int status;
    const char* says;
  };
  // A missing file gives status 2. An unreadable file and an empty file both give status 1. SQLite
  // treats the empty file as a database with no tables, so its failure is the missing T_Room.
  const Case cases[] = {
      {"no such file", [&] { return oldFolder_.File("gone.db"); }, 2, "no file"},
      {"not a database",
       [&] {
         // 4096 bytes of 'x' have no SQLite header, so SQLite reports its own "file is not a
         // database" error.
         WriteFileText(oldFolder_.File("notes.db"), std::string(4096, 'x'));
         return oldFolder_.File("notes.db");
       },
       1, "file is not a database"},
      {"no tables",
       [&] {
         WriteFileText(oldFolder_.File("empty.db"), "");
         return oldFolder_.File("empty.db");
       },
       1, "no such table: T_Room"},
  };
  for (const Case& c : cases) {
    // Labels each failing expectation with the case's name.
    SCOPED_TRACE(c.name);
    std::string output;
    EXPECT_EQ(Run(c.file(), output), c.status);
    EXPECT_THAT(output, testing::HasSubstr(c.says));
  }
  // Only on SQLite is DbPath() the configured store. OpenConfigured creates that file before it is
  // offered as the source.
  if (!Postgres()) {  // the configured Client.db into itself
    TDoorlockRecordManager store;
    ASSERT_TRUE(store.OpenConfigured(Folder()));
    std::string output;
    EXPECT_EQ(Run(DbPath(), output), 2);
    EXPECT_THAT(output, testing::HasSubstr("is the configured record store itself"));
  }
}

// Rows an older program or a hand left with times that are no date-times are left out and
// counted; a failure part-way leaves nothing imported.
TEST_P(Import, UnreadableRowsAreCountedAndAFailureImportsNothing) {
  // This plants a room whose time is 'yesterday', a record with month 13, and a record with only
  // RoomNo set. The first two are the 2 rows left out. The null-time record plus the 3 from
  // OldDesk make the 4 records added to this test's fresh target.
  std::string file = OldDesk(
      "insert into T_Room values('0002201', 'yesterday');"
      "insert into T_IssueCardRecord(RoomNo, OpratingTime) values('0002201', '2024-13-01 00:00:00');"
      "insert into T_IssueCardRecord(RoomNo) values('0002202')");  // null times are kept
  std::string output;
  EXPECT_EQ(Run(file, output), 0) << output;
  EXPECT_THAT(output, testing::HasSubstr("4 issue records added"));
  EXPECT_THAT(output, testing::HasSubstr("; 2 rows left out (a time that is not a date-time)"));
  EXPECT_EQ(Sql("select count(*) from T_IssueCardRecord where RoomNo='0002202'"
                " and OpratingTime is null"),
            Lines{"1"});

  // A record the target refuses: the rooms copied before it are rolled back too.
  std::string second = oldFolder_.File("second.db");
  {
    // A second source holding one room and one record that the target will refuse.
    TDoorlockRecordManager old;
    ASSERT_TRUE(old.Open(second));
    TDateTime t = At(2024, 6, 1, 10, 0);
    ASSERT_TRUE(old.InsertRoom("0003301", t));
    ASSERT_TRUE(old.SaveIssueCardRecord("", "0", "0003301", 1, t, t, t, false, "refuse me", t));
  }
  // The target is made to refuse that guest name: a check constraint on PostgreSQL, an aborting
  // trigger on SQLite. Either way the insert fails after room 0003301 has been copied.
  if (Postgres())
    Sql("alter table T_IssueCardRecord add constraint Refuse check (GuestName <> 'refuse me')");
  else
    Sql("create trigger Refuse before insert on T_IssueCardRecord when new.GuestName='refuse me'"
        " begin select raise(abort, 'record refused'); end");
  EXPECT_EQ(Run(second, output), 1);
  EXPECT_THAT(output, testing::HasSubstr("nothing was imported"));
  // A count of 0 for the room shows that the whole import was rolled back.
  EXPECT_EQ(Sql("select count(*) from T_Room where RoomNo='0003301'"), Lines{"0"});
}

}  // namespace
