#include "messages/pending_operations.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "platform/codepage.h"
#include "tests/messages/store_backends.h"

namespace {

using namespace std::chrono;
using Lines = std::vector<std::string>;

TDateTime At(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return local_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s};
}

std::string Gbk(std::string_view utf8) { return platform::Utf8ToGbk(utf8); }

TPendingOperation Room(TPendingKind kind, std::string roomNo, TDateTime time) {
  TPendingOperation op;
  op.Kind = kind;
  op.Id = NewOperationId();
  op.RoomNo = std::move(roomNo);
  op.Time = time;
  return op;
}

TPendingOperation Record(TIssueCardRecord record) {
  TPendingOperation op;
  op.Id = NewOperationId();
  op.Record = std::move(record);
  return op;
}

// ---- Lines

TEST(PendingLine, EveryKindReadsBackAsWritten) {
  TDateTime t = At(2024, 5, 1, 14, 30, 5);
  // Names as the desk sends them: GBK, held as UTF-8 by the time they are kept.
  std::string name = platform::GbkToUtf8(Gbk("张三\t李四"));
  const TPendingOperation cases[] = {
      Room(TPendingKind::RoomTime, "0001101", t),
      Room(TPendingKind::NewRoom, "一楼\\t'1\n01\r", At(99, 1, 1, 0, 0, 0)),
      Record({"R1\t2", "202405011430101", "0001101", 1, t, t, At(2024, 5, 3, 12, 0, 0), true,
              name, t}),
      Record({"", "0", "a\\b\\\\", -3, std::nullopt, std::nullopt, std::nullopt, false,
              "\n\n", std::nullopt}),
  };
  for (const TPendingOperation& op : cases) {
    std::string line = FormatPendingLine(op);
    SCOPED_TRACE(line);
    ASSERT_EQ(line.back(), '\n');
    line.pop_back();
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);  // one line, whatever the texts
    EXPECT_EQ(ParsePendingLine(line), op);
  }
}

TEST(PendingLine, LinesThatAreNoOperation) {
  std::string id(32, 'a');
  const std::string cases[] = {
      "",
      "Unknown\t" + id + "\t0001101\t2024-05-01 14:30:00",
      "RoomTime\t" + id + "\t0001101",                              // a field short
      "RoomTime\t" + id + "\t0001101\t2024-05-01 14:30:00\textra",  // one too many
      "RoomTime\t" + std::string(31, 'a') + "\t0001101\t2024-05-01 14:30:00",
      "RoomTime\t" + std::string(32, 'A') + "\t0001101\t2024-05-01 14:30:00",
      "RoomTime\t" + id + "\t0001101\t",                    // a room's time is never null
      "RoomTime\t" + id + "\t0001101\t2024-02-30 14:30:00",
      "NewRoom\t" + id + "\t00\\x01101\t2024-05-01 14:30:00",  // no such escape
      "NewRoom\t" + id + "\t0001101\\\t2024-05-01 14:30:00",   // escape cut off
      "IssueRecord\t" + id + "\tR\t0\t0001101\t1\t\t\t\t2\tTest\t",  // IsCopy neither 0 nor 1
      "IssueRecord\t" + id + "\tR\t0\t0001101\tx\t\t\t\t0\tTest\t",  // CardType no number
  };
  for (const std::string& line : cases) EXPECT_EQ(ParsePendingLine(line), std::nullopt) << line;
}

TEST(PendingLine, IdsAreHexAndNeverRepeat) {
  std::set<std::string> ids;
  for (int i = 0; i < 1000; ++i) ids.insert(NewOperationId());
  EXPECT_EQ(ids.size(), 1000u);
  EXPECT_THAT(*ids.begin(), testing::MatchesRegex("[0-9a-f]{32}"));
}

// ---- The file

class PendingFileTest : public testing::Test {
 protected:
  std::string Path() const { return folder_.File("Client.pending"); }
  Lines Read() {
    Lines lines;
    off_t size = 0;
    std::string error;
    EXPECT_TRUE(TPendingFile(Path()).Read(lines, size, error)) << error;
    return lines;
  }
  TestFolder folder_;
};

TEST_F(PendingFileTest, AppendsInOrderAndCutsATornLastLine) {
  TPendingFile file(Path());
  EXPECT_FALSE(file.HasContent());
  EXPECT_EQ(Read(), Lines{});  // no file is no operation
  TPendingOperation first = Room(TPendingKind::RoomTime, "0001101", At(2024, 5, 1, 14, 30, 0));
  TPendingOperation second = Record({"R", "0", "0001101", 1, {}, {}, {}, false, "Test", {}});
  std::string error;
  ASSERT_TRUE(file.Append(first, error)) << error;
  struct stat info {};
  ASSERT_EQ(::stat(Path().c_str(), &info), 0);
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0640u & ~mask);  // never readable by others

  // A crash in the middle of a write: cut inside the time, the rest would read as 14:03.
  std::string torn = FormatPendingLine(Room(TPendingKind::RoomTime, "0001102",
                                            At(2024, 5, 1, 14, 30, 0)));
  torn.resize(torn.find("14:3") + 4);
  ASSERT_TRUE(ParsePendingLine(torn).has_value());
  WriteFileText(Path(), ReadFileText(Path()) + torn);
  Lines lines = Read();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(ParsePendingLine(lines[0]), first);

  ASSERT_TRUE(file.Append(second, error)) << error;
  EXPECT_EQ(ReadFileText(Path()), FormatPendingLine(first) + FormatPendingLine(second));
}

TEST_F(PendingFileTest, ClearedOnlyWhenNothingWasAppendedSinceItWasRead) {
  TPendingFile file(Path());
  std::string error;
  ASSERT_TRUE(file.Append(Room(TPendingKind::NewRoom, "1", At(2024, 5, 1, 0, 0, 0)), error));
  Lines lines;
  off_t size = 0;
  ASSERT_TRUE(file.Read(lines, size, error));
  ASSERT_TRUE(file.Append(Room(TPendingKind::NewRoom, "2", At(2024, 5, 1, 0, 0, 0)), error));
  EXPECT_TRUE(file.Clear(size, error));
  EXPECT_EQ(Read().size(), 2u);
  ASSERT_TRUE(file.Read(lines, size, error));
  EXPECT_TRUE(file.Clear(size, error));
  EXPECT_FALSE(file.HasContent());
}

// ---- The store with a database that fails

// What the database does wrong for the moment.
struct Faults {
  bool down = false;           // every statement fails, as on a locked file
  std::string refusedRoom;     // issue records of this room are refused
};

// A backend that forwards to the test's database unless told to fail.
class FaultyBackend : public TRecordBackend {
 public:
  FaultyBackend(std::unique_ptr<TRecordBackend> inner, std::shared_ptr<Faults> faults)
      : inner_(std::move(inner)), faults_(std::move(faults)) {}

  TStoreState Open(std::string& error) override { return inner_->Open(error); }
  std::string Kind() const override { return inner_->Kind(); }
  std::string Where() const override { return inner_->Where(); }
  bool LastCheckInTime(const std::string& roomNo, std::optional<TDateTime>& time,
                       std::string& error) override {
    return Up(error) && inner_->LastCheckInTime(roomNo, time, error);
  }
  bool UpdateRoom(const std::string& roomNo, TDateTime time, int& changed,
                  std::string& error) override {
    return Up(error) && inner_->UpdateRoom(roomNo, time, changed, error);
  }
  bool InsertRoom(const std::string& roomNo, TDateTime time, bool& inserted,
                  std::optional<TDateTime>& stored, std::string& error) override {
    return Up(error) && inner_->InsertRoom(roomNo, time, inserted, stored, error);
  }
  bool AddIssueRecord(const TIssueCardRecord& record, std::string& error) override {
    if (!Up(error)) return false;
    if (record.RoomNo != faults_->refusedRoom) return inner_->AddIssueRecord(record, error);
    error = "record refused";
    return false;
  }
  bool Begin(std::string& error) override { return Up(error) && inner_->Begin(error); }
  bool Commit(std::string& error) override { return Up(error) && inner_->Commit(error); }
  void Rollback() override { inner_->Rollback(); }
  bool CountIssueRecords(const TIssueCardRecord& record, long long& count,
                         std::string& error) override {
    return Up(error) && inner_->CountIssueRecords(record, count, error);
  }
  bool MergeRoom(const std::string& roomNo, std::optional<TDateTime> time, int& result,
                 std::string& error) override {
    return Up(error) && inner_->MergeRoom(roomNo, time, result, error);
  }
  bool MarkApplied(const std::string& id, bool& first, std::string& error) override {
    return Up(error) && inner_->MarkApplied(id, first, error);
  }

 private:
  bool Up(std::string& error) const {
    if (faults_->down) error = "database is locked";
    return !faults_->down;
  }
  std::unique_ptr<TRecordBackend> inner_;
  std::shared_ptr<Faults> faults_;
};

class PendingStore : public StoreTest {
 protected:
  // The store on this test's database, keeping what fails in the folder's pending file.
  void Open(TDoorlockRecordManager& store) {
    ASSERT_TRUE(store.Open(std::make_unique<FaultyBackend>(NewBackend(), faults_), PendingPath()));
    TakeLog();
  }
  std::string PendingPath() const { return folder_.File("Client.pending"); }
  size_t PendingLines() const {
    Lines lines;
    off_t size = 0;
    std::string error;
    TPendingFile(PendingPath()).Read(lines, size, error);
    return lines.size();
  }
  bool Save(TDoorlockRecordManager& store, const std::string& room, const std::string& cardNo) {
    TDateTime t = At(2024, 5, 1, 14, 0, 0);
    return store.SaveIssueCardRecord("R", cardNo, room, 1, t, t, t, false, Gbk("张三"), t);
  }
  Lines Records() const {
    return Sql("select RoomNo, CardNo, GuestName from T_IssueCardRecord order by CardNo");
  }

  std::shared_ptr<Faults> faults_ = std::make_shared<Faults>();
};
NORVIK_BOTH_BACKENDS(PendingStore);

TEST_P(PendingStore, KeptWhileDownAndAppliedOnceInOrderWhenBack) {
  TDoorlockRecordManager store;
  Open(store);
  TDateTime t1 = At(2024, 5, 1, 10, 0, 0), t2 = At(2024, 5, 1, 11, 0, 0),
            t3 = At(2024, 5, 1, 12, 0, 0);
  faults_->down = true;
  // Every operation answers as it always has on a failing database.
  EXPECT_FALSE(store.UpdateLastCheckInTime("A", t1));
  EXPECT_FALSE(Save(store, "A", "1"));
  EXPECT_FALSE(store.InsertRoom("B", t2));
  EXPECT_FALSE(store.UpdateLastCheckInTime("A", t3));
  EXPECT_FALSE(Save(store, "B", "2"));
  // Only the order tells these two apart: the room's row, then an earlier time that does not
  // replace it; the other way round the row would hold the earlier time.
  EXPECT_FALSE(store.InsertRoom("C", t3));
  EXPECT_FALSE(store.UpdateLastCheckInTime("C", t1));
  EXPECT_EQ(store.GetLastCheckInTime("A"), std::nullopt);
  EXPECT_EQ(PendingLines(), 7u);
  EXPECT_THAT(store.StatusLine(),
              testing::EndsWith("ed; 7 kept operations wait in " + PendingPath()));
  Lines log = TakeLog();
  EXPECT_EQ(std::count(log.begin(), log.end(), "database is locked"), long(log.size()) - 1);
  EXPECT_EQ(log.at(1), "数据库未能保存，记录已暂存到" + PendingPath());
  faults_->down = false;
  EXPECT_EQ(Sql("select count(*) from T_Room"), Lines{"0"});

  // The copy card's look comes first once the database is back, and finds the kept time.
  EXPECT_EQ(store.GetLastCheckInTime("A"), t3);
  EXPECT_EQ(Sql("select RoomNo, LastCheckInTime from T_Room order by RoomNo"),
            (Lines{"A|2024-05-01 12:00:00", "B|2024-05-01 11:00:00", "C|2024-05-01 12:00:00"}));
  EXPECT_EQ(Records(), (Lines{"A|1|张三", "B|2|张三"}));
  EXPECT_EQ(Sql("select count(*) from T_AppliedOperation"), Lines{"7"});
  EXPECT_EQ(PendingLines(), 0u);
  EXPECT_THAT(store.StatusLine(), testing::Not(testing::HasSubstr("kept")));
  EXPECT_EQ(TakeLog(), (Lines{"新建房间A", "新建房间B", "新建房间C", "暂存记录已写入数据库: 7"}));

  // Later operations go straight to the database.
  EXPECT_TRUE(Save(store, "A", "3"));
  EXPECT_EQ(Records().size(), 3u);
  EXPECT_EQ(PendingLines(), 0u);
}

// A crash after the kept operations were applied but before the file was emptied leaves them
// all in the file; the next start applies none of them again. A damaged line is logged as it is
// left out.
TEST_P(PendingStore, ReplayCutShortByACrashAppliesNothingTwice) {
  std::string kept;
  {
    TDoorlockRecordManager store;
    Open(store);
    faults_->down = true;
    EXPECT_FALSE(Save(store, "A", "1"));
    EXPECT_FALSE(store.UpdateLastCheckInTime("A", At(2024, 5, 1, 10, 0, 0)));
    EXPECT_FALSE(Save(store, "A", "2"));
    kept = ReadFileText(PendingPath());
    faults_->down = false;
    EXPECT_TRUE(Save(store, "A", "3"));
  }
  // The database has a later time by now; the kept one must not come back over it.
  Sql("update T_Room set LastCheckInTime='2024-05-01 11:00:00'");
  WriteFileText(PendingPath(), kept + "IssueRecord\tdamaged\n");
  TakeLog();
  TDoorlockRecordManager restarted;
  ASSERT_TRUE(restarted.OpenConfigured(Folder()));
  EXPECT_EQ(PendingLines(), 0u);
  EXPECT_EQ(Records(), (Lines{"A|1|张三", "A|2|张三", "A|3|张三"}));
  EXPECT_EQ(restarted.GetLastCheckInTime("A"), At(2024, 5, 1, 11, 0, 0));
  // Nothing was applied, so that is not said.
  EXPECT_EQ(TakeLog(), Lines{"暂存文件中无法读取的一行: IssueRecord\tdamaged"});
}

// One kept operation the database refuses stops the replay there: those before it stay
// applied, it and those after it stay kept, and new writes still reach the database.
TEST_P(PendingStore, RefusedOperationStopsTheReplayButNotTheStore) {
  TDoorlockRecordManager store;
  Open(store);
  faults_->down = true;
  EXPECT_FALSE(Save(store, "A", "1"));
  EXPECT_FALSE(Save(store, "X", "2"));
  EXPECT_FALSE(Save(store, "B", "3"));
  faults_->down = false;
  faults_->refusedRoom = "X";
  TakeLog();
  EXPECT_TRUE(Save(store, "C", "4"));
  EXPECT_TRUE(Save(store, "D", "5"));
  EXPECT_EQ(Records(), (Lines{"A|1|张三", "C|4|张三", "D|5|张三"}));
  EXPECT_EQ(PendingLines(), 3u);
  EXPECT_EQ(TakeLog(), Lines{"record refused"});  // once, not at every write

  faults_->refusedRoom.clear();
  EXPECT_EQ(store.GetLastCheckInTime("A"), std::nullopt);
  EXPECT_EQ(Records(), (Lines{"A|1|张三", "X|2|张三", "B|3|张三", "C|4|张三", "D|5|张三"}));
  EXPECT_EQ(PendingLines(), 0u);
  EXPECT_EQ(TakeLog(), Lines{"暂存记录已写入数据库: 2"});
}

// With nowhere to keep it, the record's last copy is its log line.
TEST_P(PendingStore, RecordThatCannotBeKeptEitherIsWrittenToTheLog) {
  TDoorlockRecordManager store;
  std::string nowhere = folder_.File("gone/Client.pending");
  ASSERT_TRUE(store.Open(std::make_unique<FaultyBackend>(NewBackend(), faults_), nowhere));
  TakeLog();
  faults_->down = true;
  EXPECT_FALSE(Save(store, "A", "1"));
  EXPECT_THAT(TakeLog(),
              testing::ElementsAre("database is locked",
                                   testing::AllOf(testing::StartsWith("暂存文件写入失败，记录未保存: "
                                                                      "cannot open " + nowhere),
                                                  testing::HasSubstr("\tR\t1\tA\t1\t"),
                                                  testing::HasSubstr("\t0\t张三\t"))));
}

// What another desk stores while this one keeps its operations is never overwritten by an
// earlier time; a kept later time does move the room on.
TEST_P(PendingStore, KeptRoomTimesAgainstWhatAnotherDeskStoredMeanwhile) {
  struct Case {
    const char* room;
    bool copyCard;                     // kept as a new row rather than a check-in time
    std::optional<TDateTime> kept;     // what this desk could not store
    std::optional<TDateTime> other;    // what the other desk stored meanwhile
    TDateTime expected;
  };
  TDateTime early = At(2024, 5, 1, 9, 0, 0), late = At(2024, 5, 1, 18, 0, 0);
  const Case cases[] = {
      {"older kept", false, early, late, late},
      {"newer kept", false, late, early, late},
      {"no row meanwhile", false, late, std::nullopt, late},
      {"row made meanwhile", true, late, early, early},
      {"copy card, no row", true, early, std::nullopt, early},
  };
  TDoorlockRecordManager store, other;
  Open(store);
  ASSERT_TRUE(other.Open(NewBackend()));
  faults_->down = true;
  for (const Case& c : cases) {
    if (c.copyCard) {
      EXPECT_FALSE(store.InsertRoom(c.room, *c.kept));
    } else {
      EXPECT_FALSE(store.UpdateLastCheckInTime(c.room, *c.kept));
    }
    if (c.other) {
      EXPECT_TRUE(other.UpdateLastCheckInTime(c.room, *c.other));
    }
  }
  faults_->down = false;
  for (const Case& c : cases) EXPECT_EQ(store.GetLastCheckInTime(c.room), c.expected) << c.room;
  EXPECT_EQ(Sql("select count(*) from T_Room"), Lines{std::to_string(std::size(cases))});
}

}  // namespace
