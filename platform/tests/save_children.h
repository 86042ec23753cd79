#pragma once
// Saves and loads run as other users, or killed, in forked children.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file_io.h"

namespace vrt::test {

inline size_t filesIn(const std::string& folder) {
    return size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Takes an open-file-description lock of `type` (F_RDLCK, F_WRLCK) on the
// whole file open as `fd`, as another program would; true when it got it.
inline bool HoldLock(int fd, short type) {
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &l) == 0;
}

// Runs `body` in a child that an alarm ends after a few seconds, so a call
// that waits for ever fails the test instead of hanging it. True when `body`
// returned true.
template <class F>
bool InChild(F body, uid_t uid = 0, gid_t gid = 0, std::vector<gid_t> groups = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        const bool dropped =
            uid == 0 || (::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0);
        ::_exit(dropped && body() ? 0 : 1);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `body` as an ordinary user: in a child that drops root, when the
// tests run as root, else here. True when `body` returned true.
template <class F>
bool AsOrdinaryUser(F body) {
    if (::geteuid() != 0) return body();
    return InChild(body, 65534, 65534);
}

inline const char* killStep = nullptr;
inline void killAtStep(const char* step) {
    if (std::strcmp(step, killStep) == 0) ::raise(SIGKILL);
}

// Saves `data` over `path` in a child, as the user given (root by default),
// that is killed at the save's `step`; true when the kill ended it.
inline bool SaveKilledAt(const std::string& path, const std::string& data, const char* step, uid_t uid = 0,
                         gid_t gid = 0, std::vector<gid_t> groups = {}) {
    killStep = step;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(10);
        if (uid != 0 && (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            ::_exit(1);
        platform::SetSaveStepHook(killAtStep);
        platform::SaveWholeFile(path, data);
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace vrt::test
