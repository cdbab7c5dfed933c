// The in-place text field: its leaving keys, its growth and what it hands back, and its picture
// with typed keys under a virtual X server.
#include "score/window/text_field.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <filesystem>
#include <unistd.h>

#include "platform/gui/controls.h"
#include "platform/gui/messages.h"
#include "platform/gui/paint.h"
#include "viewengine/editor_content.h"
#include "viewengine/text_fields.h"
#include "viewengine/typed_entry.h"
#include "windows_fixture.h"

using namespace mizar;
using namespace mizar::score;

namespace {

// Handles at most 50 messages, so a message that keeps posting itself anew cannot hang a test, and
// then lets the toolkit's own pending events run.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// The filters and the end callback are free functions without access to the fixture, so what they
// see is kept in statics. SetUp clears them, or results would carry over from one test to the
// next.
std::vector<int>& Reasons() {
    static std::vector<int> r;
    return r;
}
int& Ends() {
    static int n = 0;
    return n;
}
void Record(int reason) {
    Reasons().push_back(reason);
}
// An owner that moves on to its next text on Tab.
void EndOnTab(int reason) {
    Reasons().push_back(reason);
    // Closes the field from inside its own key filter, so the field code must cope with being
    // ended while it is still handling the key.
    if (reason == kLeaveTab) EndTextField();
}
void CountEnd() {
    ++Ends();
}

// Finds the edit by its type among the application's widgets. isVisibleTo asks whether it would
// show if its window did, so this also works while the window itself is not on screen. Returns
// null when there is none.
QPlainTextEdit* TheEdit() {
    for (QWidget* w : QApplication::allWidgets())
        if (auto* e = qobject_cast<QPlainTextEdit*>(w); e && e->isVisibleTo(e->window())) return e;
    return nullptr;
}

// Delivers the press at once, without a release. The text has to be passed for keys that type a
// character, because the event does not derive it from the key.
void Press(QWidget* edit, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(edit, &press);
}

class TextFieldTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        OpenFrameAndSong();
        Reasons().clear();
        Ends() = 0;
        record = view::OpenWindowOfType(0x2081, -1);
        ASSERT_NE(record, nullptr);
        view::SetCurrentContent(view::EditorWindowOfRecord(record)->content());
        font.family = "Liberation Serif", font.points = 18;
    }
    // The field writes its text into buffer when it ends, so it must be closed while the fixture
    // still exists.
    void TearDown() override {
        EndTextField();
        WindowsTest::TearDown();
    }
    // buffer supplies the starting text and also receives the result when the field ends, so a
    // test reads buffer after EndTextField.
    bool Open(const char* text, TextFieldKeyFilter filter = Record) {
        std::snprintf(buffer, sizeof buffer, "%s", text);
        return OpenTextField(record->window, 40, 60, buffer, sizeof buffer, font, filter, CountEnd);
    }
    // Replaces the selection, or inserts at the caret when nothing is selected, so repeated calls
    // add to the text. Pumping lets the field react before the bounds are read.
    void Type(const char* text) {
        gui::SendMessage(ScoreTextField().field, gui::EM_REPLACESEL, 0, gui::LPARAM(text));
        Pump();
    }
    app::WindowRecord* record = nullptr;
    ScoreTextFont font;
    char buffer[256] = {};
};

TEST_F(TextFieldTest, KeysLeaveAtTheTextsEdgesOrGoToTheEdit) {
    ASSERT_TRUE(Open(""));
    // With no text the caret is at both edges at once. Record only notes the reason, so the field
    // stays open for the typing that follows.
    EXPECT_EQ(TextFieldKey(gui::VK_LEFT, 0), 0) << "an empty field leaves on Left at once";
    ASSERT_EQ(Reasons(), std::vector<int>{kLeaveLeft});
    Type("ab");
    // Answer 1 passes the key on to the edit, 0 means it was used up. Left at 0..0 leaves, but
    // with 0..2 selected the edit gets it, as it does with Shift held. Up and Down with a modifier
    // are used up without a reason, while Tab leaves with or without Shift.
    struct Case {
        int32_t start, end;
        int key;
        uint32_t modifiers;
        int answer, reason; // reason -1: none given
    } const cases[] = {
        {2, 2, gui::VK_LEFT, 0, 1, -1},
        {0, 0, gui::VK_LEFT, 0, 0, kLeaveLeft},
        {0, 2, gui::VK_LEFT, 0, 1, -1},
        {0, 0, gui::VK_LEFT, gui::MK_SHIFT, 1, -1},
        {2, 2, gui::VK_RIGHT, 0, 0, kLeaveRight},
        {1, 1, gui::VK_RIGHT, 0, 1, -1},
        {0, 2, gui::VK_RIGHT, 0, 1, -1},
        {2, 2, gui::VK_RIGHT, gui::MK_CONTROL, 1, -1},
        {1, 1, gui::VK_UP, 0, 0, kLeaveUp},
        {1, 1, gui::VK_DOWN, 0, 0, kLeaveDown},
        {1, 1, gui::VK_UP, gui::MK_SHIFT, 0, -1},
        {1, 1, gui::VK_DOWN, gui::MK_CONTROL, 0, -1},
        {1, 1, gui::VK_TAB, 0, 0, kLeaveTab},
        {1, 1, gui::VK_TAB, gui::MK_SHIFT, 0, kLeaveTab},
        {1, 1, 'A', 0, 1, -1},
    };
    for (const Case& k : cases) {
        // The whole list is compared below, so a reason left from the previous case would fail
        // this one.
        Reasons().clear();
        app::TextFieldSetSelection(ScoreTextField().field, k.start, k.end);
        EXPECT_EQ(TextFieldKey(k.key, k.modifiers), k.answer) << k.key << " at " << k.start << ".." << k.end;
        EXPECT_EQ(Reasons(), k.reason < 0 ? std::vector<int>{} : std::vector<int>{k.reason}) << k.key;
    }
    EXPECT_TRUE(TextFieldIsOpen()) << "the owner decides whether a reason ends the entry";
}

TEST_F(TextFieldTest, TypingWidensTheFieldAndDeletingDoesNotNarrowIt) {
    ASSERT_TRUE(Open("W"));
    const gui::Rect first = ScoreTextField().bounds;
    EXPECT_EQ(first.left, 40);
    EXPECT_LT(first.top, 60);
    EXPECT_GT(first.bottom, 60) << "the origin is on the baseline";
    Type("ide");
    const gui::Rect wide = ScoreTextField().bounds;
    EXPECT_GT(wide.right, first.right);
    EXPECT_EQ(wide.left, first.left);
    // The edit's parent is the window that shows it. Only the widths are compared, since this
    // rectangle and bounds need not share an origin.
    const gui::Rect shown = gui::GetWindowRect(gui::GetParent(ScoreTextField().field));
    EXPECT_GE(shown.width(), wide.width()) << "the edit covers the text";
    // Selects "ide" in "Wide", so clearing leaves the "W" the field began with, yet its right edge
    // must stay where the longer text put it.
    app::TextFieldSetSelection(ScoreTextField().field, 1, 4);
    gui::SendMessage(ScoreTextField().field, gui::WM_CLEAR, 0, 0);
    Pump();
    EXPECT_EQ(app::TextFieldGetText(ScoreTextField().field), "W");
    EXPECT_EQ(ScoreTextField().bounds.right, wide.right) << "never narrower while open";

    // Centred text grows both ways from its origin; a larger font grows it at once.
    font.alignment = 1;
    ASSERT_TRUE(Open("mid"));
    const gui::Rect centred = ScoreTextField().bounds;
    EXPECT_LT(centred.left, 40);
    EXPECT_GT(centred.right, 40);
    // The font is changed in the open field's own state, and the call after it makes the field
    // measure itself again. The fixture's font is only read when a field opens.
    ScoreTextField().font.points = 30;
    TextFieldFontChanged();
    EXPECT_LT(ScoreTextField().bounds.left, centred.left);
    EXPECT_GT(ScoreTextField().bounds.right, centred.right);
    EXPECT_LT(ScoreTextField().bounds.top, centred.top);
}

TEST_F(TextFieldTest, TheEndHandsBackABoundedText) {
    ASSERT_TRUE(Open("old"));
    app::TextFieldSetText(ScoreTextField().field, " ");
    EndTextField();
    EXPECT_STREQ(buffer, "") << "a single space stores an empty text";
    EXPECT_EQ(Ends(), 1);
    EXPECT_FALSE(TextFieldIsOpen());
    EndTextField();
    EXPECT_EQ(Ends(), 1) << "nothing more once closed";

    ASSERT_TRUE(Open("a"));
    // 300 characters are over the limit for stored text but within what the field reads, so the
    // text is cut without an error being set.
    app::TextFieldSetText(ScoreTextField().field, std::string(300, 'x'));
    EndTextField();
    EXPECT_EQ(std::string(buffer), std::string(kTextFieldMaxText, 'x'));
    EXPECT_EQ(ScoreTextField().last_error, nullptr);

    char small[8] = "abc";
    ASSERT_TRUE(OpenTextField(record->window, 10, 30, small, sizeof small, font, Record, CountEnd));
    app::TextFieldSetText(ScoreTextField().field, "Hallelujah");
    // Opening another field ends this one first.
    ASSERT_TRUE(Open("next"));
    // Eight bytes hold seven characters and the terminating zero, so "Hallelujah" is cut after the
    // u.
    EXPECT_STREQ(small, "Hallelu");
    // One end each for "old", "a" and the small buffer, the last one caused by opening "next".
    EXPECT_EQ(Ends(), 3);
    // Five characters past the read limit set last_error, but the text is still handed back, cut
    // to kTextFieldMaxText.
    app::TextFieldSetText(ScoreTextField().field, std::string(kTextFieldReadLimit + 5, 'y'));
    EndTextField();
    EXPECT_STREQ(ScoreTextField().last_error, kTextFieldOverflow);
    EXPECT_EQ(std::string(buffer), std::string(kTextFieldMaxText, 'y'));
}

TEST_F(TextFieldTest, RealKeysReachTheFilterAndTabMayEndTheField) {
    ASSERT_TRUE(Open("", EndOnTab));
    QPlainTextEdit* edit = TheEdit();
    ASSERT_NE(edit, nullptr);
    Press(edit, Qt::Key_L, Qt::NoModifier, "L");
    Press(edit, Qt::Key_A, Qt::NoModifier, "a");
    Pump();
    EXPECT_EQ(app::TextFieldGetText(ScoreTextField().field), "La");
    // The caret stands behind "La", so Right leaves at the text's end. EndOnTab only notes that
    // reason, and the field stays open for the Tab.
    Press(edit, Qt::Key_Right);
    EXPECT_EQ(Reasons(), std::vector<int>{kLeaveRight});
    Press(edit, Qt::Key_Tab);
    Pump();
    EXPECT_EQ(Reasons(), (std::vector<int>{kLeaveRight, kLeaveTab}));
    EXPECT_FALSE(TextFieldIsOpen());
    EXPECT_STREQ(buffer, "La");
    EXPECT_EQ(Ends(), 1);
}

TEST_F(TextFieldTest, ACellsTextIsTypedThroughTheEntryFieldWithinItsBuffer) {
    // Static so that the lambda can change it without a capture. It is set to 0 separately because
    // the initialiser runs only once per process.
    static int redraws = 0;
    redraws = 0;
    char cell[6] = "Bass";
    ASSERT_TRUE(StartCellTextEntry(cell, sizeof cell, [] { ++redraws; }));
    EXPECT_EQ(view::EntryField().text, "Bass");
    view::SpecEntrySetText("Baritone");
    ASSERT_TRUE(view::SpecEndTextEntry());
    // Six bytes leave room for five characters and the terminating zero.
    EXPECT_STREQ(cell, "Barit") << "cut within the cell's buffer";
    EXPECT_EQ(redraws, 1) << "the cell is drawn again when the entry ends";
    EXPECT_FALSE(StartCellTextEntry(cell, 1, nullptr)) << "no room for a text";
}

std::string ShotDir() {
    return test::TestBinaryDir() + "/test-output";
}

TEST(TextFieldScreenshot, TypedKeysUnderXvfb) {
    if (!test::HaveXvfbRun()) GTEST_SKIP() << "xvfb-run is not installed";
    std::filesystem::create_directories(ShotDir());
    const char* names[] = {"text-field-typed", "text-field-deleted"};
    // Old pictures are removed first, so the ones found afterwards come from this run.
    for (const char* n : names)
        std::filesystem::remove(ShotDir() + "/" + n + ".png");
    // Runs this test program again for the one named test. A skipped test also exits with 0, so
    // the pictures are checked as well.
    EXPECT_EQ(test::RunSelfUnderXvfb("TextFieldTest.PicturesUnderXvfb"), 0);
    for (const char* n : names)
        EXPECT_TRUE(std::filesystem::exists(ShotDir() + "/" + n + ".png")) << n;
}

TEST_F(TextFieldTest, PicturesUnderXvfb) {
    // Without the variable the test skips, so it does no harm when the whole suite runs without
    // the virtual server.
    if (!std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "runs only under the virtual X server";
    gui::MoveWindow(record->window, 0, 0, 360, 160, true);
    ASSERT_TRUE(Open(""));
    QPlainTextEdit* edit = TheEdit();
    ASSERT_NE(edit, nullptr);
    auto shoot = [&](const char* name) {
        // Twenty rounds of 20 ms give the window at least 400 ms to be painted before it is
        // grabbed.
        for (int i = 0; i < 20; ++i) {
            Pump();
            usleep(20000);
        }
        EXPECT_TRUE(gui::GrabWindowToPng(record->window, ShotDir() + "/" + name + ".png")) << name;
    };
    // Qt's key codes for letters equal their capitals, so the key is taken from the upper case,
    // while the text passed along keeps the letter as typed.
    for (QChar c : QString("Gloria in excelsis"))
        Press(edit, c == ' ' ? Qt::Key_Space : Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c));
    const int typed = ScoreTextField().bounds.right;
    shoot("text-field-typed");
    // Nine presses remove " excelsis", the space and eight letters.
    for (int i = 0; i < 9; ++i)
        Press(edit, Qt::Key_Backspace);
    EXPECT_EQ(app::TextFieldGetText(ScoreTextField().field), "Gloria in");
    EXPECT_EQ(ScoreTextField().bounds.right, typed);
    shoot("text-field-deleted");
}

} // namespace
