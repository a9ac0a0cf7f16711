#pragma once
// What the process takes from the system it runs on: the file it was started from, and the
// operator's request to stop a program that serves without a window (SIGINT or SIGTERM on Linux;
// Ctrl+C, Ctrl+Break or closing the console on Windows).
#include <filesystem>
#include <string>

namespace platform {

// The running executable's file, links resolved. Throws std::filesystem::filesystem_error or
// std::system_error when the system cannot tell.
std::filesystem::path ExecutablePath();

// Sets the environment variable `name` to `value` unless it is set already: a value chosen by
// whoever started the program wins; an empty one counts as none. Libraries loaded later see it.
void SetEnvironmentDefault(const char* name, const std::string& value);

// Files and folders the process creates from now on are for their owner and group only. On
// Windows a new file takes the access list of its folder, and nothing changes here.
void RestrictNewFiles();

// The stop requests as the command-line help names them.
extern const char* const kStopRequestNames;

// From now on a stop request no longer ends the process: it is kept for WaitForStopRequest.
// Call before any other thread is started (on Linux the threads inherit the blocked signals).
void CatchStopRequests();
// Returns once a stop request has come after CatchStopRequests.
void WaitForStopRequest();

}  // namespace platform
