#pragma once
// Advisory whole-file locks that saves and loads of one file take, so two
// saves never write it at once and a load never reads half of a save. They
// are open-file-description locks (fcntl F_OFD_*): an exclusive lock is a
// write lock and needs a descriptor open for writing, so a user who may only
// read a file can hold a shared lock at most, never one that keeps a load
// out. flock() locks are a separate kind and never conflict with these.
// A lock lives as long as the open file description it was taken on.
#include <chrono>

namespace vrt::platform {

enum class LockKind { Shared, Exclusive };

// Takes the lock on `fd`, trying again until FileLockWait() has passed.
// False when another holder kept it all that time, or at once for an
// exclusive lock on a descriptor not open for writing. A file system that
// has no such locks counts as locked.
bool LockWithinWait(int fd, LockKind kind);
// Takes the lock when nobody holds a conflicting one; never waits; false as
// LockWithinWait is.
bool TryLock(int fd, LockKind kind);
void Unlock(int fd);

// Whether someone holds an exclusive (write) lock on the file open as `fd`,
// e.g. the running save that made it; shared locks of readers do not count.
// Takes no lock itself. False where the file system has no such locks.
bool WriterHolds(int fd);

// How long a save or load waits for the file: a few seconds.
std::chrono::milliseconds FileLockWait();
// Test hook: another wait; zero or less restores the default.
void SetFileLockWait(std::chrono::milliseconds wait);

}  // namespace vrt::platform
