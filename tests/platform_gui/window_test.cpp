#include "gui_fixture.h"
#include "platform/gui/cursor.h"
#include "platform/gui/paint.h"

using namespace mizar::gui;

namespace {
constexpr uint32_t kRed = Rgb(220, 20, 30);
constexpr uint32_t kBlue = Rgb(10, 40, 200);

LRESULT PaintingProc(HWND w, uint32_t m, WPARAM wp, LPARAM lp) {
    if (m == WM_PAINT) {
        PaintInfo info;
        HDC dc = BeginPaint(w, &info);
        FillRect(dc, GetClientRect(w), kBlue);
        DeleteDC(dc);
        EndPaint(w, &info);
        return 0;
    }
    return DefWindowProc(w, m, wp, lp);
}
} // namespace

TEST_F(GuiTest, DrawingOutsidePaintStaysOnTheSurface) {
    HWND w = MakePopup(50, 40);
    ShowWindow(w, SW_SHOW);
    HDC dc = GetDC(w);
    ASSERT_NE(dc, nullptr);
    FillRect(dc, Rect{0, 0, 50, 40}, kRed);
    ReleaseDC(w, dc);
    HBITMAP shot = GrabWindowToBitmap(w);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(BitmapPixel(shot, 25, 20), kRed);
    DeleteBitmap(shot);
}

TEST_F(GuiTest, PaintMessageDrawsThroughBeginPaint) {
    RegisterWindowClass({"Painting", 0, PaintingProc, 0, nullptr});
    HWND w = CreateWindowEx(0, "Painting", "", WS_POPUP, 0, 0, 30, 30, nullptr, 0, nullptr);
    ASSERT_NE(w, nullptr);
    ShowWindow(w, SW_SHOW);
    InvalidateRect(w, nullptr, false);
    UpdateWindow(w);
    HBITMAP shot = GrabWindowToBitmap(w);
    EXPECT_EQ(BitmapPixel(shot, 15, 15), kBlue);
    DeleteBitmap(shot);
    DestroyWindow(w);
}

TEST_F(GuiTest, BitmapContextsCopyWithBitBlt) {
    HBITMAP src = CreateBitmap(20, 20);
    HBITMAP dst = CreateBitmap(20, 20);
    HDC s = CreateBitmapDC(src);
    FillRect(s, Rect{0, 0, 10, 20}, kRed);
    HDC d = CreateBitmapDC(dst);
    BitBlt(d, 5, 0, 10, 20, s, 0, 0);
    DeleteDC(d);
    DeleteDC(s);
    EXPECT_EQ(BitmapPixel(dst, 4, 5), Rgb(255, 255, 255));
    EXPECT_EQ(BitmapPixel(dst, 5, 5), kRed);
    EXPECT_EQ(BitmapPixel(dst, 15, 5), Rgb(255, 255, 255));
    EXPECT_EQ(CreateBitmap(0, 5), nullptr);
    DeleteBitmap(src);
    DeleteBitmap(dst);
}

TEST_F(GuiTest, FrameHoldsAnMdiClientWhoseChildrenAreWindows) {
    HWND frame = CreateWindowEx(0, "Recording", "Frame", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, 0, nullptr);
    ASSERT_NE(frame, nullptr);
    HWND client =
        CreateWindowEx(0, kMdiClientClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame, 3244, nullptr);
    ASSERT_NE(client, nullptr);
    HWND bar = CreateWindowEx(0, kStatusBarClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame, 0, nullptr);
    ASSERT_NE(bar, nullptr);
    SendMessage(bar, SB_SETTEXT, 0, reinterpret_cast<LPARAM>("Ready"));
    char text[256] = {};
    SendMessage(bar, SB_GETTEXT, 0, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "Ready");

    MdiCreateInfo info;
    info.class_name = "Recording";
    info.title = "Child";
    info.rect = Rect{0, 0, 200, 100};
    HWND child =
        reinterpret_cast<HWND>(SendMessage(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&info)));
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), client);
    ShowWindow(frame, SW_SHOW);
    SendMessage(client, WM_MDIACTIVATE, WPARAM(child), 0);
    EXPECT_EQ(MdiGetActive(client), child);

    log().clear();
    DestroyWindow(frame);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(client));
    int destroys = 0;
    for (const Recorded& r : log())
        destroys += r.message == WM_DESTROY;
    EXPECT_EQ(destroys, 2); // the frame and the child; the built-in classes answer their own
}

TEST_F(GuiTest, ClassNamesCompareWithoutCase) {
    EXPECT_FALSE(RegisterWindowClass({"RECORDING", 0, RecordingProc, 0, nullptr}));
    EXPECT_TRUE(IsWindowClassRegistered("recording"));
    EXPECT_EQ(CreateWindowEx(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(CreateWindowEx(0, "Recording", "", WS_CHILD, 0, 0, 1, 1, nullptr, 0, nullptr), nullptr);
}

TEST_F(GuiTest, CursorsFromPlanesAndSystemNumbers) {
    HCURSOR arrow = LoadSystemCursor(IDC_ARROW);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(LoadSystemCursor(IDC_ARROW), arrow); // shared
    EXPECT_EQ(CursorSystemId(LoadSystemCursor(IDC_SIZEWE)), IDC_SIZEWE);
    EXPECT_EQ(LoadSystemCursor(12345), nullptr);
    uint32_t and_rows[32], xor_rows[32];
    for (int i = 0; i < 32; ++i) {
        and_rows[i] = 0xFFFF0000u;
        xor_rows[i] = 0x0000FFFFu;
    }
    HCURSOR own = CreateCursor(3, 4, and_rows, xor_rows);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(CursorSystemId(own), 0);
    SetCursor(own);
    EXPECT_EQ(GetCursor(), own);
    EXPECT_EQ(SetCursor(arrow), own);
    DestroyCursor(own);
    EXPECT_EQ(GetCursor(), arrow);
}
