/*
 * Checks how audio filters listed in the registry become the sorted list of usable plug-ins. Most
 * tests write filter keys and per-user records first, call RefreshDxPluginRecords, and then read
 * the list, the records or the name lookups. A tester callback, or null for none, stands in for
 * trying out a plug-in, so no real plug-in is loaded. The lists are shared by the whole process,
 * so the fixture frees them around each test, and a second load within a test has to free them
 * first.
 */
#include "dxhost/discovery.h"

#include "platform/store/registry.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <fstream>
#include <unistd.h>

using namespace mizar;
using namespace mizar::dxhost;
using platform::Hive;
using platform::Registry;

namespace {

// Puts n into the low half of the first field, so Id(1) is {12340001-AAAA-...}. Numbers up to
// 0xFFFF give 38 characters plus the terminator, which fits the buffer.
CLSID Id(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "{1234%04X-AAAA-BBBB-CCCC-DDDDEEEEFFFF}", n);
    return ds::Guid(text);
}

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override { FreeDxLists(); }
    void TearDown() override { FreeDxLists(); }

    void AddFilter(const CLSID& clsid, const std::string& name) {
        Registry::SetString(Hive::LocalMachine, "SOFTWARE\\Classes\\Filter\\" + ds::GuidToText(clsid), "", name);
    }
    // The content of the file does not matter, because the tests only use its path and its
    // creation time.
    std::string AddServer(const CLSID& clsid) {
        std::string path = home_.path() + ds::GuidToText(clsid) + ".so";
        // The stream is a temporary that closes at the end of this statement, so the file is on
        // disk before it is registered.
        std::ofstream(path) << "x";
        ds::RegisterInprocServer(clsid, path);
        return path;
    }
    // An empty result means the value is absent, which the tests keep apart from a stored 0.
    std::optional<uint32_t> RecordDword(const CLSID& clsid, const char* name) {
        return Registry::GetDword(Hive::CurrentUser, RecordKey(clsid), name);
    }
    void WriteRecord(const CLSID& clsid, uint32_t enable, uint32_t modes, uint32_t test = 0) {
        Registry::SetDword(Hive::CurrentUser, RecordKey(clsid), "Enable", enable);
        Registry::SetDword(Hive::CurrentUser, RecordKey(clsid), "Modes", modes);
        Registry::SetDword(Hive::CurrentUser, RecordKey(clsid), "Test", test);
    }
    // Copies the names, so the result stays valid after the lists are freed.
    std::vector<std::string> UsableNames() {
        std::vector<std::string> names;
        for (const DxPluginEntry* e : UsablePlugins()) names.push_back(e->filter->name);
        return names;
    }
    // Frees the lists first, so that the refresh builds them from the registry again as a fresh
    // load would.
    void Reload(const DxPluginTester& tester) {
        FreeDxLists();
        RefreshDxPluginRecords(tester);
    }

    test::ScopedHome home_;
};

TEST(ClsidText, WritesUpperCaseAndReadsEitherCase) {
    CLSID g = ds::Guid("{8bc3a5a2-9340-11d1-ba10-080000090066}");
    EXPECT_EQ(ds::GuidToText(g), "{8BC3A5A2-9340-11D1-BA10-080000090066}");
    EXPECT_EQ(g.data1, 0x8BC3A5A2u);
    EXPECT_EQ(g.data4[0], 0xBA);
    EXPECT_EQ(g.data4[7], 0x66);
    CLSID out;
    // In turn: empty, one digit short, no braces, a digit that is not hexadecimal, a wrong
    // separator, and a character after the closing brace.
    for (const char* bad : {"", "{8BC3A5A2-9340-11D1-BA10-08000009006}", "8BC3A5A2-9340-11D1-BA10-080000090066X",
                            "{8BC3A5A2-9340-11D1-BA10-08000009006G}", "{8BC3A5A2+9340-11D1-BA10-080000090066}",
                            "{8BC3A5A2-9340-11D1-BA10-080000090066}x"})
        EXPECT_FALSE(ds::GuidFromText(std::string(bad), &out)) << bad;
}

TEST(ShortName, AbbreviatesAllButTheLastWord) {
    struct Case {
        const char* friendly;
        const char* short_name;
    } cases[] = {
        {"Reverb", "Reverb"},
        {"ABCDEFGHIJ", "ABCDEFGHI"},
        {"Stereo Delay Pro", "SD Pro"},
        {"TC Chorus-Flanger 2", "TC C-F 2"},
        {"Grand Hall Reverb", "GH Reverb"},
        {"Big EQ-Filter X", "B EQ-F X"},
        {"Room  Verb Deluxe", "R V Deluxe"},
    };
    for (const Case& c : cases) {
        // Room for nine characters and the terminator.
        char out[10];
        size_t n = BuildShortName(c.friendly, out);
        // The table holds the uncut abbreviation, so the expected text is cut here: "R V Deluxe"
        // has ten characters and must come out as "R V Delux".
        EXPECT_STREQ(out, std::string(c.short_name).substr(0, 9).c_str()) << c.friendly;
        EXPECT_EQ(n, std::strlen(out));
    }
}

TEST_F(DiscoveryTest, NoFilterKeyFindsNothing) {
    EXPECT_FALSE(EnumDxAudioFilters());
    EXPECT_FALSE(BuildUsableList());
    EXPECT_TRUE(UsablePlugins().empty());
}

// Of the four keys only the first has both a name and a well-formed class id; the second has no
// default value, and the last two have key names that do not parse.
TEST_F(DiscoveryTest, SkipsKeysWithoutNameOrClsid) {
    AddFilter(Id(1), "Echo");
    Registry::CreateKey(Hive::LocalMachine, "SOFTWARE\\Classes\\Filter\\" + ds::GuidToText(Id(2)));
    Registry::SetString(Hive::LocalMachine, "SOFTWARE\\Classes\\Filter\\NotAClsid", "", "Bogus");
    Registry::SetString(Hive::LocalMachine, "SOFTWARE\\Classes\\Filter\\{12}", "", "Short");
    ASSERT_TRUE(EnumDxAudioFilters());
    ASSERT_EQ(DiscoveredFilters().size(), 1u);
    EXPECT_EQ(DiscoveredFilters()[0]->clsid, Id(1));
    EXPECT_EQ(DiscoveredFilters()[0]->name, "Echo");
}

// A shorter name sorts before a longer one that starts with it, and two filters with the same name
// both stay, here with Id(2) ahead of Id(4).
TEST_F(DiscoveryTest, UsableListIsSortedAndHonoursRecords) {
    AddFilter(Id(1), "Zeta");
    AddFilter(Id(2), "Alpha");
    AddFilter(Id(3), "Mid");
    AddFilter(Id(4), "Alpha");
    AddFilter(Id(5), "Alp");
    AddFilter(Id(6), "Tested badly");
    AddFilter(Id(7), "Disabled");
    AddFilter(Id(8), "Enabled");
    // Stays out of the list even though its record below says enabled with all four low mode bits
    // set.
    AddFilter(ExclusionClsid(5), "Excluded");
    WriteRecord(ExclusionClsid(5), 1, 15);
    // The test mark alone keeps this one out, since Enable is 1.
    WriteRecord(Id(6), 1, 15, 1);
    WriteRecord(Id(7), 0, 15);
    WriteRecord(Id(8), 1, 3);
    // Without a tester, filters that have no record still count as usable.
    RefreshDxPluginRecords(nullptr);
    EXPECT_EQ(UsableNames(), (std::vector<std::string>{"Alp", "Alpha", "Alpha", "Enabled", "Mid", "Zeta"}));
    EXPECT_EQ(UsablePlugins()[1]->filter->clsid, Id(2));
    EXPECT_EQ(UsablePlugins()[2]->filter->clsid, Id(4));
    CLSID c;
    // Six entries are usable, so index 5 is the last, "Zeta", and index 6 is past the end and
    // gives the error code 3.
    EXPECT_EQ(GetDxPluginClsid(5, &c), 0);
    EXPECT_EQ(c, Id(1));
    EXPECT_EQ(GetDxPluginClsid(6, &c), 3);
}

// The record of row 0 stands for the whole table: while it exists no row is written, and once it
// is gone each row that lacks a record is filled in.
TEST_F(DiscoveryTest, SeedsExclusionRecordsOnlyWhenRowZeroLacksOne) {
    RefreshDxPluginRecords(nullptr);
    for (int row = 0; row < kExclusionCount; ++row) {
        EXPECT_EQ(RecordDword(ExclusionClsid(row), "Enable"), 0u) << row;
        EXPECT_EQ(RecordDword(ExclusionClsid(row), "Modes"), 0u) << row;
    }
    // Row 0 present: a missing row stays missing.
    Registry::DeleteKey(Hive::CurrentUser, RecordKey(ExclusionClsid(3)));
    RefreshDxPluginRecords(nullptr);
    EXPECT_FALSE(Registry::KeyExists(Hive::CurrentUser, RecordKey(ExclusionClsid(3))));
    // Row 0 gone: only rows without a record are written, others keep their values.
    WriteRecord(ExclusionClsid(7), 1, 15);
    Registry::DeleteKey(Hive::CurrentUser, RecordKey(ExclusionClsid(0)));
    RefreshDxPluginRecords(nullptr);
    EXPECT_EQ(RecordDword(ExclusionClsid(3), "Enable"), 0u);
    EXPECT_EQ(RecordDword(ExclusionClsid(0), "Modes"), 0u);
    EXPECT_EQ(RecordDword(ExclusionClsid(7), "Enable"), 1u);
    EXPECT_EQ(RecordDword(ExclusionClsid(7), "Modes"), 15u);
}

TEST_F(DiscoveryTest, RefreshTestsOnceAndAgainWhenTheServerFileChanges) {
    AddFilter(Id(1), "Delay");
    AddFilter(Id(2), "Broken");
    AddFilter(Id(3), "Nofile");
    std::string delay_path = AddServer(Id(1));
    AddServer(Id(2));
    // Registered but never created, so there is no file time to store or compare.
    ds::RegisterInprocServer(Id(3), home_.path() + "missing.so");
    std::map<std::string, int> tests;
    // Counts calls per class id and reports success for all but Id(2).
    DxPluginTester tester = [&](const CLSID& clsid, uint32_t* modes, uint8_t* is_float) {
        ++tests[ds::GuidToText(clsid)];
        // The mark is on the disk while the plug-in runs.
        EXPECT_EQ(RecordDword(clsid, "Test"), 1u);
        if (clsid == Id(2)) return false;
        *modes = kModeMonoMono | kModeStereoStereo;
        *is_float = 1;
        return true;
    };
    Reload(tester);
    EXPECT_EQ(RecordDword(Id(1), "Test"), 0u);
    EXPECT_EQ(RecordDword(Id(1), "Enable"), 1u);
    // The two layouts reported by the tester, combined as bits.
    EXPECT_EQ(RecordDword(Id(1), "Modes"), 9u);
    EXPECT_EQ(RecordDword(Id(1), "Float"), 1u);
    EXPECT_EQ(Registry::GetString(Hive::CurrentUser, RecordKey(Id(1)), "Name"), "Delay");
    FileTime t;
    ASSERT_TRUE(GetServerFileTime(delay_path.c_str(), &t));
    EXPECT_EQ(RecordDword(Id(1), "LTime"), t.low);
    EXPECT_EQ(RecordDword(Id(1), "HTime"), t.high);
    // A failed test leaves the mark set, which is what keeps the plug-in from being offered on the
    // next load.
    EXPECT_EQ(RecordDword(Id(2), "Test"), 1u);
    EXPECT_EQ(RecordDword(Id(2), "Enable"), 0u);
    EXPECT_EQ(RecordDword(Id(2), "Modes"), 0u);
    EXPECT_FALSE(RecordDword(Id(3), "LTime"));
    uint32_t modes = 0;
    uint8_t fl = 0;
    ASSERT_TRUE(GetDxEntryData(Id(1), &modes, &fl));
    EXPECT_EQ(modes, 9u);
    EXPECT_EQ(fl, 1);

    Reload(tester);
    EXPECT_EQ(tests[ds::GuidToText(Id(1))], 1); // verdict current: read from the record
    EXPECT_EQ(tests[ds::GuidToText(Id(2))], 1); // failed: no longer offered
    EXPECT_EQ(tests[ds::GuidToText(Id(3))], 2); // no file time: tested on every load
    EXPECT_FALSE(RecordDword(Id(3), "LTime"));
    EXPECT_EQ(UsableNames(), (std::vector<std::string>{"Delay", "Nofile"}));

    // A new server file (new creation time) tests the usable plug-in again, not the failed one.
    unlink(delay_path.c_str());
    // The old file was unlinked first, so this creates a new one with its own creation time
    // instead of truncating the old one.
    std::ofstream(delay_path) << "y";
    FileTime t2;
    ASSERT_TRUE(GetServerFileTime(delay_path.c_str(), &t2));
    // With equal times the stored verdict would still count as current and the checks below would
    // fail for no fault of the host.
    if (t2 == t) GTEST_SKIP() << "the file system keeps no fine creation time";
    Reload(tester);
    EXPECT_EQ(tests[ds::GuidToText(Id(1))], 2);
    EXPECT_EQ(tests[ds::GuidToText(Id(2))], 1);
    EXPECT_EQ(RecordDword(Id(1), "LTime"), t2.low);
}

TEST_F(DiscoveryTest, NamesOfUsableEntries) {
    AddFilter(Id(1), "Stereo Delay Pro");
    RefreshDxPluginRecords(nullptr);
    char buf[8];
    // The result is the size needed for the whole name, 16 characters plus the terminator,
    // although the buffer only takes seven characters and its terminator.
    EXPECT_EQ(GetDxFriendlyName(Id(1), buf, sizeof buf), 17u);
    EXPECT_STREQ(buf, "Stereo ");
    char sbuf[16];
    EXPECT_EQ(GetDxShortName(Id(1), sbuf, sizeof sbuf), 7u);
    EXPECT_STREQ(sbuf, "SD Pro");
    // Cleared so that the message found below can only come from the failed lookup.
    ds::ClearDebugLog();
    EXPECT_EQ(GetDxFriendlyName(Id(9), buf, sizeof buf), 0u);
    EXPECT_NE(ds::DebugLog().find("CLSID not found !"), std::string::npos);
    char path[260];
    EXPECT_FALSE(GetFilterServerPath(Id(9), path));
    EXPECT_NE(ds::DebugLog().find("Clsid not found\n"), std::string::npos);
}

} // namespace
