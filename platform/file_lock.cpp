/*
 * Implements the locks of file_lock.h with non-blocking F_OFD_SETLK calls. attempt makes one try
 * and sorts its outcome. LockWithinWait repeats that try with growing sleeps until the wait runs
 * out, and TryLock makes a single try. The wait is one process-wide atomic value, read at the
 * start of each LockWithinWait.
 */
#include "platform/file_lock.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <thread>

namespace vrt::platform {
namespace {

constexpr std::chrono::milliseconds kDefaultWait{5000};
std::atomic<long long> waitMs{kDefaultWait.count()};

enum class Try { Locked, Held, Refused, Unsupported };

// The whole file, from its start to any end it may grow to.
struct flock wholeFile(short type) {
    // Zeroed, so a start of 0 and a length of 0 cover the whole file as it grows, and l_pid is 0,
    // which OFD lock requests require.
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    return l;
}

Try attempt(int fd, LockKind kind) {
    struct flock l = wholeFile(kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK);
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &l) == 0) return Try::Locked;
        if (errno == EINTR) continue;
        // Held means another open file description holds a conflicting lock.
        if (errno == EAGAIN || errno == EACCES) return Try::Held;
        // A write lock asked on a descriptor open for reading only.
        return errno == EBADF ? Try::Refused : Try::Unsupported;
    }
}

}  // namespace

bool LockWithinWait(int fd, LockKind kind) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + FileLockWait();
    std::chrono::milliseconds pause{1};
    for (;;) {
        const Try t = attempt(fd, kind);
        // Locked and Unsupported count as success; Refused fails at once, without waiting.
        if (t != Try::Held) return t != Try::Refused;
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        // The sleeps run 1, 2, 4, 8, 16 and 32 ms, then 50 ms each time, and never go past the
        // deadline.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
}

bool TryLock(int fd, LockKind kind) {
    const Try t = attempt(fd, kind);
    return t == Try::Locked || t == Try::Unsupported;
}

void Unlock(int fd) {
    struct flock l = wholeFile(F_UNLCK);
    (void)::fcntl(fd, F_OFD_SETLK, &l);
}

bool WriterHolds(int fd) {
    // Only a write lock conflicts with a read lock.
    struct flock l = wholeFile(F_RDLCK);
    // GETLK leaves l_type as F_UNLCK when nothing conflicts; otherwise it sets l_type to the type
    // of the conflicting lock.
    return ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type == F_WRLCK;
}

std::chrono::milliseconds FileLockWait() { return std::chrono::milliseconds(waitMs.load()); }

void SetFileLockWait(std::chrono::milliseconds wait) {
    waitMs = wait.count() > 0 ? wait.count() : kDefaultWait.count();
}

}  // namespace vrt::platform
