#pragma once
// The daily log: one file per start day in the program folder, one time-stamped entry per call.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

class TLogFile {
 public:
  // Stores the path; touches no file.
  explicit TLogFile(std::string path) : FileName(std::move(path)) {}

  // Appends "yyyy-mm-dd hh:nn:ss " + text + CR LF, opening and closing the file for the entry.
  // Does nothing while the system options' WriteLog is off. Input/output errors lose the entry
  // silently. Concurrent calls are serialised: no entry is lost or split by another.
  void WriteLine(std::string_view text);

  // Whether entries are written; reads the process-wide system options unless replaced (tests).
  std::function<bool()> Enabled;

  const std::string FileName;

 private:
  std::mutex mutex_;
};

// The name of the day's log file for a program started now: "yyyymmdd.LOG" in `programFolder`.
std::string DailyLogFileName(const std::string& programFolder);
