#include "platform/process.h"

#if defined(_WIN32)
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#else
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#endif

#include <cstdlib>

namespace platform {

#if defined(_WIN32)

namespace {

std::mutex stopMutex;
std::condition_variable stopRequested;
bool stopping = false;

BOOL WINAPI OnConsoleControl(DWORD event) {
  {
    std::lock_guard<std::mutex> lock(stopMutex);
    stopping = true;
  }
  stopRequested.notify_all();
  // Returning from these ends the process at once: the handler waits instead, until the
  // program has stopped serving and returns from main (or the system's patience ends).
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

const char* const kStopRequestNames = "Ctrl+C, Ctrl+Break or closing the console";

std::filesystem::path ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw std::system_error(int(::GetLastError()), std::system_category(),
                                             "GetModuleFileNameW");
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path);
    }
    path.resize(path.size() * 2);  // cut short: a longer path than MAX_PATH
  }
}

void SetEnvironmentDefault(const char* name, const std::string& value) {
  const char* current = std::getenv(name);
  if (current == nullptr || *current == '\0') ::_putenv_s(name, value.c_str());
}

void RestrictNewFiles() {}

void CatchStopRequests() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

void WaitForStopRequest() {
  std::unique_lock<std::mutex> lock(stopMutex);
  stopRequested.wait(lock, [] { return stopping; });
}

#else

namespace {

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

const char* const kStopRequestNames = "SIGINT or SIGTERM";

std::filesystem::path ExecutablePath() { return std::filesystem::canonical("/proc/self/exe"); }

void SetEnvironmentDefault(const char* name, const std::string& value) {
  const char* current = std::getenv(name);
  if (current == nullptr || *current == '\0') ::setenv(name, value.c_str(), 1);
}

void RestrictNewFiles() { ::umask(::umask(0) | S_IWGRP | S_IRWXO); }

// The stop signals are taken by sigwait only; every thread started later inherits the mask.
void CatchStopRequests() {
  sigset_t signals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void WaitForStopRequest() {
  sigset_t signals = StopSignals();
  int signal = 0;
  sigwait(&signals, &signal);
}

#endif

}  // namespace platform
