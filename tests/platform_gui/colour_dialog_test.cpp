#include "gui_fixture.h"
#include "platform/gui/colour_dialog.h"

using namespace mizar::gui;

namespace {
int64_t& answer() {
    static int64_t a = 0;
    return a;
}
void AnswerTimer(HWND window, uint32_t, uintptr_t id, uint32_t) {
    if (AnswerColourDialog(answer())) KillTimer(window, id);
}
} // namespace

// The chooser runs the program's nested loop: only a timer dispatched inside it can answer.
TEST_F(GuiTest, ColourChooserAnswersTheChosenColourOrCancel) {
    HWND w = MakePopup();
    uint32_t chosen = 0;
    answer() = 0x00336699;
    SetTimer(w, 21, 10, AnswerTimer);
    EXPECT_TRUE(ChooseColour(w, 0x000000FF, &chosen));
    EXPECT_EQ(chosen, 0x00336699u);
    EXPECT_FALSE(ColourDialogShowing());

    answer() = -1;
    chosen = 7;
    SetTimer(w, 22, 10, AnswerTimer);
    EXPECT_FALSE(ChooseColour(w, 0x000000FF, &chosen));
    EXPECT_EQ(chosen, 7u);
}
