// The listener's limits in the real program: each set in Option.ini, each refusal in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/codepage.h"
#include "tests/integration/program_runner.h"
#include "tests/log_entries.h"

namespace {

using namespace std::chrono_literals;

// A read-card request ending in the NUL byte that ends each request on the wire, because
// `TestClient::Send` sends the bytes exactly as given.
const std::string kRead = std::string("<Request type=\"ReadCard\"/>") + '\0';
// An issue request that asks the server to keep door-lock connections open.
const std::string kKeep =
    std::string("<Request type=\"IssueCard\"><RequestID/><RegisterId>R1</RegisterId>"
                "<BuildingNo>00</BuildingNo><FloorNo>01</FloorNo><RoomNo>8101</RoomNo>"
                "<GuestName>G</GuestName><CheckInDate>2024-05-01</CheckInDate>"
                "<CheckInTime>14:30:00</CheckInTime><CheckOutDate>2024-05-03</CheckOutDate>"
                "<CheckOutTime>12:00:00</CheckOutTime><IsCopy>0</IsCopy>"
                "<KeepConnection>True</KeepConnection></Request>") + '\0';

// Polls because the refusal entry may reach the log only after the client has seen its connection
// close. Tries 100 times, 20 ms apart, so it gives up after about 2 s.
bool LogHas(const ProgramRunner& program, const std::string& line) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto entries = LogEntries(program.Log());
    if (std::find(entries.begin(), entries.end(), line) != entries.end()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Both conditions must hold: no reply byte within 3 s, then the server's close seen within 1 s. A
// refusal that sent any reply first fails the check.
bool ClosedWithoutReply(TestClient& client) {
  return client.ReadReply(3s).empty() && client.PeerClosed(1s);
}

TEST(ListenerLimits, ClientOutsideTheAllowedListIsClosedAndLogged) {
  ProgramRunner program("", "AllowedClients=127.0.0.2, 10.0.0.0/8\r\n");
  program.Start();
  TestClient outsider(program.Port(), "127.0.0.1");
  outsider.Send(kRead);
  EXPECT_TRUE(ClosedWithoutReply(outsider));
  TestClient allowed(program.Port(), "127.0.0.2");
  allowed.Send(kRead);
  EXPECT_NE(allowed.ReadReply().find("<ResultCode>"), std::string::npos);
  EXPECT_TRUE(LogHas(program, "客户端127.0.0.1不在允许的客户端之内,已拒绝1个连接"));
}

TEST(ListenerLimits, UnreadableAllowedListLetsNobodyIn) {
  // The entry is neither an address nor a range. The test expects such a list to shut out every
  // client rather than be ignored.
  ProgramRunner program("", "AllowedClients=front-desk-1\r\n");
  program.Start();
  TestClient client(program.Port());
  client.Send(kRead);
  EXPECT_TRUE(ClosedWithoutReply(client));
}

TEST(ListenerLimits, BegunRequestThatStallsIsClosedAndLogged) {
  ProgramRunner program("", "RequestTimeoutSeconds=1\r\n");
  program.Start();
  // Connects before the stalled client and sends nothing at first. This shows the time-out applies
  // only to a request that has begun arriving.
  TestClient idle(program.Port());
  TestClient stalled(program.Port());
  // A partial request with no NUL, so the server keeps waiting for the rest. With a 1 s limit it
  // must close well within the 5 s allowed.
  stalled.Send("<Request type=");
  EXPECT_TRUE(stalled.PeerClosed(5s));
  EXPECT_TRUE(LogHas(program, "客户端127.0.0.1的请求未在1秒内收完,已关闭连接,共1次"));
  idle.Send(kRead);  // idle for longer than the time-out, then a whole request
  EXPECT_NE(idle.ReadReply().find("<ResultCode>"), std::string::npos);
}

TEST(ListenerLimits, ConnectionCapRefusesUntilAConnectionCloses) {
  ProgramRunner program("", "MaxConnections=1\r\n");
  program.Start();
  // The start-up probe's connection may still hold the one place for a moment.
  std::unique_ptr<TestClient> held;
  // Each try sends an issue request that keeps the connection open. A 200 reply means this
  // connection now holds the single place; otherwise the client is dropped and the loop tries
  // again, up to 50 times.
  for (int attempt = 0; attempt < 50 && !held; ++attempt) {
    held = std::make_unique<TestClient>(program.Port());
    held->Send(kKeep);
    if (held->ReadReply(2s).find("<ResultCode>200") != std::string::npos) break;
    held.reset();
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(held);
  TestClient refused(program.Port());
  refused.Send(kRead);
  EXPECT_TRUE(ClosedWithoutReply(refused));
  EXPECT_TRUE(LogHas(program, "连接数已达上限1,已拒绝1个连接"));
  // Closing the held connection frees the place. The loop below gives the server time to notice,
  // since each request gets an empty reply while it is still refused.
  held.reset();
  std::string reply;
  for (int attempt = 0; attempt < 50 && reply.empty(); ++attempt) {
    std::this_thread::sleep_for(20ms);
    reply = program.Request("<Request type=\"ReadCard\"/>");
  }
  EXPECT_NE(reply.find("<ResultCode>"), std::string::npos);
}

}  // namespace
