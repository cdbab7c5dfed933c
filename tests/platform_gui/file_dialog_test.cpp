/*
 * Runs the open and save choosers without a user. Each test stores a path and starts a timer
 * before the blocking ShowFileDialog call; the timer then answers from inside that call, and the
 * path returned must be the stored one.
 */
#include "gui_fixture.h"
#include "platform/gui/file_dialog.h"
#include "testsupport/testsupport.h"

#include <fstream>

using namespace mizar::gui;

namespace {
std::string& chosen_path() {
    static std::string p;
    return p;
}
// A plain function with no user data, hence the path in a static. It fires again until an answer
// is accepted, so a tick before the dialog is ready costs nothing.
void ChooseTimer(HWND window, uint32_t, uintptr_t id, uint32_t) {
    if (AnswerOpenFileDialog(chosen_path())) KillTimer(window, id);
}
} // namespace

// The chooser runs the program's own nested loop: only a timer dispatched inside it can answer.
TEST_F(GuiTest, FileDialogAnswersTheChosenFileFromANestedLoop) {
    mizar::test::TempDir dir;
    chosen_path() = dir.file("Song.MZG");
    std::ofstream(chosen_path()) << "x";
    HWND w = MakePopup();
    SetTimer(w, 11, 20, ChooseTimer);
    FileDialogSpec spec;
    spec.title = "Open Document:";
    spec.folder = dir.path();
    spec.filter = "Songs (*.MZG *.mzg);;All files (*)";
    spec.owner = w;
    EXPECT_EQ(ShowFileDialog(spec), chosen_path());
    EXPECT_FALSE(AnswerOpenFileDialog(chosen_path())); // closed now
}

TEST_F(GuiTest, SaveDialogOffersTheSuggestedName) {
    mizar::test::TempDir dir;
    chosen_path() = dir.file("New Song.MZG");
    HWND w = MakePopup();
    SetTimer(w, 12, 20, ChooseTimer);
    FileDialogSpec spec;
    spec.save = true;
    spec.folder = dir.path();
    spec.suggested = "New Song.MZG";
    spec.owner = w;
    EXPECT_EQ(ShowFileDialog(spec), chosen_path());
}
