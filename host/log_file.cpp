#include "host/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "host/date_time.h"
#include "host/process_objects.h"
#include "platform/file_io.h"

namespace {

bool LoggingSwitchedOn() { return SysOption == nullptr || SysOption->WriteLog; }

}  // namespace

void TLogFile::WriteLine(std::string_view text) {
  if (!(Enabled ? Enabled() : LoggingSwitchedOn())) return;
  std::string entry = FormatDateTime(Now()) + " ";
  entry.append(text);
  entry += "\r\n";

  // One write of the whole entry to a file opened for appending: entries of this process and
  // of any other writer of the file never interleave, and nothing is buffered across entries.
  // The log holds guest names: nobody but the owner and its group may read it.
  std::lock_guard<std::mutex> guard(mutex_);
  int file = ::open(FileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | platform::kOpenFlags,
                    platform::kPrivateFileMode);
  if (file < 0) return;
  std::string_view rest = entry;
  while (!rest.empty()) {
    ssize_t written = ::write(file, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    rest.remove_prefix(static_cast<size_t>(written));
  }
  ::close(file);
}

std::string DailyLogFileName(const std::string& programFolder) {
  std::string date = FormatDateTime(Now()).substr(0, 10);  // "yyyy-mm-dd"
  return programFolder + date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) + ".LOG";
}
