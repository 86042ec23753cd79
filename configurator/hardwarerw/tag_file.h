#pragma once
// The ".tag" project file: INI text in Windows-1251 with the section [Main]
// and, per device, "<name>.Связь" (link settings) and "<name>.Переменные"
// (one key per tag).
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "hardwarerw/project_model.h"

namespace vrt::cfg {

// The INI layer's write error: "Unable to write to <file name>".
class EIniFileException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A tag line the load could not read (a value that does not parse, a key an
// earlier line holds); the load left it out.
struct SkippedTag {
    std::string device;
    std::string tag;
    std::string value;
};

// LoadTagFile's result for a file that is there but could not be read whole
// (busy, unreadable, not a regular file, an unfinished save that could not be
// undone): told to the user; what `project` holds then is not the file's.
inline constexpr int32_t kTagFileNotRead = -2;

// Reads the file into `project`: its fields, and its devices appended to the
// project's (empty) device list, numbered, with their tags renumbered.
// 0 when the file was read; -1 when it is missing (told to the user) or when
// tag lines could not be read (values that do not parse, repeated keys):
// those tags are left out, listed in `skipped`, their lines kept in their
// devices' KeptLines (with comments and lines without a key), and everything
// else is still read; kTagFileNotRead when it cannot be read (told with the
// file's name; a file another program keeps busy is told as such). When a
// save of the file had not finished and left it torn, its old contents are
// put back first, the user is told, and `restoredCopy` names the copy they
// came from.
int32_t LoadTagFile(TVrtNet& project, const std::string& fileName, std::vector<SkippedTag>* skipped = nullptr,
                    std::string* restoredCopy = nullptr);

// Writes the project into the file. [Main] and the link sections are written
// key by key over what the file holds, keeping every other key; each
// variables section is written whole, in tag order, with the device's kept
// lines behind the tags they followed. The file keeps its owner,
// group, mode and links (platform/file_io.h). Raises EIniFileException when
// it cannot be written, saying when another program kept it busy or a link
// of another user's was not followed, and naming the copy of the old
// contents if one was kept or stood in the way.
void SaveTagFile(const TVrtNet& project, const std::string& fileName);

}  // namespace vrt::cfg
