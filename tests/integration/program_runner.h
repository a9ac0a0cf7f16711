#pragma once
// Runs the real NorvikDoorlock program headless in a fresh program folder, on a free port.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/file_text.h"
#include "tests/tcp_client.h"
#include "tests/test_folder.h"

extern char** environ;

class ProgramRunner {
 public:
  // Writes Option.ini: the port of interface `mode` (1 door lock, 2 police, 3 member card,
  // 4 hand tag), then `sysOptions` lines in [SysOption] and `doorlockOptions` lines in
  // [DoorlockOption] (each "Key=Value\r\n").
  explicit ProgramRunner(const std::string& doorlockOptions = "", const std::string& sysOptions = "",
                         int mode = 1)
      : port_(FreeLoopbackPort()), mode_(mode) {
    const char* const portKeys[] = {"DoorlockPortNo", "PolicePortNo", "MemberPortNo", "HandPortNo"};
    WriteFileText(folder_.File("Option.ini"), "[SysOption]\r\n" + std::string(portKeys[mode - 1]) +
                                                  "=" + std::to_string(port_) + "\r\n" +
                                                  sysOptions + "[DoorlockOption]\r\n" +
                                                  doorlockOptions);
  }
  ~ProgramRunner() {
    if (pid_ > 0) Stop();
  }

  // Starts the program and waits until it accepts connections.
  void Start() {
    std::string out = folder_.File("stdout.txt"), err = folder_.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {NORVIK_PROGRAM, "--headless", "--dir", folder_.Path().string()};
    if (mode_ != 1) args.insert(args.end(), {"--mode", std::to_string(mode_)});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("LOCKGATEWAY_STATE_DIR=", 0) != 0) env.push_back(*e);
    env.push_back(nullptr);
    if (posix_spawn(&pid_, NORVIK_PROGRAM, &actions, nullptr, argv.data(), env.data()) != 0)
      throw std::runtime_error("cannot start " + std::string(NORVIK_PROGRAM));
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; i < 1000; ++i) {
      if (Exited()) return;
      try {
        TestClient probe(port_);
        return;
      } catch (const std::runtime_error&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    throw std::runtime_error("the program did not start listening");
  }

  // Sends SIGTERM and returns the exit status.
  int Stop() {
    if (pid_ <= 0) return exitStatus_;
    ::kill(pid_, SIGTERM);
    return Wait();
  }

  // Waits for the program to end by itself and returns its exit status.
  int Wait() {
    if (pid_ <= 0) return exitStatus_;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exitStatus_;
  }

  bool Exited() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
  }

  // One request: sends it with its NUL and returns the reply bytes (with their NUL).
  std::string Request(const std::string& request) {
    TestClient client(port_);
    client.Send(request + std::string(1, '\0'));
    return client.ReadReply();
  }

  int Port() const { return port_; }
  const TestFolder& Folder() const { return folder_; }
  std::string StandardOutput() const { return ReadFileText(folder_.File("stdout.txt")); }
  std::string StandardError() const { return ReadFileText(folder_.File("stderr.txt")); }
  // The content of the log file (GBK); the program writes one per start day.
  std::string Log() const {
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path()))
      if (entry.path().extension() == ".LOG") return ReadFileText(entry.path().string());
    return "";
  }

 private:
  TestFolder folder_;
  int port_;
  int mode_;
  pid_t pid_ = -1;
  int exitStatus_ = -1;
};
