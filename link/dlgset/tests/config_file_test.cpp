/*
 * Tests the settings-file layer: start-up through LinkSettingsInit, loading into the working copy
 * through LoadLinkSettings, and saving through SaveLinkSettings and WriteIsGlobal, including how
 * failures are reported. The ConfigFile fixture points the library at a local and a global file in
 * a fresh temporary directory, resets both port tables to their defaults, and restores every
 * library global it touches in TearDown. Each test writes INI text with localFile or globalFile,
 * calls a load or save, and checks WorkPortTable, the live table, CommonOptionsEdited and
 * CommonOptionsApplied, statPeriod or the written text. Failures are forced with chmod, symbolic
 * links and, in a forked child, a lowered file size limit.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "dlgset/link_settings.h"
#include "platform/cp1251.h"
#include "platform/file_io.h"
#include "platform/module.h"
#include "platform/profile.h"
#include "platform/tests/temp_dir.h"
#include "vrtcltrn/port_table.h"

using namespace vrt::link;
using namespace vrt::literals;
using vrt::platform::ProfileFile;
using vrt::test::readFile;
using vrt::test::TempDir;
using vrt::test::writeFile;

namespace {

// The settings area of a record, bytes 16..398: the numbers up to `phone`
// byte for byte, the texts up to their terminators (a command line read from
// the file keeps the old bytes behind its terminator).
constexpr size_t kSettingsBegin = 16;

// Compares the numeric part byte for byte with memcmp, then each text with strncmp, which stops at
// the first terminator, so old bytes behind a loaded command line's terminator do not count as a
// difference.
bool sameSettings(const PortRecord& a, const PortRecord& b) {
    const auto sameText = [](const char* x, const char* y, size_t size) { return std::strncmp(x, y, size) == 0; };
    if (std::memcmp(reinterpret_cast<const char*>(&a) + kSettingsBegin,
                    reinterpret_cast<const char*>(&b) + kSettingsBegin, offsetof(PortRecord, phone) - kSettingsBegin))
        return false;
    if (!sameText(a.phone, b.phone, VRT_PHONE_SIZE) || !sameText(a.cmdATD, b.cmdATD, VRT_CMD_SIZE)) return false;
    for (int l = 0; l < VRT_CMD_LINES; ++l)
        if (!sameText(a.cmdLines[l], b.cmdLines[l], VRT_CMD_SIZE)) return false;
    return true;
}

// Compares the whole struct byte for byte, so every option must match.
bool sameOptions(const CommonOptions& a, const CommonOptions& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Zero-fills the field first, so a short text always ends in a terminator; a text of `size` bytes
// or more is cut at `size` and gets no terminator.
void setText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size));
}

// Every test runs on its own files and leaves the library's globals as found.
class ConfigFile : public ::testing::Test {
protected:
    // Saves every global the tests change before touching any of them; TearDown puts the same set
    // back.
    void SetUp() override {
        savedNames_ = ConfigFiles();
        savedOptions_ = CommonOptionsEdited;
        savedApplied_ = CommonOptionsApplied;
        std::memcpy(savedWork_, WorkPortTable, sizeof savedWork_);
        savedLive_ = livePorts;
        savedPeriod_ = statPeriod;
        savedGlobal_ = IS_GLOBAL;

        names.local = dir.file("host.INI");
        names.global = dir.file("vrtCLNK.CFG");
        // Every load and save below goes to the temporary directory from here on.
        SetConfigFileNames(names);
        for (int k = 0; k < VRT_PORT_COUNT; ++k) {
            PortRecordDefaults(table[k], k);
            PortRecordDefaults(WorkPortTable[k], k);
        }
        // CommonOptions{} carries the library defaults (tmState 250, BtnCaptions 1, as
        // DefaultsWithoutAnyFile checks), and IS_GLOBAL 0 makes loads read the local file.
        CommonOptionsEdited = CommonOptions{};
        IS_GLOBAL = 0;
    }
    void TearDown() override {
        SetConfigFileNames(savedNames_);
        CommonOptionsEdited = savedOptions_;
        CommonOptionsApplied = savedApplied_;
        std::memcpy(WorkPortTable, savedWork_, sizeof savedWork_);
        livePorts = savedLive_;
        statPeriod = savedPeriod_;
        IS_GLOBAL = savedGlobal_;
    }

    // Each file starts with the vrtCLink section header and a CRLF; the keys are appended exactly
    // as given, so a test controls its own line ends.
    void localFile(const std::string& keys) { writeFile(names.local, "[vrtCLink]\r\n" + keys); }
    void globalFile(const std::string& keys) { writeFile(names.global, "[vrtCLink]\r\n" + keys); }
    // Start-up with the fixture's table as the live table; DefaultsWithoutAnyFile shows livePorts
    // pointing at it afterwards.
    void init() { LinkSettingsInit(table, names); }

    TempDir dir{"vrt.cfg"};
    ConfigFileNames names;
    PortRecord table[VRT_PORT_COUNT];

private:
    ConfigFileNames savedNames_;
    CommonOptions savedOptions_, savedApplied_;
    PortRecord savedWork_[VRT_PORT_COUNT];
    PortRecord* savedLive_ = nullptr;
    uint32_t savedPeriod_ = 0;
    int32_t savedGlobal_ = 0;
};

}  // namespace

TEST_F(ConfigFile, DefaultsWithoutAnyFile) {
    CommonOptionsEdited.StGRegErr = 7;  // start-up begins from the options' defaults
    // Set before start-up to show that, with no file, IS_GLOBAL ends at 0.
    IS_GLOBAL = 1;
    init();
    for (int k = 0; k < VRT_PORT_COUNT; ++k) {
        PortRecord expected;
        PortRecordDefaults(expected, k);
        // Both tables must equal the defaults byte for byte, run-time fields included.
        EXPECT_EQ(std::memcmp(&table[k], &expected, sizeof expected), 0) << k;
        EXPECT_EQ(std::memcmp(&WorkPortTable[k], &expected, sizeof expected), 0) << k;
    }
    EXPECT_TRUE(sameOptions(CommonOptionsEdited, CommonOptions{}));
    EXPECT_TRUE(sameOptions(CommonOptionsApplied, CommonOptions{}));
    EXPECT_EQ(CommonOptionsEdited.tmState, 250);
    EXPECT_EQ(CommonOptionsEdited.BtnCaptions, 1);
    EXPECT_EQ(IS_GLOBAL, 0);
    EXPECT_EQ(statPeriod, 250u);
    EXPECT_EQ(livePorts, table);
    EXPECT_EQ(ConfigFileInUse(), names.local);
    EXPECT_FALSE(std::filesystem::exists(names.local));  // reading creates nothing
}

TEST_F(ConfigFile, StartUpOverlaysTheFileAndAppliesTheOptions) {
    // The COMMON value mixes a space-only separator ("StGRegErr:1 BtnCaptions:0") with a comma and
    // no space (",tmState"); both must parse.
    localFile("COMMON=StExtNo:1, StTop:1, StShow:0, StGRegErr:1 BtnCaptions:0,tmState:1000, TstOpen:1\r\n"
              "COM2=baud:9600, parity:N\r\n"
              "MODEM4_BASE=usage:1, phone:\"555\"\r\n");
    table[0].hCom = 77;  // run-time fields of the live table come back as they were
    init();
    // Parity letter N is stored as 0; data, absent from the file, keeps its default 8.
    EXPECT_EQ(+table[1].baud, 9600u);
    EXPECT_EQ(+table[1].parity, 0);
    EXPECT_EQ(+table[1].data, 8);
    EXPECT_EQ(+table[3].usage, 1);
    EXPECT_STREQ(table[3].phone, "555");
    EXPECT_EQ(+table[0].hCom, 77);
    EXPECT_EQ(std::memcmp(table, WorkPortTable, sizeof table), 0);
    // statPeriod follows the applied tmState, 1000 here.
    EXPECT_EQ(statPeriod, 1000u);
    EXPECT_EQ(CommonOptionsApplied.tmState, 1000);
    EXPECT_EQ(CommonOptionsApplied.StGRegErr, 1);
    EXPECT_EQ(CommonOptionsApplied.BtnCaptions, 0);
    EXPECT_TRUE(sameOptions(CommonOptionsEdited, CommonOptionsApplied));
}

TEST_F(ConfigFile, IsGlobalChoosesTheFile) {
    globalFile("COM1=baud:9600\r\n");
    // Only the value 1, after spaces and quotes are stripped, selects the global file; its COM1
    // baud 9600 wins over the local 4800.
    for (const char* flag : {"1", " 1 ", "\"1\""}) {
        localFile(std::string("IS_GLOBAL=") + flag + "\r\nCOM1=baud:4800\r\n");
        init();
        EXPECT_EQ(IS_GLOBAL, 1) << flag;
        EXPECT_EQ(+table[0].baud, 9600u) << flag;
        EXPECT_EQ(ConfigFileInUse(), names.global);
    }
    for (const char* flag : {"01", "yes", "2", "", "1x", "0"}) {
        // Starts port 1 from the defaults again so each round's baud can come only from the local
        // file.
        PortRecordDefaults(table[0], 0);
        localFile(std::string("IS_GLOBAL=") + flag + "\r\nCOM1=baud:4800\r\n");
        init();
        EXPECT_EQ(IS_GLOBAL, 0) << flag;
        EXPECT_EQ(+table[0].baud, 4800u) << flag;
        EXPECT_EQ(ConfigFileInUse(), names.local);
    }
}

TEST_F(ConfigFile, NumbersAtTheEdgesOfTheirRanges) {
    struct Field {
        const char* key;
        const char* name;
        int64_t lo, hi;
        std::function<int64_t()> get;
    };
    PortRecord& r = WorkPortTable[0];
    const Field fields[] = {
        {"COM1", "baud", 1, 999999, [&] { return int64_t(r.baud); }},
        {"COM1", "data", 7, 8, [&] { return int64_t(r.data); }},
        {"COM1", "max", 0, 50000, [&] { return int64_t(r.max); }},
        {"COM1", "mode", 0, 9, [&] { return int64_t(r.mode); }},
        {"COM1", "protocol", 0, 2, [&] { return int64_t(r.protocol); }},
        {"COM1", "rptErr", 0, 10, [&] { return int64_t(r.rptErr); }},
        {"MODEM1_BASE", "usage", 0, 1, [&] { return int64_t(r.usage); }},
        {"MODEM1_BASE", "tmAnswer", 1, 60000, [&] { return int64_t(r.tmAnswer); }},
        {"MODEM1_BASE", "tmConnect", 1, 960, [&] { return int64_t(r.tmConnect); }},
        {"MODEM1_BASE", "repeat", 1, 5, [&] { return int64_t(r.repeat); }},
        {"MODEM1_BASE", "request", 0, 1, [&] { return int64_t(r.request); }},
        {"COMMON", "StExtNo", INT32_MIN, INT32_MAX, [] { return int64_t(CommonOptionsEdited.StExtNo); }},
        {"COMMON", "StGRegErr", INT32_MIN, INT32_MAX, [] { return int64_t(CommonOptionsEdited.StGRegErr); }},
        {"COMMON", "TstOpen", INT32_MIN, INT32_MAX, [] { return int64_t(CommonOptionsEdited.TstOpen); }},
    };
    const auto load = [&](const Field& f, const std::string& value) {
        // Unknown keys x and y surround the field, so the value is parsed in the middle of its
        // group.
        localFile(std::string(f.key) + "=x:0, " + f.name + ":" + value + ", y:1\r\n");
        LoadLinkSettings();
        return f.get();
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(load(f, std::to_string(f.lo)), f.lo);
        EXPECT_EQ(load(f, std::to_string(f.hi)), f.hi);
        const int64_t kept = f.get();
        // One beyond either end is rejected and leaves the value loaded by the previous line, the
        // field's upper end.
        EXPECT_EQ(load(f, std::to_string(f.lo - 1)), kept);
        EXPECT_EQ(load(f, std::to_string(f.hi + 1)), kept);
        // Letters, an empty quoted value, a bare sign and numbers beyond 64 bits
        // (18446744073709551617 is 2^64 + 1) all keep the value.
        for (const char* bad : {"abc", "\"\"", "-", "+", "18446744073709551617", "99999999999999999999999"})
            EXPECT_EQ(load(f, bad), kept) << bad;
        // Leading digits followed by text are accepted; a plus sign is tried only for ranges
        // starting at 0 or above, so COMMON fields get "-2147483648trailing".
        EXPECT_EQ(load(f, (f.lo >= 0 ? "+" : "") + std::to_string(f.lo) + "trailing"), f.lo);
    }
    // A wrap through 32 bits never lands in range, and a minus sign is out of range.
    const Field& baud = fields[0];
    load(baud, "9600");
    EXPECT_EQ(load(baud, "4294986496"), 9600);  // 2^32 + 19200
    // 2^32 - 4294947696 = 19600, so a wrap modulo 2^32 would give an in-range baud; the value is
    // kept instead.
    EXPECT_EQ(load(baud, "-4294947696"), 9600);
    EXPECT_EQ(load(baud, "-0"), 9600);
    // max is first set to 5 so a rejected "-0" is visible even though 0 is in max's range.
    load(fields[2], "5");
    EXPECT_EQ(load(fields[2], "-0"), 5);
}

TEST_F(ConfigFile, StopBitsParityAndPeriod) {
    PortRecord& r = WorkPortTable[1];
    const auto com2 = [&](const std::string& v) {
        localFile("COM2=" + v + "\r\n");
        LoadLinkSettings();
    };
    // stop:2 is stored as 2 and stop:1 as 0; any other number keeps the stored code.
    com2("stop:2");
    EXPECT_EQ(+r.stop, 2);
    com2("stop:3");
    EXPECT_EQ(+r.stop, 2);
    com2("stop:0");
    EXPECT_EQ(+r.stop, 2);
    com2("stop:1");
    EXPECT_EQ(+r.stop, 0);

    // Codes are N 0, O 1, E 2, M 3, S 4, and lowercase e is accepted; the quoted "?" also gives 2,
    // and it follows N so a kept value could not pass as 2.
    const std::pair<const char*, int> parities[] = {{"N", 0}, {"O", 1}, {"M", 3}, {"S", 4}, {"E", 2},
                                                    {"N", 0}, {"e", 2}, {"N", 0}, {"\"?\"", 2}, {"N", 0}};
    for (const auto& [letter, code] : parities) {
        com2(std::string("parity:") + letter);
        EXPECT_EQ(+r.parity, code) << letter;
    }
    // Both cases leave parity at 0, the value N set before them.
    com2("parity:NO");
    EXPECT_EQ(+r.parity, 0);
    com2("parity:");
    EXPECT_EQ(+r.parity, 0);

    for (const auto& [text, period] : std::vector<std::pair<std::string, int>>{
             {"0", 0}, {"100", 100}, {"300", 100}, {"500", 500}, {"-250", 500}, {"1000", 1000}, {"250", 250}}) {
        localFile("COMMON=tmState:" + text + "\r\n");
        LoadLinkSettings();
        EXPECT_EQ(CommonOptionsEdited.tmState, period) << text;
    }
}

TEST_F(ConfigFile, CommonInBothSeparatorStyles) {
    // The second style puts a comma after every item; the third uses spaces only and reverses the
    // order.
    const char* styles[] = {
        "StExtNo:-1, StTop:2, StShow:3, StGRegErr:4 BtnCaptions:5,tmState:500, TstOpen:6",
        "StExtNo:-1, StTop:2, StShow:3, StGRegErr:4, BtnCaptions:5, tmState:500, TstOpen:6",
        "TstOpen:6 tmState:500 BtnCaptions:5 StGRegErr:4 StShow:3 StTop:2 StExtNo:-1",
    };
    for (const char* text : styles) {
        CommonOptionsEdited = CommonOptions{};
        localFile(std::string("COMMON=") + text + "\r\n");
        LoadLinkSettings();
        // Aggregate order is StExtNo, StTop, StShow, StGRegErr, BtnCaptions, TstOpen, tmState.
        const CommonOptions expected{-1, 2, 3, 4, 5, 6, 500};
        EXPECT_TRUE(sameOptions(CommonOptionsEdited, expected)) << text;
    }
    // 2147483648 is 2^31, one above INT32_MAX, so StTop keeps 2; INT32_MIN is accepted; "x" leaves
    // BtnCaptions at 5.
    localFile("COMMON=StTop:2147483648, StShow:-2147483648, tmState:250 BtnCaptions:x\r\n");
    LoadLinkSettings();
    EXPECT_EQ(CommonOptionsEdited.StTop, 2);  // beyond 32 bits: kept
    EXPECT_EQ(CommonOptionsEdited.StShow, INT32_MIN);
    EXPECT_EQ(CommonOptionsEdited.BtnCaptions, 5);
}

TEST_F(ConfigFile, PhoneNumbers) {
    PortRecord& r = WorkPortTable[2];
    const auto phone = [&](const std::string& value) {
        localFile("MODEM3_BASE=usage:1, phone:" + value + "\r\n");
        LoadLinkSettings();
        return std::string(r.phone);
    };
    const std::string p48(48, '7');
    EXPECT_EQ(phone("\"" + p48 + "\""), p48);
    // A 49-byte number is not cut to 48: the whole value is rejected and the previous 48 sevens
    // stay.
    EXPECT_EQ(phone("\"" + std::string(49, '8') + "\""), p48);
    EXPECT_EQ(phone("\"   " + std::string(48, '9') + "   \""), std::string(48, '9'));  // trimmed first
    EXPECT_EQ(phone("\"\""), std::string(48, '9'));  // an empty value is no value
    EXPECT_EQ(phone("\"8 (495) доб. 12\""_cp), std::string("8 (495) доб. 12"_cp));
    // An unquoted value ends at the comma that separates items.
    EXPECT_EQ(phone("123,456"), "123");
    EXPECT_EQ(phone("\"" + std::string(97, '1') + "\""), "123");  // longer than a value may be
}

TEST_F(ConfigFile, CommandLines) {
    PortRecord& r = WorkPortTable[0];
    const auto load = [&](const std::string& keys) {
        localFile(keys);
        LoadLinkSettings();
    };
    char line0[VRT_CMD_SIZE];
    std::memcpy(line0, r.cmdLines[0], sizeof line0);
    // Key MODEMn_cmdG_L maps to cmdLines[(G-1)*6 + L-1]: cmd2_3 is index 8, cmd1_4 index 3, cmd2_6
    // index 11, cmd2_1 index 6. The bracketed text is dropped both inside the quotes and after
    // them, and an unquoted ATDT ends at the space.
    load("MODEM1_cmd1_1=\"\"\r\nMODEM1_cmd2_3=\"AT [comment]\"\r\nMODEM1_cmdATD=ATDT [tone]\r\n"
         "MODEM1_cmd1_4=\"AT&F\" [reset]\r\n");
    EXPECT_STREQ(r.cmdLines[0], "");
    EXPECT_EQ(std::memcmp(r.cmdLines[0] + 1, line0 + 1, sizeof line0 - 1), 0);  // bytes behind the terminator stay
    EXPECT_STREQ(r.cmdLines[1], "ATZ0|ATE0");  // missing key: kept
    EXPECT_STREQ(r.cmdLines[8], "AT");
    EXPECT_STREQ(r.cmdLines[3], "AT&F");
    EXPECT_STREQ(r.cmdLines[6], "ATZ0|ATE0|ATL3");
    EXPECT_STREQ(r.cmdATD, "ATDT");

    load("MODEM1_cmdATD=\"" + std::string(21, 'A') + "\"\r\nMODEM1_cmd1_2=?\r\nMODEM1_cmd2_6=\"" +
         std::string(20, 'B') + "\"\r\nMODEM1_cmd2_1=\r\n");
    EXPECT_STREQ(r.cmdATD, "ATDT");
    EXPECT_STREQ(r.cmdLines[1], "ATZ0|ATE0");
    EXPECT_EQ(std::string(r.cmdLines[11]), std::string(20, 'B'));
    EXPECT_STREQ(r.cmdLines[6], "");

    // A non-default baud shows that the empty COM1 group leaves it alone.
    r.baud = 1234;
    load("MODEM1_BASE=\r\nCOM1=\r\nCOMMON=\r\n");  // empty groups change nothing
    PortRecord defaults;
    PortRecordDefaults(defaults, 0);
    EXPECT_EQ(+r.baud, 1234u);
    EXPECT_EQ(+r.tmConnect, +defaults.tmConnect);
}

TEST_F(ConfigFile, SavedDefaultsInTheirExactForm) {
    // No file exists yet; the save creates the local file.
    ASSERT_TRUE(SaveLinkSettings());
    const ProfileFile f(names.local);
    EXPECT_EQ(f.read("vrtCLink", "IS_GLOBAL"), "0");
    // The saved COMMON line keeps its mixed separators: a space before BtnCaptions, a comma
    // without a space before tmState and TstOpen.
    EXPECT_EQ(f.read("vrtCLink", "COMMON"),
              "StExtNo:0, StTop:0, StShow:0, StGRegErr:0 BtnCaptions:1,tmState:250, TstOpen:0");
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(f.read("vrtCLink", "COM" + std::to_string(n)),
                  "baud:19200, data:8, stop:1, parity:E, max:200, mode:0, protocol:0, rptErr:3");
    EXPECT_EQ(f.read("vrtCLink", "MODEM2_BASE"),
              "usage:0, tmAnswer:250, tmConnect:120, repeat:2, request:1, phone:\"\"");
    const std::string text = readFile(names.local);
    // Command texts are written quoted, each key on its own CRLF-terminated line.
    EXPECT_NE(text.find("\r\nMODEM3_cmdATD=\"ATDP\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nMODEM4_cmd1_1=\"+++|+++ATZ0\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nMODEM4_cmd2_3=\"AT&D0|AT&C1|AT&K0\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nMODEM4_cmd2_6=\"\"\r\n"), std::string::npos);

    // Expected key order: IS_GLOBAL, COMMON, the four COM groups, then per modem BASE, cmdATD and
    // the twelve command lines, group 1 before group 2.
    std::vector<std::string> order{"IS_GLOBAL", "COMMON", "COM1", "COM2", "COM3", "COM4"};
    for (int n = 1; n <= 4; ++n) {
        const std::string m = "MODEM" + std::to_string(n);
        order.push_back(m + "_BASE");
        order.push_back(m + "_cmdATD");
        for (int g = 1; g <= 2; ++g)
            for (int l = 1; l <= 6; ++l) order.push_back(m + "_cmd" + std::to_string(g) + "_" + std::to_string(l));
    }
    EXPECT_EQ(f.keys("vrtCLink"), order);
}

TEST_F(ConfigFile, SaveThenLoadGivesEverythingBack) {
    // Every parity code except the default E, so a value lost in the round trip would show as 2.
    const int parities[] = {0, 1, 3, 4};
    for (int k = 0; k < VRT_PORT_COUNT; ++k) {
        PortRecord& r = WorkPortTable[k];
        r.baud = 115200 + uint32_t(k);
        r.data = 7;
        r.stop = 2;
        r.parity = uint8_t(parities[k]);
        // max takes both ends of its 0..50000 range.
        r.max = uint32_t(k == 0 ? 0 : 50000);
        r.mode = 9;
        r.protocol = 2;
        r.rptErr = 10 - k;
        r.usage = 1;
        r.request = 0;
        r.tmAnswer = 60000;
        r.tmConnect = 960;
        r.repeat = 5;
        // "8 (495) доб. 12," is 16 bytes in Windows-1251; with 32 digits the phone is 48 bytes,
        // the longest PhoneNumbers shows being kept, and the comma must survive inside quotes.
        setText(r.phone, VRT_PHONE_SIZE, std::string("8 (495) доб. 12,"_cp) + std::string(32, char('0' + k)));
        setText(r.cmdATD, VRT_CMD_SIZE, "ATDT");
        // Every third line is empty, so empty quoted values are written and read back as well.
        for (int l = 0; l < VRT_CMD_LINES; ++l)
            setText(r.cmdLines[l], VRT_CMD_SIZE, l % 3 == 0 ? "" : "AT&F|ATX" + std::to_string(k * 100 + l));
        setText(r.cmdLines[5], VRT_CMD_SIZE, std::string(20, 'Z'));
    }
    CommonOptionsEdited = CommonOptions{-5, 1, 1, 1, 0, 1, 100};
    ASSERT_TRUE(SaveLinkSettings());

    PortRecord saved[VRT_PORT_COUNT];
    std::memcpy(saved, WorkPortTable, sizeof saved);
    const CommonOptions savedOptions = CommonOptionsEdited;
    // Both the tables and the options go back to defaults so every compared value has to come from
    // the file.
    for (int k = 0; k < VRT_PORT_COUNT; ++k) PortRecordDefaults(WorkPortTable[k], k);
    CommonOptionsEdited = CommonOptions{};
    LoadLinkSettings();
    // sameSettings ignores bytes behind the terminators, which a load may leave as they were.
    for (int k = 0; k < VRT_PORT_COUNT; ++k) EXPECT_TRUE(sameSettings(WorkPortTable[k], saved[k])) << k;
    EXPECT_TRUE(sameOptions(CommonOptionsEdited, savedOptions));  // logging option included
}

TEST_F(ConfigFile, SaveWithGlobalFileSplitsTheKeys) {
    writeFile(names.local, "[Host]\nown=1\n");
    IS_GLOBAL = 1;
    WorkPortTable[0].baud = 4800;
    ASSERT_TRUE(SaveLinkSettings());
    // The local file keeps the host's section and its LF line ends and receives only IS_GLOBAL=1.
    EXPECT_EQ(readFile(names.local), "[Host]\nown=1\n[vrtCLink]\nIS_GLOBAL=1\n");
    const ProfileFile global(names.global);
    EXPECT_EQ(global.read("vrtCLink", "IS_GLOBAL"), std::nullopt);
    // 61 keys: COMMON, four COM groups and, for each of the four modems, BASE, cmdATD and twelve
    // command lines; IS_GLOBAL stays out.
    EXPECT_EQ(global.keys("vrtCLink").size(), 1u + 4 + 4 * 14);

    // The working copy is changed after the save so that 4800 can only come from the global file.
    WorkPortTable[0].baud = 19200;
    init();  // the next start reads the global file
    EXPECT_EQ(IS_GLOBAL, 1);
    EXPECT_EQ(+table[0].baud, 4800u);
}

TEST_F(ConfigFile, SaveFailuresAreReportedAndChangeNothing) {
    WorkPortTable[1].baud = 2400;
    PortRecord before[VRT_PORT_COUNT];
    std::memcpy(before, WorkPortTable, sizeof before);

    // The local file's directory does not exist, so it cannot be written.
    SetConfigFileNames({dir.file("no/such/host.INI"), dir.file("vrtCLNK.CFG")});
    EXPECT_FALSE(SaveLinkSettings());
    EXPECT_FALSE(WriteIsGlobal());
    IS_GLOBAL = 1;  // the global file is written, the local one is not: still a failure
    EXPECT_FALSE(SaveLinkSettings());
    // The global file was written even though the save as a whole reports failure.
    EXPECT_EQ(ProfileFile(dir.file("vrtCLNK.CFG")).read("vrtCLink", "COM2", ""),
              "baud:2400, data:8, stop:1, parity:E, max:200, mode:0, protocol:0, rptErr:3");

    SetConfigFileNames({"", ""});  // names that could not be built: nothing is written anywhere
    EXPECT_FALSE(SaveLinkSettings());
    IS_GLOBAL = 0;
    EXPECT_FALSE(SaveLinkSettings());
    // A load without file names leaves the working table byte for byte as it was.
    LoadLinkSettings();
    EXPECT_EQ(std::memcmp(before, WorkPortTable, sizeof before), 0);
}

// A settings file its user may not write (here: no write bit, which holds
// for root too) is refused and stays byte for byte.
TEST_F(ConfigFile, ReadOnlyFilesAreRefusedAndKept) {
    localFile("IS_GLOBAL=0\r\nCOM1=baud:1200\r\n");
    const std::string local = readFile(names.local);
    // Mode 0444 clears every write bit.
    ASSERT_EQ(::chmod(names.local.c_str(), 0444), 0);
    EXPECT_FALSE(SaveLinkSettings());
    EXPECT_FALSE(WriteIsGlobal());
    EXPECT_EQ(readFile(names.local), local);

    // A read-only global file: the local file takes IS_GLOBAL, the save still fails.
    ASSERT_EQ(::chmod(names.local.c_str(), 0644), 0);
    globalFile("COM1=baud:2400\r\n");
    const std::string global = readFile(names.global);
    ASSERT_EQ(::chmod(names.global.c_str(), 0444), 0);
    IS_GLOBAL = 1;
    std::string failed;
    EXPECT_FALSE(SaveLinkSettings(&failed));
    // The failure names the global file, the one that could not be written.
    EXPECT_EQ(failed, names.global);
    EXPECT_EQ(readFile(names.global), global);
    EXPECT_EQ(ProfileFile(names.local).read("vrtCLink", "IS_GLOBAL", ""), "1");
    // Only the local and global files are in the directory; the failed save left no extra file
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

// A settings file reached through a symbolic link of another user is refused,
// and the dialog's message names the link.
TEST_F(ConfigFile, AnotherUsersLinkIsRefusedAndNamed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
    writeFile(dir.file("elsewhere.INI"), "[vrtCLink]\r\nCOM1=baud:1200\r\n");
    // The link target is relative, so it resolves inside the temporary directory.
    std::filesystem::create_symlink("elsewhere.INI", names.local);
    // lchown changes the owner of the link itself, not of its target.
    ASSERT_EQ(::lchown(names.local.c_str(), 4444, 4444), 0);
    std::string failed, kept, link;
    EXPECT_FALSE(SaveLinkSettings(&failed, &kept, &link));
    EXPECT_EQ(link, names.local);
    EXPECT_NE(SaveFailureText(failed, kept, link).find("символическую ссылку:\n"_cp + names.local), std::string::npos);
    // The target file was not rewritten through the link.
    EXPECT_EQ(ProfileFile(dir.file("elsewhere.INI")).read("vrtCLink", "COM1", ""), "baud:1200");
}

TEST_F(ConfigFile, TextsFromHostsCannotBreakTheFile) {
    PortRecord& r = WorkPortTable[0];
    // A phone text holding a CRLF and a key line must not start a new line in the file.
    setText(r.phone, VRT_PHONE_SIZE, "12\r\nCOM2=baud:300");
    std::memset(WorkPortTable[1].phone, '5', VRT_PHONE_SIZE);  // no terminator at all
    std::memset(WorkPortTable[1].cmdATD, 'D', VRT_CMD_SIZE);
    ASSERT_TRUE(SaveLinkSettings());
    const std::string text = readFile(names.local);
    EXPECT_EQ(text.find("\nCOM2=baud:300"), std::string::npos);

    LoadLinkSettings();
    // CR and LF each become a space, hence the two spaces after "12".
    EXPECT_STREQ(r.phone, "12  COM2=baud:300");
    // COM2 keeps the default baud, so the injected text did not set a key.
    EXPECT_EQ(+WorkPortTable[1].baud, 19200u);
    // The unterminated field is written with a bounded length, 22 D's.
    EXPECT_EQ(ProfileFile(names.local).read("vrtCLink", "MODEM2_cmdATD"), std::string(22, 'D'));
}

TEST_F(ConfigFile, LoadChangesOnlyTheWorkingCopy) {
    init();
    localFile("COM1=baud:1200\r\nCOMMON=tmState:0\r\n");
    LoadLinkSettings();
    EXPECT_EQ(+WorkPortTable[0].baud, 1200u);
    EXPECT_EQ(CommonOptionsEdited.tmState, 0);
    // The live table, the applied options and statPeriod keep their start-up values; only the
    // working copy and the edited options change.
    EXPECT_EQ(+table[0].baud, 19200u);
    EXPECT_EQ(CommonOptionsApplied.tmState, 250);
    EXPECT_EQ(statPeriod, 250u);
}

// A save that fails midway and cannot even put the old contents back names
// the copy that holds them, in the dialog's message too; the next load puts
// them back.
TEST_F(ConfigFile, AFailedSaveNamesTheKeptCopy) {
    localFile("IS_GLOBAL=0\r\nCOM1=baud:1200\r\n");
    const std::string old = readFile(names.local);
    // other.INI shares the file's inode, so the directory count at the end includes it.
    ASSERT_EQ(::link(names.local.c_str(), dir.file("other.INI").c_str()), 0);  // written in place
    // The child changes the file size limit and the save hook; forking keeps these out of this
    // process, and the child reports its result as its exit status.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The file size limit falls while the new contents are written.
        vrt::platform::SetSaveStepHook([](const char* step) {
            // The hook runs at each named save step; only at "file half written" does it lower the
            // soft file size limit to 1 byte, so the remaining writes fail.
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 1;
            if (std::strcmp(step, "file half written") == 0) ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        std::string failed, kept;
        // The save must fail, name the local file, name a kept copy whose contents end with the
        // old text, and put that copy's name into the failure message.
        const bool named = !SaveLinkSettings(&failed, &kept) && failed == names.local && !kept.empty() &&
                           readFile(kept).ends_with(old) &&
                           SaveFailureText(failed, kept).find(vrt::platform::nameText(kept)) != std::string::npos;
        ::_exit(named ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // After the child, the local file reads back with its old contents, and the directory holds
    // only host.INI and other.INI.
    EXPECT_EQ(ProfileFile(names.local).read("vrtCLink", "COM1", ""), "baud:1200");
    EXPECT_EQ(readFile(names.local), old);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}
