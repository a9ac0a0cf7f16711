#pragma once
// The broken-down local time, safe from several threads at once on either system.
#include <ctime>

namespace platform {

std::tm LocalTime(std::time_t time);

}  // namespace platform
