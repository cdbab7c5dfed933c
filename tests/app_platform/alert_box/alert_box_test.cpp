/*
 * Alerts go through ShowAlert to a presenter that opens the box on Qt's offscreen platform, and
 * the returned button number is checked. ShowAlert returns only once the box is answered, so Run
 * passes each test's steps to a hook that is called while the box is up. Steps that gave no answer
 * would leave the test waiting.
 */
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "app/platform/alert.h"
#include "app/alert_box_presenter.h"
#include "app/platform/texts.h"
#include "platform/gui/alert_box.h"
#include "platform/gui/application.h"
#include "testsupport/testsupport.h"

using namespace mizar;
using namespace mizar::app;

namespace {

class AlertBox : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The final 0 keeps a platform already set in the environment. This must come before
        // GuiStartup, since Qt picks its platform when the application is created.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static char name[] = "alert_box_tests";
        static char* argv[] = {name, nullptr};
        ASSERT_TRUE(gui::GuiStartup(1, argv));
    }
    void SetUp() override {
        TextsTestReset();
        AlertTestEnd();
        SetAlertParams({});
        SetAlertPresenter([](const ParsedAlert& a) { return PresentAlertInBox(a); });
    }
    void TearDown() override {
        // The hook may still hold a lambda that refers to locals of the finished test.
        gui::SetAlertBoxShownHook(nullptr);
        SetAlertPresenter(nullptr);
    }
    // Runs `steps` once the box shows, then answers whatever the box answered.
    int Run(int default_button, const char* text, std::function<void()> steps) {
        gui::SetAlertBoxShownHook(std::move(steps));
        return ShowAlert(default_button, text);
    }
};

TEST_F(AlertBox, TitleLinesAndRightButton) {
    bool saved = false;
    // The double bar splits the row but takes no number, so Cancel is button 2.
    const int answer = Run(1, "[0|Title][a|b][OK||Cancel]", [&] {
        const std::string dir = test::TestBinaryDir() + "/test-output/";
        std::filesystem::create_directories(dir);
        saved = gui::SaveAlertBoxImage(dir + "alert_box_split_row.png");
        EXPECT_TRUE(gui::PressAlertBoxButton(2));
    });
    EXPECT_EQ(answer, 2);
    EXPECT_TRUE(saved);
    EXPECT_FALSE(gui::AlertBoxShowing());
}

TEST_F(AlertBox, EscapeChoosesOnlyACancelButton) {
    EXPECT_EQ(Run(1, "[1][Not enough memory][Cancel]", [] { gui::PressAlertBoxKey(gui::VK_ESCAPE); }), 1);
    int still_open = 0;
    const int answer = Run(1, "[1][Saved.][OK|More]", [&] {
        // With no Cancel button Escape does nothing, not even choose the default 1; button 2 then
        // ends the box.
        gui::PressAlertBoxKey(gui::VK_ESCAPE);
        still_open = gui::AlertBoxShowing();
        gui::PressAlertBoxButton(2);
    });
    EXPECT_TRUE(still_open);
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(Run(2, "[2][Help?][No|Help]", [] { gui::PressAlertBoxKey(gui::VK_F1); }), 2);
    EXPECT_EQ(Run(2, "[2][Enter][A|B|C]", [] { gui::PressAlertBoxKey(gui::VK_RETURN); }), 2);
}

TEST_F(AlertBox, SecondAlertWhileOneIsOpenAnswersItsDefault) {
    int inner = 0;
    const int answer = Run(1, "[1][outer][OK|Other]", [&] {
        // Called while the outer box is open, this returns its default 3 at once.
        inner = ShowAlert(3, "[1][inner][A|B|C]");
        gui::PressAlertBoxButton(1);
    });
    EXPECT_EQ(inner, 3);
    EXPECT_EQ(answer, 1);
}

TEST_F(AlertBox, ControlSurfaceAnswerClosesTheBox) {
    // A positive answer names the button itself; -3 cancels, which here means button 2.
    EXPECT_EQ(Run(1, "[1][From the surface][OK|Retry|Cancel]", [] { AlertSurfaceAnswer() = 2; }), 2);
    EXPECT_EQ(Run(1, "[1][Surface cancels][OK|Cancel]", [] { AlertSurfaceAnswer() = -3; }), 2);
}

TEST_F(AlertBox, LongLineIsWrappedIntoTheBox) {
    std::string text = "[3][";
    for (int i = 0; i < 80; ++i) text += "segment" + std::to_string(i) + " ";
    text += "][OK]";
    const int answer = Run(1, text.c_str(), [] {
        const std::string dir = test::TestBinaryDir() + "/test-output/";
        std::filesystem::create_directories(dir);
        gui::SaveAlertBoxImage(dir + "alert_box_long_line.png");
        gui::PressAlertBoxButton(1);
    });
    EXPECT_EQ(answer, 1);
}

} // namespace
