/*
 * Exercises LoadTagFile and SaveTagFile on real files. Each test either writes .tag text by hand,
 * loads it and inspects the resulting TVrtNet, or builds a project with AddDevice and AddTag,
 * saves it and checks the bytes or a reload. The TagFile fixture gives every test a fresh TempDir,
 * the path project.tag inside it, and a RecordingSink whose entries (kind, text, caption) hold
 * what the user was told. Tests that need a process to die, or to be bounded in time, fork a
 * child; others steer platform/file_io through SetSaveStepHook and SetFileLockWait. Cyrillic text
 * meant for the file goes through the _cp literal, so it is compared in the file's own encoding.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

#include "hardwarerw/tag_file.h"
#include "hardwarerw/tests/cfg_test_support.h"
#include "platform/cp1251.h"
#include "platform/file_io.h"
#include "platform/file_lock.h"

namespace vrt::cfg {
namespace {

using namespace vrt::literals;
using namespace std::string_literals;
using test::AddDevice;
using test::AddTag;
using test::readFile;
using test::RecordingSink;
using test::TagNames;
using test::TempDir;
using test::writeFile;

// Suffixes of the two per-device section names; a section header is "[" + device name + suffix +
// "]", as the expected texts below build it.
const std::string kLink = ".Связь"_cp;
const std::string kVars = ".Переменные"_cp;

// Joins lines with CR LF, the style of a new file.
std::string lines(std::initializer_list<std::string> l) {
    // Every piece, the last included, ends with CR LF: lines({"a", "b"}) gives "a\r\nb\r\n", and
    // an empty list gives an empty string, which matches a file's final line break.
    std::string out;
    for (const auto& s : l) out += s + "\r\n";
    return out;
}

// The load's return code and its list of skipped tag lines, so a test can check both from one
// call.
struct Loaded {
    int32_t result;
    std::vector<SkippedTag> skipped;
};

// Always passes a skipped list, so tags the load leaves out are reported, never dropped silently;
// no restored-copy name is asked for.
Loaded load(TVrtNet& project, const std::string& file) {
    Loaded l;
    l.result = LoadTagFile(project, file, &l.skipped);
    return l;
}

// Each test gets its own folder and sink, so files and messages from one test never reach the
// next.
class TagFile : public ::testing::Test {
protected:
    TempDir dir{"tagfile"};
    std::string file = dir.file("project.tag");
    RecordingSink sink;
};

// Compares the whole saved text, so any change in key order, default values, line breaks or tag
// encoding shows up here.
TEST_F(TagFile, NewFileIsWrittenExactly) {
    TVrtNet project;
    project.ProjectName = "Тест"_cp;
    project.Description = "Описание"_cp;
    project.WorkSpoon = true;
    project.SpoonPath = "C:\\Spoon";
    const std::string name = "Прибор1"_cp;  // clang 14 crashes on a _cp literal in a reference's initializer
    TDevice& a = AddDevice(project, name);
    a.NetNumber = 5;
    a.PhoneNum.assign("123");
    AddTag(a, "T1", 17, 'F', 1, 1);
    AddTag(a, "Тэг2"_cp, 3, 'L', 0, 0);
    AddDevice(project, "Б"_cp);  // no tags: no variables section
    SaveTagFile(project, file);

    // The full link section of a device, with its keys in the order the writer uses. Every value
    // except PhoneNum and NetNumber is the one a device has straight after AddDevice.
    const auto link = [](const std::string& name, const std::string& phone, int net) {
        return lines({"[" + name + kLink + "]", "ComNum=0", "Speed=19200", "Chetnost=0", "StopBit=1", "DataBit=8",
                      "SpecMode=0", "BlockSize=1024", "RepNum=2", "RepPause=25", "ProtocolNum=1", "OPCSpecMode=0",
                      "tMax=200", "tMin=20", "UseModem=0", "NumDial=0", "PhoneNum=" + phone,
                      "NetNumber=" + std::to_string(net), "BlockMode=0"});
    };
    // Built step by step: clang 14 crashes on _cp literals in a braced list
    // that initializes a variable.
    std::string expected;
    // WorkSpoon=true is written as 1; ObjectsName joins the device names with commas, in list
    // order and with no blanks.
    expected += lines({"[Main]", "FileVersion=0", "Name="s + "Тест"_cp, "Descript="s + "Описание"_cp,
                       "SpoonPath=C:\\Spoon", "WorkSpoon=1", "ObjectsName="s + "Прибор1,Б"_cp});
    expected += link("Прибор1"_cp, "123", 5);
    // AddTag(a, "T1", 17, 'F', 1, 1) becomes "T1=17,F,RW,twmQUEUE": NumVar, type, RW for rw 1, and
    // write mode 1 as twmQUEUE. With rw 0, "Тэг2" gets only "R" and no write-mode field.
    expected += lines({"["s + "Прибор1"_cp + kVars + "]", "T1=17,F,RW,twmQUEUE", "Тэг2=3,L,R"_cp});
    // The tagless device keeps AddDevice's link values, NetNumber 33 and an empty PhoneNum, and is
    // followed by no variables section.
    expected += link("Б"_cp, "", 33);
    EXPECT_EQ(readFile(file), expected);
}

// A missing file gives -1 and exactly one error entry, and leaves every project field as it was
// ("kept" survives).
TEST_F(TagFile, MissingFileIsToldAndLeavesTheProject) {
    TVrtNet project;
    project.ProjectName = "kept";
    EXPECT_EQ(load(project, dir.file("nothing.tag")).result, -1);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].kind, "error");
    EXPECT_EQ(sink.entries[0].text, "Не обнаружен файл с тегами!"_cp);
    EXPECT_EQ(sink.entries[0].caption, "Ошибка!"_cp);
    EXPECT_EQ(project.ProjectName, "kept");
}

// A file that is there but cannot be read is told as such, with its name
// (a character Windows-1251 lacks shows as '?'): a folder in its place, and
// a file its user may not read (root reads any, so an ordinary user tries).
TEST_F(TagFile, AnUnreadableFileIsToldWithItsName) {
    // The check mark is the character the shown name replaces with '?'.
    const std::string folder = dir.file("папка✓.tag");
    std::filesystem::create_directory(folder);
    const std::string shut = dir.file("shut.tag");
    writeFile(shut, "[Main]\nFileVersion=0\nName=P\n");
    // Mode 0 takes away every permission, so only a process without root's override is refused.
    ASSERT_EQ(::chmod(shut.c_str(), 0), 0);
    // Lets the ordinary user enter the folder, so the refusal comes from the file's own mode and
    // not from its parent.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Built step by step: clang 14 crashes on _cp literals in a braced list.
    const std::string folderShown = dir.path() + "/папка?.tag"_cp;
    const std::pair<std::string, std::string> rows[] = {{folder, folderShown}, {shut, dir.path() + "/shut.tag"}};
    for (const auto& row : rows) {
        const std::string& path = row.first;
        const std::string& shown = row.second;
        SCOPED_TRACE(path);
        // The checks run as another user and come back as one bool, so each one is folded into the
        // lambda's result instead of being its own EXPECT.
        const bool told = test::AsOrdinaryUser([&] {
            sink.entries.clear();
            TVrtNet project;
            project.ProjectName = "kept";
            // Passes only if the load gives kTagFileNotRead, leaves the project as it was, and
            // tells one error whose text is the fixed line, a line break, and the path as shown.
            return load(project, path).result == kTagFileNotRead && project.ProjectName == "kept" &&
                   sink.entries.size() == 1 &&
                   sink.entries[0].text == "Не удалось прочитать файл с тегами!\n"_cp + shown &&
                   sink.entries[0].caption == "Ошибка!"_cp;
        });
        EXPECT_TRUE(told);
    }
}

// Without a FileVersion key, or with one that does not parse to a value of 0 or more (-1, "abc"),
// the load returns 0 but reads nothing and tells nothing.
TEST_F(TagFile, FileVersionDecidesWhetherAnythingIsRead) {
    const std::string body = "Name=P\nObjectsName=A\n[A.Связь]\nSpeed=9600\n"_cp;
    for (const char* version : {"", "FileVersion=-1\n", "FileVersion=abc\n"}) {
        writeFile(file, std::string("[Main]\n") + version + body);
        TVrtNet project;
        project.ProjectName = "kept";
        EXPECT_EQ(load(project, file).result, 0) << version;
        EXPECT_EQ(project.ProjectName, "kept") << version;
        EXPECT_EQ(project.DeviceList().Count(), 0) << version;
    }
    // Any version that parses, including hex "0x10", lets the whole file be read; the file's
    // version number is not copied into the model.
    for (const char* version : {"FileVersion=0\n", "FileVersion=5\n", "FileVersion=0x10\n"}) {
        writeFile(file, std::string("[Main]\n") + version + body);
        TVrtNet project;
        EXPECT_EQ(load(project, file).result, 0) << version;
        EXPECT_EQ(project.ProjectName, "P") << version;
        ASSERT_EQ(project.DeviceList().Count(), 1) << version;
        EXPECT_EQ(project.DeviceList().Device(0)->Speed, 9600) << version;
        EXPECT_EQ(project.FileVersion, 0) << "the project's own version is not taken from the file";
    }
    EXPECT_TRUE(sink.entries.empty());
}

// ObjectsName is cut at every comma and empty pieces are kept, so ",A,, B," gives five devices:
// "", "A", "", " B", "".
TEST_F(TagFile, ObjectsNameGivesOneDevicePerPiece) {
    writeFile(file, "[Main]\nFileVersion=0\nWorkSpoon=1\nSpoonPath=S\nObjectsName=,A,, B,\n"
                    "[.Связь]\nSpeed=1200\n[ B.Связь]\nNetNumber=7\n[ B.Переменные]\nx=1,L,R\n"_cp);
    TVrtNet project;
    EXPECT_EQ(load(project, file).result, 0);
    EXPECT_TRUE(project.WorkSpoon);
    EXPECT_EQ(project.SpoonPath, "S");
    const TDeviceList& list = project.DeviceList();
    ASSERT_EQ(list.Count(), 5);
    // Devices 0, 2 and 4 are nameless, so all three take their link settings from "[.Связь]".
    EXPECT_EQ(list.Device(0)->Name.str(), "");
    EXPECT_EQ(list.Device(1)->Name.str(), "A");
    EXPECT_EQ(list.Device(3)->Name.str(), " B");  // the blank stays
    EXPECT_EQ(list.Device(0)->Speed, 1200);        // "[.Связь]" belongs to the nameless devices
    EXPECT_EQ(list.Device(4)->Speed, 1200);
    EXPECT_EQ(list.Device(3)->NetNumber, 7);
    ASSERT_EQ(list.Device(3)->TagCount(), 1);
    // A tag's Path is the device name, a dot and the tag name, and the device name's leading blank
    // stays in it.
    EXPECT_EQ(list.Device(3)->Tag(0)->Path.str(), " B.x");
    for (int i = 0; i < 5; ++i) {
        // Numbers run 1 to 5 in list order and IdBase is Number times 1000. A tag's ID is IdBase
        // plus its index, so the only tag of device 3 gets 4000.
        EXPECT_EQ(list.Device(i)->Number, i + 1);
        EXPECT_EQ(list.Device(i)->IdBase, (i + 1) * 1000);
    }
    EXPECT_EQ(list.Device(3)->Tag(0)->ID, 4000);
}

// Names with a blank at an outer end, first, in the middle and last: each
// comes back exactly, with its own link settings and tags.
TEST_F(TagFile, DeviceNamesWithBlanksAtTheirEndsSurviveInEveryPosition) {
    // The shift loop rotates these names, so each one sits first, in the middle and last once.
    const std::vector<std::string> names = {" A", "B ", " C ", "D"};
    for (size_t shift = 0; shift < names.size(); ++shift) {
        SCOPED_TRACE(shift);
        TVrtNet project;
        std::vector<std::string> order;
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& name = names[(i + shift) % names.size()];
            order.push_back(name);
            TDevice& d = AddDevice(project, name);
            // NetNumber and Speed depend on the name, not on the position, so a mixed-up read
            // shows up as another name's settings.
            d.NetNumber = int32_t(10 + (i + shift) % names.size());
            d.Speed = 1200 * int32_t(1 + (i + shift) % names.size());
            AddTag(d, "t" + std::to_string((i + shift) % names.size()), int32_t(i + shift), 'F', 1, 2);
        }
        // Numbers are assigned before saving, so the project's numbering already matches the
        // numbering a load assigns.
        RenumberDevices(project.DeviceList());
        for (int32_t i = 0; i < project.DeviceList().Count(); ++i) RenumberTags(*project.DeviceList().Device(i));
        SaveTagFile(project, file);

        TVrtNet again;
        ASSERT_EQ(load(again, file).result, 0);
        const TDeviceList& list = again.DeviceList();
        ASSERT_EQ(list.Count(), int32_t(names.size()));
        for (int32_t i = 0; i < list.Count(); ++i) {
            const TDevice& before = *project.DeviceList().Device(i);
            EXPECT_EQ(list.Device(i)->Name.str(), order[size_t(i)]);
            EXPECT_EQ(test::LinkFields(*list.Device(i)), test::LinkFields(before));
            ASSERT_EQ(list.Device(i)->TagCount(), 1);
            EXPECT_EQ(test::TagFields(*list.Device(i)->Tag(0)), test::TagFields(*before.Tag(0)));
        }
        // Saving what was read writes the same bytes.
        const std::string bytes = readFile(file);
        // Saving the loaded project over the same file must give exactly the bytes of the first
        // save.
        SaveTagFile(again, file);
        EXPECT_EQ(readFile(file), bytes);
        // Removed so that the next shift writes a new file instead of merging keys into this one.
        std::filesystem::remove(file);
    }
}

// Only a list whose outer ends a reader would strip stands in quotes.
TEST_F(TagFile, ObjectsNameIsQuotedOnlyWhenItsEndsNeedIt) {
    // Saves the devices to a new file and returns the ObjectsName line without its CR LF.
    const auto objectsLine = [&](std::initializer_list<std::string> devices) {
        TVrtNet project;
        for (const std::string& d : devices) AddDevice(project, d);
        std::filesystem::remove(file);
        SaveTagFile(project, file);
        const std::string text = readFile(file);
        const size_t at = text.find("ObjectsName=");
        return text.substr(at, text.find("\r\n", at) - at);
    };
    // The joined list " A,B , C ,D" starts with a blank, and "D, A,B " ends with one, so both are
    // quoted. "D, A,B ,E" has blanks only inside and stays bare.
    EXPECT_EQ(objectsLine({" A", "B ", " C ", "D"}), "ObjectsName=\" A,B , C ,D\"");
    EXPECT_EQ(objectsLine({"D", " A", "B "}), "ObjectsName=\"D, A,B \"");
    EXPECT_EQ(objectsLine({"D", " A", "B ", "E"}), "ObjectsName=D, A,B ,E");
    EXPECT_EQ(objectsLine({"A", "B"}), "ObjectsName=A,B");
    EXPECT_EQ(objectsLine({}), "ObjectsName=");
    // A list that both starts and ends with a quote is wrapped in one more pair, so a reader
    // strips only the added pair; "\"A" starts with a quote but does not end with one, so it stays
    // bare.
    EXPECT_EQ(objectsLine({"\"Q\""}), "ObjectsName=\"\"Q\"\"");
    EXPECT_EQ(objectsLine({"\"A", "B\""}), "ObjectsName=\"\"A,B\"\"");
    EXPECT_EQ(objectsLine({"\"A"}), "ObjectsName=\"A");

    // Each reads back as written, quotes of the names included.
    for (const auto& devices : {std::vector<std::string>{"\"Q\""}, std::vector<std::string>{"\"A", "B\""},
                                std::vector<std::string>{"  ", " "}, std::vector<std::string>{"\"A"}}) {
        TVrtNet project;
        for (const std::string& d : devices) AddDevice(project, d);
        std::filesystem::remove(file);
        SaveTagFile(project, file);
        TVrtNet again;
        ASSERT_EQ(load(again, file).result, 0);
        ASSERT_EQ(again.DeviceList().Count(), int32_t(devices.size()));
        for (size_t i = 0; i < devices.size(); ++i)
            EXPECT_EQ(again.DeviceList().Device(int32_t(i))->Name.str(), devices[i]);
    }
}

// A tag name is its line's key, and keys lose the blanks at their ends: the
// writer keys tags as the file will, so " T1" and "T1" of one device are one
// key, never two lines of which only the first is read.
TEST_F(TagFile, TagKeysAreWrittenAsTheyWillBeRead) {
    TVrtNet project;
    TDevice& d = AddDevice(project, "A");
    // " T1" and "T1 " both key as "T1". The file gets one line with the later tag's values
    // (2,F,RW,twmQUEUE), and the earlier tag's values never appear.
    AddTag(d, " T1", 1, 'L', 0, 0);
    AddTag(d, "T1 ", 2, 'F', 1, 1);
    // rw 1 with write mode 2 is written as twmStack.
    AddTag(d, "T2", 3, 'L', 1, 2);
    RenumberTags(d);
    SaveTagFile(project, file);
    const std::string text = readFile(file);
    EXPECT_NE(text.find("\r\nT1=2,F,RW,twmQUEUE\r\nT2=3,L,RW,twmStack\r\n"), std::string::npos);
    EXPECT_EQ(text.find("T1=1"), std::string::npos);
    TVrtNet again;
    ASSERT_EQ(load(again, file).result, 0);
    EXPECT_EQ(TagNames(*again.DeviceList().Device(0)), (std::vector<std::string>{"T1", "T2"}));
    EXPECT_EQ(again.DeviceList().Device(0)->Tag(0)->NumVar, 2);
}

// Keys and device names that a save would write alike (a control character
// for a blank, a tag name cut to its 50 characters) are one from the first
// load on, so a save loses no tag and the file reads back as it read before.
TEST_F(TagFile, NamesASaveWouldWriteAlikeAreOne) {
    // Sixty characters, ten more than a saved tag name keeps, so it is cut to the same key as the
    // 50-character line below.
    const std::string longKey(60, 'k');
    // This section belongs to the second device's own name; its repeated "u" lines never reach a
    // device and must survive both saves untouched.
    const std::string otherSection = "[D\x02.Переменные]\nu=1,L,R\nu=2,L,R\n"_cp;
    // D\x01 and D\x02 are treated as the same name, so both devices read the first variables
    // section. In it, "T\x01X" and "T X" are one key, and so are the 60- and 50-character keys.
    writeFile(file, "[Main]\nFileVersion=0\nObjectsName=D\x01,D\x02,E\n[D\x01.Переменные]\n"_cp +
                        std::string("T\x01X=1,L,R\nT X=2,L,R\n") + longKey + "=3,L,R\n" + longKey.substr(0, 50) +
                        "=bad\n" + otherSection);
    for (int pass = 0; pass < 2; ++pass) {
        TVrtNet project;
        const Loaded l = load(project, file);
        // The two passes show that a save of what was read, then a new load, gives the same four
        // skipped lines and the same tags.
        ASSERT_EQ(l.skipped.size(), 4u) << "pass " << pass << "\n" << readFile(file);
        // The first skipped line is "T X", whose key is already held by "T\x01X"; the next is the
        // 50-character key holding "bad".
        EXPECT_EQ(l.skipped[0].value, "2,L,R");
        EXPECT_EQ(l.skipped[1].value, "bad");
        for (int i = 0; i < 2; ++i) {
            const TDevice& d = *project.DeviceList().Device(i);
            ASSERT_EQ(d.TagCount(), 2);
            EXPECT_EQ(d.Tag(0)->NumVar, 1);
            EXPECT_EQ(d.Tag(1)->Name.view(), longKey.substr(0, 50));
        }
        SaveTagFile(project, file);
    }
    // The other device's section is still in the file after two saves, byte for byte.
    EXPECT_NE(readFile(file).find(otherSection), std::string::npos);
}

TEST_F(TagFile, MissingLinkKeysTakeTheReadDefaults) {
    writeFile(file, "[Main]\nFileVersion=0\nObjectsName=A,B\n"
                    "[B.Связь]\nComNum=259\nBlockMode=300\nPhoneNum=1234567890123456789012345\n"
                    "Speed=bad\nRepNum=0x0A\nUseModem=2\n"_cp);
    TVrtNet project;
    EXPECT_EQ(load(project, file).result, 0);
    const TDevice& a = *project.DeviceList().Device(0);
    // Device A has no link section, so it gets the read defaults. These differ from a new device's
    // values written above (for example ComNum 3 against 0, tMax 30 against 200, NumDial 1 against
    // 0).
    EXPECT_EQ(test::LinkFields(a),
              "ComNum=3 Speed=19200 Chetnost=0 StopBit=1 DataBit=8 SpecMode=0 BlockSize=1024 RepNum=0 "
              "RepPause=20 ProtocolNum=0 OPCSpecMode=0 tMax=30 tMin=100 UseModem=0 NumDial=1 PhoneNum= "
              "NetNumber=33 BlockMode=0 ");
    EXPECT_EQ(a.TagCount(), 0);

    const TDevice& b = *project.DeviceList().Device(1);
    EXPECT_EQ(b.ComNum, 3);      // low byte of 259
    EXPECT_EQ(b.BlockMode, 44);  // low byte of 300
    // A phone number longer than 20 characters is cut to its first 20.
    EXPECT_EQ(b.PhoneNum.str(), "12345678901234567890");
    // A value that does not parse falls back to the default, while "0x0A" parses as hex and gives
    // 10.
    EXPECT_EQ(b.Speed, 19200);
    EXPECT_EQ(b.RepNum, 10);
    // Any nonzero UseModem, here 2, reads as true.
    EXPECT_TRUE(b.UseModem);

    writeFile(file, "[Main]\nFileVersion=0\nObjectsName=C\n[C.Связь]\nComNum=-1\n"_cp);
    TVrtNet other;
    EXPECT_EQ(load(other, file).result, 0);
    // -1 wraps into the byte range as 255.
    EXPECT_EQ(other.DeviceList().Device(0)->ComNum, 255);
}

TEST_F(TagFile, ABadTagCostsOnlyItself) {
    // In B, "x" is not a number and "4," lacks a type, so those two lines are skipped. "3,L" is
    // accepted without an access field.
    writeFile(file, "[Main]\nFileVersion=0\nObjectsName=A,B,C\n"
                    "[A.Связь]\nSpeed=1200\n[A.Переменные]\na1=1,L,R\n"
                    "[B.Связь]\nSpeed=2400\n[B.Переменные]\nb1=2,F,RW\nb2=x,L,R\nb3=3,L\nb4=4,\nb5=5,L,RW,twmStack\n"
                    "[C.Связь]\nSpeed=4800\nNetNumber=9\n[C.Переменные]\nc1=6,F,RW,twmQUEUE\n"_cp);
    TVrtNet project;
    const Loaded l = load(project, file);
    // Skipped tags make the result -1, but they are only listed, never told, so the sink stays
    // empty.
    EXPECT_EQ(l.result, -1);
    ASSERT_EQ(l.skipped.size(), 2u);
    EXPECT_EQ(l.skipped[0].device, "B");
    EXPECT_EQ(l.skipped[0].tag, "b2");
    EXPECT_EQ(l.skipped[0].value, "x,L,R");
    EXPECT_EQ(l.skipped[1].tag, "b4");
    EXPECT_TRUE(sink.entries.empty());

    const TDeviceList& list = project.DeviceList();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(TagNames(*list.Device(1)), (std::vector<std::string>{"b1", "b3", "b5"}));
    // b5 is B's third surviving tag, so its ID is IdBase 2000 plus index 2. Its twmStack gives
    // WriteMode 2.
    EXPECT_EQ(list.Device(1)->Tag(2)->WriteMode, 2);
    EXPECT_EQ(list.Device(1)->Tag(2)->ID, 2002);
    // The device after the skipped lines is read in full: link settings, numbering and its tag.
    const TDevice& c = *list.Device(2);
    EXPECT_EQ(c.Speed, 4800);
    EXPECT_EQ(c.NetNumber, 9);
    EXPECT_EQ(c.Number, 3);
    EXPECT_EQ(c.IdBase, 3000);
    ASSERT_EQ(c.TagCount(), 1);
    EXPECT_EQ(c.Tag(0)->NumVar, 6);
    EXPECT_EQ(c.Tag(0)->WriteMode, 1);
}

TEST_F(TagFile, SectionNamesMatchWithoutRegardToCase) {
    // Section names and keys match in any letter case, Cyrillic ones included, as "Ё" and "ё" show
    // here.
    writeFile(file, "[MAIN]\nfileversion=0\nobjectsname=Котёл\n"
                    "[КОТЁЛ.СВЯЗЬ]\nspeed=600\n[котёл.переменные]\nДавление=1,F,R\n"_cp);
    TVrtNet project;
    EXPECT_EQ(load(project, file).result, 0);
    const TDevice& d = *project.DeviceList().Device(0);
    EXPECT_EQ(d.Speed, 600);
    ASSERT_EQ(d.TagCount(), 1);
    // The tag name keeps the case it was written in, and the Path takes the device's name from
    // ObjectsName, not from the section header.
    EXPECT_EQ(d.Tag(0)->Name.str(), "Давление"_cp);
    EXPECT_EQ(d.Tag(0)->Path.str(), "Котёл.Давление"_cp);
}

TEST_F(TagFile, SaveAfterDeleteRenameAndMoveReloadsExactly) {
    writeFile(file, "[Main]\nFileVersion=0\nName=P\nObjectsName=A,B\n"
                    "[A.Связь]\nSpeed=1200\n[A.Переменные]\nt1=1,L,R\nt2=2,L,R\nt3=3,L,R\nt4=4,L,R\nt5=5,L,R\n"
                    "[B.Связь]\nSpeed=2400\n[B.Переменные]\nu1=9,F,RW\n"_cp);
    TVrtNet project;
    ASSERT_EQ(load(project, file).result, 0);
    TDevice& a = *project.DeviceList().Device(0);
    // After this the tags are t1, t3, t4, t5, so index 1 is now t3, which is renamed.
    a.DeleteTag(1);                              // t2
    a.Tag(1)->Name.assign("новый"_cp);           // t3
    TTagCell* t5 = a.TagCell(3);
    // t5 now stands at index 0 and again at index 4; deleting index 4 leaves t5, t1, новый, t4.
    a.InsertTag(0, t5);                          // t5 to the top
    a.DeleteTag(4);
    // The renamed device must be written under its new name with its old link values and tags.
    project.DeviceList().Device(1)->Name.assign("C");
    RenumberTags(a);
    SaveTagFile(project, file);

    TVrtNet again;
    ASSERT_EQ(load(again, file).result, 0);
    const TDeviceList& list = again.DeviceList();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(TagNames(*list.Device(0)), (std::vector<std::string>{"t5", "t1", "новый"_cp, "t4"}));
    EXPECT_EQ(list.Device(0)->Tag(0)->NumVar, 5);
    EXPECT_EQ(list.Device(1)->Name.str(), "C");
    EXPECT_EQ(list.Device(1)->Speed, 2400);
    EXPECT_EQ(TagNames(*list.Device(1)), (std::vector<std::string>{"u1"}));
}

TEST_F(TagFile, UnknownKeysAndLinesAreKeptByteForByte) {
    // Holds a comment before [Main], a key with blanks and a quoted value with its own comment, an
    // unknown link key, blank lines, and a section no device uses.
    const std::string original =
        "; written by hand\r\n[Main]\r\nFileVersion=3\r\nServerOnly = \"keep me\" ;x\r\nObjectsName=A\r\n\r\n"
        "[A.Связь]\r\nSpeed=1200\r\nFoo=bar\r\n\r\n[Server]\r\nPort=5000\r\n[A.Переменные]\r\nold=1,L,R\r\n"_cp;
    writeFile(file, original);
    TVrtNet project;
    ASSERT_EQ(load(project, file).result, 0);
    TDevice& a = *project.DeviceList().Device(0);
    a.Speed = 9600;
    a.Tag(0)->Name.assign("new");
    SaveTagFile(project, file);
    const std::string saved = readFile(file);
    for (const std::string kept : {"; written by hand\r\n[Main]\r\n", "ServerOnly = \"keep me\" ;x\r\n",
                                   "Foo=bar\r\n", "\r\n[Server]\r\nPort=5000\r\n"})
        EXPECT_NE(saved.find(kept), std::string::npos) << kept;
    // FileVersion is a key the writer owns, so the 3 the file held is replaced by 0.
    EXPECT_NE(saved.find("FileVersion=0\r\n"), std::string::npos);
    EXPECT_NE(saved.find("Speed=9600\r\n"), std::string::npos);
    // The variables section is rewritten whole, so the old tag name is gone, not kept beside the
    // new one.
    EXPECT_EQ(saved.find("old="), std::string::npos);
    EXPECT_NE(saved.find("new=1,L,R\r\n"), std::string::npos);
}

// A repeated key, a comment and a line without a key hold no tag: they stay
// where they stood, once, though two devices share the section; a device
// renamed into it brings its own.
TEST_F(TagFile, LinesThatHoldNoTagAreKeptInPlace) {
    // "t" and "T" are one key, so "T" is skipped. "; note" and "loose text" have no key, and all
    // three are kept lines.
    const std::string vars = "[A.Переменные]\r\nt=1,L,R\r\n; note\r\nT=2,L,R\r\nloose text\r\nu=3,L,R\r\n"_cp;
    // "A" and "a" name the same sections, so both devices read the shared variables section and
    // each skips "T", which gives two skipped entries.
    writeFile(file, "[Main]\r\nFileVersion=0\r\nObjectsName=A,a,B\r\n"_cp + vars +
                        "[B.Переменные]\r\nv=4,L,R\r\n; b note\r\n"_cp);
    TVrtNet project;
    const Loaded l = load(project, file);
    ASSERT_EQ(l.skipped.size(), 2u);
    EXPECT_EQ(l.skipped[0].tag + "=" + l.skipped[0].value, "T=2,L,R");
    EXPECT_EQ(TagNames(*project.DeviceList().Device(1)), (std::vector<std::string>{"t", "u"}));
    // Renaming B into the shared name appends its own tag and its comment after the shared
    // section's lines, instead of placing them elsewhere.
    project.DeviceList().Device(2)->Name.assign("a");
    SaveTagFile(project, file);
    EXPECT_NE(readFile(file).find(vars + "v=4,L,R\r\n; b note\r\n"_cp), std::string::npos) << readFile(file);
}

// Names the file cannot tell apart: the same letters in another case, or
// with blanks before them (the file finds sections without those).
TEST_F(TagFile, DevicesOfOneNameShareTheirSections) {
    // Each pair differs only by letter case, or by blanks before the name, which section lookup
    // ignores.
    const std::pair<std::string, std::string> names[] = {{"Same", "SAME"}, {"A", " A"}, {"\tb", "B"}};
    for (const auto& [firstName, secondName] : names) {
        SCOPED_TRACE(secondName);
        TVrtNet project;
        TDevice& first = AddDevice(project, firstName);
        first.Speed = 1200;
        AddTag(first, "a", 1);
        AddTag(first, "b", 2);
        TDevice& second = AddDevice(project, secondName);
        second.Speed = 4800;
        // "B" is the same key as the first device's "b", so after the reload it holds this tag's
        // NumVar 20 in b's place, and "c" follows.
        AddTag(second, "B", 20);
        AddTag(second, "c", 3);
        std::filesystem::remove(file);
        SaveTagFile(project, file);

        TVrtNet again;
        ASSERT_EQ(load(again, file).result, 0);
        ASSERT_EQ(again.DeviceList().Count(), 2);
        for (int i = 0; i < 2; ++i) {
            const TDevice& d = *again.DeviceList().Device(i);
            // The second device's link values are written last over the shared keys, so both
            // devices read back Speed 4800.
            EXPECT_EQ(d.Speed, 4800);
            EXPECT_EQ(TagNames(d), (std::vector<std::string>{"a", "b", "c"}));
            EXPECT_EQ(d.Tag(1)->NumVar, 20);
        }
    }
}

TEST_F(TagFile, LineBreaksNeverSplitALine) {
    TVrtNet project;
    project.ProjectName = "P";
    // Each CR LF, lone CR or lone LF becomes one blank, so the embedded "[Main]" and
    // "ObjectsName=Evil" stay inside the Description value.
    project.Description = "first\r\n[Main]\nObjectsName=Evil\rlast";
    TDevice& d = AddDevice(project, "Dev\nice");
    d.PhoneNum.assign("12\r\n34");
    AddTag(d, "t\r\nx", 4);
    SaveTagFile(project, file);

    TVrtNet again;
    ASSERT_EQ(load(again, file).result, 0);
    EXPECT_EQ(again.Description, "first [Main] ObjectsName=Evil last");
    ASSERT_EQ(again.DeviceList().Count(), 1);
    const TDevice& back = *again.DeviceList().Device(0);
    EXPECT_EQ(back.Name.str(), "Dev ice");
    EXPECT_EQ(back.PhoneNum.str(), "12 34");
    EXPECT_EQ(TagNames(back), (std::vector<std::string>{"t x"}));
}

TEST_F(TagFile, ACommaInADeviceNameMakesTwoDevices) {
    TVrtNet project;
    // The name goes into ObjectsName as it is, and the comma splits it into two devices on
    // reading.
    AddDevice(project, "X,Y");
    SaveTagFile(project, file);
    TVrtNet again;
    ASSERT_EQ(load(again, file).result, 0);
    ASSERT_EQ(again.DeviceList().Count(), 2);
    EXPECT_EQ(again.DeviceList().Device(0)->Name.str(), "X");
    EXPECT_EQ(again.DeviceList().Device(1)->Name.str(), "Y");
}

TEST_F(TagFile, NoLengthLimits) {
    // A 5000-character value and 3000 tag lines: the reader has no fixed line or count limit.
    std::string longText(5000, 'd');
    std::string vars = "[A.Переменные]\n"_cp;
    for (int i = 0; i < 3000; ++i) vars += "tag_with_a_longish_name_" + std::to_string(i) + "=" + std::to_string(i) + ",L,R\n";
    writeFile(file, "[Main]\nFileVersion=0\nDescript=" + longText + "\nObjectsName=A\n" + vars);
    TVrtNet project;
    ASSERT_EQ(load(project, file).result, 0);
    EXPECT_EQ(project.Description, longText);
    ASSERT_EQ(project.DeviceList().Device(0)->TagCount(), 3000);
    EXPECT_EQ(project.DeviceList().Device(0)->Tag(2999)->NumVar, 2999);
}

TEST_F(TagFile, AFileThatCannotBeWrittenRaises) {
    TVrtNet project;
    AddDevice(project, "A");
    // The folders on this path do not exist, so the file cannot be created.
    const std::string nowhere = dir.file("no/such/folder/p.tag");
    try {
        SaveTagFile(project, nowhere);
        FAIL() << "no error";
    } catch (const EIniFileException& e) {
        // The message is "Unable to write to " followed by the path as given.
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + nowhere);
    }
    // A folder in the file's place is neither read nor replaced.
    std::filesystem::create_directory(dir.file("folder.tag"));
    EXPECT_THROW(SaveTagFile(project, dir.file("folder.tag")), EIniFileException);
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.tag")));

    // A read-only file (no write bit: refused for root too) stays byte for byte.
    const std::string old = lines({"[Main]", "FileVersion=0", "ObjectsName=B"});
    writeFile(file, old);
    // Mode 0444 has no write bit, so even root is refused. The save must raise and leave the old
    // bytes in place.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    try {
        SaveTagFile(project, file);
        FAIL() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + file);
    }
    EXPECT_EQ(readFile(file), old);

    // A link to a file not made yet: the file is made, the link stays.
    std::filesystem::create_symlink("made.tag", dir.file("link.tag"));
    SaveTagFile(project, dir.file("link.tag"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.tag")));
    TVrtNet again;
    ASSERT_EQ(load(again, dir.file("made.tag")).result, 0);
    EXPECT_EQ(again.DeviceList().Count(), 1);
}

// A real-size project: every field survives a save and a load, and saving
// what was loaded gives the same bytes.
TEST_F(TagFile, RoundTripOfARealSizeProject) {
    // A fixed seed makes the same project on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    TVrtNet project;
    project.ProjectName = "Станция"_cp;
    project.Description = "Описание проекта"_cp;
    project.SpoonPath = "/srv/spoon";
    project.WorkSpoon = true;
    for (int d = 0; d < 20; ++d) {
        const std::string name = "Прибор №"_cp + std::to_string(d);
        TDevice& dev = AddDevice(project, name);
        dev.NetNumber = pick(0, 255);
        dev.Speed = pick(0, 1) ? 9600 : 115200;
        dev.Chetnost = pick(0, 4);
        dev.StopBit = pick(1, 2);
        dev.DataBit = pick(7, 8);
        dev.SpecMode = pick(0, 1);
        dev.BlockSize = pick(1, 4096);
        dev.RepNum = pick(0, 9);
        dev.RepPause = pick(0, 500);
        dev.ProtocolNum = pick(0, 1);
        dev.OPCSpecMode = pick(0, 1);
        dev.ComNum = uint8_t(pick(0, 3));
        dev.tMax = pick(-5, 5000);
        dev.tMin = pick(-5, 5000);
        dev.UseModem = pick(0, 1);
        dev.NumDial = pick(0, 9);
        dev.PhoneNum.assign(std::to_string(pick(100000, 999999)));
        dev.BlockMode = uint8_t(pick(0, 255));
        for (int t = 0; t < 500; ++t) {
            const uint8_t rw = uint8_t(pick(0, 1));
            // A write mode is chosen only for tags with rw set; read-only tags keep 0, the value
            // that stands for their line's missing fourth field.
            AddTag(dev, "Тэг_"_cp + std::to_string(t), pick(-1000, 100000), pick(0, 1) ? 'L' : 'F', rw,
                   rw ? uint8_t(pick(0, 2)) : 0);
        }
    }
    RenumberDevices(project.DeviceList());
    for (int d = 0; d < project.DeviceList().Count(); ++d) RenumberTags(*project.DeviceList().Device(d));
    SaveTagFile(project, file);

    TVrtNet again;
    ASSERT_EQ(load(again, file).result, 0);
    EXPECT_EQ(again.ProjectName, project.ProjectName);
    EXPECT_EQ(again.Description, project.Description);
    EXPECT_EQ(again.SpoonPath, project.SpoonPath);
    EXPECT_EQ(again.WorkSpoon, project.WorkSpoon);
    const TDeviceList& l1 = project.DeviceList();
    const TDeviceList& l2 = again.DeviceList();
    ASSERT_EQ(l2.Count(), l1.Count());
    for (int d = 0; d < l1.Count(); ++d) {
        const TDevice& x = *l1.Device(d);
        const TDevice& y = *l2.Device(d);
        SCOPED_TRACE(d);
        EXPECT_EQ(y.Name.str(), x.Name.str());
        EXPECT_EQ(y.Number, d + 1);
        EXPECT_EQ(y.IdBase, (d + 1) * 1000);
        EXPECT_EQ(test::LinkFields(y), test::LinkFields(x));
        ASSERT_EQ(y.TagCount(), x.TagCount());
        for (int t = 0; t < x.TagCount(); ++t) {
            ASSERT_EQ(test::TagFields(*y.Tag(t)), test::TagFields(*x.Tag(t)));
        }
    }
    const std::string first = readFile(file);
    const std::string second = dir.file("second.tag");
    // Saved to a fresh file, so the byte equality holds without any merge into existing text.
    SaveTagFile(again, second);
    EXPECT_EQ(readFile(second), first);
}

// A FIFO in the file's place is never waited on: Open and Save fail at once.
TEST_F(TagFile, AFifoIsNeverWaitedOn) {
    ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
    const pid_t pid = ::fork();
    // The alarm kills the child with SIGALRM after ten seconds. An open that blocks on the FIFO
    // therefore ends as a signalled exit, which the parent reports, instead of hanging the test
    // run.
    if (pid == 0) {
        ::alarm(10);
        TVrtNet project;
        AddDevice(project, "A");
        bool refused = false;
        try {
            SaveTagFile(project, file);
        } catch (const EIniFileException&) {
            refused = true;
        }
        ::_exit(load(project, file).result == kTagFileNotRead && refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The FIFO must still be there, neither replaced nor removed by the failed save.
    EXPECT_TRUE(std::filesystem::is_fifo(file));
}

void killMidWrite(const char* step) {
    // The save reports its steps by name through the hook. SIGKILL at this step ends the process
    // with no cleanup, leaving the file half written.
    if (std::strcmp(step, "file half written") == 0) ::raise(SIGKILL);
}

// A save killed in the middle of its in-place write: the next load puts the
// old project back, reads it whole and tells the user.
TEST_F(TagFile, AnUnfinishedSaveIsUndoneAndTold) {
    TVrtNet before;
    before.ProjectName = "old";
    AddDevice(before, "A");
    SaveTagFile(before, file);
    const std::string old = readFile(file);
    // The second name makes the save take its in-place path, which is the write this test cuts
    // short.
    ASSERT_EQ(::link(file.c_str(), dir.file("shared.tag").c_str()), 0);  // written in place
    const pid_t pid = ::fork();
    if (pid == 0) {
        TVrtNet after;
        after.ProjectName = "a new name, longer than the old";
        // Blocks enough that the first half of the write reaches the file.
        for (int i = 0; i < 100; ++i) AddDevice(after, "D" + std::to_string(i));
        vrt::platform::SetSaveStepHook(killMidWrite);
        SaveTagFile(after, file);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Confirms the child died from the signal and did not finish its save.
    ASSERT_TRUE(WIFSIGNALED(status));

    TVrtNet project;
    std::string restored;
    // The load must first put back the old contents, then read them as usual, returning 0 and
    // naming the copy it restored from.
    EXPECT_EQ(LoadTagFile(project, file, nullptr, &restored), 0);
    EXPECT_EQ(project.ProjectName, "old");
    EXPECT_EQ(project.DeviceList().Count(), 1);
    EXPECT_EQ(readFile(file), old);
    EXPECT_FALSE(restored.empty());
    // The copy is gone once the old contents are back.
    EXPECT_FALSE(std::filesystem::exists(restored));
    ASSERT_EQ(sink.entries.size(), 1u);
    // The restore is told as a message, not an error, and the text names the file.
    EXPECT_EQ(sink.entries[0].kind, "message");
    EXPECT_NE(sink.entries[0].text.find(file), std::string::npos);
}

// A file another program keeps locked: Open and Save say so after the wait.
TEST_F(TagFile, ABusyFileIsToldOnOpenAndSave) {
    TVrtNet project;
    SaveTagFile(project, file);
    // A writer's lock: only a writer can keep a load out.
    const int holder = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_TRUE(vrt::platform::TryLock(holder, vrt::platform::LockKind::Exclusive));
    // The load and save wait only 100 ms for the lock before giving up, which keeps the test
    // short.
    vrt::platform::SetFileLockWait(std::chrono::milliseconds(100));
    EXPECT_EQ(LoadTagFile(project, file), kTagFileNotRead);
    ASSERT_EQ(sink.entries.size(), 1u);
    // The busy case has its own message, followed by the path.
    EXPECT_EQ(sink.entries[0].text, "Файл с тегами занят другой программой!\n"_cp + file);
    try {
        SaveTagFile(project, file);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + file + "; it is in use by another program");
    }
    // Put back to zero so the short wait does not carry over into later tests in the process.
    vrt::platform::SetFileLockWait(std::chrono::milliseconds(0));
    ::close(holder);
}

// A symbolic link of another user at the file's name: Open and Save name it.
TEST_F(TagFile, AnotherUsersLinkIsNamedOnOpenAndSave) {
    // Only root can give the link to another user with lchown.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    TVrtNet project;
    SaveTagFile(project, file);
    const std::string old = readFile(file);
    const std::string link = dir.file("planted.tag");
    std::filesystem::create_symlink(file, link);
    // Owner and group 4444 make the link belong to a user other than the one running the test.
    ASSERT_EQ(::lchown(link.c_str(), 4444, 4444), 0);
    EXPECT_EQ(LoadTagFile(project, link), kTagFileNotRead);
    ASSERT_EQ(sink.entries.size(), 1u);
    // The message names the file as asked for, then the link on its path, and here both are the
    // same path.
    EXPECT_EQ(sink.entries[0].text, "Не удалось прочитать файл с тегами!\n"_cp + link +
                                        "\nПуть к нему идёт через чужую символическую ссылку:\n"_cp + link);
    try {
        SaveTagFile(project, link);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to write to " + link + "; " + link + " is a symbolic link of another user");
    }
    // Neither the load nor the failed save touched the link's target.
    EXPECT_EQ(readFile(file), old);
}

}  // namespace
}  // namespace vrt::cfg
