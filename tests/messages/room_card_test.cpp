#include "messages/room_card.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device/doorlock.h"
#include "host/process_objects.h"
#include "messages/doorlock_record_manager.h"
#include "messages/sqlite_store.h"
#include "tests/test_folder.h"

namespace {

using namespace std::chrono;

TDateTime At(int y, unsigned mo, unsigned d, int h, int mi) {
  return local_days{year{y} / mo / d} + hours{h} + minutes{mi};
}

// Keeps the begin time it was asked to write; writes or refuses as told.
class RecordingDoorlock : public TBaseDoorlock {
 public:
  bool WriteCard(const std::string&, const std::string&, const std::string&, const std::string&,
                 const std::string&, TDateTime beginTime, TDateTime beginTimeCopy, TDateTime,
                 TDateTime, bool, int64_t& cardNo) override {
    EXPECT_EQ(beginTime, beginTimeCopy);
    Begin = beginTime;
    if (Writes) cardNo = kCardNo;
    return Writes;
  }

  static constexpr int64_t kCardNo = 202406010845101;
  bool Writes = true;
  std::optional<TDateTime> Begin;
};

// A program folder with its log, options, Client.db and the recording device in the
// process-wide places. Issue records are always kept.
class RoomCardTest : public testing::Test {
 protected:
  RoomCardTest() : log_(folder_.File("x.LOG")), options_(folder_.File("Option.ini")) {
    log_.Enabled = [] { return true; };
    options_.DelayMinutes = 30;
    options_.SaveDoorlockRecord = true;
    LogFile = &log_;
    SysOption = &options_;
    Doorlock = &device_;
    DoorlockRecordManager = &store_;
  }
  ~RoomCardTest() override {
    LogFile = nullptr;
    SysOption = nullptr;
    Doorlock = nullptr;
    DoorlockRecordManager = nullptr;
  }

  TestFolder folder_;
  TLogFile log_;
  TSysOption options_;
  RecordingDoorlock device_;
  TDoorlockRecordManager store_;
};

const TDateTime kCheckIn = At(2024, 5, 1, 14, 0);  // the request's, delay already applied
const TDateTime kCheckOut = At(2024, 5, 3, 12, 30);
const TDateTime kNow = At(2024, 6, 1, 9, 15);
const TDateTime kThisCheckIn = kNow - minutes(30);  // now less DelayMinutes
const TDateTime kStored = At(2024, 5, 20, 16, 0);   // the room's time from an earlier card

TRoomCard Card(bool isCopy) {
  TRoomCard card;
  card.RegisterId = "R1";
  card.BuildingCode = "00";
  card.FloorCode = "01";
  card.RoomNo = "101";
  card.GuestName = "guest";
  card.CheckInTime = kCheckIn;
  card.CheckOutTime = kCheckOut;
  card.IsCopy = isCopy;
  return card;
}

// {UseNativeDoorlockDb, IsCopy, stored time present, card written} → the begin time worked out
// and written, the room's time afterwards, the result, and the one issue record.
TEST_F(RoomCardTest, BeginTimeAndStoredTimeOfEveryKindOfCard) {
  struct Case {
    const char* name;
    bool native, copy, stored, writes;
    TDateTime begin;                    // returned by CardBeginTime, written on the card
    std::optional<TDateTime> roomTime;  // the room's time afterwards
    bool result;
  };
  const Case cases[] = {
      {"no store, new card", false, false, false, true, kCheckIn, std::nullopt, true},
      {"no store, new card, a time stored", false, false, true, true, kCheckIn, kStored, true},
      {"no store, copy card", false, true, false, true, kCheckIn, std::nullopt, true},
      {"no store, copy card, a time stored", false, true, true, true, kCheckIn, kStored, true},
      {"new card, first of the room", true, false, false, true, kThisCheckIn, kThisCheckIn, true},
      {"new card replaces the stored time", true, false, true, true, kThisCheckIn, kThisCheckIn,
       true},
      {"copy card keeps the stored time", true, true, true, true, kStored, kStored, true},
      {"copy card of a room without a time stores this check-in", true, true, false, true,
       kThisCheckIn, kThisCheckIn, true},
      {"new card not written stores nothing", true, false, true, false, kThisCheckIn, kStored,
       false},
      {"copy card not written has stored the room all the same", true, true, false, false,
       kThisCheckIn, kThisCheckIn, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    TRoomCard card = Card(c.copy);
    {
      TDoorlockRecordManager before;
      ASSERT_TRUE(before.Open(folder.File("Client.db")));
      if (c.stored) ASSERT_TRUE(before.InsertRoom(card.RoomKey(), kStored));
    }
    options_.UseNativeDoorlockDb = c.native;
    device_.Writes = c.writes;
    device_.Begin.reset();

    // Worked out alone first, on a copy of the store as it was (closed: nothing in its log).
    std::filesystem::copy_file(folder.File("Client.db"), folder.File("Copy.db"));
    ASSERT_TRUE(store_.Open(folder.File("Copy.db")));
    EXPECT_EQ(CardBeginTime(card, kNow), c.begin);
    ASSERT_TRUE(store_.Open(folder.File("Client.db")));

    int64_t cardNo = 0;
    EXPECT_EQ(IssueRoomCard(card, cardNo, kNow), c.result);
    EXPECT_EQ(device_.Begin, c.begin);
    EXPECT_EQ(cardNo, c.writes ? RecordingDoorlock::kCardNo : 0);
    EXPECT_EQ(store_.GetLastCheckInTime("00" "01" "101"), c.roomTime);

    TStoreSnapshot snapshot;
    std::string error;
    ASSERT_TRUE(ReadSqliteSnapshot(folder.File("Client.db"), snapshot, error)) << error;
    TIssueCardRecord expected{"R1",     std::to_string(cardNo), "0001101", 1, c.begin, kCheckIn,
                              kCheckOut, c.copy,                "guest",   kNow};
    EXPECT_EQ(snapshot.Records, std::vector{expected});
  }
}

// The card was written but its time could not be stored: the request fails, and the number of
// the card now in the guest's hand is still reported.
TEST_F(RoomCardTest, NewCardWhoseTimeCannotBeStoredFailsWithItsNumber) {
  std::string path = folder_.File("Client.db");
  std::filesystem::create_directories(path);  // a folder: never a database
  EXPECT_FALSE(store_.Open(path));
  options_.UseNativeDoorlockDb = true;
  int64_t cardNo = 0;
  EXPECT_FALSE(IssueRoomCard(Card(false), cardNo, kNow));
  EXPECT_EQ(device_.Begin, kThisCheckIn);
  EXPECT_EQ(cardNo, RecordingDoorlock::kCardNo);
}

// Without a device nothing is written, and the issue record says so.
TEST_F(RoomCardTest, WithoutDeviceTheCardFailsAndItsRecordHasNoNumber) {
  ASSERT_TRUE(store_.Open(folder_.File("Client.db")));
  Doorlock = nullptr;
  int64_t cardNo = 0;
  EXPECT_FALSE(IssueRoomCard(Card(false), cardNo, kNow));
  TStoreSnapshot snapshot;
  std::string error;
  ASSERT_TRUE(ReadSqliteSnapshot(folder_.File("Client.db"), snapshot, error)) << error;
  ASSERT_EQ(snapshot.Records.size(), 1u);
  EXPECT_EQ(snapshot.Records[0].CardNo, "0");
}

}  // namespace
