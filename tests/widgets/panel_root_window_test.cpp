// A test panel in a host window: synthetic input routed by the root (capture, focus, hover,
// characters to the target and the rest to the host), and its paint against a reference picture,
// also on the screen of a virtual X server.
#include "testsupport/checkout_paths.h"
#include "widgets/core/panel_root.h"

#include "graphics/builtin_items.h"
#include "graphics/font.h"
#include "graphics/pixel_transfer.h"
#include "platform/gui/application.h"
#include "platform/gui/cursor.h"
#include "platform/gui/menu.h"
#include "platform/gui/paint.h"
#include "testsupport/testsupport.h"

#include <QImage>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace mizar::graphics;
using namespace mizar::widgets;
namespace gui = mizar::gui;

namespace {

// The client size of the test panel. The reference picture has to have exactly this size, so a
// change here needs a new picture.
constexpr int32_t kW = 240;
constexpr int32_t kH = 160;

// Returned by value, so the result does not depend on the local p that MakeViewPlacement fills.
ViewPlacement Place(int32_t id, int32_t x, int32_t y, int32_t w, int32_t h) {
    ViewPlacement p;
    return MakeViewPlacement(p, id, x, y, w, h, 1, 1, 1, 1, 0, 0);
}

// Loaded on first use and then shared by all pads. A failed load leaves it null and is tried again
// on the next call, so callers test it before drawing.
RefPtr<GFont>& Arial() {
    static RefPtr<GFont> font;
    if (!font) {
        int32_t id = 0;
        FontFromResourceItem(font, BuiltinResourceItem("arial"), id);
    }
    return font;
}

// A pad that fills itself, writes its label and records what the root routes to it.
class Pad : public View {
public:
    // The label pointer is stored and its text is not copied; it must outlive the pad, as the
    // string literals used here do.
    Pad(View* parent, const ViewPlacement& p, Color c, const char* label)
        : View(parent, p), colour(c), name(label) {}
    void ViewOnDrawContent(DrawPort* port) override {
        port->SetPaintTransfer(PixelTransfer{});
        // The near-white of a pressed pad is what the redraw tests look for in the window, so it
        // must differ from all the pads' normal colours.
        port->SetPaintColor(pressed ? ColorRgb(250, 250, 250) : colour);
        port->FillRect(FloatRect{0, 0, Width() - 1, Height() - 1});
        port->SetStrokeColor(ColorRgb(20, 20, 20));
        port->StrokeRect(FloatRect{0, 0, Width() - 1, Height() - 1});
        if (RefPtr<GFont>& f = Arial()) {
            // The font is shared, so colour and size are set before each text.
            f->SetTextColor(ColorRgb(16, 16, 16));
            f->SetTextSize(12);
            f->DrawText(port, FloatPoint{6, 6}, name);
        }
    }
    void ViewOnMouseButton(const PanelInputEvent&, bool down, intptr_t) override {
        log.push_back(down ? "down" : "up");
        pressed = down;
    }
    void ViewOnMouseDrag(const PanelInputEvent& e) override { log.push_back("drag " + std::to_string(e.x)); }
    // True means the character is used up. Only 'a' is taken; the root passes any other on to the
    // host window, although it has been logged here.
    bool ViewOnKeyChar(int32_t c) override {
        log.push_back(std::string("key ") + char(c));
        return c == 'a';
    }
    void ViewOnFocusChanged(int32_t r) override { log.push_back("focus " + std::to_string(r)); }
    void ViewOnHoverChanged(const FloatPoint*, int32_t r) override {
        log.push_back("hover " + std::to_string(r));
    }

    Color colour;
    const char* name;
    bool pressed = false;
    std::vector<std::string> log;
};

// The window procedure is a plain function without access to a test's objects, so the characters
// go through one static log. A test that reads it clears it first.
struct HostLog {
    std::vector<gui::WPARAM> chars;
};
HostLog& Host() {
    static HostLog h;
    return h;
}

gui::LRESULT HostProc(gui::HWND w, uint32_t m, gui::WPARAM wp, gui::LPARAM lp) {
    if (m == gui::WM_CHAR) Host().chars.push_back(wp);
    return gui::DefWindowProc(w, m, wp, lp);
}

// Handling pending events once would miss those that have not arrived yet. Ten rounds with pauses
// allow at least 100 ms for windows to appear, paint or go away.
void Settle() {
    for (int i = 0; i < 10; ++i) {
        gui::ProcessPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class TestPanel {
public:
    TestPanel() {
        // Static, so the argument pointers remain valid after the constructor returns, for as long
        // as the process runs.
        static char arg0[] = "widgets_tests";
        static char* argv[] = {arg0, nullptr};
        EXPECT_TRUE(gui::GuiStartup(1, argv));
        // The class stays registered between tests of one process, so it is registered once.
        if (!gui::IsWindowClassRegistered("RootHost"))
            gui::RegisterWindowClass({"RootHost", 0, HostProc, 0, nullptr});
        // The host is 16 pixels larger each way and the root sits at (8, 8), which leaves a border
        // of 8 around the panel.
        host = gui::CreateWindowEx(0, "RootHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 60, 50, kW + 16,
                                   kH + 16, nullptr, 0, nullptr);
        // No sticky edge: every size change of the root is a size change.
        ViewPlacement rp;
        root.reset(
            PluginPanelRoot::PluginRootCreate(MakeViewPlacement(rp, 1, 8, 8, kW, kH, 1, 1, 0, 0, 0, 0)));
        // Created first, because the pads overlap it: later siblings lie on top, both in the
        // picture and when the root looks for the view under the pointer.
        back = new Pad(root.get(), Place(2, 0, 0, kW, kH), ColorRgb(44, 50, 60), "");
        a = new Pad(root.get(), Place(3, 20, 30, 90, 40), ColorRgb(220, 160, 40), "Attack");
        b = new Pad(root.get(), Place(4, 130, 30, 90, 40), ColorRgb(70, 170, 220), "Release");
        c = new Pad(root.get(), Place(5, 60, 95, 120, 40), ColorRgb(120, 200, 110), "Cutoff");
        // The window has to exist before the tree is shown and opened. Settle then lets the first
        // paint finish, so tests start from a drawn panel.
        root->PluginRootCreateWindow(host);
        root->ViewShow(false);
        root->ViewOpen(true, true, true);
        Settle();
    }
    ~TestPanel() {
        // The root goes before the host because its window lives inside the host's. The pads are
        // not deleted here, as they were handed to the root as their parent.
        root.reset();
        gui::DestroyWindow(host);
        Settle();
    }
    // SendMessage returns after the window has handled the message, so a test can read the logs on
    // the next line without Settle.
    gui::LRESULT Send(uint32_t m, gui::WPARAM wp, gui::LPARAM lp) {
        return gui::SendMessage(root->Window(), m, wp, lp);
    }

    gui::HWND host = nullptr;
    std::unique_ptr<PluginPanelRoot> root;
    Pad* back = nullptr;
    Pad* a = nullptr;
    Pad* b = nullptr;
    Pad* c = nullptr;
};

std::string OutputDir() {
    const std::string out = mizar::test::TestBinaryDir() + "/test-output/";
    std::filesystem::create_directories(out);
    return out;
}

// Pixels where the picture (0x00RRGGBB through `at`) differs from the reference.
template <typename At> int Differences(const QImage& reference, At at) {
    int n = 0;
    for (int32_t y = 0; y < reference.height(); ++y)
        for (int32_t x = 0; x < reference.width(); ++x)
            n += (at(x, y) & 0xFFFFFF) != (reference.pixel(x, y) & 0xFFFFFF);
    return n;
}

// Converted so that pixels read as 0xRRGGBB whatever the file's own format. A file that cannot be
// loaded gives a null image, which the caller has to test.
QImage Reference() {
    return QImage(QString(MIZAR_WIDGETS_REFERENCE_DIR) + "panel_root.png")
        .convertToFormat(QImage::Format_RGB32);
}

} // namespace

TEST(PanelRootWindow, RoutesSyntheticInput) {
    TestPanel panel;
    Host().chars.clear();
    panel.Send(gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(30, 40));
    // (200, 40) lies on b, but a took the press and keeps the pointer until the release. The
    // logged 200 is a position in the panel; counted from a's left edge it would be 180.
    panel.Send(gui::WM_MOUSEMOVE, gui::MK_LBUTTON, gui::MakeLParam(200, 40)); // outside: still a's drag
    panel.Send(gui::WM_LBUTTONUP, 0, gui::MakeLParam(200, 40));
    EXPECT_EQ(panel.a->log, (std::vector<std::string>{"focus 0", "down", "drag 200", "up"}));
    EXPECT_TRUE(panel.b->log.empty());

    // Characters go to the target; the ones it leaves reach the host window.
    panel.Send(gui::WM_CHAR, 'a', 1);
    // Both characters reach a's log. It returns true for 'a' and false for 'b', so only 'b' gets
    // to the host.
    panel.Send(gui::WM_CHAR, 'b', 1);
    EXPECT_EQ(panel.a->log.back(), "key b");
    EXPECT_EQ(Host().chars, (std::vector<gui::WPARAM>{'b'}));

    // A press on b moves the focus.
    panel.Send(gui::WM_LBUTTONDOWN, gui::MK_LBUTTON, gui::MakeLParam(150, 40));
    panel.Send(gui::WM_LBUTTONUP, 0, gui::MakeLParam(150, 40));
    // The two sides get different numbers: 2 for the view losing the focus and 0 for the one
    // gaining it.
    EXPECT_EQ(panel.a->log.back(), "focus 2");
    EXPECT_EQ(panel.b->log.front(), "focus 0");
    EXPECT_EQ(panel.root->targetView, panel.b);

    // A view's popup menu opens in its panel's window; a detached view has none.
    PanelMenu menu;
    // The comma operator appends "Saw" first and drops its result, so second points to "Square".
    PanelMenuItem* second = (menu.Append(0, "Saw"), menu.Append(1, "Square"));
    // Chosen in advance, so the popup does not wait for a user. Commands count from 1 here: 2 is
    // the second item.
    gui::ChoosePopupCommandForTest(2);
    EXPECT_EQ(PluginPanelPopupMenu(menu, panel.b, FloatPoint{150, 40}, 0), second);
    View loose;
    EXPECT_EQ(PluginPanelPopupMenu(menu, &loose, FloatPoint{1, 1}, 0), nullptr);

    // Hover follows the pointer the window system reports.
    gui::Point at{70, 110};
    gui::ClientToScreen(panel.root->Window(), &at);
    // The hover checks run only where the pointer could really be moved. Some window systems
    // refuse that, and the part is then passed over without failing.
    if (gui::SetCursorPos(at.x, at.y) && gui::GetCursorPos().x == at.x) {
        panel.Send(gui::WM_MOUSEMOVE, 0, gui::MakeLParam(70, 110));
        EXPECT_EQ(panel.c->log.back(), "hover 0");
        EXPECT_EQ(panel.root->hoverView, panel.c);
        panel.Send(gui::WM_MOUSEMOVE, 0, gui::MakeLParam(70, 110)); // not a move: nothing
        EXPECT_EQ(panel.c->log.size(), 1u);
    }
}

TEST(PanelRootWindow, PaintMatchesTheReferencePicture) {
    TestPanel panel;
    gui::BitmapObject* grab = gui::GrabWindowToBitmap(panel.root->Window());
    ASSERT_NE(grab, nullptr);
    const std::string written = OutputDir() + "panel_root_grab.png";
    // Written before the comparison, so the picture is there to look at when the test fails.
    gui::SaveBitmapToPng(grab, written);
    const QImage reference = Reference();
    ASSERT_FALSE(reference.isNull()) << "reference missing; compare " << written;
    ASSERT_EQ(reference.width(), kW);
    ASSERT_EQ(reference.height(), kH);
    EXPECT_EQ(Differences(reference,
                          [&](int32_t x, int32_t y) {
                              const uint32_t p = gui::BitmapPixel(grab, x, y); // 0x00BBGGRR
                              // Swaps red and blue to match the reference's order: the background
                              // (44, 50, 60) is read as 0x3C322C and becomes 0x2C323C.
                              return (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
                          }),
              0)
        << "see " << written;
    gui::DeleteBitmap(grab);

    // A redraw at once of one view through the offscreen area shows on the window as well.
    panel.a->pressed = true;
    panel.a->ViewRedrawNow(nullptr, nullptr);
    gui::HDC dc = gui::GetDC(panel.root->Window());
    // (60, 60) is inside pad a, below its label and away from its border, so it shows the plain
    // fill.
    EXPECT_EQ(gui::GetPixel(dc, 60, 60), gui::Rgb(250, 250, 250));
    gui::ReleaseDC(panel.root->Window(), dc);

    // Reads the real screen, where another window could cover the panel, so it runs only when the
    // variable is set.
    if (std::getenv("MIZAR_SCREEN_CHECK")) {
        panel.a->pressed = false;
        // The pad was left pressed above, but the reference shows it released. The invalidated
        // area is painted by the event loop, hence the Settle before the grab.
        panel.root->ViewInvalidateRect(FloatRect{});
        Settle();
        const std::string shot = OutputDir() + "panel_root_screen.png";
        ASSERT_TRUE(gui::GrabScreenToPng(shot));
        const QImage screen = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_RGB32);
        gui::Point at{0, 0};
        // The shot covers the whole screen; this gives the position of the panel's corner in it.
        gui::ClientToScreen(panel.root->Window(), &at);
        EXPECT_EQ(
            Differences(reference,
                        [&](int32_t x, int32_t y) { return uint32_t(screen.pixel(at.x + x, at.y + y)); }),
            0);
        // A redraw at once reaches the screen with no pass of the event loop, and a later paint of
        // the window (a grab) shows the same pixels.
        panel.a->pressed = true;
        panel.a->ViewRedrawNow(nullptr, nullptr);
        const std::string pressed = OutputDir() + "panel_root_screen_pressed.png";
        // There must be no Settle before this grab, or an ordinary paint could hide a redraw that
        // never reached the screen.
        ASSERT_TRUE(gui::GrabScreenToPng(pressed));
        const QImage after = QImage(QString::fromStdString(pressed)).convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(after.pixel(at.x + 60, at.y + 60), qRgb(250, 250, 250));
        // (200, 20) is on the background above pad b, and must not change when a is redrawn.
        EXPECT_EQ(after.pixel(at.x + 200, at.y + 20), screen.pixel(at.x + 200, at.y + 20));
        gui::BitmapObject* again = gui::GrabWindowToBitmap(panel.root->Window());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(gui::BitmapPixel(again, 60, 60), gui::Rgb(250, 250, 250));
        gui::DeleteBitmap(again);
    }
}

namespace {

// Rows opaque, translucent, and half drawn (the rest left transparent), over nothing else.
class Veil : public View {
public:
    using View::View;
    void ViewOnDrawContent(DrawPort* port) override {
        port->SetPaintTransfer(PixelTransfer{});
        port->SetPaintColor(ColorRgb(200, uint8_t(40 + shade), 90));
        // Rectangles end before their right and bottom edges, so the three bands meet at rows 10
        // and 20 without overlapping.
        port->FillRect(FloatRect{0, 0, Width(), 10});
        port->SetPaintColor(ColorRgba(30, 180, uint8_t(250 - shade), 128));
        port->FillRect(FloatRect{0, 10, Width(), 20});
        port->SetPaintColor(ColorRgb(10, uint8_t(20 + shade), 30));
        // At a width of 61, half is 30.5, so the edge falls in the middle of a pixel and the test
        // also covers partial coverage.
        port->FillRect(FloatRect{0, 20, Width() / 2, Height()});
    }
    int shade = 0;
};

} // namespace

// A view redrawn at once lands on the window's pixels as its offscreen image blended pixel by pixel
// over what was there: opaque rows (copied as they are), translucent rows and rows partly drawn.
TEST(PanelRootWindow, ARedrawAtOnceComposesItsImageOverTheWindow) {
    static char arg0[] = "widgets_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    if (!gui::IsWindowClassRegistered("RootHost"))
        gui::RegisterWindowClass({"RootHost", 0, HostProc, 0, nullptr});
    gui::HWND host = gui::CreateWindowEx(0, "RootHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 60, 50, kW,
                                         kH, nullptr, 0, nullptr);
    ViewPlacement rp;
    std::unique_ptr<PluginPanelRoot> root(
        PluginPanelRoot::PluginRootCreate(MakeViewPlacement(rp, 1, 0, 0, kW, kH, 1, 1, 0, 0, 0, 0)));
    auto* veil = new Veil(root.get(), Place(2, 30, 20, 61, 37));
    root->PluginRootCreateWindow(host);
    root->ViewShow(false);
    root->ViewOpen(true, true, true);
    Settle();
    // The window was first painted with shade 0, so starting at 60 makes every round change the
    // picture. The largest value, 90, keeps the colour sums and differences within a byte.
    for (int shade : {60, 0, 90}) {
        gui::DcPixels px;
        ASSERT_TRUE(gui::GetWindowPixels(root->Window(), &px));
        // A copy of the whole window, taken before the redraw. Just the view's area is changed in
        // it below, so the final comparison also catches a redraw that spills outside the view.
        std::vector<uint8_t> want(px.bits, px.bits + size_t(px.stride) * size_t(px.height));
        veil->shade = shade;
        RefPtr<GImage> image;
        veil->ViewRenderToImage(image, ImageFormat::Bgra32);
        ASSERT_TRUE(image);
        // Each pixel of the image blended over the window's alone, alpha then set: the general rule.
        const PixelTransfer over = image->paintTransfer;
        for (int32_t v = 0; v < image->height; ++v)
            for (int32_t u = 0; u < image->width; ++u) {
                // 20 and 30 are the view's place in the window and must follow the Place call
                // above. The row offset is in bytes, the column offset in whole Colors.
                auto* to =
                    reinterpret_cast<Color*>(want.data() + size_t(px.stride) * size_t(20 + v)) + 30 + u;
                PixelTransferSpan(over, to, to, reinterpret_cast<const Color*>(image->Row(v)) + u, 1, v);
                // The comparison covers all four bytes, and the window's pixels are expected to
                // stay opaque whatever alpha the blend leaves.
                to->alpha = 255;
            }
        veil->ViewRedrawNow(nullptr, nullptr);
        // Fetched again, since the pixels read before the redraw no longer count.
        ASSERT_TRUE(gui::GetWindowPixels(root->Window(), &px));
        int differing = 0;
        for (size_t i = 0; i < want.size(); ++i)
            differing += px.bits[i] != want[i];
        EXPECT_EQ(differing, 0) << "shade " << shade;
    }
    root.reset();
    gui::DestroyWindow(host);
    Settle();
}

namespace {

// Fills itself with what the port gives it; set to, changes every attribute first.
class PortDefaults : public View {
public:
    using View::View;
    // Without change set, the view touches no attribute at all, so anything left in the port by
    // another view shows in its fill or its clip box.
    void ViewOnDrawContent(DrawPort* port) override {
        if (change) {
            port->SetPaintColor(ColorRgb(10, 200, 30));
            port->SetPaintTransferMode(TransferMode::Add);
            port->SetPaintAlpha(90);
            port->SetStrokeColor(ColorRgb(1, 2, 3));
            port->SetStrokeWidth(3);
            port->SetTextSize(30);
            // Narrows the clip to 4 by 4, which the test reads back through clipBox to be sure the
            // changes took effect.
            port->SetClipRect(FloatRect{0, 0, 4, 4});
        }
        port->FillRect(FloatRect{0, 0, Width(), Height()});
        clipBox = port->ClipBox();
    }
    bool change = false;
    FloatRect clipBox;
};

} // namespace

// Redraws at once of areas of one size share an offscreen port: each finds it as a new one, not as
// the last view left it.
TEST(PanelRootWindow, EveryRedrawAtOnceFindsANewPort) {
    static char arg0[] = "widgets_tests";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(gui::GuiStartup(1, argv));
    if (!gui::IsWindowClassRegistered("RootHost"))
        gui::RegisterWindowClass({"RootHost", 0, HostProc, 0, nullptr});
    gui::HWND host = gui::CreateWindowEx(0, "RootHost", "host", gui::WS_POPUP | gui::WS_VISIBLE, 60, 50, kW,
                                         kH, nullptr, 0, nullptr);
    ViewPlacement rp;
    std::unique_ptr<PluginPanelRoot> root(
        PluginPanelRoot::PluginRootCreate(MakeViewPlacement(rp, 1, 0, 0, kW, kH, 1, 1, 0, 0, 0, 0)));
    // Both views are 30 by 20: the same size is what makes them share an offscreen port.
    auto* first = new PortDefaults(root.get(), Place(2, 10, 10, 30, 20));
    auto* second = new PortDefaults(root.get(), Place(3, 100, 10, 30, 20));
    root->PluginRootCreateWindow(host);
    root->ViewShow(false);
    root->ViewOpen(true, true, true);
    Settle();
    auto pixel = [&](int32_t x, int32_t y) {
        gui::DcPixels px;
        EXPECT_TRUE(gui::GetWindowPixels(root->Window(), &px));
        // Four bytes per pixel, read straight from the window's bits; the mask drops alpha.
        return *reinterpret_cast<const uint32_t*>(px.bits + size_t(px.stride) * size_t(y) + 4 * size_t(x)) &
               0xFFFFFF;
    };
    // In each round first spoils the shared port and second draws right after it. Repeating this
    // also covers a port that has been reused several times.
    for (int round = 0; round < 3; ++round) {
        first->change = true;
        first->ViewRedrawNow(nullptr, nullptr);
        EXPECT_EQ(first->clipBox.right - first->clipBox.left, 4.0f);
        second->ViewRedrawNow(nullptr, nullptr);
        // A new port's paint is opaque red over the whole view.
        EXPECT_EQ(pixel(100, 10), 0xFF0000u) << round;
        // Near the far corner of second, which spans columns 100 to 129 and rows 10 to 29. A clip
        // left at 4 by 4 would not reach it.
        EXPECT_EQ(pixel(128, 28), 0xFF0000u) << round;
        EXPECT_EQ(second->clipBox.right - second->clipBox.left, 30.0f) << round;
        EXPECT_EQ(second->clipBox.bottom - second->clipBox.top, 20.0f) << round;
    }
    root.reset();
    gui::DestroyWindow(host);
    Settle();
}

TEST(PanelRootWindow, VirtualXServerScreenShowsTheReference) {
    // The child process runs this same program with the variable set. This test must then step
    // aside, or each child could start another.
    if (std::getenv("MIZAR_SCREEN_CHECK")) GTEST_SKIP() << "inside the child";
    if (!mizar::test::HaveXvfbRun()) GTEST_SKIP() << "no xvfb-run";
    // The filter selects the paint test, whose screen part runs in the child on the virtual
    // server's screen.
    EXPECT_EQ(mizar::test::RunSelfUnderXvfb("PanelRootWindow.Paint*"), 0)
        << "the screen differs; run it by hand";
}

TEST(PanelRootWindow, SizeChangesKeepTreeAndWindowTogether) {
    TestPanel panel;
    // From the tree to the window: a new size for the root has to resize its window's client area.
    panel.root->ViewSetSize(FloatPoint{200, 120}, false);
    const gui::Rect client = gui::GetClientRect(panel.root->Window());
    EXPECT_EQ(client.width(), 200);
    EXPECT_EQ(client.height(), 120);
    EXPECT_EQ(panel.root->Width(), 200);
    // A size message from the window comes back as the root's size.
    gui::SendMessage(panel.root->Window(), gui::WM_SIZE, 0, gui::MakeLParam(210, 130));
    EXPECT_EQ(panel.root->Width(), 210);
    EXPECT_EQ(panel.root->Height(), 130);

    // The plug-in window takes the outer size at its place.
    const gui::Rect before = gui::GetWindowRect(panel.host);
    // Acts on the host window, not on the root's own, and leaves its position alone.
    panel.root->PluginRootResizeWindow(300, 200, 0);
    const gui::Rect after = gui::GetWindowRect(panel.host);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.width(), 300);
    EXPECT_EQ(after.height(), 200);
}

TEST(PanelRootWindow, ScrollingCopiesPixelsAndRedrawsTheUncoveredStrip) {
    TestPanel panel;
    struct Striped : View {
        using View::View;
        void ViewOnDrawContent(DrawPort* port) override {
            port->SetPaintTransfer(PixelTransfer{});
            port->SetPaintColor(ColorRgb(30, 30, 30));
            // Drawing is in content coordinates. After scrolling by 10, scrollOffset.x is -10 and
            // the visible part starts at 10, so the background has to start there too.
            port->FillRect(FloatRect{-scrollOffset.x, 0, -scrollOffset.x + Width() - 1, Height() - 1});
            // Red stripes 9 wide at 30, 90, 150 and so on, so a shift of 10 moves a stripe
            // completely off the pixels it covered.
            for (float x = 30; x < contentSize.x; x += 60) {
                port->SetPaintColor(ColorRgb(240, 20, 20));
                port->FillRect(FloatRect{x, 0, x + 9, Height() - 1});
            }
        }
    };
    // Placed below pad c, which ends at row 135. Row 145, read by pixel(), runs through the middle
    // of the pane.
    auto* pane = new Striped(panel.root.get(), Place(9, 10, 140, 100, 12));
    // Wider than the pane's 100 pixels, which gives it room to scroll.
    pane->contentSize = FloatPoint{400, 12};
    // The pane was added after the panel had been opened, so the tree is opened again to include
    // it.
    panel.root->ViewOpen(true, true, true);
    Settle();
    auto pixel = [&](int32_t x) {
        gui::HDC dc = gui::GetDC(panel.root->Window());
        const uint32_t p = gui::GetPixel(dc, x, 145);
        gui::ReleaseDC(panel.root->Window(), dc);
        return p;
    };
    const uint32_t red = gui::Rgb(240, 20, 20), dark = gui::Rgb(30, 30, 30);
    // Positions are the pane's left edge, 10, plus the place inside it: 35 is in the stripe at 30
    // and 95 in the one at 90.
    ASSERT_EQ(pixel(10 + 35), red);
    ASSERT_EQ(pixel(10 + 95), red);
    pane->ViewScrollArea(ScrollFlag::ToX, 10, 0, true);
    EXPECT_EQ(pane->scrollOffset.x, -10);
    EXPECT_EQ(pixel(10 + 25), red); // copied left by 10
    EXPECT_EQ(pixel(10 + 35), dark);
    EXPECT_EQ(pixel(10 + 85), red);
    // This pixel was red before the scroll and lies in the uncovered columns 90 to 99. It now
    // shows content column 105, between two stripes, so red here would mean old pixels were left
    // standing.
    EXPECT_EQ(pixel(10 + 95), dark); // the strip uncovered at the right edge was drawn anew
}
