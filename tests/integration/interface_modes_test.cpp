// The police, member-card and hand-tag interfaces of the real program, selected with --mode:
// each listens on its own port, announces itself, answers one request per connection and, with
// no device of its kind, answers as the interface does without one.
#include <gtest/gtest.h>

#include "tests/integration/program_runner.h"
#include "tests/log_entries.h"

namespace {

std::string Wire(const std::string& document) { return document + '\0'; }

struct ModeCase {
  const char* name;
  int mode;
  std::string modeName;
  std::string startLine;
  std::string request;
  std::string reply;             // with its NUL; "" when there is none
  std::vector<std::string> log;  // the whole log of the one request
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

std::vector<ModeCase> Cases() {
  const std::string police = "<Query type=\"Guest\"/>";
  const std::string member = R"(<R type="WriteMemberCard"><Id/><No>M&amp;1</No><T/><T/><T/></R>)";
  const std::string hand = R"(<R type="IssueHand"/>)";
  const std::string handReply =
      "<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>"
      "发手牌卡失败</ResultMessage><HandNo></HandNo></DoorResponse>";
  return {
      {"Police", 2, "police", "公安接口监听服务器已经启动...", police, "",
       {"收到消息: \r\n" + police,
        "TPoliceMessageHandler.ProcessMessage.Error:no police device is installed"}},
      {"Member", 3, "member card", "会员卡接口监听服务器已经启动...", member,
       Wire("<DoorResponse><RequestID></RequestID><ResultCode>500</ResultCode><ResultMessage>"
            "写卡失败</ResultMessage><CardNo>M&amp;1</CardNo><ExpireDate></ExpireDate>"
            "<GuestName></GuestName><Score></Score><Password></Password></DoorResponse>"),
       {"收到消息: \r\n" + member, "写卡失败,卡号为:M&1"}},
      {"Hand", 4, "hand tag", "手牌接口监听服务器已经启动...", hand, Wire(handReply),
       {"收到消息: \r\n" + hand, "执行操作->", "发手牌失败", "返回数据:" + handReply,
        "完成一次操作"}},
  };
}

class InterfaceModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(InterfaceModeTest, ServesOneRequestPerConnectionOnItsPort) {
  const ModeCase& c = GetParam();
  ProgramRunner program("", "", c.mode);  // only the mode's own port key is set
  program.Start();
  ASSERT_FALSE(program.Exited()) << program.StandardError();

  // Two requests in one write: the first is answered, then the connection is closed.
  TestClient client(program.Port());
  client.Send(c.request + '\0' + c.request + '\0');
  EXPECT_EQ(client.ReadReply(), c.reply);
  EXPECT_TRUE(client.PeerClosed());

  EXPECT_EQ(program.Stop(), 0);
  // The report's last line names the mode and its port; the memo's lines follow it.
  std::string out = program.StandardOutput();
  std::string tail = "interface: " + c.modeName + " (mode " + std::to_string(c.mode) +
                     "), listening on port " + std::to_string(program.Port()) + "\n" + c.startLine +
                     "\n接口监听服务器已经停止。\n";
  EXPECT_EQ(out.substr(out.size() - std::min(out.size(), tail.size())), tail) << out;
  EXPECT_NE(out.find("encoder: not used by this interface\n"), std::string::npos) << out;
  EXPECT_EQ(program.StandardError(), "");
  // The log holds the new record store and the one request, and nothing of the encoder, which
  // this interface leaves alone.
  std::vector<std::string> log = c.log;
  log.insert(log.begin(), "新建数据库" + program.Folder().File("Client.db"));
  EXPECT_EQ(LogEntries(program.Log()), log);
}

INSTANTIATE_TEST_SUITE_P(Modes, InterfaceModeTest, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InterfaceMode, ModeOutsideOneToFourIsRefused) {
  for (const char* mode : {"0", "5", "two", ""}) {
    ProgramRunner program;
    std::string out = program.Folder().File("out.txt");
    std::string command = std::string(NORVIK_PROGRAM) + " --headless --dir " +
                          program.Folder().Path().string() + " --mode '" + mode + "' 2>" + out;
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 2) << mode;
    EXPECT_NE(ReadFileText(out).find("no interface mode"), std::string::npos) << mode;
  }
}

}  // namespace
