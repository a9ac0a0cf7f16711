// Starting the real program with bad settings, bad folders, a taken port or no display: each
// gives its one-line message and exit status and never an abort; a good start reports what it
// serves with, and --check-config reports without serving.
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/codepage.h"
#include "tests/integration/program_runner.h"
#include "tests/log_entries.h"
#include "tests/spawn_program.h"

namespace {

// The outcome of one finished run: its exit status (signal deaths mapped as 128 + signal) and the
// full text of its standard output and standard error.
struct Finished {
  int status;
  std::string out, err;
};

// Runs the program to its end with `args`; `prefix` goes before it (for example a command that
// drops root rights), `extraEnvironment` is added to an environment without any display.
Finished RunToEnd(const TestFolder& scratch, std::vector<std::string> args,
                  const std::string& extraEnvironment = "",
                  std::vector<std::string> prefix = {},
                  const std::string& program = NORVIK_PROGRAM) {
  // Both capture files live in `scratch`, so each run overwrites the previous run's output there.
  std::string out = scratch.File("run.out"), err = scratch.File("run.err");
  args.insert(args.begin(), program);
  // The program goes in first and the prefix before it, so the command becomes prefix…, program,
  // args…. For example: timeout …, program, --headless.
  args.insert(args.begin(), prefix.begin(), prefix.end());
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    // Strips every display variable and `LOCKGATEWAY_STATE_DIR`, so the program sees no display
    // unless `extraEnvironment` adds one back.
    if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("WAYLAND_DISPLAY=", 0) != 0 &&
        entry.rfind("QT_QPA_PLATFORM=", 0) != 0 && entry.rfind("LOCKGATEWAY_STATE_DIR=", 0) != 0)
      env.push_back(entry);
  }
  if (!extraEnvironment.empty()) env.push_back(extraEnvironment);
  pid_t pid = SpawnWithOutputFiles(args, env, out, err);
  if (pid < 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A normal exit gives its own status. A signal gives 128 + its number; for example, death by
  // SIGTERM (15) reads as 143.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), ReadFileText(out),
          ReadFileText(err)};
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// True only when the single newline is the last character. "a\n" passes, while "a", "" and
// "a\nb\n" fail.
bool IsOneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

// The error code is ignored, so a missing folder yields an empty list instead of throwing. The
// check-config cases rely on this when the folder is never created. Names are sorted so lists
// compare by equality.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// ---- Settings

struct SettingsCase {
  const char* name;
  std::string optionFile;  // "{port}" stands for the runner's free port; "" keeps the runner's
  bool folderInstead;      // Option.ini is a folder: it exists but cannot be read
  int status;              // 2: refused; 0: served, then stopped
  std::vector<std::string> errorLines;  // each a part of one line on stderr and in the log
};

// Lets googletest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }

// Refusal cases expect status 2 and a message naming the file and key. The lowercase case expects
// section and key echoed exactly as written. Warning-only cases still serve and give status 0,
// with one stderr line per problem.
std::vector<SettingsCase> SettingsCases() {
  return {
      {"OwnPortBeyond65535", "[SysOption]\r\nDoorlockPortNo=99999\r\n", false, 2,
       {"选项错误, 程序不启动: {folder}Option.ini [SysOption] DoorlockPortNo: 端口不在1到65535之间; "
        "读到值 \"99999\", 使用值 \"(不启动)\""}},
      {"OwnPortZero", "[sysoption]\r\ndoorlockportno=0\r\n", false, 2,
       {"[sysoption] doorlockportno: 端口不在1到65535之间; 读到值 \"0\""}},
      {"UnreadableFile", "", true, 2, {"选项错误, 程序不启动: {folder}Option.ini: 选项文件存在但无法读取"}},
      {"WarningsOnly",
       "\xEF\xBB\xBF[SysOption]\r\nDoorlockPortNo={port}\r\nWriteLog=yes\r\nPolicePortNo=70000\r\n"
       "Colour=blue\r\n[DoorlockOption]\r\nDelayMinutes2=999999\r\n",
       false, 0,
       {"选项警告: {folder}Option.ini: 文件以UTF-8字节顺序标记开头, 已跳过",
        "[SysOption] WriteLog: 不是有效的数字; 读到值 \"yes\", 使用值 \"1\"",
        "[SysOption] PolicePortNo: 端口不在1到65535之间; 读到值 \"70000\", 使用值 \"70000\"",
        "[SysOption] Colour: 未知的键; 读到值 \"blue\", 使用值 \"(不使用)\"",
        "[DoorlockOption] DelayMinutes2: 延时超过一年; 读到值 \"999999\""}},
  };
}

// Replaces every occurrence of `name`, searching from the start of the text after each
// replacement.
std::string Substitute(std::string text, const std::string& name, const std::string& value) {
  for (size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, name.size(), value);
  return text;
}

class BadSettingsTest : public testing::TestWithParam<SettingsCase> {};

TEST_P(BadSettingsTest, EachProblemIsOneLineOnStandardErrorAndInTheLog) {
  const SettingsCase& c = GetParam();
  // The default runner already wrote a valid Option.ini with a free port. A case either replaces
  // that file or keeps it.
  ProgramRunner program;
  std::string optionFile = program.Folder().File("Option.ini");
  if (c.folderInstead) {
    std::filesystem::remove(optionFile);
    // A folder named Option.ini exists but cannot be read as a file, which is the "exists but
    // cannot be read" refusal.
    std::filesystem::create_directory(optionFile);
  } else if (!c.optionFile.empty()) {
    WriteFileText(optionFile, Substitute(c.optionFile, "{port}", std::to_string(program.Port())));
  }
  program.Start();
  // A served program runs until stopped, so it needs `Stop`. A refused one ends by itself, so
  // `Wait` collects its status.
  int status = c.status == 0 ? program.Stop() : program.Wait();
  EXPECT_EQ(status, c.status);

  std::string err = program.StandardError();
  // The log is GBK, so it is converted to UTF-8 before comparing against the UTF-8 literals.
  std::string log = platform::GbkToUtf8(program.Log());
  for (std::string part : c.errorLines) {
    part = Substitute(part, "{folder}", program.Folder().WithSeparator());
    EXPECT_TRUE(Contains(err, part)) << part << "\nin\n" << err;
    EXPECT_TRUE(Contains(log, part)) << part << "\nin\n" << log;
  }
  size_t lines = std::count(err.begin(), err.end(), '\n');
  // The number of stderr lines must equal the number of expected problems. This catches both a
  // problem split across lines and any extra output on stderr.
  EXPECT_EQ(lines, c.errorLines.size()) << err;
  if (c.status != 0) {
    // Refused before anything that serves: no store, no encoder, no claim to listen.
    EXPECT_FALSE(std::filesystem::exists(program.Folder().File("Client.db")));
    EXPECT_FALSE(std::filesystem::exists(program.Folder().File("Encoder")));
    EXPECT_FALSE(Contains(program.StandardOutput(), "listening")) << program.StandardOutput();
    EXPECT_FALSE(Contains(program.StandardOutput(), "监听服务器已经启动"));
  }
}

// The generator names each instantiated test after its case, such as
// `Files/BadSettingsTest.OwnPortZero/…`.
INSTANTIATE_TEST_SUITE_P(Files, BadSettingsTest, testing::ValuesIn(SettingsCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Folders and display

struct FolderCase {
  const char* name;
  std::string dir;          // "{scratch}" stands for the test's folder
  bool headless;
  std::string environment;  // added to an environment without a display
  std::string message;      // part of the one line on standard error
};

TEST(BadFolder, OneLineANonZeroExitAndNoFileCreated) {
  // Every case is expected to exit with status 1. The first two have a bad --dir; the last three
  // lack `--headless` and have no usable display.
  const FolderCase cases[] = {
      {"DirIsAFile", "{scratch}/plain-file", true, "", "--dir {scratch}/plain-file: not a folder"},
      {"DirUnderAFile", "{scratch}/plain-file/run", true, "",
       "--dir {scratch}/plain-file/run: cannot be created: Not a directory"},
      {"DisplayNamesNoServer", "{scratch}/run", false, "DISPLAY=:97",
       "no working display (DISPLAY=':97')"},
      {"NoPlatformForTheWindow", "{scratch}/run", false, "QT_QPA_PLATFORM=nowhere",
       "no working display"},
      {"NoDisplayAtAll", "{scratch}/run", false, "", "use --headless"},
  };
  for (const FolderCase& c : cases) {
    // Each case gets a fresh scratch folder, so the final file listing sees only the file this
    // case planted and its own run output.
    TestFolder scratch;
    std::string root = scratch.Path().string();
    // A regular file, so --dir pointing at it, or at a path beneath it, cannot be used as a
    // program folder.
    WriteFileText(scratch.File("plain-file"), "x");
    std::vector<std::string> args = {"--dir", Substitute(c.dir, "{scratch}", root)};
    if (c.headless) args.push_back("--headless");
    Finished run = RunToEnd(scratch, args, c.environment);
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_TRUE(IsOneLine(run.err)) << c.name << ": " << run.err;
    EXPECT_TRUE(Contains(run.err, Substitute(c.message, "{scratch}", root))) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    // Exactly the planted file and the two capture files. No run folder, log or store may have
    // been created.
    EXPECT_EQ(FilesIn(scratch.Path()), (std::vector<std::string>{"plain-file", "run.err", "run.out"}))
        << c.name;
  }
}

// The log's own rule stays (no file, no message in it); the report says it, and serving goes on.
TEST(BadFolder, UnwritableProgramFolderIsReportedAndServingGoesOn) {
  // Root ignores permission bits, so the run must drop to uid/gid 65534 through setpriv. Without
  // setpriv, the folder cannot be made unwritable for the program.
  if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "running as root without setpriv: a folder cannot be made unwritable";
  ProgramRunner program;  // writes Option.ini with a free port
  // Read and search only, with no write bit for anyone, so nothing can be created in the program
  // folder.
  std::filesystem::permissions(program.Folder().Path(), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec |
                                                            std::filesystem::perms::group_read |
                                                            std::filesystem::perms::group_exec |
                                                            std::filesystem::perms::others_read |
                                                            std::filesystem::perms::others_exec);
  std::vector<std::string> asNobody;
  if (::geteuid() == 0)
    asNobody = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  // The program stops by itself: SIGTERM reaches it through a shell's timeout.
  std::vector<std::string> prefix = asNobody;
  // timeout sends TERM after 3 s. `--preserve-status` makes timeout exit with the program's own
  // status, so 0 means the program ended cleanly on TERM.
  prefix.insert(prefix.end(), {"/usr/bin/timeout", "--preserve-status", "-s", "TERM", "3"});
  TestFolder scratch;
  // Opened to every user, since the run may execute as uid 65534.
  std::filesystem::permissions(scratch.Path(), std::filesystem::perms::all);
  Finished run = RunToEnd(scratch, {"--headless", "--dir", program.Folder().Path().string()}, "",
                          prefix);
  // Write access is restored right after the run, before any expectation, so the folder can still
  // be cleaned up when a check fails.
  std::filesystem::permissions(program.Folder().Path(), std::filesystem::perms::owner_all);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "warning: the program folder is not writable")) << run.out;
  EXPECT_TRUE(Contains(run.out, "门锁接口监听服务器已经启动...\n")) << run.out;
  // Only the file the runner wrote remains. No log, no store and no encoder folder were created.
  EXPECT_EQ(FilesIn(program.Folder().Path()), std::vector<std::string>{"Option.ini"});
}

// ---- Port taken

TEST(Listener, TakenPortIsSaidLoggedAndExitsOneWithoutClaimingToServe) {
  ProgramRunner program;
  // Takes the runner's free port first with a listening socket. Start's probe may then connect to
  // this socket instead, but either way Start returns.
  int taken = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(program.Port()));
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(taken, 1), 0);
  program.Start();
  // The program must end by itself with status 1, without being stopped.
  EXPECT_EQ(program.Wait(), 1);
  ::close(taken);
  std::string port = std::to_string(program.Port());
  EXPECT_TRUE(IsOneLine(program.StandardError())) << program.StandardError();
  EXPECT_TRUE(Contains(program.StandardError(), "cannot listen on port " + port));
  EXPECT_FALSE(Contains(program.StandardOutput(), "listening"));
  EXPECT_FALSE(Contains(program.StandardOutput(), "门锁接口监听服务器已经启动"));
  std::vector<std::string> log = LogEntries(program.Log());
  ASSERT_FALSE(log.empty());
  // The last log entry must begin with the failure text and port; the reason that follows is not
  // checked.
  EXPECT_EQ(log.back().rfind("监听服务器启动失败, 端口" + port + ": ", 0), 0u) << log.back();
}

// ---- The start-up report

TEST(StartupReport, SaysWhatTheServerServesWith) {
  ProgramRunner program;
  program.Start();
  EXPECT_EQ(program.Stop(), 0);
  std::string folder = program.Folder().WithSeparator();
  // Compared as a prefix, because the log-file line continues with a file name that depends on the
  // start day.
  std::string expected =
      "NorvikDoorlock " NORVIK_VERSION "\n"
      "program folder: " + folder + " (--dir)\n"
      "option file: " + folder + "Option.ini: read\n"
      "log file: " + folder;
  EXPECT_EQ(program.StandardOutput().rfind(expected, 0), 0u) << program.StandardOutput();
  // These lines may appear anywhere after the prefix. The last one also requires the started and
  // stopped messages in that order after the port line.
  for (std::string line :
       {"record store: SQLite " + folder + "Client.db: ",
        "encoder: library " + std::string(LOCKGATEWAY_LIBRARY) +
            " bound; lock type IC, port COM1 opened, system code initialised\n",
        "interface: door lock (mode 1), listening on port " + std::to_string(program.Port()) +
            "\n门锁接口监听服务器已经启动...\n接口监听服务器已经停止。\n"})
    EXPECT_TRUE(Contains(program.StandardOutput(), line)) << line << "\nin\n" << program.StandardOutput();
}

// Without --dir the files land beside the executable; in a build tree the report says so.
TEST(StartupReport, WithoutDirNamesTheBuildTreeTheFilesGoTo) {
  TestFolder tree;
  std::filesystem::create_directories(tree.Path() / "host");
  // A CMakeCache.txt at the top marks the folder as a build tree. The executable is copied one
  // level down, into host/.
  WriteFileText(tree.File("CMakeCache.txt"), "");
  std::string program = tree.File("host/NorvikDoorlock");
  std::filesystem::copy_file(NORVIK_PROGRAM, program);
  WriteFileText(tree.File("host/Option.ini"),
                "[SysOption]\r\nDoorlockPortNo=" + std::to_string(FreeLoopbackPort()) + "\r\n");
  TestFolder scratch;
  Finished run = RunToEnd(scratch, {"--headless"}, "",
                          {"/usr/bin/timeout", "--preserve-status", "-s", "TERM", "1"}, program);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "program folder: " + tree.File("host") + "/ (the executable's folder)\n"
                                "note: the executable lies in the build tree " + tree.Path().string() +
                                ";"))
      << run.out;
  // With no --dir, the store is created beside the copied executable.
  EXPECT_TRUE(std::filesystem::exists(tree.File("host/Client.db")));
}

TEST(StartupReport, NamesTheEncoderStepThatFailedAndALogSwitchedOff) {
  // Sets an unknown lock type and turns off logging.
  ProgramRunner program("LockTypeName=Rf99\r\n", "WriteLog=0\r\n");
  program.Start();
  EXPECT_EQ(program.Stop(), 0);
  for (const char* line : {"log file: switched off (WriteLog=0)\n",
                           "; lock type Rf99 not selected: -4 卡的类型不符!\n"})
    EXPECT_TRUE(Contains(program.StandardOutput(), line)) << line << "\nin\n" << program.StandardOutput();
  // With WriteLog=0 no .LOG file exists, so `Log` returns "".
  EXPECT_EQ(program.Log(), "");
}

// ---- --check-config

TEST(CheckConfig, PrintsSettingsAndProblemsWithoutServing) {
  // NoFile expects the default port 8886. Clean writes the port in hex: 0x22C0 = 8192 + 512 + 192
  // = 8896, and the password is masked in both sections. Problems has two errors, so it expects
  // status 1 and "2 problem(s)".
  struct Case {
    const char* name;
    std::string optionFile;  // "" for none
    int status;
    std::vector<std::string> shown;
  } cases[] = {
      {"NoFile", "", 0, {"[SysOption] DoorlockPortNo=8886\n", "no problems\n"}},
      {"Clean", "[SysOption]\r\nPassword=letmein\r\nDoorlockPortNo=0x22C0\r\n", 0,
       {"[SysOption] Password=********\n", "[SysOption] DoorlockPortNo=8896\n",
        "[DoorlockOption] Password=********\n", "no problems\n"}},
      {"Problems", "[SysOption]\r\nDoorlockPortNo=99999\r\nWriteLog=on\r\n", 1,
       {"[SysOption] DoorlockPortNo=99999\n", "选项错误, 程序不启动: ", "[SysOption] WriteLog: 不是有效的数字",
        "2 problem(s)\n"}},
  };
  for (const auto& c : cases) {
    TestFolder scratch;
    std::filesystem::path dir = scratch.Path() / "program";
    // The program folder exists only when a case gives an Option.ini. NoFile leaves the folder
    // absent, which FilesIn reports as empty.
    if (!c.optionFile.empty()) {
      std::filesystem::create_directory(dir);
      WriteFileText((dir / "Option.ini").string(), c.optionFile);
    }
    Finished run = RunToEnd(scratch, {"--check-config", "--dir", dir.string()});
    EXPECT_EQ(run.status, c.status) << c.name;
    for (const std::string& part : c.shown)
      EXPECT_TRUE(Contains(run.out, part)) << c.name << ": " << part << "\nin\n" << run.out;
    // The plain password must not appear anywhere in the output, not just in the masked lines.
    EXPECT_FALSE(Contains(run.out, "letmein")) << c.name;
    // Neither the store, the log nor the encoder: not even the folder is created.
    EXPECT_EQ(FilesIn(dir), c.optionFile.empty() ? std::vector<std::string>{}
                                                 : std::vector<std::string>{"Option.ini"})
        << c.name;
  }
}

// ---- Command line

TEST(CommandLine, UsageErrorsExitTwoAndHelpAndVersionGoToStandardOutput) {
  TestFolder scratch;
  // An unknown option, --dir and --mode without their values, and a stray argument. Each must exit
  // 2 and write only to standard error.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--frobnicate"}, {"--dir"},
                                       {"--mode"}, {"--headless", "extra"}}) {
    Finished run = RunToEnd(scratch, bad);
    EXPECT_EQ(run.status, 2) << bad[0];
    EXPECT_EQ(run.out, "") << bad[0];
    EXPECT_NE(run.err, "") << bad[0];
  }
  Finished help = RunToEnd(scratch, {"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option :
       {"--headless", "--dir", "--mode", "--check-config", "--import-store", "--version"})
    EXPECT_TRUE(Contains(help.out, option)) << option;
  // Importing from a file that is not there imports nothing and starts nothing.
  Finished import = RunToEnd(scratch, {"--dir", scratch.Path().string(), "--import-store",
                                       scratch.File("missing.db")});
  // The missing source file makes the run fail with status 2. No store may be created in the
  // program folder.
  EXPECT_EQ(import.status, 2) << import.out << import.err;
  EXPECT_FALSE(std::filesystem::exists(scratch.File("Client.db")));
  Finished version = RunToEnd(scratch, {"--version"});
  EXPECT_EQ(version.status, 0);
  // The version output is exactly one line, the program name and version.
  EXPECT_EQ(version.out, "NorvikDoorlock " NORVIK_VERSION "\n");
}

}  // namespace
