// Many clients at once against the real program: every request is answered exactly once, the
// log keeps every request's lines whole, and the store holds one record per issue request.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/codepage.h"
#include "tests/integration/program_runner.h"

namespace {

// With 32 clients each sending 16 requests, the test expects 512 replies in all, and 256 of them
// are issue requests because only even request indexes issue a card.
constexpr int kClients = 32;
constexpr int kRequestsPerClient = 16;

// The room is "9" followed by client*100+request, so client 3, request 4 gives "9304". Since
// request stays below 100, every (client, request) pair gets a distinct room, which the
// distinct-RoomNo count below relies on.
std::string IssueRequest(int client, int request) {
  // Each request names its own room so that its log lines can be found again.
  std::string room = "9" + std::to_string(client * 100 + request);
  return "<Request type=\"IssueCard\"><RequestID/><RegisterId>R" + room +
         "</RegisterId><BuildingNo>01</BuildingNo><FloorNo>02</FloorNo><RoomNo>" + room +
         "</RoomNo><GuestName>李四</GuestName><CheckInDate>2026-12-01</CheckInDate>"
         "<CheckInTime>10:00:00</CheckInTime><CheckOutDate>2026-12-02</CheckOutDate>"
         "<CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy></Request>";
}

const std::string kReadCard = "<Request type=\"ReadCard\"></Request>";

int CountOf(const std::string& text, const std::string& piece) {
  int count = 0;
  // The search resumes one character past each match start, so overlapping occurrences are counted
  // too.
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
    ++count;
  return count;
}

TEST(DoorLockLoad, ThirtyTwoClientsAtOnce) {
  ProgramRunner program("SaveDoorlockRecord=1\r\n");
  program.Start();
  std::atomic<int> answered{0}, issued{0}, malformed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      for (int r = 0; r < kRequestsPerClient; ++r) {
        bool issue = r % 2 == 0;
        std::string reply = program.Request(issue ? IssueRequest(c, r) : kReadCard);
        // A reply counts as malformed if it is empty, lacks the trailing NUL, or does not begin
        // with the response prefix; rfind at position 0 only tests that prefix.
        if (reply.empty() || reply.back() != '\0' ||
            reply.rfind("<DoorResponse><RequestID></RequestID><ResultCode>", 0) != 0)
          ++malformed;
        if (issue && reply.find("<ResultCode>200</ResultCode>") != std::string::npos) ++issued;
        ++answered;
      }
    });
  for (auto& t : clients) t.join();
  EXPECT_EQ(program.Stop(), 0);
  EXPECT_EQ(answered, kClients * kRequestsPerClient);
  EXPECT_EQ(malformed, 0);
  EXPECT_EQ(issued, kClients * kRequestsPerClient / 2);  // operations never collide

  // The log is converted from GBK to UTF-8 before matching, so the Chinese markers compare as
  // UTF-8.
  std::string log = platform::GbkToUtf8(program.Log());
  EXPECT_EQ(CountOf(log, "收到消息: \r\n"), kClients * kRequestsPerClient);
  EXPECT_EQ(CountOf(log, "完成一次操作\r\n"), kClients * kRequestsPerClient);
  // Each issue request must appear exactly once, whole between its header and CRLF, so lines from
  // concurrent requests cannot have interleaved.
  for (int c = 0; c < kClients; ++c)
    for (int r = 0; r < kRequestsPerClient; r += 2)
      ASSERT_EQ(CountOf(log, "收到消息: \r\n" + IssueRequest(c, r) + "\r\n"), 1) << c << "/" << r;

  sqlite3* db = nullptr;
  sqlite3_open(program.Folder().File("Client.db").c_str(), &db);
  sqlite3_stmt* count = nullptr;
  // If the row count and the distinct room count both equal 256, each issue request stored exactly
  // one record.
  sqlite3_prepare_v2(db, "select count(*), count(distinct RoomNo) from T_IssueCardRecord", -1,
                     &count, nullptr);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), kClients * kRequestsPerClient / 2);
  EXPECT_EQ(sqlite3_column_int(count, 1), kClients * kRequestsPerClient / 2);
  sqlite3_finalize(count);
  sqlite3_close(db);
}

}  // namespace
