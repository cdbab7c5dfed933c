// The editors' tool boxes: the arrange's button row, the commands that choose a tool for the
// front window, and the Esc popup.
#include "arrange_fixture.h"
#include "editors/matrix_window.h"
#include "editors/tool_box.h"
#include "platform/gui/menu.h"
#include "score/layout/xmap.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/editor_content.h"

#include <vector>

using namespace arrangetest;
using namespace mizar;
using namespace mizar::editors;

namespace {

// The handler of a catalogue command with its own parameter, answering its result.
int RunCommand(int number, int ask = 0) {
    for (const view::CommandGroup& g : view::g_catalogue_groups)
        for (int i = 0; i < g.count; ++i)
            if (g.commands[i].number == number && g.commands[i].handler)
                return g.commands[i].handler(ask | g.commands[i].parameter);
    ADD_FAILURE() << "no handler for " << number;
    return -1;
}

TEST_F(ArrangeTest, TheToolBoxRowChoosesTheToolUnderTheClick) {
    Draw();
    const ArrangeToolBoxPlace t = ArrangeToolBox(content);
    ASSERT_GT(t.width, 8 * kToolButtonSize);
    const int32_t y = t.y + 5;
    auto click = [&](int button, int32_t dx = 5) {
        ArrangeWindowHandler(content, t.x + button * kToolButtonSize + dx, y, 0, 1);
        return ContentTool(content);
    };
    EXPECT_EQ(click(4), 1) << "the fifth button is the scissors";
    EXPECT_EQ(click(2), 3) << "the eraser";
    EXPECT_EQ(click(1, kToolButtonSize - 1), 3) << "the line between two buttons chooses nothing";
    EXPECT_EQ(click(20), 3) << "past the last button";
    score::ToggleToolbox(0);
    EXPECT_EQ(ArrangeToolBox(content).width, 0);
    EXPECT_EQ(click(0), 3) << "a hidden tool box takes no clicks";
    score::ToggleToolbox(0);
    EXPECT_EQ(click(0), 0);
}

TEST_F(ArrangeTest, ToolCommandsChooseOnlyTheToolsTheFrontWindowOffers) {
    view::SetCurrentContent(content);
    EXPECT_EQ(RunCommand(851), 1);
    EXPECT_EQ(ContentTool(content), 1);
    EXPECT_EQ(RunCommand(851, 0x200), 1) << "checked while in hand";
    EXPECT_EQ(RunCommand(866, 0x100), 0) << "the arrange has no velocity tool";
    EXPECT_EQ(RunCommand(866), 0);
    EXPECT_EQ(ContentTool(content), 1);
    // Next and previous wrap around the box: the crossfade tool is the arrange's last tool.
    EXPECT_EQ(RunCommand(868), 1);
    EXPECT_EQ(ContentTool(content), 43);
    EXPECT_EQ(RunCommand(70), 1);
    EXPECT_EQ(ContentTool(content), 0);
    EXPECT_EQ(RunCommand(71), 1);
    EXPECT_EQ(ContentTool(content), 43);
    EXPECT_EQ(RunCommand(71), 1);
    EXPECT_EQ(ContentTool(content), 29);

    // A matrix offers the velocity tool.
    std::vector<uint8_t> matrix(512, 0);
    view::SetContentU16(matrix.data(), view::content::kType, kMatrixWindowType);
    view::SetCurrentContent(matrix.data());
    EXPECT_EQ(RunCommand(866, 0x100), 1);
    EXPECT_EQ(RunCommand(866), 1);
    EXPECT_EQ(matrix[mtx::kTool], 41);
    view::SetCurrentContent(content);
}

TEST_F(ArrangeTest, ShowToolsOpensThePopupOfTheWindowsTools) {
    view::SetCurrentContent(content);
    gui::ChoosePopupCommandForTest(3); // the third item: the eraser
    EXPECT_EQ(RunCommand(40), 1);
    EXPECT_EQ(ContentTool(content), 3);
    gui::ChoosePopupCommandForTest(0); // dismissed
    EXPECT_EQ(RunCommand(40), 0);
    EXPECT_EQ(ContentTool(content), 3);
}

} // namespace
