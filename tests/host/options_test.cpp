#include "host/options.h"

#include <gtest/gtest.h>

#include "platform/profile_file.h"
#include "tests/file_text.h"
#include "tests/test_folder.h"

namespace {

TEST(ProfileInteger, Parses) {
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"8886", 8886}, {"-5", -5},   {"+7", 7},        {"0x22C0", 8896}, {"0X22c0", 8896},
      {"0x", 42},     {"yes", 42},  {"", 42},         {"12a", 42},      {"0xFFFFFFFF", -1},
      {"0xG1", 42},   {"2", 2},     {"99999999999", 42},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseProfileInteger(c.text, 42), c.expected) << c.text;
}

TEST(SysOption, MissingFileGivesDefaults) {
  TestFolder folder;
  TSysOption options(folder.File("Option.ini"));
  options.Load();
  EXPECT_EQ(options.Password, "tavrex");
  EXPECT_EQ(options.DoorlockPortNo, 8886);
  EXPECT_EQ(options.HandPortNo, 8886);
  EXPECT_EQ(options.PolicePortNo, 8885);
  EXPECT_EQ(options.MemberPortNo, 8883);
  EXPECT_EQ(options.ScanPortNo, 8881);
  EXPECT_TRUE(options.WriteLog);
  EXPECT_EQ(options.DelayMinutes, 0);
  EXPECT_EQ(options.DelayMinutes2, 0);
  EXPECT_FALSE(options.UseNativeDoorlockDb);
  EXPECT_FALSE(options.SaveDoorlockRecord);
  EXPECT_FALSE(options.AutoReadDoorCard);
  EXPECT_EQ(options.PmsServer, "127.0.0.1");
  EXPECT_EQ(options.PmsServerPort, 9873);
}

TEST(SysOption, ReadsHexPortAndBooleans) {
  struct Case {
    const char* writeLog;
    bool expected;
  } cases[] = {{"yes", true}, {"0", false}, {"2", true}, {"1", true}, {"0x0", false}};
  for (const auto& c : cases) {
    TestFolder folder;
    WriteFileText(folder.File("Option.ini"),
                  std::string("[SysOption]\r\nDoorlockPortNo=0x22C0\r\nWriteLog=") + c.writeLog +
                      "\r\n[DoorlockOption]\r\nUseNativeDoorlockDb=1\r\nDelayMinutes=-3\r\n");
    TSysOption options(folder.File("Option.ini"));
    options.Load();
    EXPECT_EQ(options.DoorlockPortNo, 8896);
    EXPECT_EQ(options.WriteLog, c.expected) << c.writeLog;
    EXPECT_TRUE(options.UseNativeDoorlockDb);
    EXPECT_EQ(options.DelayMinutes, -3);
  }
}

TEST(SysOption, SaveOnAMissingFileWritesEverySystemKeyButNoDoorlockKey) {
  TestFolder folder;
  TSysOption options(folder.File("Option.ini"));
  options.Load();
  options.Password = "new";
  options.Save();
  EXPECT_EQ(ReadFileText(folder.File("Option.ini")),
            "[SysOption]\r\n"
            "Password=new\r\n"
            "DoorlockPortNo=8886\r\n"
            "HandPortNo=8886\r\n"
            "PolicePortNo=8885\r\n"
            "MemberPortNo=8883\r\n"
            "ScanPortNo=8881\r\n"
            "WriteLog=1\r\n"
            "\r\n"
            "[DoorlockOption]\r\n"
            "DelayMinutes=0\r\n"
            "DelayMinutes2=0\r\n"
            "UseNativeDoorlockDb=0\r\n"
            "SaveDoorlockRecord=0\r\n"
            "AutoReadDoorCard=0\r\n"
            "PmsServer=127.0.0.1\r\n"
            "PmsServerPort=9873\r\n");
  TOption doorlock(folder.File("Option.ini"));
  doorlock.Load();
  EXPECT_EQ(platform::ReadProfileString(doorlock.Path, "DoorlockOption", "PortName", "none"),
            "none");
}

TEST(Option, LoadSaveAndIndexes) {
  TestFolder folder;
  TOption options(folder.File("Option.ini"));
  options.Load();
  EXPECT_EQ(options.PortName, "COM1");
  EXPECT_EQ(options.Password, "40731862");
  EXPECT_EQ(options.LockTypeName, "IC");
  options.PortName = "USB";
  options.LockTypeName = "Rf57";
  options.Password = "\xB7\xA2";  // GBK bytes are stored unchanged
  options.Save();
  TOption again(folder.File("Option.ini"));
  again.Load();
  EXPECT_EQ(again.PortName, "USB");
  EXPECT_EQ(again.Password, "\xB7\xA2");
  EXPECT_EQ(again.LockTypeIndex(), 4);

  struct PortCase {
    const char* name;
    int index;
  } ports[] = {{"USB", 5}, {"COM1", 0}, {"COM2", 1}, {"COM3", 2}, {"COM4", 3},
               {"COM5", 4}, {"COM6", 5}, {"com1", -1}, {"", -1}};
  for (const auto& c : ports) {
    options.PortName = c.name;
    EXPECT_EQ(options.PortIndex(), c.index) << c.name;
  }
  PortCase types[] = {{"TM", 1}, {"IC", 2}, {"Rf56", 3}, {"Rf57", 4}, {"Rf50", 5}, {"ic", -1}};
  for (const auto& c : types) {
    options.LockTypeName = c.name;
    EXPECT_EQ(options.LockTypeIndex(), c.index) << c.name;
  }
}

TEST(Option, SaveToAnUnwritablePathRaises) {
  TestFolder folder;
  TOption options(folder.File("missing/Option.ini"));
  try {
    options.Save();
    FAIL();
  } catch (const platform::ProfileWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + options.Path);
  }
}

}  // namespace
