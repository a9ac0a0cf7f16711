#include "platform/profile_file.h"

#include <gtest/gtest.h>

#include "tests/file_text.h"
#include "tests/test_folder.h"

namespace {

using platform::ReadProfileString;
using platform::WriteProfileString;

TEST(ProfileFile, ReadsValuesAndDefaults) {
  TestFolder folder;
  std::string ini = folder.File("Option.ini");
  EXPECT_EQ(ReadProfileString(ini, "SysOption", "Password", "dflt"), "dflt");  // no file
  WriteFileText(ini,
                "[SysOption]\r\n"
                "  password =  secret  \r\n"
                "Quoted=\"a b\"\r\n"
                "Empty=\r\n"
                "[doorlockoption]\n"
                "PortName=COM2\n"
                "Password=40731862\n");
  struct Case {
    const char *section, *key, *expected;
  } cases[] = {
      {"SysOption", "Password", "secret"},   // name case and blanks do not matter
      {"SYSOPTION", "PASSWORD", "secret"},
      {"SysOption", "Quoted", "a b"},        // one pair of quotes is taken off
      {"SysOption", "Empty", ""},            // present but empty is not the default
      {"SysOption", "PortName", "dflt"},     // key of another section
      {"DoorlockOption", "PortName", "COM2"},
      {"DoorlockOption", "Password", "40731862"},
      {"Missing", "PortName", "dflt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadProfileString(ini, c.section, c.key, "dflt"), c.expected)
        << c.section << "/" << c.key;
}

TEST(ProfileFile, ValueIsCutTo2047Characters) {
  TestFolder folder;
  std::string ini = folder.File("a.ini");
  WriteFileText(ini, "[S]\r\nK=" + std::string(3000, 'v') + "\r\n");
  EXPECT_EQ(ReadProfileString(ini, "S", "K", ""), std::string(2047, 'v'));
}

TEST(ProfileFile, WriteCreatesFileSectionAndKeyAndKeepsOtherLines) {
  TestFolder folder;
  std::string ini = folder.File("Option.ini");
  WriteProfileString(ini, "SysOption", "Password", "x");
  EXPECT_EQ(ReadFileText(ini), "[SysOption]\r\nPassword=x\r\n");

  WriteFileText(ini,
                "; hand-written note\r\n"
                "[SysOption]\r\n"
                "Password=x\r\n"
                "Other=\xB7\xA2\r\n"
                "\r\n"
                "[DoorlockOption]\r\n"
                "PortName=COM1\r\n");
  WriteProfileString(ini, "sysoption", "PASSWORD", "y");
  WriteProfileString(ini, "SysOption", "WriteLog", "0");
  WriteProfileString(ini, "Extra", "Key", "1");
  EXPECT_EQ(ReadFileText(ini),
            "; hand-written note\r\n"
            "[SysOption]\r\n"
            "PASSWORD=y\r\n"
            "Other=\xB7\xA2\r\n"
            "WriteLog=0\r\n"
            "\r\n"
            "[DoorlockOption]\r\n"
            "PortName=COM1\r\n"
            "\r\n"
            "[Extra]\r\n"
            "Key=1\r\n");
}

TEST(ProfileFile, WriteReplacesTheFileWholeRatherThanRewritingItInPlace) {
  // A write cut short (power, full disk) must leave the old file: the new text is written
  // beside it and put in its place. A second name of the old file still reads the old text.
  TestFolder folder;
  std::string ini = folder.File("Option.ini");
  WriteFileText(ini, "[SysOption]\r\nPassword=x\r\n");
  std::filesystem::create_hard_link(ini, folder.File("Option.old"));
  WriteProfileString(ini, "SysOption", "Password", "y");
  EXPECT_EQ(ReadFileText(ini), "[SysOption]\r\nPassword=y\r\n");
  EXPECT_EQ(ReadFileText(folder.File("Option.old")), "[SysOption]\r\nPassword=x\r\n");
  EXPECT_FALSE(std::filesystem::exists(ini + ".tmp"));
}

TEST(ProfileFile, FailedWriteRaisesWithThePath) {
  TestFolder folder;
  std::string ini = folder.File("no-such-folder/Option.ini");
  try {
    WriteProfileString(ini, "SysOption", "Password", "x");
    FAIL() << "no error raised";
  } catch (const platform::ProfileWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + ini);
  }
  // A folder standing where the file should be.
  std::filesystem::create_directory(folder.File("Option.ini"));
  EXPECT_THROW(WriteProfileString(folder.File("Option.ini"), "S", "K", "v"),
               platform::ProfileWriteError);
}

}  // namespace
