/*
 * Gives the descriptor calls declared in file_io.h one definition per system, chosen at compile
 * time.
 */
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#endif

namespace platform {

#if defined(_WIN32)

const int kOpenFlags = O_BINARY | O_NOINHERIT;
const int kPrivateFileMode = S_IREAD | S_IWRITE;

bool LockExclusive(int fd) {
  auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  OVERLAPPED whole{};
  // A zeroed OVERLAPPED starts the range at offset 0, and MAXDWORD twice covers the largest
  // length, so the whole file is locked. Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the
  // holder.
  if (file != INVALID_HANDLE_VALUE &&
      ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
    return true;
  // LockFileEx reports its failures through GetLastError, so errno is set here to keep the
  // header's promise.
  errno = EACCES;
  return false;
}

bool SyncFile(int fd) { return ::_commit(fd) == 0; }

long ReadAt(int fd, void* buffer, size_t size, long long offset) {
  if (::_lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  return ::_read(fd, buffer, static_cast<unsigned>(size));
}

void SyncFolderOf(const std::string&) {}

#else

const int kOpenFlags = O_CLOEXEC;
const int kPrivateFileMode = 0640;

bool LockExclusive(int fd) { return ::flock(fd, LOCK_EX) == 0; }

bool SyncFile(int fd) { return ::fsync(fd) == 0; }

long ReadAt(int fd, void* buffer, size_t size, long long offset) {
  return ::pread(fd, buffer, size, static_cast<off_t>(offset));
}

void SyncFolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  // A bare file name has no parent, so its folder is the current one. A failure to open or sync
  // the folder is ignored.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

#endif

}  // namespace platform
