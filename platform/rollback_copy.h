#pragma once
// The copy of a file's old contents that an in-place save makes first, kept
// as a database keeps its rollback journal: it is complete and on the disk
// before the file is touched, it names the file it belongs to, and its saver
// holds a write lock on it while the save runs (a reader's lock does not
// count).
//
// A copy undoes the torn state its own save left and nothing else. It records
// the new length and a checksum of each 4 KiB block of the new contents, so
// the file can be told block by block to hold the copy's old contents or the
// new ones. Only such a mix is torn, and only then is the copy put back. The
// file wholly old or wholly new: the copy has nothing to undo. Anything else:
// the file changed since (a later save, an editor, another user) and the copy
// is stale, as is one named after the file's path whose file was replaced
// there since. In all these cases the copy is removed by whoever may remove
// it; one a user may not remove is left alone and never stops that user.
//
// Layout: "VRTBAK2\n",
// "<device> <inode> <old size> <birth s> <birth ns> <new size>\n", "<path>\n",
// one line of 16 hex digits per block of the new contents, then the old
// contents. The file's birth time (0 0 where the file system keeps none)
// tells it from a later file that got its inode number. The first line is
// written last, once the rest is on the disk: a copy without it was never
// complete, so its file was never touched.
//
// A copy of the first layout ("VRTBAK1\n") has no checksums: it cannot tell a
// torn file from a later change, so it is never put back. It is removed when
// the file holds exactly its contents, else left where it is and named.
#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/save_names.h"
#include "platform/unique_fd.h"

namespace vrt::platform {

struct RollbackCopy {
    Fd fd;  // locked while the save runs
    std::string path;
    off_t contentsAt = 0;
};

// Where an in-place write of `size` bytes ends its first step: about half
// way, on a block boundary, so a kill between the steps leaves whole blocks.
size_t FirstWriteEnd(size_t size);

// Copies the old contents of the open file `file` (described by `st`), with
// the checksums of `newContents`: beside it, else in the user's cache folder,
// else in the temp folder; a place that refuses the copy or its contents (a
// full disk) passes to the next. A copy beside the file may be read by
// exactly those who may read the file (it carries the file's group and ACL,
// without any write right); one anywhere else by its maker alone. False when
// no place took it.
bool MakeRollbackCopy(const Target& t, int file, const struct stat& st, std::string_view newContents,
                      RollbackCopy& copy);

// Writes the copy's contents into `file` from its start, cuts it to them and
// syncs it.
bool PutBack(const RollbackCopy& copy, int file);

enum class Recovery { None, Restored, Failed };

// Deals with the copies of unfinished saves of `file` (open for writing, its
// exclusive lock held) that its user trusts: one whose file is torn is put
// back; copies are removed where the user may. Failed: a torn file whose copy
// could not be put back. `copyPath` names the copy put back, the one that
// failed, or one of the first layout left in place.
Recovery RecoverUnfinished(const Target& t, int file, std::string& copyPath);

// The copy of an unfinished save of the open file `file`, or of a save that
// never touched it, when one lies about; else empty. Cheap enough for every
// load.
std::string FindUnfinished(const Target& t, int file);

// For a load that may not write `file` (open, its shared lock held): which
// whole version to read. Copy: the file is torn and `contents` holds the old
// contents from the copy `copyPath` names. Unknown: it may be torn and no
// whole version can be had; `copyPath` names the copy.
enum class Version { File, Copy, Unknown };
Version WholeVersion(const Target& t, int file, std::string& contents, std::string& copyPath);

}  // namespace vrt::platform
