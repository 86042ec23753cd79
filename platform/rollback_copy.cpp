#include "platform/rollback_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/file_attrs.h"
#include "platform/file_lock.h"

namespace vrt::platform {
namespace {

constexpr char kMagic[] = "VRTBAK2\n";
constexpr char kMagicFirst[] = "VRTBAK1\n";  // no checksums: never put back
constexpr size_t kMagicSize = sizeof kMagic - 1;
constexpr size_t kHeaderMax = 8192;
constexpr const char* kTag = ".bak";
constexpr size_t kBlock = 4096;
constexpr size_t kSumDigits = 16;

// Copies `from` from `fromAt` on into `to` at `toAt`; the size copied, or
// nullopt on failure.
std::optional<off_t> copyRange(int from, off_t fromAt, int to, off_t toAt) {
    char buf[65536];
    off_t done = 0;
    for (;;) {
        const ssize_t n = ::pread(from, buf, sizeof buf, fromAt + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return done;
        if (!WriteAllAt(to, std::string_view(buf, size_t(n)), toAt + done)) return std::nullopt;
        done += n;
    }
}

// Reads exactly `size` bytes at `at`; false on an error or an early end.
bool readExactly(int fd, char* buf, size_t size, off_t at) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, buf + done, size - done, at + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// A block's checksum: it tells the save's own new block from anything else
// the file may hold later, not a hostile forgery (trust is the owner's).
uint64_t blockSum(const char* p, size_t n) {
    constexpr uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xFF51AFD7ED558CCDull;
    uint64_t h = k1 ^ (uint64_t(n) * k2);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ (w * k1)) * k2;
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p + i, n - i);
    h = (h ^ (tail * k1)) * k2;
    h ^= h >> 32;
    h *= k1;
    return h ^ (h >> 29);
}

std::string blockSums(std::string_view data) {
    std::string out;
    out.reserve((data.size() + kBlock - 1) / kBlock * kSumDigits + 1);
    char digits[kSumDigits + 1];
    for (size_t at = 0; at < data.size(); at += kBlock) {
        std::snprintf(digits, sizeof digits, "%016llx",
                      (unsigned long long)blockSum(data.data() + at, std::min(kBlock, data.size() - at)));
        out.append(digits, kSumDigits);
    }
    return out + "\n";
}

// When the file was made, {0, 0} where the file system does not keep it. A
// file removed and made anew may get the old one's inode number; its birth
// tells the two apart.
struct Birth {
    long long sec = 0;
    long nsec = 0;
    bool operator==(const Birth&) const = default;
};

Birth birthOf(int fd) {
    struct statx sx {};
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME)) return {};
    return {sx.stx_btime.tv_sec, long(sx.stx_btime.tv_nsec)};
}

std::string headerPath(std::string path) {
    for (char& c : path)
        if (c == '\n') c = '?';
    return path;
}

std::string header(int file, const struct stat& st, off_t size, const std::string& path, std::string_view next) {
    const std::string named = headerPath(path);
    const Birth born = birthOf(file);
    char line[160];
    std::snprintf(line, sizeof line, "%llu %llu %lld %lld %ld %llu\n", (unsigned long long)st.st_dev,
                  (unsigned long long)st.st_ino, (long long)size, born.sec, born.nsec,
                  (unsigned long long)next.size());
    return std::string(kMagicSize, '\0') + line + named + "\n" + blockSums(next);
}

// Who may read a copy beside the file: exactly those who may read the file.
// The copy gets the file's group and an ACL made from the file's (or from its
// mode where it has none) with every write and execute right taken away: the
// maker keeps reading and writing it, the file's owner may read it as the
// file, each named user and group as the file lets them. When the copy cannot
// get the file's group, its group:: entry would speak for the wrong group: it
// grants nothing, and the file's group gets a named entry instead.
void shareLikeTheFile(int copy, int file, const struct stat& st) {
    if (::geteuid() == 0) (void)::fchown(copy, st.st_uid, st.st_gid);
    else (void)::fchown(copy, -1, st.st_gid);
    struct stat made {};
    const auto fileAcl = AccessAcl(file, st.st_mode);
    if (::fstat(copy, &made) != 0 || !fileAcl) return;  // it stays its maker's alone
    const bool sameGroup = made.st_gid == st.st_gid;
    uint16_t mask = acl::Read | acl::Write | acl::Execute;
    for (const AclEntry& e : *fileAcl)
        if (e.tag == acl::Mask) mask = e.perm;
    std::vector<AclEntry> granted{{acl::UserObj, acl::Read | acl::Write, 0}};
    // Group entries of one group grant what any of them grants.
    const auto grantGroup = [&](uint32_t gid, uint16_t perm) {
        for (AclEntry& e : granted)
            if (e.tag == acl::Group && e.id == gid) return void(e.perm |= perm);
        granted.push_back({acl::Group, perm, gid});
    };
    for (const AclEntry& e : *fileAcl) {
        const uint16_t masked = e.perm & mask & acl::Read;
        switch (e.tag) {
            case acl::UserObj:
                if (made.st_uid != st.st_uid) granted.push_back({acl::User, uint16_t(e.perm & acl::Read), st.st_uid});
                break;
            case acl::User:  // the owners of file and copy are judged by their own entries
                if (e.id != st.st_uid && e.id != made.st_uid) granted.push_back({acl::User, masked, e.id});
                break;
            case acl::GroupObj:
                granted.push_back({acl::GroupObj, sameGroup ? masked : uint16_t(0), 0});
                if (!sameGroup) grantGroup(st.st_gid, masked);
                break;
            case acl::Group: grantGroup(e.id, masked); break;
            case acl::Other: granted.push_back({acl::Other, uint16_t(e.perm & acl::Read), 0}); break;
            default: break;
        }
    }
    if (SetAccessAcl(copy, granted)) return;
    // A file system without ACLs: the mode alone, which names nobody.
    std::erase_if(granted, [](const AclEntry& e) { return e.tag == acl::User || e.tag == acl::Group; });
    if (!SetAccessAcl(copy, granted)) (void)::fchmod(copy, 0600);
}

// A copy anywhere else is its maker's alone, whatever its folder would give.
void keepToTheMaker(int copy) {
    (void)SetAccessAcl(copy, {{acl::UserObj, acl::Read | acl::Write, 0}, {acl::GroupObj, 0, 0}, {acl::Other, 0, 0}});
    (void)::fchmod(copy, 0600);
}

bool fill(int copy, int file, const struct stat& st, const std::string& path, std::string_view next, bool beside,
          off_t& contentsAt) {
    struct stat now {};
    if (::fstat(file, &now) != 0) return false;
    const std::string head = header(file, st, now.st_size, path, next);
    if (!WriteAllAt(copy, head, 0)) return false;
    const auto size = copyRange(file, 0, copy, off_t(head.size()));
    if (!size || *size != now.st_size) return false;
    if (::ftruncate(copy, off_t(head.size()) + *size) != 0 || ::fsync(copy) != 0) return false;
    SaveStep("copy written");
    if (beside) shareLikeTheFile(copy, file, st);
    else keepToTheMaker(copy);
    if (!WriteAllAt(copy, std::string_view(kMagic, kMagicSize), 0) || ::fsync(copy) != 0) return false;
    contentsAt = off_t(head.size());
    return true;
}

struct Found {
    std::string path;
    Fd fd;
    bool complete = false;
    bool checked = false;  // has the checksums of the new contents
    bool readable = true;  // else only its name and owner are known
    bool replaced = false;  // of a file since replaced at this path
    off_t contentsAt = 0, sumsAt = 0;
    off_t oldSize = 0, newSize = 0;
};

// The file whose copies are looked for, and its path as a header names it.
struct FileSeen {
    struct stat st {};
    Birth born;
    std::string named;
};

// A copy's header: whether it is of this file, complete, and where its
// checksums and contents start; or whether it is of a file since replaced at
// this path (its save left nothing to undo in the file there now).
bool readHeader(int fd, const FileSeen& file, const struct stat& copy, Found& f) {
    char buf[kHeaderMax];
    ssize_t n;
    while ((n = ::pread(fd, buf, sizeof buf, 0)) < 0 && errno == EINTR) {
    }
    if (n < ssize_t(kMagicSize) + 6) return false;
    const char* end = buf + n;
    const char* line = buf + kMagicSize;
    const char* nl = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
    if (!nl) return false;
    unsigned long long dev = 0, ino = 0, next = 0;
    long long size = -1;
    Birth born;
    char trailing = 0;
    const int fields = std::sscanf(std::string(line, nl).c_str(), "%llu %llu %lld %lld %ld %llu%c", &dev, &ino, &size,
                                   &born.sec, &born.nsec, &next, &trailing);
    if ((fields != 5 && fields != 6) || size < 0 || next > (unsigned long long)(off_t(1) << 48)) return false;
    const char* pathEnd = static_cast<const char*>(std::memchr(nl + 1, '\n', size_t(end - nl - 1)));
    if (!pathEnd) return false;
    if (dev != (unsigned long long)file.st.st_dev || ino != (unsigned long long)file.st.st_ino ||
        (born != Birth{} && file.born != Birth{} && born != file.born)) {
        f.replaced = std::string_view(nl + 1, size_t(pathEnd - nl - 1)) == file.named;
        return f.replaced;
    }
    f.oldSize = off_t(size);
    f.newSize = off_t(next);
    f.sumsAt = off_t(pathEnd + 1 - buf);
    f.contentsAt = f.sumsAt;
    if (std::memcmp(buf, kMagic, kMagicSize) == 0 && fields == 6) {
        f.checked = true;
        f.contentsAt += off_t((f.newSize + kBlock - 1) / kBlock * kSumDigits + 1);
    } else if (std::memcmp(buf, kMagicFirst, kMagicSize) != 0) {
        f.contentsAt = -1;  // never complete
    }
    f.complete = f.contentsAt > 0 && copy.st_size == f.contentsAt + size;
    return true;
}

// A copy of ours whose save was killed before its header was written: it
// belongs to no file, and no file was touched after it.
bool leftOverEmpty(int fd, const struct stat& copy) {
    if (copy.st_uid != ::geteuid()) return false;
    char head[kMagicSize] = {};
    ssize_t n;
    while ((n = ::pread(fd, head, sizeof head, 0)) < 0 && errno == EINTR) {
    }
    return n == 0 || (n == ssize_t(kMagicSize) && std::all_of(head, head + n, [](char c) { return c == 0; }));
}

// The groups of the user `uid`; empty when the system does not know the user.
std::vector<gid_t> groupsOf(uid_t uid) {
    std::vector<char> buf(16384);
    passwd pw{}, *found = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return {};
    std::vector<gid_t> groups(64);
    for (int tries = 0; tries < 4; ++tries) {
        int count = int(groups.size());
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) >= 0) {
            groups.resize(size_t(count));
            return groups;
        }
        groups.resize(size_t(count) > groups.size() ? size_t(count) : groups.size() * 2);
    }
    return {pw.pw_gid};
}

// Whether the user `uid` may write the file, by its mode and access ACL, as
// the system would judge that user's write.
bool userMayWrite(uid_t uid, int file, const struct stat& st) {
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    if (uid == 0) return true;
    if (uid == st.st_uid) return (st.st_mode & S_IWUSR) != 0;
    const auto entries = AccessAcl(file, st.st_mode);
    if (!entries) return false;
    const std::vector<gid_t> groups = groupsOf(uid);
    const auto member = [&](gid_t g) { return std::find(groups.begin(), groups.end(), g) != groups.end(); };
    uint16_t mask = acl::Write, other = 0;
    bool named = false, namedWrites = false, inGroup = false, groupWrites = false;
    for (const AclEntry& e : *entries) {
        if (e.tag == acl::User && e.id == uid) named = true, namedWrites = (e.perm & acl::Write) != 0;
        if ((e.tag == acl::GroupObj && member(st.st_gid)) || (e.tag == acl::Group && member(gid_t(e.id)))) {
            inGroup = true;
            groupWrites = groupWrites || (e.perm & acl::Write);
        }
        if (e.tag == acl::Mask) mask = e.perm;
        if (e.tag == acl::Other) other = e.perm;
    }
    if (named) return namedWrites && (mask & acl::Write);
    if (inGroup) return groupWrites && (mask & acl::Write);
    return (other & acl::Write) != 0;
}

// Whether the copy counts: the loader's own, or made by a user who may write
// the file. A file planted by anyone else changes nothing.
bool trusted(const struct stat& copy, int file, const struct stat& st) {
    if ((copy.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
    return copy.st_uid == ::geteuid() || userMayWrite(copy.st_uid, file, st);
}

// Whether this user may remove `name` from the folder `dir`.
bool mayRemove(int dir, const struct stat& entry) {
    struct stat folder {};
    if (::fstat(dir, &folder) != 0 || ::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0) return false;
    if (!(folder.st_mode & S_ISVTX)) return true;
    const uid_t me = ::geteuid();
    return me == 0 || me == entry.st_uid || me == folder.st_uid;
}

enum class State {
    Old,           // the file holds the copy's contents
    New,           // the file holds what the save wrote
    Torn,          // block by block one or the other
    Stale,         // anything else: changed since
    Unverifiable,  // a copy without checksums, the file not its contents
};

// What the file holds compared with the copy `f` (complete).
State classify(int file, const Found& f) {
    struct stat now {};
    if (::fstat(file, &now) != 0) return State::Stale;
    const off_t size = now.st_size, oldSize = f.oldSize, newSize = f.checked ? f.newSize : 0;
    std::vector<uint64_t> sums;
    if (f.checked) {
        const size_t blocks = size_t((newSize + off_t(kBlock) - 1) / off_t(kBlock));
        std::string digits(blocks * kSumDigits, '\0');
        if (!readExactly(f.fd.get(), digits.data(), digits.size(), f.sumsAt)) return State::Stale;
        sums.resize(blocks);
        for (size_t i = 0; i < blocks; ++i) {
            char* stop = nullptr;
            const std::string one = digits.substr(i * kSumDigits, kSumDigits);
            sums[i] = std::strtoull(one.c_str(), &stop, 16);
            if (stop != one.c_str() + kSumDigits) return State::Stale;
        }
    }
    bool allOld = true, allNew = f.checked;
    char mine[kBlock], theirs[kBlock];
    for (off_t at = 0; at < size; at += off_t(kBlock)) {
        const off_t end = std::min(at + off_t(kBlock), size);
        const size_t length = size_t(end - at);
        if (!readExactly(file, mine, length, at)) return State::Stale;
        const bool oldThere = end <= oldSize && readExactly(f.fd.get(), theirs, length, f.contentsAt + at);
        const bool isOld = oldThere && std::memcmp(mine, theirs, length) == 0;
        // A new block, possibly followed by old bytes where the new contents
        // ended inside it and the file was not cut yet.
        const off_t newEnd = std::min(at + off_t(kBlock), newSize);
        const bool isNew = f.checked && at < newSize && end >= newEnd &&
                           blockSum(mine, size_t(newEnd - at)) == sums[size_t(at / off_t(kBlock))] &&
                           (end == newEnd || (oldThere && std::memcmp(mine + (newEnd - at), theirs + (newEnd - at),
                                                                      size_t(end - newEnd)) == 0));
        if (!isOld && !isNew && f.checked) return State::Stale;
        allOld = allOld && isOld;
        allNew = allNew && isNew;
    }
    if (size == oldSize && allOld) return State::Old;
    if (!f.checked) return State::Unverifiable;
    if (size == newSize && allNew) return State::New;
    // The sizes the save's writes leave: before either write, after the
    // first, after the second, after the cut.
    const off_t half = off_t(FirstWriteEnd(size_t(newSize)));
    if (size != oldSize && size != newSize && size != std::max(oldSize, half) && size != std::max(oldSize, newSize))
        return State::Stale;
    return State::Torn;
}

bool readContents(const Found& f, std::string& out) {
    out.assign(size_t(f.oldSize), '\0');
    return readExactly(f.fd.get(), out.data(), out.size(), f.contentsAt);
}

std::vector<std::string> places(const Target& t) {
    std::vector<std::string> out{t.folder};
    for (std::string p : {UserCacheFolder(false), TempFolder()})
        if (!p.empty() && p != out.front() && (out.size() < 2 || p != out[1])) out.push_back(std::move(p));
    return out;
}

// Calls `seen` with every unlocked copy of this file that lies about: its
// folder, its name, the open copy and its header. Beside the file, where the
// name alone tells whose it is, a copy this user may not read is told too
// (not readable) once it was shared: a copy is private to its maker until its
// contents are whole, so one still private never got to the file. Stops when
// `seen` says so.
template <class F>
void forEachUnfinished(const Target& t, const FileSeen& file, F seen) {
    bool beside = true;
    for (const std::string& place : places(t)) {
        DIR* dir = ::opendir(place.c_str());
        if (!dir) continue;
        bool more = true;
        while (more) {
            const dirent* e = ::readdir(dir);
            if (!e) break;
            if (!IsSiblingName(t, kTag, e->d_name)) continue;
            Found f;
            f.fd.reset(::openat(::dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
            struct stat st {};
            if (!f.fd.ok()) {
                if (errno != EACCES || !beside || ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0)
                    continue;
                f.readable = false;
                f.path = place + "/" + e->d_name;
                more = seen(::dirfd(dir), e->d_name, st, f);
                continue;
            }
            if (::fstat(f.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            if (WriterHolds(f.fd.get())) continue;  // its save still runs
            if (!readHeader(f.fd.get(), file, st, f) && !leftOverEmpty(f.fd.get(), st)) continue;
            f.path = place + "/" + e->d_name;
            more = seen(::dirfd(dir), e->d_name, st, f);
        }
        ::closedir(dir);
        beside = false;
        if (!more) return;
    }
}

}  // namespace

size_t FirstWriteEnd(size_t size) { return size / 2 / kBlock * kBlock; }

bool MakeRollbackCopy(const Target& t, int file, const struct stat& st, std::string_view newContents,
                      RollbackCopy& copy) {
    for (int i = 0; i < 3; ++i) {
        // The cache folder is made only when the folder of the file refused the copy.
        const std::string place = i == 0 ? t.folder : i == 1 ? UserCacheFolder() : TempFolder();
        if (place.empty()) continue;
        Fd fd = CreateSibling(place, t, kTag, copy.path);
        if (!fd.ok()) continue;
        SaveStep("copy created");
        if (fill(fd.get(), file, st, t.path, newContents, i == 0, copy.contentsAt) && SyncFolder(place)) {
            copy.fd = std::move(fd);
            SaveStep("copy complete");
            return true;
        }
        ::unlink(copy.path.c_str());
    }
    copy.path.clear();
    return false;
}

bool PutBack(const RollbackCopy& copy, int file) {
    const auto size = copyRange(copy.fd.get(), copy.contentsAt, file, 0);
    return size && ::ftruncate(file, *size) == 0 && ::fsync(file) == 0;
}

Recovery RecoverUnfinished(const Target& t, int file, std::string& copyPath) {
    FileSeen seen{{}, birthOf(file), headerPath(t.path)};
    if (::fstat(file, &seen.st) != 0) return Recovery::None;
    Recovery result = Recovery::None;
    forEachUnfinished(t, seen, [&](int dir, const char* name, const struct stat& copySt, Found& f) {
        if (!f.readable || !trusted(copySt, file, seen.st)) return true;
        const bool removable = mayRemove(dir, copySt);
        if (f.complete) {
            switch (classify(file, f)) {
                case State::Torn: {
                    RollbackCopy copy{std::move(f.fd), f.path, f.contentsAt};
                    copyPath = f.path;
                    if (!PutBack(copy, file)) {
                        result = Recovery::Failed;
                        return false;
                    }
                    result = Recovery::Restored;
                    break;
                }
                case State::Unverifiable:
                    if (copyPath.empty()) copyPath = f.path;
                    return true;
                default: break;
            }
        }
        // Put back, or with nothing to undo: either way no use any more.
        if (removable) ::unlinkat(dir, name, 0);
        return true;
    });
    return result;
}

std::string FindUnfinished(const Target& t, int file) {
    FileSeen seen{{}, birthOf(file), headerPath(t.path)};
    if (::fstat(file, &seen.st) != 0) return {};
    std::string found;
    forEachUnfinished(t, seen, [&](int, const char*, const struct stat& copySt, Found& f) {
        if (trusted(copySt, file, seen.st)) found = f.path;
        return found.empty();
    });
    return found;
}

Version WholeVersion(const Target& t, int file, std::string& contents, std::string& copyPath) {
    FileSeen seen{{}, birthOf(file), headerPath(t.path)};
    if (::fstat(file, &seen.st) != 0) return Version::File;
    Version result = Version::File;
    forEachUnfinished(t, seen, [&](int, const char*, const struct stat& copySt, Found& f) {
        if (!trusted(copySt, file, seen.st) || (f.readable && !f.complete)) return true;
        copyPath = f.path;
        if (!f.readable) {
            result = Version::Unknown;
            return false;
        }
        switch (classify(file, f)) {
            case State::Torn: result = readContents(f, contents) ? Version::Copy : Version::Unknown; return false;
            case State::Unverifiable: return true;
            default: copyPath.clear(); return true;
        }
    });
    return result;
}

}  // namespace vrt::platform
