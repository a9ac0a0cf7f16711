#pragma once
// The entries of a log file without their time stamps, as UTF-8. An entry may hold line breaks
// of its own: a new entry begins only at a time stamp.
#include <regex>
#include <string>
#include <vector>

#include "platform/codepage.h"

inline std::vector<std::string> LogEntries(const std::string& gbkText) {
  static const std::regex kStamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )");
  constexpr size_t kStampLength = 20;
  std::vector<std::string> entries;
  for (size_t pos = 0; pos < gbkText.size();) {
    size_t end = gbkText.find("\r\n", pos);
    if (end == std::string::npos) end = gbkText.size();
    std::string line = gbkText.substr(pos, end - pos);
    if (std::regex_search(line, kStamp))
      entries.push_back(platform::GbkToUtf8(line.substr(kStampLength)));
    else if (!entries.empty())
      entries.back() += "\r\n" + platform::GbkToUtf8(line);
    pos = end + 2;
  }
  return entries;
}
