// The door-lock interface end to end: the real program, headless, over TCP, with the emulated
// encoder and a real SQLite store in a fresh program folder.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "host/date_time.h"
#include "platform/codepage.h"
#include "tests/integration/program_runner.h"
#include "tests/log_entries.h"

namespace {

using namespace std::chrono_literals;

const std::string kNul(1, '\0');

std::string Reply(const std::string& code, const std::string& message, const std::string& cardNo) {
  return "<DoorResponse><RequestID></RequestID><ResultCode>" + code + "</ResultCode><ResultMessage>" +
         message + "</ResultMessage><CardNo>" + cardNo + "</CardNo></DoorResponse>" + kNul;
}

struct Stay {
  std::string building = "00", floor = "01", room = "8101", guest = "张三";
  std::string checkInDate = "2024-05-01", checkInTime = "14:30:00";
  std::string checkOutDate = "2024-05-03", checkOutTime = "12:00:00";
  std::string copy = "0";
  std::optional<std::string> keep;
};

std::string IssueRequest(const Stay& s) {
  std::string xml = "<Request type=\"IssueCard\"><RequestID/><RegisterId>R1</RegisterId><BuildingNo>" +
                    s.building + "</BuildingNo><FloorNo>" + s.floor + "</FloorNo><RoomNo>" + s.room +
                    "</RoomNo><GuestName>" + s.guest + "</GuestName><CheckInDate>" + s.checkInDate +
                    "</CheckInDate><CheckInTime>" + s.checkInTime + "</CheckInTime><CheckOutDate>" +
                    s.checkOutDate + "</CheckOutDate><CheckOutTime>" + s.checkOutTime +
                    "</CheckOutTime><IsCopy>" + s.copy + "</IsCopy>";
  if (s.keep) xml += "<KeepConnection>" + *s.keep + "</KeepConnection>";
  return xml + "</Request>";
}

// The reply's card number.
std::string CardNo(const std::string& reply) {
  size_t begin = reply.find("<CardNo>") + 8;
  return reply.substr(begin, reply.find("</CardNo>") - begin);
}

const std::string kReadCard = "<Request type=\"ReadCard\"></Request>";
const std::string kEraseCard = "<Request type=\"EraseCard\"></Request>";

// Runs the encoder tool on the program's emulated encoder.
void EncoderTool(const ProgramRunner& program, const std::string& arguments) {
  std::string command = std::string(LOCKGATEWAY_TOOL) + " --state " +
                        program.Folder().File("Encoder") + " " + arguments + " >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Rows of a query on the program's Client.db, columns joined by "|".
std::vector<std::string> Query(const ProgramRunner& program, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(program.Folder().File("Client.db").c_str(), &db);
  std::vector<std::string> rows;
  sqlite3_exec(
      db, sql.c_str(),
      [](void* out, int n, char** values, char**) {
        std::string row;
        for (int i = 0; i < n; ++i) row += (i ? "|" : "") + std::string(values[i] ? values[i] : "");
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        return 0;
      },
      &rows, nullptr);
  sqlite3_close(db);
  return rows;
}

TEST(DoorLock, EachOperationAnswersWithExactBytes) {
  ProgramRunner program;
  program.Start();
  EXPECT_EQ(program.Request(IssueRequest({})), Reply("200", "发卡成功", "202405011430101"));
  EXPECT_EQ(program.Request(kReadCard), Reply("200", "读卡成功", "202405011430101"));
  EXPECT_EQ(program.Request(kEraseCard), Reply("200", "注销卡成功 ", "0"));
  EXPECT_EQ(program.Request(kReadCard), Reply("500", "读卡失败", "0"));  // erased card
  EncoderTool(program, "remove");
  EXPECT_EQ(program.Request(IssueRequest({})), Reply("500", "发卡失败", "0"));
  EXPECT_EQ(program.Request(kEraseCard), Reply("500", "注销卡失败 ", "0"));
  // Blanks around the type are trimmed.
  EncoderTool(program, "place");
  EXPECT_EQ(program.Request("<Request type=\" EraseCard \"/>"), Reply("200", "注销卡成功 ", "0"));
  EXPECT_EQ(program.Stop(), 0);
  // The start-up report comes first; the window's two information lines close the output.
  std::string out = program.StandardOutput();
  std::string memo = "门锁接口监听服务器已经启动...\n接口监听服务器已经停止。\n";
  EXPECT_EQ(out.substr(out.size() - std::min(out.size(), memo.size())), memo) << out;
}

TEST(DoorLock, LogsOneIssueRequestInOrder) {
  ProgramRunner program;
  program.Start();
  std::string request = IssueRequest({});
  program.Request(request);
  program.Stop();
  std::vector<std::string> entries = LogEntries(program.Log());
  std::vector<std::string> expected = {
      "新建数据库" + program.Folder().File("Client.db"),
      "串口打开成功: COM1",
      "系统初始化成功",
      "收到消息: \r\n" + request,
      "执行操作->",
      "发卡成功,卡号为:202405011430101",
      "房间(8101)发卡成功",
      "返回数据:<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
      "<ResultMessage>发卡成功</ResultMessage><CardNo>202405011430101</CardNo></DoorResponse>",
      "完成一次操作",
  };
  EXPECT_EQ(entries, expected);
}

TEST(DoorLock, RequestsThatGetNoReply) {
  ProgramRunner program;
  program.Start();
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"MiscasedType", "<Request type=\"readcard\"/>" + kNul},
      {"UnknownType", "<Request type=\"Format\"/>" + kNul},
      {"InvalidUtf8", "<Request type=\"ReadCard\">\xB7\xA2</Request>" + kNul},
      {"NotXml", "hello" + kNul},
      {"TooLong", "<Request type=\"ReadCard\"/>" + std::string(16385 - 26, ' ') + kNul},
      {"BadDate", IssueRequest({.checkInDate = "2024-13-01"}) + kNul},
  };
  for (const auto& c : cases) {
    TestClient client(program.Port());
    client.Send(c.bytes);
    EXPECT_EQ(client.ReadReply(), "") << c.name;
    EXPECT_TRUE(client.PeerClosed()) << c.name;
  }
  program.Stop();
  std::string log = platform::GbkToUtf8(program.Log());
  // An unknown type still logs the empty document.
  EXPECT_NE(log.find("返回数据:<DoorResponse><RequestID></RequestID><ResultCode></ResultCode>"
                     "<ResultMessage></ResultMessage><CardNo>0</CardNo></DoorResponse>"),
            std::string::npos);
  // Invalid UTF-8 reaches the handler as an empty request.
  EXPECT_NE(log.find("收到消息: \r\n\r\n"), std::string::npos);
  // A bad date stops the request before the encoder is touched.
  EXPECT_EQ(log.find("发卡成功"), std::string::npos);
}

TEST(DoorLock, RequestOfTheLongestLengthIsServedAndCrLfIsKept) {
  ProgramRunner program;
  program.Start();
  std::string request = kReadCard + "\r\n";
  request += std::string(16384 - request.size(), ' ');
  request.replace(request.size() - 2, 2, "\r\n");
  ASSERT_EQ(request.size(), 16384u);
  EXPECT_EQ(program.Request(request), Reply("500", "读卡失败", "0"));
  program.Stop();
  EXPECT_NE(platform::GbkToUtf8(program.Log()).find(request + "\r\n"), std::string::npos);
}

TEST(DoorLock, KeepConnectionFlagGovernsLaterConnections) {
  ProgramRunner program;
  program.Start();
  {
    // Flag off: two requests in one write get one reply, then the connection closes.
    TestClient client(program.Port());
    client.Send(kReadCard + kNul + kReadCard + kNul);
    EXPECT_EQ(client.ReadReply(), Reply("500", "读卡失败", "0"));
    EXPECT_TRUE(client.PeerClosed());
  }
  {
    TestClient client(program.Port());
    client.Send(IssueRequest({.keep = "True"}) + kNul);
    EXPECT_EQ(client.ReadReply(), Reply("200", "发卡成功", "202405011430101"));
    client.Send(kReadCard + kNul + kReadCard + kNul);
    EXPECT_EQ(client.ReadReply(), Reply("200", "读卡成功", "202405011430101"));
    EXPECT_EQ(client.ReadReply(), Reply("200", "读卡成功", "202405011430101"));
    EXPECT_FALSE(client.PeerClosed(300ms));
  }
  {
    // Still set for a new connection; eleven children leave it unchanged.
    TestClient client(program.Port());
    client.Send(IssueRequest({}) + kNul);
    EXPECT_EQ(client.ReadReply(), Reply("200", "发卡成功", "202405011430101"));
    client.Send(IssueRequest({.keep = "False"}) + kNul);
    EXPECT_EQ(client.ReadReply(), Reply("200", "发卡成功", "202405011430101"));
    EXPECT_TRUE(client.PeerClosed());
  }
}

TEST(DoorLock, ClientClosingEarlyAndPortInUse) {
  ProgramRunner program;
  program.Start();
  {
    TestClient early(program.Port());
    early.Send("<Request type=\"ReadCard\">");
  }
  EXPECT_EQ(program.Request(kReadCard), Reply("500", "读卡失败", "0"));

  ProgramRunner second;
  WriteFileText(second.Folder().File("Option.ini"),
                "[SysOption]\r\nDoorlockPortNo=" + std::to_string(program.Port()) + "\r\n");
  second.Start();
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_NE(second.StandardError().find("Address already in use"), std::string::npos)
      << second.StandardError();
  // Headless, nothing claims to serve before the port is bound.
  EXPECT_EQ(second.StandardOutput().find("门锁接口监听服务器已经启动..."), std::string::npos)
      << second.StandardOutput();
  EXPECT_EQ(program.Stop(), 0);
}

TEST(DoorLock, DelayMinutesMoveCheckInAndCheckOut) {
  ProgramRunner program("DelayMinutes=30\r\nDelayMinutes2=30\r\nSaveDoorlockRecord=1\r\n");
  program.Start();
  EXPECT_EQ(program.Request(IssueRequest({})), Reply("200", "发卡成功", "202405011400101"));
  program.Stop();
  EXPECT_EQ(Query(program, "select CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, "
                           "CheckOutTime, IsCopy, GuestName from T_IssueCardRecord"),
            std::vector<std::string>{"202405011400101|00018101|1|2024-05-01 14:00:00|"
                                     "2024-05-01 14:00:00|2024-05-03 12:30:00|0|张三"});
}

TEST(DoorLock, NewAndCopyCardsWithTheRoomStore) {
  ProgramRunner program("UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n");
  program.Start();
  std::string before = FormatDateTime(Now());
  std::string newCard = program.Request(IssueRequest({.room = "1101"}));
  std::string after = FormatDateTime(Now());
  // A new card begins now, whatever the request's check-in time says, and the time is stored.
  std::vector<std::string> stored = Query(program, "select LastCheckInTime from T_Room where RoomNo='00011101'");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_GE(stored[0], before.substr(0, 16) + ":00");
  EXPECT_LE(stored[0], after);
  std::string digits = stored[0].substr(0, 4) + stored[0].substr(5, 2) + stored[0].substr(8, 2) +
                       stored[0].substr(11, 2) + stored[0].substr(14, 2) + "101";
  EXPECT_EQ(newCard, Reply("200", "发卡成功", digits));

  // A copy card for that room begins at the stored time, which stays as it was.
  Query(program, "update T_Room set LastCheckInTime='2024-04-30 08:15:00'");
  EXPECT_EQ(program.Request(IssueRequest({.room = "1101", .copy = "true"})),
            Reply("200", "发卡成功", "202404300815101"));
  EXPECT_EQ(Query(program, "select LastCheckInTime from T_Room"),
            std::vector<std::string>{"2024-04-30 08:15:00"});

  // A copy card for a room without a row creates it first, even when the write then fails;
  // a room key with a quote is a key like any other.
  EncoderTool(program, "remove");
  EXPECT_EQ(program.Request(IssueRequest({.floor = "0'1", .room = "1102", .copy = "TRUE"})),
            Reply("500", "发卡失败", "0"));
  EXPECT_EQ(Query(program, "select count(*) from T_Room where RoomNo='000''11102'"),
            std::vector<std::string>{"1"});
  program.Stop();
  EXPECT_EQ(Query(program, "select CardNo, RoomNo, IsCopy from T_IssueCardRecord"),
            (std::vector<std::string>{digits + "|00011101|0", "202404300815101|00011101|1",
                                      "0|000'11102|1"}));
  EXPECT_NE(platform::GbkToUtf8(program.Log()).find("新建房间000'11102"), std::string::npos);
}

// Another process holds Client.db locked while two new cards are issued. Their replies are the
// store's failure replies as they always were; once the lock is gone every issue record is there
// exactly once, and a copy card carries the begin time of the new card issued during the lock.
TEST(DoorLock, WhatALockedDatabaseCouldNotTakeArrivesOnceItIsReleased) {
  ProgramRunner program("UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n");
  program.Start();
  std::string first = program.Request(IssueRequest({.room = "1101"}));
  ASSERT_EQ(first, Reply("200", "发卡成功", CardNo(first)));
  // An earlier stay's time: only the time kept during the lock gives the copy card's number.
  Query(program, "update T_Room set LastCheckInTime='2024-04-30 08:15:00'");

  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(program.Folder().File("Client.db").c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "begin exclusive", nullptr, nullptr, nullptr), SQLITE_OK);
  // Each waits out the store's busy time-out twice: for the room's time and the issue record.
  auto issue = [&](const Stay& stay) {
    TestClient client(program.Port());
    client.Send(IssueRequest(stay) + kNul);
    return client.ReadReply(30s);
  };
  auto minute = [](const std::string& time) {  // "YYYYMMDDHHNN" of "yyyy-mm-dd hh:nn:ss"
    return time.substr(0, 4) + time.substr(5, 2) + time.substr(8, 2) + time.substr(11, 2) +
           time.substr(14, 2);
  };
  std::string before = minute(FormatDateTime(Now()));
  std::string blocked[] = {issue({.room = "1101"}), issue({.room = "1102", .guest = "李四"})};
  std::string after = minute(FormatDateTime(Now()));
  std::string cardNos[2];
  for (int i = 0; i < 2; ++i) {
    // The card was written; only storing its time failed.
    cardNos[i] = CardNo(blocked[i]);
    EXPECT_EQ(blocked[i], Reply("500", "发卡失败", cardNos[i]));
    EXPECT_EQ(cardNos[i].substr(12), i == 0 ? "101" : "102");
    EXPECT_GE(cardNos[i].substr(0, 12), before);
    EXPECT_LE(cardNos[i].substr(0, 12), after);
  }
  std::string pendingFile = program.Folder().File("Client.pending");
  std::string kept = ReadFileText(pendingFile);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 4);  // two room times, two records
  sqlite3_exec(holder, "rollback", nullptr, nullptr, nullptr);
  sqlite3_close(holder);

  EXPECT_EQ(program.Request(IssueRequest({.room = "1101", .copy = "1"})),
            Reply("200", "发卡成功", cardNos[0]));
  const std::vector<std::string> records = {
      CardNo(first) + "|00011101|0|张三", cardNos[0] + "|00011101|0|张三",
      cardNos[1] + "|00011102|0|李四", cardNos[0] + "|00011101|1|张三"};
  auto stored = [&] {
    return Query(program, "select CardNo, RoomNo, IsCopy, GuestName from T_IssueCardRecord"
                          " order by rowid");
  };
  EXPECT_EQ(stored(), records);
  EXPECT_EQ(ReadFileText(pendingFile), "");
  EXPECT_EQ(program.Stop(), 0);

  // Had the program died before emptying the file, the next start would find it all again.
  WriteFileText(pendingFile, kept);
  program.Start();
  EXPECT_EQ(program.Stop(), 0);
  EXPECT_EQ(stored(), records);
  EXPECT_EQ(Query(program, "select count(*) from T_AppliedOperation"),
            std::vector<std::string>{"4"});
  EXPECT_EQ(ReadFileText(pendingFile), "");
  std::string log = platform::GbkToUtf8(program.Log());
  EXPECT_NE(log.find("数据库未能保存，记录已暂存到" + pendingFile), std::string::npos);
  EXPECT_EQ(log.find("暂存记录已写入数据库: 4"), log.rfind("暂存记录已写入数据库"));
  EXPECT_NE(log.find("暂存记录已写入数据库: 4"), std::string::npos);
}

TEST(DoorLock, MissingValueOrUnformableCardNumberAnswersFailure) {
  ProgramRunner program;
  program.Start();
  EXPECT_EQ(program.Request("<Request type=\"IssueCard\"><a/><b>R</b><c>00</c></Request>"),
            Reply("500", "发卡失败", "0"));
  EXPECT_EQ(program.Request(IssueRequest({.room = "81A1"})), Reply("500", "发卡失败", "0"));
  program.Stop();
  std::string log = platform::GbkToUtf8(program.Log());
  EXPECT_NE(log.find("请求缺少第4项数据"), std::string::npos);
  EXPECT_NE(log.find("发卡失败,房号不能生成卡号:81A1"), std::string::npos);
  EXPECT_EQ(log.find("发卡成功,"), std::string::npos);  // the encoder was not touched
}

TEST(DoorLock, EncoderFailureAtEachStepIsLogged) {
  struct Case {
    const char* function;
    int code;
    std::string request;  // empty: the failure is at start-up
    std::string reply;
    const char* logged;
  } cases[] = {
      {"SelectDoorLockType", -4, "", "", "设定卡类型错误：卡的类型不符!"},
      {"MakeCardOpenPort", -6, "", "", "串口打开失败: COM1串口未打开!"},
      {"SystemInitialization", -8, "", "", "系统初始化失败: -8系统存取错误!"},
      {"ReadRom", -1, IssueRequest({}), Reply("500", "发卡失败", "0"), "读取卡序号失败没有检测到有效的卡片!"},
      {"MakeGuestCard", -5, IssueRequest({}), Reply("500", "发卡失败", "0"), "发卡失败-5卡读写错误!"},
      {"ReadRom", -2, kReadCard, Reply("500", "读卡失败", "0"), "读取卡序号失败没有检测到发卡机!"},
      {"ReadGuestCard", -3, kReadCard, Reply("500", "读卡失败", "0"), "读卡失败-3这是无效的卡片!"},
      {"ReadRom", -10, kEraseCard, Reply("500", "注销卡失败 ", "0"), "读取卡序号失败其他错误!"},
      {"MakeGuestCard", 0, kEraseCard, Reply("500", "注销卡失败 ", "0"), "销卡失败0其他未定义错误!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.function) + " " + std::to_string(c.code));
    ProgramRunner program;
    std::string failure = "fail " + std::string(c.function) + " " + std::to_string(c.code);
    if (c.request.empty()) EncoderTool(program, failure);
    program.Start();
    if (!c.request.empty()) {
      program.Request(IssueRequest({}));  // a written card to read or erase
      EncoderTool(program, failure);
      EXPECT_EQ(program.Request(c.request), c.reply);
    }
    program.Stop();
    std::vector<std::string> entries = LogEntries(program.Log());
    EXPECT_NE(std::find(entries.begin(), entries.end(), c.logged), entries.end());
  }
}

}  // namespace
