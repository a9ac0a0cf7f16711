#include "lockgateway/lockgateway.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <cstring>
#include <string>

#include "lockgateway/emulated_encoder.h"
#include "tests/test_folder.h"

namespace {

constexpr const char* kSystemCode = "40731862";
constexpr const char* kBegin = "2024-05-01 14:30:00";
constexpr const char* kEnd = "2024-05-03 12:00:00";

struct GuestText {
  char room[LOCKGATEWAY_TEXT_SIZE] = {};
  char begin[LOCKGATEWAY_TEXT_SIZE] = {};
  char end[LOCKGATEWAY_TEXT_SIZE] = {};
  uint8_t kind = 0;
};

// The library's own encoder, in a fresh state folder, with the port opened and initialised.
class LockGatewayTest : public testing::Test {
 protected:
  LockGatewayTest() : encoder(folder.Path() / "Encoder") {
    ::setenv("LOCKGATEWAY_STATE_DIR", (folder.Path() / "Encoder").c_str(), 1);
  }

  void Open() {
    ASSERT_EQ(SelectDoorLockType(2), 1);
    ASSERT_EQ(MakeCardOpenPort(0), 1);
    ASSERT_EQ(SystemInitialization(kSystemCode), 1);
  }

  std::string Serial() {
    char serial[LOCKGATEWAY_SERIAL_SIZE] = {};
    EXPECT_EQ(ReadRom(serial), 1);
    return serial;
  }

  int16_t Write(const char* room, const char* begin = kBegin, const char* end = kEnd) {
    return MakeGuestCard(Serial().c_str(), 0, 0, room, begin, end, 0, 0);
  }

  int16_t Read(GuestText& text) {
    return ReadGuestCard(Serial().c_str(), text.room, &text.kind, text.begin, text.end);
  }

  TestFolder folder;
  lockgateway::EmulatedEncoder encoder;
};

TEST_F(LockGatewayTest, FreshEncoderHoldsABlankCardAndKeepsWhatIsWritten) {
  Open();
  std::string serial = Serial();
  EXPECT_FALSE(serial.empty());
  EXPECT_LE(serial.size(), 64u);
  GuestText text;
  EXPECT_EQ(Read(text), -3);  // blank: nothing to read

  ASSERT_EQ(Write("8101"), 1);
  ASSERT_EQ(Read(text), 1);
  EXPECT_STREQ(text.room, "8101");
  EXPECT_STREQ(text.begin, kBegin);
  EXPECT_STREQ(text.end, kEnd);
  EXPECT_EQ(text.kind, 1);
  EXPECT_EQ(Serial(), serial);  // the same card stays on the encoder

  // Erased: an empty room with zero times is accepted and read back as such.
  ASSERT_EQ(Write("", "0000-00-00 00:00:00", "0000-00-00 00:00:00"), 1);
  ASSERT_EQ(Read(text), 1);
  EXPECT_STREQ(text.room, "");
  EXPECT_STREQ(text.begin, "0000-00-00 00:00:00");
}

TEST_F(LockGatewayTest, CardOfAnotherSystemCodeIsInvalid) {
  Open();
  ASSERT_EQ(Write("8101"), 1);
  ASSERT_EQ(SystemInitialization("11112222"), 1);
  GuestText text;
  EXPECT_EQ(Read(text), -3);
  EXPECT_STREQ(text.room, "");  // nothing leaks from a refused card

  // Writing it again under this system code makes it this hotel's card.
  ASSERT_EQ(Write("8102"), 1);
  EXPECT_EQ(Read(text), 1);
  ASSERT_EQ(SystemInitialization(kSystemCode), 1);
  EXPECT_EQ(Read(text), -3);
}

TEST_F(LockGatewayTest, CardOperationsNeedAnOpenPortAndASystemCode) {
  char serial[LOCKGATEWAY_SERIAL_SIZE] = {};
  EXPECT_EQ(ReadRom(serial), -6);
  EXPECT_EQ(SystemInitialization(kSystemCode), -6);
  ASSERT_EQ(MakeCardOpenPort(3), 1);
  ASSERT_EQ(ReadRom(serial), 1);
  EXPECT_EQ(MakeGuestCard(serial, 0, 0, "8101", kBegin, kEnd, 0, 0), -8);
  GuestText text;
  EXPECT_EQ(ReadGuestCard(serial, text.room, &text.kind, text.begin, text.end), -8);

  lockgateway::EncoderStatus status = encoder.Status();
  EXPECT_EQ(status.port, 3);
  EXPECT_FALSE(status.lockType.has_value());
  EXPECT_FALSE(status.systemCode.has_value());
}

TEST_F(LockGatewayTest, RefusedArguments) {
  Open();
  EXPECT_EQ(SelectDoorLockType(0), -4);
  EXPECT_EQ(SelectDoorLockType(6), -4);
  EXPECT_EQ(MakeCardOpenPort(-1), -6);
  EXPECT_EQ(MakeCardOpenPort(6), -6);

  std::string serial = Serial();
  auto make = [&](const char* room, const char* begin, const char* end, int32_t reserved) {
    return MakeGuestCard(serial.c_str(), reserved, 0, room, begin, end, 0, 0);
  };
  EXPECT_EQ(make("8101", kBegin, kEnd, 1), -9);
  EXPECT_EQ(make("8101", "2024-05-01 14:30", kEnd, 0), -10);
  EXPECT_EQ(make("8101", kBegin, "2024/05/03 12:00:00", 0), -10);
  EXPECT_EQ(make(std::string(100, '1').c_str(), kBegin, kEnd, 0), -5);
  EXPECT_EQ(make(std::string(99, '1').c_str(), kBegin, kEnd, 0), 1);
  EXPECT_EQ(MakeGuestCard("OTHER", 0, 0, "8101", kBegin, kEnd, 0, 0), -1);
  EXPECT_EQ(MakeGuestCard(nullptr, 0, 0, "8101", kBegin, kEnd, 0, 0), -10);

  encoder.RemoveCard();
  char buffer[LOCKGATEWAY_SERIAL_SIZE] = {};
  EXPECT_EQ(ReadRom(buffer), -1);
  EXPECT_EQ(make("8101", kBegin, kEnd, 0), -1);
}

TEST_F(LockGatewayTest, SystemCodeOfMoreThan64CharactersIsRefusedUnread) {
  Open();
  EXPECT_EQ(SystemInitialization(std::string(64, '7').c_str()), 1);
  EXPECT_EQ(SystemInitialization(std::string(65, '9').c_str()), -8);
  // Not terminated within its 65 bytes: refused without reading past them.
  char unterminated[LOCKGATEWAY_MAX_SYSTEM_CODE + 1];
  std::memset(unterminated, '9', sizeof unterminated);
  EXPECT_EQ(SystemInitialization(unterminated), -8);
  EXPECT_EQ(encoder.Status().systemCode, std::string(64, '7'));
}

TEST_F(LockGatewayTest, InjectedFailureAnswersOnceThenTheCallRunsAgain) {
  Open();
  std::string serial = Serial();
  GuestText text;
  const struct {
    const char* function;
    std::function<int16_t()> call;
  } kCases[] = {
      {"SelectDoorLockType", [] { return SelectDoorLockType(2); }},
      {"MakeCardOpenPort", [] { return MakeCardOpenPort(0); }},
      {"SystemInitialization", [] { return SystemInitialization(kSystemCode); }},
      {"ReadRom", [&] { return ReadRom(text.room); }},
      {"MakeGuestCard",
       [&] { return MakeGuestCard(serial.c_str(), 0, 0, "8101", kBegin, kEnd, 0, 0); }},
      {"ReadGuestCard",
       [&] { return ReadGuestCard(serial.c_str(), text.room, &text.kind, text.begin, text.end); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.function);
    encoder.InjectFailure(c.function, -7);
    EXPECT_EQ(c.call(), -7);
    EXPECT_EQ(c.call(), 1);
  }

  // The beeper's answer is ignored by its callers; a failure there only keeps it silent.
  int beeps = encoder.Status().beeps;
  encoder.InjectFailure("GetBeep", -2);
  EXPECT_EQ(GetBeep(), 1);
  EXPECT_EQ(encoder.Status().beeps, beeps);
  GetBeep();
  EXPECT_EQ(encoder.Status().beeps, beeps + 1);
}

TEST_F(LockGatewayTest, StateLeftInTheMiddleOfAChangeIsStillRead) {
  Open();
  ASSERT_EQ(Write("8101"), 1);
  {
    // As a process that died in the middle of a change leaves it: the sequence odd.
    std::fstream file(encoder.StateFile(), std::ios::in | std::ios::out | std::ios::binary);
    uint64_t odd = 41;
    file.seekp(offsetof(platform::SharedStateHeader, sequence));
    file.write(reinterpret_cast<const char*>(&odd), sizeof odd);
  }
  GuestText text;
  EXPECT_EQ(Read(text), 1);
  EXPECT_STREQ(text.room, "8101");
  EXPECT_EQ(encoder.Status().repairs, 1u);
  ASSERT_EQ(Write("8102"), 1) << "and changed again";
  EXPECT_EQ(Read(text), 1);
  EXPECT_STREQ(text.room, "8102");
}

TEST_F(LockGatewayTest, DamagedStateAnswersSystemAccessError) {
  Open();
  {
    // Something else written over the start of the state file while it is in use.
    std::fstream file(encoder.StateFile(), std::ios::in | std::ios::out | std::ios::binary);
    file << "serial banana\n";
  }
  char serial[LOCKGATEWAY_SERIAL_SIZE] = {};
  EXPECT_EQ(ReadRom(serial), -8);
}

}  // namespace
