#include "hardwarerw/tag_file.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hardwarerw/message_sink.h"
#include "hardwarerw/tag_value.h"
#include "platform/cp1251.h"
#include "platform/profile.h"

namespace vrt::cfg {
namespace {

using namespace vrt::literals;
using platform::ProfileFile;

constexpr std::string_view kMain = "Main";
const std::string kLinkSuffix = ".Связь"_cp;
const std::string kVarsSuffix = ".Переменные"_cp;

int32_t readInt(const ProfileFile& ini, std::string_view section, std::string_view key, int32_t fallback) {
    return IniInteger(ini.read(section, key), fallback);
}

bool readBool(const ProfileFile& ini, std::string_view section, std::string_view key, bool fallback) {
    return readInt(ini, section, key, fallback ? 1 : 0) != 0;
}

void readLinkSettings(const ProfileFile& ini, const std::string& section, TDevice& d) {
    d.ComNum = uint8_t(readInt(ini, section, "ComNum", 3));
    d.Speed = readInt(ini, section, "Speed", 19200);
    d.Chetnost = readInt(ini, section, "Chetnost", 0);
    d.StopBit = readInt(ini, section, "StopBit", 1);
    d.DataBit = readInt(ini, section, "DataBit", 8);
    d.SpecMode = readBool(ini, section, "SpecMode", false);
    d.BlockSize = readInt(ini, section, "BlockSize", 1024);
    d.RepNum = readInt(ini, section, "RepNum", 0);
    d.RepPause = readInt(ini, section, "RepPause", 20);
    d.ProtocolNum = readInt(ini, section, "ProtocolNum", 0);
    d.OPCSpecMode = readBool(ini, section, "OPCSpecMode", false);
    d.tMax = readInt(ini, section, "tMax", 30);
    d.tMin = readInt(ini, section, "tMin", 100);
    d.UseModem = readBool(ini, section, "UseModem", false);
    d.NumDial = readInt(ini, section, "NumDial", 1);
    d.PhoneNum.assign(ini.read(section, "PhoneNum", ""));
    d.NetNumber = readInt(ini, section, "NetNumber", 33);
    d.BlockMode = uint8_t(readInt(ini, section, "BlockMode", 0));
}

// The name under which the file finds a section: without the blanks and
// control characters at its ends, without regard to case. Devices whose
// sections the file cannot tell apart ("A", "a", " A") share one.
std::string sectionKey(std::string_view section) { return cp1251::upper(TrimControls(section)); }

// A tag's key as a save writes it: the name cut to a tag name's length, its
// control characters made blanks, without the blanks at its ends.
std::string writtenKey(std::string_view name) {
    const std::string line = OneLine(name.substr(0, kTagNameMax));
    return std::string(TrimControls(line));
}

// The name by which a later load tells that key from the others.
std::string heldName(std::string_view name) { return cp1251::upper(writtenKey(name)); }

// Every line of the section that holds no tag the reader could read is kept,
// to be written back behind the tag before it: a value that does not parse, a
// key an earlier line holds, a line without a key. Those with a key are told
// in `skipped`. Keys that differ only in what a save would change in them
// ("T\x01", "T ") are one key, so the file reads back after a save as before.
void readTags(const ProfileFile& ini, const std::string& section, TDevice& device,
              std::vector<SkippedTag>& skipped) {
    const std::vector<ProfileFile::Line> lines = ini.sectionLines(section);
    const std::string from = sectionKey(section);
    std::unordered_set<std::string> held;
    for (size_t place = 0; place < lines.size(); ++place) {
        // Named, not bound: a lambda below captures them.
        const std::string &line = lines[place].text, &key = lines[place].key, &value = lines[place].value;
        const bool first = lines[place].holdsKey && held.insert(heldName(key)).second;
        if (key.empty() && std::all_of(line.begin(), line.end(), [](char c) { return uint8_t(c) <= ' '; })) continue;
        const auto keep = [&] {
            const int32_t count = device.TagCount();
            // Only the first line of a key holds it against new tags.
            device.KeptLines.push_back({count ? device.TagCell(count - 1) : nullptr, first ? key : std::string(),
                                        line, from, place});
        };
        if (!first) {
            if (!key.empty()) skipped.push_back({device.Name.str(), key, value});
            keep();
            continue;
        }
        TTagOPC* tag = NewTag();
        tag->Name.assign(key);
        if (!ParseTagValue(value, *tag)) {
            std::free(tag);
            skipped.push_back({device.Name.str(), key, value});
            keep();
            continue;
        }
        try {
            device.AddTag(NewTagCell(tag));
        } catch (...) {
            std::free(tag);
            throw;
        }
    }
}

// A value is read trimmed and without one pair of surrounding double quotes,
// so a device list that starts or ends with a blank (a name with a blank at
// its outer end) or that stands in quotes itself is written in quotes; every
// other list is written as it is.
std::string quotedWhenNeeded(std::string value) {
    if (value.empty()) return value;
    const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (blank(value.front()) || blank(value.back()) || quoted) value = '"' + value + '"';
    return value;
}

std::string decimal(int64_t v) { return std::to_string(v); }
std::string flag(bool v) { return v ? "1" : "0"; }

void writeLinkSettings(ProfileFile& ini, const std::string& section, const TDevice& d) {
    ini.write(section, "ComNum", decimal(d.ComNum));
    ini.write(section, "Speed", decimal(d.Speed));
    ini.write(section, "Chetnost", decimal(d.Chetnost));
    ini.write(section, "StopBit", decimal(d.StopBit));
    ini.write(section, "DataBit", decimal(d.DataBit));
    ini.write(section, "SpecMode", flag(d.SpecMode));
    ini.write(section, "BlockSize", decimal(d.BlockSize));
    ini.write(section, "RepNum", decimal(d.RepNum));
    ini.write(section, "RepPause", decimal(d.RepPause));
    ini.write(section, "ProtocolNum", decimal(d.ProtocolNum));
    ini.write(section, "OPCSpecMode", flag(d.OPCSpecMode));
    ini.write(section, "tMax", decimal(d.tMax));
    ini.write(section, "tMin", decimal(d.tMin));
    ini.write(section, "UseModem", flag(d.UseModem));
    ini.write(section, "NumDial", decimal(d.NumDial));
    ini.write(section, "PhoneNum", OneLine(d.PhoneNum.view()));
    ini.write(section, "NetNumber", decimal(d.NetNumber));
    ini.write(section, "BlockMode", decimal(d.BlockMode));
}

// The lines of one variables section. Devices that share it write the union
// of their tags: a later tag of a name already present takes that key's
// place, a new name is added at the end. A kept line goes where its key is
// not yet present.
struct VarsSection {
    std::vector<std::string> lines;
    std::unordered_map<std::string, size_t> byKey;

    void add(const TTagOPC& tag) {
        const std::string key = writtenKey(tag.Name.view());
        if (key.empty()) return;
        auto [it, fresh] = byKey.try_emplace(cp1251::upper(key), lines.size());
        if (fresh) {
            lines.push_back(key + "=" + FormatTagValue(tag));
        } else {
            // The key keeps its first spelling.
            std::string& line = lines[it->second];
            line.resize(line.find('=') + 1);
            line += FormatTagValue(tag);
        }
    }
    // Devices that share the section kept the same lines: each goes once.
    std::set<std::pair<std::string, size_t>> keptLines;

    void keep(const TKeptLine& kept) {
        if (!keptLines.emplace(kept.from, kept.place).second) return;
        if (kept.key.empty() || byKey.try_emplace(heldName(kept.key), lines.size()).second)
            lines.push_back(kept.text);
    }
    // The device's tags in order, each kept line behind the tag it followed.
    void addDevice(const TDevice& device) {
        if (device.KeptLines.empty()) {
            for (int32_t t = 0; t < device.TagCount(); ++t)
                if (const TTagOPC* tag = device.Tag(t)) add(*tag);
            return;
        }
        std::unordered_map<const TTagCell*, std::vector<const TKeptLine*>> behind;
        for (const TKeptLine& kept : device.KeptLines) behind[kept.after].push_back(&kept);
        const auto keepBehind = [&](const TTagCell* cell) {
            const auto it = behind.find(cell);
            if (it == behind.end()) return;
            for (const TKeptLine* kept : it->second) keep(*kept);
            behind.erase(it);
        };
        keepBehind(nullptr);
        for (int32_t t = 0; t < device.TagCount(); ++t) {
            if (const TTagOPC* tag = device.Tag(t)) add(*tag);
            keepBehind(device.TagCell(t));
        }
        // Lines behind a tag the device no longer lists go last, never lost.
        for (const TKeptLine& kept : device.KeptLines)
            if (behind.count(kept.after)) keep(kept);
    }
};

}  // namespace

int32_t LoadTagFile(TVrtNet& project, const std::string& fileName, std::vector<SkippedTag>* skipped,
                    std::string* restoredCopy) {
    std::vector<SkippedTag> bad;
    if (restoredCopy) restoredCopy->clear();
    try {
        const ProfileFile ini(fileName);
        const platform::FileNotes& notes = ini.notes();
        // File names are the file system's UTF-8; the boxes show Windows-1251.
        if (ini.readFailed()) {
            std::string text = (notes.busy ? "Файл с тегами занят другой программой!\n"_cp
                                           : "Не удалось прочитать файл с тегами!\n"_cp) +
                               cp1251::fromUtf8(fileName);
            if (!notes.unfinishedCopy.empty())
                text += "\nЕго сохранение не было закончено; прежнее содержимое в файле\n"_cp +
                        cp1251::fromUtf8(notes.unfinishedCopy);
            if (!notes.untrustedLink.empty())
                text += "\nПуть к нему идёт через чужую символическую ссылку:\n"_cp +
                        cp1251::fromUtf8(notes.untrustedLink);
            Messages().errorBox(text, "Ошибка!"_cp);
            return kTagFileNotRead;
        }
        if (notes.restored) {
            Messages().messageBox("Сохранение файла с тегами не было закончено, восстановлено его прежнее содержимое:\n"_cp +
                                  cp1251::fromUtf8(fileName));
            if (restoredCopy) *restoredCopy = notes.unfinishedCopy;
        }
        if (!ini.existed()) {
            Messages().errorBox("Не обнаружен файл с тегами!"_cp, "Ошибка!"_cp);
            return -1;
        }
        if (readInt(ini, kMain, "FileVersion", -1) < 0) return 0;

        project.ProjectName = ini.read(kMain, "Name", "");
        project.Description = ini.read(kMain, "Descript", "");
        project.WorkSpoon = readBool(ini, kMain, "WorkSpoon", false);
        project.SpoonPath = ini.read(kMain, "SpoonPath", "");
        const std::string objects = ini.read(kMain, "ObjectsName", "");
        if (objects.empty()) return 0;

        // Every piece is a device, empty pieces included; nothing is trimmed.
        TDeviceList& list = project.DeviceList();
        const int32_t first = list.Count();
        for (size_t start = 0;;) {
            const size_t comma = objects.find(',', start);
            const std::string_view piece =
                std::string_view(objects).substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            auto device = std::make_unique<TDevice>();
            device->Name.assign(piece);
            InsertDevice(list, NewDeviceCell(device.get()));
            device.release();
            if (comma == std::string::npos) break;
            start = comma + 1;
        }

        // Devices whose names a save writes alike ("A\x01", "A\x02") share the
        // sections of the first of them from the first load on, as they will
        // once saved; the sections the others had stay in the file unread.
        std::unordered_map<std::string, std::string> sectionsOf;
        for (int32_t i = first; i < list.Count(); ++i) {
            TDevice& device = *list.Device(i);
            const std::string name =
                sectionsOf.try_emplace(sectionKey(OneLine(device.Name.view()) + kVarsSuffix), device.Name.str())
                    .first->second;
            readLinkSettings(ini, name + kLinkSuffix, device);
            device.Number = i + 1;
            device.IdBase = IdBaseOf(device.Number);
            readTags(ini, name + kVarsSuffix, device, bad);
            RenumberTags(device);
        }
    } catch (...) {
        // The reader never lets an error out; what it had read is incomplete.
        if (skipped) *skipped = std::move(bad);
        return kTagFileNotRead;
    }
    const bool complete = bad.empty();
    if (skipped) *skipped = std::move(bad);
    return complete ? 0 : -1;
}

void SaveTagFile(const TVrtNet& project, const std::string& fileName) {
    // A file that exists but cannot be read refuses to save, so what it holds
    // is never overwritten unseen.
    ProfileFile ini(fileName);

    const TDeviceList& list = project.DeviceList();
    std::vector<std::string> names;
    names.reserve(size_t(list.Count()));
    std::string objects;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TDevice* device = list.Device(i);
        names.push_back(device ? OneLine(device->Name.view()) : std::string());
        if (i) objects += ',';
        objects += names.back();
    }

    ini.write(kMain, "FileVersion", decimal(project.FileVersion));
    ini.write(kMain, "Name", OneLine(project.ProjectName));
    ini.write(kMain, "Descript", OneLine(project.Description));
    ini.write(kMain, "SpoonPath", OneLine(project.SpoonPath));
    ini.write(kMain, "WorkSpoon", flag(project.WorkSpoon));
    ini.write(kMain, "ObjectsName", quotedWhenNeeded(objects));

    std::unordered_map<std::string, VarsSection> sections;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TDevice* device = list.Device(i);
        if (!device) continue;
        const std::string& name = names[size_t(i)];
        writeLinkSettings(ini, name + kLinkSuffix, *device);
        const std::string varsName = name + kVarsSuffix;
        VarsSection& vars = sections[sectionKey(varsName)];
        vars.addDevice(*device);
        // A device without tags adds no section, as writing key by key would not.
        if (!vars.lines.empty() || ini.hasSection(varsName)) ini.replaceSectionLines(varsName, vars.lines);
    }

    if (!ini.save()) {
        // A save refused over an unfinished save's copy names that copy too.
        const platform::FileNotes& notes = ini.notes();
        const std::string& kept =
            !ini.keptCopy().empty() || notes.restored ? ini.keptCopy() : notes.unfinishedCopy;
        throw EIniFileException("Unable to write to " + fileName +
                                (notes.busy ? "; it is in use by another program" : "") +
                                (notes.untrustedLink.empty()
                                     ? ""
                                     : "; " + notes.untrustedLink + " is a symbolic link of another user") +
                                (kept.empty() ? "" : "; its old contents are in " + kept));
    }
}

}  // namespace vrt::cfg
