#pragma once
// Symbolic links at the name of a file the user's programs read or write.
// Such a link is followed only when it, and each link after it, belongs to
// the user or to the owner of the folder it sits in: anyone else who may
// write that folder could point it at a file of their choosing (the kernel
// keeps this rule in sticky world-writable folders only; here it holds in
// every folder). Links among the folders of a path are the kernel's to follow.
#include <sys/types.h>

#include <string>

namespace vrt::platform {

enum class Followed { File, Untrusted, Broken };

// The path the links at `path` lead to (`path` itself when it is no link),
// which need not exist: File. Untrusted: a link of someone else's, which
// `untrusted` names. Broken: a loop or a link that cannot be read.
Followed FollowTrustedLinks(const std::string& path, std::string& final, std::string* untrusted = nullptr);

// open(2) of `path` with `flags` and `mode` that follows links at its name
// only as FollowTrustedLinks does. The name it ends in is opened with
// O_NOFOLLOW, so a link put there after the check is never followed. -1 with
// errno EACCES for a link of someone else's, ELOOP for a loop.
int OpenFollowingTrustedLinks(const std::string& path, int flags, mode_t mode = 0);

}  // namespace vrt::platform
