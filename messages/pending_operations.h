#pragma once
// Store operations that the database could not take when they were made, kept in a file in the
// program folder until it can: one line per operation, appended and synced to disk before the
// operation returns, so a reply is never sent for a record that exists only in memory.
//
// A line is UTF-8, fields separated by tabs, ended by a newline; a tab, newline, carriage return
// or backslash inside a field is written as \t, \n, \r or \\. The first field is the kind, the
// second the operation's id: 32 hex digits of random bits, so that ids made by several desks on
// one shared database never meet. A last line without its newline is what a crash in the middle
// of a write leaves; it is never read as an operation.
//
//   RoomTime     id  room key  time       the room's check-in time, never stored over a later one
//   NewRoom      id  room key  time       a room row, added only when the room has none
//   IssueRecord  id  the ten columns of T_IssueCardRecord, an empty time standing for null
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "host/date_time.h"
#include "messages/record_backend.h"

enum class TPendingKind { RoomTime, NewRoom, IssueRecord };

struct TPendingOperation {
  TPendingKind Kind = TPendingKind::IssueRecord;
  std::string Id;
  std::string RoomNo;  // RoomTime, NewRoom
  TDateTime Time{};    // RoomTime, NewRoom
  TIssueCardRecord Record;  // IssueRecord

  bool operator==(const TPendingOperation&) const = default;
};

// A fresh id: 128 random bits as 32 lower-case hex digits.
std::string NewOperationId();

// The operation's line, with its newline.
std::string FormatPendingLine(const TPendingOperation& operation);
// The operation of one line (given without its newline); nothing when the line is not one.
std::optional<TPendingOperation> ParsePendingLine(std::string_view line);

// The file itself. Appending and emptying take an exclusive lock on it, so another process that
// uses the same folder never loses a line to them.
class TPendingFile {
 public:
  explicit TPendingFile(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

  // Whether the file holds anything at all.
  bool HasContent() const;
  // Appends the operation's line in one write and syncs it to disk; a new file is made readable
  // by its owner and group only. False, with the system's reason in `error`, when any step fails.
  bool Append(const TPendingOperation& operation, std::string& error);
  // The complete lines, without their newlines, in order; `size` is the file's length as read.
  bool Read(std::vector<std::string>& lines, off_t& size, std::string& error) const;
  // Empties the file, unless it has grown past `size` since it was read.
  bool Clear(off_t size, std::string& error);

 private:
  std::string path_;
};
