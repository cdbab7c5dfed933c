// Text fields over windows, and the entry field as a real child edit of its editor window.
#include "viewengine/text_fields.h"
#include "platform/gui/controls.h"
#include "viewengine/entry_field_window.h"
#include "viewengine/typed_entry.h"
#include "viewengine/value_editing.h"
#include "windows_fixture.h"

#include <string>

using namespace mizar;
using namespace mizar::view;

namespace {

// Delivers what is waiting in the queue. The limit of 50 messages ends the loop even if handling a
// message keeps posting new ones.
void Pump() {
    gui::Msg m;
    for (int i = 0; i < 50 && gui::PeekMessage(&m); ++i)
        gui::DispatchMessage(&m);
    gui::ProcessPendingEvents();
}

// What typing does to an edit: the text goes in place of the selection.
void Type(gui::HWND field, const char* text) {
    gui::SendMessage(field, gui::EM_REPLACESEL, 0, gui::LPARAM(text));
}

// Gives each test an open window of type 0x2081 whose content is the current one. The Enter
// callback and its counter are shared by all fields, so they are reset before the window opens.
class TextFieldTest : public WindowsTest {
protected:
    void SetUp() override {
        WindowsTest::SetUp();
        OpenFrameAndSong();
        ResetValueEditing();
        ResetEntryField();
        app::TextFields().on_enter = nullptr;
        app::TextFields().enter_count = 0;
        window = OpenWindowOfType(0x2081, -1);
        ASSERT_NE(window, nullptr);
        SetCurrentContent(EditorWindowOfRecord(window)->content());
    }
    void TearDown() override {
        SpecEndTextEntry();
        ResetEntryField();
        app::TextFields().on_enter = nullptr;
        ResetValueEditing();
        WindowsTest::TearDown();
    }
    app::WindowRecord* window = nullptr;
};

TEST_F(TextFieldTest, RectangleFollowsTheAlignment) {
    struct Case {
        int32_t alignment;
        gui::Rect want;
    } const cases[] = {
        {0, {10, 20, 66, 34}}, {1, {7, 20, 63, 34}}, {2, {4, 20, 54, 34}}, {5, {4, 20, 54, 34}}};
    // The asked rectangle runs from 10 to 60. Alignment 0 adds 6 on the right (10 to 66), 1 adds 3
    // on both sides (7 to 63), and 2 and 5 keep the width of 50 but shift it left by 6 (4 to 54).
    for (const Case& k : cases) {
        gui::HWND f = app::TextFieldCreate(window->window, gui::Rect{10, 20, 60, 34}, -1, k.alignment);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(app::TextFieldKind(f), app::kTextFieldPlain);
        EXPECT_TRUE(app::TextFieldIsPlainEdit(f));
        // The edit sits inside a host window, and it is the host that takes the aligned rectangle.
        // Window rectangles are in screen coordinates, so the client origin of the editor window
        // is subtracted before comparing.
        const gui::Rect host = gui::GetWindowRect(gui::GetParent(f));
        gui::Point origin{0, 0};
        gui::ClientToScreen(window->window, &origin);
        EXPECT_EQ(host.left - origin.x, k.want.left) << "alignment " << k.alignment;
        EXPECT_EQ(host.top - origin.y, k.want.top);
        EXPECT_EQ(host.width(), k.want.width()) << "alignment " << k.alignment;
        app::TextFieldDestroy(f);
        EXPECT_FALSE(gui::IsWindow(f));
    }
    EXPECT_FALSE(app::TextFieldIsPlainEdit(window->window));
    // A rich field is a text field of another kind, so the plain-edit test must refuse it just as
    // it refuses the editor window itself.
    gui::HWND rich = app::TextFieldCreateRich(window->window, gui::Rect{0, 0, 80, 60});
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(app::TextFieldKind(rich), app::kTextFieldRich);
    EXPECT_FALSE(app::TextFieldIsPlainEdit(rich));
    app::TextFieldSetText(rich, "Lyric");
    EXPECT_EQ(app::TextFieldGetText(rich), "Lyric");
    app::TextFieldDestroy(rich);
    EXPECT_FALSE(gui::IsWindow(rich));
}

TEST_F(TextFieldTest, EnterIsCountedAndNeverStaysInTheText) {
    // Static, so that the lambda can set it without a capture; it is cleared by hand because a
    // static keeps its value when the test is repeated.
    static gui::HWND entered = nullptr;
    entered = nullptr;
    app::TextFields().on_enter = [](gui::HWND f) { entered = f; };
    gui::HWND f = app::TextFieldCreate(window->window, gui::Rect{10, 20, 90, 34}, -1, 0);
    ASSERT_NE(f, nullptr);
    app::TextFieldSetText(f, "Bass");
    // An empty selection at 4 puts the caret behind "Bass", so the typed text is appended and
    // replaces nothing.
    app::TextFieldSetSelection(f, 4, 4);
    Type(f, " 2");
    EXPECT_EQ(app::TextFields().enter_count, 0u);
    // The two characters count as one Enter. The count rises and the break leaves the text at
    // once, but on_enter runs only when the queue is pumped.
    Type(f, "\r\n");
    EXPECT_EQ(app::TextFieldGetText(f), "Bass 2");
    EXPECT_EQ(app::TextFields().enter_count, 1u);
    EXPECT_EQ(entered, nullptr) << "reported from the queue, not inside the edit's change";
    Pump();
    EXPECT_EQ(entered, f);
    // A text set by the program, or pasted, is no Enter.
    app::TextFieldSetText(f, "a\r\nb");
    EXPECT_EQ(app::TextFields().enter_count, 1u);
    app::TextFieldDestroy(f);
}

TEST_F(TextFieldTest, ALongTextReadsBackWhole) {
    gui::HWND f = app::TextFieldCreate(window->window, gui::Rect{10, 20, 90, 34}, -1, 0);
    ASSERT_NE(f, nullptr);
    std::string text;
    // The numbered words make each part of the text different, so a lost, repeated or swapped
    // piece would show in the comparison.
    for (int i = 0; text.size() < 12000; ++i)
        text += "word" + std::to_string(i) + " ";
    app::TextFieldSetText(f, text);
    EXPECT_EQ(app::TextFieldGetText(f), text);
    EXPECT_EQ(app::TextFieldGetFont(f).face, "Arial");
    // By the Windows font convention a negative height gives the character height, here 12,
    // without the internal leading.
    EXPECT_EQ(app::TextFieldGetFont(f).height, -12);
    app::TextFieldDestroy(f);
}

// The entry field is a child edit of the editor window over the model's place; what the user
// types there is what the field stores.
TEST_F(TextFieldTest, EntryFieldIsAChildEditOfItsWindow) {
    // This comes before the field is begun, so that opening the field creates the child edit that
    // EntryFieldWindow returns.
    InstallEntryFieldWindow();
    char buffer[16] = "Piano";
    // Unlike a gui::Rect, the last number is a height and no bottom edge: the host must be 14
    // high, not end at 14.
    const int32_t rect[4] = {30, 40, 70, 14};
    SpecBeginTextEntry(buffer, 8, rect);
    gui::HWND f = EntryFieldWindow();
    ASSERT_NE(f, nullptr);
    // Two steps up, because the host window lies between the edit and the editor window.
    EXPECT_EQ(gui::GetParent(gui::GetParent(f)), window->window);
    gui::Point origin{0, 0};
    gui::ClientToScreen(window->window, &origin);
    const gui::Rect at = gui::GetWindowRect(gui::GetParent(f));
    EXPECT_EQ(at.left - origin.x, 30);
    EXPECT_EQ(at.top - origin.y, 40);
    EXPECT_EQ(at.height(), 14);
    EXPECT_EQ(app::TextFieldGetText(f), "Piano");
    // The selection packs its start in the low 16 bits and its end in the high 16, so 0 to 5 reads
    // as 5 << 16.
    EXPECT_EQ(app::TextFieldGetSelection(f), 5u << 16) << "the whole text selected";
    // With everything selected, the typed text replaces "Piano". It has 16 characters, and ending
    // the entry stores the first 8, "Strings " with its blank.
    Type(f, "Strings and more");
    ASSERT_TRUE(SpecEndTextEntry());
    EXPECT_STREQ(buffer, "Strings ") << "cut at the maximum";
    EXPECT_FALSE(gui::IsWindow(f));
    EXPECT_EQ(EntryFieldWindow(), nullptr);
}

TEST_F(TextFieldTest, EnterInTheChildClosesTheField) {
    InstallEntryFieldWindow();
    char buffer[16] = "12";
    SpecBeginTextEntry(buffer, 15, nullptr);
    gui::HWND f = EntryFieldWindow();
    ASSERT_NE(f, nullptr);
    // "64" replaces the selected "12". The Enter is only reported from the queue, so the field
    // stays open until Pump runs, and closing it writes the buffer.
    Type(f, "64\r\n");
    Pump();
    EXPECT_FALSE(EntryField().open);
    EXPECT_STREQ(buffer, "64");
}

TEST_F(TextFieldTest, EditCommandsWorkOnTheChild) {
    InstallEntryFieldWindow();
    char buffer[32] = "one two";
    SpecBeginTextEntry(buffer, 31, nullptr);
    gui::HWND f = EntryFieldWindow();
    ASSERT_NE(f, nullptr);
    app::TextFieldSetSelection(f, 4, 7);
    // 0x100 only asks whether Cut is possible and leaves the text alone; the call with 0 does the
    // cutting. The selection from 4 to 7 is "two".
    EXPECT_TRUE(SpecEntryCut(0x100)) << "a selection in the child enables Cut";
    EXPECT_TRUE(SpecEntryCut(0));
    EXPECT_EQ(app::TextFieldGetText(f), "one ");
    app::TextFieldSetSelection(f, 0, 0);
    // The paste goes in at the caret in front of "one ", which gives "twoone ". The single Undo
    // then takes back the paste but not the earlier cut.
    EXPECT_TRUE(SpecEntryPaste(0));
    EXPECT_EQ(app::TextFieldGetText(f), "twoone ");
    EXPECT_TRUE(SpecEntryUndo(0));
    EXPECT_EQ(app::TextFieldGetText(f), "one ");
}

} // namespace
