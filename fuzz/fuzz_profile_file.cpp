// Any bytes as Option.ini: every read is safe, and writing one key changes no other value.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/profile_file.h"

namespace {

const std::string& Path() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("fuzz_profile." + std::to_string(::getpid()) + ".ini"))
          .string();
  return path;
}

// Section and key names as a careless reader would find them: enough to probe with.
std::vector<std::pair<std::string, std::string>> Names(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> names = {{"SysOption", "Password"}};
  std::string section;
  size_t pos = 0;
  while (pos < text.size() && names.size() < 16) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 1 && line.front() == '[' && line.back() == ']')
      section = line.substr(1, line.size() - 2);
    else if (size_t eq = line.find('='); eq != std::string::npos)
      names.emplace_back(section, line.substr(0, eq));
    pos = end + 1;
  }
  return names;
}

// Names as the profile file compares them: blanks around them and case do not count.
std::string Folded(std::string name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
  size_t start = name.find_first_not_of(" \t");
  name.erase(0, start == std::string::npos ? name.size() : start);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::ofstream(Path(), std::ios::binary | std::ios::trunc) << text;
  auto names = Names(text);
  std::vector<std::string> before;
  for (const auto& [section, key] : names)
    before.push_back(platform::ReadProfileString(Path(), section, key, "<none>"));

  platform::WriteProfileString(Path(), "FuzzSection", "FuzzKey", "written");
  if (platform::ReadProfileString(Path(), "fuzzsection", "FUZZKEY", "") != "written") std::abort();
  for (size_t i = 0; i < names.size(); ++i) {
    const auto& [section, key] = names[i];
    bool same = platform::ReadProfileString(Path(), section, key, "<none>") == before[i];
    if (!same && (Folded(section) != "fuzzsection" || Folded(key) != "fuzzkey")) std::abort();
  }
  return 0;
}
