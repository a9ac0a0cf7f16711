#include "platform/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/test_folder.h"

namespace platform {
namespace {

int OpenFile(const std::string& path, int flags) {
  return ::open(path.c_str(), flags | kOpenFlags, kPrivateFileMode);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Log entries end in CR LF, pending operations in LF: neither may be translated on the way.
TEST(FileIo, BytesReachTheFileUnchanged) {
  TestFolder folder;
  const std::string bytes = "entry\r\nline\n\x1A tail";
  int fd = OpenFile(folder.File("bytes"), O_WRONLY | O_CREAT | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<long>(bytes.size()));
  EXPECT_TRUE(SyncFile(fd));
  ::close(fd);
  EXPECT_EQ(ReadBytes(folder.File("bytes")), bytes);

  char head[6] = {};
  fd = OpenFile(folder.File("bytes"), O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(ReadAt(fd, head, 5, 7), 5);
  ::close(fd);
  EXPECT_STREQ(head, "line\n");
}

// Two opens of one file, as two processes would have: the second lock waits for the first
// descriptor to close.
TEST(FileIo, AnExclusiveLockWaitsForTheHolderToClose) {
  TestFolder folder;
  std::string path = folder.File("locked");
  int holder = OpenFile(path, O_RDWR | O_CREAT);
  ASSERT_GE(holder, 0);
  ASSERT_TRUE(LockExclusive(holder));

  std::atomic<bool> released{false}, locked{false}, lockedAfterRelease{false};
  std::thread other([&] {
    int fd = OpenFile(path, O_RDWR);
    if (fd >= 0 && LockExclusive(fd)) {
      lockedAfterRelease = released.load();
      locked = true;
    }
    if (fd >= 0) ::close(fd);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(locked.load());
  released = true;
  ::close(holder);
  other.join();
  EXPECT_TRUE(locked.load());
  EXPECT_TRUE(lockedAfterRelease.load());
}

}  // namespace
}  // namespace platform
