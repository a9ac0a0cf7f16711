/*
 * Reads and edits INI-style profile files as text. The file is read whole and split into lines,
 * then Find locates the first section with the given name and the first key in it, both compared
 * case-insensitively. ReadProfileString returns the key's trimmed, unquoted value or the default.
 * WriteProfileString replaces, inserts or appends the key line and rewrites the whole file with CR
 * LF line ends, keeping a leading byte-order mark. ReadProfile lists every section and key line.
 */
#include "platform/profile_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <strings.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr size_t kMaxValueLength = 2047;
constexpr std::string_view kBlanks = " \t\r\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  size_t last = s.find_last_not_of(kBlanks);
  return s.substr(first, last - first + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  // strncasecmp folds ASCII letters only. The size check comes first so that a prefix never
  // matches.
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Nothing when the file is missing or cannot be read; a folder cannot be read either.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return std::nullopt;
  std::string content;
  char chunk[4096];
  while (size_t got = std::fread(chunk, 1, sizeof chunk, file)) content.append(chunk, got);
  bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) return std::nullopt;
  return content;
}

bool StartsWithByteOrderMark(std::string_view content) {
  return content.substr(0, kByteOrderMark.size()) == kByteOrderMark;
}

// The file as lines without their line ends, and without a byte-order mark.
std::vector<std::string> SplitLines(const std::string& content) {
  std::vector<std::string> lines;
  size_t start = StartsWithByteOrderMark(content) ? kByteOrderMark.size() : 0;
  // A final line end adds no empty line: "a\r\nb\n" gives "a" and "b", while "a\n\nb" keeps its
  // empty middle line.
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// The name of a section header line "[name]", or nothing for other lines.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Text after the first "]" is ignored and the name is trimmed: "[ Main ] x" gives "Main", and
  // "[]" gives an empty name.
  return Trim(line.substr(1, close - 1));
}

bool IsKeyLine(std::string_view line, std::string_view key) {
  size_t equals = line.find('=');
  return equals != std::string_view::npos && SameName(Trim(line.substr(0, equals)), key);
}

std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// The value of a key line as a read gives it.
std::string ValueOf(const std::string& line) {
  // The value starts after the first "=", so it may itself contain "=". After unquoting, a longer
  // value is cut to kMaxValueLength characters.
  std::string_view value = Unquote(Trim(std::string_view(line).substr(line.find('=') + 1)));
  return std::string(value.substr(0, kMaxValueLength));
}

struct Location {
  std::optional<size_t> section;  // index of the section header line
  std::optional<size_t> key;      // index of the key line
  // sectionEnd lets a new key go after the section's last entry, ahead of any blank lines before
  // the next section.
  size_t sectionEnd = 0;          // index after the section's last non-blank line
};

Location Find(const std::vector<std::string>& lines, std::string_view section,
              std::string_view key) {
  Location at;
  bool inSection = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionName(lines[i])) {
      // Only the first section with the name is searched: the next header ends the search, so the
      // keys of a repeated section are never found or changed.
      if (inSection) break;
      inSection = SameName(*name, section);
      if (inSection) {
        at.section = i;
        at.sectionEnd = i + 1;
      }
      continue;
    }
    if (!inSection) continue;
    if (!Trim(lines[i]).empty()) at.sectionEnd = i + 1;
    if (!at.key && IsKeyLine(lines[i], key)) at.key = i;
  }
  return at;
}

void ReplaceFile(const std::string& path, const std::string& content) {
  // Write beside the file and rename over it; fall back to writing in place when the folder
  // takes no new file but the file itself is writable.
  std::string temporary = path + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (out && out.write(content.data(), content.size()) && out.flush()) {
      out.close();
      // std::rename does not replace an existing file on Windows; this rename does on both.
      std::error_code failed;
      if (!out.fail()) std::filesystem::rename(temporary, path, failed);
      if (!out.fail() && !failed) return;
    }
  }
  // The temporary file is removed whatever went wrong. The in-place write then truncates the file
  // first and throws ProfileWriteError if it fails too.
  std::remove(temporary.c_str());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out || !out.write(content.data(), content.size()) || !out.flush())
    throw ProfileWriteError(path);
}

}  // namespace

ProfileWriteError::ProfileWriteError(const std::string& path)
    : std::runtime_error("Unable to write to " + path) {}

std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view defaultValue) {
  auto content = ReadWholeFile(path);
  if (!content) return std::string(defaultValue);
  std::vector<std::string> lines = SplitLines(*content);
  Location at = Find(lines, section, key);
  // A missing file or key gives the default, while a key with an empty value gives an empty
  // string.
  if (!at.key) return std::string(defaultValue);
  return ValueOf(lines[*at.key]);
}

void WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
  // A missing or unreadable file counts as empty, so writing creates it with one section and one
  // key.
  std::string old = ReadWholeFile(path).value_or("");
  std::vector<std::string> lines = SplitLines(old);
  Location at = Find(lines, section, key);
  std::string keyLine = std::string(key) + "=" + std::string(value);
  if (at.key) {
    lines[*at.key] = keyLine;
  } else if (at.section) {
    // Example: with lines "[A]", "x=1", "" and a new key y=2, sectionEnd is 2, and the result is
    // "[A]", "x=1", "y=2", "".
    lines.insert(lines.begin() + at.sectionEnd, keyLine);
  } else {
    // A blank line separates the new section from earlier content unless the file already ends in
    // one.
    if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + std::string(section) + "]");
    lines.push_back(keyLine);
  }
  std::string content(StartsWithByteOrderMark(old) ? kByteOrderMark : "");
  for (const std::string& line : lines) content += line + "\r\n";
  ReplaceFile(path, content);
}

ProfileContent ReadProfile(const std::string& path) {
  ProfileContent profile;
  std::error_code ignored;
  // exists and readable differ for a path that is present but cannot be read, such as a folder.
  profile.exists = std::filesystem::exists(path, ignored);
  std::optional<std::string> content = ReadWholeFile(path);
  profile.readable = content.has_value();
  if (!content) return profile;
  profile.byteOrderMark = StartsWithByteOrderMark(*content);
  std::string section;
  for (const std::string& line : SplitLines(*content)) {
    if (auto name = SectionName(line)) {
      section = std::string(*name);
      profile.sections.push_back(section);
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Key lines before any section header are listed under an empty section name, and lines
    // without "=" are skipped.
    profile.entries.push_back({section, std::string(Trim(std::string_view(line).substr(0, equals))),
                               ValueOf(line)});
  }
  return profile;
}

}  // namespace platform
