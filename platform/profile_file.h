#pragma once
// INI files with the semantics of the Windows profile-file services that Option.ini relies on:
// section and key names compare without regard to case; a missing file, section or key reads as
// the default; the file, a section or a key line is created on first write; every other line is
// left as it stood. Bytes are kept as they are (the files are GBK).
#include <stdexcept>
#include <string>
#include <string_view>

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

}  // namespace platform
