// The plug-in menu of an insert slot and a click on the slot's field: the menu's folders, a
// choice that fills the slot, Ctrl that bypasses it and a double click that opens its window.
#include <cstring>

#include "audio/mixer/choice_menu.h"
#include "audio/mixer/windows/insert_field.h"
#include "insert_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/menu.h"

namespace mizar::audio::inserttest {
namespace {

// A plug-in list entry with the given channel counts and vendor.
std::vector<uint8_t> Entry(int inputs, int outputs, uint32_t vendor, bool instrument = false) {
    std::vector<uint8_t> e(pdesc::kDescriptorSize, 0);
    e[pdesc::kInputs] = uint8_t(inputs);
    e[pdesc::kOutputs] = uint8_t(outputs);
    platform::put_le32(e.data() + pdesc::kVendor, vendor);
    platform::put_le32(e.data() + pdesc::kFlags, instrument ? kPluginInstrument : 0);
    return e;
}

TEST(InsertMenuPath, FormatSourceAndCategory) {
    EXPECT_EQ(PluginMenuPath(Entry(1, 1, kVendorBuiltin).data(), kFamily, ""), "Mono\\Mizar");
    EXPECT_EQ(PluginMenuPath(Entry(1, 2, kVendorVst).data(), kFamily, "Reverb"), "Mono->Stereo\\VST\\Reverb");
    EXPECT_EQ(PluginMenuPath(Entry(0, 2, kVendorVst, true).data(), kFamily, ""), "Stereo\\VST");
    EXPECT_EQ(PluginMenuPath(Entry(2, 2, kVendorDirectX).data(), kFamily, ""), "Stereo\\Direct Show");
    EXPECT_EQ(PluginMenuPath(Entry(2, 6, kVendorVst).data(), kFamily, ""), "Multi Channel\\VST");
    EXPECT_EQ(PluginMenuPath(Entry(2, 1, kVendorCard).data(), kFamily, ""), "2->1\\DSP");
    // No format on the recorder family, no source on a family without a native engine.
    EXPECT_EQ(PluginMenuPath(Entry(1, 1, kVendorVst).data(), 3, "Delay"), "Delay");
    EXPECT_EQ(PluginMenuPath(Entry(1, 1, kVendorVst).data(), 2, ""), "Mono");
    EXPECT_EQ(PluginMenuPath(nullptr, kFamily, "x"), "");
    EXPECT_EQ(AppendLabelInParens("Vocals", "In 1"), "Vocals  (In 1)");
}

TEST(InsertMenuPath, SingleFoldersCollapse) {
    ChoiceMenuNode root;
    root.folder = true;
    ChoiceMenuNode a, b, leaf;
    a.folder = b.folder = true;
    a.text = "Mono";
    b.text = "Mizar";
    leaf.text = "Gainer";
    leaf.value = 3;
    b.children.push_back(leaf);
    a.children.push_back(b);
    root.children.push_back(a);
    ChoiceMenuCollapseSingle(root);
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].text, "Gainer");
    ASSERT_NE(ChoiceMenuFind(root, 3), nullptr);
    EXPECT_EQ(ChoiceMenuFind(root, 4), nullptr);
}

class InsertMenu : public InsertFixture {
protected:
    static std::vector<std::string> LeafNames(const ChoiceMenuNode& folder) {
        std::vector<std::string> v;
        for (const ChoiceMenuNode& c : folder.children)
            if (!c.folder && !c.separator) v.push_back(c.text);
        return v;
    }
    static const ChoiceMenuNode* FolderOf(const ChoiceMenuNode& root, int32_t value) {
        for (const ChoiceMenuNode& c : root.children) {
            if (!c.folder) continue;
            for (const ChoiceMenuNode& d : c.children)
                if (!d.folder && !d.separator && d.value == value) return &c;
            if (const ChoiceMenuNode* f = FolderOf(c, value)) return f;
        }
        return nullptr;
    }
    static void StartGui() {
        static char arg0[] = "audio_mixer_insert_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
    }
};

struct WindowCalls {
    static std::vector<std::vector<int>>& Calls() {
        static std::vector<std::vector<int>> calls;
        return calls;
    }
    static void Open(int family, int channel, int slot, int mode) {
        Calls().push_back({family, channel, slot, mode});
    }
};

TEST_F(InsertMenu, NoEffectAndASeparatorComeFirstAndFoldersAreSortedIgnoringCase) {
    OpenDriver("unused.wav");
    NewSong();
    const int gainer = MonoNumber("Gainer");
    ASSERT_GE(gainer, 0);
    ChoiceMenuNode root = InsertPluginMenu(Input(), 0);
    ASSERT_GE(root.children.size(), 3u);
    EXPECT_EQ(root.children[0].text, kNoEffectText);
    EXPECT_EQ(root.children[0].value, -1);
    EXPECT_TRUE(root.children[0].checked); // the slot is empty
    EXPECT_TRUE(root.children[1].separator);
    const ChoiceMenuNode* g = ChoiceMenuFind(root, gainer);
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->checked);
    const ChoiceMenuNode* folder = FolderOf(root, gainer);
    if (folder) {
        std::vector<std::string> names = LeafNames(*folder), sorted = names;
        std::sort(sorted.begin(), sorted.end(), [](std::string a, std::string b) {
            for (char& c : a)
                c = char(std::tolower(uint8_t(c)));
            for (char& c : b)
                c = char(std::tolower(uint8_t(c)));
            return a < b;
        });
        EXPECT_EQ(names, sorted);
    }
    // An input offers the mono plug-ins with one output, all of them; the mono-to-stereo ones
    // behind them are not in its menu.
    for (int i = 0; i < SlotMonoList(slot).count; ++i) {
        const uint8_t* e = SlotMonoList(slot).at(i);
        const bool offered = e[pdesc::kOutputs] <= 1 && !(le32(e + pdesc::kFlags) & kPluginPlaceholder);
        EXPECT_EQ(ChoiceMenuFind(root, i) != nullptr, offered) << i;
    }
    ASSERT_NE(InsertSetPlugin(Input(), gainer, 0, nullptr, true), nullptr);
    root = InsertPluginMenu(Input(), 0);
    EXPECT_FALSE(root.children[0].checked);
    ASSERT_NE(ChoiceMenuFind(root, gainer), nullptr);
    EXPECT_TRUE(ChoiceMenuFind(root, gainer)->checked);
}

// A plug-in's name of ten characters is kept whole in its list entry (the strip's field, the
// plug-in window's header and settings folder), not cut to nine.
TEST_F(InsertMenu, TheListsKeepNamesOfTenCharactersWhole) {
    OpenDriver("unused.wav");
    NewSong();
    EXPECT_GE(MonoNumber("3.0 Chorus"), 0);
    EXPECT_GE(MonoNumber("HQParEQ"), 0) << "a longer name gives its short form";
}

TEST_F(InsertMenu, AClickChoosesAPluginCtrlBypassesItADoubleClickOpensItsWindow) {
    OpenDriver("unused.wav");
    NewSong();
    StartGui();
    const int gainer = MonoNumber("Gainer");
    ASSERT_GE(gainer, 0);
    WindowCalls::Calls().clear();
    InsertMenus().open_plugin_window = &WindowCalls::Open;
    const int channel = AudioConfigSlotOf(Block(), Input()) + 1;
    auto plugin = [&] {
        const uint8_t* s = AudioConfigFind(Block(), Input(), kTypeInsert, 0);
        return s ? int16_t(le16(s + ins::kPlugin)) : int16_t(-1);
    };

    // Nothing chosen: the slot stays empty.
    gui::ChoosePopupCommandForTest(0);
    EXPECT_EQ(InsertFieldClick(Input(), 0, false, false, 10, 10, nullptr), InsertFieldAction::kMenuShown);
    EXPECT_EQ(plugin(), -1);
    // A double click on an empty slot does nothing.
    EXPECT_EQ(InsertFieldClick(Input(), 0, true, false, 10, 10, nullptr), InsertFieldAction::kNothing);

    gui::ChoosePopupCommandForTest(uint32_t(gainer + 2));
    EXPECT_EQ(InsertFieldClick(Input(), 0, false, false, 10, 10, nullptr), InsertFieldAction::kPluginChosen);
    EXPECT_EQ(plugin(), gainer);
    ASSERT_NE(ChannelInsert(InputState(), 0, false), nullptr);
    EXPECT_EQ(WindowCalls::Calls(), (std::vector<std::vector<int>>{{kFamily, channel, 0, 0}}));

    const uint8_t* s = AudioConfigFind(Block(), Input(), kTypeInsert, 0);
    const uint8_t bypass = s[ins::kBypass];
    EXPECT_EQ(InsertFieldClick(Input(), 0, false, true, 10, 10, nullptr), InsertFieldAction::kBypassToggled);
    s = AudioConfigFind(Block(), Input(), kTypeInsert, 0);
    EXPECT_NE(s[ins::kBypass], bypass);

    EXPECT_EQ(InsertFieldClick(Input(), 0, true, false, 10, 10, nullptr), InsertFieldAction::kWindowOpened);
    EXPECT_EQ(WindowCalls::Calls().back(), (std::vector<int>{kFamily, channel, 0, 2}));

    // The preference keeps a new plug-in's window closed; "No effect" empties the slot.
    InsertMenus().no_window_for_new_plugins = true;
    gui::ChoosePopupCommandForTest(1);
    EXPECT_EQ(InsertFieldClick(Input(), 0, false, false, 10, 10, nullptr), InsertFieldAction::kPluginChosen);
    EXPECT_EQ(plugin(), -1);
    EXPECT_EQ(ChannelInsert(InputState(), 0, false), nullptr);
    EXPECT_EQ(WindowCalls::Calls().size(), 2u);
    InsertMenus() = InsertMenuState{};
}

} // namespace
} // namespace mizar::audio::inserttest
