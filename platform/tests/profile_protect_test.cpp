// What a save may replace: files its user may not write stay byte for byte,
// and links stay links while the files they name are written.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/file_lock.h"
#include "platform/profile.h"
#include "platform/tests/save_children.h"
#include "platform/tests/temp_dir.h"

using vrt::platform::ProfileFile;
using vrt::platform::ReadProfileString;
using vrt::platform::WriteProfileString;
using vrt::test::AsOrdinaryUser;
using vrt::test::filesIn;
using vrt::test::InChild;
using vrt::test::readFile;
using vrt::test::TempDir;
using vrt::test::writeFile;

namespace fs = std::filesystem;

namespace {

const std::string kOld = "[S]\r\nk=1\r\n; kept\r\n";

}  // namespace

// A file without any write bit is read-only for every user, root included.
TEST(ProfileProtect, FileWithoutWriteBitsIsRefused) {
    TempDir dir;
    for (const mode_t mode : {0444, 0400, 0555}) {
        SCOPED_TRACE(mode);
        const std::string path = dir.file("ro.tag");
        fs::remove(path);
        writeFile(path, kOld);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ProfileFile p(path);
        ASSERT_TRUE(p.existed());
        p.write("S", "k", "2");
        EXPECT_FALSE(p.save());
        EXPECT_FALSE(WriteProfileString(path, "S", "new", "v"));
        EXPECT_EQ(readFile(path), kOld);
        EXPECT_EQ(filesIn(dir.path()), 1u);  // no temporary file left
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

// Write bits that are not the user's: the folder would let a rename replace
// the file, the file's own mode does not.
TEST(ProfileProtect, FileTheUserMayNotWriteIsRefused) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir.file("theirs.ini");
    writeFile(path, kOld);
    // Readable by everyone, writable by the group alone.
    ASSERT_EQ(::chmod(path.c_str(), 0464), 0);
    const bool refused = AsOrdinaryUser([&] {
        ProfileFile p(path);
        if (!p.existed()) return false;
        p.write("S", "k", "2");
        return !p.save() && !WriteProfileString(path, "S", "k", "3");
    });
    EXPECT_TRUE(refused);
    EXPECT_EQ(readFile(path), kOld);
    EXPECT_EQ(filesIn(dir.path()), 1u);

    // The same file with its owner's write bit is written, as before.
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    EXPECT_TRUE(WriteProfileString(path, "S", "k", "4"));
    EXPECT_EQ(ReadProfileString(path, "S", "k", ""), "4");
}

TEST(ProfileProtect, LinksStayAndTheirTargetsAreWritten) {
    TempDir dir;
    fs::create_directory(dir.file("sub"));

    // A dangling link: its target is created beside where it points.
    const std::string dangling = dir.file("dangling.ini");
    fs::create_symlink("sub/new.ini", dangling);
    ASSERT_TRUE(WriteProfileString(dangling, "S", "k", "1"));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file("sub/new.ini"))));
    EXPECT_EQ(readFile(dir.file("sub/new.ini")), "[S]\r\nk=1\r\n");
    EXPECT_EQ(filesIn(dir.file("sub")), 1u);

    // A live link, through a second link: the file at the end changes.
    const std::string chain = dir.file("chain.ini");
    fs::create_symlink("dangling.ini", chain);
    ASSERT_TRUE(WriteProfileString(chain, "S", "k", "2"));
    EXPECT_TRUE(fs::is_symlink(chain) && fs::is_symlink(dangling));
    EXPECT_EQ(ReadProfileString(dir.file("sub/new.ini"), "S", "k", ""), "2");
    EXPECT_EQ(filesIn(dir.path()), 3u);  // sub, and the two links
    EXPECT_EQ(filesIn(dir.file("sub")), 1u);

    // A link to a read-only file: nothing changes, neither link nor file.
    ASSERT_EQ(::chmod(dir.file("sub/new.ini").c_str(), 0444), 0);
    EXPECT_FALSE(WriteProfileString(chain, "S", "k", "3"));
    EXPECT_TRUE(fs::is_symlink(chain));
    EXPECT_EQ(ReadProfileString(dir.file("sub/new.ini"), "S", "k", ""), "2");

    // A link that names itself round a loop is refused.
    fs::create_symlink("loop2.ini", dir.file("loop1.ini"));
    fs::create_symlink("loop1.ini", dir.file("loop2.ini"));
    EXPECT_FALSE(WriteProfileString(dir.file("loop1.ini"), "S", "k", "1"));
    EXPECT_TRUE(fs::is_symlink(dir.file("loop1.ini")) && fs::is_symlink(dir.file("loop2.ini")));

    // A dangling link into a missing folder fails and stays.
    const std::string nowhere = dir.file("nowhere.ini");
    fs::create_symlink("no/such/folder.ini", nowhere);
    EXPECT_FALSE(WriteProfileString(nowhere, "S", "k", "1"));
    EXPECT_TRUE(fs::is_symlink(nowhere));
}

// Nothing waits on a FIFO: it reads as a file that cannot be read, and a save
// over it, even one that first found no file there, is refused.
TEST(ProfileProtect, AFifoIsNeverWaitedOn) {
    TempDir dir;
    const std::string fifo = dir.file("p.ini");
    const std::string later = dir.file("later.ini");
    fs::create_symlink("p.ini", dir.file("link.ini"));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    EXPECT_TRUE(InChild([&] {
        ProfileFile p(fifo);
        ProfileFile viaLink(dir.file("link.ini"));
        ProfileFile missing(later);
        if (!p.readFailed() || !viaLink.readFailed() || missing.readFailed()) return false;
        p.write("S", "k", "v");
        missing.write("S", "k", "v");
        if (::mkfifo(later.c_str(), 0666) != 0) return false;
        return !p.save() && !missing.save() && !WriteProfileString(dir.file("link.ini"), "S", "k", "v") &&
               ReadProfileString(fifo, "S", "k", "d") == "d";
    }));
    EXPECT_TRUE(fs::is_fifo(fifo) && fs::is_fifo(later));
    EXPECT_EQ(filesIn(dir.path()), 3u);
}

// Saves by a user who is not the file's owner, or whose folder does not take
// a rename, keep the file's owner, group, mode and links.
TEST(ProfileProtect, SavesKeepOwnerGroupModeAndLinks) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make the files of other users";
    constexpr uid_t kUser = 3333, kOther = 1111;
    constexpr gid_t kUserGroup = 3333, kShared = 2222;
    struct Case {
        const char* what;
        mode_t folderMode;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        bool twoLinks;
        bool byRoot = false;
    };
    const Case cases[] = {
        {"shared file", 0777, kOther, kShared, 0664, false},
        {"sticky folder", 01777, kOther, kShared, 0664, false},
        {"folder the user may not write", 0755, kUser, kShared, 0640, false},
        {"two links", 0777, kUser, kUserGroup, 0600, true},
        {"own file of a group of the user's", 0777, kUser, kShared, 02640, false},
        {"another user's file saved by root", 0700, kOther, kShared, 0664, false, true},
    };
    const std::string old = "[S]\r\nk=1000000\r\n; kept\r\n";
    const std::string saved = "[S]\r\nk=2\r\n; kept\r\n";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string cache = dir.file("cache");
    fs::create_directory(cache);
    ASSERT_EQ(::chmod(cache.c_str(), 0777), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string folder = dir.file("f" + std::to_string(i));
        const std::string path = folder + "/p.ini";
        const std::string other = folder + "/other.ini";
        fs::create_directory(folder);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        writeFile(path, old);
        ASSERT_EQ(::chown(path.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        if (c.twoLinks) {
            ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
        }
        const bool ok = InChild(
            [&] {
                ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
                return WriteProfileString(path, "S", "k", "2");
            },
            c.byRoot ? 0 : kUser, kUserGroup, {kUserGroup, kShared});
        EXPECT_TRUE(ok);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_nlink, c.twoLinks ? 2u : 1u);
        EXPECT_EQ(readFile(path), saved);
        if (c.twoLinks) {
            EXPECT_EQ(readFile(other), saved);
        }
        EXPECT_EQ(filesIn(folder), c.twoLinks ? 2u : 1u);  // no temporary file or copy left
    }
    EXPECT_TRUE(!fs::exists(cache + "/vrt") || filesIn(cache + "/vrt") == 0);
}

// A write cut short by the file size limit is reported, and the old contents
// stay whole: in the file, or in the copy the save names. An in-place write
// that would pass the limit does not start.
TEST(ProfileProtect, AWriteCutShortLeavesTheOldContentsWhole) {
    for (const bool twoLinks : {false, true}) {  // replaced by rename, written in place
        SCOPED_TRACE(twoLinks);
        TempDir dir;
        const std::string path = dir.file("p.ini");
        writeFile(path, kOld);
        if (twoLinks) {
            ASSERT_EQ(::link(path.c_str(), dir.file("other.ini").c_str()), 0);
        }
        EXPECT_TRUE(InChild([&] {
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = kOld.size() + 100;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
            vrt::platform::SetSaveStepHook(+[](const char* step) {
                if (std::string_view(step) == "copy created") ::_exit(2);
            });
            ProfileFile p(path);
            p.write("S", "k", std::string(8192, 'x'));
            if (p.save()) return false;
            return readFile(path) == kOld || (!p.keptCopy().empty() && readFile(p.keptCopy()) == kOld);
        }));
        EXPECT_EQ(readFile(path), kOld);
        EXPECT_EQ(filesIn(dir.path()), twoLinks ? 2u : 1u);
    }
}

// Temporary files of a save that was killed go with the next save of the same
// file, whatever lock a reader holds on them; those of running saves (told by
// their write lock, whatever their process id says), of other files, of other users and look-alikes stay. A name that
// fits the folder can always be saved, however long.
TEST(ProfileProtect, StaleTemporariesGoAndLongNamesSave) {
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const pid_t dead = ::fork();
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string deadTag = ".tmp" + std::to_string(dead) + "_3";

    const std::string longName(250, 'n');
    const std::string cutStale = longName.substr(0, 255 - deadTag.size()) + deadTag;
    const std::string running = "p.ini.tmp" + std::to_string(dead) + "_4";  // a save in another PID namespace
    const std::string othersTemp = "p.ini.tmp" + std::to_string(dead) + "_5";
    const std::vector<std::string> stale{"p.ini" + deadTag, cutStale};
    std::vector<std::string> kept{running, "q.ini" + deadTag, "p.ini.tmpx_1", "p.ini.tmp20240101_1"};
    for (const auto& name : stale) writeFile(dir.file(name), "x");
    for (const auto& name : kept) writeFile(dir.file(name), "x");
    if (::geteuid() == 0) {
        writeFile(dir.file(othersTemp), "x");
        ASSERT_EQ(::chown(dir.file(othersTemp).c_str(), 1111, 1111), 0);
        kept.push_back(othersTemp);
    }
    const int runningFd = ::open(dir.file(running).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(vrt::test::HoldLock(runningFd, F_WRLCK));
    // A reader's locks on a stale one do not keep it.
    const int readerFd = ::open(dir.file(stale[0]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(readerFd, LOCK_EX), 0);
    ASSERT_TRUE(vrt::test::HoldLock(readerFd, F_RDLCK));

    ASSERT_TRUE(WriteProfileString(dir.file("p.ini"), "S", "k", "1"));
    ASSERT_TRUE(WriteProfileString(dir.file(longName), "S", "k", "1"));
    ASSERT_TRUE(WriteProfileString(dir.file(longName), "S", "k", "2"));
    ::close(runningFd);
    ::close(readerFd);
    EXPECT_EQ(ReadProfileString(dir.file(longName), "S", "k", ""), "2");
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir.file(name))) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir.file(name))) << name;
    EXPECT_EQ(filesIn(dir.path()), kept.size() + 2);
}

namespace {

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

}  // namespace

// An owner's save keeps the ACL that shares the file and its user attributes.
TEST(ProfileProtect, AnOwnersSaveKeepsAclAndAttributes) {
    if (std::system("command -v setfacl && command -v getfattr && command -v setfattr >/dev/null") != 0)
        GTEST_SKIP() << "needs the acl and attr tools";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string path = dir.file("p.tag");
    writeFile(path, kOld);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(std::system(("setfacl -m u:1111:rw,g::r,m::rw " + path + " && setfattr -n user.origin -v plant " + path)
                              .c_str()),
              0);
    const std::string show = "cd " + dir.path() + " && getfacl -n p.tag && getfattr -d -m - p.tag";
    const std::string before = commandOutput(show);
    ASSERT_NE(before.find("user:1111:rw-"), std::string::npos);

    EXPECT_TRUE(AsOrdinaryUser([&] { return WriteProfileString(path, "S", "k", "2"); }));
    EXPECT_EQ(commandOutput(show), before);
    EXPECT_EQ(ReadProfileString(path, "S", "k", ""), "2");
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

namespace {

std::vector<std::string>* modesSeen = nullptr;
std::string modesFolder;

void recordModes(const char* step) {
    for (const auto& e : fs::directory_iterator(modesFolder)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) == 0 && (st.st_mode & 0077) != 0)
            modesSeen->push_back(std::string(step) + ": " + e.path().filename().string() + " " +
                                 std::to_string(st.st_mode & 07777));
    }
}

}  // namespace

// Under umask 000 no file a save makes, temporary or copy, lets anyone but
// its maker in while the file itself is private.
TEST(ProfileProtect, FilesASaveMakesArePrivateUnderAnOpenUmask) {
    TempDir dir;
    const std::string path = dir.file("p.ini");
    writeFile(path, kOld);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(::link(path.c_str(), dir.file("q.ini").c_str()), 0);
    std::vector<std::string> seen;
    modesSeen = &seen;
    modesFolder = dir.path();
    const mode_t oldMask = ::umask(0);
    vrt::platform::SetSaveStepHook(recordModes);
    EXPECT_TRUE(WriteProfileString(path, "S", "k", "in place"));  // two links: written in place after a copy
    ASSERT_EQ(::unlink(dir.file("q.ini").c_str()), 0);
    EXPECT_TRUE(WriteProfileString(path, "S", "k", "renamed"));  // one link: a temporary renamed over it
    vrt::platform::SetSaveStepHook(nullptr);
    ::umask(oldMask);
    EXPECT_EQ(seen, std::vector<std::string>{});
    EXPECT_EQ(ReadProfileString(path, "S", "k", ""), "renamed");
}

namespace {

// Several 4 KiB blocks each, so an in-place write killed half way is a mix.
const std::string kBigOld = "[S]\r\nk=1\r\n; " + std::string(10000, 'o') + "\r\n";
const std::string kBigNew = "[S]\r\nk=2\r\n; " + std::string(13000, 'n') + "\r\n";

constexpr uid_t kOwner = 3333, kCoWriter = 1111, kOutsider = 4444;
constexpr gid_t kShared = 2222;

// The rollback copies beside `path`.
std::vector<std::string> copiesOf(const std::string& path) {
    std::vector<std::string> out;
    const fs::path p(path);
    for (const auto& e : fs::directory_iterator(p.parent_path()))
        if (e.path().filename().string().starts_with(p.filename().string() + ".bak")) out.push_back(e.path());
    return out;
}

// A folder of `mode` and `group`, with p.ini holding kBigOld.
std::string sharedFile(const TempDir& dir, const std::string& name, mode_t mode, uid_t owner, mode_t fileMode,
                       bool twoLinks, gid_t group = kShared) {
    const std::string folder = dir.file(name), path = folder + "/p.ini";
    fs::create_directory(folder);
    EXPECT_EQ(::chown(folder.c_str(), 0, group), 0);
    EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
    writeFile(path, kBigOld);
    EXPECT_EQ(::chown(path.c_str(), owner, group), 0);
    EXPECT_EQ(::chmod(path.c_str(), fileMode), 0);
    if (twoLinks) {
        EXPECT_EQ(::link(path.c_str(), (folder + "/q.ini").c_str()), 0);
    }
    return path;
}

}  // namespace

// A co-writer's copy in a sticky folder, which the owner may not remove,
// never locks the owner out: the owner's load puts the old contents back
// when the file is torn, reads it when it is whole, and saves normally. The
// co-writer removes the copy later.
TEST(ProfileProtect, ACoWritersCopyInAStickyFolderNeverLocksTheOwnerOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as other users";
    // Whether a copy counts depends on its owner's groups as the system
    // knows them: the co-writer is a system user, sharing its own group.
    const passwd* known = ::getpwnam("daemon");
    if (!known || known->pw_uid == 0) GTEST_SKIP() << "needs the system user daemon";
    const uid_t coWriter = known->pw_uid;
    const gid_t group = known->pw_gid;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const bool torn : {true, false}) {
        SCOPED_TRACE(torn);
        const std::string path = sharedFile(dir, torn ? "torn" : "whole", 01777, kOwner, 0664, false, group);
        ASSERT_TRUE(vrt::test::SaveKilledAt(path, kBigNew, torn ? "file half written" : "file written", coWriter,
                                            group, {group}));
        ASSERT_EQ(copiesOf(path).size(), 1u);
        EXPECT_TRUE(InChild(
            [&] {
                const ProfileFile loaded(path);
                return !loaded.readFailed() && loaded.text() == (torn ? kBigOld : kBigNew) &&
                       loaded.notes().restored == torn && WriteProfileString(path, "S", "k", "3") &&
                       ReadProfileString(path, "S", "k", "") == "3";
            },
            kOwner, kOwner, {kOwner, group}));
        EXPECT_EQ(ReadProfileString(path, "S", "k", ""), "3");
        // The file was replaced since: the co-writer's next load removes its copy.
        EXPECT_TRUE(InChild([&] { return ProfileFile(path).read("S", "k", "") == "3"; }, coWriter, group, {group}));
        EXPECT_EQ(copiesOf(path).size(), 0u);
    }
}

// A user who may only read the file, or a load that cannot have it to itself
// at once because a reader holds it, reads one whole version beside the copy
// of a save killed halfway: the old contents from the copy, the file when it
// is whole, else a failure naming the copy. Nothing waits for the reader.
TEST(ProfileProtect, AReaderBesideACopyReadsOneWholeVersion) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as other users";
    struct Case {
        const char* what;
        const char* step;
        uid_t loader;
        bool copyReadable, readerHoldsTheFile;
        const std::string* expected;  // nullptr: the load fails
    };
    const Case cases[] = {
        {"read-only user, torn file", "file half written", kOutsider, true, false, &kBigOld},
        {"read-only user, whole file", "file written", kOutsider, true, false, &kBigNew},
        {"read-only user, copy unreadable", "file half written", kOutsider, false, false, nullptr},
        {"read-only user, copy never shared", "copy written", kOutsider, false, false, &kBigOld},
        {"writer beside a reader", "file half written", kCoWriter, true, true, &kBigOld},
    };
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const std::string path = sharedFile(dir, "r" + std::to_string(i), 0777, kCoWriter, 0644, true);
        ASSERT_TRUE(vrt::test::SaveKilledAt(path, kBigNew, c.step, kCoWriter, kCoWriter, {kCoWriter}));
        const std::vector<std::string> copies = copiesOf(path);
        ASSERT_EQ(copies.size(), 1u);
        if (!c.copyReadable && c.expected) {
            ASSERT_EQ(fs::status(copies[0]).permissions(), fs::perms(0600));
        } else if (!c.copyReadable) {
            ASSERT_EQ(::chmod(copies[0].c_str(), 0640), 0);  // shared with a group the reader is not in
        }
        const std::string onDisk = readFile(path);
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (c.readerHoldsTheFile) {
            ASSERT_TRUE(vrt::platform::TryLock(reader, vrt::platform::LockKind::Shared));
        }
        EXPECT_TRUE(InChild(
            [&] {
                vrt::platform::SetFileLockWait(std::chrono::seconds(60));  // a wait ends the child
                const ProfileFile loaded(path);
                if (!c.expected) return loaded.readFailed() && loaded.notes().unfinishedCopy == copies[0];
                return !loaded.readFailed() && loaded.text() == *c.expected && !loaded.notes().busy;
            },
            c.loader, c.loader, {c.loader}));
        ::close(reader);
        EXPECT_EQ(readFile(path), onDisk);
    }
}

// Only a copy whose owner may write the file counts. In a setgid folder a
// copy gets the file's group whoever makes it: one planted there by a user
// outside that group changes nothing, while the copy of a user whom the
// file's ACL lets write is put back.
TEST(ProfileProtect, OnlyTheCopyOfAWriterOfTheFileCounts) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as other users";
    if (std::system("command -v setfacl >/dev/null") != 0) GTEST_SKIP() << "needs the acl tools";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    for (const bool planted : {true, false}) {
        SCOPED_TRACE(planted);
        const std::string path = sharedFile(dir, planted ? "planted" : "acl", 03777, kOwner, 0664, true);
        ASSERT_EQ(std::system(("setfacl -m u:" + std::to_string(kOutsider) + ":" + (planted ? "r" : "rw") + " " + path)
                                  .c_str()),
                  0);
        // The outsider may not write the file: the plant is the victim's own
        // copy with other old contents, handed to the outsider.
        const uid_t saver = planted ? kOwner : kOutsider;
        ASSERT_TRUE(vrt::test::SaveKilledAt(path, kBigNew, "file half written", saver, saver, {saver, kShared}));
        const std::vector<std::string> copies = copiesOf(path);
        ASSERT_EQ(copies.size(), 1u);
        if (planted) {
            std::string plant = readFile(copies[0]);
            plant.replace(plant.size() - kBigOld.size(), 8, "[S]\r\nk=9");
            fs::remove(copies[0]);
            writeFile(copies[0], plant);
            ASSERT_EQ(::chown(copies[0].c_str(), kOutsider, kShared), 0);
            ASSERT_EQ(::chmod(copies[0].c_str(), 0640), 0);
        }
        const std::string torn = readFile(path);
        EXPECT_TRUE(InChild([&] { return ProfileFile(path).notes().restored == !planted; }, kOwner, kOwner,
                            {kOwner, kShared}));
        EXPECT_EQ(readFile(path), planted ? torn : kBigOld);
    }
}

// A symbolic link at a file's name is followed only when it, and each link
// after it, belongs to the user or to the folder's owner. Another user's link
// planted in a shared folder, dangling or not, fails the load and the save:
// both name it, and it and the file it points at stay as they were.
TEST(ProfileProtect, OnlyTrustedLinksAreFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several users";
    constexpr uid_t kVictim = 3333, kPlanter = 4444;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);  // shared, and the folder's owner is root
    const std::string notes = "my own notes\n";
    struct Link {
        const char* name;
        const char* target;
        uid_t owner;
        const char* untrusted;  // the link named, or nullptr when the chain is followed
    };
    const Link links[] = {
        {"planted.tag", "notes.txt", kPlanter, "planted.tag"},
        {"dangling.tag", "made.tag", kPlanter, "dangling.tag"},
        {"mine.tag", "planted.tag", kVictim, "planted.tag"},
        {"folders.tag", "notes.txt", 0, nullptr},
    };
    for (const Link& l : links) {
        SCOPED_TRACE(l.name);
        writeFile(dir.file("notes.txt"), notes);
        ASSERT_EQ(::chown(dir.file("notes.txt").c_str(), kVictim, kVictim), 0);
        const std::string link = dir.file(l.name);
        fs::create_symlink(l.target, link);
        ASSERT_EQ(::lchown(link.c_str(), l.owner, l.owner), 0);
        const std::string named = l.untrusted ? dir.file(l.untrusted) : "";
        EXPECT_TRUE(InChild(
            [&] {
                std::string text;
                vrt::platform::FileNotes loaded, saved;
                const auto read = vrt::platform::ReadRegularFile(link, text, &loaded);
                const bool written = vrt::platform::SaveWholeFile(link, "[S]\r\nk=1\r\n", nullptr, &saved);
                if (!l.untrusted) return read == vrt::platform::ReadResult::Read && text == notes && written;
                return read == vrt::platform::ReadResult::Failed && loaded.untrustedLink == named && !written &&
                       saved.untrustedLink == named;
            },
            kVictim, kVictim));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(readFile(dir.file("notes.txt")), l.untrusted ? notes : "[S]\r\nk=1\r\n");
        EXPECT_FALSE(fs::exists(dir.file("made.tag")));
        EXPECT_EQ(filesIn(dir.path()), std::size_t(&l - links) + 2);  // notes.txt and the links so far
    }
}

namespace {

bool hasAcl(const std::string& path) {
    return ::getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

bool canRead(const std::string& path, uid_t uid, std::vector<gid_t> groups = {}) {
    return InChild([&] { return ::access(path.c_str(), R_OK) == 0; }, uid, uid, groups);
}

}  // namespace

// The rollback copy of a save killed midway may be read by exactly those who
// may read the file when it lies beside it (it carries the file's ACL), and
// by its maker alone anywhere else, whatever the umask or the folder's
// default ACL.
TEST(ProfileProtect, ACopyIsReadOnlyByThoseWhoMayReadTheFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as several users";
    if (std::system("command -v setfacl >/dev/null") != 0) GTEST_SKIP() << "needs the acl tools";
    constexpr uid_t kSaver = 3333, kNamed = 4444, kMember = 5555;
    constexpr gid_t kGroup = 2222;
    for (const bool beside : {true, false}) {
        SCOPED_TRACE(beside ? "beside the file" : "in the temp folder");
        TempDir dir;
        const std::string folder = dir.file("f"), tmp = dir.file("tmp");
        fs::create_directory(folder);
        fs::create_directory(tmp);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755) | ::chmod(tmp.c_str(), 0777), 0);
        // Only the folder's owner may add files to it where the copy goes elsewhere.
        ASSERT_EQ(::chown(folder.c_str(), beside ? kSaver : 0, kGroup) | ::chmod(folder.c_str(), 0755), 0);
        const std::string path = folder + "/p.ini";
        writeFile(path, kOld);
        ASSERT_EQ(::chown(path.c_str(), kSaver, kGroup) | ::chmod(path.c_str(), 0640), 0);
        ASSERT_EQ(::link(path.c_str(), (folder + "/q.ini").c_str()), 0);  // written in place, after a copy
        ASSERT_EQ(std::system(("setfacl -m g::-,u:" + std::to_string(kNamed) + ":r " + path +
                               " && setfacl -d -m o::r,u:" + std::to_string(kMember) + ":rw " + tmp)
                                  .c_str()),
                  0);
        InChild(
            [&] {
                ::umask(0);
                ::unsetenv("XDG_CACHE_HOME");
                ::setenv("HOME", "/nonexistent", 1);
                ::setenv("TMPDIR", tmp.c_str(), 1);
                vrt::platform::SetSaveStepHook([](const char* step) {
                    if (std::string_view(step) == "file half written") ::raise(SIGKILL);
                });
                return vrt::platform::SaveWholeFile(path, "[S]\r\nk=2\r\n");
            },
            kSaver, kSaver, {kGroup});
        std::string copy;
        for (const std::string& place : {folder, tmp})
            for (const auto& e : fs::directory_iterator(place))
                if (e.path().filename().string().starts_with("p.ini.bak")) copy = e.path();
        ASSERT_FALSE(copy.empty());
        EXPECT_EQ(copy.starts_with(folder), beside);
        EXPECT_FALSE(canRead(path, kMember, {kGroup}));
        EXPECT_TRUE(canRead(path, kNamed));
        EXPECT_FALSE(canRead(copy, kMember, {kGroup}));
        EXPECT_EQ(canRead(copy, kNamed), beside);
        EXPECT_TRUE(canRead(copy, kSaver));
        struct stat st {};
        ASSERT_EQ(::stat(copy.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, beside ? 0640u : 0600u);  // the group class: the ACL's mask
        EXPECT_EQ(hasAcl(copy), beside);
    }
}
