// Each interface mode serves its own handler, and only the door-lock interface keeps a
// connection open for the keep-connection flag.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/interface_listener.h"
#include "host/startup.h"
#include "tests/messages/handler_test_support.h"
#include "tests/tcp_client.h"

namespace {

// Every interface's port is set to one free loopback port, so the client can reach whichever mode
// is selected through `DoorlockPortNo`.
class ListenerModesTest : public HandlerTest {
 protected:
  ListenerModesTest() : options(folderForOptions.File("Option.ini")) {
    int port = FreeLoopbackPort();
    options.DoorlockPortNo = options.PolicePortNo = options.MemberPortNo = options.HandPortNo = port;
    SysOption = &options;
    // The flag is set for every case, so the modes that close after one request show that they
    // ignore it.
    KeepConnection = true;
  }
  // `SysOption`, `KeepConnection` and `InterfaceMode` are process-wide, so each is put back before
  // the next test.
  ~ListenerModesTest() override {
    SysOption = nullptr;
    KeepConnection = false;
    InterfaceMode = 0;
  }

  TestFolder folderForOptions;
  TSysOption options;
};

struct ModeCase {
  int mode;
  std::string request;
  std::string reply;  // with its NUL; "" when the mode answers nothing without a device
};

TEST_F(ListenerModesTest, ModesTwoToFourCloseEveryConnectionAfterOneRequest) {
  const std::string member = R"(<R type="ReadMemberCard"><Id/><F>1</F></R>)";
  const std::string hand = R"(<R type="ReadHand"/>)";
  const std::vector<ModeCase> cases = {
      {imPolice, "<Q/>", ""},
      {imMember, member,
       Wire("<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>读卡失败"
            "</ResultMessage><CardNo></CardNo><ExpireDate></ExpireDate><GuestName></GuestName>"
            "<Score></Score><Password></Password></DoorResponse>")},
      {imHand, hand,
       Wire("<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>"
            "读手牌卡失败</ResultMessage><HandNo></HandNo></DoorResponse>")},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    InterfaceMode = c.mode;
    TInterfaceListener listener(memo, CreateMessageHandler);
    listener.StartListener();
    TestClient client(options.DoorlockPortNo);
    // Two NUL-terminated requests go out in one send, yet only one reply is expected back before
    // the peer closes.
    client.Send(c.request + '\0' + c.request + '\0');
    // Police mode answers nothing to "<Q/>" without a device, so the expected reply is empty.
    EXPECT_EQ(client.ReadReply(), c.reply);
    EXPECT_TRUE(client.PeerClosed());
    listener.StopListener();
    // The memo count is reset because the base fixture's destructor expects zero lines.
    EXPECT_EQ(memo.Lines, 2) << "the start and stop lines only";
    memo.Lines = 0;
    std::vector<std::string> log = TakeLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "收到消息: \r\n" + c.request) << "the second request is never read";
    // The first request must be logged exactly once; a second received line would mean the
    // connection was read again.
    EXPECT_EQ(std::count(log.begin(), log.end(), log.front()), 1);
  }
}

TEST_F(ListenerModesTest, DoorlockModeKeepsTheConnectionForTheFlag) {
  const std::string read = R"(<R type="ReadCard"/>)";
  const std::string reply =
      Wire("<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>读卡失败"
           "</ResultMessage><CardNo>0</CardNo></DoorResponse>");
  InterfaceMode = imDoorlock;
  TInterfaceListener listener(memo, CreateMessageHandler);
  listener.StartListener();
  TestClient client(options.DoorlockPortNo);
  // Both requests share one connection, and each gets its own failed-read reply because no
  // door-lock device is set.
  client.Send(read + '\0' + read + '\0');
  EXPECT_EQ(client.ReadReply(), reply);
  EXPECT_EQ(client.ReadReply(), reply);
  // The client closes the connection itself because this mode keeps it open.
  client.Close();
  listener.StopListener();
  EXPECT_EQ(memo.Lines, 2) << "the start and stop lines only";
  memo.Lines = 0;
}

}  // namespace
