#pragma once
// INI files with the semantics of the Windows profile-file services that Option.ini relies on:
// section and key names compare without regard to case; a missing file, section or key reads as
// the default; the file, a section or a key line is created on first write; every other line is
// left as it stood. Bytes are kept as they are (the files are GBK). A UTF-8 byte-order mark that
// an editor put at the start is skipped when reading and kept when writing, so the first section
// is still found and a later write does not add a second one.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Raised when a value cannot be written; the message is "Unable to write to <path>".
class ProfileWriteError : public std::runtime_error {
 public:
  explicit ProfileWriteError(const std::string& path);
};

// The value of `key` in `section`, trimmed of blanks and of one pair of surrounding quotes,
// cut to 2047 characters; `defaultValue` when the file, section or key is missing.
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view defaultValue);

// Sets `key` in `section` to `value`, creating what is missing. The file is replaced as a whole
// so a failed write never leaves half a file. Raises ProfileWriteError.
void WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

// One key line of a profile file, as it stands (value trimmed and unquoted like a read).
struct ProfileEntry {
  std::string section;  // "" for a line before the first section header
  std::string key;
  std::string value;
};

// The whole file at once, for checking it rather than reading one value.
struct ProfileContent {
  bool exists = false;
  bool readable = false;       // false for a file that exists but cannot be read (or a folder)
  bool byteOrderMark = false;  // the file began with a UTF-8 byte-order mark
  std::vector<std::string> sections;  // in file order, as written
  std::vector<ProfileEntry> entries;  // in file order
};

ProfileContent ReadProfile(const std::string& path);

}  // namespace platform
