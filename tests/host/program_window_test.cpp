// The program's window front end, started as a process: without a display it says so and
// names --headless; under the offscreen platform it serves while its window is open.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/file_text.h"
#include "tests/spawn_program.h"
#include "tests/tcp_client.h"
#include "tests/test_folder.h"

extern char** environ;

namespace {

// The environment without any display, plus `extra`.
std::vector<std::string> Environment(const std::string& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    bool display = entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
                   entry.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
                   entry.rfind("LOCKGATEWAY_STATE_DIR=", 0) == 0;
    if (!display) env.push_back(entry);
  }
  if (!extra.empty()) env.push_back(extra);
  return env;
}

// Starts `program` on `folder` (no --headless unless in `options`) with its output in files there.
pid_t Start(const TestFolder& folder, const std::string& extraEnvironment,
            std::vector<std::string> options = {}, const std::string& program = NORVIK_PROGRAM) {
  std::vector<std::string> args{program, "--dir", folder.Path().string()};
  args.insert(args.end(), options.begin(), options.end());
  return SpawnWithOutputFiles(args, Environment(extraEnvironment), folder.File("stdout.txt"),
                              folder.File("stderr.txt"));
}

int ExitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The reply to a read-card request once the program serves on `port`; "" when it never does.
std::string FirstReply(int port) {
  std::string reply;
  for (int i = 0; i < 1000 && reply.empty(); ++i) {
    try {
      TestClient client(port);
      client.Send(std::string("<Request type=\"ReadCard\"></Request>") + '\0');
      reply = client.ReadReply();
    } catch (const std::runtime_error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return reply;
}

int ServeOnAFreePort(const TestFolder& folder) {
  int port = FreeLoopbackPort();
  WriteFileText(folder.File("Option.ini"),
                "[SysOption]\r\nDoorlockPortNo=" + std::to_string(port) + "\r\n");
  return port;
}

TEST(ProgramWindow, WithoutADisplaySaysSoInOneLineAndFails) {
  TestFolder folder;
  pid_t pid = Start(folder, "");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ExitStatus(pid), 1);
  std::string error = ReadFileText(folder.File("stderr.txt"));
  EXPECT_NE(error.find("--headless"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
  EXPECT_EQ(ReadFileText(folder.File("stdout.txt")), "");
}

TEST(ProgramWindow, ServesWhileItsWindowIsOpen) {
  TestFolder folder;
  int port = ServeOnAFreePort(folder);
  pid_t pid = Start(folder, "QT_QPA_PLATFORM=offscreen");
  ASSERT_GT(pid, 0);
  std::string reply = FirstReply(port);
  ::kill(pid, SIGTERM);
  ExitStatus(pid);
  EXPECT_NE(reply.find("<ResultCode>500</ResultCode>"), std::string::npos) << reply;
}

// The window code is a module loaded only for the window: the headless server maps no Qt
// library even where a display is at hand, the window program maps Qt and the module.
TEST(ProgramWindow, OnlyTheWindowMapsQtAndTheWindowModule) {
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool window;
  };
  for (const Case& c : {Case{"headless", {"--headless"}, false}, Case{"window", {}, true}}) {
    SCOPED_TRACE(c.name);
    TestFolder folder;
    int port = ServeOnAFreePort(folder);
    pid_t pid = Start(folder, "QT_QPA_PLATFORM=offscreen", c.options);
    ASSERT_GT(pid, 0);
    std::string reply = FirstReply(port);
    std::string maps = ReadFileText("/proc/" + std::to_string(pid) + "/maps");
    ::kill(pid, SIGTERM);
    int status = ExitStatus(pid);
    if (!c.window) EXPECT_EQ(status, 0);  // the window has no stop signal of its own
    ASSERT_NE(reply, "") << ReadFileText(folder.File("stderr.txt"));
    EXPECT_EQ(maps.find("/libQt6") != std::string::npos, c.window) << maps;
    EXPECT_EQ(maps.find("/libnorvik-window.so") != std::string::npos, c.window) << maps;
    // Nor does the default store load the PostgreSQL backend.
    EXPECT_EQ(maps.find("/libpq.so"), std::string::npos) << maps;
  }
}

// The program copied into `bin` without its modules.
std::string CopyOfTheProgramAlone(const TestFolder& bin) {
  std::string program = bin.File("NorvikDoorlock");
  std::filesystem::copy_file(NORVIK_PROGRAM, program);
  std::filesystem::permissions(program, std::filesystem::perms::owner_exec,
                               std::filesystem::perm_options::add);
  return program;
}

// A program whose window module is missing says so in one line naming --headless, before it
// writes anything; without a window it still serves.
TEST(ProgramWindow, WithoutItsWindowModuleSaysSoAndServesOnlyHeadless) {
  TestFolder folder, bin;
  std::string program = CopyOfTheProgramAlone(bin);
  pid_t pid = Start(folder, "QT_QPA_PLATFORM=offscreen", {}, program);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(ExitStatus(pid), 1);
  std::string error = ReadFileText(folder.File("stderr.txt"));
  EXPECT_NE(error.find("window module"), std::string::npos) << error;
  EXPECT_NE(error.find("--headless"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
  EXPECT_EQ(ReadFileText(folder.File("stdout.txt")), "");
  EXPECT_FALSE(std::filesystem::exists(folder.File("Client.db")));

  int port = ServeOnAFreePort(folder);
  pid = Start(folder, "QT_QPA_PLATFORM=offscreen", {"--headless"}, program);
  ASSERT_GT(pid, 0);
  std::string reply = FirstReply(port);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 0);
  EXPECT_NE(reply.find("<ResultCode>500</ResultCode>"), std::string::npos) << reply;
}

// A database URL naming PostgreSQL where the backend's module is missing: the report says where
// it was looked for, and the program serves without its store.
TEST(ProgramWindow, WithoutItsPostgresModuleSaysWhereItLookedAndServes) {
  TestFolder folder, bin;
  std::string program = CopyOfTheProgramAlone(bin);
  int port = FreeLoopbackPort();
  WriteFileText(folder.File("Option.ini"), "[SysOption]\r\nDoorlockPortNo=" + std::to_string(port) +
                                               "\r\n[Database]\r\nUrl=postgresql://desk@db/rooms\r\n");
  pid_t pid = Start(folder, "", {"--headless"}, program);
  ASSERT_GT(pid, 0);
  std::string reply = FirstReply(port);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatus(pid), 0);
  EXPECT_NE(reply.find("<ResultCode>500</ResultCode>"), std::string::npos) << reply;
  EXPECT_NE(ReadFileText(folder.File("stdout.txt"))
                .find("record store: PostgreSQL: connection failed (the PostgreSQL module " +
                      bin.File("libnorvik-postgres.so") + " is not there"),
            std::string::npos)
      << ReadFileText(folder.File("stdout.txt"));
}

// Settings that forbid starting: the window layer says so in its error box, writes the line to
// standard error and never serves (the box waits for someone to close it; the test stops it).
TEST(ProgramWindow, RefusesAPortOutOfRangeWithTheErrorBoxAndDoesNotServe) {
  TestFolder folder;
  WriteFileText(folder.File("Option.ini"), "[SysOption]\r\nDoorlockPortNo=99999\r\n");
  pid_t pid = Start(folder, "QT_QPA_PLATFORM=offscreen");
  ASSERT_GT(pid, 0);
  std::string error;
  for (int i = 0; i < 1000 && error.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    error = ReadFileText(folder.File("stderr.txt"));
  }
  // Given time to serve if it wrongly would, it still only shows its box.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the program ended instead of showing the box";
  ::kill(pid, SIGTERM);
  ExitStatus(pid);
  EXPECT_NE(error.find("DoorlockPortNo: 端口不在1到65535之间"), std::string::npos) << error;
  EXPECT_EQ(ReadFileText(folder.File("stdout.txt")).find("listening"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder.File("Client.db")));
}

}  // namespace
