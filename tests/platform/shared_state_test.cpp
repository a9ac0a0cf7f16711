/*
 * Tests SharedState<T>, which keeps one struct per file behind a SharedStateHeader and hands it
 * out through Lock(), whose Change() is the write path. The tests open the same file through
 * several SharedState objects, threads and forked children, then check that changes carry across,
 * that read-modify-write under one lock loses no increment, and that a process dying mid-change or
 * while holding the lock leaves the state usable and repaired. A file with another layout is
 * started afresh, while one with another magic or unreadable contents is refused. The folder
 * lookup and the InjectedFailures queue are checked on their own.
 */
#include "platform/shared_state.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "tests/test_folder.h"

namespace {

using platform::SharedState;

// The layout the tests store: kMagic and kLayout identify it in the file, and Initialize fills a
// newly made file, so every count below starts from 7.
struct Counter {
  static constexpr uint32_t kMagic = 0x54534554;  // "TEST"
  static constexpr uint32_t kLayout = 1;
  platform::SharedStateHeader header;
  uint64_t value;
  platform::FixedText<8> text;
  platform::InjectedFailures failures;
  static void Initialize(Counter& c) { c.value = 7; }
};

// The same file under another layout, and another device's state.
struct CounterV2 : Counter {
  // Same magic and fields as Counter but layout 2, so opening a Counter file as CounterV2 starts
  // it afresh with 70 rather than reading 1234.
  static constexpr uint32_t kLayout = 2;
  static void Initialize(CounterV2& c) { c.value = 70; }
};
struct Other {
  // A different magic, so opening a Counter file as Other must throw instead of wiping it.
  static constexpr uint32_t kMagic = 0x5245544F;  // "OTER"
  static constexpr uint32_t kLayout = 1;
  platform::SharedStateHeader header;
  static void Initialize(Other&) {}
};

#if defined(_WIN32)
// The cases below that run their own code in a second process need fork(). On Windows the
// checks of the DLL share one device between the tool's and the caller's processes instead.
constexpr const char* kNeedsFork = "needs fork(), which Windows lacks";
#else
// Runs `child` in a child process and waits for it; its exit status.
int InChild(const std::function<void()>& child) {
  // The child leaves with _exit so it skips the parent's atexit handlers and test teardown; the
  // raw waitpid status is returned, so 0 means it exited normally with code 0.
  pid_t pid = ::fork();
  if (pid == 0) {
    child();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}
#endif

// The access object lives only to the end of this expression, so the lock is released before the
// caller goes on.
uint64_t Value(const SharedState<Counter>& state) { return state.Lock()->value; }

TEST(SharedState, NewStateIsInitialisedAndSharedByEveryOpenAndProcess) {
  TestFolder folder;
  SharedState<Counter> a(folder.Path() / "device" / "state");
  EXPECT_EQ(Value(a), 7u);
  // The temporary access from Lock() ends with the statement, which closes the change and frees
  // the lock for b.
  a.Lock().Change().value = 8;
  SharedState<Counter> b(folder.Path() / "device" / "state");
  EXPECT_EQ(Value(b), 8u);

#if !defined(_WIN32)
  // The child opens its own SharedState on the same path, so the parent's a can only see 9 through
  // the file.
  EXPECT_EQ(InChild([&] { SharedState<Counter>(folder.Path() / "device" / "state").Lock().Change().value = 9; }), 0);
  EXPECT_EQ(Value(a), 9u) << "a change made in another process";
#endif
  auto access = a.Lock();
  // Every change so far was closed, so the sequence is even and no repair was counted.
  EXPECT_EQ(access->header.sequence % 2, 0u);
  EXPECT_EQ(access->header.repairs, 0u);
}

TEST(SharedState, LockKeepsReadModifyWriteWholeAcrossThreadsAndProcesses) {
#if defined(_WIN32)
  GTEST_SKIP() << kNeedsFork;
#else
  TestFolder folder;
  SharedState<Counter> state(folder.Path() / "state");
  // Reading the value and writing value + 1 under one access; were the lock dropped between them,
  // two adders could write the same number and the total would fall short.
  auto add = [&](int times) {
    for (int i = 0; i < times; ++i) {
      auto access = state.Lock();
      uint64_t value = access->value;
      access.Change().value = value + 1;
    }
  };
  // Forked before the threads start: a child of a process with threads holds only a copy.
  pid_t child = ::fork();
  if (child == 0) {
    SharedState<Counter> own(folder.Path() / "state");
    for (int i = 0; i < 400; ++i) {
      auto access = own.Lock();
      uint64_t value = access->value;
      access.Change().value = value + 1;
    }
    ::_exit(0);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) threads.emplace_back(add, 200);
  for (auto& t : threads) t.join();
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // 7 from Initialize, plus 3 threads × 200 = 600, plus 400 from the child, gives 1007 only if no
  // increment was lost.
  EXPECT_EQ(Value(state), 7u + 600 + 400);
#endif
}

TEST(SharedState, ChangeCutShortByADyingProcessIsRepairedAndStaysReadable) {
#if defined(_WIN32)
  GTEST_SKIP() << kNeedsFork;
#else
  TestFolder folder;
  SharedState<Counter> state(folder.Path() / "state");
  state.Lock().Change().text.Set("whole");
  // The child opens a change, writes a length far beyond the 8-byte field without its bytes, and
  // exits while still holding the lock.
  InChild([&] {
    auto access = state.Lock();
    Counter& c = access.Change();
    c.text.length = 1000;  // torn: a length written, the bytes never
    ::_exit(0);            // dies holding the lock, in the middle of the change
  });
  auto access = state.Lock();
  // The next Lock finds the unfinished change, counts one repair and leaves the sequence even
  // again.
  EXPECT_EQ(access->header.repairs, 1u);
  EXPECT_EQ(access->header.sequence % 2, 0u);
  EXPECT_EQ(access->text.View().size(), 8u) << "a torn length is clamped to the field";
#endif
}

TEST(SharedState, ProcessKilledWhileHoldingTheLockDoesNotBlockTheDevice) {
#if defined(_WIN32)
  GTEST_SKIP() << kNeedsFork;
#else
  TestFolder folder;
  SharedState<Counter> state(folder.Path() / "state");
  // The child writes a byte only once it holds the lock, so the kill below cannot come before the
  // lock is taken and the test would prove nothing.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t holder = ::fork();
  if (holder == 0) {
    auto access = state.Lock();
    char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // This read would wait forever if a killed holder's lock stayed held; it gives 7 because the
  // child changed nothing.
  EXPECT_EQ(Value(state), 7u);
#endif
}

TEST(SharedState, OtherLayoutStartsAfreshAndForeignFilesAreRefused) {
  TestFolder folder;
  std::filesystem::path file = folder.Path() / "state";
#if defined(_WIN32)
  SharedState<Counter>(file).Lock().Change().value = 1234;  // made and let go by this process
#else
  InChild([&] { SharedState<Counter>(file).Lock().Change().value = 1234; });
#endif
  SharedState<CounterV2> newer(file);
  EXPECT_EQ(newer.Lock()->value, 70u) << "an older build's state is started afresh";
  // Same file, different magic: refused with runtime_error rather than started afresh.
  EXPECT_THROW(SharedState<Other>{file}, std::runtime_error);

  std::filesystem::path foreign = folder.Path() / "foreign";
  std::ofstream(foreign) << "serial banana\n";
  EXPECT_THROW(SharedState<Counter>{foreign}, std::runtime_error);

  // Overwritten while in use: every later call is refused, none reads the garbage.
  {
    // Opening with in and out together keeps the file's length and overwrites only its start,
    // under newer, which is still open.
    std::fstream overwrite(file, std::ios::in | std::ios::out | std::ios::binary);
    overwrite << "serial banana\n";
  }
  // The already open newer rechecks the file on Lock and throws instead of handing out the
  // overwritten bytes.
  EXPECT_THROW(newer.Lock(), std::runtime_error);
}

TEST(SharedStateFolder, IsTheVariableElseTheSystemsDefault) {
  const char* variable = "NORVIK_TEST_STATE_DIR";
  TestFolder folder;
  platform::SetSharedStateFolder(variable, folder.Path());
  // With the variable set, its value is the folder itself; the device name is not appended.
  EXPECT_EQ(platform::SharedStateFolder(variable, "device"), folder.Path());

  platform::SetSharedStateFolder(variable, "");  // an empty variable counts as none
#if defined(_WIN32)
  // A program's current folder is often not writable there.
  std::filesystem::path expected = std::filesystem::path(::_wgetenv(L"LOCALAPPDATA")) / "Norvik" / "device";
#else
  std::filesystem::path expected = std::filesystem::current_path() / "device";
#endif
  EXPECT_EQ(platform::SharedStateFolder(variable, "device"), expected);
}

// Inject(operation, code, count) queues a code for the next count Take calls on that operation;
// Take gives nullopt once none is pending.
TEST(InjectedFailures, AreTakenInTurnPerOperation) {
  platform::InjectedFailures failures{};
  failures.Inject("ReadRom", -2, 2);
  failures.Inject("MakeGuestCard", -5, 1);
  const struct {
    const char* operation;
    std::optional<int> code;
  } kTurns[] = {{"GetBeep", std::nullopt}, {"ReadRom", -2},         {"MakeGuestCard", -5},
                {"ReadRom", -2},           {"ReadRom", std::nullopt}, {"MakeGuestCard", std::nullopt}};
  // GetBeep was never injected, so none; ReadRom gives -2 twice then none; MakeGuestCard gives -5
  // once then none.
  for (const auto& turn : kTurns) EXPECT_EQ(failures.Take(turn.operation), turn.code) << turn.operation;

  failures.Inject("ReadRom", -3, 5);
  // The second Inject replaces count 5 with 1, so one Take gives -4 and nothing remains.
  failures.Inject("ReadRom", -4, 1);  // replaces what was pending
  EXPECT_EQ(failures.Take("ReadRom"), -4);
  EXPECT_FALSE(failures.Pending("ReadRom"));
  failures.Inject("ReadRom", -3, 5);
  failures.Clear();
  EXPECT_FALSE(failures.Take("ReadRom").has_value());

  // Each distinct name fills one slot, so after kCapacity names a new name has no room.
  for (size_t i = 0; i < platform::InjectedFailures::kCapacity; ++i)
    failures.Inject("Operation" + std::to_string(i), -1, 1);
  EXPECT_THROW(failures.Inject("OneTooMany", -1, 1), std::runtime_error);
  // The table is full here, yet a 32-character name gives length_error, not runtime_error, so the
  // length is checked before the free slot.
  EXPECT_THROW(failures.Inject(std::string(32, 'x'), -1, 1), std::length_error);
}

}  // namespace
