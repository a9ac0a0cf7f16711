/*
 * Tests the member-card message handler, with a fake device installed through the process-wide
 * `MemberDevice` pointer and a connection that keeps written bytes. The fake turns each call into
 * one line of UTF-8 text. A table of cases checks, for each request, the device call, the written
 * reply and the log lines after the received one. Separate tests cover running without a device, a
 * failing reply write and text that is not XML. Unlike the hand handler, this handler logs no
 * frame lines around the operation's own.
 */
#include "messages/member_message_handler.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/messages/handler_test_support.h"
#include "xml/native_xml.h"

namespace {

// Records the last call as one line of text (GBK arguments shown as UTF-8) and answers with
// `Result`; a read fills the outputs below whatever it answers.
class FakeMemberDevice : public TMemberDevice {
 public:
  void ShowOptions() override { Call = "ShowOptions"; }
  bool OpenPort() override { return Record("OpenPort"); }
  bool ClosePort() override { return Record("ClosePort"); }
  bool Beep() override { return Record("Beep"); }
  // The four texts and the channel are joined with "|". For example, with no channel element the
  // call reads "Write M100|a|b|c|-1".
  bool WriteMemberCard(const std::string& cardNo, const std::string& text2,
                       const std::string& text3, const std::string& text4,
                       int32_t channel) override {
    return Record("Write " + cardNo + "|" + text2 + "|" + text3 + "|" + text4 + "|" +
                  std::to_string(channel));
  }
  bool ReadMemberCard(bool readFlag, std::string& cardNo, std::string& password,
                      std::string& expireDate, std::string& guestName, std::string& score,
                      int32_t channel) override {
    cardNo = "M001";
    password = "pw<1>";
    expireDate = "2025-12-31";
    // The guest name and the password carry & and <, so the "read" reply shows them escaped.
    guestName = platform::Utf8ToGbk("张三 & 李四");
    score = "120";
    return Record(std::string("Read ") + (readFlag ? "true" : "false") + "|" +
                  std::to_string(channel));
  }
  bool PrintMemberCard(const std::string& cardText, const std::string& printText) override {
    return Record("Print " + cardText + "|" + printText);
  }

  bool Result = true;
  std::string Call;

 private:
  // The whole line is converted from GBK, so GBK arguments such as the guest name read back as
  // UTF-8.
  bool Record(const std::string& call) {
    Call = platform::GbkToUtf8(call);
    return Result;
  }
};

// `fields` picks a canned set of fields. "" leaves all fields empty, "card" sets only M100,
// "escaped card" sets a number with markup escaped, and "read" holds the fake read's outputs
// escaped.
std::string Reply(std::string_view code, std::string_view message, std::string_view fields = "") {
  std::string cardNo, expire, guest, score, password;
  if (fields == "card") cardNo = "M100";
  if (fields == "escaped card") cardNo = "A&amp;B&lt;/CardNo&gt;";
  if (fields == "read") {
    cardNo = "M001";
    expire = "2025-12-31";
    guest = "张三 &amp; 李四";
    score = "120";
    password = "pw&lt;1&gt;";
  }
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + std::string(code) +
         "</ResultCode><ResultMessage>" + std::string(message) + "</ResultMessage><CardNo>" +
         cardNo + "</CardNo><ExpireDate>" + expire + "</ExpireDate><GuestName>" + guest +
         "</GuestName><Score>" + score + "</Score><Password>" + password +
         "</Password></DoorResponse>";
}

class MemberMessageHandlerTest : public HandlerTest {
 protected:
  // `MemberDevice` would otherwise keep pointing at this fixture's destroyed `device`.
  ~MemberMessageHandlerTest() override { MemberDevice = nullptr; }

  // Runs one request; the log's first entry, the received request, is checked and dropped.
  // A request that raises is not answered; the error is expected only when `raises`.
  std::vector<std::string> Process(const std::string& request, bool raises = false) {
    TMemberMessageHandler handler(memo);
    if (raises)
      EXPECT_THROW(handler.ProcessMessage(connection, Request(request)), XmlConvertError);
    else
      handler.ProcessMessage(connection, Request(request));
    std::vector<std::string> log = TakeLog();
    EXPECT_EQ(log.front(), "收到消息: \r\n" + request);
    log.erase(log.begin());
    return log;
  }

  FakeMemberDevice device;
  FakeConnection connection;
};

struct MemberCase {
  const char* name;
  std::string request;
  bool deviceResult;
  std::string call;                  // "" when the device is not called
  std::optional<std::string> reply;  // nothing when no reply is written
  std::vector<std::string> log;      // after the received request
  bool raises = false;
};

TEST_F(MemberMessageHandlerTest, OperationsWithDevice) {
  // The request is left open so each case can append its own channel or closing tag.
  const std::string write = R"(<Req type="WriteMemberCard"><Id/><No>M100</No><T>a</T><T>b</T><T>c</T>)";
  const std::string read = R"(<Req type="ReadMemberCard"><Id/>)";
  const std::string print = R"(<Req type="PrintMemberCard"><Id/>)";
  // No channel, or one that is not a number, gives -1. A flag of "2" counts as false, while an
  // empty flag raises `XmlConvertError` with no reply. A missing item is logged by its number,
  // counted from one after the Id: the fourth text is item 4 and the flag is item 1. The operation
  // then fails without calling the device.
  const std::vector<MemberCase> cases = {
      {"write, no channel", write + "</Req>", true, "Write M100|a|b|c|-1",
       Reply("200", "写卡成功", "card"), {"写卡成功,卡号为:M100"}},
      {"write fails, channel 11", write + "<Ch>11</Ch></Req>", false, "Write M100|a|b|c|11",
       Reply("500", "写卡失败", "card"), {"写卡失败,卡号为:M100"}},
      {"write, channel not a number", write + "<Ch>eleven</Ch></Req>", true,
       "Write M100|a|b|c|-1", Reply("200", "写卡成功", "card"), {"写卡成功,卡号为:M100"}},
      {"card number that would forge elements",
       R"(<Req type="WriteMemberCard"><Id/><No>A&amp;B&lt;/CardNo&gt;</No><T/><T/><T/></Req>)",
       true, "Write A&B</CardNo>||||-1", Reply("200", "写卡成功", "escaped card"),
       {"写卡成功,卡号为:A&B</CardNo>"}},
      {"write without its fourth text", write.substr(0, write.rfind("<T>")) + "</Req>", true, "",
       Reply("500", "写卡失败", "card"), {"请求缺少第4项数据", "写卡失败,卡号为:M100"}},
      {"read flag 1, no channel", read + "<F>1</F></Req>", true, "Read true|-1",
       Reply("200", "读卡成功", "read"), {"读卡成功，卡号为：M001"}},
      {"read flag 0, channel 11", read + "<F>0</F><Ch>11</Ch></Req>", true, "Read false|11",
       Reply("200", "读卡成功", "read"), {"读卡成功，卡号为：M001"}},
      {"read flag 2, channel not a number", read + "<F>2</F><Ch>x</Ch></Req>", true,
       "Read false|-1", Reply("200", "读卡成功", "read"), {"读卡成功，卡号为：M001"}},
      {"failed read drops the outputs", read + "<F>1</F></Req>", false, "Read true|-1",
       Reply("500", "读卡失败"), {"读卡失败"}},
      {"read flag empty: abandoned", read + "<F></F></Req>", true, "", std::nullopt, {}, true},
      {"read without a flag", read + "</Req>", true, "", Reply("500", "读卡失败"),
       {"请求缺少第1项数据", "读卡失败"}},
      {"print", print + "<C>52906173</C><P>当前消费:100</P></Req>", true,
       "Print 52906173|当前消费:100", Reply("200", "打印卡成功"), {"打印卡成功"}},
      {"print fails", print + "<C>1</C><P>2</P></Req>", false, "Print 1|2",
       Reply("500", "打印卡失败"), {"打印卡失败"}},
      {"type with blanks", R"(<Req type=" ReadMemberCard	"><Id/><F>1</F></Req>)", true,
       "Read true|-1", Reply("200", "读卡成功", "read"), {"读卡成功，卡号为：M001"}},
      {"type in other letter case", R"(<Req type="readMemberCard"><Id/><F>1</F></Req>)", true,
       "", std::nullopt, {}},
  };
  MemberDevice = &device;
  for (const MemberCase& c : cases) {
    SCOPED_TRACE(c.name);
    device.Result = c.deviceResult;
    device.Call.clear();
    connection.Bytes.clear();
    // `Process` returns the log without its received-request line.
    std::vector<std::string> log = Process(c.request, c.raises);
    EXPECT_EQ(device.Call, c.call);
    // A case with no reply expects the connection to stay empty.
    EXPECT_EQ(connection.Bytes, c.reply ? Wire(*c.reply) : "");
    EXPECT_EQ(log, c.log);
  }
}

TEST_F(MemberMessageHandlerTest, WithoutDeviceEveryOperationFails) {
  EXPECT_EQ(Process(R"(<R type="WriteMemberCard"><Id/><No>M100</No><T/><T/><T/></R>)"),
            std::vector<std::string>{"写卡失败,卡号为:M100"});
  EXPECT_EQ(connection.Bytes, Wire(Reply("500", "写卡失败", "card")));
  connection.Bytes.clear();
  EXPECT_EQ(Process(R"(<R type="ReadMemberCard"><Id/><F>1</F></R>)"),
            std::vector<std::string>{"读卡失败"});
  EXPECT_EQ(connection.Bytes, Wire(Reply("500", "读卡失败")));
  connection.Bytes.clear();
  EXPECT_EQ(Process(R"(<R type="PrintMemberCard"><Id/><C/><P/></R>)"),
            std::vector<std::string>{"打印卡失败"});
  EXPECT_EQ(connection.Bytes, Wire(Reply("500", "打印卡失败")));
}

TEST_F(MemberMessageHandlerTest, FailedWriteOfTheReplyIsNotLogged) {
  MemberDevice = &device;
  connection.Fails = true;
  // `Write` throws, but the handler lets nothing escape and logs nothing about it: only the
  // operation's line remains.
  EXPECT_EQ(Process(R"(<R type="PrintMemberCard"><Id/><C/><P/></R>)"),
            std::vector<std::string>{"打印卡成功"});
}

TEST_F(MemberMessageHandlerTest, RequestThatIsNotXmlIsAbandonedAfterTheReceivedLine) {
  MemberDevice = &device;
  TMemberMessageHandler handler(memo);
  EXPECT_THROW(handler.ProcessMessage(connection, u""), XmlParseError);
  // Plain text without markup fails to parse just like empty text, and each is still logged as
  // received.
  EXPECT_THROW(handler.ProcessMessage(connection, u"ReadMemberCard"), XmlParseError);
  EXPECT_EQ(TakeLog(), (std::vector<std::string>{"收到消息: \r\n", "收到消息: \r\nReadMemberCard"}));
  EXPECT_EQ(connection.Bytes, "");
  EXPECT_EQ(device.Call, "");
}

}  // namespace
