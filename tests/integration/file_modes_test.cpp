// Files that hold the administrator password or guests' data are for the owner and group only,
// whatever umask the program was started with.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/integration/program_runner.h"

namespace {

namespace fs = std::filesystem;

TEST(FileModes, NothingTheServerCreatesIsOpenToOthers) {
  // The umask is set to zero before Start so the program inherits the most permissive mask, then
  // restored afterwards.
  mode_t previous = ::umask(0);
  ProgramRunner program("UseNativeDoorlockDb=1\r\nSaveDoorlockRecord=1\r\n");
  program.Start();
  ::umask(previous);
  std::string reply = program.Request(
      "<Request type=\"IssueCard\"><RequestID/><RegisterId>R1</RegisterId><BuildingNo>00"
      "</BuildingNo><FloorNo>01</FloorNo><RoomNo>8101</RoomNo><GuestName>G</GuestName>"
      "<CheckInDate>2024-05-01</CheckInDate><CheckInTime>14:30:00</CheckInTime>"
      "<CheckOutDate>2024-05-03</CheckOutDate><CheckOutTime>12:00:00</CheckOutTime>"
      "<IsCopy>0</IsCopy></Request>");
  EXPECT_NE(reply.find("<ResultCode>200</ResultCode>"), std::string::npos) << reply;
  EXPECT_EQ(program.Stop(), 0);
  int checked = 0;
  for (const auto& entry : fs::directory_iterator(program.Folder().Path())) {
    std::string name = entry.path().filename().string();
    // These files are skipped because the test writes them itself, some under the zero mask.
    if (name == "stdout.txt" || name == "stderr.txt" || name == "Option.ini") continue;  // the test's
    // Group read is allowed; only group write and any permission for others fail the check.
    auto others = entry.status().permissions() & (fs::perms::others_all | fs::perms::group_write);
    EXPECT_EQ(others, fs::perms::none) << name;
    ++checked;
  }
  // Requiring at least two checked files keeps an empty folder from passing vacuously.
  EXPECT_GE(checked, 2) << "the log and Client.db at least";
}

}  // namespace
