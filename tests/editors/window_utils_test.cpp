#include "draw_fixture.h"

#include "app/editor_window.h"
#include "editors/window_utils.h"
#include "platform/gui/window.h"

#include <vector>

using namespace mizar::editors;
namespace gui = mizar::gui;

namespace {

class WindowUtilsTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        ResetWindowUtils();
        mizar::app::SetForeColorRGB(ColorRecord{0, 0, 0});
        mizar::app::SetBackColorRGB(ColorRecord{0xFFFF, 0xFFFF, 0xFFFF});
    }
    void TearDown() override {
        FillRectWithPattern(0, 0, 0, 0, nullptr);
        DrawTest::TearDown();
    }
    // The posted messages waiting in the queue, taken out.
    static std::vector<gui::Msg> drain() {
        std::vector<gui::Msg> out;
        gui::Msg m;
        while (gui::PeekMessage(&m))
            out.push_back(m);
        return out;
    }
    // The close requests among them: timers and other threads may post beside the test.
    static std::vector<gui::Msg> closes() {
        std::vector<gui::Msg> out;
        for (const gui::Msg& m : drain())
            if (m.message == gui::WM_CLOSE) out.push_back(m);
        return out;
    }
};

gui::LRESULT plain_proc(gui::HWND w, uint32_t m, gui::WPARAM wp, gui::LPARAM lp) {
    return gui::DefWindowProc(w, m, wp, lp);
}

} // namespace

TEST_F(WindowUtilsTest, PatternBrushIsKeptByReferenceNotByContents) {
    uint8_t table[9] = {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0};
    FillRectWithPattern(0, 0, 16, 8, table);
    FillRectWithPattern(0, 10, 16, 8, table);
    EXPECT_EQ(WindowUtils().pattern.brushes_built, 1u);
    // A 1 bit is the background (white), a 0 bit the text colour (black), bit 7 leftmost.
    EXPECT_EQ(px(0, 0), kWhite);
    EXPECT_EQ(px(4, 0), kBlack);
    EXPECT_EQ(px(8, 12), kWhite) << "the pattern repeats every 8 pixels";

    // Changed bytes behind the same reference: the old brush still paints.
    table[0] = 0x0F;
    FillRectWithPattern(0, 20, 8, 1, table);
    EXPECT_EQ(WindowUtils().pattern.brushes_built, 1u);
    EXPECT_EQ(px(0, 20), kWhite);

    // One byte on is another pattern; it starts with the row 0xF0 now at row 1.
    FillRectWithPattern(0, 30, 8, 2, table + 1);
    EXPECT_EQ(WindowUtils().pattern.brushes_built, 2u);

    // Aligned to the device, not to the rectangle: a fill at x = 4 starts with bit 3 of the row.
    FillRectWithPattern(16, 40, 4, 1, table + 1);
    EXPECT_EQ(px(16, 40), kWhite);
    FillRectWithPattern(4, 40, 4, 1, table + 1);
    EXPECT_EQ(px(4, 40), kBlack);

    FillRectWithPattern(50, 50, 0, 10, table + 1);
    FillRectWithPattern(50, 50, 10, 0, table + 1);
    EXPECT_EQ(count(45, 45, 20, 20, kBlack), 0) << "an empty rectangle fills nothing";

    // No pattern releases the brush and draws nothing; the next fill builds a new one.
    FillRectWithPattern(60, 60, 8, 8, nullptr);
    EXPECT_FALSE(WindowUtils().pattern.brush);
    EXPECT_EQ(count(60, 60, 8, 8, kBlack), 0);
    FillRectWithPattern(60, 60, 8, 8, table + 1);
    EXPECT_EQ(WindowUtils().pattern.brushes_built, 3u);
}

TEST_F(WindowUtilsTest, CloseActiveWindowClosesTheFormBeforeTheWindowBehindIt) {
    drain();
    EXPECT_EQ(CloseActiveWindow(), 0);
    EXPECT_TRUE(closes().empty()) << "nothing to close, nothing posted";

    gui::RegisterWindowClass({"UtilsPlain", 0, plain_proc, 0, nullptr});
    gui::HWND editor =
        gui::CreateWindowEx(0, "UtilsPlain", "Editor", gui::WS_POPUP, 0, 0, 60, 40, nullptr, 0, nullptr);
    ASSERT_TRUE(editor);
    gui::SetCapture(editor);
    gui::HWND form = mizar::app::OpenEditorWindow("Form", {}, 30, 30, 250, 100, 0);
    ASSERT_TRUE(form);
    drain();

    EXPECT_NE(CloseActiveWindow(), 0);
    std::vector<gui::Msg> posted = closes();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].window, form);
    EXPECT_EQ(posted[0].message, gui::WM_CLOSE);
    EXPECT_EQ(posted[0].wparam, 0u);

    // Once the form is gone, the capture holder is next.
    gui::DestroyWindow(form);
    drain();
    EXPECT_NE(CloseActiveWindow(), 0);
    posted = closes();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].window, editor);
    gui::ReleaseCapture();
    gui::DestroyWindow(editor);
    drain();
}

TEST_F(WindowUtilsTest, BufferedDrawingStartsOnAndCaptionDragNeedsAWindow) {
    EXPECT_EQ(IsBufferedDrawingEnabled(), 1);
    BufferedDrawingEnabled() = 0;
    EXPECT_EQ(IsBufferedDrawingEnabled(), 0);
    EXPECT_EQ(DragWindowByCaption(), 0);
}

TEST_F(WindowUtilsTest, CaptionClickWithoutAHeldButtonReturnsAtOnce) {
    gui::RegisterWindowClass({"UtilsPlain", 0, plain_proc, 0, nullptr});
    gui::HWND w =
        gui::CreateWindowEx(0, "UtilsPlain", "Moved", gui::WS_POPUP, 10, 10, 60, 40, nullptr, 0, nullptr);
    ASSERT_TRUE(w);
    const gui::Rect before = gui::GetWindowRect(w);
    EXPECT_EQ(gui::SendMessage(w, gui::WM_NCLBUTTONDOWN, gui::HTCAPTION, 0), 0);
    const gui::Rect after = gui::GetWindowRect(w);
    EXPECT_EQ(after.left, before.left);
    gui::DestroyWindow(w);
}
