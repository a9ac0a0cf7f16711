#pragma once
// The state of an emulated device: one fixed-layout struct in one file, mapped into every
// process that uses the device (the program, a command-line tool, a test), so that they all see
// the same card on the same device. A call costs a lock and a few memory reads and writes: the
// file is opened and mapped once per process and stays so while the device is in use.
//
// The lock is a mutex between the threads of this process and an exclusive lock on the file
// between processes (flock; LockFileEx on Windows). The system drops the file lock of a process
// that dies, so a holder that is killed never leaves the device blocked. A flock belongs to the
// open file, which a forked child shares with its parent, so a child opens the file again before
// its first lock.
//
// Interrupted changes: a change makes the header's sequence odd before it writes and even again
// when the lock is let go. A process that dies in between leaves it odd; the next holder of the
// lock finds that, counts a repair and makes it even. Whatever the dead process tore stays
// readable: every length and count in a state is clamped where it is read, so a torn field reads
// as a damaged value (as a card pulled off a reader in the middle of a write), never past its
// storage. Devices order their writes so that a count grows only after what it counts is there.
//
// A file of the same kind but another layout (an older build's) is started afresh; a file that
// is not a state file of this kind is refused with an exception, and so is every later call on
// it if it is overwritten while in use. The file must not be truncated while it is mapped.
//
// Failure injection lives in the state too (InjectedFailures), so that a tool can make the next
// calls of an operation fail in the program that uses the device.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace platform {

// The folder of an emulated device's state: the environment variable `variable` when it is set,
// else `name` in the current folder; on Windows, where a program's current folder is often not
// writable, `name` under %LOCALAPPDATA%\Norvik instead.
std::filesystem::path SharedStateFolder(const char* variable, const char* name);

// Points the emulated devices of this process, and of the libraries it loads later, at `folder`
// by setting the environment variable `variable`.
void SetSharedStateFolder(const char* variable, const std::filesystem::path& folder);

// The first bytes of every state file.
struct SharedStateHeader {
  uint32_t magic;     // the kind of device; zero in a file whose making was interrupted
  uint32_t layout;    // the version of the struct that follows
  uint64_t size;      // of the whole state, in bytes
  uint64_t sequence;  // odd while a change is under way
  uint64_t repairs;   // changes found interrupted
};

// One state file, opened and mapped; shared by every user of that file in this process.
class SharedStateFile {
 public:
  struct Kind {
    uint32_t magic;
    uint32_t layout;
    size_t size;
    // Fills a new state (all bytes zero, header already set).
    void (*initialize)(void* state);
  };

  // The state file `file` of this kind, created when missing. Throws std::runtime_error when
  // it cannot be opened or mapped, or holds something else.
  static std::shared_ptr<SharedStateFile> Open(const std::filesystem::path& file, const Kind& kind);

  SharedStateFile(const SharedStateFile&) = delete;
  SharedStateFile& operator=(const SharedStateFile&) = delete;
  ~SharedStateFile();

  const std::filesystem::path& Path() const { return path_; }
  void* Data() const { return data_; }

  // Takes the lock and checks the header (throws when the file no longer holds this kind),
  // repairing an interrupted change. Unlock ends a change begun by BeginChange.
  void Lock();
  void Unlock();
  // Marks a change under way; call with the lock held.
  void BeginChange();

 private:
  SharedStateFile(std::filesystem::path path, const Kind& kind, intptr_t file, void* data);

  std::filesystem::path path_;
  Kind kind_;
  intptr_t file_;  // descriptor, or handle on Windows
  void* data_ = nullptr;
  std::mutex mutex_;
  bool changing_ = false;
  unsigned forkGeneration_;  // of the process that opened file_
};

// Typed access to a state file. `State` is a standard-layout struct whose first member is
// `SharedStateHeader header`, with `static constexpr uint32_t kMagic, kLayout` and
// `static void Initialize(State&)`.
template <class State>
class SharedState {
 public:
  explicit SharedState(const std::filesystem::path& file);

  // The state under the lock: read through -> and *, change through Change().
  class Access {
   public:
    explicit Access(SharedStateFile& file) : file_(&file) { file_->Lock(); }
    ~Access() { file_->Unlock(); }
    Access(const Access&) = delete;
    Access& operator=(const Access&) = delete;

    const State* operator->() const { return static_cast<const State*>(file_->Data()); }
    const State& operator*() const { return *operator->(); }
    // The state to change; the change is marked under way until the lock is let go.
    State& Change() {
      file_->BeginChange();
      return *static_cast<State*>(file_->Data());
    }

   private:
    SharedStateFile* file_;
  };

  Access Lock() const { return Access(*file_); }
  const std::filesystem::path& Path() const { return file_->Path(); }

 private:
  std::shared_ptr<SharedStateFile> file_;
};

template <class State>
SharedState<State>::SharedState(const std::filesystem::path& file) {
  static_assert(std::is_standard_layout_v<State> && std::is_trivially_copyable_v<State>);
  static_assert(offsetof(State, header) == 0);
  static const SharedStateFile::Kind kind{State::kMagic, State::kLayout, sizeof(State),
                                          [](void* state) { State::Initialize(*static_cast<State*>(state)); }};
  file_ = SharedStateFile::Open(file, kind);
}

// ---- Fixed-layout fields

// Text of at most N bytes, any bytes allowed.
template <size_t N>
struct FixedText {
  uint32_t length;
  char bytes[N];

  std::string_view View() const { return {bytes, std::min<size_t>(length, N)}; }
  // Throws std::length_error when `text` does not fit.
  void Set(std::string_view text) {
    if (text.size() > N) throw std::length_error("text too long for the device state");
    std::memcpy(bytes, text.data(), text.size());
    length = static_cast<uint32_t>(text.size());
  }
};

// Failures injected into the operations of a device: the next `times` calls of `operation`
// answer `code` instead of running.
struct InjectedFailures {
  static constexpr size_t kCapacity = 24;
  struct Entry {
    FixedText<31> operation;
    int32_t code;
    int32_t times;
  };
  Entry entries[kCapacity];

  // Replaces what was pending for `operation`. Throws when the name is too long or the table
  // is full.
  void Inject(std::string_view operation, int code, int times);
  // The code for this call of `operation`, consuming it; nothing when none is pending.
  std::optional<int> Take(std::string_view operation);
  // Whether anything is pending for `operation`, without consuming it.
  bool Pending(std::string_view operation) const;
  void Clear();
};

}  // namespace platform
