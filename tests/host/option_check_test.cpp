// The settings check: each kind of doubtful value in Option.ini, what it reports, and which
// ones stop the program from starting.
#include "host/option_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "host/options.h"
#include "platform/codepage.h"
#include "platform/profile_file.h"
#include "tests/file_text.h"
#include "tests/test_folder.h"

namespace {

struct Expected {
  std::string section, key, what, found, used;
  bool refuses = false;
};

struct CheckCase {
  const char* name;
  std::string file;  // Option.ini as bytes
  int mode;
  std::vector<Expected> problems;
};

void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

std::vector<CheckCase> Cases() {
  return {
      {"Clean", "[SysOption]\r\nDoorlockPortNo=0x22C0\r\nwritelog=0\r\nMaxConnections=64\r\n"
                "AllowedClients=192.168.1.0/24\r\n[doorlockoption]\r\n"
                "PortName=COM2\r\nDelayMinutes=-30\r\nDelayMinutes2=525600\r\n[Database]\r\nUrl=postgresql://h/db\r\n",
       1, {}},
      {"OwnPortTooLarge", "[SysOption]\r\nDoorlockPortNo=99999\r\n", 1,
       {{"SysOption", "DoorlockPortNo", "端口不在1到65535之间", "99999", "(不启动)", true}}},
      {"OwnPortZero", "[SysOption]\r\nMemberPortNo=0\r\n", 3,
       {{"SysOption", "MemberPortNo", "端口不在1到65535之间", "0", "(不启动)", true}}},
      {"OtherModesPortOnlyWarns", "[SysOption]\r\nPolicePortNo=-1\r\n", 1,
       {{"SysOption", "PolicePortNo", "端口不在1到65535之间", "-1", "-1", false}}},
      {"NotANumber", "[SysOption]\r\nWriteLog=yes\r\nDoorlockPortNo=\r\n", 1,
       {{"SysOption", "WriteLog", "不是有效的数字", "yes", "1"},
        {"SysOption", "DoorlockPortNo", "不是有效的数字", "", "8886"}}},
      {"DelaysBeyondAYear", "[DoorlockOption]\r\nDelayMinutes=525601\r\nDelayMinutes2=-600000\r\n",
       1, {{"DoorlockOption", "DelayMinutes", "延时超过一年", "525601", "525601"},
           {"DoorlockOption", "DelayMinutes2", "延时超过一年", "-600000", "-600000"}}},
      {"UnknownSectionAndKey", "[SysOption]\r\nPasword=x\r\n[Sys Option]\r\nA=1\r\n", 1,
       {{"Sys Option", "", "未知的节", "[Sys Option]", "(不使用)"},
        {"SysOption", "Pasword", "未知的键", "x", "(不使用)"}}},
      {"ByteOrderMark", "\xEF\xBB\xBF[SysOption]\r\nDoorlockPortNo=8890\r\n", 1,
       {{"", "", "文件以UTF-8字节顺序标记开头, 已跳过", "EF BB BF", "(不使用)"}}},
      {"GbkValueShownAsUtf8", platform::Utf8ToGbk("[DoorlockOption]\r\n房间=1\r\n"), 1,
       {{"DoorlockOption", "房间", "未知的键", "1", "(不使用)"}}},
  };
}

class OptionCheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(OptionCheckTest, ReportsEachProblem) {
  const CheckCase& c = GetParam();
  TestFolder folder;
  WriteFileText(folder.File("Option.ini"), c.file);
  std::vector<TOptionProblem> problems = CheckOptionFile(folder.File("Option.ini"), c.mode);
  ASSERT_EQ(problems.size(), c.problems.size());
  bool refuses = false;
  for (size_t i = 0; i < problems.size(); ++i) {
    const Expected& e = c.problems[i];
    EXPECT_EQ(problems[i].Section, e.section) << i;
    EXPECT_EQ(problems[i].Key, e.key) << i;
    EXPECT_EQ(problems[i].What, e.what) << i;
    EXPECT_EQ(problems[i].Found, e.found) << i;
    EXPECT_EQ(problems[i].Used, e.used) << i;
    EXPECT_EQ(problems[i].RefusesStart, e.refuses) << i;
    refuses = refuses || e.refuses;
  }
  EXPECT_EQ(AnyRefusesStart(problems), refuses);
}

INSTANTIATE_TEST_SUITE_P(Files, OptionCheckTest, testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OptionCheck, MissingFileIsNoProblemButAnUnreadableOneRefuses) {
  TestFolder folder;
  EXPECT_TRUE(CheckOptionFile(folder.File("Option.ini"), 1).empty());
  // A folder in the file's place exists but cannot be read, whoever runs the test.
  std::filesystem::create_directory(folder.File("Option.ini"));
  std::vector<TOptionProblem> problems = CheckOptionFile(folder.File("Option.ini"), 1);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_TRUE(problems[0].RefusesStart);
  EXPECT_EQ(OptionProblemLine("/x/Option.ini", problems[0]),
            "选项错误, 程序不启动: /x/Option.ini: 选项文件存在但无法读取; 读到值 \"\", 使用值 \"(不启动)\"");
}

TEST(OptionCheck, ProblemLineNamesFileSectionKeyAndBothValues) {
  TOptionProblem problem{"SysOption", "WriteLog", "不是有效的数字", "yes", "1", false};
  EXPECT_EQ(OptionProblemLine("/srv/Option.ini", problem),
            "选项警告: /srv/Option.ini [SysOption] WriteLog: 不是有效的数字; 读到值 \"yes\", "
            "使用值 \"1\"");
}

TEST(OptionCheck, EffectiveSettingsMaskEveryPassword) {
  TestFolder folder;
  WriteFileText(folder.File("Option.ini"),
                "[SysOption]\r\nPassword=admin1\r\nDoorlockPortNo=0x22C0\r\nWriteLog=yes\r\n"
                "[DoorlockOption]\r\nPassword=11112222\r\n"
                "[Database]\r\nUrl=postgresql://desk:s3cret@db.hotel/rooms\r\n");
  std::vector<std::string> lines = EffectiveSettingsLines(folder.File("Option.ini"));
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  for (const char* secret : {"admin1", "11112222", "s3cret"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
  for (const char* shown : {"[SysOption] Password=********\n", "[SysOption] DoorlockPortNo=8896\n",
                            "[SysOption] WriteLog=1\n", "[DoorlockOption] Password=********\n",
                            "[DoorlockOption] LockTypeName=IC\n",
                            "[Database] Url=postgresql://desk:********@db.hotel/rooms\n"})
    EXPECT_NE(all.find(shown), std::string::npos) << shown << " in\n" << all;
}

// The table of known keys gives the same defaults as loading from no file at all.
TEST(OptionCheck, KnownKeyDefaultsAreTheLoadedDefaults) {
  TestFolder folder;
  std::string missing = folder.File("Option.ini");
  TSysOption sys(missing);
  sys.Load();
  TOption door(missing);
  door.Load();
  auto settings = EffectiveSettingsLines(missing);
  auto has = [&](const std::string& line) {
    return std::find(settings.begin(), settings.end(), line) != settings.end();
  };
  EXPECT_TRUE(has("[SysOption] DoorlockPortNo=" + std::to_string(sys.DoorlockPortNo)));
  EXPECT_TRUE(has("[SysOption] HandPortNo=" + std::to_string(sys.HandPortNo)));
  EXPECT_TRUE(has("[SysOption] PolicePortNo=" + std::to_string(sys.PolicePortNo)));
  EXPECT_TRUE(has("[SysOption] MemberPortNo=" + std::to_string(sys.MemberPortNo)));
  EXPECT_TRUE(has("[SysOption] ScanPortNo=" + std::to_string(sys.ScanPortNo)));
  EXPECT_TRUE(has("[SysOption] WriteLog=" + std::string(sys.WriteLog ? "1" : "0")));
  EXPECT_TRUE(has("[DoorlockOption] PmsServer=" + sys.PmsServer));
  EXPECT_TRUE(has("[DoorlockOption] PmsServerPort=" + std::to_string(sys.PmsServerPort)));
  EXPECT_TRUE(has("[SysOption] MaxConnections=" + std::to_string(sys.MaxConnections)));
  EXPECT_TRUE(has("[SysOption] MaxConnectionsPerClient=" +
                  std::to_string(sys.MaxConnectionsPerClient)));
  EXPECT_TRUE(has("[SysOption] RequestTimeoutSeconds=" + std::to_string(sys.RequestTimeoutSeconds)));
  EXPECT_TRUE(has("[SysOption] ListenAddress=" + sys.ListenAddress));
  EXPECT_TRUE(has("[SysOption] AllowedClients=" + sys.AllowedClients));
  EXPECT_TRUE(has("[DoorlockOption] PortName=" + door.PortName));
  EXPECT_TRUE(has("[DoorlockOption] LockTypeName=" + door.LockTypeName));
  for (const TOptionKey& key : KnownOptionKeys()) {
    if (std::string(key.Key) != "Password") continue;
    EXPECT_EQ(key.Default, std::string(key.Section) == "SysOption" ? sys.Password : door.Password);
  }
}

// An editor's byte-order mark: the first section is still read, and a value saved later lands
// in it instead of in a second section of the same name.
TEST(OptionCheck, ByteOrderMarkIsSkippedOnReadAndKeptOnWrite) {
  TestFolder folder;
  std::string path = folder.File("Option.ini");
  WriteFileText(path, "\xEF\xBB\xBF[SysOption]\r\nDoorlockPortNo=8890\r\n");
  TSysOption options(path);
  options.Load();
  EXPECT_EQ(options.DoorlockPortNo, 8890);
  options.Password = "new";
  options.Save();
  std::string saved = ReadFileText(path);
  EXPECT_EQ(saved.rfind("\xEF\xBB\xBF[SysOption]\r\nDoorlockPortNo=8890\r\n", 0), 0u) << saved;
  EXPECT_EQ(saved.find("[SysOption]"), saved.rfind("[SysOption]")) << saved;
  EXPECT_EQ(platform::ReadProfileString(path, "SysOption", "Password", ""), "new");
}

}  // namespace
