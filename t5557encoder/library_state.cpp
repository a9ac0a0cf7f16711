/*
 * Supplies the process-wide state as one function-local static made on first call, with the real
 * sleep and local clock as its kernel services, and hands out its reader, creating an emulated one
 * on first use when none was set.
 */
#include "t5557encoder/library_state.h"

#include <ctime>
#include <thread>

#include "platform/local_time.h"
#include "t5557encoder/emulated_reader.h"

namespace t5557 {

KernelServices SystemKernelServices() {
  return {
      [](std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); },
      [] {
        std::tm local = platform::LocalTime(std::time(nullptr));
        // std::tm counts years from 1900 and months from 0, hence the two offsets.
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
