#include "host/option_check.h"

#include <strings.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include "host/message_texts.h"
#include "host/options.h"
#include "platform/codepage.h"
#include "platform/profile_file.h"

namespace {

constexpr int32_t kMinutesPerYear = 365 * 24 * 60;
constexpr int32_t kLastPort = 65535;
constexpr const char* kMask = "********";

// The listener port keys, indexed by interface mode - 1.
constexpr const char* kPortKeys[] = {"DoorlockPortNo", "PolicePortNo", "MemberPortNo", "HandPortNo"};
constexpr std::string_view kDelayKeys[] = {"DelayMinutes", "DelayMinutes2"};

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

const TOptionKey* FindKey(std::string_view section, std::string_view key) {
  for (const TOptionKey& known : KnownOptionKeys())
    if (SameName(known.Section, section) && SameName(known.Key, key)) return &known;
  return nullptr;
}

bool KnownSection(std::string_view section) {
  for (const TOptionKey& known : KnownOptionKeys())
    if (SameName(known.Section, section)) return true;
  return false;
}

// The port mode (1 to 4) whose listener uses `key`, or 0.
int PortMode(std::string_view key) {
  for (int mode = 1; mode <= 4; ++mode)
    if (SameName(kPortKeys[mode - 1], key)) return mode;
  return 0;
}

bool IsDelay(std::string_view key) {
  for (std::string_view delay : kDelayKeys)
    if (SameName(delay, key)) return true;
  return false;
}

// The integer a value reads as, or nothing when it reads as the default because it is no number.
std::optional<int32_t> Number(const std::string& text) {
  // Two different defaults agree only when the text itself is a number.
  int32_t a = ParseProfileInteger(text, 0), b = ParseProfileInteger(text, 1);
  if (a != b) return std::nullopt;
  return a;
}

std::string Utf8(std::string_view gbk) { return platform::GbkToUtf8(gbk); }

void CheckValue(const platform::ProfileEntry& entry, const TOptionKey& known, int mode,
                std::vector<TOptionProblem>& problems) {
  if (known.Type == TOptionType::String) return;
  TOptionProblem problem{Utf8(entry.section), Utf8(entry.key), "", Utf8(entry.value), "", false};
  std::optional<int32_t> number = Number(entry.value);
  if (!number) {
    problem.What = texts::kNotANumber;
    problem.Used = known.Default;
    problems.push_back(problem);
    return;
  }
  problem.Used = std::to_string(*number);
  if (int portMode = PortMode(entry.key); portMode != 0 && (*number < 1 || *number > kLastPort)) {
    problem.What = texts::kPortOutOfRange;
    problem.RefusesStart = portMode == mode;
    if (problem.RefusesStart) problem.Used = texts::kNotStarted;
    problems.push_back(problem);
  } else if (IsDelay(entry.key) && std::abs(int64_t{*number}) > kMinutesPerYear) {
    problem.What = texts::kDelayBeyondYear;
    problems.push_back(problem);
  }
}

// A database address with its password hidden: "scheme://user:secret@host" keeps only the user.
std::string MaskAddress(const std::string& address) {
  size_t scheme = address.find("://");
  size_t at = address.rfind('@');
  if (scheme == std::string::npos || at == std::string::npos || at < scheme) return address;
  size_t colon = address.find(':', scheme + 3);
  if (colon == std::string::npos || colon > at) return address;
  return address.substr(0, colon + 1) + kMask + address.substr(at);
}

}  // namespace

std::vector<TOptionProblem> CheckOptionFile(const std::string& path, int mode) {
  std::vector<TOptionProblem> problems;
  platform::ProfileContent profile = platform::ReadProfile(path);
  if (!profile.exists) return problems;
  if (!profile.readable) {
    problems.push_back({"", "", std::string(texts::kFileUnreadable), "", std::string(texts::kNotStarted), true});
    return problems;
  }
  if (profile.byteOrderMark)
    problems.push_back({"", "", std::string(texts::kByteOrderMark), "EF BB BF",
                        std::string(texts::kNotUsed), false});
  for (const std::string& section : profile.sections)
    if (!KnownSection(section))
      problems.push_back({Utf8(section), "", std::string(texts::kUnknownSection),
                          "[" + Utf8(section) + "]", std::string(texts::kNotUsed), false});
  for (const platform::ProfileEntry& entry : profile.entries) {
    if (!KnownSection(entry.section)) continue;  // reported once, with its section
    if (const TOptionKey* known = FindKey(entry.section, entry.key))
      CheckValue(entry, *known, mode, problems);
    else
      problems.push_back({Utf8(entry.section), Utf8(entry.key), std::string(texts::kUnknownKey),
                          Utf8(entry.value), std::string(texts::kNotUsed), false});
  }
  return problems;
}

bool AnyRefusesStart(const std::vector<TOptionProblem>& problems) {
  for (const TOptionProblem& problem : problems)
    if (problem.RefusesStart) return true;
  return false;
}

std::string OptionProblemLine(const std::string& path, const TOptionProblem& problem) {
  std::string line(problem.RefusesStart ? texts::kOptionError : texts::kOptionWarning);
  line += path;
  if (!problem.Section.empty()) line += " [" + problem.Section + "]";
  if (!problem.Key.empty()) line += " " + problem.Key;
  line += ": " + problem.What;
  line += texts::kValueFound;
  line += problem.Found;
  line += texts::kValueUsed;
  line += problem.Used + "\"";
  return line;
}

std::vector<std::string> EffectiveSettingsLines(const std::string& path) {
  std::vector<std::string> lines;
  for (const TOptionKey& known : KnownOptionKeys()) {
    std::string text = platform::ReadProfileString(path, known.Section, known.Key, known.Default);
    std::string value = Utf8(text);
    if (known.Type == TOptionType::Integer)
      value = std::to_string(ParseProfileInteger(text, std::atoi(known.Default)));
    else if (known.Type == TOptionType::Boolean)
      value = ParseProfileInteger(text, std::atoi(known.Default)) != 0 ? "1" : "0";
    else if (SameName(known.Key, "Password"))
      value = kMask;
    else if (SameName(known.Key, "Url"))
      value = MaskAddress(value);
    lines.push_back(std::string("[") + known.Section + "] " + known.Key + "=" + value);
  }
  return lines;
}
