#pragma once
// The state of an emulated device, kept as small files in one folder so that several processes
// (the program, a command-line tool, a test) see the same device. Every change replaces a whole
// file, and a lock file keeps readers and writers of different processes and threads apart.
//
// Emulated devices can also be told to fail: InjectFailure makes the next call(s) of a named
// operation answer a chosen result code instead of running.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class DeviceStateFolder {
 public:
  explicit DeviceStateFolder(std::filesystem::path folder);

  const std::filesystem::path& Folder() const { return folder_; }

  // Holds the folder's lock for the lifetime of the object. Take one around every
  // read-modify-write of the state, so that two processes never interleave.
  class Lock {
   public:
    explicit Lock(const DeviceStateFolder& state);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    int fd_;
  };

  // The whole content of the state file `name`, or nothing when it does not exist.
  std::optional<std::string> Read(std::string_view name) const;
  // Replaces the state file `name` (written beside it, then renamed over it).
  void Write(std::string_view name, std::string_view content) const;
  void Remove(std::string_view name) const;
  // Adds bytes at the end of the state file `name`, creating it; cheaper than Write for a log or
  // a counter that only grows.
  void Append(std::string_view name, std::string_view content) const;

  // The next `times` calls of `operation` answer `code`.
  void InjectFailure(std::string_view operation, int code, int times = 1) const;
  // The injected code for this call of `operation`, consuming it; nothing when none is pending.
  std::optional<int> TakeFailure(std::string_view operation) const;
  // Forgets every pending failure.
  void ClearFailures() const;

 private:
  std::filesystem::path folder_;
};

}  // namespace platform
