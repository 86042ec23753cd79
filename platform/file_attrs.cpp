/*
 * Reads, compares and copies a file's extended attributes through its descriptor, and reads and
 * writes its POSIX access ACL as the raw attribute the kernel keeps. attributes() lists the names,
 * fetches each value with value() and leaves out those libattr's configuration skips;
 * CopyAllAttributes and SameAttributes both work on that map. AccessAcl decodes the little-endian
 * attribute into entries, and SetAccessAcl recomputes the mask, sorts the entries and encodes them
 * back, or sets plain mode bits when no named entry remains.
 */
#include "platform/file_attrs.h"

#include <attr/libattr.h>
#include <sys/xattr.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace vrt::platform {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
// The kernel's layout of the attribute: a version word, then 8-byte entries,
// little-endian.
constexpr uint32_t kAclVersion = 2;
// Id written for every entry that names no user or group.
constexpr uint32_t kNoId = 0xFFFFFFFF;

// Shifts in from the highest byte down; e.g. bytes 02 00 00 00 with bytes 4 give 2.
uint32_t getLe(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Appends the low byte first; e.g. v 0x10 with bytes 2 appends 10 00.
void putLe(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i, v >>= 8) out += char(v & 0xFF);
}

bool skipped(const char* name) { return attr_copy_action(name, nullptr) == ATTR_ACTION_SKIP; }

// Copies all but the skipped ones; ACLs too, which the default check leaves
// to a separate ACL copy.
int copyCheck(const char* name, struct error_context*) { return skipped(name) ? 0 : 1; }

// The value can grow between the size query and the read, so an ERANGE retries, up to four times;
// any other failure returns nullopt with errno as the call left it, which AccessAcl inspects.
std::optional<std::string> value(int fd, const std::string& name) {
    for (int tries = 0; tries < 4; ++tries) {
        const ssize_t size = ::fgetxattr(fd, name.c_str(), nullptr, 0);
        if (size < 0) return std::nullopt;
        std::string v(size_t(size), '\0');
        const ssize_t n = ::fgetxattr(fd, name.c_str(), v.data(), v.size());
        if (n >= 0) {
            v.resize(size_t(n));
            return v;
        }
        if (errno != ERANGE) return std::nullopt;
    }
    return std::nullopt;
}

// The attributes that count, by name; nullopt when they cannot be listed.
std::optional<std::map<std::string, std::string>> attributes(int fd) {
    std::string names;
    for (int tries = 0;; ++tries) {
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        // A file system without attributes gives an empty map, not a failure, so it compares equal
        // to a file that has none.
        if (size < 0) return errno == ENOTSUP ? std::make_optional<std::map<std::string, std::string>>() : std::nullopt;
        names.assign(size_t(size), '\0');
        const ssize_t n = ::flistxattr(fd, names.data(), names.size());
        if (n >= 0) {
            names.resize(size_t(n));
            break;
        }
        if (errno != ERANGE || tries == 3) return std::nullopt;
    }
    std::map<std::string, std::string> out;
    // The list is a run of NUL-terminated names; each step moves past one name and its NUL.
    for (size_t at = 0; at < names.size();) {
        const std::string name(names.c_str() + at);
        at += name.size() + 1;
        if (name.empty() || skipped(name.c_str())) continue;
        auto v = value(fd, name);
        if (!v) return std::nullopt;
        out.emplace(name, std::move(*v));
    }
    return out;
}

}  // namespace

void CopyAllAttributes(int from, int to) {
    const auto wanted = attributes(from);
    // Removes names only when both listings succeeded, so an unreadable `from` never strips `to`.
    if (const auto own = attributes(to); wanted && own)
        for (const auto& [name, v] : *own)
            if (!wanted->contains(name)) ::fremovexattr(to, name.c_str());
    // The copy is left out only when `from` is known to have nothing; a failed listing still tries
    // it.
    if (!wanted || !wanted->empty()) (void)attr_copy_fd("", from, "", to, copyCheck, nullptr);
}

bool SameAttributes(int a, int b) {
    const auto first = attributes(a);
    // A nullopt for `b` differs from a present map, so it gives false.
    return first && attributes(b) == first;
}

std::optional<std::vector<AclEntry>> AccessAcl(int fd, mode_t mode) {
    const auto raw = value(fd, kAccessAcl);
    if (!raw) {
        if (errno != ENODATA && errno != ENOTSUP) return std::nullopt;
        // No ACL: the mode's three permission triplets; e.g. mode 0640 gives user 6, group 4,
        // other 0.
        return std::vector<AclEntry>{{acl::UserObj, uint16_t((mode >> 6) & 7), 0},
                                     {acl::GroupObj, uint16_t((mode >> 3) & 7), 0},
                                     {acl::Other, uint16_t(mode & 7), 0}};
    }
    const auto* p = reinterpret_cast<const unsigned char*>(raw->data());
    // Must be the version word plus whole entries; e.g. 28 bytes hold three entries.
    if (raw->size() < 4 || (raw->size() - 4) % 8 != 0 || getLe(p, 4) != kAclVersion) return std::nullopt;
    std::vector<AclEntry> out;
    for (size_t at = 4; at < raw->size(); at += 8)
        out.push_back({uint16_t(getLe(p + at, 2)), uint16_t(getLe(p + at + 2, 2)), getLe(p + at + 4, 4)});
    return out;
}

bool SetAccessAcl(int fd, std::vector<AclEntry> entries) {
    // The mask is rebuilt from the named entries and group:: below, so any given one is discarded.
    std::erase_if(entries, [](const AclEntry& e) { return e.tag == acl::Mask; });
    uint16_t mask = 0;
    bool named = false;
    mode_t mode = 0;
    for (AclEntry& e : entries) {
        e.perm &= 7;
        if (e.tag != acl::User && e.tag != acl::Group) e.id = kNoId;
        if (e.tag == acl::User || e.tag == acl::Group) named = true;
        if (e.tag == acl::User || e.tag == acl::Group || e.tag == acl::GroupObj) mask |= e.perm;
        if (e.tag == acl::UserObj) mode |= mode_t(e.perm) << 6;
        if (e.tag == acl::GroupObj) mode |= mode_t(e.perm) << 3;
        if (e.tag == acl::Other) mode |= e.perm;
    }
    // The mode computed here is used only on this path, where the entries map onto the mode bits
    // alone.
    if (!named) {
        if (::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
        return ::fchmod(fd, mode) == 0;
    }
    entries.push_back({acl::Mask, mask, kNoId});
    // Ordered by tag value, then id within a tag, with the mask appended before the sort.
    std::sort(entries.begin(), entries.end(),
              [](const AclEntry& a, const AclEntry& b) { return a.tag != b.tag ? a.tag < b.tag : a.id < b.id; });
    std::string raw;
    putLe(raw, kAclVersion, 4);
    for (const AclEntry& e : entries) {
        putLe(raw, e.tag, 2);
        putLe(raw, e.perm, 2);
        putLe(raw, e.id, 4);
    }
    return ::fsetxattr(fd, kAccessAcl, raw.data(), raw.size(), 0) == 0;
}

}  // namespace vrt::platform
