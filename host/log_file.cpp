#include "host/log_file.h"

#include <cstdio>
#include <ctime>

#include "host/process_objects.h"

namespace {

std::tm LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

bool LoggingSwitchedOn() { return SysOption == nullptr || SysOption->WriteLog; }

}  // namespace

void TLogFile::WriteLine(std::string_view text) {
  if (!(Enabled ? Enabled() : LoggingSwitchedOn())) return;
  std::tm now = LocalNow();
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &now);
  std::string entry = stamp;
  entry.append(text);
  entry += "\r\n";

  std::lock_guard<std::mutex> guard(mutex_);
  std::FILE* file = std::fopen(FileName.c_str(), "ab");
  if (file == nullptr) return;
  std::fwrite(entry.data(), 1, entry.size(), file);
  std::fclose(file);
}

std::string DailyLogFileName(const std::string& programFolder) {
  std::tm now = LocalNow();
  char name[16];
  std::strftime(name, sizeof name, "%Y%m%d.LOG", &now);
  return programFolder + name;
}
