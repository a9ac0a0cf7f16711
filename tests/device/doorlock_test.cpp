/*
 * Tests the door-lock device against an emulated encoder. Tables check the free functions that
 * turn result codes into messages and begin times plus rooms into card numbers. A fixture binds
 * the real gateway library to a temporary folder, and an EmulatedEncoder reads and changes that
 * folder's "Encoder" state from outside. Each fixture test points the LogFile and DoorlockOption
 * globals at the fixture's own log and options, calls the device, then checks the log lines, the
 * encoder's status, its card and its beep count. Failures are injected per encoder function, and
 * one test drives the single encoder from several threads.
 */
#include "device/doorlock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "host/process_objects.h"
#include "lockgateway/emulated_encoder.h"
#include "platform/codepage.h"
#include "tests/file_text.h"
#include "tests/test_folder.h"

namespace {

using namespace std::chrono;

// Builds a local time from a date plus hours and minutes, with zero seconds, so the tables can
// state their times briefly.
constexpr TDateTime At(year_month_day date, hours h, minutes m) {
  return local_days{date} + h + m;
}

const TDateTime kBegin = At(2024y / 5 / 1, 14h, 30min);
const TDateTime kEnd = At(2024y / 5 / 3, 12h, 0min);
// Marks an output number the device must not have touched; no card number built by these tests is
// negative.
constexpr int64_t kUnset = -1;

// A program folder with its log, its door-lock options and the real library bound, driving an
// emulated encoder in the folder's "Encoder". `encoder` looks at the same encoder from outside.
class DoorlockTest : public testing::Test {
 protected:
  // Members are built in declaration order, so the folder exists before the log, options and
  // library need it, and the library is bound before `encoder` opens the same state folder.
  DoorlockTest()
      : log(folder.File("x.LOG")),
        options(folder.File("Option.ini")),
        doorlock(Bind()),
        encoder(folder.Path() / "Encoder") {
    // Forces logging on, so every device call leaves lines that TakeLog can check.
    log.Enabled = [] { return true; };
    LogFile = &log;
    DoorlockOption = &options;
  }
  // Clears the globals so no later code reaches the fixture's log and options after they are
  // destroyed.
  ~DoorlockTest() override {
    LogFile = nullptr;
    DoorlockOption = nullptr;
  }

  // Clears any state folder set earlier, so the library falls back to the program folder's
  // "Encoder", the folder `encoder` watches.
  LockGateway Bind() {
    ::unsetenv("LOCKGATEWAY_STATE_DIR");
    return BindLockGateway(folder.WithSeparator());
  }

  // The log's lines without their time stamps, as UTF-8; reading them starts the log afresh.
  std::vector<std::string> TakeLog() {
    // Deleting the file means the next TakeLog returns only lines logged after this call.
    std::string text = ReadFileText(log.FileName);
    std::filesystem::remove(log.FileName);
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
      // Each line is taken as a 20-character time stamp, the text, then CRLF; the stamp is skipped
      // and the GBK text is converted for comparison.
      size_t end = text.find("\r\n", pos);
      lines.push_back(platform::GbkToUtf8(text.substr(pos + 20, end - pos - 20)));
      pos = end + 2;
    }
    return lines;
  }

  // Opens the port, then throws away its two log lines so each test sees only its own lines. After
  // this the encoder has beeped once.
  void Open() {
    ASSERT_TRUE(doorlock.OpenPort());
    TakeLog();
  }

  // Writes a card for `room` from kBegin to kEnd; on success `cardNo` gets the number built from
  // kBegin and the room.
  bool Write(const std::string& room, int64_t& cardNo) {
    return doorlock.WriteCard("R1", "00", "01", room, "guest", kBegin, kBegin, kEnd, kEnd, false,
                              cardNo);
  }

  // The encoder beeps once for each successful open, write, read and erase, so the count shows
  // which operations went through.
  int Beeps() { return encoder.Status().beeps; }

  TestFolder folder;
  TLogFile log;
  TOption options;
  TNorvikDoorlock doorlock;
  lockgateway::EmulatedEncoder encoder;
};

using Lines = std::vector<std::string>;

// ---- Result messages and the card number

TEST(ResultCodeToMessage, EveryCode) {
  // Codes 1 and -1 to -10 each have their own message; any other code, including 0, 2, -11 and
  // both int16 extremes, gets the shared fallback.
  const std::pair<int16_t, const char*> kCases[] = {
      {1, "制卡完成!"},          {-1, "没有检测到有效的卡片!"}, {-2, "没有检测到发卡机!"},
      {-3, "这是无效的卡片!"},   {-4, "卡的类型不符!"},         {-5, "卡读写错误!"},
      {-6, "串口未打开!"},       {-7, "数据提取完毕!"},         {-8, "系统存取错误!"},
      {-9, "不支持该操作命令!"}, {-10, "其他错误!"},            {0, "其他未定义错误!"},
      {2, "其他未定义错误!"},    {-11, "其他未定义错误!"},      {INT16_MIN, "其他未定义错误!"},
      {INT16_MAX, "其他未定义错误!"}};
  for (auto [code, message] : kCases)
    EXPECT_EQ(ResultCodeToMessage(code), platform::Utf8ToGbk(message)) << code;
}

// The number is the begin time's digits yyyyMMddHHmm followed by the room without its first
// character. For example, 2024-05-01 14:30 with room "8101" gives 202405011430 followed by "101",
// which is 202405011430101.
TEST(CardNumber, FromBeginTimeAndRoomNumber) {
  const struct {
    TDateTime begin;
    std::string room;
    std::optional<int64_t> number;
  } kCases[] = {
      {kBegin, "8101", 202405011430101},
      {kBegin, "8", 202405011430},  // the time digits alone
      {kBegin, "", 202405011430},
      {At(2024y / 12 / 31, 0h, 5min) + 59s, "01234567", 2024123100051234567},  // seconds dropped
      {At(2024y / 5 / 1, 23h, 59min), "8101", 202405012359101},
      {kBegin, "8A01", std::nullopt},
      {kBegin, "8 101", std::nullopt},
      {kBegin, "8-101", std::nullopt},
      {kBegin, "8+101", std::nullopt},
      {kBegin, "8101 ", std::nullopt},
      {kBegin, "8" + std::string(7, '9'), 2024050114309999999},
      {kBegin, "8" + std::string(8, '9'), std::nullopt},  // past 64 bits
      {kBegin, "\xB6\xAB" "101", 202405011430101},     // a Chinese first character
      {At(year(10000) / 1 / 1, 0h, 0min), "8101", std::nullopt},
  };
  // The other rows show the edges. Any non-digit after the first character refuses the room,
  // including spaces and signs. A first character of two GBK bytes is dropped whole. Twenty digits
  // no longer fit in int64_t, and a five-digit year is refused.
  for (const auto& c : kCases) EXPECT_EQ(CardNumber(c.begin, c.room), c.number) << c.room;
}

TEST(CardNumber, FromTheTextsOnACard) {
  // The same rule applies to the texts stored on a card. Trailing seconds are optional, but the
  // minutes must be two digits.
  EXPECT_EQ(CardNumberFromCard("2024-05-01 14:30:00", "8101"), 202405011430101);
  EXPECT_EQ(CardNumberFromCard("2024-05-01 14:30", "8"), 202405011430);
  EXPECT_EQ(CardNumberFromCard("2024-05-01 14:3", "8101"), std::nullopt);
  EXPECT_EQ(CardNumberFromCard("2024-05-01 1x:30:00", "8101"), std::nullopt);
  EXPECT_EQ(CardNumberFromCard("2024-05-01 14:30:00", "8A01"), std::nullopt);
  // Encoder times are zero-padded, with seconds included.
  EXPECT_EQ(EncoderTimeText(At(2024y / 5 / 1, 4h, 3min) + 2s), "2024-05-01 04:03:02");
}

// ---- OpenPort

TEST_F(DoorlockTest, OpenPortSelectsOpensAndInitialises) {
  // The password is left at its default, so the system code checked below is the option default.
  options.PortName = "COM3";
  options.LockTypeName = "Rf57";
  EXPECT_TRUE(doorlock.OpenPort());
  // A successful open logs the port line and then the initialisation line, and beeps once.
  EXPECT_EQ(TakeLog(), (Lines{"串口打开成功: COM3", "系统初始化成功"}));
  lockgateway::EncoderStatus status = encoder.Status();
  EXPECT_EQ(status.port, 2);
  EXPECT_EQ(status.lockType, 4);
  EXPECT_EQ(status.systemCode, "40731862");
  EXPECT_EQ(status.beeps, 1);
}

// The log lines show the order of the steps: lock type, then port, then system initialisation.
// Each failure logs its code's message and ends the open; only the initialisation failure comes
// after the port success line.
TEST_F(DoorlockTest, OpenPortFailsAtEachStepWithItsLine) {
  const struct {
    const char* function;
    int code;
    Lines log;
  } kCases[] = {
      {"SelectDoorLockType", -4, {"设定卡类型错误：卡的类型不符!"}},
      {"MakeCardOpenPort", -6, {"串口打开失败: COM3串口未打开!"}},
      {"SystemInitialization", -8, {"串口打开成功: COM3", "系统初始化失败: -8系统存取错误!"}},
      {"SystemInitialization", 0, {"串口打开成功: COM3", "系统初始化失败: 0其他未定义错误!"}},
  };
  options.PortName = "COM3";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.function);
    encoder.InjectFailure(c.function, c.code);
    EXPECT_FALSE(doorlock.OpenPort());
    EXPECT_EQ(TakeLog(), c.log);
  }
}

// Lock-type names are matched with their letter case. Port names are matched exactly against a
// fixed list: "com1" and the unlisted "COM7" are refused, while "USB" is accepted.
TEST_F(DoorlockTest, OpenPortRefusesUnknownNamesAndLongSystemCodes) {
  const struct {
    const char* port;
    const char* lockType;
    std::string systemCode;
    Lines log;
  } kCases[] = {
      {"COM1", "ic", "40731862", {"设定卡类型错误：卡的类型不符!"}},
      {"com1", "IC", "40731862", {"串口打开失败: com1串口未打开!"}},
      {"COM7", "IC", "40731862", {"串口打开失败: COM7串口未打开!"}},
      {"USB", "IC", std::string(65, '1'), {"串口打开成功: USB", "系统初始化失败: 锁系统码超过64个字符"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.port);
    options.PortName = c.port;
    options.LockTypeName = c.lockType;
    options.Password = c.systemCode;
    EXPECT_FALSE(doorlock.OpenPort());
    EXPECT_EQ(TakeLog(), c.log);
  }
  // The refused names and code never reached the encoder.
  lockgateway::EncoderStatus status = encoder.Status();
  // These values are the ones the accepted lock-type and port steps of the cases left behind. No
  // system code was set, because the only case that got past the port had its code refused.
  EXPECT_EQ(status.lockType, 2);
  EXPECT_EQ(status.port, 5);
  EXPECT_FALSE(status.systemCode.has_value());

  // Sixty-four characters is the longest system code accepted, and it reaches the encoder
  // unchanged.
  options.Password = std::string(64, '1');
  EXPECT_TRUE(doorlock.OpenPort());
  EXPECT_EQ(encoder.Status().systemCode, std::string(64, '1'));
}

// ---- WriteCard, ReadCard, EraseCard

TEST_F(DoorlockTest, WrittenCardReadsBackTheSameNumber) {
  Open();
  int64_t written = kUnset;
  ASSERT_TRUE(Write("8101", written));
  EXPECT_EQ(written, 202405011430101);
  // The card holds the room as typed and both times with seconds, taken from kBegin and kEnd.
  auto card = encoder.CardOnEncoder();
  EXPECT_EQ(card->room, "8101");
  EXPECT_EQ(card->beginTime, "2024-05-01 14:30:00");
  EXPECT_EQ(card->endTime, "2024-05-03 12:00:00");
  EXPECT_EQ(Beeps(), 2);

  int64_t read = kUnset;
  ASSERT_TRUE(doorlock.ReadCard(read));
  EXPECT_EQ(read, written);
  EXPECT_EQ(Beeps(), 3);
  EXPECT_EQ(TakeLog(), (Lines{"发卡成功,卡号为:202405011430101", "读卡成功,卡号为:202405011430101"}));

  // Erasing blanks the room and zeroes both times, but it beeps like a write.
  ASSERT_TRUE(doorlock.EraseCard());
  card = encoder.CardOnEncoder();
  EXPECT_EQ(card->room, "");
  EXPECT_EQ(card->beginTime, "0000-00-00 00:00:00");
  EXPECT_EQ(card->endTime, "0000-00-00 00:00:00");
  EXPECT_EQ(Beeps(), 4);
  EXPECT_EQ(TakeLog(), (Lines{"销卡成功"}));
}

// Every operation first reads the card's serial (ReadRom) and then makes its own call; erase uses
// the same MakeGuestCard call as writing. A failure at either step logs one line, returns false,
// leaves `cardNo` alone, does not beep and leaves the card as it was.
TEST_F(DoorlockTest, FailedStepsLogTheirLineAndStopSilently) {
  Open();
  const struct {
    const char* operation;
    const char* function;
    int code;
    const char* line;
  } kCases[] = {
      {"write", "ReadRom", -1, "读取卡序号失败没有检测到有效的卡片!"},
      {"write", "MakeGuestCard", -5, "发卡失败-5卡读写错误!"},
      {"read", "ReadRom", -2, "读取卡序号失败没有检测到发卡机!"},
      {"read", "ReadGuestCard", -4, "读卡失败-4卡的类型不符!"},
      {"erase", "ReadRom", -6, "读取卡序号失败串口未打开!"},
      {"erase", "MakeGuestCard", -9, "销卡失败-9不支持该操作命令!"},
  };
  int64_t cardNo = kUnset;
  ASSERT_TRUE(Write("8101", cardNo));
  TakeLog();
  int beeps = Beeps();
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.function);
    encoder.InjectFailure(c.function, c.code);
    cardNo = kUnset;
    std::string operation = c.operation;
    bool done = operation == "write"  ? Write("8102", cardNo)
                : operation == "read" ? doorlock.ReadCard(cardNo)
                                      : doorlock.EraseCard();
    EXPECT_FALSE(done);
    EXPECT_EQ(cardNo, kUnset);
    EXPECT_EQ(TakeLog(), Lines{c.line});
  }
  // The write made before the loop remains the last successful operation, so the beep count and
  // room are unchanged.
  EXPECT_EQ(Beeps(), beeps);
  EXPECT_EQ(encoder.CardOnEncoder()->room, "8101");
}

// Card numbers are built before the encoder is called, so a room that cannot form one logs its own
// line and never touches the card or the beeper.
TEST_F(DoorlockTest, CardNumberThatCannotBeFormedIsRefusedBeforeWriting) {
  Open();
  int64_t cardNo = kUnset;
  EXPECT_FALSE(Write("8A01", cardNo));
  EXPECT_FALSE(Write("8" + std::string(8, '9'), cardNo));
  EXPECT_EQ(cardNo, kUnset);
  EXPECT_EQ(TakeLog(), (Lines{"发卡失败,房号不能生成卡号:8A01",
                              "发卡失败,房号不能生成卡号:8" + std::string(8, '9')}));
  EXPECT_FALSE(encoder.CardOnEncoder()->written);
  EXPECT_EQ(Beeps(), 1);
}

TEST_F(DoorlockTest, CardsThatGiveNoNumberAreFailedReads) {
  Open();
  // Copies the card now on the encoder and puts it back with the given system code, room and
  // times, so a read sees a written card with those fields.
  auto lay = [&](const std::string& system, const std::string& room) {
    lockgateway::Card card = *encoder.CardOnEncoder();
    card.written = true;
    card.systemCode = system;
    card.room = room;
    card.beginTime = "2024-05-01 14:30:00";
    card.endTime = "2024-05-03 12:00:00";
    encoder.PutCard(card);
  };
  const struct {
    const char* what;
    std::function<void()> prepare;
    const char* line;
  } kCases[] = {
      {"blank", [] {}, "读卡失败-3这是无效的卡片!"},
      {"another hotel's", [&] { lay("11112222", "8101"); }, "读卡失败-3这是无效的卡片!"},
      {"erased", [&] { lay("40731862", ""); }, "读卡失败,卡上没有房号"},
      {"letters in the room", [&] { lay("40731862", "8A01"); },
       "读卡失败,不能生成卡号:2024-05-01 14:30:00 8A01"},
      {"no card", [&] { encoder.RemoveCard(); }, "读取卡序号失败没有检测到有效的卡片!"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    int64_t cardNo = kUnset;
    EXPECT_FALSE(doorlock.ReadCard(cardNo));
    EXPECT_EQ(cardNo, kUnset);
    EXPECT_EQ(TakeLog(), Lines{c.line});
  }
  // Failed reads never beep.
  EXPECT_EQ(Beeps(), 1);  // opening only
}

// ---- The rest of the device

TEST_F(DoorlockTest, ClosePortTouchesNothingAndTheBaseDoesNothing) {
  Open();
  auto before = encoder.CardOnEncoder();
  EXPECT_TRUE(doorlock.ClosePort());
  // The card's serial is unchanged, so closing touched neither the card nor the beeper, and it
  // logs nothing.
  EXPECT_EQ(encoder.CardOnEncoder()->serial, before->serial);
  EXPECT_EQ(Beeps(), 1);
  EXPECT_TRUE(TakeLog().empty());

  // The base device is a do-nothing default: every operation returns false and leaves the card
  // number unset.
  TBaseDoorlock base;
  int64_t cardNo = kUnset;
  base.ShowOptions();
  base.Beep();
  EXPECT_FALSE(base.OpenPort());
  EXPECT_FALSE(base.ClosePort());
  EXPECT_FALSE(base.WriteCard("", "", "", "8101", "", kBegin, kBegin, kEnd, kEnd, false, cardNo));
  EXPECT_FALSE(base.ReadCard(cardNo));
  EXPECT_FALSE(base.EraseCard());
  EXPECT_EQ(cardNo, kUnset);

  int shown = 0;
  // ShowOptions runs the RunOptionDialog hook, so a test can count calls without opening a dialog.
  doorlock.RunOptionDialog = [&] { ++shown; };
  doorlock.ShowOptions();
  EXPECT_EQ(shown, 1);
}

TEST_F(DoorlockTest, UnboundLibraryActsAsAMissingEncoder) {
  // With no library bound, every encoder call behaves as if no encoder were present (-2). OpenPort
  // stops at its first step, and the other three stop at the serial read.
  TNorvikDoorlock unbound(UnboundLockGateway());
  int64_t cardNo = kUnset;
  EXPECT_FALSE(unbound.OpenPort());
  EXPECT_FALSE(unbound.WriteCard("", "", "", "8101", "", kBegin, kBegin, kEnd, kEnd, false, cardNo));
  EXPECT_FALSE(unbound.ReadCard(cardNo));
  EXPECT_FALSE(unbound.EraseCard());
  EXPECT_EQ(TakeLog(), (Lines{"设定卡类型错误：没有检测到发卡机!", "读取卡序号失败没有检测到发卡机!",
                              "读取卡序号失败没有检测到发卡机!", "读取卡序号失败没有检测到发卡机!"}));
}

TEST_F(DoorlockTest, BindingKeepsAStateFolderChosenBeforeStart) {
  // The fixture's Bind cleared the variable, so binding itself set it to the folder's "Encoder".
  EXPECT_EQ(std::string(std::getenv("LOCKGATEWAY_STATE_DIR")), folder.File("Encoder"));
  ::setenv("LOCKGATEWAY_STATE_DIR", folder.File("Elsewhere").c_str(), 1);
  // A state folder set before binding is kept, so this device and the fixture's `encoder` use
  // different state.
  TNorvikDoorlock other(BindLockGateway(folder.WithSeparator()));
  EXPECT_EQ(std::string(std::getenv("LOCKGATEWAY_STATE_DIR")), folder.File("Elsewhere"));
  EXPECT_TRUE(other.OpenPort());
  EXPECT_TRUE(lockgateway::EmulatedEncoder(folder.Path() / "Elsewhere").Status().systemCode.has_value());
  // Only the "Elsewhere" state was initialised; the fixture's encoder still has no system code.
  EXPECT_FALSE(encoder.Status().systemCode.has_value());
}

// ---- Several threads

// Threads writing, reading and erasing at once: the encoder never mixes two operations, so every
// write and erase succeeds, every read that finds a card gives a number some thread wrote (a read
// may find the card erased), and every operation logs one whole line.
TEST_F(DoorlockTest, OperationsFromSeveralThreadsNeverMix) {
  Open();
  constexpr int kThreads = 4, kRounds = 15;
  auto room = [](int t) { return "8" + std::to_string(100 + t); };
  std::set<int64_t> numbers;
  // These are the only numbers any thread can write: rooms 8100 to 8103 with kBegin give
  // 202405011430100 to 202405011430103.
  for (int t = 0; t < kThreads; ++t) numbers.insert(*CardNumber(kBegin, room(t)));
  std::vector<std::thread> threads;
  // Each thread counts in its own slot, so the counters are not shared between threads. `numbers`
  // is only read after this point.
  std::vector<int> strangers(kThreads), failures(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        int64_t written = kUnset, read = kUnset;
        if (!Write(room(t), written)) ++failures[t];
        // A failed read is not counted, because another thread may have erased the card; it must
        // then log the no-room line checked below.
        if (doorlock.ReadCard(read) && numbers.count(read) == 0) ++strangers[t];
        if (!doorlock.EraseCard()) ++failures[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(strangers[t], 0) << t;
    EXPECT_EQ(failures[t], 0) << t;
  }
  Lines lines = TakeLog();
  // Every write, read and erase logs exactly one line: 4 threads times 15 rounds times 3
  // operations gives 180 lines.
  EXPECT_EQ(lines.size(), size_t(kThreads * kRounds * 3));
  for (const std::string& line : lines)
    EXPECT_THAT(line, testing::AnyOf(testing::StartsWith("发卡成功,卡号为:"),
                                     testing::StartsWith("读卡成功,卡号为:"),
                                     testing::Eq("读卡失败,卡上没有房号"), testing::Eq("销卡成功")));
}

}  // namespace
