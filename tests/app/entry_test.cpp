/*
 * Exercises the application shell through its public calls and checks what a user or caller would
 * observe: the joined command line, the splash placement and text, the cursor on show, and the
 * results of window handlers. The first two tests need no fixture, since they pass values in and
 * compare what comes out. The others build on ShellTest, and those that create window records also
 * register the window classes beforehand. Cursor and splash state outlives a single call, so the
 * order of steps within those tests is part of what they check.
 */
#include "app/cursors.h"
#include "app/main_loop.h"
#include "app/splash.h"
#include "app/startup.h"
#include "app/window_record.h"
#include "platform/core/clock.h"
#include "platform/gui/cursor.h"
#include "shell_fixture.h"

using namespace mizar::app;

TEST(CommandLine, KeepsSpacesAndLosesOnlyDoubleQuotes) {
    struct Case {
        std::vector<std::string> args;
        const char* expect;
    } cases[] = {
        {{}, ""},
        {{"/home/me/My Songs/Take 1.MZG"}, "/home/me/My Songs/Take 1.MZG"},
        {{"\"/tmp/a b.MZG\""}, "/tmp/a b.MZG"},
        {{"x\"y", "  two  "}, "xy   two  "},
        {{"it's", "\"\""}, "it's "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandLineWithoutQuotes(JoinArguments(c.args)), c.expect);
}

TEST(Splash, CentredThreePixelsAboveTheMiddleOfTheWorkArea) {
    mizar::gui::Rect work{100, 50, 1380, 1010}; // not the screen: a panel takes the top 50 pixels
    mizar::gui::Rect r = SplashRect(work);
    EXPECT_EQ(r.width(), kSplashWidth);
    EXPECT_EQ(r.height(), kSplashHeight);
    EXPECT_EQ(r.left, 100 + (1280 - 400) / 2);
    // Integer division drops the half pixel: (960 - 417) / 2 is 271, so the top is 50 + 271 - 3 =
    // 318.
    EXPECT_EQ(r.top, 50 + (960 - 417) / 2 - 3);
}

class Cursors : public ShellTest {};

TEST_F(Cursors, ShapesMapToSystemCursorsOrTheProgramsImages) {
    struct Case {
        uintptr_t shape;
        int system; // 0: one of the program's images
    } cases[] = {
        {0, mizar::gui::IDC_ARROW},
        {20, mizar::gui::IDC_SIZENS},
        {21, mizar::gui::IDC_SIZEWE},
        {39, mizar::gui::IDC_SIZEWE},
        {7, mizar::gui::IDC_SIZEALL},
        {8, mizar::gui::IDC_IBEAM},
        {15, mizar::gui::IDC_CROSS},
        {18, mizar::gui::kOpenHandCursor},
        {34, mizar::gui::kClosedHandCursor},
        {19, mizar::gui::IDC_HAND},
        {35, 0},
        {36, 0},
        {37, 0},
        {38, 0},
        {5, 0},
        {mizar::gui::IDC_WAIT, mizar::gui::IDC_WAIT},
    };
    for (const Case& c : cases) {
        SetCursorShape(c.shape);
        EXPECT_EQ(ShownSystemCursor(), c.system) << "shape " << c.shape;
        // The requested shape is kept as given, so 21 and 39 stay distinct although both show the
        // same system cursor.
        EXPECT_EQ(CurrentCursorShape(), c.shape);
    }
    EXPECT_NE(BuiltInCursorImage(35), nullptr);
    EXPECT_EQ(BuiltInCursorImage(21), nullptr);
    SetSpeakerCursor();
    EXPECT_EQ(CurrentCursorShape(), 37u);
    SetArrowCursor();
    EXPECT_EQ(ShownSystemCursor(), mizar::gui::IDC_ARROW);
}

TEST_F(Cursors, AnImageRecordBuildsACursorThatTheNextShapeReplaces) {
    CursorImage img{};
    img.hot_x = 4;
    img.hot_y = 4;
    for (int y = 0; y < 32; ++y) {
        img.image[y] = 0x0FFFFFFFu;
        img.mask[y] = 0x0F000000u;
    }
    // The same parameter takes either a shape number or the address of a CursorImage.
    SetCursorShape(reinterpret_cast<uintptr_t>(&img));
    EXPECT_NE(mizar::gui::GetCursor(), nullptr);
    EXPECT_EQ(ShownSystemCursor(), 0);
    SetCrossCursor();
    EXPECT_EQ(ShownSystemCursor(), mizar::gui::IDC_CROSS);
}

class WindowRecords : public ShellTest {
protected:
    void SetUp() override {
        // The base set-up has to be called explicitly, because this override replaces it.
        ShellTest::SetUp();
        RegisterWindowClasses();
    }
};

namespace {
// Counts for the whole process and is not reset between tests.
int32_t g_handler_calls = 0;
int32_t CountingHandler(intptr_t a, intptr_t, intptr_t) {
    ++g_handler_calls;
    return int32_t(a);
}
int32_t Routine(intptr_t b, intptr_t) {
    return int32_t(b);
}
} // namespace

TEST_F(WindowRecords, HandlersRunThroughCallWindowHandler) {
    EXPECT_EQ(CallWindowHandler(nullptr, kPaint), 1);
    WindowRecord* r = NewWindowRecord(kFlagFloating | kFlagNoDocument, 0);
    EXPECT_TRUE(MainLoop().windowsExist);
    EXPECT_EQ(CallWindowHandler(r, kIdle), 1) << "an empty slot answers 1";
    EXPECT_EQ(MainLoop().handlerDepth, 0);
    r->handlers[kIdle] = CountingHandler;
    EXPECT_EQ(CallWindowHandler(r, kIdle, 42), 42);
    EXPECT_EQ(g_handler_calls, 1);
    // With slot -1 the first argument is the address of the routine to run and the second is its
    // argument. The answer is the low 16 bits, sign-extended: 0x12345 becomes 0x2345 and 0xFFFF
    // becomes -1.
    EXPECT_EQ(CallWindowHandler(r, -1, reinterpret_cast<intptr_t>(&Routine), 0x12345), 0x2345);
    EXPECT_EQ(CallWindowHandler(r, -1, reinterpret_cast<intptr_t>(&Routine), 0xFFFF), -1) << "cut to 16 bits";
    EXPECT_EQ(CurrentWindowRecord(), nullptr);
}

TEST_F(WindowRecords, TheSplashIsAFloatingRecordThatIgnoresTextOnceClosed) {
    CreateSplashWindow();
    mizar::gui::HWND w = SplashWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(mizar::gui::GetWindowText(w), "Mizar Obsidian");
    EXPECT_EQ(mizar::gui::GetClientRect(w), (mizar::gui::Rect{0, 0, kSplashWidth, kSplashHeight}));
    WindowRecord* r = WindowRecordOfHwnd(w);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->flags & kFlagFloating);
    EXPECT_EQ(SplashStatusText(), "Initializing Event Memory...");
    SplashShowStatus("Step");
    EXPECT_EQ(SplashStatusText(), "Step");
    SplashClearStatus();
    EXPECT_EQ(SplashStatusText(), "");
    CloseSplashWindow();
    EXPECT_FALSE(mizar::gui::IsWindow(w));
    SplashShowStatus("late");
    EXPECT_EQ(SplashStatusText(), "");
    // Neither clearing the status nor the text sent after closing adds a log entry.
    EXPECT_EQ(SplashStatusLog().back(), "Step");
}

TEST_F(WindowRecords, AClickOnTheSplashClosesItOnALaterIdleTick) {
    CreateSplashWindow();
    mizar::gui::HWND w = SplashWindow();
    ASSERT_NE(w, nullptr);
    mizar::gui::SendMessage(w, mizar::gui::WM_LBUTTONDOWN, 0, 0);
    // SendMessage returns after the click has been handled, so a window that still exists here
    // shows that the close waits for IdleTask.
    EXPECT_TRUE(mizar::gui::IsWindow(w)) << "the close is deferred";
    IdleTask();
    EXPECT_FALSE(mizar::gui::IsWindow(w));
    EXPECT_EQ(SplashWindow(), nullptr);
    CloseSplashWindow();
}

TEST_F(Cursors, SlowWorkShowsTheWaitCursorAndTheNextMessageRestoresTheShape) {
    SetCrossCursor();
    // Restarts the measured time, so that time spent earlier cannot count as slow work.
    ResetCursorTimer();
    ShowWaitCursorIfSlow();
    EXPECT_EQ(ShownSystemCursor(), mizar::gui::IDC_CROSS) << "not slow yet";
    mizar::platform::SleepMilliseconds(300);
    ShowWaitCursorIfSlow();
    EXPECT_EQ(ShownSystemCursor(), mizar::gui::IDC_WAIT);
    EXPECT_EQ(CurrentCursorShape(), uintptr_t(mizar::gui::IDC_CROSS)) << "the shape to come back to";
    ResetCursorTimer();
    EXPECT_EQ(ShownSystemCursor(), mizar::gui::IDC_CROSS);
}
