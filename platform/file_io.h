#pragma once
// The few file calls that differ between the systems, for code that works on descriptors: the
// daily log and the pending-operations file.
#include <cstddef>
#include <string>

namespace platform {

// open() flags for every file the program opens itself: not inherited by child processes, and
// on Windows in binary mode (no CR LF translation).
extern const int kOpenFlags;
// The mode of a file created for its owner and group only (on Windows: readable and writable).
extern const int kPrivateFileMode;

// Takes an exclusive lock on the whole open file between processes, waiting for another
// holder; it lasts until the descriptor is closed. False, with errno set, when it cannot.
bool LockExclusive(int fd);
// Writes the file's data through to the disk. False, with errno set, when it cannot.
bool SyncFile(int fd);
// Reads up to `size` bytes at `offset`: the count read, or -1 with errno set. On Windows it
// moves the file position.
long ReadAt(int fd, void* buffer, size_t size, long long offset);
// Makes the name of a file just created in its folder survive a power cut (Linux: the folder
// is synced; Windows: the file system journals names, nothing to do).
void SyncFolderOf(const std::string& path);

}  // namespace platform
