/*
 * Checks the text fields that a panel creates: reading and writing their text, the Enter key, and
 * the rectangle and style that follow from the alignment. Each test makes its field inside the
 * fixture's panel, works on it through the view functions or raw key messages, and destroys it
 * before the panel goes.
 */
#include "viewengine/text_fields.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gui/application.h"
#include "platform/gui/controls.h"

using namespace mizar::gui;
namespace view = mizar::view;

namespace {

LRESULT PanelProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) { return DefWindowProc(w, m, wp, lp); }

class TextFields : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "viewengine_dialogs_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(GuiStartup(1, argv));
        if (!IsWindowClassRegistered("TextFieldPanel")) {
            WindowClass c;
            c.name = "TextFieldPanel";
            c.proc = PanelProc;
            RegisterWindowClass(c);
        }
        panel_ = CreateWindowEx(0, "TextFieldPanel", "Panel", WS_OVERLAPPEDWINDOW, 0, 0, 400, 200, nullptr, 0,
                                nullptr);
        ASSERT_NE(panel_, nullptr);
    }
    void TearDown() override { DestroyWindow(panel_); }
    HWND panel_ = nullptr;
};

TEST_F(TextFields, ALongTextReadsBackWhole) {
    HWND field = view::TextFieldCreate(panel_, {10, 10, 200, 30}, 0, 0);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(view::TextFieldKind(field), view::kTextFieldPlain);
    EXPECT_TRUE(view::TextFieldIsPlainEdit(field));
    std::string text;
    // Numbered words make each stretch of the text different, so a lost, repeated or swapped piece
    // would show in the comparison, not only a wrong length.
    for (int i = 0; text.size() < 12000; ++i) text += "word" + std::to_string(i) + " ";
    view::TextFieldSetText(field, text);
    EXPECT_EQ(view::TextFieldGetText(field), text);
    view::TextFieldDestroy(field);
    // The kind of a destroyed field is 0, so the stale handle is no longer taken for a text field.
    EXPECT_EQ(view::TextFieldKind(field), 0);
}

TEST_F(TextFields, EnterEndsTheEntryWithoutANewLine) {
    HWND field = view::TextFieldCreate(panel_, {10, 10, 200, 30}, 0, 0);
    view::TextFieldSetText(field, "Bass");
    const uint32_t before = view::TextFieldEnterCount();
    // One real key press sends both messages. The count may rise by one for the pair, and the '\r'
    // must not reach the text.
    SendMessage(field, WM_KEYDOWN, VK_RETURN, 0);
    SendMessage(field, WM_CHAR, '\r', 0);
    EXPECT_EQ(view::TextFieldEnterCount(), before + 1);
    EXPECT_EQ(view::TextFieldGetText(field), "Bass");
    view::TextFieldDestroy(field);
}

TEST_F(TextFields, AlignmentWidensTheField) {
    const Rect r{100, 10, 200, 30};
    const struct {
        int alignment;
        // The 100 pixel wide field always grows by 6: on the right for alignment 0, by 3 on each
        // side for 1, on the left for 2. Alignment 5 gives the same rectangle as 2.
        int32_t left, right;
    } cases[] = {{0, 100, 206}, {1, 97, 203}, {2, 94, 200}, {5, 94, 200}};
    for (const auto& c : cases) {
        const Rect a = view::TextFieldAdjustedRect(r, c.alignment);
        EXPECT_EQ(a.left, c.left) << c.alignment;
        EXPECT_EQ(a.right, c.right) << c.alignment;
    }
    HWND right = view::TextFieldCreate(panel_, r, 0, 2);
    EXPECT_TRUE(uint32_t(GetWindowLongPtr(right, GWL_STYLE)) & ES_RIGHT);
    // No rich field is created here even for a valid panel and rectangle, so callers must be ready
    // for a null handle.
    EXPECT_EQ(view::TextFieldCreateRich(panel_, r), nullptr);
    view::TextFieldDestroy(right);
}

} // namespace
