#pragma once
// A tool holding an emulated device busy ("busy" command), run as a separate process so that
// a test can see its own calls wait, then let the device go by killing the tool: the kernel
// drops a dead process's lock.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class BusyDevice {
 public:
  // Runs `arguments` (the tool and its words) with standard output on a pipe.
  explicit BusyDevice(std::vector<std::string> arguments) {
    int out[2];
    if (::pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~BusyDevice() {
    LetGo();
    if (out_ >= 0) ::close(out_);
  }

  // The tool's first line of output: "busy" once it holds the device.
  std::string FirstLine() {
    std::string line;
    char c;
    while (out_ >= 0 && ::read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }

  // Kills the tool and waits for it.
  void LetGo() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

// Runs `call` while `device` holds the device: true when the call waited for the device to be
// let go (it had not ended a moment after it began, and ended once the tool was killed).
inline bool WaitsForTheDevice(BusyDevice& device, const std::function<void()>& call) {
  std::atomic<bool> done{false};
  std::thread caller([&] {
    call();
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  bool waited = !done;
  device.LetGo();
  caller.join();
  return waited && done;
}
