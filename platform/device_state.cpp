/*
 * Keeps an emulated device's state as whole files in one folder, with a lock file keeping
 * read-modify-write sequences of different processes and threads apart. Write builds each file
 * beside its target and renames it over, so a reader sees either the old or the new content.
 * Injected failures live in one text file of "operation code times" lines. InjectFailure and
 * TakeFailure each rewrite that file under the lock, and TakeFailure spends one of an entry's
 * times per call.
 */
#include "platform/device_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <stdexcept>
#include <vector>

namespace platform {
namespace {

constexpr std::string_view kLockFile = ".lock";
constexpr std::string_view kFailureFile = "failures";

struct PendingFailure {
  std::string operation;
  int code;
  int times;
};

// The failure file holds one "operation code times" line per pending failure.
std::vector<PendingFailure> ParseFailures(const std::string& text) {
  std::vector<PendingFailure> failures;
  std::istringstream in(text);
  PendingFailure f;
  // Reading stops at the first line that is not a word and two integers, and everything after it
  // is ignored. Entries with times of zero or less are dropped here, so InjectFailure with times 0
  // leaves nothing pending.
  while (in >> f.operation >> f.code >> f.times)
    if (f.times > 0) failures.push_back(f);
  return failures;
}

std::string FormatFailures(const std::vector<PendingFailure>& failures) {
  std::string text;
  for (const auto& f : failures)
    text += f.operation + " " + std::to_string(f.code) + " " + std::to_string(f.times) + "\n";
  return text;
}

}  // namespace

DeviceStateFolder::DeviceStateFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
  std::filesystem::create_directories(folder_);
}

DeviceStateFolder::Lock::Lock(const DeviceStateFolder& state)
    : fd_(::open((state.folder_ / kLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
  if (fd_ < 0) throw std::runtime_error("cannot open the lock of " + state.folder_.string());
  // flock waits for the current holder, and a signal that interrupts the wait restarts it.
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) throw std::runtime_error("cannot lock " + state.folder_.string());
  }
}

DeviceStateFolder::Lock::~Lock() {
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

std::optional<std::string> DeviceStateFolder::Read(std::string_view name) const {
  std::ifstream in(folder_ / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void DeviceStateFolder::Write(std::string_view name, std::string_view content) const {
  std::filesystem::path target = folder_ / name;
  // A name of this process and thread, so writers never share a half-written file.
  std::filesystem::path temporary = target;
  temporary += ".tmp." + std::to_string(::getpid()) + "." +
               std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()));
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, target);
}

void DeviceStateFolder::Remove(std::string_view name) const {
  std::error_code ignored;
  std::filesystem::remove(folder_ / name, ignored);
}

void DeviceStateFolder::InjectFailure(std::string_view operation, int code, int times) const {
  Lock lock(*this);
  auto failures = ParseFailures(Read(kFailureFile).value_or(""));
  // A new injection replaces any pending one for the same operation rather than adding to its
  // count.
  std::erase_if(failures, [&](const PendingFailure& f) { return f.operation == operation; });
  failures.push_back({std::string(operation), code, times});
  Write(kFailureFile, FormatFailures(failures));
}

std::optional<int> DeviceStateFolder::TakeFailure(std::string_view operation) const {
  // Nearly every call finds nothing injected: answer that without taking the lock.
  if (::access((folder_ / kFailureFile).c_str(), F_OK) != 0) return std::nullopt;
  Lock lock(*this);
  auto text = Read(kFailureFile);
  if (!text) return std::nullopt;
  auto failures = ParseFailures(*text);
  for (auto& f : failures) {
    if (f.operation != operation) continue;
    int code = f.code;
    // Example: "open 5 2" answers 5 now and is rewritten as "open 5 1"; the next call answers 5
    // and removes the entry, which can leave the file present but empty.
    --f.times;
    std::erase_if(failures, [](const PendingFailure& p) { return p.times <= 0; });
    Write(kFailureFile, FormatFailures(failures));
    return code;
  }
  return std::nullopt;
}

void DeviceStateFolder::ClearFailures() const {
  Lock lock(*this);
  Remove(kFailureFile);
}

}  // namespace platform
