// Commands by number: offered to the open editor windows before the global tables, repeats of a
// key command counted within 500 ms, and the surfaces' own numbers.
#include "viewengine/command_run.h"

#include <string>
#include <vector>

#include "app/menus.h"
#include "app/mouse_input.h"
#include "platform/gui/paint.h"
#include "viewengine/editor_content.h"
#include "windows_fixture.h"

using namespace mizar;
using namespace mizar::view;

namespace {

// Holds one entry per recorded handler run, such as "10 in 9": the parameter, then the type id of
// the content current during the call, or "none".
std::vector<std::string> g_ran;

std::string current_type() {
    const uint8_t* c = CurrentContent();
    return c ? std::to_string(ContentType(c) & content::kTypeIdMask) : "none";
}
// A parameter with bit 8 or 9 set is answered with 1 but left out of g_ran. The parameters in the
// tables below, 10 to 13 and 96, have neither bit.
int Ran(int p) {
    if (p & 0x300) return 1;
    g_ran.push_back(std::to_string(p) + " in " + current_type());
    return 1;
}

// kBoth stands in two window tables, so the log tells which window won. The record of kAlias
// passes 96 instead of its own number.
constexpr int kArrangeOnly = 10, kEventListOnly = 11, kGlobal = 12, kBoth = 13, kAlias = 796;
const CommandRecord kArrange[] = {{kArrangeOnly, "Arrange A", Ran, kArrangeOnly},
                                  {kBoth, "Both", Ran, kBoth}};
const CommandRecord kList[] = {{kEventListOnly, "List L", Ran, kEventListOnly}, {kBoth, "Both", Ran, kBoth}};
const CommandRecord kGlobals[] = {{kGlobal, "Global G", Ran, kGlobal}, {kAlias, "Surface target", Ran, 96}};
// Each group starts with the type id of its window, 0 for the global table, and ends with its
// record count.
const CommandGroup kGroups[] = {
    {9, "Arrange", kArrange, 2}, {1, "Event List", kList, 2}, {0, "Global", kGlobals, 2}};

void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

class CommandRunTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        ASSERT_NE(OpenFrameAndSong(), nullptr);
        ResetKeyCommands();
        SetCommandCatalogue(kGroups, 3);
        CommandRepeatState() = CommandRepeat{};
        // Cleared last, so nothing that runs while the frame and song open can appear in a test's
        // log.
        g_ran.clear();
    }
    void TearDown() override {
        ResetKeyCommands();
        WindowsTest::TearDown();
    }
    void Open(const char* item) {
        gui::SendMessage(app::Shell().frameWindow, gui::WM_COMMAND, app::MenuCommandOfTitle(item), 0);
        Pump();
    }
};

TEST_F(CommandRunTest, AWindowThatHoldsTheCommandRunsItElseTheGlobalTableDoes) {
    // The new song opens with its arrange window.
    EXPECT_EQ(RunCommand(kEventListOnly, kCommandFromKey), 0) << "no window open takes it";
    EXPECT_EQ(RunCommand(kGlobal, kCommandFromKey), 1);
    Open("Open Event &List|^2"); // active, in front of the arrange
    for (int c : {kArrangeOnly, kEventListOnly, kBoth, kGlobal})
        EXPECT_EQ(RunCommand(c, kCommandFromKey), 1) << c;
    // The event list is in front, so 13 runs there although the arrange holds it too. The event
    // list lacks 10, which falls through to the arrange behind it and runs with that content
    // current.
    const std::vector<std::string> want = {"12 in none", "10 in 9", "11 in 1", "13 in 1", "12 in none"};
    EXPECT_EQ(g_ran, want);
    g_ran.clear();
    for (int c : {-1, 3950, 20})
        EXPECT_EQ(RunCommand(c, kCommandFromKey), 0) << c;
    EXPECT_TRUE(g_ran.empty());
}

TEST_F(CommandRunTest, RepeatsCountOnlyWithin500MsOfTheOneBefore) {
    EXPECT_EQ(RunKeyCommand(kGlobal), 1);
    EXPECT_EQ(CommandRepeatState().count, 0);
    RunKeyCommand(kGlobal);
    EXPECT_EQ(CommandRepeatState().count, 1);
    RunKeyCommand(kGlobal);
    EXPECT_EQ(CommandRepeatState().count, 2);
    // Earlier than 500 ms ago: the count starts over; another command starts it over too.
    CommandRepeatState().time -= kCommandRepeatMs + 1;
    // The stored time was moved back one past the limit, which spares the test a real wait.
    RunKeyCommand(kGlobal);
    EXPECT_EQ(CommandRepeatState().count, 0);
    RunKeyCommand(kBoth);
    EXPECT_EQ(CommandRepeatState().count, 0);
    EXPECT_EQ(CommandRepeatState().last, kBoth);
}

TEST_F(CommandRunTest, SurfaceCommandsAndTableLookups) {
    EXPECT_EQ(RunSurfaceCommand(761), 1);
    // Surface number 761 reaches the record numbered 796, recognised by its parameter 96.
    EXPECT_EQ(g_ran, std::vector<std::string>{"96 in none"});
    EXPECT_EQ(RunSurfaceCommand(754), 0) << "the new song is unchanged";
    app::MarkCurrentSongChanged();
    EXPECT_EQ(RunSurfaceCommand(754), 1);

    EXPECT_EQ(FindCommandEntry(kEventListOnly), &kList[0]);
    EXPECT_EQ(FindCommandEntry(3000), nullptr);
    // All records share the handler Ran, so the parameter decides. Without a group the first match
    // in catalogue order wins.
    EXPECT_EQ(FindCommandEntryByHandler(Ran, kBoth), &kArrange[1]);
    EXPECT_EQ(FindCommandEntryByHandler(Ran, kBoth, 1), &kList[1]) << "the window's own group first";
    EXPECT_EQ(FindCommandEntryByHandler(Ran, 99), nullptr);
}

} // namespace
