/*
 * Wraps each system's reentrant localtime, which writes into the caller's std::tm.
 */
#include "platform/local_time.h"

namespace platform {

std::tm LocalTime(std::time_t time) {
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &time);
#else
  localtime_r(&time, &local);
#endif
  return local;
}

}  // namespace platform
