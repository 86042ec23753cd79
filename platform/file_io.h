#pragma once
// Whole-file reading and saving for files users share on a multi-user system.
//
// Nothing here waits on a file: a FIFO, a device or anything else that is not
// a regular file is opened without blocking, seen for what it is and refused.
//
// Saves and loads of one file exclude each other: a save holds an exclusive
// advisory lock (file_lock.h) on the file, a load a shared one; either waits a
// few seconds for it at most (FileLockWait) and then fails, saying the file is
// busy. Only a writer can keep a load waiting; a reader's shared lock can
// keep a save waiting.
//
// A symbolic link at the file's name is followed only when it, and each link
// after it, belongs to the user or to the owner of its folder
// (trusted_links.h); any other link fails the load and the save, which leave
// it and the file it names as they are.
//
// A save keeps the file's identity: owner, group, mode, extended attributes
// (ACLs among them) and hard links stay as they were. The new contents replace
// the file atomically (a temporary file in the same folder, then rename, then
// the folder synced) when the renamed file would keep all of them; otherwise
// (the file is another user's, or of a group the saver cannot give a new file,
// it has more than one link, an attribute cannot be carried over, or the
// folder does not let the saver create or rename files) the file is written in
// place, after a rollback copy of its old contents was made (rollback_copy.h):
//   beside the file, as "<name>.bak<pid>_<n>", when the folder takes it;
//   else in "$XDG_CACHE_HOME/vrt" (or "$HOME/.cache/vrt");
//   else in "$TMPDIR" (or "/tmp").
// The copy is removed once the file holds the new contents whole, or the old
// ones again after a failed write; it is kept, and named to the caller, only
// when neither could be made whole in the file. The next load or save of the
// file that finds the copy of a save that did not finish (a kill, a power
// cut, a kept copy) puts the old contents back first when the save left the
// file torn, and removes the copy where its user may; a copy whose file
// changed since is never put back (rollback_copy.h). A load that may not
// write the file, or cannot have it to itself at once because someone reads
// it, writes nothing: it reads the old contents from a copy it may read, else
// fails naming the copy. The in-place write makes sure of the room it needs
// first and writes in two steps that meet on a 4 KiB boundary.
//
// Temporary files and copies are created readable and writable by their maker
// only; a temporary gets the file's mode, group and attributes once its
// contents are written, just before the rename, and a copy beside the file
// the file's group and ACL, without any write right, once its contents are
// written (one anywhere else stays its maker's alone). They are named
// "<name>.tmp<pid>_<n>" and "<name>.bak<pid>_<n>", the name shortened when the
// whole would pass the folder's name limit; a save removes the temporaries of
// its file that its user owns and that no running save holds (told by the
// write lock each save holds on its own).
#include <string>
#include <string_view>

namespace vrt::platform {

enum class ReadResult { Read, Missing, Failed };

// What a load or save met on the way, besides its result.
struct FileNotes {
    // Another program held the file longer than the wait.
    bool busy = false;
    // The copy of an unfinished save that was put back first (restored), the
    // one whose old contents a load that may not write read instead of the
    // torn file, one of an older layout left in place, or, after a failure,
    // the copy that could not be put back or read.
    std::string unfinishedCopy;
    bool restored = false;
    // The symbolic link at or after the file's name that was not followed: it
    // belongs neither to the user nor to the owner of its folder.
    std::string untrustedLink;
};

// Reads the regular file `path` (trusted links followed) into `out`. Missing:
// neither it nor its folder exists. Failed: it exists but is no regular file,
// cannot be read, is busy, is reached through a link of someone else's, or
// may be torn by an unfinished save whose copy could be neither put back nor
// read.
ReadResult ReadRegularFile(const std::string& path, std::string& out, FileNotes* notes = nullptr);

// Makes `data` the contents of `path` (trusted links followed; a dangling
// link's target is created). False when the file cannot be written: it is
// missing its folder, is no regular file, is read-only for its user, or has no
// write bit at all (whoever the user, root too), is busy, is reached through a
// link of someone else's, or a write failed. After a failure the file holds
// its old contents, or `keptCopy` names the file that does (the next load or
// save puts them back).
bool SaveWholeFile(const std::string& path, std::string_view data, std::string* keptCopy = nullptr,
                   FileNotes* notes = nullptr);

// Test hook: told each step of a save ("temp written", "renamed", "copy
// complete", "file half written", ...) as it is done; nullptr removes it.
using SaveStepHook = void (*)(const char* step);
void SetSaveStepHook(SaveStepHook hook);

}  // namespace vrt::platform
