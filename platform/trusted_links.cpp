#include "platform/trusted_links.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/unique_fd.h"

namespace vrt::platform {
namespace {

// As many links in a row as the kernel follows.
constexpr int kMaxHops = 40;

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

Followed FollowTrustedLinks(const std::string& path, std::string& final, std::string* untrusted) {
    final = path;
    for (int hops = 0; hops <= kMaxHops; ++hops) {
        const Fd link(::open(final.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        // Missing or no link: the caller's own open says what it is.
        if (!link.ok() || ::fstat(link.get(), &st) != 0 || !S_ISLNK(st.st_mode)) return Followed::File;
        if (hops == kMaxHops) return Followed::Broken;
        const std::string folder = folderOf(final);
        struct stat folderSt {};
        if (st.st_uid != ::geteuid() && (::stat(folder.c_str(), &folderSt) != 0 || st.st_uid != folderSt.st_uid)) {
            if (untrusted) *untrusted = final;
            return Followed::Untrusted;
        }
        // The very link checked, not one put at its name since.
        char target[PATH_MAX];
        const ssize_t n = ::readlinkat(link.get(), "", target, sizeof target);
        if (n <= 0 || size_t(n) >= sizeof target) return Followed::Broken;
        std::string next(target, size_t(n));
        const size_t slash = final.rfind('/');
        final = next.front() == '/' || slash == std::string::npos ? std::move(next) : final.substr(0, slash + 1) + next;
    }
    return Followed::Broken;
}

int OpenFollowingTrustedLinks(const std::string& path, int flags, mode_t mode) {
    for (int tries = 0;; ++tries) {
        std::string final;
        switch (FollowTrustedLinks(path, final)) {
            case Followed::File: break;
            case Followed::Untrusted: errno = EACCES; return -1;
            case Followed::Broken: errno = ELOOP; return -1;
        }
        const int fd = ::open(final.c_str(), flags | O_NOFOLLOW, mode);
        // A link put at the name since it was looked at is looked at anew.
        if (fd >= 0 || errno != ELOOP || tries == 3) return fd;
    }
}

}  // namespace vrt::platform
