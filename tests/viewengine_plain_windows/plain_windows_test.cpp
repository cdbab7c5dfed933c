/*
 * Drives the Qt windows and the clipboard export of the key commands inside one process, then
 * checks the result through the view engine's shared state. Tests start from an emptied message
 * queue, undo history and key table with the default keys loaded, and close their windows at the
 * end. Alerts get their answers from a list queued before the call, and their wording is read back
 * from a log. The undo and key command tests find widgets by type or caption, so renaming a button
 * breaks them.
 */
#include "viewengine/plain_windows.h"

// Before Qt, whose keywords would clash with the message buffer's names.
#include "viewengine/messages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdlib>
#include <string>

#include "../song/song_fixture.h"
#include "viewengine/command_catalogue.h"
#include "viewengine/key_names.h"
#include "viewengine/preferences.h"
#include "viewengine/undo.h"

namespace {

using namespace songtest;
using namespace mizar::view;

// Made on the first call and then shared, since Qt allows one application object per process.
// QApplication keeps references to argc and argv, so these are static and live as long as it does.
QApplication* App() {
    static int argc = 1;
    static char name[] = "plain_windows_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

class PlainWindowsTest : public SongTest {
protected:
    void SetUp() override {
        // Comes first because no widget can be created before the application object exists.
        App();
        SongTest::SetUp();
        mizar::view::ResetMessageQueue(); // no message of an earlier test's song is left
        ResetUndo();
        ResetKeyCommands();
        InstallCommandCatalogue();
        LoadDefaultKeyCommands();
    }
    void TearDown() override {
        // The windows close before the undo and key state they show is reset, and the round of
        // events lets Qt handle what closing has posted.
        ClosePlainWindows();
        QApplication::processEvents();
        mizar::view::ResetMessageQueue();
        ResetUndo();
        ResetKeyCommands();
        SongTest::TearDown();
    }
    // With MIZAR_SHOTS set, the window's picture goes there for a look.
    void Shot(const char* window) {
        // Without the variable nothing is written or checked. With it, Shot("undo") saves undo.png
        // in that directory, and a failed save fails the test but lets it run on.
        if (const char* dir = std::getenv("MIZAR_SHOTS")) {
            EXPECT_TRUE(SavePlainWindowPicture(window, (std::string(dir) + "/" + window + ".png").c_str()));
        }
    }
};

TEST_F(PlainWindowsTest, TheClipboardCarriesTheKeyList) {
    mizar::app::AlertTestAnswers({1});
    CopyKeyCommandsAsText();
    std::string text = ClipboardText();
    EXPECT_EQ(text, KeyCommandsText({}));
    EXPECT_NE(text.find("Open Arrange Window..."), std::string::npos);
    // Stops the test here on an empty log, where back() would be undefined.
    ASSERT_FALSE(mizar::app::AlertTestLog().empty());
    EXPECT_EQ(mizar::app::AlertTestLog().back().lines.at(0), "The key commands can");
}

// Under an X server (xvfb-run with QT_QPA_PLATFORM=xcb) another program reads the list.
TEST_F(PlainWindowsTest, AnotherProgramReadsTheExportedList) {
    // The platform is tested first, so the shell command runs only under xcb; a non-zero result
    // means xclip was not found.
    if (QGuiApplication::platformName() != "xcb" || std::system("command -v xclip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs an X display and xclip";
    mizar::app::AlertTestAnswers({1});
    CopyKeyCommandsAsText();
    QProcess xclip;
    xclip.start("xclip", {"-o", "-selection", "clipboard"});
    // The clipboard is served by this process: keep answering while xclip reads.
    for (int i = 0; i < 500 && !xclip.waitForFinished(10); ++i) QApplication::processEvents();
    ASSERT_EQ(xclip.exitCode(), 0);
    EXPECT_EQ(xclip.readAllStandardOutput().toStdString(), KeyCommandsText({}));
}

TEST_F(PlainWindowsTest, QtKeysBecomeTheKeysTheTableKeeps) {
    struct Case {
        int qt_key;
        uint32_t mods;
        int vk;
        bool extended;
    };
    const Case cases[] = {
        {Qt::Key_A, 0, 'A', false},           {Qt::Key_5, Qt::KeypadModifier, 0x65, false},
        {Qt::Key_5, 0, '5', false},           {Qt::Key_Left, 0, 0x25, true},
        {Qt::Key_Left, Qt::KeypadModifier, 0x25, false}, {Qt::Key_Enter, Qt::KeypadModifier, 0x0D, true},
        {Qt::Key_Return, 0, 0x0D, false},     {Qt::Key_Asterisk, Qt::KeypadModifier, 0x6A, false},
        {Qt::Key_Backslash, 0, 0xDC, false},  {Qt::Key_F12, 0, 0x7B, false},
        {Qt::Key_Slash, Qt::KeypadModifier, 0x6F, true},
    };
    // The modifier tells apart keys that share a Qt code: Key_5 gives '5' alone but 0x65 with
    // KeypadModifier, and Key_Left is extended only without it.
    for (const Case& c : cases) {
        uint32_t data = 0;
        EXPECT_EQ(VirtualKeyOfQtKey(c.qt_key, c.mods, &data), c.vk) << c.qt_key;
        // Bit 24 is the extended-key flag, as in the lParam of a Windows key message. The data
        // starts at 0 for each case, so no bit carries over.
        EXPECT_EQ((data >> 24) & 1, c.extended ? 1u : 0u) << c.qt_key;
    }
    // Keypad '*' then names itself as the keypad's.
    uint32_t data = 0;
    int vk = VirtualKeyOfQtKey(Qt::Key_Asterisk, Qt::KeypadModifier, &data);
    ASSERT_EQ(VirtualKeyToKeyCode(vk, data, 0), 1);
    EXPECT_EQ(KeyName(CharacterEvent()), "Num-*");
}

TEST_F(PlainWindowsTest, TheHistoryWindowUndoesAndShowsTheSteps) {
    int32_t a = AllocSequenceNumber();
    // The text is set before the step is made, and the step before the sequence changes. Two
    // rounds leave two steps to undo.
    for (const char* text : {"Add Note", "Transpose"}) {
        SetPendingUndoText(text);
        ASSERT_EQ(MakeUndoStep(kUndoSequence, a), 0);
        auto m = Model({{Word(0x960000, 0x90), 100, 60}, {uint32_t(-0x3c00) | 0x80, 0, 0}});
        InsertEventSorted(kTableSequences, a, 0x960000, m.data(), 2, 0);
        UndoTrimForMemory();
    }
    OpenUndoHistoryWindow();
    QApplication::processEvents();
    Shot("undo");
    EXPECT_EQ(UndoStepCount(), 2);
    QPushButton* undo = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        for (QPushButton* b : w->findChildren<QPushButton*>())
            if (b->text() == "Undo") undo = b;
    ASSERT_NE(undo, nullptr);
    undo->click();
    EXPECT_EQ(UndoCurrentStep(), 1);
    undo->click();
    EXPECT_EQ(UndoCurrentStep(), 0);
    // No events are processed after the click, so the button has to be disabled by the time
    // click() returns.
    EXPECT_FALSE(undo->isEnabled()) << "nothing left to undo";
}

TEST_F(PlainWindowsTest, TheKeyCommandsWindowLearnsAKey) {
    KeyCommands().selected_command = 686;
    OpenKeyCommandsWindow();
    QApplication::processEvents();
    Shot("keys");
    QTreeWidget* tree = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!tree) tree = w->findChild<QTreeWidget*>();
    ASSERT_NE(tree, nullptr);
    // Switching Learn Key on hands the keys to the list, where the key pressed next is learned.
    QCheckBox* learn = nullptr;
    for (QCheckBox* b : tree->window()->findChildren<QCheckBox*>())
        if (b->text() == "Learn Key") learn = b;
    ASSERT_NE(learn, nullptr);
    // Focus starts on the check box, so finding it on the tree afterwards proves that the switch
    // moved it.
    learn->setFocus();
    learn->click();
    EXPECT_EQ(KeyCommands().learn_mode, 1);
    EXPECT_EQ(tree->window()->focusWidget(), tree);
    // Ctrl+Alt+K is Open Key Commands' key: learning it for 686 names that command.
    mizar::app::AlertTestReset();
    mizar::app::AlertTestAnswers({1});
    QKeyEvent press(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier, "k");
    // sendEvent delivers the key before it returns, so the table can be checked at once.
    QApplication::sendEvent(tree, &press);
    EXPECT_EQ(KeyCommands().table[686].key, 'k');
    EXPECT_EQ(KeyCommands().table[686].mods, kModCtrl | kModAlt);
    ASSERT_FALSE(mizar::app::AlertTestLog().empty());
    EXPECT_EQ(mizar::app::AlertTestLog().back().lines.at(1), "Open Key Commands...");
    // Without a learning mode a key finds the commands that use it.
    KeyCommands().learn_mode = 0;
    QKeyEvent again(QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier, "1");
    // Puts the default key back over the learned one, so that Ctrl+1 finds 686 again. The
    // selection starts at 35 to show that the key press moved it.
    KeyCommands().table[686] = DefaultKeyOf(686);
    KeyCommands().selected_command = 35;
    QApplication::sendEvent(tree, &again);
    EXPECT_EQ(KeyCommands().selected_command, 686);
}

TEST_F(PlainWindowsTest, ThePaletteShowsTheColourTable) {
    ResetPreferences();
    CheckPreferences();
    OpenColorPalette();
    QApplication::processEvents();
    Shot("palette");
    // Colour 0 of the rebuilt table is red with a step of blue.
    uint16_t rgb[3];
    PreferenceColour(0, rgb);
    // Components have 16 bits: 65535 is full strength and 16383 a quarter of it, rounded down.
    EXPECT_EQ(rgb[0], 65535);
    EXPECT_EQ(rgb[2], 16383);
}

} // namespace
