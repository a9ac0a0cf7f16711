#pragma once
// The entries of a log file without their time stamps, as UTF-8. An entry may hold line breaks
// of its own: a new entry begins only at a time stamp.
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

// "yyyy-mm-dd hh:nn:ss " at the start of `line`.
inline bool StartsWithLogStamp(std::string_view line) {
  constexpr std::string_view kShape = "0000-00-00 00:00:00 ";
  if (line.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == '0' ? !digit : line[i] != kShape[i]) return false;
  }
  return true;
}

inline std::vector<std::string> LogEntries(const std::string& gbkText) {
  constexpr size_t kStampLength = 20;
  std::vector<std::string> entries;
  for (size_t pos = 0; pos < gbkText.size();) {
    size_t end = gbkText.find("\r\n", pos);
    if (end == std::string::npos) end = gbkText.size();
    std::string_view line = std::string_view(gbkText).substr(pos, end - pos);
    if (StartsWithLogStamp(line))
      entries.push_back(platform::GbkToUtf8(line.substr(kStampLength)));
    else if (!entries.empty())
      entries.back() += "\r\n" + platform::GbkToUtf8(line);
    pos = end + 2;
  }
  return entries;
}
