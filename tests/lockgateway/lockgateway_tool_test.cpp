#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lockgateway/emulated_encoder.h"
#include "tests/busy_device.h"
#include "tests/test_folder.h"

namespace {

struct ToolRun {
  int exitCode;
  std::string output;
};

// Runs lockgateway-tool on `state` with `arguments` (shell words), capturing standard output.
ToolRun RunTool(const std::filesystem::path& state, const std::string& arguments) {
  std::string command =
      std::string(LOCKGATEWAY_TOOL) + " --state '" + state.string() + "' " + arguments + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buffer[256];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  int status = ::pclose(pipe);
  return {WEXITSTATUS(status), output};
}

class LockGatewayToolTest : public testing::Test {
 protected:
  LockGatewayToolTest() : state(folder.Path() / "Encoder"), encoder(state) {}

  TestFolder folder;
  std::filesystem::path state;
  lockgateway::EmulatedEncoder encoder;
};

TEST_F(LockGatewayToolTest, PlacesRemovesAndShowsTheCard) {
  ToolRun placed = RunTool(state, "place");
  ASSERT_EQ(placed.exitCode, 0);
  auto card = encoder.CardOnEncoder();
  ASSERT_TRUE(card.has_value());
  EXPECT_EQ(placed.output, "card serial: " + card->serial + "\n");
  EXPECT_FALSE(card->written);

  ASSERT_EQ(RunTool(state, "remove").exitCode, 0);
  EXPECT_FALSE(encoder.CardOnEncoder().has_value());
  EXPECT_NE(RunTool(state, "show").output.find("card: none\n"), std::string::npos);
  EXPECT_EQ(RunTool(state, "write --system 1 8101 '2024-05-01 14:30:00' '2024-05-03 12:00:00'")
                .exitCode,
            1);
}

TEST_F(LockGatewayToolTest, WritesAForeignCardByHandAndShowsIt) {
  ASSERT_EQ(encoder.MakeCardOpenPort(0), 1);
  ASSERT_EQ(encoder.SystemInitialization("40731862"), 1);
  ASSERT_EQ(RunTool(state, "write --system 11112222 8101 '2024-05-01 14:30:00' "
                           "'2024-05-03 12:00:00'").exitCode, 0);
  std::string serial;
  ASSERT_EQ(encoder.ReadRom(serial), 1);
  lockgateway::GuestData data;
  EXPECT_EQ(encoder.ReadGuestCard(serial, data), LOCKGATEWAY_INVALID_CARD);

  std::string shown = RunTool(state, "show").output;
  for (const char* line : {"port: 0\n", "system code: 40731862\n",
                           "card: guest card (another system code: invalid here)\n",
                           "card system code: 11112222\n", "room: 8101\n",
                           "begin: 2024-05-01 14:30:00\n", "end: 2024-05-03 12:00:00\n"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << " in\n" << shown;

  // Without --system the card is written under the encoder's own code and reads back.
  ASSERT_EQ(RunTool(state, "write 8102 '2024-05-01 14:30:00' '2024-05-03 12:00:00'").exitCode, 0);
  ASSERT_EQ(encoder.ReadGuestCard(serial, data), LOCKGATEWAY_SUCCESS);
  EXPECT_EQ(data.room, "8102");
}

TEST_F(LockGatewayToolTest, CardThatDoesNotFitIsRefusedAndTheOldOneStays) {
  ASSERT_EQ(RunTool(state, "place --serial 0011AABB").exitCode, 0);
  lockgateway::Card card = *encoder.CardOnEncoder();
  card.written = true;
  card.room = std::string(lockgateway::kMaxTextLength + 1, '1');
  EXPECT_THROW(encoder.PutCard(card), std::length_error);
  EXPECT_EQ(RunTool(state, "write --system 1 " + card.room + " '2024-05-01 14:30:00' '2024-05-03 12:00:00'")
                .exitCode,
            1);
  auto kept = encoder.CardOnEncoder();
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->serial, "0011AABB");
  EXPECT_FALSE(kept->written);
}

TEST_F(LockGatewayToolTest, MakesTheNextCallsOfAFunctionFail) {
  ASSERT_EQ(RunTool(state, "fail MakeCardOpenPort -6 2").exitCode, 0);
  EXPECT_EQ(encoder.MakeCardOpenPort(0), -6);
  EXPECT_EQ(encoder.MakeCardOpenPort(0), -6);
  EXPECT_EQ(encoder.MakeCardOpenPort(0), 1);

  for (const char* bad : {"fail OpenPort -6", "fail ReadRom x", "fail ReadRom -1 0",
                          "fail ReadRom 40000", "fail ReadRom", "frobnicate", "",
                          "--frobnicate show", "show extra", "write 8101 2024-05-01 x",
                          "--state"})
    EXPECT_EQ(RunTool(state, bad).exitCode, 2) << bad;
  EXPECT_FALSE(encoder.TakeFailure("ReadRom").has_value());
}

TEST_F(LockGatewayToolTest, PlacesACardOfAGivenSerial) {
  ToolRun placed = RunTool(state, "place --serial 0011AABB");
  ASSERT_EQ(placed.exitCode, 0);
  EXPECT_EQ(placed.output, "card serial: 0011AABB\n");
  EXPECT_EQ(encoder.CardOnEncoder()->serial, "0011AABB");
  EXPECT_NE(RunTool(state, "show").output.find("card serial: 0011AABB\n"), std::string::npos);
  for (const char* bad : {"place --serial", "place --serial ''", "place 0011", "place --serial " 
                          "12345678901234567890123456789012345678901234567890123456789012345"})
    EXPECT_EQ(RunTool(state, bad).exitCode, 2) << bad;
  EXPECT_EQ(encoder.CardOnEncoder()->serial, "0011AABB");
}

TEST_F(LockGatewayToolTest, BusyEncoderMakesCallsWaitUntilItIsLetGo) {
  ASSERT_EQ(encoder.MakeCardOpenPort(0), 1);
  BusyDevice tool({LOCKGATEWAY_TOOL, "--state", state.string(), "busy", "60"});
  ASSERT_EQ(tool.FirstLine(), "busy");
  std::string serial;
  EXPECT_TRUE(WaitsForTheDevice(tool, [&] { EXPECT_EQ(encoder.ReadRom(serial), 1); }));

  ToolRun shortly = RunTool(state, "busy 0.01");
  EXPECT_EQ(shortly.exitCode, 0);
  EXPECT_EQ(shortly.output, "busy\nfree\n");
  for (const char* bad : {"busy", "busy x", "busy -1", "busy 1 2"})
    EXPECT_EQ(RunTool(state, bad).exitCode, 2) << bad;
}

TEST_F(LockGatewayToolTest, EveryCommandExplainsItself) {
  for (const char* command : {"show", "place", "remove", "fail", "write", "busy"}) {
    ToolRun help = RunTool(state, std::string(command) + " --help");
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_NE(help.output.find("Usage: lockgateway-tool " + std::string(command)),
              std::string::npos)
        << help.output;
  }
  EXPECT_NE(RunTool(state, "--help").output.find("Subcommands:"), std::string::npos);
  EXPECT_EQ(RunTool(state, "--version").output, "lockgateway-tool " NORVIK_VERSION "\n");
  // Asking for help changes nothing.
  RunTool(state, "remove --help");
  EXPECT_TRUE(encoder.CardOnEncoder().has_value());
}

}  // namespace
