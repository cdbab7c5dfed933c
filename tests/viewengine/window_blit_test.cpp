// The back buffer the walker draws shows in a window: through its paint and through a context
// taken outside the paint.
#include "view_fixture.h"
#include "platform/gui/paint.h"
#include "platform/gui/window.h"
#include "viewengine/spec.h"

using namespace mizar;

namespace {


// Returned by reference so that a test can assign it. While it is null, WM_PAINT still begins and
// ends its paint but copies nothing.
gui::DrawSurface*& shown() {
    static gui::DrawSurface* s = nullptr;
    return s;
}

gui::LRESULT BufferProc(gui::HWND w, uint32_t m, gui::WPARAM wp, gui::LPARAM lp) {
    if (m == gui::WM_PAINT) {
        gui::PaintInfo info;
        gui::HDC dc = gui::BeginPaint(w, &info);
        // The paint rectangle serves as both source and target origin, so buffer pixel (x, y)
        // lands on window pixel (x, y) even when only part of the window is repainted.
        if (shown()) shown()->CopyTo(dc, info.paint.left, info.paint.top, info.paint);
        gui::DeleteDC(dc);
        gui::EndPaint(w, &info);
        return 0;
    }
    return gui::DefWindowProc(w, m, wp, lp);
}

// A frame, an inverted cell and a label drawn by the walker.
struct Sheet {
    view::SpecEntry frame, cell;
    view::SpecEntry items[3];
    view::SpecEntry root;
    // The entries are linked through the addresses of this object's own members, so a Sheet has to
    // stay where it was built while the walker uses it.
    Sheet() {
        frame.kind = view::kSpecFrame;
        frame.style = 0x8000;
        cell.kind = view::kSpecFrame | view::kSpecSelected;
        view::SpecEntry label;
        label.kind = view::kSpecLabel;
        label.op1 = view::SpecOperand::Text("Bar");
        label.x = 10, label.y = 40, label.width = 60, label.height = 12;
        items[0] = Single(10, 10, 60, 20, &frame);
        items[1] = Single(90, 10, 20, 10, &cell);
        items[2] = label;
        root.kind = view::kSpecList;
        root.op1 = view::SpecOperand::Of(items);
        root.width = 160, root.height = 80;
        // Must equal the length of items; adding an entry means changing both.
        root.count = 3;
    }
};

class WindowBlitTest : public DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        view::ResetPortLayer();
        view::ResetWalk();
        view::PortLayer().window_current = true;
        view::PortSetPanelRect(view::RectRecord{0, 0, 320, 240});
        view::PortResetClip();
        view::Port().root = &sheet.root;
        // The sheet is drawn into the buffer here, after the clip and the root are set and before
        // a window exists. The tests then only copy finished pixels.
        view::SpecRedrawAll();
        gui::RegisterWindowClass({"BufferView", 0, BufferProc, 0, nullptr});
    }
    void TearDown() override {
        // Cleared before the window goes, so a paint arriving during destruction finds nothing to
        // copy.
        shown() = nullptr;
        if (window && gui::IsWindow(window)) gui::DestroyWindow(window);
        DrawTest::TearDown();
    }
    gui::HWND Open() {
        window = gui::CreateWindowEx(0, "BufferView", "", gui::WS_POPUP, 0, 0, 160, 80, nullptr, 0, nullptr);
        gui::ShowWindow(window, gui::SW_SHOW);
        return window;
    }
    // Every probe of the sheet's geometry reads the same in the buffer and in the window.
    void ExpectSheetIn(gui::HBITMAP shot) {
        // The probes sit on both sides of an edge: the frame at 10, 10 sized 60 by 20 ends at (69,
        // 29), so (70, 30) is white again. Reading the buffer first tells a drawing error from a
        // copying error.
        struct Probe {
            int x, y;
            uint32_t colour;
        };
        const Probe probes[] = {{10, 10, kBlack}, {69, 29, kBlack}, {11, 11, kWhite}, {70, 30, kWhite},
                                {90, 10, kBlack}, {109, 19, kBlack}, {110, 20, kWhite}, {150, 70, kWhite}};
        for (const Probe& p : probes) {
            EXPECT_EQ(px(p.x, p.y), p.colour) << p.x << "," << p.y;
            EXPECT_EQ(gui::BitmapPixel(shot, p.x, p.y), p.colour) << p.x << "," << p.y;
        }
        // One pixel that is not white inside the label's box is enough, which keeps the check
        // independent of the font's glyph shapes.
        bool ink = false;
        for (int y = 40; y < 52 && !ink; ++y)
            for (int x = 10; x < 70 && !ink; ++x)
                ink = gui::BitmapPixel(shot, x, y) != kWhite;
        EXPECT_TRUE(ink) << "the label";
    }

    Sheet sheet;
    gui::HWND window = nullptr;
};

} // namespace

TEST_F(WindowBlitTest, PaintOfTheWindowShowsTheBackBuffer) {
    // Set before the window opens, so that a paint caused by showing it already has its source.
    shown() = surface.get();
    ASSERT_NE(Open(), nullptr);
    gui::InvalidateRect(window, nullptr, false);
    gui::UpdateWindow(window);
    gui::HBITMAP shot = gui::GrabWindowToBitmap(window);
    ASSERT_NE(shot, nullptr);
    ExpectSheetIn(shot);
    gui::DeleteBitmap(shot);
}

TEST_F(WindowBlitTest, ContextOutsideThePaintTakesAPartCutAtTheBufferEdge) {
    constexpr uint32_t kRed = 0x0000FF;
    ASSERT_NE(Open(), nullptr);
    gui::HDC dc = gui::GetDC(window);
    ASSERT_NE(dc, nullptr);
    gui::FillRect(dc, gui::Rect{0, 0, 160, 80}, kRed);
    // A source reaching past the buffer's left and top edges keeps its placement.
    surface->CopyTo(dc, 100, 50, gui::Rect{-10, -10, 20, 20});
    gui::ReleaseDC(window, dc);
    gui::HBITMAP shot = gui::GrabWindowToBitmap(window);
    ASSERT_NE(shot, nullptr);
    // Source (-10, -10) is placed at (100, 50), so a window pixel is its source pixel plus (110,
    // 60). The source ends before 20, hence the copy ends before window x 130.
    EXPECT_EQ(gui::BitmapPixel(shot, 105, 55), kRed);   // from (-5, -5): nothing there to copy
    EXPECT_EQ(gui::BitmapPixel(shot, 110, 60), kWhite); // from (0, 0)
    EXPECT_EQ(gui::BitmapPixel(shot, 120, 70), kBlack); // from (10, 10): the frame's corner
    EXPECT_EQ(gui::BitmapPixel(shot, 130, 70), kRed);   // beyond the source
    EXPECT_EQ(gui::BitmapPixel(shot, 10, 10), kRed);
    gui::DeleteBitmap(shot);
}
