#pragma once
// The settings check: everything in Option.ini that the program reads differently from what its
// writer probably meant. Loading itself stays silent about such values (it takes the defaults, as
// it always has); start-up and --check-config report what this check finds.
#include <string>
#include <vector>

struct TOptionProblem {
  std::string Section;  // UTF-8; "" when the problem concerns the whole file
  std::string Key;      // UTF-8; "" for a section or the whole file
  std::string What;     // UTF-8 (Chinese, as it is logged)
  std::string Found;    // UTF-8
  std::string Used;     // UTF-8
  bool RefusesStart = false;
};

// Checks the option file at `path` for a program that serves interface `mode` (1 to 4).
// Refusing: the file exists but cannot be read; the mode's own port is outside 1..65535.
// Warned: a byte-order mark, unknown sections and keys, numbers that are not numbers, another
// mode's port outside 1..65535, delays beyond one year. A missing file is no problem.
std::vector<TOptionProblem> CheckOptionFile(const std::string& path, int mode);

bool AnyRefusesStart(const std::vector<TOptionProblem>& problems);

// The problem as one line (UTF-8), naming the file, section, key, value found and value used.
std::string OptionProblemLine(const std::string& path, const TOptionProblem& problem);

// "[Section] Key=value" for every known key as the program reads it, the passwords masked and
// the password in a database address too. UTF-8.
std::vector<std::string> EffectiveSettingsLines(const std::string& path);
