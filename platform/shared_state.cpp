#include "platform/shared_state.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>

namespace platform {
namespace {

// ---- The operating system's side: the only calls that differ on another system.

#if defined(_WIN32)

constexpr intptr_t kNoFile = -1;  // INVALID_HANDLE_VALUE

HANDLE Handle(intptr_t file) { return reinterpret_cast<HANDLE>(file); }

std::string SystemError() { return "error " + std::to_string(::GetLastError()); }

// The lock covers one byte far past the end of the state: Windows' byte locks also bar reads
// and writes through other handles, and the state itself must stay readable by every opener.
constexpr DWORD kLockOffsetHigh = 0x100;

bool LockWhole(intptr_t file) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  return ::LockFileEx(Handle(file), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
}

void UnlockFile(intptr_t file) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  ::UnlockFileEx(Handle(file), 0, 1, 0, &at);
}

intptr_t OpenStateFile(const std::filesystem::path& file, bool create) {
  HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return reinterpret_cast<intptr_t>(handle);
}

void CloseFile(intptr_t file) { ::CloseHandle(Handle(file)); }

bool FileSize(intptr_t file, uint64_t& size) {
  LARGE_INTEGER value{};
  if (!::GetFileSizeEx(Handle(file), &value)) return false;
  size = static_cast<uint64_t>(value.QuadPart);
  return true;
}

// The bytes read from the start of the file, or -1.
long long ReadStart(intptr_t file, void* buffer, size_t size) {
  OVERLAPPED at{};
  DWORD got = 0;
  if (!::ReadFile(Handle(file), buffer, static_cast<DWORD>(size), &got, &at))
    return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  return got;
}

// The file holds at least `size` bytes afterwards; the state is made anew in them. A longer file
// is left so: another process may still map it, and Windows refuses to cut a mapped file.
bool Resize(intptr_t file, size_t size) {
  uint64_t now = 0;
  if (FileSize(file, now) && now >= size) return true;
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFilePointerEx(Handle(file), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(Handle(file));
}

void* Map(intptr_t file, size_t size) {
  HANDLE mapping = ::CreateFileMappingW(Handle(file), nullptr, PAGE_READWRITE, 0, 0, nullptr);
  if (mapping == nullptr) return nullptr;
  void* data = ::MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
  ::CloseHandle(mapping);  // the view keeps the mapping
  return data;
}

void Unmap(void* data, size_t) { ::UnmapViewOfFile(data); }

// No fork on Windows: a child never shares a parent's open file.
void WatchForks() {}

#else

constexpr intptr_t kNoFile = -1;

int Descriptor(intptr_t file) { return static_cast<int>(file); }

std::string SystemError() { return std::strerror(errno); }

bool LockWhole(intptr_t file) {
  while (::flock(Descriptor(file), LOCK_EX) != 0)
    if (errno != EINTR) return false;
  return true;
}

void UnlockFile(intptr_t file) { ::flock(Descriptor(file), LOCK_UN); }

intptr_t OpenStateFile(const std::filesystem::path& file, bool create) {
  return ::open(file.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
}

void CloseFile(intptr_t file) { ::close(Descriptor(file)); }

bool FileSize(intptr_t file, uint64_t& size) {
  struct stat status {};
  if (::fstat(Descriptor(file), &status) != 0) return false;
  size = static_cast<uint64_t>(status.st_size);
  return true;
}

long long ReadStart(intptr_t file, void* buffer, size_t size) {
  return ::pread(Descriptor(file), buffer, size, 0);
}

// The file holds exactly `size` zero bytes afterwards.
bool Resize(intptr_t file, size_t size) {
  return ::ftruncate(Descriptor(file), 0) == 0 && ::ftruncate(Descriptor(file), static_cast<off_t>(size)) == 0;
}

void* Map(intptr_t file, size_t size) {
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, Descriptor(file), 0);
  return data == MAP_FAILED ? nullptr : data;
}

void Unmap(void* data, size_t size) { ::munmap(data, size); }

// A flock belongs to the open file, which a forked child shares with its parent: a child opens
// the file again before its first lock, or the two would hold one lock between them.
std::atomic<unsigned> forkGeneration{0};
void CountFork() { forkGeneration.fetch_add(1, std::memory_order_relaxed); }
void WatchForks() { ::pthread_atfork(nullptr, nullptr, CountFork); }

#endif

unsigned ForkGeneration() {
#if defined(_WIN32)
  return 0;
#else
  return forkGeneration.load(std::memory_order_relaxed);
#endif
}

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& file) {
  throw std::runtime_error("cannot " + what + " the device state " + file.string() + ": " + SystemError());
}

void LockFile(intptr_t file, const std::filesystem::path& path) {
  if (!LockWhole(file)) Fail("lock", path);
}

// Unlocks a file that Open locked, on every way out of it.
struct OpenLock {
  intptr_t file;
  ~OpenLock() { UnlockFile(file); }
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

// Every state file open in this process, so that the users of one device share one mapping
// and one in-process lock.
std::mutex registryMutex;
std::map<std::filesystem::path, std::weak_ptr<SharedStateFile>>& Registry() {
  static std::map<std::filesystem::path, std::weak_ptr<SharedStateFile>> registry;
  return registry;
}

}  // namespace

std::shared_ptr<SharedStateFile> SharedStateFile::Open(const std::filesystem::path& file,
                                                       const Kind& kind) {
  static std::once_flag watchForks;
  std::call_once(watchForks, WatchForks);
  std::lock_guard guard(registryMutex);
  auto& registry = Registry();
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  if (auto found = registry.find(file); found != registry.end()) {
    if (auto open = found->second.lock()) {
      if (open->kind_.magic != kind.magic) throw std::runtime_error(file.string() + " is another device's state");
      return open;
    }
  }

  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path());
  intptr_t handle = OpenStateFile(file, true);
  if (handle == kNoFile) Fail("open", file);
  void* data = nullptr;
  try {
    LockFile(handle, file);
    OpenLock unlock{handle};
    uint64_t size = 0;
    if (!FileSize(handle, size)) Fail("inspect", file);
    SharedStateHeader header{};
    long long got = ReadStart(handle, &header, sizeof header);
    if (got < 0) Fail("read", file);
    // Empty, or its making cut short (the magic is written last): made again.
    bool fresh = static_cast<size_t>(got) < sizeof header.magic || header.magic == 0;
    if (!fresh && header.magic != kind.magic)
      throw std::runtime_error(file.string() + " is not this device's state");
    // Of this device but made by another layout: started afresh.
    bool remake = fresh || !SameKind(header, kind) || size < kind.size;
    if (remake && !Resize(handle, kind.size)) Fail("size", file);
    data = Map(handle, kind.size);
    if (data == nullptr) Fail("map", file);
    if (remake) MakeState(data, kind);
  } catch (...) {
    if (data != nullptr) Unmap(data, kind.size);
    CloseFile(handle);
    throw;
  }
  std::shared_ptr<SharedStateFile> open(new SharedStateFile(file, kind, handle, data));
  registry[file] = open;
  return open;
}

SharedStateFile::SharedStateFile(std::filesystem::path path, const Kind& kind, intptr_t file, void* data)
    : path_(std::move(path)), kind_(kind), file_(file), data_(data), forkGeneration_(ForkGeneration()) {}

SharedStateFile::~SharedStateFile() {
  Unmap(data_, kind_.size);
  CloseFile(file_);
}

void SharedStateFile::Lock() {
  mutex_.lock();
  try {
    if (unsigned generation = ForkGeneration(); generation != forkGeneration_) {
      intptr_t file = OpenStateFile(path_, false);
      if (file == kNoFile) Fail("open", path_);
      CloseFile(file_);
      file_ = file;
      forkGeneration_ = generation;
    }
    LockFile(file_, path_);
  } catch (...) {
    mutex_.unlock();
    throw;
  }
  SharedStateHeader& header = HeaderOf(data_);
  if (!SameKind(header, kind_)) {
    UnlockFile(file_);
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
  UnlockFile(file_);
  mutex_.unlock();
}

// ---- Where states live

#if defined(_WIN32)
namespace {
// Variable names are ASCII; values are read wide, so a folder in any script is kept whole.
std::wstring Wide(const char* ascii) { return std::wstring(ascii, ascii + std::strlen(ascii)); }
std::optional<std::filesystem::path> Environment(const char* variable) {
  const wchar_t* value = ::_wgetenv(Wide(variable).c_str());
  if (value == nullptr || *value == L'\0') return std::nullopt;
  return std::filesystem::path(value);
}
}  // namespace

std::filesystem::path SharedStateFolder(const char* variable, const char* name) {
  if (auto folder = Environment(variable)) return *folder;
  if (auto local = Environment("LOCALAPPDATA")) return *local / "Norvik" / name;
  return std::filesystem::current_path() / name;
}

void SetSharedStateFolder(const char* variable, const std::filesystem::path& folder) {
  if (::_wputenv_s(Wide(variable).c_str(), folder.c_str()) != 0)
    throw std::runtime_error(std::string("cannot set ") + variable);
}
#else
std::filesystem::path SharedStateFolder(const char* variable, const char* name) {
  const char* folder = std::getenv(variable);
  if (folder != nullptr && *folder != '\0') return folder;
  return std::filesystem::current_path() / name;
}

void SetSharedStateFolder(const char* variable, const std::filesystem::path& folder) {
  if (::setenv(variable, folder.c_str(), 1) != 0) Fail("point at", folder);
}
#endif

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
