/*
 * Gives window tests a common starting state. SetUp starts the GUI layer, clears the shared shell,
 * alert, message and editor window state, and then installs what the windows need. A test calls
 * OpenFrameAndSong when it wants a real frame with a document, and Count to look for a code in a
 * message list. TearDown clears the shell, windows, queue and alerts again, so they don't carry
 * over.
 */
#pragma once
// A fresh shell with its frame, an empty message queue, the window templates and their content
// procedures; alerts are answered by the test.
#include "app/documents.h"
#include "app/platform/alert.h"
#include "app/platform/main_loop_state.h"
#include "app/startup.h"
#include "app/window_management.h"
#include "app/window_record.h"
#include "editors/editor_contents.h"
#include "platform/gui/application.h"
#include "platform/gui/window.h"
#include "song/model_state.h"
#include "testsupport/testsupport.h"
#include "viewengine/editor_windows.h"
#include "viewengine/messages.h"

#include <gtest/gtest.h>

class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "viewengine_windows_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(mizar::gui::GuiStartup(1, argv));
        mizar::app::ResetShellState();
        mizar::app::AlertTestReset();
        mizar::view::ResetMessageQueue();
        mizar::view::ResetEditorWindows();
        mizar::view::InstallEditorWindows();
        mizar::editors::InstallEditorContentProcedures();
        mizar::editors::ResetContentRedrawCounts();
        mizar::view::SetMonitorsForTest({});
    }
    void TearDown() override {
        mizar::app::ResetShellState();
        mizar::view::ResetEditorWindows();
        mizar::view::ResetMessageQueue();
        mizar::app::AlertTestReset();
    }
    // The frame and one song document, current.
    mizar::app::DocumentRecord* OpenFrameAndSong() {
        using namespace mizar::app;
        InstallSongDocuments();
        RegisterWindowClasses();
        CreateMainWindow();
        mizar::gui::MoveWindow(Shell().frameWindow, 0, 0, 1200, 800, true);
        mizar::gui::ShowWindow(Shell().frameWindow, mizar::gui::SW_SHOW);
        DocumentRecord* d = nullptr;
        // EXPECT doesn't stop the function, so after a failure the caller still gets d, which is
        // null if nothing was stored.
        EXPECT_EQ(NewDocumentFromAutoload(false, &d), 0);
        return d;
    }
    static int Count(const mizar::view::InternalMessage* m, uint16_t code) {
        int n = 0;
        // The list must end with an entry of code 0, so code 0 itself can't be counted.
        for (; m->code; ++m)
            n += m->code == code;
        return n;
    }
    mizar::test::ScopedHome home_;
};
