#include "t5557encoder/library_state.h"

#include <ctime>
#include <thread>

#include "t5557encoder/emulated_reader.h"

namespace t5557 {
namespace {

// The broken-down local time; localtime_s is the thread-safe form on Windows.
std::tm LocalTime(std::time_t time) {
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &time);
#else
  localtime_r(&time, &local);
#endif
  return local;
}

}  // namespace

KernelServices SystemKernelServices() {
  return {
      [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
      [] {
        std::tm local = LocalTime(std::time(nullptr));
        return DateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                        local.tm_hour,        local.tm_min,     local.tm_sec};
      },
  };
}

LibraryState& State() {
  static LibraryState state;
  return state;
}

Reader& LibraryReader() {
  LibraryState& state = State();
  if (!state.reader) state.reader = std::make_shared<EmulatedReader>(ReaderFolder());
  return *state.reader;
}

void Pause(std::chrono::milliseconds duration) { State().kernel.pause(duration); }

}  // namespace t5557
