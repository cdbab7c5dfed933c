// Rich-text fields: stored data with and without the trailer, the toolbar, and plain-mode undo and
// redo.
#include "viewengine/rich_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/controls.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/window.h"
#include "viewengine/rtf_codec.h"

using namespace mizar::gui;
namespace view = mizar::view;

namespace {

// Keys that reached the owner window. It is a global because a window procedure has no access to
// the fixture; SetUp empties it for each test.
std::vector<uint32_t> g_owner_keys;

// Notes key presses and leaves the rest of the handling to the default procedure.
LRESULT owner_proc(HWND w, uint32_t message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_KEYDOWN) g_owner_keys.push_back(uint32_t(wparam));
    return DefWindowProc(w, message, wparam, lparam);
}

class RichText : public ::testing::Test {
protected:
    void SetUp() override {
        static char arg0[] = "viewengine_sheets_tests";
        static char* argv[] = {arg0, nullptr};
        ASSERT_TRUE(GuiStartup(1, argv));
        // The class stays registered for the life of the process, while SetUp runs once per test,
        // so it is registered the first time only.
        if (!IsWindowClassRegistered("RichTextOwner")) {
            WindowClass wc;
            wc.name = "RichTextOwner";
            wc.proc = owner_proc;
            ASSERT_TRUE(RegisterWindowClass(wc));
        }
        owner = CreateWindowEx(0, "RichTextOwner", "owner", WS_POPUP, 0, 0, 400, 300, nullptr, 0, nullptr);
        ASSERT_NE(owner, nullptr);
        // The rectangle is given by its edges: 10 to 310 and 10 to 210 make a field of 300 by 200.
        field = view::RichTextCreate(owner, Rect{10, 10, 310, 210});
        ASSERT_NE(field, nullptr);
        g_owner_keys.clear();
    }
    void TearDown() override {
        // The field is not destroyed by name. It is a child of the owner and must go with it,
        // which the field count at the end confirms.
        DestroyWindow(owner);
        Msg m;
        while (PeekMessage(&m))
            DispatchMessage(&m);
        EXPECT_EQ(view::RichTextFieldCount(), 0);
    }
    // Inserts text at an offset: equal start and end make an empty selection, so the replacement
    // overwrites nothing. The offset counts in the text as it stands at that moment, including
    // earlier insertions.
    void Type(const char* text, int at) {
        HWND editor = view::RichTextEditorWindow(field);
        SendMessage(editor, EM_SETSEL, WPARAM(at), at);
        SendMessage(editor, EM_REPLACESEL, 0, LPARAM(text));
    }
    HWND owner = nullptr;
    HWND field = nullptr;
};

TEST_F(RichText, FieldIsItsWrapperWindow) {
    EXPECT_TRUE(view::IsRichTextField(field));
    EXPECT_FALSE(view::IsRichTextField(owner));
    // The inner editor is not itself a field, so callers have to keep the wrapper's handle.
    EXPECT_FALSE(view::IsRichTextField(view::RichTextEditorWindow(field)));
    // An empty rectangle gives null, and the count below stays at one, so the refused call leaves
    // no half-made field behind.
    EXPECT_EQ(view::RichTextCreate(owner, Rect{0, 0, 0, 0}), nullptr);
    EXPECT_EQ(view::RichTextFieldCount(), 1);
    EXPECT_FALSE(view::RichTextFontNames().empty());
    // The editor sits below the toolbar, and takes it all when the toolbar goes.
    EXPECT_EQ(GetWindowRect(view::RichTextEditorWindow(field)).top - GetWindowRect(field).top,
              view::kRichToolbarHeight);
    view::RichTextShowToolbar(field, false);
    EXPECT_EQ(GetWindowRect(view::RichTextEditorWindow(field)).top, GetWindowRect(field).top);
    EXPECT_FALSE(view::RichTextGetFormat(field).toolbar_shown);
}

TEST_F(RichText, ShortDataIsReadWholeAsRtf) {
    const std::string rtf = "{\\rtf1\\b\\fs28 Hi}"; // 17 bytes: too short to end in a trailer
    view::RichTextSetData(field, rtf.data(), rtf.size());
    EXPECT_EQ(view::RichTextGetText(field), "Hi");
    const auto f = view::RichTextGetFormat(field);
    EXPECT_TRUE(f.bold);
    // RTF gives sizes in half-points, so \fs28 is 14 points. The format holds an index into the
    // size table, not the size itself.
    EXPECT_EQ(view::kRichTextSizes[f.size_index], 14);
    // With no trailer there is no stored background, and the field shows white.
    EXPECT_EQ(f.background, 0xFFFFFFu);

    // A datum of exactly a trailer's bytes is no trailer either: the background stays.
    const auto packed = view::RichDataPack("", 0x123456);
    // Empty RTF packs to the trailer alone, 28 bytes. Data counts as having a trailer from 29
    // bytes up, so 0x123456 must not come out as the background.
    ASSERT_EQ(packed.size(), 28u);
    view::RichTextSetData(field, packed.data(), packed.size());
    EXPECT_EQ(view::RichTextGetFormat(field).background, 0xFFFFFFu);
}

TEST_F(RichText, GetThenSetKeepsTextFormatAndBackground) {
    // Starts from the current format, so members not set here keep valid values.
    auto f = view::RichTextGetFormat(field);
    f.background = 0x00336699;
    f.text_colour = 0x000080;
    f.italic = true;
    // The alignments are separate flags; the old one has to be cleared when another is set.
    f.align_left = false;
    f.align_right = true;
    f.size_index = 5;
    // The format is set before the text, so this also shows that replacing the text leaves the
    // format alone.
    view::RichTextSetFormat(field, f);
    // Braces are RTF syntax and must be escaped when stored; the line break has to come back as
    // the same two characters.
    view::RichTextSetPlainText(field, "Line one\r\nLine {two}");
    const std::vector<uint8_t> data = view::RichTextGetData(field);
    // At least one byte of RTF beyond the 28 of the trailer, otherwise the reader would not
    // recognise the trailer. The RTF part is padded, so the total is even.
    ASSERT_GE(data.size(), 29u);
    EXPECT_EQ(data.size() % 2, 0u);

    // A fresh field holds nothing of the first one, so what it shows can come from the stored
    // bytes alone.
    HWND other = view::RichTextCreate(owner, Rect{0, 0, 200, 100});
    ASSERT_NE(other, nullptr);
    view::RichTextSetData(other, data.data(), data.size());
    EXPECT_EQ(view::RichTextGetText(other), "Line one\r\nLine {two}");
    const auto g = view::RichTextGetFormat(other);
    EXPECT_EQ(g.background, 0x00336699u);
    EXPECT_EQ(g.text_colour, 0x000080u);
    EXPECT_TRUE(g.italic);
    EXPECT_TRUE(g.align_right);
    EXPECT_EQ(g.size_index, 5);
    view::RichTextDestroy(other);
    EXPECT_EQ(view::RichTextFieldCount(), 1);
}

TEST_F(RichText, ToolbarChangesTheFormat) {
    // Commands go to the wrapper window, which is the parent of the toolbar's controls.
    SendMessage(field, WM_COMMAND, view::kRichBold, 0);
    SendMessage(field, WM_COMMAND, view::kRichAlignCentreButton, 0);
    HWND sizes = GetDlgItem(field, view::kRichSizeCombo);
    ASSERT_NE(sizes, nullptr);
    EXPECT_EQ(SendMessage(sizes, CB_GETCOUNT, 0, 0), view::kRichTextSizeCount);
    // Item 13 of the list is also size_index 13 below: the combo and the size table share their
    // order.
    ASSERT_TRUE(ChooseItemForTest(sizes, 13)); // 36 points
    auto f = view::RichTextGetFormat(field);
    EXPECT_TRUE(f.bold);
    EXPECT_TRUE(f.align_centre);
    // The buttons show the format: bold and centre pressed, left no longer.
    const auto pressed = [&](int id) {
        return SendMessage(GetDlgItem(field, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    };
    EXPECT_TRUE(pressed(view::kRichBold));
    EXPECT_TRUE(pressed(view::kRichAlignCentreButton));
    EXPECT_FALSE(pressed(view::kRichAlignLeftButton));
    EXPECT_FALSE(pressed(view::kRichItalic));
    EXPECT_FALSE(f.align_left);
    EXPECT_EQ(f.size_index, 13);
    // The same command again turns bold off: it is a toggle, unlike the alignment buttons, which
    // replace one another.
    SendMessage(field, WM_COMMAND, view::kRichBold, 0);
    EXPECT_FALSE(view::RichTextGetFormat(field).bold);

    // The colour button asks the chooser; Shift asks for the background.
    view::RichTextSetColourChooser([](uint32_t, bool background, uint32_t* chosen) {
        *chosen = background ? 0x00F0F0F0 : 0x000000FF;
        // True makes the field take the colour stored in *chosen; each request gets its own value,
        // so a mix-up would show.
        return true;
    });
    SendMessage(field, WM_COMMAND, view::kRichColour, 0);
    // Held just for this one command. The simulated key state is global and would otherwise turn
    // later colour requests into background ones.
    SetKeyStateForTest(VK_SHIFT, true);
    SendMessage(field, WM_COMMAND, view::kRichColour, 0);
    SetKeyStateForTest(VK_SHIFT, false);
    // The chooser is shared by all fields, so it is removed before the next test.
    view::RichTextSetColourChooser(nullptr);
    f = view::RichTextGetFormat(field);
    EXPECT_EQ(f.text_colour, 0x000000FFu);
    EXPECT_EQ(f.background, 0x00F0F0F0u);
}

TEST_F(RichText, CtrlZInPlainModeUndoesThreeStepsAndCtrlYRedoesThem) {
    view::RichTextSetPlainText(field, "");
    // Four separate edits (apart from each other, so the editor keeps them as four steps).
    Type("alpha", 0);
    Type("beta ", 0);
    Type(" gamma", 10);
    Type("delta ", 0);
    ASSERT_EQ(view::RichTextGetText(field), "delta beta alpha gamma");

    // Outside plain mode the key is the owner's, and nothing is undone here.
    EXPECT_FALSE(view::RichTextKey(field, 'Z', true));
    EXPECT_EQ(g_owner_keys, std::vector<uint32_t>{'Z'});
    EXPECT_EQ(view::RichTextGetText(field), "delta beta alpha gamma");

    view::RichTextSetPlainMode(field, true);
    // Drops the 'Z' recorded above, so that an empty list shows the field kept the next one.
    g_owner_keys.clear();
    EXPECT_TRUE(view::RichTextKey(field, 'Z', true));
    EXPECT_TRUE(g_owner_keys.empty());
    // Three steps back remove "delta ", " gamma" and "beta " in that order, and leave the first
    // edit in place.
    EXPECT_EQ(view::RichTextGetText(field), "alpha");
    // In plain mode too, a key without Ctrl that is no undo or redo is reported as unused.
    EXPECT_FALSE(view::RichTextKey(field, 'A', false));

    // Ctrl+Y does the three steps again; with nothing left to redo it changes nothing.
    EXPECT_TRUE(view::RichTextKey(field, 'Y', true));
    EXPECT_EQ(view::RichTextGetText(field), "delta beta alpha gamma");
    // The key still counts as handled when there is nothing to redo.
    EXPECT_TRUE(view::RichTextKey(field, 'Y', true));
    EXPECT_EQ(view::RichTextGetText(field), "delta beta alpha gamma");
}

} // namespace
