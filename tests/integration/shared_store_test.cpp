// Several front desks on one PostgreSQL database: real programs, each with its own program folder
// and emulated encoder, against a throwaway server that the test starts and stops.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/codepage.h"
#include "tests/integration/program_runner.h"
#include "tests/pg_cluster.h"

namespace {

using namespace std::chrono_literals;

PgCluster& Cluster() {
  static PgCluster cluster;
  return cluster;
}

std::string IssueRequest(const std::string& room, bool copy) {
  return "<Request type=\"IssueCard\"><RequestID/><RegisterId>R" + room +
         "</RegisterId><BuildingNo>01</BuildingNo><FloorNo>02</FloorNo><RoomNo>" + room +
         "</RoomNo><GuestName>李四</GuestName><CheckInDate>2026-12-01</CheckInDate>"
         "<CheckInTime>10:00:00</CheckInTime><CheckOutDate>2026-12-02</CheckOutDate>"
         "<CheckOutTime>12:00:00</CheckOutTime><IsCopy>" +
         (copy ? "1" : "0") + "</IsCopy></Request>";
}

// The reply's card number, or "" when the reply is not a DoorResponse.
std::string CardNo(const std::string& reply) {
  size_t begin = reply.find("<CardNo>"), end = reply.find("</CardNo>");
  if (begin == std::string::npos || end == std::string::npos) return "";
  return reply.substr(begin + 8, end - begin - 8);
}

bool Succeeded(const std::string& reply) {
  return reply.find("<ResultCode>200</ResultCode><ResultMessage>发卡成功</ResultMessage>") !=
         std::string::npos;
}
bool Failed(const std::string& reply) {
  return reply.find("<ResultCode>500</ResultCode><ResultMessage>发卡失败</ResultMessage>") !=
         std::string::npos;
}

int CountOf(const std::string& text, const std::string& piece) {
  int count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

class SharedStore : public testing::Test {
 protected:
  void SetUp() override {
    if (!PgClusterAvailable()) GTEST_SKIP() << "no PostgreSQL server programs installed";
    database_ = Cluster().CreateDatabase();
  }

  // The options of a desk that keeps room times and issue records in the shared database.
  std::string DeskOptions() const {
    return "UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n[Database]\r\nUrl=" +
           Cluster().Url(database_) + "\r\n";
  }
  std::vector<std::string> Sql(const std::string& sql) const {
    return Cluster().Query(database_, sql);
  }

  std::string database_;
};

TEST_F(SharedStore, CopyCardAtOneDeskCarriesTheBeginTimeStoredByAnother) {
  ProgramRunner deskA(DeskOptions()), deskB(DeskOptions());
  deskA.Start();
  deskB.Start();
  std::string issued = deskA.Request(IssueRequest("8101", false));
  ASSERT_TRUE(Succeeded(issued)) << issued;
  // The card number begins with the card's begin time to the minute.
  std::string copy = deskB.Request(IssueRequest("8101", true));
  ASSERT_TRUE(Succeeded(copy)) << copy;
  EXPECT_EQ(CardNo(copy), CardNo(issued));
  EXPECT_EQ(Sql("select RoomNo, to_char(LastCheckInTime, 'YYYYMMDDHH24MI') from T_Room"),
            std::vector<std::string>{"01028101|" + CardNo(issued).substr(0, 12)});
  EXPECT_EQ(Sql("select cast(IsCopy as integer), CardNo from T_IssueCardRecord order by IsCopy"),
            (std::vector<std::string>{"0|" + CardNo(issued), "1|" + CardNo(issued)}));
  EXPECT_EQ(deskA.Stop(), 0);
  EXPECT_EQ(deskB.Stop(), 0);
  EXPECT_EQ(CountOf(platform::GbkToUtf8(deskA.Log()), "新建房间01028101"), 1);
  EXPECT_EQ(CountOf(platform::GbkToUtf8(deskB.Log()), "新建房间"), 0);
}

TEST_F(SharedStore, TwoDesksOfSixteenClientsOnTheSameEightRooms) {
  constexpr int kClientsPerDesk = 16, kRequestsPerClient = 6, kRooms = 8;
  ProgramRunner deskA(DeskOptions()), deskB(DeskOptions());
  deskA.Start();
  deskB.Start();
  std::atomic<int> succeeded{0};
  std::mutex lock;
  std::map<std::string, std::set<std::string>> copyCardNos;  // per room
  std::vector<std::thread> clients;
  for (int c = 0; c < 2 * kClientsPerDesk; ++c)
    clients.emplace_back([&, c] {
      ProgramRunner& desk = c % 2 ? deskB : deskA;
      for (int r = 0; r < kRequestsPerClient; ++r) {
        // Rooms 0..3 get copy cards only (the first of each inserts the row), rooms 4..7 a mix.
        int room = (c + r) % kRooms;
        bool copy = room < kRooms / 2 || (c + r) % 3 == 0;
        std::string reply = desk.Request(IssueRequest("90" + std::to_string(room), copy));
        if (Succeeded(reply)) ++succeeded;
        if (room < kRooms / 2) {
          std::lock_guard<std::mutex> guard(lock);
          copyCardNos[std::to_string(room)].insert(CardNo(reply));
        }
      }
    });
  for (auto& client : clients) client.join();
  EXPECT_EQ(deskA.Stop(), 0);
  EXPECT_EQ(deskB.Stop(), 0);

  constexpr int kRequests = 2 * kClientsPerDesk * kRequestsPerClient;
  EXPECT_EQ(succeeded, kRequests);
  EXPECT_EQ(Sql("select count(*), count(distinct RoomNo) from T_Room"),
            std::vector<std::string>{std::to_string(kRooms) + "|" + std::to_string(kRooms)});
  EXPECT_EQ(Sql("select count(*) from T_IssueCardRecord"),
            std::vector<std::string>{std::to_string(kRequests)});
  std::string logs = platform::GbkToUtf8(deskA.Log() + deskB.Log());
  EXPECT_EQ(CountOf(logs, "新建房间"), kRooms);
  // Copy cards of a room that only ever gets copies all carry the time the first one stored.
  for (const auto& [room, cardNos] : copyCardNos) EXPECT_EQ(cardNos.size(), 1u) << room;
}

// The database is stopped in the middle of a load: requests that need it fail with the store's
// failure reply, nothing crashes or hangs, and once it is started again requests succeed without
// restarting the program. Every issue request answered meanwhile has its record in the end.
TEST_F(SharedStore, DatabaseStoppedUnderLoadAndStartedAgain) {
  ProgramRunner desk(DeskOptions());
  desk.Start();
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0}, unanswered{0}, issued{0};
  std::atomic<long long> slowestMs{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([&, c] {
      for (int r = 0; !stop; ++r) {
        auto started = std::chrono::steady_clock::now();
        std::string reply = desk.Request(IssueRequest("7" + std::to_string(c * 1000 + r), false));
        long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - started)
                           .count();
        if (ms > slowestMs) slowestMs = ms;
        (Succeeded(reply) || Failed(reply) ? answered : unanswered)++;
      }
    });
  auto issueOne = [&](const std::string& room) {
    ++issued;
    return desk.Request(IssueRequest(room, false));
  };

  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(Succeeded(issueOne("6001")));
  Cluster().Stop();
  std::this_thread::sleep_for(1500ms);
  std::string whileDown = issueOne("6002");
  EXPECT_TRUE(Failed(whileDown)) << whileDown;
  // The card was written; only storing its time failed, so the reply carries its number.
  EXPECT_NE(CardNo(whileDown), "0");
  Cluster().Start();
  std::string back;
  for (int i = 0; i < 50 && !Succeeded(back); ++i) {
    back = issueOne("6003");
    if (!Succeeded(back)) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(Succeeded(back)) << back;
  stop = true;
  for (auto& client : clients) client.join();
  EXPECT_EQ(desk.Stop(), 0);  // still running, and stops cleanly

  EXPECT_EQ(unanswered, 0);
  EXPECT_GT(answered, 0);
  EXPECT_EQ(Sql("select count(*) from T_IssueCardRecord"),
            std::vector<std::string>{std::to_string(answered + issued)});
  EXPECT_EQ(ReadFileText(desk.Folder().File("Client.pending")), "");
  EXPECT_LT(slowestMs, 8000);  // no request waits long on the lost database
  EXPECT_EQ(Sql("select count(*) from T_Room where RoomNo in ('01026001', '01026003')"),
            std::vector<std::string>{"2"});
  // The outage is logged by reason, not once per failed request.
  std::string log = platform::GbkToUtf8(desk.Log());
  int failedRequests = CountOf(log, ")发卡失败");
  EXPECT_GT(failedRequests, 0);
  EXPECT_LE(CountOf(log, "Connection refused") + CountOf(log, "No such file or directory"), 3);
}

}  // namespace
