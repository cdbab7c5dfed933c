/*
 * Exercises plug-in settings from raw blocks up to the settings menu: applying a block to a slot,
 * reading and saving files, copy and paste, window titles and the folder of settings files. A
 * block is a header with size, version, maker and plug-in ID, followed by values or a chunk; a
 * slot ties such data to one plug-in instance. ListPlugin records what reaches it, while the
 * fixture's hooks replace the file dialogs and collect the reported codes. Hooks, clipboard and
 * settings root are shared state, so the fixtures set them up and clear them around a test.
 */
#include <signal.h>
#include <sys/resource.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "audio/mixer/vst/settings_files.h"
#include "audio/mixer/vst/vst_wrapper.h"
#include "platform/gui/application.h"
#include "platform/gui/menu.h"
#include "platform/core/byteorder.h"
#include "vst_fixture.h"

namespace mizar::audio::hosting::testing {
namespace {

constexpr uint32_t kMaker = 0x564c4d52; // a built-in plug-in's maker
constexpr uint32_t kId = 77;

// A plug-in of plain integer parameters that keeps no chunk unless told to.
class ListPlugin : public PluginInterface {
public:
    explicit ListPlugin(int n) : values(size_t(n), 0) {}
    // An index out of range reads as 0, and writing to one changes nothing.
    int32_t GetParameter(int16_t i) override { return i >= 0 && size_t(i) < values.size() ? values[size_t(i)] : 0; }
    int32_t SetParameter(int16_t i, int32_t v) override {
        if (i >= 0 && size_t(i) < values.size()) values[size_t(i)] = v;
        return 0;
    }
    int32_t GetChunk(void** data) override {
        if (data != nullptr) *data = chunk.data();
        // chunk is empty unless a test fills it, so the size is 0 and the plug-in's state is just
        // its integer values.
        return int32_t(chunk.size());
    }
    int32_t SetChunk(const void* data, int32_t size) override {
        const auto* b = static_cast<const uint8_t*>(data);
        // Keeps the bytes exactly as they came, so a test can compare a chunk with what it sent.
        received.assign(b, b + size);
        return 0;
    }
    void Process(float* const*, float* const*, int32_t, int32_t, void*, int32_t) noexcept override {}
    std::vector<int32_t> values;
    std::vector<uint8_t> chunk, received;
};

std::vector<std::string> g_reports;

class Settings : public VstFolder {
protected:
    void SetUp() override {
        // The base fixture goes first, as home_ and folder_ come from it.
        VstFolder::SetUp();
        g_reports.clear();
        SettingsHooks hooks;
        hooks.report = +[](int32_t code) { g_reports.push_back(std::to_string(code)); };
        // The hooks are captureless lambdas, so the dialog answers come from static strings a test
        // sets beforehand.
        hooks.askOpen = +[](const std::string&) { return s_open; };
        hooks.askSave = +[](const std::string&, const std::string& name) {
            s_suggested = name;
            return s_save;
        };
        SettingsSetHooks(hooks);
        // A copy made by an earlier test would otherwise enable Paste here.
        SettingsClipboardClear();
    }
    void TearDown() override {
        // The hooks go before the base fixture is taken down, in reverse order of SetUp.
        SettingsSetHooks({});
        VstFolder::TearDown();
    }
    PluginSlotState Slot(ListPlugin& p, std::vector<int16_t> defaults) {
        PluginSlotState s;
        // The slot keeps a pointer to p, so the plug-in has to outlive it; the parameter count is
        // taken from its values.
        PluginSlotAttach(s, &p, kMaker, kId, int32_t(p.values.size()));
        for (size_t i = 0; i < defaults.size(); ++i)
            s.parameters[i].defaultValue = defaults[i];
        return s;
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = home_ + "/" + name;
        // The temporary stream closes with this statement, so a test can read the file at once.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    // Static, because the dialog hooks can reach nothing else of the fixture.
    static inline std::string s_open, s_save, s_suggested;
};

// Builds a plain parameter list. The 24-byte header holds the size at 0, a 16-bit version at 4,
// the count at 8, the maker at 12, a zero tag at 16 and the plug-in ID at 20; values follow at
// four bytes each. Two values make 32 bytes.
std::vector<uint8_t> List(const std::vector<int32_t>& values, bool big, uint16_t version = 1, uint32_t maker = kMaker) {
    std::vector<uint8_t> b(24 + 4 * values.size());
    // The byte order applies to the whole block, header included, so a reader can tell it from the
    // header.
    auto put32 = [&](size_t at, uint32_t v) { big ? platform::put_be32(b.data() + at, v) : platform::put_le32(b.data() + at, v); };
    put32(0, uint32_t(b.size()));
    big ? platform::put_be16(b.data() + 4, version) : platform::put_le16(b.data() + 4, version);
    put32(8, uint32_t(values.size()));
    put32(12, maker);
    put32(16, 0);
    put32(20, kId);
    for (size_t i = 0; i < values.size(); ++i)
        put32(24 + 4 * i, uint32_t(values[i]));
    return b;
}

std::vector<uint8_t> CountBeyond() {
    auto b = List({1, 2}, false);
    // The count claims far more values than the two in the block, while the size word stays right.
    platform::put_le32(b.data() + 8, 0x7fffffff);
    return b;
}

TEST_F(Settings, ParameterListsInEitherByteOrderAndOfOtherLengths) {
    struct Case {
        const char* what;
        std::vector<uint8_t> block;
        std::vector<int32_t> expected;
    };
    // With defaults 10, 20, 30 and 40, a list of two nines gives 9, 9, 30, 40. In version 0 the
    // leading 99 is dropped, so 11 and 12 land on the first two parameters.
    const Case cases[] = {
        {"native", List({1, 2, 3, 4}, false), {1, 2, 3, 4}},
        {"big-endian", List({5, 6, 7, 8}, true), {5, 6, 7, 8}},
        {"fewer values: the rest take defaults", List({9, 9}, false), {9, 9, 30, 40}},
        {"more values: the extra ignored", List({1, 1, 1, 1, 5, 6}, true), {1, 1, 1, 1}},
        {"version 0: the first value skipped", List({99, 11, 12}, false, 0), {11, 12, 30, 40}},
        {"a count beyond the block: bounded by it", CountBeyond(), {1, 2, 30, 40}},
    };
    for (const Case& c : cases) {
        ListPlugin p(4);
        PluginSlotState slot = Slot(p, {10, 20, 30, 40});
        ASSERT_EQ(SettingsApply(c.block, slot), 0) << c.what;
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(slot.parameters[i].value, c.expected[i]) << c.what << " " << i;
            // The slot's copy and the plug-in itself must agree; a value set in just one of them
            // would fail here.
            EXPECT_EQ(p.values[i], c.expected[i]) << c.what << " " << i;
            EXPECT_TRUE(slot.parameters[i].changed);
        }
        EXPECT_EQ(slot.redraw & 1, 1u);
    }
}

TEST_F(Settings, DamagedOrForeignBlocksAreRefusedWithNothingApplied) {
    auto claims_more = List({1, 2}, false);
    // The block is 32 bytes long but states 4000.
    platform::put_le32(claims_more.data(), 4000);
    auto tiny_ccnk = List({1, 2}, false);
    // The tag turns the start into a program image, whose size word then stands at byte 4 and not
    // at 0.
    std::memcpy(tiny_ccnk.data(), "CcnK", 4);
    platform::put_le32(tiny_ccnk.data() + 4, 9999);
    auto chunk_beyond = List({1, 2}, false);
    // The tag at 16 marks the content as a chunk, so the size word is read as the chunk's extent.
    platform::put_le32(chunk_beyond.data() + 16, kTagPPST);
    platform::put_le32(chunk_beyond.data(), 4000);
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"another maker", List({1, 2, 3, 4}, false, 1, 0x11223344)},
        {"size word beyond the block", claims_more},
        {"image size beyond the block", tiny_ccnk},
        {"chunk size beyond the block", chunk_beyond},
        {"shorter than a header", std::vector<uint8_t>(10, 0)},
    };
    for (const auto& [what, block] : cases) {
        ListPlugin p(4);
        // Ones differ from the defaults and from the second value in the blocks, so even a partly
        // applied block would show.
        p.values = {1, 1, 1, 1};
        PluginSlotState slot = Slot(p, {10, 20, 30, 40});
        EXPECT_EQ(SettingsApply(block, slot), -1) << what;
        EXPECT_EQ(p.values, (std::vector<int32_t>{1, 1, 1, 1})) << what;
        EXPECT_FALSE(slot.parameters[0].changed) << what;
        EXPECT_TRUE(p.received.empty()) << what;
    }
}

TEST_F(Settings, ADoubledHeaderIsSkipped) {
    ListPlugin p(2);
    PluginSlotState slot = Slot(p, {});
    // A complete chunk block of 32 bytes: the header and eight zero bytes.
    std::vector<uint8_t> inner(24 + 8);
    platform::put_le32(inner.data(), uint32_t(inner.size()));
    platform::put_le32(inner.data() + 12, kMaker);
    platform::put_le32(inner.data() + 16, kTagPPST);
    platform::put_le32(inner.data() + 20, kId);
    // The outer block repeats the inner header and then carries the inner block whole, 24 + 32 =
    // 56 bytes.
    std::vector<uint8_t> outer(inner.begin(), inner.begin() + 24);
    platform::put_le32(outer.data(), uint32_t(24 + inner.size()));
    outer.insert(outer.end(), inner.begin(), inner.end());
    ASSERT_EQ(SettingsApply(outer, slot), 0);
    // The plug-in must get the inner block with its one header, not the doubled form.
    EXPECT_EQ(p.received, inner);
}

TEST_F(Settings, ProgramFilesGoWholeAndNothingIsWrittenInTheirFormat) {
    auto record = std::make_unique<VstPluginRecord>();
    VstListEntry e;
    e.path = folder_ + "/Plain.so";
    VstPluginOpen(*record, e);
    VstPluginWrapper w(std::move(record));
    ASSERT_EQ(w.OpenPlugin(512, 44100, 512), 0);
    PluginSlotState slot;
    PluginSlotAttach(slot, &w, w.creator, w.id, w.parameterCount);
    // A name from before, to show that loading a program file clears it.
    slot.settingName = "Old";

    // A program file as another host writes it: big-endian, its size word counting from byte 8.
    std::vector<uint8_t> fxp(56 + 8, 0);
    std::memcpy(fxp.data(), "CcnK", 4);
    platform::put_be32(fxp.data() + 4, uint32_t(fxp.size() - 8));
    std::memcpy(fxp.data() + 8, "FxCk", 4);
    platform::put_be32(fxp.data() + 16, w.id);
    platform::put_be32(fxp.data() + 24, 2);
    std::strcpy(reinterpret_cast<char*>(fxp.data() + 28), "Warm pad");
    platform::put_be32(fxp.data() + 56, 0x3f400000); // 0.75
    platform::put_be32(fxp.data() + 60, 0x3e800000); // 0.25
    const std::string path = Write("Warm.fxp", fxp);
    SettingsBlock block;
    ASSERT_EQ(SettingsFileRead(path, false, block), 0);
    // The file's size word said 56. After reading it is little-endian and counts the whole file,
    // 64.
    EXPECT_EQ(platform::le32(block.data() + 4), uint32_t(fxp.size()));
    ASSERT_EQ(SettingsApply(block, slot), 0);
    EXPECT_TRUE(slot.settingName.empty());
    VstEffect* fx = w.Record()->effect;
    EXPECT_FLOAT_EQ(fx->getParameter(fx, 0), 0.75f);
    // The name came out of the file, replacing the plug-in's own "First".
    EXPECT_EQ(PluginSlotGetProgramName(slot, -1), "Warm pad");

    // Saving afterwards writes the program's own form, named after the program.
    s_save = home_ + "/saved.pst";
    SettingsMenuCommand(slot, kSettingsSaveAs);
    // With no setting name left, the suggestion falls back on the program's name.
    EXPECT_EQ(s_suggested, "Warm pad");
    std::ifstream in(s_save, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GE(saved.size(), 24u);
    EXPECT_NE(saved.substr(0, 4), "CcnK");
    EXPECT_EQ(platform::le32(reinterpret_cast<const uint8_t*>(saved.data()) + 16), kTagNvEf);
    // The setting is named after the file, without folder or type.
    EXPECT_EQ(slot.settingName, "saved");
    EXPECT_EQ(PluginWindowTitle(&slot, "Plain", true), " : Plain : saved");

    // And it loads back.
    fx->setParameter(fx, 0, 0.0f);
    ASSERT_EQ(SettingsFileLoadInto(s_save, slot), 0);
    EXPECT_FLOAT_EQ(fx->getParameter(fx, 0), 0.75f);
}

TEST_F(Settings, PasteOnlyBetweenInstancesOfOnePlugin) {
    ListPlugin a(3), b(3), other(3);
    a.values = {4, 5, 6};
    PluginSlotState sa = Slot(a, {}), sb = Slot(b, {}), so;
    // Attached by hand because it needs another plug-in ID; the maker is the same, so the ID alone
    // must keep the two apart.
    PluginSlotAttach(so, &other, kMaker, kId + 1, 3);
    auto enabled = [](const PluginSlotState& s) {
        for (const SettingsMenuItem& item : SettingsMenuItems(s))
            if (item.command == kSettingsPaste) return item.enabled;
        return false;
    };
    EXPECT_FALSE(enabled(sb)); // nothing copied yet
    static char arg0[] = "audio_vst_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    // The choice is set before the menu opens, so the copy runs through the menu without anyone
    // clicking.
    gui::ChoosePopupCommandForTest(kSettingsCopy + 1);
    SettingsMenuOpen(sa, 0, 0, nullptr);
    EXPECT_TRUE(enabled(sb));
    EXPECT_FALSE(enabled(so));
    SettingsMenuCommand(sb, kSettingsPaste);
    EXPECT_EQ(b.values, a.values);
    // The command itself refuses a foreign block, even when called without the disabled menu item.
    SettingsMenuCommand(so, kSettingsPaste);
    EXPECT_EQ(other.values, (std::vector<int32_t>{0, 0, 0}));
    // A busy slot refuses the paste although the clipboard fits, so the zeros below must stay.
    sb.busy = 1;
    b.values = {0, 0, 0};
    SettingsMenuCommand(sb, kSettingsPaste);
    EXPECT_EQ(b.values, (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(Settings, TitleNamesTheSettingsFile) {
    ListPlugin p(1);
    PluginSlotState slot = Slot(p, {});
    EXPECT_EQ(PluginWindowTitle(&slot, "Compressor", true), " : Compressor");
    // The type is dropped from the title whatever its case.
    slot.settingsFile = "/x/Warm.PST";
    EXPECT_EQ(PluginWindowTitle(&slot, "Compressor", true), " : Compressor : Warm");
    // A long plug-in name is cut, here to its first 11 characters, when a setting's name follows.
    EXPECT_EQ(PluginWindowTitle(&slot, "A very long plug-in name", true), " : A very long : Warm");
    // Without a slot, or with the last argument false, the title falls back on a general word.
    EXPECT_EQ(PluginWindowTitle(nullptr, "Compressor", true), " : Plug-In");
    EXPECT_EQ(PluginWindowTitle(&slot, "Compressor", false), " : Plug-In");
    // The slot still has its settings file, yet the title must leave it out for this plug-in.
    slot.maker = 0x4e4f564b;
    slot.pluginId = 0x53414d31; // the sampler keeps its own title
    EXPECT_EQ(PluginWindowTitle(&slot, "Sampler", true), " : Sampler");
    // The type comes back in capitals. A type that starts with a digit or has four letters counts
    // as none.
    EXPECT_EQ(SettingsFileType("Warm.pst"), ".PST");
    EXPECT_EQ(SettingsFileType("a.1bc"), "");
    EXPECT_EQ(SettingsFileType("a.long"), "");
}

TEST_F(Settings, ForeignFilesGetAMadeUpHeader) {
    ListPlugin p(4);
    PluginSlotState slot = Slot(p, {10, 20, 30, 40});
    // The identity words at bytes 10..21; the values then start at byte 6 of the file.
    std::vector<uint8_t> file(34, 0);
    platform::put_le32(file.data() + 6, 7);
    platform::put_le32(file.data() + 10, kMaker);
    platform::put_le32(file.data() + 14, 0);
    platform::put_le32(file.data() + 18, kId);
    const std::string path = Write("other.set", file);
    SettingsBlock block;
    ASSERT_EQ(SettingsFileRead(path, false, block), 0);
    // The 34 bytes come back as 56. With 22 bytes put in front, the 7 at byte 6 of the file stands
    // at 28, one value past the 24-byte header.
    ASSERT_EQ(block.size(), file.size() + 22);
    // The made-up count exceeds what the block holds, so applying it depends on the bound by the
    // block's end.
    EXPECT_EQ(platform::le32(block.data() + 8), 100u);
    ASSERT_EQ(SettingsApply(block, slot), 0);
    // 28 bytes of values: 7, then the identity words as values, the last one short of the rest.
    EXPECT_EQ(p.values[0], 7);
    EXPECT_EQ(p.values[1], int32_t(kMaker));
}

TEST_F(Settings, FilesThatCannotBeReadAreNotApplied) {
    ListPlugin p(2);
    p.values = {3, 3};
    PluginSlotState slot = Slot(p, {});
    SettingsBlock block;
    // A missing file has its own code, so a caller can tell it from a damaged one.
    EXPECT_EQ(SettingsFileRead(home_ + "/missing.pst", false, block), kSettingsNotOpened);
    EXPECT_TRUE(g_reports.empty()); // not openable: no alert
    EXPECT_NE(SettingsFileRead(home_, false, block), 0); // a folder
    EXPECT_EQ(g_reports.size(), 1u);
    // Three bytes end long before the place where a foreign file would hold its identity words.
    const std::string foreign = Write("tiny.abc", {1, 2, 3});
    EXPECT_EQ(SettingsFileRead(foreign, false, block), kSettingsDamaged);
    EXPECT_TRUE(block.empty());
    // Settings files too short for their header, an empty one among them: refused and reported,
    // also when chosen from the plug-in's menu.
    for (const std::vector<uint8_t>& bytes :
         {std::vector<uint8_t>{}, std::vector<uint8_t>{0x24, 0, 0, 0, 1}}) {
        SCOPED_TRACE(bytes.size());
        const std::string path = Write("short.pst", bytes);
        // Cleared in each round, so the count of one below belongs to this file.
        g_reports.clear();
        EXPECT_EQ(SettingsFileRead(path, false, block), kSettingsDamaged);
        EXPECT_TRUE(block.empty());
        EXPECT_EQ(g_reports.size(), 1u);
        // Loading into a slot must pass on the same code and leave the setting's name empty.
        EXPECT_EQ(SettingsLoadFile(slot, path), kSettingsDamaged);
        EXPECT_TRUE(slot.settingName.empty());
    }
    EXPECT_EQ(p.values, (std::vector<int32_t>{3, 3}));
}

TEST_F(Settings, AFailedSaveKeepsTheOldFile) {
    // Forty values need 24 + 160 = 184 bytes, well over the limit set below; the old file has 32.
    ListPlugin p(40);
    PluginSlotState slot = Slot(p, {});
    const std::string path = Write("Keep.pst", List({1, 2}, false));
    slot.settingsFile = path;
    slot.settingName = "Keep";
    // Writes beyond 64 bytes fail: the new block (184 bytes) cannot be written whole.
    struct sigaction ignore{}, old{};
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignored,
    // it lets the write fail with an error that the save can handle.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    // Lowering the soft limit alone lets the process raise it again afterwards.
    small.rlim_cur = 64;
    setrlimit(RLIMIT_FSIZE, &small);
    SettingsMenuCommand(slot, kSettingsSave);
    // Restored straight after the save, because the limit holds for whatever this process writes.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(g_reports.size(), 1u);
    SettingsBlock block;
    ASSERT_EQ(SettingsFileRead(path, true, block), 0);
    // The old block is compared byte for byte, so a shortened or half-written file would fail.
    EXPECT_EQ(block, List({1, 2}, false));
}

class SettingsFolder : public Settings {
protected:
    void SetUp() override {
        Settings::SetUp();
        // The root has to be set before the plug-in's folder is asked for, as the path is built
        // below it.
        SettingsSetRoot(home_);
        folder = PluginSettingsFolder("Comp/Deluxe: 2");
        ASSERT_FALSE(folder.empty());
        fs::create_directories(folder + "/Sub");
        // b is written before A, so the order in the list cannot simply be the order of creation.
        PutFile(folder + "/b.pst", {2, 2, 2});
        PutFile(folder + "/A.PST", {1, 1, 1});
        PutFile(folder + "/Sub/c.pst", {3, 3, 3});
        // Another file type, which must not show up among the settings.
        std::ofstream(folder + "/notes.txt") << "not a setting";
    }
    void TearDown() override {
        SettingsSetRoot("");
        Settings::TearDown();
    }
    // The values name the file: ones are A, twos are b and threes are Sub/c, so a test sees from
    // the plug-in which one was loaded.
    static void PutFile(const std::string& path, const std::vector<int32_t>& values) {
        const auto bytes = List(values, false);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    std::streamsize(bytes.size()));
    }
    std::string folder;
};

TEST_F(SettingsFolder, ThePluginsFolderListsItsSettingsFilesWithSubFoldersAfterTheFiles) {
    // The slash and the colon become underscores, while the space stays, so the name is a single
    // folder.
    EXPECT_EQ(folder, home_ + "/Plug-In Settings/Comp_Deluxe_ 2");
    const auto list = SettingsFolderList(folder);
    // Two files, the sub-folder's own entry and the file inside it; notes.txt is left out.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, "A.PST");
    EXPECT_EQ(list[1].name, "b.pst");
    EXPECT_TRUE(list[2].folder);
    EXPECT_EQ(list[2].name, "Sub");
    EXPECT_EQ(list[3].name, "c.pst");
    EXPECT_EQ(list[3].depth, 1);
    // A plug-in without a name has no folder, rather than the root itself.
    EXPECT_TRUE(PluginSettingsFolder("").empty());
}

TEST_F(SettingsFolder, NextAndPreviousWalkTheFilesAndWrap) {
    ListPlugin p(3);
    PluginSlotState slot = Slot(p, {});
    // Nothing loaded yet: Next takes the first file, Previous the last.
    ASSERT_TRUE(PluginSettingsMenu(slot, "Comp/Deluxe: 2", 0, 0, nullptr, 1));
    EXPECT_EQ(p.values, (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(slot.settingName, "A");
    // A fresh slot has no file loaded, so it starts from the end although p already holds values.
    PluginSlotState other = Slot(p, {});
    PluginSettingsMenu(other, "Comp/Deluxe: 2", 0, 0, nullptr, -1);
    // The last file is the one in the sub-folder: the walk takes in nested files as well.
    EXPECT_EQ(p.values, (std::vector<int32_t>{3, 3, 3}));
    // From the last file Next wraps to the first; Previous of the first is the last.
    PluginSettingsMenu(other, "Comp/Deluxe: 2", 0, 0, nullptr, 1);
    EXPECT_EQ(other.settingName, "A");
    PluginSettingsMenu(other, "Comp/Deluxe: 2", 0, 0, nullptr, 1);
    EXPECT_EQ(other.settingName, "b");
    PluginSettingsMenu(other, "Comp/Deluxe: 2", 0, 0, nullptr, -1);
    EXPECT_EQ(other.settingName, "A");
}

TEST_F(SettingsFolder, TheMenuOffersTheFilesAndLoadsTheChosenOne) {
    static char arg0[] = "audio_vst_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    ListPlugin p(3);
    PluginSlotState slot = Slot(p, {});
    gui::ChoosePopupCommandForTest(kSettingsFileCommand + 1); // b.pst
    // Without the step argument the menu opens and the choice set above is carried out.
    ASSERT_TRUE(PluginSettingsMenu(slot, "Comp/Deluxe: 2", 0, 0, nullptr));
    EXPECT_EQ(p.values, (std::vector<int32_t>{2, 2, 2}));
    // The slot keeps the full path, which the next step needs to find its place in the list.
    EXPECT_EQ(slot.settingsFile, folder + "/b.pst");
    // The menu's own Next goes on from the loaded file, into the sub-folder.
    gui::ChoosePopupCommandForTest(kSettingsNext + 1);
    PluginSettingsMenu(slot, "Comp/Deluxe: 2", 0, 0, nullptr);
    // From b the walk passes over the entry for Sub itself and loads c inside it.
    EXPECT_EQ(p.values, (std::vector<int32_t>{3, 3, 3}));
    // The commands still run; Save Setting as starts in the plug-in's folder.
    s_save = folder + "/Saved.pst";
    gui::ChoosePopupCommandForTest(kSettingsSaveAs + 1);
    PluginSettingsMenu(slot, "Comp/Deluxe: 2", 0, 0, nullptr);
    EXPECT_TRUE(fs::exists(folder + "/Saved.pst"));
    // The four entries from before and Saved.pst.
    EXPECT_EQ(SettingsFolderList(folder).size(), 5u);
    // A name typed without a type is saved as a settings file, which the menu then offers.
    for (const char* typed : {"Typed", "Typed.v2"}) {
        s_save = folder + "/" + typed;
        gui::ChoosePopupCommandForTest(kSettingsSaveAs + 1);
        PluginSettingsMenu(slot, "Comp/Deluxe: 2", 0, 0, nullptr);
        // "v2" is not taken for a settings type, so the file becomes Typed.v2.pst and nothing is
        // left under the typed name.
        EXPECT_FALSE(fs::exists(s_save)) << typed;
        EXPECT_TRUE(fs::exists(s_save + ".pst")) << typed;
        // Just the added type is removed again: the setting is called "Typed.v2", not "Typed".
        EXPECT_EQ(slot.settingName, typed);
    }
    // Five entries from before plus the two typed names.
    EXPECT_EQ(SettingsFolderList(folder).size(), 7u);
}

} // namespace
} // namespace mizar::audio::hosting::testing
