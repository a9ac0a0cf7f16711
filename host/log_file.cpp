#include "host/log_file.h"

#include <cstdio>

#include "host/date_time.h"
#include "host/process_objects.h"

namespace {

bool LoggingSwitchedOn() { return SysOption == nullptr || SysOption->WriteLog; }

}  // namespace

void TLogFile::WriteLine(std::string_view text) {
  if (!(Enabled ? Enabled() : LoggingSwitchedOn())) return;
  std::string entry = FormatDateTime(Now()) + " ";
  entry.append(text);
  entry += "\r\n";

  std::lock_guard<std::mutex> guard(mutex_);
  std::FILE* file = std::fopen(FileName.c_str(), "ab");
  if (file == nullptr) return;
  std::fwrite(entry.data(), 1, entry.size(), file);
  std::fclose(file);
}

std::string DailyLogFileName(const std::string& programFolder) {
  std::string date = FormatDateTime(Now()).substr(0, 10);  // "yyyy-mm-dd"
  return programFolder + date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2) + ".LOG";
}
