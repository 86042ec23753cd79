// Saves that are interrupted or run at once: every load gives one whole
// version, and the file on disk is whole again after the next load.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_io.h"
#include "platform/file_lock.h"
#include "platform/profile.h"
#include "platform/tests/save_children.h"
#include "platform/tests/temp_dir.h"

using vrt::platform::ProfileFile;
using vrt::platform::ReadRegularFile;
using vrt::platform::ReadResult;
using vrt::platform::SaveWholeFile;
using vrt::platform::SetSaveStepHook;
using vrt::test::filesIn;
using vrt::test::readFile;
using vrt::test::TempDir;
using vrt::test::writeFile;

namespace fs = std::filesystem;

namespace {

// Several 4 KiB blocks each, so an in-place write cut half way is a mix.
const std::string kOld = "[S]\r\nk=old\r\n; " + std::string(10000, 'o') + "\r\n";
const std::string kNew = "[S]\r\nk=new, and longer than the old value\r\n; " + std::string(13000, 'n') + "\r\n";

std::vector<std::string> stepsSeen;
void recordStep(const char* step) { stepsSeen.emplace_back(step); }

bool saveKilledAt(const std::string& path, const char* step) { return vrt::test::SaveKilledAt(path, kNew, step); }

// Makes a file that a save writes in place (it has a second link) or
// replaces by a rename.
std::string makeFile(const TempDir& dir, bool inPlace) {
    const std::string path = dir.file("p.ini");
    fs::remove(path);
    fs::remove(dir.file("q.ini"));
    writeFile(path, kOld);
    ::chmod(path.c_str(), 0640);
    if (inPlace) ::link(path.c_str(), dir.file("q.ini").c_str());
    return path;
}

const std::vector<std::string> kRenameSteps{"temp created", "temp written", "temp ready", "renamed", "folder synced"};
const std::vector<std::string> kInPlaceSteps{"copy created",      "copy written", "copy complete",
                                             "file half written", "file written", "copy removed"};

}  // namespace

// A save renamed into place is on the disk once reported: the folder is
// synced after the rename. An in-place write starts only once its copy is
// complete, and the copy goes only after the file is written whole.
TEST(ProfileInterrupt, StepsOfASave) {
    TempDir dir;
    ::setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    for (const bool inPlace : {false, true}) {
        const std::string path = makeFile(dir, inPlace);
        stepsSeen.clear();
        SetSaveStepHook(recordStep);
        EXPECT_TRUE(SaveWholeFile(path, kNew));
        SetSaveStepHook(nullptr);
        EXPECT_EQ(stepsSeen, inPlace ? kInPlaceSteps : kRenameSteps);
    }
    ::unsetenv("XDG_CACHE_HOME");
}

// A save killed at any step leaves one whole version: the old one until the
// save was done, the new one after. An in-place write cut between its steps
// leaves a mix of both, which the next load puts back, saying so; a copy
// whose file is wholly old or wholly new has nothing to undo. Either way the
// copy goes, and the next save removes what a killed rename left.
TEST(ProfileInterrupt, ASaveKilledAtAnyStepLeavesOneWholeVersion) {
    TempDir dir;
    const std::string cache = dir.file("cache");
    fs::create_directory(cache);
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    for (const bool inPlace : {false, true}) {
        for (const std::string& step : inPlace ? kInPlaceSteps : kRenameSteps) {
            SCOPED_TRACE(step);
            const std::string path = makeFile(dir, inPlace);
            EXPECT_TRUE(saveKilledAt(path, step.c_str()));
            const bool done = step == "renamed" || step == "folder synced" || step == "file written" ||
                              step == "copy removed";
            const bool torn = step == "file half written";
            int reader = -1;
            if (step == "copy complete" || torn || step == "file written") {
                // The copy may be read by those who may read the file; a
                // reader's locks on it do not make its save look alive.
                for (const auto& e : fs::directory_iterator(dir.path())) {
                    if (e.path().filename().string().starts_with("p.ini.bak")) {
                        EXPECT_EQ(fs::status(e.path()).permissions(), fs::perms(0640));
                        reader = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
                        EXPECT_EQ(::flock(reader, LOCK_EX), 0);
                        EXPECT_TRUE(vrt::test::HoldLock(reader, F_RDLCK));
                    }
                }
            }
            if (torn) {
                EXPECT_NE(readFile(path), kOld);
                EXPECT_NE(readFile(path), kNew);
            }

            const ProfileFile loaded(path);
            if (reader >= 0) ::close(reader);
            EXPECT_FALSE(loaded.readFailed());
            EXPECT_EQ(loaded.text(), done ? kNew : kOld);
            EXPECT_EQ(readFile(path), loaded.text());
            EXPECT_EQ(loaded.notes().restored, torn);
            EXPECT_EQ(!loaded.notes().unfinishedCopy.empty(), torn);
            EXPECT_EQ(filesIn(dir.path()), inPlace ? 3u : 2u + (step == "temp created" || step == "temp written" ||
                                                                step == "temp ready"));
            ASSERT_TRUE(SaveWholeFile(path, kOld));
            EXPECT_EQ(filesIn(dir.path()), inPlace ? 3u : 2u);  // p.ini, q.ini, cache
            EXPECT_TRUE(!fs::exists(cache + "/vrt") || filesIn(cache + "/vrt") == 0);
        }
    }
    ::unsetenv("XDG_CACHE_HOME");
}

// The copy of a killed save stays beside a file that was then removed; a new
// file made at its name may get the old one's inode number (simulated here by
// giving the copy the new file's). Its contents are never taken for torn,
// even when they are the very mix the copy would undo.
TEST(ProfileInterrupt, ACopyOfARemovedFileIsNotPutBackOverANewOne) {
    TempDir dir;
    ::setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    const std::string path = makeFile(dir, true);
    ASSERT_TRUE(saveKilledAt(path, "file half written"));
    const std::string mix = readFile(path);
    fs::remove(path);
    fs::remove(dir.file("q.ini"));
    ::usleep(50000);  // born a clock tick later at least
    writeFile(path, mix);
    struct statx born {};
    ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &born), 0);
    if (!(born.stx_mask & STATX_BTIME)) GTEST_SKIP() << "the file system keeps no birth times";
    struct stat made {};
    ASSERT_EQ(::stat(path.c_str(), &made), 0);
    for (const auto& e : fs::directory_iterator(dir.path())) {
        if (!e.path().filename().string().starts_with("p.ini.bak")) continue;
        std::string copy = readFile(e.path());
        const size_t line = copy.find('\n') + 1, afterIno = copy.find(' ', copy.find(' ', line) + 1);
        copy.replace(line, afterIno - line, std::to_string(made.st_dev) + " " + std::to_string(made.st_ino));
        writeFile(e.path(), copy);
    }
    const ProfileFile loaded(path);
    EXPECT_EQ(loaded.text(), mix);
    EXPECT_FALSE(loaded.notes().restored);
    EXPECT_EQ(readFile(path), mix);
    ::unsetenv("XDG_CACHE_HOME");
}

// A copy whose file changed since it was made is stale: never put back,
// removed by whoever may. Here the file was edited in place (same inode);
// and a save of another user followed one killed halfway whose copy lies in
// its saver's cache, where only that saver finds it.
TEST(ProfileInterrupt, AStaleCopyIsNeverPutBack) {
    TempDir dir;
    ::setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);
    const std::string path = makeFile(dir, true);
    ASSERT_TRUE(saveKilledAt(path, "file half written"));
    std::string edited = readFile(path);  // one value changed, the length kept
    edited.replace(edited.find("k=new"), 5, "k=NEW");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << edited;
    const ProfileFile loaded(path);
    EXPECT_EQ(loaded.text(), edited);
    EXPECT_FALSE(loaded.notes().restored);
    EXPECT_EQ(readFile(path), edited);
    EXPECT_EQ(filesIn(dir.path()), 2u);  // p.ini, q.ini: the copy is gone
    ::unsetenv("XDG_CACHE_HOME");

    if (::geteuid() != 0) GTEST_SKIP() << "needs root to save as other users";
    constexpr uid_t kA = 3333, kB = 1111;
    constexpr gid_t kShared = 2222;
    const std::string folder = dir.file("f"), shared = folder + "/p.ini";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    fs::create_directory(folder);  // neither may create files in it: both write in place
    for (const uid_t user : {kA, kB}) {
        const std::string cache = dir.file("cache" + std::to_string(user));
        fs::create_directory(cache);
        ASSERT_EQ(::chown(cache.c_str(), user, user), 0);
    }
    writeFile(shared, kOld);
    ASSERT_EQ(::chown(shared.c_str(), 0, kShared), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
    ::setenv("XDG_CACHE_HOME", dir.file("cache3333").c_str(), 1);
    ASSERT_TRUE(vrt::test::SaveKilledAt(shared, kNew, "file half written", kA, kA, {kA, kShared}));
    ::setenv("XDG_CACHE_HOME", dir.file("cache1111").c_str(), 1);
    EXPECT_TRUE(vrt::test::InChild(
        [&] {
            ProfileFile p(shared);
            p.write("S", "k", "v3");
            return p.save();
        },
        kB, kB, {kB, kShared}));
    const std::string v3 = readFile(shared);
    ASSERT_NE(v3.find("k=v3"), std::string::npos);
    ::setenv("XDG_CACHE_HOME", dir.file("cache3333").c_str(), 1);
    EXPECT_TRUE(vrt::test::InChild([&] { return ProfileFile(shared).text() == v3; }, kA, kA, {kA, kShared}));
    EXPECT_EQ(readFile(shared), v3);
    EXPECT_EQ(filesIn(dir.file("cache3333/vrt")), 0u);
    ::unsetenv("XDG_CACHE_HOME");
}

// A copy of the first layout, without checksums, cannot tell a torn file
// from a later change: it is never put back, and stays, named, until the file
// holds exactly its contents again.
TEST(ProfileInterrupt, ACopyWithoutChecksumsIsNeverPutBack) {
    TempDir dir;
    const std::string path = makeFile(dir, true);
    ASSERT_TRUE(saveKilledAt(path, "file half written"));
    const std::string torn = readFile(path);
    std::string copyPath;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with("p.ini.bak")) copyPath = e.path();
    std::string copy = readFile(copyPath);
    const size_t sizesEnd = copy.find('\n', 8), pathEnd = copy.find('\n', sizesEnd + 1);
    copy.erase(pathEnd + 1, copy.find('\n', pathEnd + 1) - pathEnd);  // no checksums
    const size_t lastField = copy.rfind(' ', sizesEnd);
    copy.erase(lastField, sizesEnd - lastField);  // no new size
    copy.replace(0, 8, "VRTBAK1\n");
    writeFile(copyPath, copy);

    const ProfileFile loaded(path);
    EXPECT_EQ(loaded.text(), torn);
    EXPECT_FALSE(loaded.notes().restored);
    EXPECT_EQ(loaded.notes().unfinishedCopy, copyPath);
    EXPECT_EQ(readFile(path), torn);
    ASSERT_TRUE(SaveWholeFile(path, kOld));
    EXPECT_TRUE(ProfileFile(path).notes().unfinishedCopy.empty());
    EXPECT_EQ(filesIn(dir.path()), 2u);  // p.ini, q.ini
}

namespace {

std::string version(char fill, int lines) {
    std::string text = "[S]\r\n";
    for (int i = 0; i < lines; ++i) text += "k" + std::to_string(i) + "=" + std::string(12, fill) + "\r\n";
    return text;
}

}  // namespace

// Two savers writing one file in place and a loader, each a process, started
// at once: every load, and the file after every round, is one whole version.
TEST(ProfileInterrupt, TwoSaversAndALoaderNeverMix) {
    const char* env = std::getenv("VRT_SAVE_ROUNDS");
    const int rounds = env ? std::atoi(env) : 20;
    const std::string a = version('A', 30000), b = version('B', 20000);
    TempDir dir;
    const std::string path = dir.file("p.ini");
    writeFile(path, a);
    ASSERT_EQ(::link(path.c_str(), dir.file("q.ini").c_str()), 0);
    ::setenv("XDG_CACHE_HOME", dir.file("cache").c_str(), 1);

    int loads = 0, mixedLoads = 0, mixedFiles = 0, failedSaves = 0;
    for (int round = 0; round < rounds; ++round) {
        int gate[2], stop[2], report[2];
        ASSERT_EQ(::pipe(gate) | ::pipe(stop) | ::pipe(report), 0);
        // Each child waits at the gate, then ends with its failures, or for
        // the loader, writes its loads and mixed loads into `report`.
        const auto child = [&](auto body) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::alarm(60);
                ::close(gate[1]);
                ::close(stop[1]);
                char c;
                (void)::read(gate[0], &c, 1);
                ::_exit(body());
            }
            return pid;
        };
        const pid_t savers[2] = {child([&] { return SaveWholeFile(path, a) ? 0 : 1; }),
                                 child([&] { return SaveWholeFile(path, b) ? 0 : 1; })};
        const pid_t loader = child([&] {
            int counts[2] = {0, 0};
            pollfd stopped{stop[0], POLLIN, 0};
            do {
                std::string text;
                ++counts[0];
                if (ReadRegularFile(path, text) != ReadResult::Read || (text != a && text != b)) ++counts[1];
            } while (::poll(&stopped, 1, 1) == 0);
            return ::write(report[1], counts, sizeof counts) == sizeof counts ? 0 : 1;
        });
        ::close(gate[0]);
        ::close(gate[1]);
        for (const pid_t pid : savers) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            failedSaves += WIFEXITED(status) ? WEXITSTATUS(status) : 1;
        }
        ::close(stop[1]);
        int status = 0, counts[2] = {0, 0};
        ASSERT_EQ(::waitpid(loader, &status, 0), loader);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(::read(report[0], counts, sizeof counts), ssize_t(sizeof counts));
        for (const int fd : {stop[0], report[0], report[1]}) ::close(fd);
        loads += counts[0];
        mixedLoads += counts[1];
        const std::string text = readFile(path);
        if (text != a && text != b) ++mixedFiles;
    }
    std::printf("%d rounds: %d failed saves, %d of %d loads mixed, %d files mixed\n", rounds, failedSaves,
                mixedLoads, loads, mixedFiles);
    EXPECT_EQ(failedSaves, 0);
    EXPECT_EQ(mixedLoads, 0);
    EXPECT_EQ(mixedFiles, 0);
    EXPECT_EQ(filesIn(dir.path()), 2u);  // p.ini, q.ini: no copy or temporary left
    ::unsetenv("XDG_CACHE_HOME");
}

// Who holds a lock on the file decides what waits for it. A writer's lock
// fails a load and a save after the wait, saying so, and changes nothing; a
// reader's read lock fails only a save; nobody's flock() stalls either.
TEST(ProfileInterrupt, OnlyAWriterKeepsALoadWaiting) {
    struct Holder {
        const char* what;
        int openFlags;
        int lock;  // F_RDLCK, F_WRLCK, or LOCK_EX for flock()
        bool loadBusy, saveBusy;
    };
    const Holder holders[] = {
        {"a reader's exclusive flock", O_RDONLY, LOCK_EX, false, false},
        {"a reader's read lock", O_RDONLY, F_RDLCK, false, true},
        {"a writer's write lock", O_RDWR, F_WRLCK, true, true},
    };
    TempDir dir;
    const std::string path = dir.file("p.ini");
    vrt::platform::SetFileLockWait(std::chrono::milliseconds(200));
    for (const Holder& h : holders) {
        SCOPED_TRACE(h.what);
        writeFile(path, kOld);
        const int holder = ::open(path.c_str(), h.openFlags | O_CLOEXEC);
        ASSERT_TRUE(h.lock == LOCK_EX ? ::flock(holder, LOCK_EX) == 0 : vrt::test::HoldLock(holder, short(h.lock)));
        const ProfileFile loaded(path);
        EXPECT_EQ(loaded.readFailed(), h.loadBusy);
        EXPECT_EQ(loaded.notes().busy, h.loadBusy);
        EXPECT_EQ(loaded.read("S", "k", "none"), h.loadBusy ? "none" : "old");
        vrt::platform::FileNotes notes;
        EXPECT_EQ(SaveWholeFile(path, kNew, nullptr, &notes), !h.saveBusy);
        EXPECT_EQ(notes.busy, h.saveBusy);
        EXPECT_EQ(readFile(path), h.saveBusy ? kOld : kNew);
        ::close(holder);
        EXPECT_EQ(filesIn(dir.path()), 1u);
    }
    vrt::platform::SetFileLockWait(std::chrono::milliseconds(0));
}

namespace {

// How many descriptors of this process have the file `st` describes open.
int openedHere(const struct stat& st) {
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        struct stat seen {};
        if (::stat(e.path().c_str(), &seen) == 0 && seen.st_dev == st.st_dev && seen.st_ino == st.st_ino) ++n;
    }
    return n;
}

}  // namespace

// A load and a save that waited for the lock while another save renamed a new
// file into place go on with the new file, not with the old one that nobody
// reads again.
TEST(ProfileInterrupt, WaitersGoOnWithTheFileRenamedIntoPlace) {
    TempDir dir;
    const std::string path = dir.file("p.ini");
    const std::string renamed = "[S]\r\nk=renamed\r\n";
    writeFile(path, kOld);
    struct stat old {};
    ASSERT_EQ(::stat(path.c_str(), &old), 0);
    const int saver = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(vrt::test::HoldLock(saver, F_WRLCK));
    std::string loaded;
    bool saved = false;
    std::thread load([&] { ReadRegularFile(path, loaded); });
    std::thread save([&] { saved = SaveWholeFile(path, kNew); });
    // Both wait once they have the old file open.
    for (int i = 0; i < 5000 && openedHere(old) < 3; ++i) ::usleep(1000);
    writeFile(dir.file("new"), renamed);
    ASSERT_EQ(::rename(dir.file("new").c_str(), path.c_str()), 0);
    ::close(saver);
    load.join();
    save.join();
    EXPECT_TRUE(saved);
    EXPECT_EQ(readFile(path), kNew);
    EXPECT_TRUE(loaded == renamed || loaded == kNew) << loaded;
}

// A full folder still takes an in-place save of smaller contents: the copy
// that does not fit beside the file goes to the user's cache folder.
TEST(ProfileInterrupt, AFullFolderCopiesElsewhere) {
    TempDir dir;
    const std::string full = dir.file("full");
    fs::create_directory(full);
    const std::string cache = dir.file("cache");
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A small file system of its own, seen by this child only.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") != 0)
            ::_exit(77);
        const std::string path = full + "/p.ini";
        const std::string old = version('O', 400);
        writeFile(path, old);
        if (::link(path.c_str(), (full + "/q.ini").c_str()) != 0) ::_exit(2);
        writeFile(full + "/filler", std::string(1 << 20, 'f'));  // cut short where the space ends
        ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        const std::string smaller = version('N', 300);
        if (!SaveWholeFile(path, smaller) || readFile(path) != smaller) ::_exit(3);
        if (filesIn(full) != 3 || filesIn(cache + "/vrt") != 0) ::_exit(4);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "needs to mount a small file system";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
