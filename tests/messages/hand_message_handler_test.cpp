/*
 * Tests the hand-card message handler against a fake device and a connection that keeps what is
 * written to it. The process-wide `HandDevice` pointer selects the device; the fixture clears it
 * again when it is destroyed. Every request is expected inside one log frame: the received line,
 * "执行操作->", the operation's own lines, the returned data and a closing line. `Process` checks that
 * frame and returns only the middle lines. The cases cover each operation succeeding and failing,
 * running without a device, type matching, escaping, a failing reply write, input that is not XML,
 * and the door-lock handler's frame.
 */
#include "messages/hand_message_handler.h"

#include <gtest/gtest.h>

#include "messages/doorlock_message_handler.h"
#include "tests/messages/handler_test_support.h"
#include "xml/native_xml.h"

namespace {

// Gives `HandNo` from every operation, also a failing one, and answers with `Result`.
class FakeHandDevice : public THandDevice {
 public:
  void ShowOptions() override { Call = "ShowOptions"; }
  bool OpenPort() override { return Record("OpenPort"); }
  bool Beep() override { return Record("Beep"); }
  bool ClosePort() override { return Record("ClosePort"); }
  bool IssueHand(std::string& handNo) override { return Record("IssueHand", handNo); }
  bool ReadHand(std::string& handNo) override { return Record("ReadHand", handNo); }
  bool EraseHand(std::string& handNo) override { return Record("EraseHand", handNo); }

  bool Result = true;
  std::string HandNo = "H07";
  std::string Call;

 private:
  bool Record(const char* call) {
    Call = call;
    return Result;
  }
  // The output is filled before the result is known, so a failing call still hands over H07. The
  // expected replies then show which operations echo it: a failed IssueHand still carries H07,
  // while failed ReadHand and EraseHand answer with an empty number.
  bool Record(const char* call, std::string& handNo) {
    handNo = HandNo;
    return Record(call);
  }
};

// Builds the expected response; RequestID is always empty here. Empty code, message and number
// stand for the response that `Process` compares with when nothing reached the connection.
std::string Reply(std::string_view code, std::string_view message, std::string_view handNo) {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + std::string(code) +
         "</ResultCode><ResultMessage>" + std::string(message) + "</ResultMessage><HandNo>" +
         std::string(handNo) + "</HandNo></DoorResponse>";
}

class HandMessageHandlerTest : public HandlerTest {
 protected:
  // `HandDevice` is process-wide and `device` dies with this fixture, so the pointer must not
  // outlive it into the next test.
  ~HandMessageHandlerTest() override { HandDevice = nullptr; }

  // Runs one request and checks the frame's lines around the operation's own; returns those.
  std::vector<std::string> Process(const std::string& request) {
    THandMessageHandler handler(memo);
    handler.ProcessMessage(connection, Request(request));
    std::vector<std::string> log = TakeLog();
    // Without written bytes, the "返回数据:" line is still expected, with an all-empty response.
    // Otherwise the trailing NUL that `Wire` adds is cut off before comparing.
    std::string reply = connection.Bytes.empty() ? Reply("", "", "")
                                                 : connection.Bytes.substr(0, connection.Bytes.size() - 1);
    EXPECT_GE(log.size(), 4u);
    // With fewer than four lines, the indexing below would run past the end, so the failure is
    // recorded and an empty list returned.
    if (log.size() < 4) return {};
    EXPECT_EQ(log[0], "收到消息: \r\n" + request);
    EXPECT_EQ(log[1], "执行操作->");
    EXPECT_EQ(log[log.size() - 2], "返回数据:" + reply);
    EXPECT_EQ(log.back(), "完成一次操作");
    // Drops the two opening and two closing frame lines; for a ReadHand success that leaves just
    // "读手牌成功，卡号为：H07".
    return std::vector<std::string>(log.begin() + 2, log.end() - 2);
  }

  FakeHandDevice device;
  FakeConnection connection;
};

struct HandCase {
  std::string type;
  bool deviceResult;
  std::string reply;
  std::vector<std::string> log;  // the operation's own lines
};

TEST_F(HandMessageHandlerTest, OperationsWithDevice) {
  const std::vector<HandCase> cases = {
      {"IssueHand", true, Reply("200", "写手牌卡成功", "H07"), {"写手牌卡成功"}},
      {"IssueHand", false, Reply("500", "发手牌卡失败", "H07"), {"发手牌失败"}},
      {"ReadHand", true, Reply("200", "读手牌卡成功", "H07"), {"读手牌成功，卡号为：H07"}},
      {"ReadHand", false, Reply("500", "读手牌卡失败", ""), {"读手牌失败"}},
      {"EraseHand", true, Reply("200", "注销手牌成功 ", "H07"), {"注销手牌成功"}},
      {"EraseHand", false, Reply("500", "注销手牌失败 ", ""), {"注销手牌失败"}},
  };
  HandDevice = &device;
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.type + (c.deviceResult ? " succeeds" : " fails"));
    device.Result = c.deviceResult;
    connection.Bytes.clear();
    // The Id and the unrelated Extra element must not change the outcome; only the type attribute
    // picks the operation.
    EXPECT_EQ(Process(R"(<R type=")" + c.type + R"("><Id>1</Id><Extra>x</Extra></R>)"), c.log);
    EXPECT_EQ(device.Call, c.type);
    EXPECT_EQ(connection.Bytes, Wire(c.reply));
  }
}

TEST_F(HandMessageHandlerTest, WithoutDeviceEveryOperationFailsWithAnEmptyNumber) {
  const std::vector<HandCase> cases = {
      {"IssueHand", false, Reply("500", "发手牌卡失败", ""), {"发手牌失败"}},
      {"ReadHand", false, Reply("500", "读手牌卡失败", ""), {"读手牌失败"}},
      {"EraseHand", false, Reply("500", "注销手牌失败 ", ""), {"注销手牌失败"}},
  };
  // `HandDevice` stays null here, so the fake is never reached, and even IssueHand answers with an
  // empty number.
  for (const HandCase& c : cases) {
    SCOPED_TRACE(c.type);
    connection.Bytes.clear();
    EXPECT_EQ(Process(R"(<R type=")" + c.type + R"("/>)"), c.log);
    EXPECT_EQ(connection.Bytes, Wire(c.reply));
  }
}

TEST_F(HandMessageHandlerTest, TypeIsTrimmedButKeepsItsCase) {
  HandDevice = &device;
  // A leading space and a trailing CR LF around the type are trimmed before matching.
  EXPECT_EQ(Process("<R type=\" ReadHand\r\n\"/>"),
            std::vector<std::string>{"读手牌成功，卡号为：H07"});
  EXPECT_EQ(connection.Bytes, Wire(Reply("200", "读手牌卡成功", "H07")));

  connection.Bytes.clear();
  device.Call.clear();
  // "readHand" differs only in letter case, so no operation matches. The frame is still logged,
  // but with no lines of its own, and nothing is written.
  EXPECT_EQ(Process(R"(<R type="readHand"/>)"), std::vector<std::string>{});
  EXPECT_EQ(connection.Bytes, "");
  EXPECT_EQ(device.Call, "");
}

TEST_F(HandMessageHandlerTest, DeviceNumberIsEscapedInTheReplyAndRawInItsLine) {
  HandDevice = &device;
  // The number is given in GBK and holds every XML-special character, including a fake closing
  // tag.
  device.HandNo = platform::Utf8ToGbk("手<7>&</HandNo>");
  EXPECT_EQ(Process(R"(<R type="ReadHand"/>)"),
            std::vector<std::string>{"读手牌成功，卡号为：手<7>&</HandNo>"});
  // Only the written reply escapes <, > and &; the log line above keeps the number as the device
  // gave it.
  EXPECT_EQ(connection.Bytes,
            Wire(Reply("200", "读手牌卡成功", "手&lt;7&gt;&amp;&lt;/HandNo&gt;")));
}

TEST_F(HandMessageHandlerTest, FailedWriteOfTheReplyIsLoggedAndTheRequestEnds) {
  HandDevice = &device;
  // `Write` now throws a `system_error` with EPIPE. Its text is logged right after the operation's
  // line, and the returned-data and closing lines still follow, six lines in all.
  connection.Fails = true;
  THandMessageHandler handler(memo);
  handler.ProcessMessage(connection, u"<R type=\"IssueHand\"/>");
  std::vector<std::string> log = TakeLog();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[2], "写手牌卡成功");
  EXPECT_EQ(log[3], "peer is gone: Broken pipe");
  EXPECT_EQ(log[4], "返回数据:" + Reply("200", "写手牌卡成功", "H07"));
}

TEST_F(HandMessageHandlerTest, RequestThatIsNotXmlIsAbandonedAfterTheReceivedLine) {
  HandDevice = &device;
  THandMessageHandler handler(memo);
  // Empty text cannot be parsed. The received line is logged, then the error escapes before
  // anything is written or the device is called.
  EXPECT_THROW(handler.ProcessMessage(connection, u""), XmlParseError);
  EXPECT_EQ(TakeLog(), std::vector<std::string>{"收到消息: \r\n"});
  EXPECT_EQ(connection.Bytes, "");
  EXPECT_EQ(device.Call, "");
}

// The door-lock handler runs in the same frame; an unknown type and a read without a device
// show it whole.
TEST_F(HandMessageHandlerTest, DoorlockHandlerKeepsTheSameFrame) {
  // A type the door-lock handler does not know still logs a response, with empty code and message
  // but a card number of 0.
  const std::string empty =
      "<DoorResponse><RequestID></RequestID><ResultCode></ResultCode><ResultMessage>"
      "</ResultMessage><CardNo>0</CardNo></DoorResponse>";
  const std::string failedRead =
      "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>读卡失败"
      "</ResultMessage><CardNo>0</CardNo></DoorResponse>";
  // Lower-case "readcard" matches nothing. " ReadCard " is trimmed and matches, but with no
  // door-lock device it fails.
  TDoorlockMessageHandler(memo).ProcessMessage(connection, u"<R type=\"readcard\"/>");
  EXPECT_EQ(connection.Bytes, "");
  TDoorlockMessageHandler(memo).ProcessMessage(connection, u"<R type=\" ReadCard \"/>");
  EXPECT_EQ(connection.Bytes, Wire(failedRead));
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                           "收到消息: \r\n<R type=\"readcard\"/>", "执行操作->",
                           "返回数据:" + empty, "完成一次操作",
                           "收到消息: \r\n<R type=\" ReadCard \"/>", "执行操作->", "读卡失败",
                           "返回数据:" + failedRead, "完成一次操作"}));
}

}  // namespace
