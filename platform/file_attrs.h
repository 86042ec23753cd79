#pragma once
// Extended attributes of a file that a replacement must carry: user.*
// attributes and POSIX ACLs (stored as system.posix_acl_*) among them; and
// the access ACL entry by entry, for files that share only part of it.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace vrt::platform {

// Gives `to` the extended attributes of `from`: copies every one (libattr;
// those the system's xattr.conf says to skip excepted) and removes those `to`
// has of its own, e.g. an ACL inherited from its folder's default ACL.
void CopyAllAttributes(int from, int to);
// Whether both files have the same attributes (names and values), the
// skipped ones left aside; false when either cannot be read.
bool SameAttributes(int a, int b);

// An entry of a POSIX access ACL, as the kernel keeps it.
struct AclEntry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id;  // of a named user or group
};
namespace acl {
enum : uint16_t { UserObj = 0x01, User = 0x02, GroupObj = 0x04, Group = 0x08, Mask = 0x10, Other = 0x20 };
enum : uint16_t { Read = 4, Write = 2, Execute = 1 };
}  // namespace acl

// The access ACL of `fd`; where it has none (or its file system keeps none),
// the three entries its `mode` stands for. nullopt when it cannot be read.
std::optional<std::vector<AclEntry>> AccessAcl(int fd, mode_t mode);
// Gives `fd` this access ACL, and so the mode bits it stands for: any order,
// the mask computed (any given is dropped). Where only user::, group:: and
// other:: remain it sets the mode alone and removes any ACL. False when the
// file system refused.
bool SetAccessAcl(int fd, std::vector<AclEntry> entries);

}  // namespace vrt::platform
