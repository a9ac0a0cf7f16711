#include "platform/shared_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <string>

namespace platform {
namespace {

// ---- The operating system's side: the only calls that differ on another system.

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& file) {
  throw std::runtime_error("cannot " + what + " the device state " + file.string() + ": " +
                           std::strerror(errno));
}

void LockFile(int fd, const std::filesystem::path& file) {
  while (::flock(fd, LOCK_EX) != 0)
    if (errno != EINTR) Fail("lock", file);
}

void UnlockFile(int fd) { ::flock(fd, LOCK_UN); }

// Unlocks a file that Open locked, on every way out of it.
struct OpenLock {
  int fd;
  ~OpenLock() { UnlockFile(fd); }
};

SharedStateHeader& HeaderOf(void* data) { return *static_cast<SharedStateHeader*>(data); }

bool SameKind(const SharedStateHeader& header, const SharedStateFile::Kind& kind) {
  return header.magic == kind.magic && header.layout == kind.layout && header.size == kind.size;
}

// A new state: zero bytes, the header, the device's own first state, and the magic last so
// that a making cut short is made again by the next opener.
void MakeState(void* data, const SharedStateFile::Kind& kind) {
  std::memset(data, 0, kind.size);
  SharedStateHeader& header = HeaderOf(data);
  header.layout = kind.layout;
  header.size = kind.size;
  kind.initialize(data);
  header.magic = kind.magic;
}

// A flock belongs to the open file, which a forked child shares with its parent: a child opens
// the file again before its first lock, or the two would hold one lock between them.
std::atomic<unsigned> forkGeneration{0};
void CountFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }

// Every state file open in this process, so that the users of one device share one mapping
// and one in-process lock.
std::mutex registryMutex;
std::map<std::string, std::weak_ptr<SharedStateFile>>& Registry() {
  static std::map<std::string, std::weak_ptr<SharedStateFile>> registry;
  return registry;
}

}  // namespace

std::shared_ptr<SharedStateFile> SharedStateFile::Open(const std::filesystem::path& file,
                                                       const Kind& kind) {
  static std::once_flag watchForks;
  std::call_once(watchForks, [] { ::pthread_atfork(nullptr, nullptr, CountFork); });
  std::lock_guard guard(registryMutex);
  auto& registry = Registry();
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  if (auto found = registry.find(file.string()); found != registry.end()) {
    if (auto open = found->second.lock()) {
      if (open->kind_.magic != kind.magic) throw std::runtime_error(file.string() + " is another device's state");
      return open;
    }
  }

  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) Fail("open", file);
  void* data = MAP_FAILED;
  try {
    LockFile(fd, file);
    OpenLock unlock{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0) Fail("inspect", file);
    SharedStateHeader header{};
    ssize_t got = ::pread(fd, &header, sizeof header, 0);
    if (got < 0) Fail("read", file);
    // Empty, or its making cut short (the magic is written last): made again.
    bool fresh = static_cast<size_t>(got) < sizeof header.magic || header.magic == 0;
    if (!fresh && header.magic != kind.magic)
      throw std::runtime_error(file.string() + " is not this device's state");
    // Of this device but made by another layout: started afresh.
    bool remake = fresh || !SameKind(header, kind) || static_cast<size_t>(status.st_size) < kind.size;
    if (remake && (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, static_cast<off_t>(kind.size)) != 0))
      Fail("size", file);
    data = ::mmap(nullptr, kind.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) Fail("map", file);
    if (remake) MakeState(data, kind);
  } catch (...) {
    if (data != MAP_FAILED) ::munmap(data, kind.size);
    ::close(fd);
    throw;
  }
  std::shared_ptr<SharedStateFile> open(new SharedStateFile(file, kind, fd, data));
  registry[file.string()] = open;
  return open;
}

SharedStateFile::SharedStateFile(std::filesystem::path path, const Kind& kind, int fd, void* data)
    : path_(std::move(path)), kind_(kind), fd_(fd), data_(data),
      forkGeneration_(forkGeneration.load(std::memory_order_relaxed)) {}

SharedStateFile::~SharedStateFile() {
  ::munmap(data_, kind_.size);
  ::close(fd_);
}

void SharedStateFile::Lock() {
  mutex_.lock();
  try {
    if (unsigned generation = forkGeneration.load(std::memory_order_relaxed); generation != forkGeneration_) {
      int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) Fail("open", path_);
      ::close(fd_);
      fd_ = fd;
      forkGeneration_ = generation;
    }
    LockFile(fd_, path_);
  } catch (...) {
    mutex_.unlock();
    throw;
  }
  SharedStateHeader& header = HeaderOf(data_);
  if (!SameKind(header, kind_)) {
    UnlockFile(fd_);
    mutex_.unlock();
    throw std::runtime_error("the device state " + path_.string() + " was overwritten");
  }
  if (header.sequence % 2 != 0) {
    ++header.sequence;
    ++header.repairs;
  }
}

void SharedStateFile::BeginChange() {
  if (changing_) return;
  ++HeaderOf(data_).sequence;
  changing_ = true;
}

void SharedStateFile::Unlock() {
  if (changing_) {
    ++HeaderOf(data_).sequence;
    changing_ = false;
  }
  UnlockFile(fd_);
  mutex_.unlock();
}

// ---- Injected failures

void InjectedFailures::Inject(std::string_view operation, int code, int times) {
  if (operation.size() > sizeof(Entry::operation.bytes)) throw std::length_error("operation name too long");
  Entry* free = nullptr;
  for (Entry& e : entries) {
    if (e.times > 0 && e.operation.View() == operation) free = &e;
    if (!free && e.times <= 0) free = &e;
  }
  if (!free) throw std::runtime_error("too many failures injected at once");
  free->times = 0;  // a torn entry is then no pending failure
  free->operation.Set(operation);
  free->code = code;
  free->times = times;
}

std::optional<int> InjectedFailures::Take(std::string_view operation) {
  for (Entry& e : entries) {
    if (e.times <= 0 || e.operation.View() != operation) continue;
    --e.times;
    return e.code;
  }
  return std::nullopt;
}

bool InjectedFailures::Pending(std::string_view operation) const {
  for (const Entry& e : entries)
    if (e.times > 0 && e.operation.View() == operation) return true;
  return false;
}

void InjectedFailures::Clear() {
  for (Entry& e : entries) e.times = 0;
}

}  // namespace platform
