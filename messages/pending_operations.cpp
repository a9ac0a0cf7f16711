/*
 * Encodes pending operations as escaped, tab-separated lines and keeps them in an append-only
 * file. FormatPendingLine and ParsePendingLine mirror each other: Escape and Unescape protect the
 * separators, Split cuts on tabs, and each Read helper rejects a field it cannot parse, so a
 * damaged line yields nothing rather than a partial operation. Append, Read and Clear each hold a
 * LockedFile for the whole call. Append trims a torn tail, writes and syncs. Read returns only
 * complete lines and the length it read. Clear empties the file only when that length is still
 * current, so a line appended between Read and Clear survives.
 */
#include "messages/pending_operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/file_io.h"

namespace {

// ---- Fields

constexpr char kSeparator = '\t';
// The index into this array is the TPendingKind value, so the order must match the enum: RoomTime
// 0, NewRoom 1, IssueRecord 2.
constexpr std::array kKindNames = {"RoomTime", "NewRoom", "IssueRecord"};

// A field holding "a<tab>b" becomes "a\tb", so no raw tab or newline ever lands inside a field.
// Doubling the backslash keeps Unescape unambiguous.
std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// Only the four escapes that Escape writes are accepted. A lone trailing backslash, or "\q",
// yields nothing, and the line is then rejected.
std::optional<std::string> Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return std::nullopt;
    switch (text[i]) {
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

// Always yields at least one field: an empty line gives one empty field, and "a<tab>" gives "a"
// and "". ParsePendingLine therefore never reads fields[0] out of range.
std::vector<std::string_view> Split(std::string_view line) {
  std::vector<std::string_view> fields;
  for (size_t start = 0;;) {
    size_t end = line.find(kSeparator, start);
    fields.push_back(line.substr(start, end - start));
    if (end == std::string_view::npos) return fields;
    start = end + 1;
  }
}

std::string TimeField(const std::optional<TDateTime>& time) {
  return time ? FormatDateTime(*time) : "";
}

// An empty field is null; anything else must be a date-time.
bool ReadTime(const std::string& field, std::optional<TDateTime>& time) {
  time.reset();
  if (field.empty()) return true;
  time = ParseDateTime(field);
  return time.has_value();
}

bool ReadInteger(const std::string& field, int& value) {
  // The nine-character cap keeps stoi within int: at most 999999999, or "-" with eight digits.
  if (field.empty() || field.size() > 9) return false;
  size_t start = field[0] == '-' ? 1 : 0;
  if (start == field.size()) return false;
  for (size_t i = start; i < field.size(); ++i)
    if (field[i] < '0' || field[i] > '9') return false;
  value = std::stoi(field);
  return true;
}

// Only lower case is accepted, matching what NewOperationId produces.
bool IsId(const std::string& id) {
  return id.size() == 32 &&
         id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// ---- The file

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// An open descriptor with an exclusive lock on the file, released and closed at the end.
class LockedFile {
 public:
  LockedFile(const std::string& path, int flags) : path_(path) {
    fd_ = ::open(path.c_str(), flags | platform::kOpenFlags, platform::kPrivateFileMode);
    // If the lock fails, the descriptor is closed so the object reports not opened. reason_ keeps
    // errno because errno may change before Opened reports.
    if (fd_ >= 0 && !platform::LockExclusive(fd_)) Close();
    if (fd_ < 0) reason_ = errno;
  }
  ~LockedFile() { Close(); }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Whether the file is open and locked, with its length in `size`; else `error` says why.
  bool Opened(off_t& size, std::string& error) {
    // Restores the saved errno so that SystemError's strerror names the open or lock failure.
    if (fd_ < 0) errno = reason_;
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
      error = SystemError("cannot open", path_);
      return false;
    }
    size = info.st_size;
    return true;
  }
  // Whether it failed to open because there is no such file.
  bool Missing() const { return fd_ < 0 && reason_ == ENOENT; }
  int fd() const { return fd_; }

 private:
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::string path_;
  int fd_ = -1;
  int reason_ = 0;
};

// A single write may store fewer bytes than asked, so the loop resumes after them and retries on
// EINTR. A zero return counts as failure so the loop cannot spin.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(size_t(written));
  }
  return true;
}

// The length of the file up to and including its last newline.
off_t CompleteLength(int fd, off_t size) {
  // Scans backward in 4096-byte blocks. A 10000-byte file is read from 5904 first. For the content
  // "a\nbc" (size 4) it returns 2, and for a file with no newline it returns 0.
  char block[4096];
  for (off_t end = size; end > 0;) {
    off_t start = end > off_t(sizeof block) ? end - off_t(sizeof block) : 0;
    long got = platform::ReadAt(fd, block, size_t(end - start), start);
    if (got != end - start) return size;  // unreadable: leave it to the readers to skip
    for (long i = got; i > 0; --i)
      if (block[i - 1] == '\n') return start + i;
    end = start;
  }
  return 0;
}

}  // namespace

// ---- Ids and lines

std::string NewOperationId() {
  // Reads /dev/urandom first and falls back to random_device when the open or the full 16-byte
  // read fails.
  std::array<unsigned char, 16> bits{};
  bool read = false;
  int fd = ::open("/dev/urandom", O_RDONLY | platform::kOpenFlags);
  if (fd >= 0) {
    read = ::read(fd, bits.data(), bits.size()) == ssize_t(bits.size());
    ::close(fd);
  }
  if (!read) {
    std::random_device device;
    for (unsigned char& b : bits) b = static_cast<unsigned char>(device());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  // Each byte gives two digits, high nibble first, so 0xA7 becomes "a7". Sixteen bytes make the 32
  // digits that IsId requires.
  for (unsigned char b : bits) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

std::string FormatPendingLine(const TPendingOperation& op) {
  std::vector<std::string> fields = {kKindNames[size_t(op.Kind)], op.Id};
  if (op.Kind == TPendingKind::IssueRecord) {
    const TIssueCardRecord& r = op.Record;
    fields.insert(fields.end(),
                  {r.RegisterId, r.CardNo, r.RoomNo, std::to_string(r.CardType),
                   TimeField(r.LastCheckInTime), TimeField(r.CheckInTime),
                   TimeField(r.CheckOutTime), r.IsCopy ? "1" : "0", r.GuestName,
                   TimeField(r.OpratingTime)});
  } else {
    // A room operation's time is always written, so its field is never empty, and the parser
    // requires it.
    fields.insert(fields.end(), {op.RoomNo, FormatDateTime(op.Time)});
  }
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += kSeparator;
    line += Escape(field);
  }
  return line + "\n";
}

std::optional<TPendingOperation> ParsePendingLine(std::string_view line) {
  std::vector<std::string> fields;
  // Unescaping after the split is sound because escaped fields hold no raw tab, so every tab marks
  // an original boundary.
  for (std::string_view raw : Split(line)) {
    std::optional<std::string> field = Unescape(raw);
    if (!field) return std::nullopt;
    fields.push_back(std::move(*field));
  }
  TPendingOperation op;
  size_t kind = 0;
  while (kind < kKindNames.size() && fields[0] != kKindNames[kind]) ++kind;
  if (kind == kKindNames.size()) return std::nullopt;
  op.Kind = TPendingKind(kind);
  bool record = op.Kind == TPendingKind::IssueRecord;
  // The count is checked before any later field is read, and the || stops before IsId touches
  // fields[1] on a short line.
  if (fields.size() != (record ? 12u : 4u) || !IsId(fields[1])) return std::nullopt;
  op.Id = fields[1];
  if (!record) {
    std::optional<TDateTime> time;
    // ReadTime takes an empty field as null; the !time test rejects that case, because a room
    // operation must carry a time.
    if (!ReadTime(fields[3], time) || !time) return std::nullopt;
    op.RoomNo = fields[2];
    op.Time = *time;
    return op;
  }
  TIssueCardRecord& r = op.Record;
  r.RegisterId = fields[2];
  r.CardNo = fields[3];
  r.RoomNo = fields[4];
  r.GuestName = fields[10];
  // IsCopy must be exactly "0" or "1"; any other text rejects the line.
  if (fields[9] != "0" && fields[9] != "1") return std::nullopt;
  r.IsCopy = fields[9] == "1";
  // The four times may be empty, which means null, but CardType must be a whole number of at most
  // nine characters.
  if (!ReadInteger(fields[5], r.CardType) || !ReadTime(fields[6], r.LastCheckInTime) ||
      !ReadTime(fields[7], r.CheckInTime) || !ReadTime(fields[8], r.CheckOutTime) ||
      !ReadTime(fields[11], r.OpratingTime))
    return std::nullopt;
  return op;
}

// ---- The file

bool TPendingFile::HasContent() const {
  struct stat info {};
  // Checked without the lock, so a concurrent Append or Clear can change the answer right after.
  return ::stat(path_.c_str(), &info) == 0 && info.st_size > 0;
}

bool TPendingFile::Append(const TPendingOperation& operation, std::string& error) {
  // With O_APPEND every write lands at the end, even after the ftruncate below.
  LockedFile file(path_, O_RDWR | O_APPEND | O_CREAT);
  off_t size = 0;
  if (!file.Opened(size, error)) return false;
  // A line that a crash cut short goes: ended by this one's newline, a cut inside a time could
  // read as another time.
  off_t end = CompleteLength(file.fd(), size);
  // Truncates only when a torn tail exists, cutting the file back to its last newline.
  if (end < size && ::ftruncate(file.fd(), end) != 0) {
    error = SystemError("cannot write", path_);
    return false;
  }
  if (!WriteAll(file.fd(), FormatPendingLine(operation)) || !platform::SyncFile(file.fd())) {
    error = SystemError("cannot write", path_);
    // Nor may a half line of this write stay behind.
    int reason = errno;
    // Rolls back to `end`, the length before this write, and then restores errno for the caller.
    if (::ftruncate(file.fd(), end) == 0) platform::SyncFile(file.fd());
    errno = reason;
    return false;
  }
  // A file that was just made only survives a crash once its folder's entry is on disk too.
  if (size == 0) platform::SyncFolderOf(path_);
  return true;
}

bool TPendingFile::Read(std::vector<std::string>& lines, off_t& size, std::string& error) const {
  lines.clear();
  size = 0;
  LockedFile file(path_, O_RDONLY);
  // A missing file is not an error: the call returns true with no lines and a size of 0.
  if (!file.Opened(size, error)) return file.Missing();
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(file.fd(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = SystemError("cannot read", path_);
      return false;
    }
    if (got == 0) break;
    content.append(buffer, size_t(got));
  }
  // The size is the count of bytes actually read, which is what Clear compares against.
  size = off_t(content.size());
  for (size_t start = 0;;) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) break;  // a torn last line, or nothing left
    // Empty lines are skipped rather than passed on as unparsable.
    if (end > start) lines.push_back(content.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

bool TPendingFile::Clear(off_t size, std::string& error) {
  LockedFile file(path_, O_WRONLY);
  off_t now = 0;
  // A file that is already gone counts as cleared.
  if (!file.Opened(now, error)) return file.Missing();
  if (now != size) return true;  // appended meanwhile: the ids tell what was applied
  if (::ftruncate(file.fd(), 0) != 0 || !platform::SyncFile(file.fd())) {
    error = SystemError("cannot empty", path_);
    return false;
  }
  return true;
}
