/*
 * Tests the police message handler: each request is handled by a fresh handler over the fixture's
 * memo and a fake connection, with a fake device supplying the current guest in GBK. The log lines
 * taken afterwards and the bytes the connection received are both checked. Any request,
 * well-formed or not, gets the current guest's XML, or an empty response when there is no guest. A
 * bad gender code or a missing device gives one error line and no reply.
 */
#include "messages/police_message_handler.h"

#include <gtest/gtest.h>

#include "tests/messages/handler_test_support.h"
#include "xml/native_xml.h"

namespace {

// CurrentGuest hands back whatever Guest holds, so leaving it empty stands for no guest at the
// desk.
class FakePoliceDevice : public TPoliceDevice {
 public:
  void ShowOptions() override {}
  std::optional<TGuest> CurrentGuest() override { return Guest; }

  std::optional<TGuest> Guest;
};

// A guest whose texts are GBK, as the device gives them.
TGuest Guest(std::string genderCode, std::string name = "王小明") {
  // Only the name, nationality and address are converted to GBK; the other fields are ASCII and
  // pass through unchanged.
  return {"0101", "2024-05-01 14:30:00", "110101199003071234", platform::Utf8ToGbk(name),
          platform::Utf8ToGbk("汉"), std::move(genderCode), "CHN", "11",
          platform::Utf8ToGbk("北京市东城区"), "1990-03-07"};
}

std::string GuestXml(std::string_view gender, std::string_view salutation,
                     std::string_view name = "王小明") {
  return "<Guest><RoomNo>0101</RoomNo><EnterTime>2024-05-01 14:30:00</EnterTime>"
         "<IdCardTypeID>11</IdCardTypeID><IdCardNo>110101199003071234</IdCardNo><Name>" +
         std::string(name) + "</Name><Nationality>汉</Nationality><GenderID>" +
         std::string(gender) + "</GenderID><SalutationID>" + std::string(salutation) +
         "</SalutationID><CountryCode>CHN</CountryCode><ProvinceCode>11</ProvinceCode>"
         "<Address>北京市东城区</Address><Birthday>1990-03-07</Birthday></Guest>";
}

const char kErrorLine[] = "TPoliceMessageHandler.ProcessMessage.Error:";

class PoliceMessageHandlerTest : public HandlerTest {
 protected:
  // PoliceDevice is process-wide and may point at this fixture's device member, so it is cleared
  // before the member is destroyed.
  ~PoliceMessageHandlerTest() override { PoliceDevice = nullptr; }

  // A new handler per call and TakeLog afterwards keep each call's log apart from the one before.
  std::vector<std::string> Process(const std::string& request) {
    TPoliceMessageHandler handler(memo);
    handler.ProcessMessage(connection, Request(request));
    return TakeLog();
  }

  FakePoliceDevice device;
  FakeConnection connection;
};

TEST_F(PoliceMessageHandlerTest, AnyRequestGetsTheCurrentGuest) {
  PoliceDevice = &device;
  device.Guest = Guest("1");
  const std::string reply = "<PoliceResponse>" + GuestXml("1", "2") + "</PoliceResponse>";
  for (std::string request : {"", "not xml at all", R"(<Query type="Anything"><a/></Query>)"}) {
    SCOPED_TRACE(request);
    connection.Bytes.clear();
    EXPECT_EQ(Process(request),
              (std::vector<std::string>{"收到消息: \r\n" + request, "返回结果: \r\n" + reply}));
    EXPECT_EQ(connection.Bytes, Wire(reply));
  }
}

TEST_F(PoliceMessageHandlerTest, NoCurrentGuestGivesTheEmptyReply) {
  PoliceDevice = &device;
  EXPECT_EQ(Process("<Q/>"), (std::vector<std::string>{"收到消息: \r\n<Q/>",
                                                       "返回结果: \r\n<PoliceResponse></PoliceResponse>"}));
  // The empty response is 16 plus 17 characters, and the extra byte in the 34 is the terminating
  // NUL sent on the wire.
  EXPECT_EQ(connection.Bytes, std::string("<PoliceResponse></PoliceResponse>\0", 34));
}

// Leading blanks, a '$' or 'x' hex prefix and a sign are accepted: "$1F" is 31 and gives 32.
// 2147483647 gives 2147483648, so the sum is not capped, yet "2147483648" itself is refused as a
// gender code.
TEST_F(PoliceMessageHandlerTest, SalutationIsTheGenderCodePlusOne) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1", "2"}, {"2", "3"}, {"  7", "8"}, {"$1F", "32"}, {"x10", "17"},
      {"-1", "0"}, {"+0", "1"}, {"2147483647", "2147483648"},
  };
  for (const auto& [gender, salutation] : cases) {
    SCOPED_TRACE(gender);
    EXPECT_EQ(TPoliceMessageHandler::GuestXml(Guest(gender)),
              platform::Utf8ToGbk(GuestXml(gender, salutation)));
  }
  for (std::string gender : {"", "male", "1.0", "2147483648"})
    EXPECT_THROW(TPoliceMessageHandler::GuestXml(Guest(gender)), XmlConvertError) << gender;
}

TEST_F(PoliceMessageHandlerTest, GenderCodeThatIsNoNumberGivesOneErrorLineAndNoReply) {
  PoliceDevice = &device;
  device.Guest = Guest("");
  EXPECT_EQ(Process("<Q/>"), (std::vector<std::string>{
                                 "收到消息: \r\n<Q/>",
                                 kErrorLine + std::string("'' is not a valid integer value")}));
  EXPECT_EQ(connection.Bytes, "");
}

TEST_F(PoliceMessageHandlerTest, WithoutDeviceTheErrorLineAndNoReply) {
  std::vector<std::string> log = Process("<Q/>");
  ASSERT_EQ(log.size(), 2u);
  // rfind at position 0 checks that the line begins with the error prefix.
  EXPECT_EQ(log[1].rfind(kErrorLine, 0), 0u) << log[1];
  EXPECT_GT(log[1].size(), sizeof kErrorLine - 1) << "the line says what failed";
  EXPECT_EQ(connection.Bytes, "");
}

TEST_F(PoliceMessageHandlerTest, ValuesAreEscapedSoNoneCanForgeAnElement) {
  PoliceDevice = &device;
  device.Guest = Guest("2", "Tom & <b>Jerry</Name><Name>X");
  const std::string reply = "<PoliceResponse>" +
                            GuestXml("2", "3", "Tom &amp; &lt;b&gt;Jerry&lt;/Name&gt;&lt;Name&gt;X") +
                            "</PoliceResponse>";
  EXPECT_EQ(Process("<Q/>").back(), "返回结果: \r\n" + reply);
  EXPECT_EQ(connection.Bytes, Wire(reply));
}

// When the reply cannot be written, the log still shows it and gains no error line.
TEST_F(PoliceMessageHandlerTest, FailedWriteOfTheReplyIsNotLogged) {
  PoliceDevice = &device;
  connection.Fails = true;
  EXPECT_EQ(Process("<Q/>"), (std::vector<std::string>{"收到消息: \r\n<Q/>",
                                                       "返回结果: \r\n<PoliceResponse></PoliceResponse>"}));
}

}  // namespace
