/*
 * Checks how key presses find and run commands, and how the tables behind them are named, listed,
 * reset and stored in the preferences. The fixture clears the shared tables, installs the
 * catalogue, loads the default keys and then puts Record in place of four handlers, so g_ran shows
 * which commands ran. A key press is first turned into a virtual-key event and a character event,
 * which are then searched for in that order. The later tests compare the preference block with the
 * same default keys and follow digits that no command claims on to the screenset hook.
 */
#include "viewengine/command_catalogue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "viewengine/key_names.h"
#include "viewengine/preferences.h"

namespace {

using namespace mizar::view;

std::vector<int> g_ran;
// A parameter with a bit of 0x300 set is answered with 1 but not logged, so g_ran holds real runs
// only.
int Record(int p) {
    if (p & 0x300) return 1;
    g_ran.push_back(p);
    return 1;
}

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override {
        mizar::song::ResetSongModel();
        mizar::app::AlertTestReset();
        ResetKeyCommands();
        ResetPreferences();
        InstallCommandCatalogue();
        LoadDefaultKeyCommands();
        song = mizar::song::CreateNewSong(256 * 1024);
        ASSERT_NE(song, nullptr);
        g_ran.clear();
        // The parameter is the low byte of the command number, so 686 is logged as 174, while 62,
        // 7 and 80 stay as they are.
        for (int n : {686, 62, 7, 80}) SetCommandHandler(n, Record, uint16_t(n & 0xFF));
    }
    void TearDown() override {
        // The handlers live in the shared catalogue and would still point at Record in later
        // tests.
        for (int n : {686, 62, 7, 80}) SetCommandHandler(n, nullptr, 0);
        ResetKeyCommands();
        ResetPreferences();
        mizar::song::ResetSongModel();
        mizar::app::AlertTestReset();
    }
    // A key as the key message forms it, then the virtual-key and character searches in turn.
    int Press(int vk, uint32_t data, uint16_t mods, const KeyContext& ctx) {
        // This call fills the two events read below, so it has to come first. It returns 0 when
        // the key forms no event, as with Shift alone.
        if (!VirtualKeyToKeyCode(vk, data, mods)) return kNoKeyCommand;
        // A result of 0 means that a command took the key; the character event is searched only if
        // the virtual key found none, so one press cannot run two commands.
        if (FindKeyCommand(VirtualKeyEvent(), ctx, kRun) == 0) return 0;
        return FindKeyCommand(CharacterEvent(), ctx, kRun);
    }
    mizar::song::SongArena* song = nullptr;
};

TEST_F(CatalogueTest, EveryNumberOnceInItsGroups) {
    std::set<int> seen;
    int count = 0;
    for (const CommandGroup& g : g_catalogue_groups)
        for (int i = 0; i < g.count; ++i) {
            int n = g.commands[i].number;
            EXPECT_GT(n, 0);
            EXPECT_LT(n, kKeyCommandCount);
            // insert reports false for a number already in the set, so a command listed twice
            // fails here with its number.
            EXPECT_TRUE(seen.insert(n).second) << n;
            ++count;
        }
    EXPECT_EQ(count, kCatalogueCommandCount);
    // The set is sorted, so its last element is the highest number in the catalogue.
    EXPECT_EQ(*seen.rbegin(), 3902);
    char name[64];
    CommandDisplayName(name, sizeof name, FindCatalogueCommand(40, nullptr));
    EXPECT_STREQ(name, "*Show Tools") << "key-only commands show their mark";
}

TEST_F(CatalogueTest, DefaultKeysRunTheirCommands) {
    // Ctrl+1 opens the arrange window from anywhere.
    EXPECT_EQ(Press('1', 1, kModCtrl, KeyContext{}), 0);
    EXPECT_EQ(g_ran, std::vector<int>{686 & 0xFF});
    // Recording options (Ctrl+Alt+O) is global but numbered where only editors search.
    g_ran.clear();
    EXPECT_EQ(Press('O', 1, kModCtrl | kModAlt, KeyContext{}), kNoKeyCommand);
    // The same key is found once the context names a window of type 0x7049; with the empty context
    // above, the search ended without a command.
    EXPECT_EQ(Press('O', 1, kModCtrl | kModAlt, KeyContext{true, 0x7049, false}), 0);
    EXPECT_EQ(g_ran, std::vector<int>{62});
    // Shift alone forms no key.
    EXPECT_EQ(VirtualKeyToKeyCode(0x10, 1, kModShift), 0);
}

TEST_F(CatalogueTest, KeyMessagesFormKeypadAndExtendedKeys) {
    struct Case {
        int vk;
        uint32_t data;
        KeyCommandEntry vk_event, char_event;
    };
    // In the sixth byte, 1 marks a virtual-key code and 4 a keypad or extended key, so keypad 5
    // gives 5 as a key and 4 as a character. Bit 24 of the key data is the extended-key flag of
    // Windows key messages. Left and F1 produce no character, so both of their events are the
    // same.
    const Case cases[] = {
        {'A', 1, {'A', 0, 0, 0, 0, 1}, {'a', 0, 0, 0, 0, 0}},
        {0x65, 1, {0x65, 0, 0, 0, 0, 5}, {'5', 0, 0, 0, 0, 4}},       // keypad 5
        {0x6A, 1, {0x6A, 0, 0, 0, 0, 5}, {'*', 0, 0, 0, 0, 4}},       // keypad *
        {0x25, 1 | 1u << 24, {0x25, 0, 0, 0, 0, 5}, {0x25, 0, 0, 0, 0, 5}}, // Left
        {0x0D, 1 | 1u << 24, {0x0D, 0, 0, 0, 0, 5}, {13, 0, 0, 0, 0, 4}},   // keypad Enter
        {0x70, 1, {0x70, 0, 0, 0, 0, 1}, {0x70, 0, 0, 0, 0, 1}},       // F1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        ASSERT_EQ(VirtualKeyToKeyCode(c.vk, c.data, 0), 1);
        KeyCommandEntry v = VirtualKeyEvent(), ch = CharacterEvent();
        // All 6 bytes are compared with an explicit length, because a string built without one
        // would stop at the first zero byte.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(&v), 6), std::string(reinterpret_cast<const char*>(&c.vk_event), 6));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(&ch), 6), std::string(reinterpret_cast<const char*>(&c.char_event), 6));
    }
}

TEST_F(CatalogueTest, KeyNames) {
    struct Case {
        KeyCommandEntry e;
        const char* name;
    };
    // The sixth byte decides between keys that share a code: 0x0D is "Enter" with 1 and "Num
    // Enter" with 5. 0x24 with 1 lacks the extended mark and is therefore the keypad's 7. A code
    // without a name gives "(key ?)", and an empty entry gives no text.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, ""},           {{'a', 0, 0, 0, 0, 0}, "A"},
        {{'5', 0, 0, 0, 0, 4}, "Num-5"},     {{'*', 0, 0, 0, 0, 4}, "Num-*"},
        {{0x72, 0, 0, 0, 0, 1}, "F3"},       {{0x21, 0, 0, 0, 0, 5}, "Page Up"},
        {{0x24, 0, 0, 0, 0, 1}, "Num 7"},    {{0x1B, 0, 0, 0, 0, 1}, "Esc"},
        {{0x0D, 0, 0, 0, 0, 5}, "Num Enter"}, {{0x0D, 0, 0, 0, 0, 1}, "Enter"},
        {{0x20, 0, 0, 0, 0, 1}, "Space"},    {{0xDC, 0, 0, 0, 0, 1}, "\\"},
        {{8, 0, 0, 0, 0, 0}, "Backspace"},   {{0xE9, 0, 0, 0, 0, 1}, "(key ?)"},
    };
    for (const Case& c : cases) EXPECT_EQ(KeyName(c.e), c.name) << int(c.e.key);
    // Each modifier is padded to six characters, which keeps the columns of the list aligned.
    EXPECT_EQ(ModifierColumnText(kModShift | kModCtrl), "sh    ct    ");
    // Menu items show the key of the command of their name.
    EXPECT_EQ(MenuKeyHintForTitle("&New|^N"), "Ctrl+N");
    // The name is matched without its leading blank, its & and what follows the first bar. The
    // hint comes from the key table and not from the title, which is why "&Redo|^Y" shows
    // Ctrl+Shift+Z.
    EXPECT_EQ(MenuKeyHintForTitle(" Undo|^Z|Undoes the last action"), "Ctrl+Z");
    EXPECT_EQ(MenuKeyHintForTitle("&Redo|^Y"), "Ctrl+Shift+Z");
    EXPECT_EQ(MenuKeyHintForTitle("Save &As...|^M"), "") << "no command of that name";
}

TEST_F(CatalogueTest, TheTextExportListsGroupsWithTheirCommands) {
    std::string all = KeyCommandsText({});
    // rfind with position 0 can match only at the very start, so this checks what the text begins
    // with.
    EXPECT_EQ(all.rfind(" -------- Global Commands -------- \r\n", 0), 0u);
    EXPECT_NE(all.find("      ct    \t1         \tOpen Arrange Window...\r\n"), std::string::npos);
    KeyListFilter f;
    // The search ignores case and matches part of a name: this lower-case text finds "Open Arrange
    // Window...". With no match at all, even the group headings are left out.
    f.find = "arrange window...";
    std::string found = KeyCommandsText(f);
    EXPECT_NE(found.find("Open Arrange Window..."), std::string::npos);
    EXPECT_EQ(found.find("Toggle Event Editor"), std::string::npos);
    f.find = "no such command";
    EXPECT_EQ(KeyCommandsText(f), "");
}

TEST_F(CatalogueTest, InitializeRestoresTheDefaultsAndClearsMidi) {
    // A reference into the live table, so the checks below see what InitializeCommands changes
    // without fetching the entry again.
    KeyCommandEntry& e = KeyCommands().table[686];
    e.key = 'q', e.status = 0x90, e.number = 60, e.on = 1;
    // Mode 2 clears the MIDI part and keeps the changed key 'q'; mode 1 then brings back the
    // default key, Ctrl+1.
    ASSERT_EQ(InitializeCommands(2), 1);
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.key, 'q') << "the keys stay";
    ASSERT_EQ(InitializeCommands(1), 1);
    EXPECT_EQ(e.key, '1');
    EXPECT_EQ(e.mods, kModCtrl);
}

TEST_F(CatalogueTest, TheBuiltinBlockHoldsTheDefaultsOfTheFirstThousand) {
    uint32_t size = 0;
    const uint8_t* r = BuiltinPreferencesResource(&size);
    EXPECT_EQ(size, kBuiltinResourceSize);
    EXPECT_EQ(int8_t(r[kPrefVersion]), kBuiltinVersion);
    // Entries are 6 bytes each, so command 686 starts 4116 bytes into the table, with the key
    // first and the modifiers second.
    const uint8_t* e = r + kPrefOldKeyTable + 6 * 686;
    EXPECT_EQ(e[0], '1');
    EXPECT_EQ(e[1], kModCtrl);
    // Loading copies the old key table to the start of the current one, so the first
    // kPrefOldKeyTableSize bytes of both must agree.
    const uint8_t* b = LoadBuiltinPreferences();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + kPrefKeyTable), kPrefOldKeyTableSize),
              std::string(reinterpret_cast<const char*>(b + kPrefOldKeyTable), kPrefOldKeyTableSize));
}

TEST_F(CatalogueTest, CheckingANeverLoadedBlockGivesTheDefaults) {
    // The keys loaded by SetUp are wiped first, so a '1' at entry 686 can come only from
    // CheckPreferences.
    ResetKeyCommands();
    InstallCommandCatalogue();
    ResetPreferences();
    CheckPreferences();
    const uint8_t* p = Preferences().block;
    EXPECT_EQ(int8_t(p[kPrefVersion]), kPrefCurrentVersion);
    EXPECT_EQ(KeyCommands().table[686].key, '1');
    // The colour table: markers, and base colour 0 one step from red towards blue.
    EXPECT_EQ(p[kPrefColourMarkers] | p[kPrefColourMarkers + 1] << 8, 65534);
    uint16_t rgb[3];
    PreferenceColour(0, rgb);
    EXPECT_EQ(rgb[0], 65535);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 16383);
    // The index is the high byte of the value: 0x1F is 31.
    EXPECT_EQ(ColourIndexOfValue(0x1F00), 31);
    // Click events: note-on words and their velocities and notes.
    EXPECT_EQ(p[43746], 144);
    EXPECT_EQ(p[43750], 127);
    EXPECT_EQ(p[43751], 91);
    EXPECT_EQ(p[43740], 90);
    // A second check changes nothing.
    std::vector<uint8_t> once(p, p + kPreferencesSize);
    // p points at the live block, so the earlier state had to be copied into once before this
    // call.
    CheckPreferences();
    EXPECT_EQ(std::vector<uint8_t>(p, p + kPreferencesSize), once);
}

std::vector<std::pair<int, bool>> g_recalled;

TEST_F(CatalogueTest, DigitsWithoutACommandRecallScreensets) {
    KeyDispatch().recall_screenset = [](int n, bool copy) { g_recalled.push_back({n, copy}); };
    auto press = [](int vk, uint16_t mods) {
        VirtualKeyToKeyCode(vk, 1, mods);
        int32_t unused = 1;
        // The hook sets unused to 0 when it takes the key. It starts at 1, so a key that nobody
        // takes comes back as 1.
        GlobalKeyHook(vk, &unused);
        return unused;
    };
    EXPECT_EQ(press('3', 0), 0);
    // Digits with Alt are collected in pairs: 1 is held back without a recall, and the following 2
    // makes it screenset 12.
    EXPECT_EQ(press('1', kModAlt), 0) << "the first digit waits for the second";
    EXPECT_EQ(press('2', kModAlt), 0);
    // The answers are used up in order by the two Shift+5 presses: 1 cancels and recalls nothing,
    // 3 copies, so only the second press adds {5, true}.
    mizar::app::AlertTestAnswers({1, 3});
    EXPECT_EQ(press('5', kModShift), 0) << "Cancel";
    EXPECT_EQ(press('5', kModShift), 0) << "Copy to 5";
    EXPECT_EQ(press('A', 0), 1) << "a letter without a command stays unused";
    EXPECT_EQ(g_recalled, (std::vector<std::pair<int, bool>>{{3, false}, {12, false}, {5, true}}));
    // A key that belongs to a command runs it and does not reach the digit handling.
    EXPECT_EQ(press('1', kModCtrl), 0) << "Ctrl+1 is a command";
    EXPECT_EQ(g_ran, std::vector<int>{686 & 0xFF});
    // The hook is shared state and is taken out again, so that later tests do not add to
    // g_recalled.
    KeyDispatch().recall_screenset = nullptr;
}

} // namespace
