/*
 * Sends virtual keys through VirtualKeyToKeyCode and DispatchKeyCommand and checks which window
 * handler or command took them. The catalogue holds one window command on 'b' and one global
 * command on 'g'; both, like the hooks, write to g_log, which the tests compare as a whole. Time
 * comes from g_now, which Press moves forward, so a test decides whether a letter continues the
 * typed text or starts anew. Key table, hooks and typed text are shared state, so the fixture sets
 * them up again for each test.
 */
#include "viewengine/key_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/platform/alert.h"
#include "song/model_state.h"
#include "song/sequence.h"
#include "platform/gui/messages.h"
#include "viewengine/editor_content.h"

namespace {

using namespace mizar::view;

constexpr int kWindowCommand = 100, kGlobalCommand = 700;
std::vector<std::string> g_log;
uint64_t g_now = 0;

int Ran(int p) {
    // A call with one of these bits set is answered but not logged, so the log holds only real
    // runs.
    if (p & 0x300) return 1;
    g_log.push_back("cmd " + std::to_string(p));
    return 1;
}
const CommandRecord kWindowCommands[] = {{kWindowCommand, "Window B", Ran, kWindowCommand}};
// The parameter is cut to its low byte, 700 & 0xFF = 188, because 700 itself has bit 0x200 set and
// Ran would not log it. The tests therefore look for "cmd 188".
const CommandRecord kGlobalCommands[] = {{kGlobalCommand, "Global G", Ran, kGlobalCommand & 0xFF}};
const CommandGroup kGroups[] = {{0x7F, "Windows", kWindowCommands, 1}, {0, "Global", kGlobalCommands, 1}};

// Each window handler records what the window saw typed so far.
template <int Tag>
bool Take(const uint8_t*) {
    static const char* names[] = {"nudge", "environment", "audio", "arrange", "letters", "main"};
    // The text is read while the handler runs, so the log shows whether the letter had already
    // been added: "arrange xb" after X and B.
    g_log.push_back(std::string(names[Tag]) + " " + TypeAhead().text);
    return true;
}

class KeyDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        mizar::song::ResetSongModel();
        mizar::app::AlertTestReset();
        ResetKeyCommands();
        SetCommandCatalogue(kGroups, 2);
        // The table is indexed by command number; the entry holds the key's character and then its
        // modifiers.
        KeyCommands().table[kWindowCommand] = KeyCommandEntry{'b', 0, 0, 0, 0, 0};
        KeyCommands().table[kGlobalCommand] = KeyCommandEntry{'g', 0, 0, 0, 0, 0};
        ASSERT_NE(mizar::song::CreateNewSong(256 * 1024), nullptr);
        g_log.clear();
        g_now = 10000;
        TypeAhead() = TypeAheadState{};
        KeyDispatchHooks& h = KeyDispatch();
        // Clearing first leaves the hooks not named below empty, among them main_object_key and
        // tracked_value_is_character, which single tests fill in.
        h = KeyDispatchHooks{};
        h.clock_ms = [] { return g_now; };
        h.event_window_nudge = Take<0>;
        h.environment_type_ahead = Take<1>;
        h.audio_window_letter = Take<2>;
        h.arrange_type_ahead = Take<3>;
        h.sequence_editor_letters = Take<4>;
        h.edit_clear = [] { g_log.push_back("clear"); };
        h.search_help = [] { g_log.push_back("help"); };
    }
    void TearDown() override {
        KeyDispatch() = KeyDispatchHooks{};
        ResetKeyCommands();
        mizar::song::ResetSongModel();
        mizar::app::AlertTestReset();
    }
    // A key pressed `after_ms` after the previous one, in a window of the given type (0: none).
    int Press(int vk, uint16_t type, uint64_t after_ms = 1000, uint16_t mods = 0, uint32_t data = 1) {
        // The clock moves before the key is translated, so the gap belongs to this key. The
        // default of 1000 ms is long enough to start a new text.
        g_now += after_ms;
        // The dispatcher gets no key as an argument; it works on what this call stored, so the
        // translation must come first.
        EXPECT_EQ(VirtualKeyToKeyCode(vk, data, mods), 1);
        if (!type) return DispatchKeyCommand(nullptr);
        uint8_t content[kContentSize] = {};
        SetContentU16(content, content::kType, type);
        return DispatchKeyCommand(content);
    }
};

TEST_F(KeyDispatchTest, QuickLettersAreTypedIntoTheWindowNotRunAsCommands) {
    constexpr uint16_t kArrange = 0x7049;
    // No command has 'x', so it opens the typed text. 'b' 100 ms later joins it although it is a
    // command key; after 2000 ms the command is found again.
    EXPECT_EQ(Press('X', kArrange), 0);
    EXPECT_EQ(Press('B', kArrange, 100), 0) << "'b' is typed while the name runs on";
    EXPECT_EQ(Press('B', kArrange, 2000), 0) << "after a pause it is the window's command again";
    EXPECT_EQ(g_log, (std::vector<std::string>{"arrange x", "arrange xb", "cmd 100"}));
    // Ctrl ends the typing: the window's command runs even in quick succession.
    g_log.clear();
    Press('X', kArrange);
    KeyCommands().table[kWindowCommand].mods = kModCtrl;
    EXPECT_EQ(Press('B', kArrange, 100, kModCtrl), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"arrange x", "cmd 100"}));
    // The buffer holds at most 20 characters.
    for (int i = 0; i < 25; ++i) Press('Y', kArrange, 10);
    EXPECT_EQ(std::string(TypeAhead().text), std::string(20, 'y'));
}

TEST_F(KeyDispatchTest, AGlobalCommandsKeyIsLeftForTheGlobalHookWhileTyping) {
    Press('X', 0x7049);
    // The key counts as not handled, which leaves it for GlobalKeyHook below.
    EXPECT_EQ(Press('G', 0x7049, 100), kNoKeyCommand);
    EXPECT_EQ(g_log, std::vector<std::string>{"arrange x"}) << "neither run nor typed into the window";
    // Starts at 1 so that the 0 the hook writes when it takes the key can be told apart.
    int32_t unused = 1;
    GlobalKeyHook('G', &unused);
    EXPECT_EQ(unused, 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"arrange x", "cmd 188"}));
    // Without typing the window's own search finds the global command.
    g_log.clear();
    EXPECT_EQ(Press('G', 0x7049, 2000), 0);
    EXPECT_EQ(g_log, std::vector<std::string>{"cmd 188"});
}

TEST_F(KeyDispatchTest, EachWindowTakesItsOwnKeys) {
    struct Case {
        uint16_t type;
        int vk;
        const char* handled_by;
    };
    // 0x6B and 0x6D are plus and minus on the number pad. Type 0x2081 appears twice: plus goes to
    // the nudge handler, a letter to the letters handler.
    const Case cases[] = {
        {0x2081, 0x6B, "nudge +"},         {0x208B, 0x6D, "nudge -"}, {0x2081, 'Q', "letters q"},
        {0x1010, 'Q', "environment q"},    {0x1015, 'Q', "audio q"},  {0x7049, 'Q', "arrange q"},
        {0x2082, 'Q', "letters q"},
    };
    for (const Case& c : cases) {
        g_log.clear();
        EXPECT_EQ(Press(c.vk, c.type), 0) << c.handled_by;
        EXPECT_EQ(g_log, std::vector<std::string>{c.handled_by}) << std::hex << c.type;
    }
}

TEST_F(KeyDispatchTest, DeleteAndBackspaceClearAnEditorsSelection) {
    // Take answers true to whatever it is given, so the letters hook is removed to let the keys
    // get as far as edit_clear.
    KeyDispatch().sequence_editor_letters = nullptr;
    // 0x2E is Delete, and the extended bit marks the key outside the number pad; 0x08 is
    // Backspace.
    EXPECT_EQ(Press(0x2E, 0x2082, 1000, 0, 1 | mizar::gui::kKeyDataExtended), 0);
    EXPECT_EQ(Press(0x08, 0x2082), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"clear", "clear"}));
    g_log.clear();
    EXPECT_EQ(Press(0x2E, 0), kNoKeyCommand) << "no editor, nothing to clear";
    EXPECT_TRUE(g_log.empty());
}

TEST_F(KeyDispatchTest, WithoutAnEditorTheMainObjectThenTheCommandsThenHelp) {
    EXPECT_EQ(Press(0x70, 0), 0);
    EXPECT_EQ(g_log, std::vector<std::string>{"help"}) << "F1 that no command took";
    g_log.clear();
    // 'g' would run the global command, but the main object is asked first and takes it. No window
    // is typing, so the logged text is empty.
    KeyDispatch().main_object_key = Take<5>;
    EXPECT_EQ(Press('G', 0), 0);
    EXPECT_EQ(g_log, std::vector<std::string>{"main "}) << "the main object comes before the commands";
}

TEST_F(KeyDispatchTest, AValueShownAsOneCharacterKeepsTheKey) {
    // While this hook says yes, neither the window's command nor the global one runs, and the key
    // is handed back as not handled.
    KeyDispatch().tracked_value_is_character = [] { return true; };
    EXPECT_EQ(Press('B', 0x7049), kNoKeyCommand);
    EXPECT_EQ(Press('G', 0), kNoKeyCommand);
    EXPECT_TRUE(g_log.empty());
}

} // namespace
